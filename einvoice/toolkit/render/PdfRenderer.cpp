#include "render/PdfRenderer.h"

#include "PlainText.h"
#include "base/Errors.h"
#include "base/Visualization.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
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
    info.replaceKey(kVisualizationKey, QPDFObjectHandle::newBool(true));
    QPDFWriter w(doc);
    w.setOutputMemory();
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Page geometry: margins are given in document units (1/96 inch), which the
// layout scales to the writer's resolution; the page size is in device pixels.
// Left 2.5 cm as in a business letter (DIN 5008); the foot and the head
// stand in the bottom and top margins.
constexpr qreal kLeftCm = 2.5, kRightCm = 2.0, kTopCm = 2.0, kBottomCm = 1.2, kHeadTopCm = 0.9, kGapCm = 0.35;

qreal DocumentUnits(qreal cm) { return cm / 2.54 * 96.0; }

// Device pixels per document unit.
qreal DeviceScale(const QPaintDevice& device) { return device.logicalDpiY() / 96.0; }

// The running parts of the page, cut out of the flowing HTML.
struct RunningParts {
    std::string head, foot, closing;
};

std::string CutSection(std::string& html, const std::string& name) {
    const std::string open = "<!--" + name + "-->", close = "<!--/" + name + "-->";
    const size_t a = html.find(open);
    if (a == std::string::npos) return {};
    const size_t b = html.find(close, a);
    if (b == std::string::npos) return {};
    std::string inner = html.substr(a + open.size(), b - a - open.size());
    html.erase(a, b + close.size() - a);
    return inner;
}

RunningParts CutRunningParts(std::string& html) {
    RunningParts parts;
    parts.head = CutSection(html, "kopfzeile");
    parts.foot = CutSection(html, "fusszeile");
    parts.closing = CutSection(html, "schluss");
    // The parts are laid out on their own, with the page's style sheet.
    const size_t styleStart = html.find("<style");
    const size_t styleEnd = styleStart == std::string::npos ? styleStart : html.find("</style>", styleStart);
    const std::string style = styleEnd == std::string::npos ? "" : html.substr(styleStart, styleEnd + 8 - styleStart);
    for (std::string* part : {&parts.head, &parts.foot, &parts.closing}) {
        if (part->find_first_not_of(" \t\r\n") == std::string::npos) part->clear();
        else *part = "<html><head>" + style + "</head><body>" + *part + "</body></html>";
    }
    return parts;
}

std::string WithPageNumbers(std::string html, int page, int pages) {
    for (const auto& [mark, number] :
         {std::pair{std::string("<!--seite-->"), page}, std::pair{std::string("<!--seiten-->"), pages}}) {
        for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at))
            html.replace(at, mark.size(), plain::Digits(number));
    }
    return html;
}

// A running part laid out to the text width, on the writer's metrics.
class Part {
public:
    Part(const std::string& html, const QFont& font, QPdfWriter& writer, qreal width) {
        if (html.empty()) return;
        doc_ = std::make_unique<QTextDocument>();
        doc_->documentLayout()->setPaintDevice(&writer);
        doc_->setDefaultFont(font);
        doc_->setDocumentMargin(0);
        html_ = html;
        Set(1, 1);
        doc_->setTextWidth(width);
    }
    bool present() const { return doc_ != nullptr; }
    qreal Height() const { return doc_ ? doc_->size().height() : 0; }
    // Page numbers change the text, not the height: one line, right-aligned.
    void Set(int page, int pages) {
        if (!doc_) return;
        std::string numbered = WithPageNumbers(html_, page, pages);
        if (numbered == shown_) return;
        shown_ = std::move(numbered);
        doc_->setHtml(QString::fromStdString(shown_));
    }
    void Draw(QPainter& painter, qreal x, qreal y) const {
        if (!doc_) return;
        painter.save();
        painter.translate(x, y);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black);
        doc_->documentLayout()->draw(&painter, context);
        painter.restore();
    }

private:
    std::unique_ptr<QTextDocument> doc_;
    std::string html_;
    std::string shown_;
};

// The pages that hold text: a page break right at the end of the text
// leaves an empty last page, which is not printed.
int PagesWithText(QTextDocument& doc, qreal pageHeight) {
    const int pages = doc.pageCount();
    QTextBlock block = doc.lastBlock();
    while (block.isValid() && block.text().trimmed().isEmpty() && block.previous().isValid()) block = block.previous();
    if (!block.isValid()) return pages;
    const QRectF r = doc.documentLayout()->blockBoundingRect(block);
    QTextFrame* frame = QTextCursor(block).currentFrame();
    qreal bottom = r.bottom();
    // A block inside a table: its frame's bottom counts.
    while (frame != nullptr && frame != doc.rootFrame()) {
        bottom = std::max(bottom, doc.documentLayout()->frameBoundingRect(frame).bottom());
        frame = frame->parentFrame();
    }
    const int used = static_cast<int>(std::floor(std::max<qreal>(bottom - 1, 0) / pageHeight)) + 1;
    return std::clamp(used, 1, std::max(pages, 1));
}

