// The QPDF part of the PDF analysis: structure, XMP metadata and the
// embedded invoice, without judging the invoice itself. It lives in a module
// of its own (pdf-xpansion-pdf.so), loaded with the first PDF, so that XML
// checks start without QPDF; programs that link it call it directly.
#pragma once

#include "pdf/PdfAnalysis.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace sx::pdf {

// Fills `a` (status valid when the PDF part is in order, `xml` with the
// embedded invoice); never throws for bad input.
void ReadPdfDocument(std::string_view bytes, const std::string& name, PdfAnalysis& a);

// The PDF/A check of any PDF, against the part it claims; never throws for
// bad input.
void CheckPdfaDocument(std::string_view bytes, const std::string& name, pdfa::Verdict& v);

}  // namespace sx::pdf

// The module's exported entries: ReadPdfDocument and CheckPdfaDocument.
extern "C" void sx_read_pdf(const char* bytes, size_t size, const std::string* name, sx::pdf::PdfAnalysis* out);
extern "C" void sx_check_pdfa(const char* bytes, size_t size, const std::string* name, sx::pdfa::Verdict* out);
