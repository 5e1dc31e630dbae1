// A rule a document breaks, or a remark on it, as every part of the toolkit
// reports it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sx {

// Error: the document is not a valid invoice. Warning: worth a look, the
// document stays valid.
enum class Severity { Error, Warning };

inline const char* SeverityName(Severity s) { return s == Severity::Error ? "error" : "warning"; }

struct Finding {
    std::string rule;  // e.g. "BR-CO-15", "PDF-AF"
    Severity severity = Severity::Error;
    std::string message;
    std::string path;  // where in the document
    int line = 0;  // line in the XML document; 0 when unknown
    std::string detail{};  // a library's own words on the fault, for diagnosis only
};

inline size_t ErrorCount(const std::vector<Finding>& findings) {
    size_t n = 0;
    for (const Finding& f : findings) n += f.severity == Severity::Error;
    return n;
}

}  // namespace sx