// Table rows that a page break cuts although they would fit on a page start
// on the next page: an empty row before each fills what is left of its page
// (Qt's layout moves a row on only when none of its cells begins on the
// page). One round lays the document out once more and settles the first
// cut of every table; what follows may move, so rounds go on while there
// are cuts, for documents of a few pages.
class RowKeeper {
public:
    RowKeeper(QTextDocument& doc, qreal pageHeight, qreal pageBottomMargin, qreal scale)
            : doc_(doc),
              layout_(*doc.documentLayout()),
              pageHeight_(pageHeight),
              bottomMargin_(pageBottomMargin),
              scale_(scale) {}

    static constexpr int kMaxPages = 12;

    void KeepRowsTogether() {
        if (doc_.pageCount() > kMaxPages) return;
        for (int round = 0; round < kMaxPages && MoveFirstCuts(); ++round) {}
    }

private:
    // Where a row's lines begin, how much they need without page breaks
    // and the pages they are on. Rows holding tables are left alone.
    struct Extent {
        qreal top = 0, natural = 0;
        long firstPage = 0, lastPage = 0;
        bool usable = false;
    };

    Extent RowExtent(QTextTable& table, int row) const {
        Extent e;
        bool any = false;
        for (int c = 0; c < table.columns(); ++c) {
            const QTextTableCell cell = table.cellAt(row, c);
            if (!cell.isValid() || cell.row() != row || cell.column() != c || cell.rowSpan() != 1) return {};
            qreal natural = 0, previousBottom = 0;
            long previousPage = -1;
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                if (it.currentFrame() != nullptr) return {};
                const QTextBlock block = it.currentBlock();
                const QTextLayout* lines = block.layout();
                if (lines == nullptr) continue;
                const qreal blockTop = layout_.blockBoundingRect(block).top();
                for (int i = 0; i < lines->lineCount(); ++i) {
                    const QTextLine line = lines->lineAt(i);
                    const qreal top = blockTop + line.y(), bottom = top + line.height();
                    const auto page = static_cast<long>(std::floor(top / pageHeight_));
                    if (!any || top < e.top) e.top = top;
                    e.firstPage = any ? std::min(e.firstPage, page) : page;
                    e.lastPage = any ? std::max(e.lastPage, page) : page;
                    any = true;
                    natural += previousPage == -1 || page != previousPage ? line.height() : bottom - previousBottom;
                    previousBottom = bottom;
                    previousPage = page;
                }
            }
            e.natural = std::max(e.natural, natural);
        }
        e.usable = any;
        return e;
    }

    // The first cut row of each table gets its filler; true when one did.
    bool MoveFirstCuts() {
        std::vector<QTextTable*> tables;
        Collect(doc_.rootFrame(), tables);
        QTextCursor edit(&doc_);
        bool moved = false;
        for (QTextTable* table : tables) {
            const int first = std::min(table->format().headerRowCount(), table->rows());
            for (int r = first + 1; r < table->rows(); ++r) {
                const Extent e = RowExtent(*table, r);
                if (!e.usable || e.firstPage == e.lastPage) continue;
                if (e.natural > (pageHeight_ - bottomMargin_) / 2) continue;
                const qreal padding = table->format().cellPadding() * scale_;
                // From the row's top to the bottom of its page, less the
                // filler's own padding and a pixel.
                const qreal room =
                    (e.firstPage + 1) * pageHeight_ - bottomMargin_ - (e.top - padding) - 2 * padding - 1;
                if (room <= 0) break;
                if (!moved) edit.beginEditBlock();
                moved = true;
                table->insertRows(r, 1);
                QTextCursor filler = table->cellAt(r, 0).firstCursorPosition();
                QTextBlockFormat format = filler.blockFormat();
                format.setLineHeight(room / scale_, QTextBlockFormat::FixedHeight);
                filler.setBlockFormat(format);
                break;
            }
        }
        if (moved) edit.endEditBlock();
        return moved;
    }

    static void Collect(QTextFrame* frame, std::vector<QTextTable*>& tables) {
        for (QTextFrame* child : frame->childFrames()) {
            if (auto* table = qobject_cast<QTextTable*>(child)) tables.push_back(table);
            Collect(child, tables);
        }
    }

    QTextDocument& doc_;
    QAbstractTextDocumentLayout& layout_;
    const qreal pageHeight_, bottomMargin_, scale_;
};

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

// The running parts, laid out to the text's width.
struct Parts {
    Part head, foot, closing;
    Parts(const RunningParts& parts, const QFont& font, QPdfWriter& writer, qreal width)
            : head(parts.head, font, writer, width),
              foot(parts.foot, font, writer, width),
              closing(parts.closing, font, writer, width) {}
    // What the foot and the closing note take from the bottom of a page.
    qreal Room(qreal gap) const {
        return (foot.present() ? foot.Height() + gap : 0) + (closing.present() ? closing.Height() + gap : 0);
    }
};

