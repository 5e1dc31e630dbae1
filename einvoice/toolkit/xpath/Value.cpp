/*
 * Turns libxml2 nodes and typed items into one another: it classifies nodes, reads their names and
 * string values, atomizes them into untyped strings, and casts atomic items to double, decimal,
 * integer, boolean, date and string. Every cast first atomizes its input, then dispatches on the
 * item's type and throws XPathError with FORG0001 for text it cannot parse. Dates travel as a
 * signed day count, built and taken apart by the two civil-calendar helpers below. StringOf gives
 * the canonical text of any item, which error messages and string casts share.
 */
#include "xpath/Value.h"
#include "PlainText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sx::xpath {

namespace {

// Turns a null libxml2 string into empty text, so callers can append or compare without checking.
const char* Str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// Concatenates text and CDATA descendants in document order, recursing into child elements and
// skipping comments and processing instructions; <a>x<!--c--><b>y</b></a> gives "xy".
void AppendText(Node n, std::string& out) {
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
        switch (c->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE: out += Str(c->content); break;
            case XML_ELEMENT_NODE: AppendText(c, out); break;
            default: break;
        }
    }
}

// Only the four XML whitespace characters count; other Unicode spaces are kept by TrimXml.
bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view TrimXml(std::string_view s) {
    while (!s.empty() && IsXmlBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsXmlBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The message quotes at most the first 60 characters of the value, so a long text node cannot
// flood the error.
[[noreturn]] void NotCastable(const Item& item, const char* type) {
    throw XPathError("FORG0001",
                     "Wert \"" + StringOf(item).substr(0, 60) + "\" ist kein gültiger Wert vom Typ " + type);
}

// Accepts an optional sign, digits with an optional fraction (at least one digit in total), and an
// optional exponent that has at least one digit, and the whole text must be used: ".5" and "1e3"
// pass, while ".", "1e" and "INF" fail, so the caller must handle INF and NaN itself.
bool ValidDoubleLexical(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        bool exp = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, exp = true;
        if (!exp) return false;
    }
    return i == s.size();
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March so that the leap day falls at the end; an era is 400 years or 146097
    // days, and subtracting 719468 makes the epoch day 0. Tracing the epoch: y becomes 1969, era
    // 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Integer division rounds toward zero, so negative years are shifted first to get a floor
    // division.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: mp is the month counted from March (0 to 11), and the year goes up by
// one for January and February. Day 0 gives year 1970, month 1, day 1.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

// The Gregorian rule: years divisible by 100 are leap years only when also divisible by 400, so
// 1900 is not and 2000 is.
bool LeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool IsAttribute(Node n) { return n->type == XML_ATTRIBUTE_NODE; }
bool IsElement(Node n) { return n->type == XML_ELEMENT_NODE; }
bool IsText(Node n) { return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE; }
// An HTML document node also counts as a document, so RootOf on an HTML tree passes the path
// checks.
bool IsDocument(Node n) { return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE; }

// For a processing instruction the name is its target; text, comment and document nodes have no
// name here.
const char* LocalNameOf(Node n) {
    if (IsElement(n) || IsAttribute(n) || n->type == XML_PI_NODE) return Str(n->name);
    return "";
}

const char* NamespaceOf(Node n) {
    if ((IsElement(n) || IsAttribute(n)) && n->ns != nullptr) return Str(n->ns->href);
    return "";
}

std::string QualifiedNameOf(Node n) {
    if (!(IsElement(n) || IsAttribute(n) || n->type == XML_PI_NODE)) return "";
    // The prefix comes from the node's own namespace; with no prefix only the local name is
    // returned.
    if ((IsElement(n) || IsAttribute(n)) && n->ns != nullptr && n->ns->prefix != nullptr) {
        return std::string(Str(n->ns->prefix)) + ":" + Str(n->name);
    }
    return Str(n->name);
}

std::string StringValue(Node n) {
    switch (n->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE: return Str(n->content);
        case XML_ATTRIBUTE_NODE: {
            std::string out;
            for (const xmlNode* c = n->children; c != nullptr; c = c->next) out += Str(c->content);
            return out;
        }
        // Elements and documents take all descendant text; the check below skips the recursive
        // walk when there is a single text child.
        default: {
            // Most elements hold one text node.
            const xmlNode* c = n->children;
            if (c != nullptr && c->next == nullptr && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)) {
                return Str(c->content);
            }
            std::string out;
            AppendText(n, out);
            return out;
        }
    }
}

// A document has no parent, which ends the climb in RootOf; for an attribute the libxml2 parent is
// its owner element.
Node ParentOf(Node n) {
    if (IsDocument(n)) return nullptr;
    return n->parent;
}

// For a node in a document this ends at the document node; for a detached subtree it ends at the
// subtree's top, which callers reject with IsDocument.
Node RootOf(Node n) {
    while (Node p = ParentOf(n)) n = p;
    return n;
}

// Atomic items pass through unchanged; any node becomes an untyped string holding its string
// value.
Item Atomize(const Item& item) {
    if (!item.IsNode()) return item;
    return Item::OfString(StringValue(item.node), Type::Untyped);
}

void Atomize(const Sequence& in, Sequence& out) {
    out.reserve(out.size() + in.size());
    for (const Item& i : in) out.push_back(Atomize(i));
}

// NaN, the infinities and signed zero get fixed spellings. Magnitudes from 1e-6 up to 1e6 use
// plain notation with the shortest round-trip digits and no trailing zeros or point (3.0 gives
// "3", 2.5 gives "2.5"); all others use E notation.
std::string CanonicalDouble(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    const double a = std::fabs(d);
    char buf[64];
    if (a >= 1e-6 && a < 1e6) {
        auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
        std::string s(buf, res.ptr);
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        return s;
    }
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    // 1e+07 -> 1.0E7
    const size_t e = s.find('e');
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    if (mant.find('.') == std::string::npos) mant += ".0";
    if (exp[0] == '+') exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    if (exp.size() > 1 && exp[0] == '-' && exp[1] == '0') {
        size_t k = 1;
        while (k + 1 < exp.size() && exp[k] == '0') ++k;
        exp = "-" + exp.substr(k);
    }
    return mant + "E" + exp;
}

// Pads the year to at least four digits and puts a minus sign before negative years; day 0 gives
// "1970-01-01".
std::string FormatDate(int64_t days) {
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%04lld-%02u-%02u", y < 0 ? "-" : "", static_cast<long long>(y < 0 ? -y : y), m,
                  d);
    return buf;
}

