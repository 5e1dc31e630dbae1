// What the PDF/A check says about a document: the part and level it claims,
// the part and level it was judged against, and the rules it breaks. Plain
// values, without QPDF, for everyone above.
#pragma once

#include "base/Finding.h"

#include <string>
#include <string_view>
#include <vector>

namespace sx::pdfa {

// The parts this check judges; a document is judged as level b of its part.
enum class Part { None = 0, PdfA2 = 2, PdfA3 = 3 };

struct Verdict {
    bool checked = false;  // false: the document could not be read at all
    std::string claimed;  // "3b", "2u", "1b", ... from the XMP identification; empty: none
    std::string judgedAs;  // "3b" or "2b"; empty when no supported part was claimed
    std::vector<Finding> findings;  // rule: the clause of ISO 19005, e.g. "6.2.11.4.1"

    bool Conform() const { return checked && !judgedAs.empty() && ErrorCount(findings) == 0; }
};

// Clauses of 6.6 (metadata) are metadata rules; the hybrid check reports
// them with a status of their own.
inline bool IsMetadataClause(std::string_view rule) { return rule.substr(0, 4) == "6.6." || rule == "6.6"; }

// Whether the finding comes from this check (a clause number) rather than
// from another part of the toolkit.
inline bool IsClause(std::string_view rule) { return rule.size() >= 3 && rule[0] == '6' && rule[1] == '.'; }

}  // namespace sx::pdfa
