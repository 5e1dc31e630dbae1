// The invoice model as the values the template shows: German labels for
// codes, German number and date formats.
#pragma once

#include "../model/Invoice.h"
#include "Template.h"

namespace sx::render {

Object BuildView(const model::Invoice& invoice);

// 1234.5 -> "1.234,50" (two decimals, thousands separated).
std::string GermanAmount(const model::Decimal& d);
// Quantities and rates: as many decimals as needed, at most four ("1,5").
std::string GermanNumber(const model::Decimal& d);
// "2024-03-07" -> "07.03.2024"; other text as it stands.
std::string GermanDate(const std::string& iso);

std::string DocumentTypeName(const std::string& typeCode);

}  // namespace sx::render
