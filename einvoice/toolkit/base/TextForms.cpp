/*
 * Checks two XML Schema text forms by hand. A decimal has an optional sign, at most one dot and at
 * least one digit. A date is YYYY-MM-DD and must exist in the Gregorian calendar.
 */
#include "base/TextForms.h"
#include "PlainText.h"

#include <cstdlib>
#include <string>

namespace sx::base {

bool IsDecimal(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    bool dot = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') ++digits;
        else if (t[i] == '.' && !dot) dot = true;
        else return false;
    }
    // A lone sign or a lone "." has no digits and fails, while "5." passes. A second dot fails at
    // once.
    return digits > 0;
}

bool IsIsoDate(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    const int month = (s[5] - '0') * 10 + (s[6] - '0');
    const int day = (s[8] - '0') * 10 + (s[9] - '0');
    const int year = plain::ParseInt<int>(s.substr(0, 4)).value_or(0);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    // In year 1900 February has 28 days; in 2000 and 1996 it has 29. The year "0000" parses as 0,
    // which counts as a leap year.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + ((month == 2 && leap) ? 1 : 0);
}

}  // namespace sx::base
