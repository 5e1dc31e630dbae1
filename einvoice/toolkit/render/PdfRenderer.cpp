#include "PdfRenderer.h"

#include "../base/Errors.h"
#include "../pdf/PdfAnalysis.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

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

// Page geometry: margins are given in document units (1/96 inch), which the
// layout scales to the writer's resolution; the page size is in device pixels.
constexpr qreal kMarginCm = 2.0;

qreal MarginInDocumentUnits() { return kMarginCm / 2.54 * 96.0; }

// The outermost tables that carry the keep-together anchor, in document order.
std::vector<QTextFrame*> FramesToKeepTogether(QTextDocument& doc) {
    std::vector<QTextFrame*> frames;
    const QString name = QString::fromLatin1(kKeepTogether);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        bool marked = false;
        for (auto it = block.begin(); !marked && !it.atEnd(); ++it) {
            marked = it.fragment().charFormat().anchorNames().contains(name);
        }
        if (!marked) continue;
        QTextFrame* frame = QTextCursor(block).currentFrame();
        while (frame != nullptr && frame->parentFrame() != nullptr && frame->parentFrame() != doc.rootFrame()) {
            frame = frame->parentFrame();
        }
        if (frame == nullptr || frame == doc.rootFrame()) continue;
        if (std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
    }
    return frames;
}

// A marked table that a page break cuts although it would fit on one page
// starts on the next page instead.
void KeepTogether(QTextDocument& doc, qreal pageHeight, qreal bodyHeight) {
    for (QTextFrame* frame : FramesToKeepTogether(doc)) {
        const QRectF r = doc.documentLayout()->frameBoundingRect(frame);
        if (r.isEmpty() || r.height() > bodyHeight) continue;
        const auto firstPage = static_cast<long>(std::floor(r.top() / pageHeight));
        const auto lastPage = static_cast<long>(std::floor((r.bottom() - 1) / pageHeight));
        if (firstPage == lastPage) continue;
        QTextFrameFormat format = frame->frameFormat();
        format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
        frame->setFrameFormat(format);
    }
}

// Lays the document out on the writer's A4 pages and paints page by page,
// with the page number at the foot on the right.
void PaginateAndPrint(QTextDocument& doc, QPdfWriter& writer) {
    QTextFrameFormat root = doc.rootFrame()->frameFormat();
    root.setMargin(MarginInDocumentUnits());
    doc.rootFrame()->setFrameFormat(root);
    const QSizeF page(writer.width(), writer.height());
    doc.setPageSize(page);
    const qreal scale = writer.logicalDpiY() / 96.0;
    const qreal margin = MarginInDocumentUnits() * scale;
    KeepTogether(doc, page.height(), page.height() - 2 * margin);

    QPainter painter(&writer);
    if (!painter.isActive()) throw ESxError("Die Darstellung konnte nicht erzeugt werden");
    const QFont font = doc.defaultFont();
    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0) writer.newPage();
        painter.save();
        const QRectF view(0, i * page.height(), page.width(), page.height());
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(&painter, context);
        painter.setClipping(false);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QString number = QString::number(i + 1);
        const QFontMetricsF metrics(font, &writer);
        painter.drawText(QPointF(page.width() - margin - metrics.horizontalAdvance(number),
                                 view.top() + page.height() - margin + metrics.ascent() + 5 * writer.logicalDpiY() / 72.0),
                         number);
        painter.restore();
    }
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
        // Laid out once, on the writer's own metrics and pages: Qt's print()
        // would lay out a copy again, in time that grows faster than the
        // document, and would leave no say over page breaks.
        doc.documentLayout()->setPaintDevice(&writer);
        QFont font("DejaVu Sans");
        font.setPointSizeF(8.5);
        // No ligatures: text copied or searched in the PDF ("ff", "fi") must
        // match the invoice data letter for letter. Scripts that need shaping
        // still get it.
        font.setStyleStrategy(QFont::PreferNoShaping);
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        doc.setHtml(QString::fromStdString(html));
        PaginateAndPrint(doc, writer);
    }
    if (bytes.isEmpty()) throw ESxError("Die Darstellung konnte nicht erzeugt werden");
    std::string pdf(bytes.constData(), static_cast<size_t>(bytes.size()));
    return options.markAsVisualization ? Mark(pdf) : pdf;
}

}  // namespace sx::render
