// Comparisons, arithmetic and the function library of the XPath subset.
#include "xpath/Nodes.h"
#include "xpath/XPathRegex.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <unordered_map>

namespace sx::xpath {

namespace {

// ---- UTF-8 ------------------------------------------------------------------------

std::u32string Decode(const std::string& s) {
    // Decodes UTF-8 to code points. The lead byte gives the length and its payload bits, and each
    // continuation byte adds its low 6 bits. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. A
    // byte that is no lead byte becomes U+FFFD and consumes one byte.
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t len;
        if (c < 0x80) cp = c, len = 1;
        else if ((c >> 5) == 6) cp = c & 0x1F, len = 2;
        else if ((c >> 4) == 14) cp = c & 0x0F, len = 3;
        else if ((c >> 3) == 30) cp = c & 0x07, len = 4;
        else cp = 0xFFFD, len = 1;
        // A sequence cut off by the end of the string yields one U+FFFD and ends decoding.
        if (i + len > s.size()) {
            out.push_back(0xFFFD);
            break;
        }
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Writes one code point as 1 to 4 UTF-8 bytes, chosen by its range. For example, 0xE9 is below
// 0x800 and becomes C3 A9.
void Encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Encode(const std::u32string& s) {
    std::string out;
    // The code point count is the least possible byte length.
    out.reserve(s.size());
    for (char32_t c : s) Encode(c, out);
    return out;
}

size_t CodepointCount(const std::string& s) {
    size_t n = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx), which is one per character.
    // For example, "é" is two bytes and counts 1.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

locale_t Utf8Locale() {
    // The static initializer creates the locale once, on first use; if C.UTF-8 cannot be created
    // it stays null.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

std::string ChangeCase(const std::string& s, bool upper) {
    bool ascii = true;
    // Pure ASCII input is mapped byte by byte and needs no locale.
    for (unsigned char c : s) ascii = ascii && c < 0x80;
    std::string out = s;
    if (ascii) {
        for (char& c : out) {
            if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        return out;
    }
    std::u32string u = Decode(s);
    locale_t loc = Utf8Locale();
    for (char32_t& c : u) {
        // Without a locale the code points stay unchanged, so non-ASCII letters keep their case.
        if (loc != nullptr)
            c = static_cast<char32_t>(upper ? towupper_l(static_cast<wint_t>(c), loc)
                                            : towlower_l(static_cast<wint_t>(c), loc));
    }
    return Encode(u);
}

// Only XML whitespace counts: space, tab, newline and carriage return.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string NormalizeSpace(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    bool pending = false;
    for (char c : s) {
        if (IsXmlSpace(c)) {
            // A run of whitespace becomes one pending space, set only once there is output, so
            // leading whitespace vanishes. Trailing whitespace vanishes too, because the space is
            // written only before a following character. Example: "  a \n b " gives "a b".
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

// ---- argument helpers -------------------------------------------------------------------

Item ContextAtomic(Context& ctx) {
    // A node context is atomized; otherwise an atomic context item is used. With neither, XPDY0002
    // is raised.
    if (ctx.node != nullptr) return Atomize(Item::OfNode(ctx.node));
    if (ctx.atomic != nullptr) return *ctx.atomic;
    throw XPathError("XPDY0002", "Funktion ohne Argument braucht einen Kontext");
}

std::string StringArgOrContext(Context& ctx, const std::vector<ExprPtr>& args) {
    // With no argument, as in string(), the function works on the context item.
    if (args.empty()) return StringOf(ContextAtomic(ctx));
    return ArgString(ctx, *args[0]);
}

// An empty argument sets present to false and returns null, and callers then yield the empty
// string. An argument of more than one item, or a non-node, raises XPTY0004.
Node NodeArgOrContext(Context& ctx, const std::vector<ExprPtr>& args, bool& present) {
    present = true;
    if (args.empty()) {
        if (ctx.node == nullptr) throw XPathError("XPTY0004", "Kontext ist kein Knoten");
        return ctx.node;
    }
    Sequence s;
    args[0]->Eval(ctx, s);
    if (s.empty()) {
        present = false;
        return nullptr;
    }
    if (s.size() > 1 || !s[0].IsNode()) throw XPathError("XPTY0004", "Argument ist kein einzelner Knoten");
    return s[0].node;
}

double DoubleArg(Context& ctx, const Expr& e, bool& empty) {
    Item a;
    empty = !ArgAtomic(ctx, e, a);
    // An empty argument gives NaN and sets empty; any other value goes through CastToDouble.
    if (empty) return NAN;
    return CastToDouble(a).dbl;
}

void PushString(Sequence& out, std::string s) { out.push_back(Item::OfString(std::move(s))); }

// ---- the functions ------------------------------------------------------------------------

void FnNot(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    out.push_back(Item::OfBool(!a[0]->Bool(ctx)));
}
void FnTrue(Context&, const std::vector<ExprPtr>&, Sequence& out) { out.push_back(Item::OfBool(true)); }
void FnFalse(Context&, const std::vector<ExprPtr>&, Sequence& out) { out.push_back(Item::OfBool(false)); }
void FnBoolean(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    out.push_back(Item::OfBool(a[0]->Bool(ctx)));
}

void FnCount(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    // Node-only expressions are counted directly, without building a sequence of items.
    if (a[0]->YieldsNodes()) {
        std::vector<Node> nodes;
        a[0]->Nodes(ctx, nodes);
        out.push_back(Item::OfInteger(static_cast<int64_t>(nodes.size())));
        return;
    }
    Sequence s;
    a[0]->Eval(ctx, s);
    out.push_back(Item::OfInteger(static_cast<int64_t>(s.size())));
}

void FnExists(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s;
    a[0]->Eval(ctx, s);
    out.push_back(Item::OfBool(!s.empty()));
}

void FnEmpty(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s;
    a[0]->Eval(ctx, s);
    out.push_back(Item::OfBool(s.empty()));
}

void FnSum(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s;
    a[0]->Eval(ctx, s);
    // An empty input yields the second argument's value if one is given, else integer 0.
    if (s.empty()) {
        if (a.size() > 1) a[1]->Eval(ctx, out);
        else out.push_back(Item::OfInteger(0));
        return;
    }
    Item total = NumericValue(Atomize(s[0]));
    // After untyped values are cast to double, the first item must be numeric. The rest are
    // checked by Arithmetic, whose promotion rules decide the result type.
    if (!total.IsNumeric()) throw XPathError("FORG0006", "Summe über einen Wert, der keine Zahl ist");
    for (size_t i = 1; i < s.size(); ++i) total = Arithmetic('+', total, NumericValue(Atomize(s[i])));
    out.push_back(total);
}

void MinMax(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out, bool max) {
    Sequence s;
    a[0]->Eval(ctx, s);
    // An empty input gives an empty result. Untyped values are cast to double. A NaN leaves
    // comparable false and raises FORG0006. Only a strict win replaces best, so on ties the
    // earlier value is kept.
    if (s.empty()) return;
    Item best = NumericValue(Atomize(s[0]));
    for (size_t i = 1; i < s.size(); ++i) {
        Item v = NumericValue(Atomize(s[i]));
        bool comparable = true;
        const int c = CompareAtomics(v, best, comparable);
        if (!comparable) throw XPathError("FORG0006", "Werte nicht vergleichbar");
        if (max ? c > 0 : c < 0) best = v;
    }
    out.push_back(best);
}
void FnMin(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) { MinMax(ctx, a, out, false); }
void FnMax(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) { MinMax(ctx, a, out, true); }

void FnAvg(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s;
    a[0]->Eval(ctx, s);
    // An empty input gives an empty result, not NaN.
    if (s.empty()) return;
    Item total = NumericValue(Atomize(s[0]));
    for (size_t i = 1; i < s.size(); ++i) total = Arithmetic('+', total, NumericValue(Atomize(s[i])));
    // The sum is divided by the count through Arithmetic, so integers give a decimal. Example: avg
    // of 1 and 2 is 3 div 2 = 1.5.
    out.push_back(Arithmetic('/', total, Item::OfInteger(static_cast<int64_t>(s.size()))));
}

template <class F>
void NumericUnary(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out, F f) {
    Item v;
    // An empty argument yields an empty result; untyped values become doubles.
    if (!ArgAtomic(ctx, *a[0], v)) return;
    v = NumericValue(v);
    if (!v.IsNumeric()) throw XPathError("XPTY0004", "Zahl erwartet");
    out.push_back(f(v));
}

void FnRound(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    NumericUnary(ctx, a, out, [](Item v) {
        if (v.type == Type::Double) {
            // NaN and the infinities pass through unchanged.
            if (std::isfinite(v.dbl)) {
                // Half towards positive infinity. floor(x + 0.5) would round
                // values from 2^52 on, where x + 0.5 is not exact.
                double r = std::floor(v.dbl);
                // Example: 2.5 has floor 2 and remainder 0.5, so it rounds to 3. -2.5 has floor -3
                // and remainder 0.5, so it rounds to -2.
                if (v.dbl - r >= 0.5) r += 1;
                // A negative input that rounds to zero keeps its sign. Example: -0.4 has floor -1
                // and remainder 0.6, so r becomes 0 and the result is -0.0.
                v.dbl = r == 0 && v.dbl < 0 ? -0.0 : r;
            }
        } else if (v.type == Type::Decimal) {
            // Integers and decimals are rounded by Decimal::Round.
            v.dec = v.dec.Round();
        }
        return v;
    });
}

void FnAbs(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    NumericUnary(ctx, a, out, [](Item v) {
        // Every type other than double, integer included, takes the Decimal branch.
        if (v.type == Type::Double) v.dbl = std::fabs(v.dbl);
        else v.dec = v.dec.Abs();
        return v;
    });
}

void FnFloor(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    NumericUnary(ctx, a, out, [](Item v) {
        if (v.type == Type::Double) v.dbl = std::floor(v.dbl);
        else v.dec = v.dec.Floor();
        return v;
    });
}

void FnCeiling(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    NumericUnary(ctx, a, out, [](Item v) {
        if (v.type == Type::Double) v.dbl = std::ceil(v.dbl);
        else v.dec = v.dec.Ceiling();
        return v;
    });
}

void FnNumber(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Item v;
    // Without an argument the context item is used; an empty argument gives NaN.
    if (a.empty()) v = ContextAtomic(ctx);
    else if (!ArgAtomic(ctx, *a[0], v)) {
        out.push_back(Item::OfDouble(NAN));
        return;
    }
    try {
        out.push_back(CastToDouble(v));
    } catch (const XPathError&) {
        out.push_back(Item::OfDouble(NAN));
    }
}

void FnString(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    PushString(out, StringArgOrContext(ctx, a));
}

void FnData(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s;
    a[0]->Eval(ctx, s);
    Atomize(s, out);
}

void FnStringLength(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    // The length counts code points, not bytes.
    out.push_back(Item::OfInteger(static_cast<int64_t>(CodepointCount(StringArgOrContext(ctx, a)))));
}

void FnNormalizeSpace(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    PushString(out, NormalizeSpace(StringArgOrContext(ctx, a)));
}

void FnUpperCase(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    PushString(out, ChangeCase(ArgString(ctx, *a[0]), true));
}
void FnLowerCase(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    PushString(out, ChangeCase(ArgString(ctx, *a[0]), false));
}

void FnContains(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const std::string s = ArgString(ctx, *a[0]), t = ArgString(ctx, *a[1]);
    // Searches UTF-8 bytes. An empty t is found at position 0, so the result is then true.
    out.push_back(Item::OfBool(s.find(t) != std::string::npos));
}

void FnStartsWith(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const std::string s = ArgString(ctx, *a[0]), t = ArgString(ctx, *a[1]);
    // A t longer than s compares unequal, and an empty t always matches.
    out.push_back(Item::OfBool(s.compare(0, t.size(), t) == 0));
}

void FnEndsWith(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const std::string s = ArgString(ctx, *a[0]), t = ArgString(ctx, *a[1]);
    // The size check keeps s.size() - t.size() from wrapping around.
    out.push_back(Item::OfBool(s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0));
}

void FnSubstringBefore(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const std::string s = ArgString(ctx, *a[0]), t = ArgString(ctx, *a[1]);
    // An empty t yields the empty string, and so does a t that does not occur.
    const size_t p = t.empty() ? std::string::npos : s.find(t);
    PushString(out, p == std::string::npos ? std::string() : s.substr(0, p));
}

void FnSubstringAfter(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const std::string s = ArgString(ctx, *a[0]), t = ArgString(ctx, *a[1]);
    // An empty t returns s unchanged.
    if (t.empty()) {
        PushString(out, s);
        return;
    }
    const size_t p = s.find(t);
    PushString(out, p == std::string::npos ? std::string() : s.substr(p + t.size()));
}

void FnSubstring(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    // Positions count code points from 1. start is rounded with floor(x + 0.5), and the exclusive
    // end is start plus the rounded length. Example: ("12345", 1.5, 2.6) gives start 2 and end 5,
    // so the result is "234".
    const std::u32string s = Decode(ArgString(ctx, *a[0]));
    bool empty = false;
    const double start = std::floor(DoubleArg(ctx, *a[1], empty) + 0.5);
    double end = HUGE_VAL;
    if (a.size() > 2) {
        bool emptyLen = false;
        const double len = DoubleArg(ctx, *a[2], emptyLen);
        end = start + std::floor(len + 0.5);
    }
    std::u32string r;
    // A NaN start or end selects nothing. This happens for an empty start argument, or when an
    // infinite start plus an opposite infinite length gives NaN.
    if (!std::isnan(start) && !std::isnan(end)) {
        for (size_t i = 0; i < s.size(); ++i) {
            const double p = static_cast<double>(i + 1);
            if (p >= start && p < end) r.push_back(s[i]);
        }
    }
    PushString(out, Encode(r));
}

void FnConcat(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    std::string r;
    // Each argument goes through ArgString. An empty one adds nothing, and one of several items
    // raises XPTY0004.
    for (const ExprPtr& e : a) r += ArgString(ctx, *e);
    PushString(out, std::move(r));
}

void FnStringJoin(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s;
    a[0]->Eval(ctx, s);
    // Without a separator the items are joined directly.
    const std::string sep = a.size() > 1 ? ArgString(ctx, *a[1]) : std::string();
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i > 0) r += sep;
        r += StringOf(s[i]);
    }
    PushString(out, std::move(r));
}

void FnTranslate(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const std::u32string s = Decode(ArgString(ctx, *a[0])), from = Decode(ArgString(ctx, *a[1])),
                         to = Decode(ArgString(ctx, *a[2]));
    std::u32string r;
    for (char32_t c : s) {
        // The first occurrence in from decides. A character whose position has no counterpart in
        // to is dropped. Example: translate("abc", "ab", "X") gives "Xc".
        const size_t p = from.find(c);
        if (p == std::u32string::npos) r.push_back(c);
        else if (p < to.size()) r.push_back(to[p]);
    }
    PushString(out, Encode(r));
}

std::string FlagsArg(Context& ctx, const std::vector<ExprPtr>& a, size_t index) {
    // Absent flags are passed as the empty string.
    return a.size() > index ? ArgString(ctx, *a[index]) : std::string();
}

void FnMatches(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const std::string s = ArgString(ctx, *a[0]);
    const Regex& re = Regex::Get(ArgString(ctx, *a[1]), FlagsArg(ctx, a, 2));
    out.push_back(Item::OfBool(re.Search(s)));
}

void FnReplace(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const std::string s = ArgString(ctx, *a[0]);
    const Regex& re = Regex::Get(ArgString(ctx, *a[1]), FlagsArg(ctx, a, 3));
    PushString(out, re.Replace(s, ArgString(ctx, *a[2])));
}

void FnTokenize(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const std::string s = ArgString(ctx, *a[0]);
    // An empty input gives an empty sequence before the pattern is looked up.
    if (s.empty()) return;
    const Regex& re = Regex::Get(ArgString(ctx, *a[1]), FlagsArg(ctx, a, 2));
    for (std::string& part : re.Split(s)) PushString(out, std::move(part));
}

void FnStringToCodepoints(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    // Yields one integer per code point; malformed bytes come out as 0xFFFD.
    for (char32_t c : Decode(ArgString(ctx, *a[0]))) out.push_back(Item::OfInteger(static_cast<int64_t>(c)));
}

void FnCodepointsToString(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s;
    a[0]->Eval(ctx, s);
    std::string r;
    for (const Item& i : s) {
        const auto v = CastToInteger(Atomize(i)).dec.ToInt64();
        // Each item is cast to integer. A value that does not convert to int64, or lies outside 1
        // to 0x10FFFF, raises FOCH0001.
        if (!v || *v <= 0 || *v > 0x10FFFF) throw XPathError("FOCH0001", "Ungültiger Zeichencode");
        Encode(static_cast<char32_t>(*v), r);
    }
    PushString(out, std::move(r));
}

void FnDistinctValues(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s, atoms;
    a[0]->Eval(ctx, s);
    Atomize(s, atoms);
    Sequence kept;
    for (Item& v : atoms) {
        // Untyped values count as strings, so untyped "a" and string "a" are duplicates.
        if (v.type == Type::Untyped) v.type = Type::String;
        bool seen = false;
        for (const Item& k : kept) {
            bool comparable = true;
            // CompareAtomics treats NaN as unequal to itself, so two NaN doubles are matched here
            // and only the first is kept.
            const bool nan = v.type == Type::Double && k.type == Type::Double && std::isnan(v.dbl) && std::isnan(k.dbl);
            // Each value is checked against all kept ones, so first occurrences survive in input
            // order. The cost grows with the square of the count.
            if (nan || (CompareAtomics(v, k, comparable) == 0 && comparable)) {
                seen = true;
                break;
            }
        }
        if (!seen) kept.push_back(v);
    }
    out.insert(out.end(), kept.begin(), kept.end());
}

void FnReverse(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s;
    a[0]->Eval(ctx, s);
    out.insert(out.end(), s.rbegin(), s.rend());
}

void FnSubsequence(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s;
    a[0]->Eval(ctx, s);
    bool empty = false;
    // Rounds as substring does. Example: positions 2.5 and length 2 give start 3 and end 5, so
    // items 3 and 4 are taken.
    const double start = std::floor(DoubleArg(ctx, *a[1], empty) + 0.5);
    double end = HUGE_VAL;
    if (a.size() > 2) end = start + std::floor(DoubleArg(ctx, *a[2], empty) + 0.5);
    for (size_t i = 0; i < s.size(); ++i) {
        const double p = static_cast<double>(i + 1);
        if (p >= start && p < end) out.push_back(s[i]);
    }
}

void FnName(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    bool present = false;
    Node n = NodeArgOrContext(ctx, a, present);
    // An empty argument gives the empty string.
    PushString(out, present ? QualifiedNameOf(n) : std::string());
}

void FnLocalName(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    bool present = false;
    Node n = NodeArgOrContext(ctx, a, present);
    PushString(out, present ? LocalNameOf(n) : "");
}

void FnNamespaceUri(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    bool present = false;
    Node n = NodeArgOrContext(ctx, a, present);
    PushString(out, present ? NamespaceOf(n) : "");
}

void FnLast(Context& ctx, const std::vector<ExprPtr>&, Sequence& out) {
    out.push_back(Item::OfInteger(static_cast<int64_t>(ctx.size)));
}
void FnPosition(Context& ctx, const std::vector<ExprPtr>&, Sequence& out) {
    out.push_back(Item::OfInteger(static_cast<int64_t>(ctx.position)));
}

void FnCurrent(Context& ctx, const std::vector<ExprPtr>&, Sequence& out) {
    // current() needs a rule context; without one, XTDE1360 is raised.
    if (ctx.current == nullptr) throw XPathError("XTDE1360", "current() ohne Regelkontext");
    out.push_back(Item::OfNode(ctx.current));
}

// One template serves each xs: constructor. Cast picks the conversion, and an empty argument
// yields an empty sequence.
template <Item (*Cast)(const Item&)>
void Constructor(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Item v;
    if (!ArgAtomic(ctx, *a[0], v)) return;
    out.push_back(Cast(v));
}

// XRechnung's helpers.
Decimal DecimalParam(Context& ctx, const Expr& e) {
    Item v;
    if (!ArgAtomic(ctx, e, v)) throw XPathError("XPTY0004", "Parameter fehlt");
    // Doubles are rejected, so the bounds below are computed in decimal arithmetic.
    if (v.type == Type::Double) throw XPathError("XPTY0004", "Parameter ist keine Dezimalzahl");
    return CastToDecimal(v).dec;
}

void USlack(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const Decimal exp = DecimalParam(ctx, *a[0]), val = DecimalParam(ctx, *a[1]), slack = DecimalParam(ctx, *a[2]);
    // True when val lies within slack of exp, bounds included. Example: exp 10.00 with slack 0.02
    // accepts 9.98 to 10.02, so 10.01 gives true and 10.03 false.
    out.push_back(Item::OfBool(Decimal::Compare(exp + slack, val) >= 0 && Decimal::Compare(exp - slack, val) <= 0));
}

void UDecimalOrZero(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    Sequence s;
    a[0]->Eval(ctx, s);
    // When the sequence's effective boolean value is false, as for an empty sequence, the result
    // is decimal 0. Otherwise exactly one value is allowed, and it is cast to decimal.
    if (EffectiveBoolean(s)) {
        if (s.size() != 1) throw XPathError("XPTY0004", "Mehr als ein Wert");
        out.push_back(CastToDecimal(Atomize(s[0])));
    } else {
        out.push_back(Item::OfDecimal(Decimal::FromInt(0)));
    }
}

void SxInCodeList(Context& ctx, const std::vector<ExprPtr>& a, Sequence& out) {
    const std::string list = ArgString(ctx, *a[0]);
    Sequence s;
    a[1]->Eval(ctx, s);
    bool found = false;
    // True when any item's string value is in the named code list. Once one is found, the
    // remaining lookups are skipped.
    for (const Item& i : s) found = found || ctx.globals->InCodeList(list, StringOf(i));
    out.push_back(Item::OfBool(found));
}

// FindFunction searches this table. Each entry gives a name, the least and greatest argument count
// and the implementation, followed by two flags and an optional tag.
const FunctionDef kFunctions[] = {
    {"fn:not", 1, 1, FnNot, true, false, Fn::Not},
    {"fn:true", 0, 0, FnTrue, true, false, Fn::True},
    {"fn:false", 0, 0, FnFalse, true, false, Fn::False},
    {"fn:boolean", 1, 1, FnBoolean, true, false, Fn::Boolean},
    {"fn:count", 1, 1, FnCount, false, false},
    {"fn:exists", 1, 1, FnExists, true, false, Fn::Exists},
    {"fn:empty", 1, 1, FnEmpty, true, false, Fn::Empty},
    {"fn:sum", 1, 2, FnSum, false, false},
    {"fn:min", 1, 1, FnMin, false, false},
    {"fn:max", 1, 1, FnMax, false, false},
    {"fn:avg", 1, 1, FnAvg, false, false},
    {"fn:round", 1, 1, FnRound, false, false},
    {"fn:abs", 1, 1, FnAbs, false, false},
    {"fn:floor", 1, 1, FnFloor, false, false},
    {"fn:ceiling", 1, 1, FnCeiling, false, false},
    {"fn:number", 0, 1, FnNumber, false, true},
    {"fn:string", 0, 1, FnString, false, true},
    {"fn:data", 1, 1, FnData, false, false},
    {"fn:string-length", 0, 1, FnStringLength, false, true, Fn::StringFn},
    {"fn:normalize-space", 0, 1, FnNormalizeSpace, false, true, Fn::StringFn},
    {"fn:upper-case", 1, 1, FnUpperCase, false, false, Fn::StringFn},
    {"fn:lower-case", 1, 1, FnLowerCase, false, false, Fn::StringFn},
    {"fn:contains", 2, 2, FnContains, true, false, Fn::StringFn},
    {"fn:starts-with", 2, 2, FnStartsWith, true, false, Fn::StringFn},
    {"fn:ends-with", 2, 2, FnEndsWith, true, false, Fn::StringFn},
    {"fn:substring-before", 2, 2, FnSubstringBefore, false, false, Fn::StringFn},
    {"fn:substring-after", 2, 2, FnSubstringAfter, false, false, Fn::StringFn},
    {"fn:substring", 2, 3, FnSubstring, false, false, Fn::StringFn},
    {"fn:concat", 2, 64, FnConcat, false, false, Fn::StringFn},
    {"fn:string-join", 1, 2, FnStringJoin, false, false},
    {"fn:translate", 3, 3, FnTranslate, false, false, Fn::StringFn},
    {"fn:matches", 2, 3, FnMatches, true, false},
    {"fn:replace", 3, 4, FnReplace, false, false},
    {"fn:tokenize", 2, 3, FnTokenize, false, false},
    {"fn:string-to-codepoints", 1, 1, FnStringToCodepoints, false, false},
    {"fn:codepoints-to-string", 1, 1, FnCodepointsToString, false, false},
    {"fn:distinct-values", 1, 1, FnDistinctValues, false, false},
    {"fn:reverse", 1, 1, FnReverse, false, false},
    {"fn:subsequence", 2, 3, FnSubsequence, false, false},
    {"fn:name", 0, 1, FnName, false, true, Fn::Name},
    {"fn:local-name", 0, 1, FnLocalName, false, true, Fn::LocalName},
    {"fn:namespace-uri", 0, 1, FnNamespaceUri, false, true, Fn::NamespaceUri},
    {"fn:last", 0, 0, FnLast, false, true, Fn::Last},
    {"fn:position", 0, 0, FnPosition, false, true, Fn::Position},
    {"fn:current", 0, 0, FnCurrent, false, false},
    {"xs:decimal", 1, 1, Constructor<CastToDecimal>, false, false},
    {"xs:integer", 1, 1, Constructor<CastToInteger>, false, false},
    {"xs:double", 1, 1, Constructor<CastToDouble>, false, false},
    {"xs:string", 1, 1, Constructor<CastToString>, false, false},
    {"xs:boolean", 1, 1, Constructor<CastToBoolean>, true, false},
    {"xs:date", 1, 1, Constructor<CastToDate>, false, false},
    {"u:slack", 3, 3, USlack, true, false},
    {"u:decimalOrZero", 1, 1, UDecimalOrZero, false, false},
    {"sx:in-codelist", 2, 2, SxInCodeList, true, false},
};

}  // namespace

// A linear scan: the first entry whose name matches and whose argument range contains arity wins.
// The result is null when none does.
const FunctionDef* FindFunction(const std::string& name, int arity) {
    for (const FunctionDef& f : kFunctions) {
        if (name == f.name && arity >= f.minArgs && arity <= f.maxArgs) return &f;
    }
    return nullptr;
}

// ---- shared helpers ------------------------------------------------------------------------

std::string ArgString(Context& ctx, const Expr& arg) {
    // Node expressions are read without atomizing. An empty result gives "", one node gives its
    // string value, and more raise XPTY0004.
    if (arg.YieldsNodes()) {
        std::vector<Node> nodes;
        arg.Nodes(ctx, nodes);
        if (nodes.empty()) return {};
        if (nodes.size() > 1) throw XPathError("XPTY0004", "Ein Wert erwartet, eine Folge mehrerer Werte erhalten");
        return StringValue(nodes[0]);
    }
    Item v;
    // Other expressions go through ArgAtomic, and an empty result counts as "".
    if (!ArgAtomic(ctx, arg, v)) return {};
    return StringOf(v);
}

bool ArgAtomic(Context& ctx, const Expr& arg, Item& out) {
    Sequence s;
    arg.Eval(ctx, s);
    // false means the argument was empty. More than one item raises XPTY0004, and a single item is
    // atomized into out.
    if (s.empty()) return false;
    if (s.size() > 1) throw XPathError("XPTY0004", "Ein Wert erwartet, eine Folge mehrerer Werte erhalten");
    out = Atomize(s[0]);
    return true;
}

Item NumericValue(const Item& a) {
    // Untyped values count as doubles in arithmetic, so untyped "3" becomes 3.0 and makes the
    // result a double.
    if (a.type == Type::Untyped) return CastToDouble(a);
    return a;
}

Item Arithmetic(char op, const Item& a, const Item& b) {
    if (!a.IsNumeric() || !b.IsNumeric()) throw XPathError("XPTY0004", "Rechnung mit einem Wert, der keine Zahl ist");
    // If either side is a double, both are converted and the result is a double.
    if (a.type == Type::Double || b.type == Type::Double) {
        const double x = a.type == Type::Double ? a.dbl : a.dec.ToDouble();
        const double y = b.type == Type::Double ? b.dbl : b.dec.ToDouble();
        switch (op) {
            case '+': return Item::OfDouble(x + y);
            case '-': return Item::OfDouble(x - y);
            case '*': return Item::OfDouble(x * y);
            case '/': return Item::OfDouble(x / y);
            case '%': return Item::OfDouble(std::fmod(x, y));
            case 'i': {
                // Integer division raises FOAR0001 for a zero divisor, a NaN or an infinite
                // dividend. Otherwise the quotient is truncated toward zero: 7.5 idiv 2 gives 3.
                if (y == 0 || std::isnan(x) || std::isnan(y) || std::isinf(x))
                    throw XPathError("FOAR0001", "Ganzzahlige Division durch null");
                auto d = Decimal::FromDouble(std::trunc(x / y));
                return Item::OfDecimal(*d, Type::Integer);
            }
        }
    }
    // The integer type is kept only when both sides are integers. Division always yields a
    // decimal, and integer division always an integer.
    const bool integers = a.type == Type::Integer && b.type == Type::Integer;
    try {
        switch (op) {
            case '+': return Item::OfDecimal(a.dec + b.dec, integers ? Type::Integer : Type::Decimal);
            case '-': return Item::OfDecimal(a.dec - b.dec, integers ? Type::Integer : Type::Decimal);
            case '*': return Item::OfDecimal(a.dec * b.dec, integers ? Type::Integer : Type::Decimal);
            case '/': return Item::OfDecimal(Decimal::Divide(a.dec, b.dec));
            case '%': return Item::OfDecimal(Decimal::Mod(a.dec, b.dec), integers ? Type::Integer : Type::Decimal);
            case 'i': return Item::OfDecimal(Decimal::IntegerDivide(a.dec, b.dec), Type::Integer);
        }
    } catch (const std::domain_error&) {
        throw XPathError("FOAR0001", "Division durch null");
    } catch (const DecimalOverflow&) {
        throw XPathError("FOAR0002", "Zahl außerhalb des darstellbaren Bereichs");
    }
    throw XPathError("XPST0003", "Unbekannter Operator");
}

int CompareAtomics(const Item& a, const Item& b, bool& comparable) {
    comparable = true;
    if (a.IsNumeric() && b.IsNumeric()) {
        // A double on either side compares both as doubles; two non-doubles compare exactly as
        // decimals.
        if (a.type == Type::Double || b.type == Type::Double) {
            const double x = a.type == Type::Double ? a.dbl : a.dec.ToDouble();
            const double y = b.type == Type::Double ? b.dbl : b.dec.ToDouble();
            if (std::isnan(x) || std::isnan(y)) {
                comparable = false;  // NaN: every comparison but != is false
                return 0;
            }
            return x < y ? -1 : x > y ? 1 : 0;
        }
        return Decimal::Compare(a.dec, b.dec);
    }
    // Strings and untyped values compare by bytes, which for UTF-8 gives code point order.
    const bool as = a.type == Type::String || a.type == Type::Untyped;
    const bool bs = b.type == Type::String || b.type == Type::Untyped;
    if (as && bs) {
        const int c = a.str.compare(b.str);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Booleans compare with false below true.
    if (a.type == Type::Boolean && b.type == Type::Boolean) return static_cast<int>(a.b) - static_cast<int>(b.b);
    if (a.type == Type::Date && b.type == Type::Date) return a.date < b.date ? -1 : a.date > b.date ? 1 : 0;
    // Any other pair of types raises XPTY0004.
    throw XPathError("XPTY0004", "Werte verschiedener Typen sind nicht vergleichbar");
}

bool ValueCompare(int op, const Item& a, const Item& b) {
    bool comparable = true;
    const int c = CompareAtomics(a, b, comparable);
    // When NaN is involved, only != holds.
    if (!comparable) return op == kNe;
    switch (op) {
        case kEq: return c == 0;
        case kNe: return c != 0;
        case kLt: return c < 0;
        case kLe: return c <= 0;
        case kGt: return c > 0;
        // Any other op is treated as >=.
        default: return c >= 0;
    }
}

// Compares existentially: true as soon as any pair from the two atomized sequences satisfies op.
// An empty side gives false.
bool GeneralCompare(int op, const Sequence& left, const Sequence& right) {
    Sequence l, r;
    Atomize(left, l);
    Atomize(right, r);
    for (const Item& x : l) {
        for (const Item& y : r) {
            const bool au0 = x.type == Type::Untyped, bu0 = y.type == Type::Untyped;
            if ((au0 || x.type == Type::String) && (bu0 || y.type == Type::String)) {
                // Strings (and untyped values) compare as strings: no copies.
                const int c = x.str.compare(y.str);
                const bool hit = op == kEq   ? c == 0
                                 : op == kNe ? c != 0
                                 : op == kLt ? c < 0
                                 : op == kLe ? c <= 0
                                 : op == kGt ? c > 0
                                             : c >= 0;
                if (hit) return true;
                continue;
            }
            // Otherwise an untyped side takes the other side's type: double against numbers,
            // boolean against booleans, date against dates. Example: untyped "10" = 10 holds,
            // while untyped "10" = untyped "10.0" was compared as strings above and fails.
            Item a = x, b = y;
            const bool au = a.type == Type::Untyped, bu = b.type == Type::Untyped;
            if (au && bu) {
                // both compared as strings
            } else if (au) {
                if (b.IsNumeric()) a = CastToDouble(a);
                else if (b.type == Type::Boolean) a = CastToBoolean(a);
                else if (b.type == Type::Date) a = CastToDate(a);
            } else if (bu) {
                if (a.IsNumeric()) b = CastToDouble(b);
                else if (a.type == Type::Boolean) b = CastToBoolean(b);
                else if (a.type == Type::Date) b = CastToDate(b);
            }
            if (ValueCompare(op, a, b)) return true;
        }
    }
    return false;
}

}  // namespace sx::xpath
