// libFuzzer target: the PDF analysis of hybrid invoices, embedded XML included.
#include "pdf/PdfAnalysis.h"
#include "pdf/PdfReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sx::pdf::UseLinkedReader(sx_read_pdf, sx_check_pdfa);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sx::pdf::AnalyzePdf(std::string_view(reinterpret_cast<const char*>(data), size), true);
    return 0;
}
