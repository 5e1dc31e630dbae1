#include "DocumentPane.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace qdx::gui {

DocumentPane::DocumentPane(QWidget* parent)
        : QWidget(parent), document_(new QPdfDocument(this)), view_(new QPdfView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setDocument(document_);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    // Fitted to the width, a bar that comes and goes would change the width
    // to fit, and with it the height that asks for the bar, without end.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->viewport()->installEventFilter(this);
    view_->installEventFilter(this);
}

qreal DocumentPane::zoom() const {
    return view_->zoomMode() == QPdfView::ZoomMode::FitToWidth ? 1.0 : view_->zoomFactor() / fitted_;
}

void DocumentPane::ZoomBy(int steps) {
    if (view_->zoomMode() == QPdfView::ZoomMode::FitToWidth) {
        // The factor that fitting uses now: the start of zooming.
        fitted_ = view_->zoomFactor();
        view_->setZoomMode(QPdfView::ZoomMode::Custom);
    }
    qreal factor = view_->zoomFactor();
    for (int i = 0; i < std::abs(steps); ++i) factor = steps > 0 ? factor * 1.25 : factor / 1.25;
    view_->setZoomFactor(std::clamp(factor, fitted_ / 4, fitted_ * 8));
}

void DocumentPane::ResetZoom() { view_->setZoomMode(QPdfView::ZoomMode::FitToWidth); }

bool DocumentPane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int steps = wheel->angleDelta().y() / 120;
            if (steps != 0) ZoomBy(steps);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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
    if (!address.startsWith("file:///"))
        throw std::runtime_error("Adresse nicht unterstützt: " + address.toStdString());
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