// The writer's A4 pages and their margins, set on the document before its
// text: the text is laid out on them once, as it comes in. (Margins set
// afterwards would lay all of it out once more.)
void SetUpPages(QTextDocument& doc, const QPdfWriter& writer, qreal footRoom) {
    const qreal scale = DeviceScale(writer);
    QTextFrameFormat root = doc.rootFrame()->frameFormat();
    root.setLeftMargin(DocumentUnits(kLeftCm));
    root.setRightMargin(DocumentUnits(kRightCm));
    root.setTopMargin(DocumentUnits(kTopCm));
    root.setBottomMargin(DocumentUnits(kBottomCm) + footRoom / scale);
    doc.rootFrame()->setFrameFormat(root);
    doc.setPageSize(QSizeF(writer.width(), writer.height()));
}

// Page breaks that cut what would fit on a page: table rows first, then
// the marked tables; each may move what follows.
void SettlePageBreaks(QTextDocument& doc, qreal scale) {
    const qreal pageHeight = doc.pageSize().height();
    const QTextFrameFormat root = doc.rootFrame()->frameFormat();
    const qreal top = root.topMargin() * scale, bottom = root.bottomMargin() * scale;
    RowKeeper(doc, pageHeight, bottom, scale).KeepRowsTogether();
    KeepTogether(doc, pageHeight, pageHeight - top - bottom);
}

// Paints the laid-out document page by page, with the running head and
// foot in the margins.
void Print(QTextDocument& doc, QPdfWriter& writer, Parts& parts) {
    const qreal scale = DeviceScale(writer);
    const QSizeF page = doc.pageSize();
    const qreal left = DocumentUnits(kLeftCm) * scale, right = DocumentUnits(kRightCm) * scale;
    const QFont font = doc.defaultFont();
    const qreal gap = DocumentUnits(kGapCm) * scale;
    const qreal bottom = doc.rootFrame()->frameFormat().bottomMargin() * scale;

    QPainter painter(&writer);
    if (!painter.isActive()) throw ESxError("Die Darstellung konnte nicht erzeugt werden");
    const int pages = PagesWithText(doc, page.height());
    const QFontMetricsF metrics(font, &writer);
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
        painter.restore();

        // Foot (and on the last page the closing note above it), in the bottom margin.
        qreal y = page.height() - DocumentUnits(kBottomCm) * scale - (parts.foot.present() ? parts.foot.Height() : 0);
        if (parts.foot.present()) {
            parts.foot.Set(i + 1, pages);
            painter.setPen(QPen(QColor(0x99, 0x99, 0x99), scale * 0.5));
            painter.drawLine(QPointF(left, y - gap / 2), QPointF(page.width() - right, y - gap / 2));
            parts.foot.Draw(painter, left, y);
        } else {
            painter.setFont(font);
            painter.setPen(Qt::black);
            const QString number = QString::number(i + 1);
            painter.drawText(QPointF(page.width() - right - metrics.horizontalAdvance(number),
                                     page.height() - bottom + metrics.ascent() + 5 * writer.logicalDpiY() / 72.0),
                             number);
        }
        if (parts.closing.present() && i + 1 == pages) {
            parts.closing.Set(i + 1, pages);
            parts.closing.Draw(painter, left, y - gap - parts.closing.Height());
        }
        if (parts.head.present() && i > 0) {
            parts.head.Set(i + 1, pages);
            parts.head.Draw(painter, left, DocumentUnits(kHeadTopCm) * scale);
        }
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

        QFont font("DejaVu Sans");
        font.setPointSizeF(8.5);
        // No ligatures: text copied or searched in the PDF ("ff", "fi") must
        // match the invoice data letter for letter. Scripts that need shaping
        // still get it.
        font.setStyleStrategy(QFont::PreferNoShaping);
        std::string flowing = html;
        const qreal scale = DeviceScale(writer);
        const qreal textWidth = writer.width() - (DocumentUnits(kLeftCm) + DocumentUnits(kRightCm)) * scale;
        Parts parts(CutRunningParts(flowing), font, writer, textWidth);

        QTextDocument doc;
        // Laid out once, on the writer's own metrics and pages: Qt's print()
        // would lay out a copy again, in time that grows faster than the
        // document, and would leave no say over page breaks.
        doc.documentLayout()->setPaintDevice(&writer);
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        SetUpPages(doc, writer, parts.Room(DocumentUnits(kGapCm) * scale));
        // Inserted into the empty document rather than set as its content:
        // set, a text of many pages is laid out bit by bit, its first long
        // table twice, and the page's margins would be lost.
        QTextCursor(&doc).insertHtml(QString::fromStdString(flowing));
        SettlePageBreaks(doc, scale);
        Print(doc, writer, parts);
    }
    if (bytes.isEmpty()) throw ESxError("Die Darstellung konnte nicht erzeugt werden");
    std::string pdf(bytes.constData(), static_cast<size_t>(bytes.size()));
    return options.markAsVisualization ? Mark(pdf) : pdf;
}

}  // namespace sx::render
