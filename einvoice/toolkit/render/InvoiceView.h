// The invoice model as the values the template shows: codes with their
// German names (CodeNames.h), payment terms as sentences (PaymentTerms.h),
// German number and date formats, and no more text than a rendering can lay
// out quickly.
#pragma once

#include "model/Invoice.h"
#include "render/Template.h"

#include <cstddef>

namespace sx::render {

// What one rendering lays out at most. Text is counted in characters, a line
// break as a whole line of them. Qt's line breaking takes time that grows
// faster than the length of a word, and every row of a table costs layout
// time, so a hostile invoice is cut, visibly, instead of taking minutes.
struct ViewLimits {
    size_t fieldChars = 1000;  // one value (names, references, ...)
    size_t longFieldChars = 10000;  // one free text (notes, descriptions, payment terms)
    size_t listChars = 300000;  // all values inside lists together
    size_t listRows = 2000;  // all items of all lists together
};

inline constexpr const char* kCutMark = "… (gekürzt)";

Object BuildView(const model::Invoice& invoice, const ViewLimits& limits = {});

// 1234.5 -> "1.234,50" (two decimals, thousands separated).
std::string GermanAmount(const model::Decimal& d);
// Quantities, prices and rates as the document gives them, never rounded:
// at least two decimals, further trailing zeros dropped, thousands
// separated ("0.02580" -> "0,0258", "804878.94" -> "804.878,94", "19" -> "19,00").
std::string GermanNumber(const model::Decimal& d);
// "2024-03-07" -> "07.03.2024"; other text as it stands.
std::string GermanDate(const std::string& iso);

// The title of the document: "Rechnung", "Gutschrift", "Rechnungskorrektur", ...
std::string DocumentTypeName(const std::string& typeCode);

}  // namespace sx::render
