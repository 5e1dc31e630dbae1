/*
 * Implements an exact decimal as a 128-bit mantissa and a scale, the value being mantissa /
 * 10^scale. Parse reads plain decimal text, and the operators align scales before combining
 * mantissas. Results of parsing, addition, multiplication, division and Mod pass through
 * Normalized, which strips trailing fraction zeros. Integer overflow throws DecimalOverflow rather
 * than wrapping, and a zero divisor throws std::domain_error.
 */
#include "Decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace sx::xpath {

namespace {

using Int = Decimal::Int;

constexpr Int kIntMax = static_cast<Int>(~static_cast<unsigned __int128>(0) >> 1);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The compiler builtins return true on overflow and still store the wrapped result in out.
bool MulOverflows(Int a, Int b, Int& out) { return __builtin_mul_overflow(a, b, &out); }
bool AddOverflows(Int a, Int b, Int& out) { return __builtin_add_overflow(a, b, &out); }

Int Abs128(Int v) { return v < 0 ? -v : v; }

}  // namespace

Int Decimal::Pow10(int n) {
    Int r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// Accepts an optional sign, digits and at most one point. "5." and ".5" parse, while "", "+", ".",
// "1e3" and "1.2.3" give nullopt. "-12.50" builds 1250 at scale 2, is negated and normalizes to
// -125 at scale 1.
std::optional<Decimal> Decimal::Parse(std::string_view text) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    Int m = 0;
    int scale = 0;
    bool digits = false, point = false;
    for (char c : s) {
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits = true;
        if (point) {
            // Trailing zeros beyond what we can hold change nothing.
            if (scale >= kMaxScale) {
                // A non-zero digit past kMaxScale cannot be held and throws instead of being
                // rounded.
                if (c != '0') throw DecimalOverflow();
                continue;
            }
            ++scale;
        }
        Int next;
        if (MulOverflows(m, 10, next) || AddOverflows(next, c - '0', next)) throw DecimalOverflow();
        m = next;
    }
    if (!digits) return std::nullopt;
    return Decimal(negative ? -m : m, scale).Normalized();
}

// Like Parse but without a point: "-7" parses and "12.0" gives nullopt.
std::optional<Decimal> Decimal::ParseInteger(std::string_view text) {
    std::string_view s = Trim(text);
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    for (char c : body) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return Parse(s);
}

