#include "PdfRenderer.h"

#include "../api/EInvoiceApi.h"
#include "../pdf/PdfAnalysis.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>

namespace sx::render {

namespace {

// Qt's text layout and fonts need a GUI application object; programs without
// one (the command-line checker) get an offscreen one.
void EnsureGuiApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "pdf-xpansion";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

std::string Mark(const std::string& pdf) {
    QPDF doc;
    doc.processMemoryFile("rendering.pdf", pdf.data(), pdf.size());
    QPDFObjectHandle info = doc.getTrailer().getKey("/Info");
    if (!info.isDictionary()) {
        info = doc.makeIndirectObject(QPDFObjectHandle::newDictionary());
        doc.getTrailer().replaceKey("/Info", info);
    }
    info.replaceKey(pdf::kVisualizationKey, QPDFObjectHandle::newBool(true));
    QPDFWriter w(doc);
    w.setOutputMemory();
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

std::string HtmlToPdf(const std::string& html, const PdfOptions& options) {
    EnsureGuiApplication();
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        writer.setCreator("QDX Rechnungsdarstellung");
        writer.setTitle(QString::fromStdString(options.title));

        QTextDocument doc;
        QFont font("DejaVu Sans");
        font.setPointSizeF(8.5);
        // No ligatures: text copied or searched in the PDF ("ff", "fi") must
        // match the invoice data letter for letter. Scripts that need shaping
        // still get it.
        font.setStyleStrategy(QFont::PreferNoShaping);
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        doc.setHtml(QString::fromStdString(html));
        // print() lays the document out on the writer's pages with its own
        // margins and puts the page number at the foot of each page.
        doc.print(&writer);
    }
    if (bytes.isEmpty()) throw ESxError("Die Darstellung konnte nicht erzeugt werden");
    std::string pdf(bytes.constData(), static_cast<size_t>(bytes.size()));
    return options.markAsVisualization ? Mark(pdf) : pdf;
}

}  // namespace sx::render
