// libFuzzer target: the XML analysis of invoices (parsing, reading, rules).
#include "xml/XmlAnalysis.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sx::xml::AnalyzeXml(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