std::string StringOf(const Item& item) {
    switch (item.type) {
        case Type::Node: return StringValue(item.node);
        case Type::Untyped:
        case Type::String: return item.str;
        case Type::Boolean: return item.b ? "true" : "false";
        case Type::Integer:
        case Type::Decimal: return item.dec.ToString();
        case Type::Double: return CanonicalDouble(item.dbl);
        case Type::Date: return FormatDate(item.date);
    }
    return {};
}

// Strings are trimmed; INF, +INF, -INF and NaN must be spelled exactly so, anything else must pass
// ValidDoubleLexical. Booleans give 1 or 0, and dates raise FORG0001.
Item CastToDouble(const Item& in) {
    const Item a = Atomize(in);
    switch (a.type) {
        case Type::Double: return a;
        case Type::Integer:
        case Type::Decimal: return Item::OfDouble(a.dec.ToDouble());
        case Type::Boolean: return Item::OfDouble(a.b ? 1 : 0);
        case Type::Untyped:
        case Type::String: {
            const std::string_view s = TrimXml(a.str);
            if (s == "INF" || s == "+INF") return Item::OfDouble(HUGE_VAL);
            if (s == "-INF") return Item::OfDouble(-HUGE_VAL);
            if (s == "NaN") return Item::OfDouble(NAN);
            if (!ValidDoubleLexical(s)) NotCastable(a, "double");
            return Item::OfDouble(*plain::ParseDouble(s));
        }
        default: NotCastable(a, "double");
    }
}

// A double that Decimal::FromDouble cannot represent raises FOCA0002 rather than FORG0001. Strings
// go to Decimal::Parse untrimmed here.
Item CastToDecimal(const Item& in) {
    const Item a = Atomize(in);
    switch (a.type) {
        case Type::Decimal: return a;
        case Type::Integer: return Item::OfDecimal(a.dec);
        case Type::Boolean: return Item::OfDecimal(Decimal::FromInt(a.b ? 1 : 0));
        case Type::Double: {
            auto d = Decimal::FromDouble(a.dbl);
            if (!d) throw XPathError("FOCA0002", "Wert " + CanonicalDouble(a.dbl) + " ist keine Dezimalzahl");
            return Item::OfDecimal(*d);
        }
        case Type::Untyped:
        case Type::String: {
            auto d = Decimal::Parse(a.str);
            if (!d) NotCastable(a, "decimal");
            return Item::OfDecimal(*d);
        }
        default: NotCastable(a, "decimal");
    }
}

Item CastToInteger(const Item& in) {
    const Item a = Atomize(in);
    switch (a.type) {
        case Type::Integer: return a;
        case Type::Decimal: {
            // Rounds toward zero: -2.7 becomes -2 and 2.7 becomes 2.
            const Decimal t = a.dec.IsNegative() ? a.dec.Ceiling() : a.dec.Floor();
            return Item::OfDecimal(t, Type::Integer);
        }
        case Type::Double: {
            // NaN and the infinities are rejected before trunc, so the dereference of FromDouble's
            // result below only sees finite whole values.
            if (!std::isfinite(a.dbl))
                throw XPathError("FOCA0002", "Wert " + CanonicalDouble(a.dbl) + " ist keine ganze Zahl");
            auto d = Decimal::FromDouble(std::trunc(a.dbl));
            return Item::OfDecimal(*d, Type::Integer);
        }
        case Type::Boolean: return Item::OfInteger(a.b ? 1 : 0);
        case Type::Untyped:
        case Type::String: {
            auto d = Decimal::ParseInteger(a.str);
            if (!d) NotCastable(a, "integer");
            return Item::OfDecimal(*d, Type::Integer);
        }
        default: NotCastable(a, "integer");
    }
}

