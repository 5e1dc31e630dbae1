#include "DocumentPane.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

#include <stdexcept>

namespace qdx::gui {

DocumentPane::DocumentPane(QWidget* parent) : QWidget(parent), document_(new QPdfDocument(this)), view_(new QPdfView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setDocument(document_);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
}

bool DocumentPane::Busy() const { return document_->status() == QPdfDocument::Status::Loading; }

void DocumentPane::Stop() {
    if (Busy()) document_->close();
}

void DocumentPane::Navigate(const QString& address) {
    if (address == "about:blank") {
        document_->close();
        current_.clear();
        return;
    }
    if (!address.startsWith("file:///")) throw std::runtime_error("Adresse nicht unterstützt: " + address.toStdString());
    // "file:///" and the path as it stands; a POSIX path brings its own slash.
    QString path = address.mid(8);
    if (!path.startsWith('/')) path.prepend('/');
    document_->close();
    if (document_->load(path) != QPdfDocument::Error::None) {
        current_.clear();
        throw std::runtime_error("Dokument kann nicht angezeigt werden: " + path.toStdString());
    }
    current_ = path;
}

int DocumentPane::pageCount() const { return document_->pageCount(); }

}  // namespace qdx::gui
