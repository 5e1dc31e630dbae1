#include "Values.h"

#include <charconv>
#include <cstdlib>

namespace sx::xml {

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
    return digits > 0;
}

model::Decimal DecimalOf(const xmlNode* node) {
    model::Decimal d;
    if (node == nullptr) return d;
    d.text = Text(node);
    d.currency = Attr(node, "currencyID");
    if (IsDecimal(d.text)) {
        // from_chars reads the decimal point whatever the process's locale is.
        const char* first = d.text.data() + (d.text[0] == '+' ? 1 : 0);
        std::from_chars(first, d.text.data() + d.text.size(), d.value);
    }
    return d;
}

bool IsIsoDate(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    const int month = (s[5] - '0') * 10 + (s[6] - '0');
    const int day = (s[8] - '0') * 10 + (s[9] - '0');
    const int year = std::atoi(std::string(s.substr(0, 4)).c_str());
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + ((month == 2 && leap) ? 1 : 0);
}

std::string DateOf(const xmlNode* node) {
    if (node == nullptr) return {};
    // CII: <DateTimeString format="102">20240307</DateTimeString> or <DateString>.
    const xmlNode* inner = ChildOf(node, {"DateTimeString", "DateString"});
    const xmlNode* valueNode = inner ? inner : node;
    const std::string text = Text(valueNode);
    const std::string format = Attr(valueNode, "format");
    if ((format == "102" || format.empty()) && text.size() == 8 && text.find_first_not_of("0123456789") == std::string::npos) {
        return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
    }
    if (format == "610" && text.size() == 6) return text.substr(0, 4) + "-" + text.substr(4, 2);
    return text;
}

model::Identifier IdentifierOf(const xmlNode* node, const char* schemeAttribute) {
    if (node == nullptr) return {};
    return model::Identifier{Text(node), Attr(node, schemeAttribute)};
}

}  // namespace sx::xml
