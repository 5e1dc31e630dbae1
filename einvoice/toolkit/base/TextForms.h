// Forms of text values in invoices, as XML Schema writes them.
#pragma once

#include <string_view>

namespace sx::base {

// A decimal number: "-12.50", "+3", ".5".
bool IsDecimal(std::string_view text);

// A calendar date "YYYY-MM-DD" that exists.
bool IsIsoDate(std::string_view date);

}  // namespace sx::base
