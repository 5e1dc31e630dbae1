// libFuzzer target: the PDF analysis of hybrid invoices, embedded XML and the
// PDF/A-3b check included, and the PDF/A check of any PDF against the part it
// claims (PDF/A-2 judges embedded files as PDFs of their own).
#include "pdf/PdfAnalysis.h"
#include "pdf/PdfReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sx::pdf::UseLinkedReader(sx_read_pdf, sx_check_pdfa);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    sx::pdf::AnalyzePdf(bytes, true);
    sx::pdf::CheckPdfa(bytes);
    return 0;
}
