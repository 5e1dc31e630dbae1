// HTML to PDF with Qt (QTextDocument printed on a QPdfWriter): A4, fonts
// embedded, page numbers at the foot, repeated table headers.
#pragma once

#include <string>

namespace sx::render {

struct PdfOptions {
    std::string title;
    bool markAsVisualization = true;   // the mark the PDF analysis recognises
};

// Raises ESxError when Qt cannot produce the document.
std::string HtmlToPdf(const std::string& html, const PdfOptions& options);

}  // namespace sx::render