Item CastToBoolean(const Item& in) {
    const Item a = Atomize(in);
    switch (a.type) {
        case Type::Boolean: return a;
        case Type::Integer:
        case Type::Decimal: return Item::OfBool(!a.dec.IsZero());
        case Type::Double: return Item::OfBool(a.dbl != 0 && !std::isnan(a.dbl));
        case Type::Untyped:
        case Type::String: {
            const std::string_view s = TrimXml(a.str);
            // Only these four spellings are accepted after trimming; "TRUE" or "yes" raise
            // FORG0001.
            if (s == "true" || s == "1") return Item::OfBool(true);
            if (s == "false" || s == "0") return Item::OfBool(false);
            NotCastable(a, "boolean");
        }
        default: NotCastable(a, "boolean");
    }
}

Item CastToDate(const Item& in) {
    const Item a = Atomize(in);
    if (a.type == Type::Date) return a;
    if (a.type != Type::Untyped && a.type != Type::String) NotCastable(a, "date");
    std::string_view s = TrimXml(a.str);
    // -?YYYY-MM-DD with an optional time zone (Z or +hh:mm / -hh:mm).
    bool negative = false;
    if (!s.empty() && s.front() == '-') negative = true, s.remove_prefix(1);
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // Rejects a year of fewer than four digits, one with more than four that starts with 0, and a
    // year not followed by '-'; "02024-..." fails while "12024-..." passes.
    if (i < 4 || (i > 4 && s[0] == '0') || i >= s.size() || s[i] != '-') NotCastable(a, "date");
    int64_t year = 0;
    std::from_chars(s.data(), s.data() + i, year);
    // Year zero is not a valid year; a leading minus is applied only after this check.
    if (year == 0) NotCastable(a, "date");
    if (negative) year = -year;
    std::string_view rest = s.substr(i);
    // What follows the year must be at least "-MM-DD"; the two-digit checks below reject letters
    // and other signs.
    if (rest.size() < 6 || rest[0] != '-' || rest[3] != '-') NotCastable(a, "date");
    auto two = [&](std::string_view t, unsigned& v) {
        if (t.size() != 2 || t[0] < '0' || t[0] > '9' || t[1] < '0' || t[1] > '9') return false;
        v = static_cast<unsigned>((t[0] - '0') * 10 + (t[1] - '0'));
        return true;
    };
    unsigned month = 0, day = 0;
    if (!two(rest.substr(1, 2), month) || !two(rest.substr(4, 2), day)) NotCastable(a, "date");
    std::string_view tz = rest.substr(6);
    // A time zone is checked but then dropped: the resulting item holds only the day count, so
    // equal dates in different zones compare equal.
    if (!tz.empty() && tz != "Z") {
        unsigned hh = 0, mm = 0;
        // Offsets run from -14:00 to +14:00, and at 14 hours the minutes must be 00.
        if (tz.size() != 6 || (tz[0] != '+' && tz[0] != '-') || tz[3] != ':' || !two(tz.substr(1, 2), hh) ||
            !two(tz.substr(4, 2), mm) || hh > 14 || mm > 59 || (hh == 14 && mm != 0)) {
            NotCastable(a, "date");
        }
    }
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) NotCastable(a, "date");
    // The 29th of February is valid only when LeapYear holds; other months follow the table.
    const unsigned maxDay = month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
    if (day > maxDay) NotCastable(a, "date");
    return Item::OfDate(DaysFromCivil(year, month, day));
}

Item CastToString(const Item& in) { return Item::OfString(StringOf(in)); }

// Empty is false. If the first item is a node the result is true whatever follows. Otherwise more
// than one item, or a single date, raises FORG0006.
bool EffectiveBoolean(const Sequence& seq) {
    if (seq.empty()) return false;
    const Item& first = seq.front();
    if (first.IsNode()) return true;
    if (seq.size() > 1) throw XPathError("FORG0006", "Wahrheitswert einer Folge mehrerer Werte");
    switch (first.type) {
        case Type::Boolean: return first.b;
        case Type::Untyped:
        case Type::String: return !first.str.empty();
        case Type::Integer:
        case Type::Decimal: return !first.dec.IsZero();
        case Type::Double: return first.dbl != 0 && !std::isnan(first.dbl);
        default: throw XPathError("FORG0006", "Kein Wahrheitswert für diesen Typ");
    }
}

// Orders by OrderOf and then drops repeated nodes that sit next to each other; the is_sorted check
// skips sorting when the input is already in order.
void SortInDocumentOrder(std::vector<Node>& nodes) {
    if (nodes.size() < 2) return;
    auto before = [](Node a, Node b) { return OrderOf(a) < OrderOf(b); };
    // A path over one context walks in document order already: no sort then.
    if (!std::is_sorted(nodes.begin(), nodes.end(), before)) std::sort(nodes.begin(), nodes.end(), before);
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
}

}  // namespace sx::xpath