// Writes the shortest fixed-notation text that reads back as d, so 0.1 gives "0.1", then 1 at
// scale 1. When 64 characters are too few, the general form may use an exponent, which Parse
// rejects, and DecimalOverflow is thrown.
std::optional<Decimal> Decimal::FromDouble(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (res.ec != std::errc()) {
        res = std::to_chars(buf, buf + sizeof buf, d);
        if (res.ec != std::errc()) throw DecimalOverflow();
    }
    auto parsed = Parse(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
    if (!parsed) throw DecimalOverflow();
    return parsed;
}

// 1200 at scale 2 becomes 12 at scale 0, and zero at any scale becomes 0 at scale 0.
Decimal Decimal::Normalized() const {
    Int m = mantissa_;
    int s = scale_;
    while (s > 0 && m % 10 == 0) {
        m /= 10;
        --s;
    }
    return Decimal(m, s);
}

bool Decimal::IsInteger() const { return Normalized().scale_ == 0; }

double Decimal::ToDouble() const {
    // Through the text form so that the nearest double comes out.
    const std::string s = ToString();
    return std::strtod(s.c_str(), nullptr);
}

// Mantissa -5 at scale 3 gives digits "5", padded to "0005", pointed to "0.005" and signed to
// "-0.005".
std::string Decimal::ToString() const {
    const Decimal n = Normalized();
    Int m = Abs128(n.mantissa_);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    if (n.scale_ > 0) {
        if (static_cast<int>(digits.size()) <= n.scale_) digits.insert(0, static_cast<size_t>(n.scale_) - digits.size() + 1, '0');
        digits.insert(digits.size() - static_cast<size_t>(n.scale_), ".");
    }
    if (n.mantissa_ < 0) digits.insert(0, "-");
    return digits;
}

std::optional<int64_t> Decimal::ToInt64() const {
    // Integer division truncates toward zero, so -2.7 gives -2; values outside int64_t give
    // nullopt.
    Int m = mantissa_ / Pow10(scale_);
    if (m > INT64_MAX || m < INT64_MIN) return std::nullopt;
    return static_cast<int64_t>(m);
}

Decimal Decimal::operator-() const { return Decimal(-mantissa_, scale_); }

// Brings both numbers to the larger scale: 1.5 (15, scale 1) and 2 (2, scale 0) give 15 and 20 at
// scale 1. Returns false when scaling up overflows.
bool Decimal::Align(const Decimal& a, const Decimal& b, Int& ma, Int& mb, int& scale) {
    scale = a.scale_ > b.scale_ ? a.scale_ : b.scale_;
    return !MulOverflows(a.mantissa_, Pow10(scale - a.scale_), ma) && !MulOverflows(b.mantissa_, Pow10(scale - b.scale_), mb);
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    Int ma, mb, sum;
    int scale;
    if (!Decimal::Align(a, b, ma, mb, scale) || AddOverflows(ma, mb, sum)) throw DecimalOverflow();
    return Decimal(sum, scale).Normalized();
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }

// Scales add: 1.5 * 0.2 is 15 * 2 at scale 2, normalized to 3 at scale 1. A product that needs
// more than kMaxScale fraction digits throws instead of rounding.
Decimal operator*(const Decimal& a, const Decimal& b) {
    const Decimal x = a.Normalized(), y = b.Normalized();
    Int m;
    if (MulOverflows(x.mantissa_, y.mantissa_, m) || x.scale_ + y.scale_ > 2 * Decimal::kMaxScale) throw DecimalOverflow();
    Decimal r(m, x.scale_ + y.scale_);
    r = r.Normalized();
    if (r.scale_ > Decimal::kMaxScale) throw DecimalOverflow();
    return r;
}

// Works on magnitudes and applies the sign last, producing target fraction digits. For 2 / 3, q
// starts at 0 with remainder 2 and each step appends a 6. The last remainder doubled (4) exceeds
// 3, so the final digit becomes 7.
Decimal Decimal::Divide(const Decimal& a, const Decimal& b) {
    if (b.mantissa_ == 0) throw std::domain_error("Division durch null");
    const int target = std::max(kDivideScale, std::max(a.scale_, b.scale_));
    // a/b = (ma / mb) * 10^(sb - sa): long division digit by digit so that
    // nothing overflows, then the scale is adjusted.
    Int ma = Abs128(a.mantissa_), mb = Abs128(b.mantissa_);
    const bool negative = (a.mantissa_ < 0) != (b.mantissa_ < 0);
    // Quotient digits after the point needed before the scale shift.
    const int shift = b.scale_ - a.scale_;   // result = q * 10^shift
    const int fraction = target + shift;     // digits of q after its point
    Int q = ma / mb, r = ma % mb;
    int digits = 0;
    for (; digits < fraction; ++digits) {
        Int r10;
        if (MulOverflows(r, 10, r10)) throw DecimalOverflow();
        Int next;
        if (MulOverflows(q, 10, next)) throw DecimalOverflow();
        q = next + r10 / mb;
        r = r10 % mb;
    }
    // Half towards zero on the remainder.
    if (fraction >= 0) {
        Int twice;
        if (MulOverflows(r, 2, twice)) throw DecimalOverflow();
        // Only a remainder strictly above half rounds up, so an exact half is dropped toward zero.
        if (twice > mb) ++q;
    }
    int scale = digits - shift;
    if (fraction < 0) {
        // More integer digits than the target keeps: scale up.
        Int m;
        if (MulOverflows(q, Pow10(-fraction), m)) throw DecimalOverflow();
        q = m;
        scale = target;
    }
    if (scale < 0) {
        Int m;
        if (MulOverflows(q, Pow10(-scale), m)) throw DecimalOverflow();
        q = m;
        scale = 0;
    }
    return Decimal(negative ? -q : q, scale).Normalized();
}

// Truncates toward zero after aligning: 7.5 idiv 2 is 75 / 20 = 3, and -7 idiv 2 is -3.
Decimal Decimal::IntegerDivide(const Decimal& a, const Decimal& b) {
    if (b.mantissa_ == 0) throw std::domain_error("Division durch null");
    Int ma, mb;
    int scale;
    if (!Align(a, b, ma, mb, scale)) throw DecimalOverflow();
    return Decimal(ma / mb, 0);
}

// The sign follows the dividend: 7.5 mod 2 is 15 at scale 1 (1.5), and -7 mod 2 is -1.
Decimal Decimal::Mod(const Decimal& a, const Decimal& b) {
    if (b.mantissa_ == 0) throw std::domain_error("Division durch null");
    Int ma, mb;
    int scale;
    if (!Align(a, b, ma, mb, scale)) throw DecimalOverflow();
    return Decimal(ma % mb, scale).Normalized();
}

int Decimal::Compare(const Decimal& a, const Decimal& b) {
    Int ma, mb;
    int scale;
    if (!Align(a, b, ma, mb, scale)) {
        // Magnitudes that differ so much that aligning overflows: compare
        // as doubles, which orders them correctly.
        const double x = a.ToDouble(), y = b.ToDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return ma < mb ? -1 : ma > mb ? 1 : 0;
}

// -2.5 gives -25 / 10 = -2 with a remainder, so q drops to -3; positive values just truncate.
Decimal Decimal::Floor() const {
    const Int p = Pow10(scale_);
    Int q = mantissa_ / p;
    if (mantissa_ % p != 0 && mantissa_ < 0) --q;
    return Decimal(q, 0);
}

// 2.1 gives 2 with a remainder, which is raised to 3.
Decimal Decimal::Ceiling() const {
    const Int p = Pow10(scale_);
    Int q = mantissa_ / p;
    if (mantissa_ % p != 0 && mantissa_ > 0) ++q;
    return Decimal(q, 0);
}

// Halves round toward positive infinity: 2.5 gives 3, and -2.5 gives floor(-2.0) = -2.
Decimal Decimal::Round() const {
    if (scale_ == 0) return *this;
    // floor(x + 0.5)
    return (*this + Decimal(5, 1)).Floor();
}

}  // namespace sx::xpath
