// HTML to PDF with Qt (QTextDocument laid out on a QPdfWriter): A4 with 2 cm
// margins, fonts embedded, page numbers at the foot, repeated table headers.
// A table row that a page break would cut starts on the next page when it
// fits on half a page (in documents of up to 12 pages; longer ones keep the
// time of one layout). A table that holds an anchor named kKeepTogether
// (<a name="zusammenhalten">) is kept on one page when it fits on one: it
// starts a new page rather than being cut by a page break.
// Running parts, marked in the HTML by comments and laid out apart from the
// flowing text: <!--kopfzeile-->...<!--/kopfzeile--> heads every page after
// the first, <!--fusszeile-->...<!--/fusszeile--> foots every page, and
// <!--schluss-->...<!--/schluss--> stands above the foot of the last page.
// In them, <!--seite--> and <!--seiten--> become the page number and count.
// Without a foot, the page number stands at the foot on the right.
#pragma once

#include <string>

namespace sx::render {

struct PdfOptions {
    std::string title;
    bool markAsVisualization = true;  // the mark the PDF analysis recognises
};

inline constexpr const char* kKeepTogether = "zusammenhalten";

// Raises ESxError when Qt cannot produce the document.
std::string HtmlToPdf(const std::string& html, const PdfOptions& options);

}  // namespace sx::render
