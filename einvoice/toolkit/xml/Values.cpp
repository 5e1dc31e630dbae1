/*
 * Turns element text into model values: a Decimal keeps the raw text and its currencyID attribute
 * and gets a parsed value only when the text is a decimal number; a CII date in format 102 or 610
 * becomes ISO form; an identifier pairs its text with a scheme attribute. A null node gives an
 * empty value in each case.
 */
#include "xml/Values.h"

#include <charconv>
#include <cstdlib>

namespace sx::xml {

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

std::string DateOf(const xmlNode* node) {
    if (node == nullptr) return {};
    // CII: <DateTimeString format="102">20240307</DateTimeString> or <DateString>.
    const xmlNode* inner = ChildOf(node, {"DateTimeString", "DateString"});
    const xmlNode* valueNode = inner ? inner : node;
    const std::string text = Text(valueNode);
    const std::string format = Attr(valueNode, "format");
    // For example, "20240307" with format 102 or no format gives "2024-03-07", and "202403" with
    // format 610 gives "2024-03".
    if ((format == "102" || format.empty()) && text.size() == 8 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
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
