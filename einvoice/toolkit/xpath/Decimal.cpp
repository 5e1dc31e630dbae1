/*
 * Exact decimal arithmetic where a value is mantissa × 10^-scale. Every operation first tries the
 * 128-bit mantissa (Align, the overflow builtins, Make). It falls back to GMP through
 * Wide/AlignWide when a step would overflow, and FromBig turns the result back into a narrow value
 * when it fits in 125 bits after stripping trailing zeros after the point. A wide mantissa is
 * shared and never modified: Wide always makes a fresh copy to work on. Results built through Make
 * or FromBig carry no trailing fraction zeros and are checked against kMaxScale and kMaxDigits.
 */
#include "xpath/Decimal.h"

#include <gmp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace sx::xpath {

// RAII wrapper for one mpz_t. Copying is deleted so each mpz_init is matched by exactly one
// mpz_clear; values are shared through shared_ptr instead.
struct Decimal::Big {
    mpz_t v;
    Big() { mpz_init(v); }
    ~Big() { mpz_clear(v); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
};

namespace {

using Int = Decimal::Int;
using BigPtr = std::shared_ptr<Decimal::Big>;

// 10^38 < 2^127: at most 38 factors of ten fit the 128-bit mantissa.
constexpr int kMaxPow10 = 38;
// A mantissa is kept in 128 bits while its magnitude has at most this many
// bits, so that negating it and adding two of them cannot overflow unseen.
constexpr size_t kNarrowBits = 125;

// The four XML white-space characters, the only ones Trim strips.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Compiler builtins: each returns true when the exact result does not fit in Int.
bool MulOverflows(Int a, Int b, Int& out) { return __builtin_mul_overflow(a, b, &out); }
bool AddOverflows(Int a, Int b, Int& out) { return __builtin_add_overflow(a, b, &out); }

// Negating the minimum Int would overflow; Make sends that value to the wide form, so narrow
// mantissas never reach here with it.
Int Abs128(Int v) { return v < 0 ? -v : v; }

// The magnitude is computed unsigned, so even the minimum Int negates without overflow. It is
// imported as two 64-bit words, least significant first, in native byte order, and the sign is
// applied afterwards.
void SetInt128(mpz_t out, Int v) {
    const unsigned __int128 magnitude = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    const uint64_t words[2] = {static_cast<uint64_t>(magnitude), static_cast<uint64_t>(magnitude >> 64)};
    mpz_import(out, 2, -1, sizeof(uint64_t), 0, 0, words);
    if (v < 0) mpz_neg(out, out);
}

// Refuses magnitudes over 125 bits, so the result keeps headroom for negation and one addition.
// mpz_export writes only the magnitude, and nothing at all for zero, hence the zeroed words and
// the sign applied last.
std::optional<Int> GetInt128(const mpz_t m) {
    if (mpz_sizeinbase(m, 2) > kNarrowBits) return std::nullopt;
    uint64_t words[2] = {0, 0};
    mpz_export(words, nullptr, -1, sizeof(uint64_t), 0, 0, m);
    const Int magnitude = static_cast<Int>((static_cast<unsigned __int128>(words[1]) << 64) | words[0]);
    return mpz_sgn(m) < 0 ? -magnitude : magnitude;
}

BigPtr NewBig() { return std::make_shared<Decimal::Big>(); }

// out = in * 10^n
void ScaleUp(mpz_t out, const mpz_t in, int n) {
    mpz_t p;
    mpz_init(p);
    mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(n));
    mpz_mul(out, in, p);
    mpz_clear(p);
}

// mpz_sizeinbase in base 10 may exceed the true digit count by one; the extra room covers a sign
// and the terminator, and the resize cuts the string at the real length.
std::string BigDigits(const mpz_t m) {
    std::string s(mpz_sizeinbase(m, 10) + 2, '\0');
    mpz_get_str(s.data(), 10, m);
    s.resize(std::char_traits<char>::length(s.c_str()));
    return s;
}

}  // namespace

// Only 10^0 to 10^38 fit; callers treat nullopt as "does not fit 128 bits".
std::optional<Int> Decimal::Pow10(int n) {
    if (n < 0 || n > kMaxPow10) return std::nullopt;
    Int r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// The first pass validates every character and accumulates digits in 128 bits until overflow or a
// 39th digit after the point, then keeps scanning without accumulating. For "12.50" it gives
// mantissa 1250, scale 2, and Make normalizes that to 125, scale 1. Input with no digit at all
// ("", "-", ".") gives nullopt.
std::optional<Decimal> Decimal::Parse(std::string_view text) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    Int m = 0;
    int scale = 0;
    bool digits = false, point = false, narrow = true;
    for (char c : s) {
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits = true;
        if (!narrow) continue;
        Int next;
        if (MulOverflows(m, 10, next) || AddOverflows(next, c - '0', next) || scale >= kMaxPow10) {
            narrow = false;
            continue;
        }
        m = next;
        if (point) ++scale;
    }
    if (!digits) return std::nullopt;
    if (narrow) return Make(negative ? -m : m, scale);

    // More digits than 128 bits hold: every digit is kept.
    std::string all;
    all.reserve(s.size());
    int fraction = 0;
    point = false;
    for (char c : s) {
        if (c == '.') {
            point = true;
            continue;
        }
        all += c;
        if (point) ++fraction;
    }
    // Trailing zeros after the point change nothing and may run long.
    while (fraction > 0 && all.back() == '0') all.pop_back(), --fraction;
    // Index of the first significant digit; find_first_not_of gives npos for all zeros, which min
    // turns into all.size().
    const size_t lead = std::min(all.find_first_not_of('0'), all.size());
    // Too many digits is an overflow exception, kept apart from nullopt, which means the text is
    // not a decimal.
    if (all.size() - lead > static_cast<size_t>(kMaxDigits) || fraction > kMaxScale) throw DecimalOverflow();
    BigPtr big = NewBig();
    // An all-zero string leaves the freshly initialized value at zero, and FromBig then returns
    // Decimal().
    if (lead < all.size()) mpz_set_str(big->v, all.c_str() + lead, 10);
    if (negative) mpz_neg(big->v, big->v);
    return FromBig(std::move(big), fraction);
}

// Checks that there is no point and at least one digit, then lets Parse build the value.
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

// Fixed notation with no precision prints the shortest digits that read back as d. The widest such
// text is for the smallest subnormal (324 digits after the point), which fits the 400-byte buffer.
// A large double such as 1e300 prints 301 digits and goes through the wide path of Parse.
std::optional<Decimal> Decimal::FromDouble(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (res.ec != std::errc()) throw DecimalOverflow();
    auto parsed = Parse(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
    if (!parsed) throw DecimalOverflow();
    return parsed;
}

// Strips factors of ten only after the point. For mantissa 12300 with scale 3 this gives 123 with
// scale 1, while an integer such as 100 keeps scale 0. The digit and scale limits are checked only
// when the value stays wide.
Decimal Decimal::FromBig(BigPtr m, int scale) {
    while (scale > 0 && mpz_divisible_ui_p(m->v, 10)) {
        mpz_divexact_ui(m->v, m->v, 10);
        --scale;
    }
    if (mpz_sgn(m->v) == 0) return Decimal();
    if (auto narrow = GetInt128(m->v)) return Decimal(*narrow, scale);
    if (scale > kMaxScale || mpz_sizeinbase(m->v, 10) > static_cast<size_t>(kMaxDigits)) throw DecimalOverflow();
    Decimal d;
    d.big_ = std::move(m);
    d.scale_ = scale;
    return d;
}

// A value routed to FromBig may still come back narrow once trailing zeros are stripped. The
// minimum Int is tested first because Abs128 cannot take it.
Decimal Decimal::Make(Int m, int scale) {
    if (m == std::numeric_limits<Int>::min() || Abs128(m) >> kNarrowBits != 0) {
        BigPtr b = NewBig();
        SetInt128(b->v, m);
        return FromBig(std::move(b), scale);
    }
    return Decimal(m, scale).Normalized();
}

// Returns a fresh copy that the caller may modify, since big_ is shared and const.
BigPtr Decimal::Wide() const {
    BigPtr b = NewBig();
    if (big_) mpz_set(b->v, big_->v);
    else SetInt128(b->v, mantissa_);
    return b;
}

// Removes trailing fraction zeros and throws when the remaining scale is still above kMaxScale.
Decimal Decimal::Normalized() const {
    if (big_) return *this;  // made by FromBig, which normalizes
    Int m = mantissa_;
    int s = scale_;
    while (s > 0 && m % 10 == 0) {
        m /= 10;
        --s;
    }
    if (s > kMaxScale) throw DecimalOverflow();
    return Decimal(m, s);
}

bool Decimal::IsNegative() const { return big_ ? mpz_sgn(big_->v) < 0 : mantissa_ < 0; }

// When the value is out of range, magnitude ≥ 1 means infinity and smaller means a signed zero.
double Decimal::ToDouble() const {
    // Through the text form so that the nearest double comes out.
    const std::string s = ToString();
    double d = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves d alone: too large for a double, or too small.
        const bool large = Compare(Abs(), FromInt(1)) >= 0;
        return large ? (IsNegative() ? -HUGE_VAL : HUGE_VAL) : (IsNegative() ? -0.0 : 0.0);
    }
    return d;
}

// The magnitude's digits are padded so that at least one digit precedes the point. Mantissa 5 with
// scale 3 gives "5", then two zeros are added to make "005", and the point goes at index 3 - 3 + 1
// = 1, so the result is "0.005". Zero is never negative, so it prints as "0".
std::string Decimal::ToString() const {
    const Decimal n = Normalized();
    std::string digits;
    if (n.big_) {
        digits = BigDigits(n.big_->v);
        if (digits[0] == '-') digits.erase(0, 1);
    } else {
        Int m = Abs128(n.mantissa_);
        do {
            digits += static_cast<char>('0' + static_cast<int>(m % 10));
            m /= 10;
        } while (m != 0);
        std::reverse(digits.begin(), digits.end());
    }
    if (n.scale_ > 0) {
        if (static_cast<int>(digits.size()) <= n.scale_)
            digits.insert(0, static_cast<size_t>(n.scale_) - digits.size() + 1, '0');
        digits.insert(digits.size() - static_cast<size_t>(n.scale_), ".");
    }
    if (n.IsNegative()) digits.insert(0, "-");
    return digits;
}

// Truncates towards zero. A narrow mantissa has at most 125 bits, which is below 10^38.
std::optional<int64_t> Decimal::ToInt64() const {
    if (!big_) {
        const auto p = Pow10(scale_);
        // A scale beyond 38 digits leaves nothing before the point.
        const Int m = p ? mantissa_ / *p : 0;
        if (m > INT64_MAX || m < INT64_MIN) return std::nullopt;
        return static_cast<int64_t>(m);
    }
    // Wide values are truncated with GMP and range-checked against signed long before conversion.
    Big p, q;
    mpz_ui_pow_ui(p.v, 10, static_cast<unsigned long>(scale_));
    mpz_tdiv_q(q.v, big_->v, p.v);
    if (!mpz_fits_slong_p(q.v)) return std::nullopt;
    return static_cast<int64_t>(mpz_get_si(q.v));
}

// A narrow mantissa has at most 125 bits, so its negation cannot overflow. A wide one is copied
// first because the shared value must not change.
Decimal Decimal::operator-() const {
    if (!big_) return Decimal(-mantissa_, scale_);
    BigPtr b = Wide();
    mpz_neg(b->v, b->v);
    Decimal d;
    d.big_ = std::move(b);
    d.scale_ = scale_;
    return d;
}

// Brings both mantissas to the larger scale: 1.5 (15, 1) and 2 (2, 0) become 15 and 20 at scale 1.
// Returns false for any wide operand, for a scale gap above 38, or when scaling overflows.
bool Decimal::Align(const Decimal& a, const Decimal& b, Int& ma, Int& mb, int& scale) {
    if (a.big_ || b.big_) return false;
    scale = std::max(a.scale_, b.scale_);
    const auto pa = Pow10(scale - a.scale_), pb = Pow10(scale - b.scale_);
    return pa && pb && !MulOverflows(a.mantissa_, *pa, ma) && !MulOverflows(b.mantissa_, *pb, mb);
}

// Cannot fail; it works on copies, so the operands stay unchanged.
Decimal::WideAligned Decimal::AlignWide(const Decimal& a, const Decimal& b) {
    WideAligned w{a.Wide(), b.Wide(), std::max(a.scale_, b.scale_)};
    if (w.scale > a.scale_) ScaleUp(w.a->v, w.a->v, w.scale - a.scale_);
    if (w.scale > b.scale_) ScaleUp(w.b->v, w.b->v, w.scale - b.scale_);
    return w;
}

// Aligned narrow mantissas may reach 127 bits, so the sum is still overflow-checked before the
// narrow result is used.
Decimal operator+(const Decimal& a, const Decimal& b) {
    Int ma, mb, sum;
    int scale;
    if (Decimal::Align(a, b, ma, mb, scale) && !AddOverflows(ma, mb, sum)) return Decimal::Make(sum, scale);
    Decimal::WideAligned w = Decimal::AlignWide(a, b);
    mpz_add(w.a->v, w.a->v, w.b->v);
    return Decimal::FromBig(w.a, w.scale);
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }

// The scale sum is limited before multiplying. For 0.5 × 0.2, the mantissas 5 and 2 give 10 at
// scale 2, which Make reduces to 1 at scale 1 (0.1). A product whose scale remains above kMaxScale
// after stripping throws there.
Decimal operator*(const Decimal& a, const Decimal& b) {
    const Decimal x = a.Normalized(), y = b.Normalized();
    if (x.scale_ + y.scale_ > 2 * Decimal::kMaxScale) throw DecimalOverflow();
    Int m;
    if (!x.big_ && !y.big_ && !MulOverflows(x.mantissa_, y.mantissa_, m)) return Decimal::Make(m, x.scale_ + y.scale_);
    BigPtr p = x.Wide(), q = y.Wide();
    mpz_mul(p->v, p->v, q->v);
    return Decimal::FromBig(p, x.scale_ + y.scale_);
}

// For 1/3 the target scale is 18 and the shift is 18, so 10^18 / 3 gives q = 18 threes and r = 1.
// Then 2r = 2 ≤ 3, so q is kept. For 2/3, r = 2 and 4 > 3, so q moves one away from zero, which
// gives …667. An exact half (2|r| = |b|) stays truncated. The sign of the quotient, taken from n
// and b, decides the direction of that step.
Decimal Decimal::Divide(const Decimal& a, const Decimal& b) {
    if (b.IsZero()) throw std::domain_error("Division durch null");
    const int target = std::max(kDivideScale, std::max(a.scale_, b.scale_));
    // a/b = (ma * 10^(target - sa + sb) / mb) * 10^-target, rounded half
    // towards zero on the remainder; target >= sa, so the power is whole.
    const int shift = target - a.scale_ + b.scale_;
    Big n, q, r;
    {
        BigPtr ma = a.Wide();
        ScaleUp(n.v, ma->v, shift);
    }
    BigPtr mb = b.Wide();
    mpz_tdiv_qr(q.v, r.v, n.v, mb->v);
    mpz_mul_2exp(r.v, r.v, 1);
    if (mpz_cmpabs(r.v, mb->v) > 0) {
        if ((mpz_sgn(n.v) < 0) != (mpz_sgn(mb->v) < 0)) mpz_sub_ui(q.v, q.v, 1);
        else mpz_add_ui(q.v, q.v, 1);
    }
    BigPtr out = NewBig();
    mpz_swap(out->v, q.v);
    return FromBig(out, target);
}

// At a common scale the ratio of the mantissas equals the ratio of the values. 7.5 idiv 2 becomes
// 75 / 20, which gives 3 after truncation towards zero.
Decimal Decimal::IntegerDivide(const Decimal& a, const Decimal& b) {
    if (b.IsZero()) throw std::domain_error("Division durch null");
    Int ma, mb;
    int scale;
    if (Align(a, b, ma, mb, scale)) return Make(ma / mb, 0);
    WideAligned w = Decimal::AlignWide(a, b);
    mpz_tdiv_q(w.a->v, w.a->v, w.b->v);
    return FromBig(w.a, 0);
}

// The remainder of the aligned mantissas keeps the dividend's sign and the common scale. 7.5 mod 2
// becomes 75 % 20 = 15 at scale 1, which is 1.5, and -7.5 mod 2 gives -1.5.
Decimal Decimal::Mod(const Decimal& a, const Decimal& b) {
    if (b.IsZero()) throw std::domain_error("Division durch null");
    Int ma, mb;
    int scale;
    if (Align(a, b, ma, mb, scale)) return Make(ma % mb, scale);
    WideAligned w = Decimal::AlignWide(a, b);
    mpz_tdiv_r(w.a->v, w.a->v, w.b->v);
    return FromBig(w.a, w.scale);
}

// Always -1, 0 or 1, whichever path decides.
int Decimal::Compare(const Decimal& a, const Decimal& b) {
    Int ma, mb;
    int scale;
    if (Align(a, b, ma, mb, scale)) return ma < mb ? -1 : ma > mb ? 1 : 0;
    WideAligned w = Decimal::AlignWide(a, b);
    const int c = mpz_cmp(w.a->v, w.b->v);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The narrow path truncates, then moves one step in the requested direction when a remainder is
// left. Flooring -2.5 gives q = -2 and remainder -5, so q becomes -3. A scale beyond 38 means
// |value| < 1, so the result is 1, -1 or 0 depending on sign and direction. GMP's cdiv and fdiv
// round towards +∞ and -∞ directly.
Decimal Decimal::Whole(bool up) const {
    if (scale_ == 0) return *this;
    if (!big_) {
        const auto p = Pow10(scale_);
        if (!p) return FromInt(up ? (mantissa_ > 0 ? 1 : 0) : (mantissa_ < 0 ? -1 : 0));  // |value| < 1
        Int q = mantissa_ / *p;
        if (mantissa_ % *p != 0) q += up ? (mantissa_ > 0) : -(mantissa_ < 0);
        return Make(q, 0);
    }
    Big p;
    BigPtr q = NewBig();
    mpz_ui_pow_ui(p.v, 10, static_cast<unsigned long>(scale_));
    if (up) mpz_cdiv_q(q->v, big_->v, p.v);
    else mpz_fdiv_q(q->v, big_->v, p.v);
    return FromBig(q, 0);
}

// Adding 0.5 then flooring sends halves upwards: 2.5 becomes 3 and -2.5 becomes -2.
Decimal Decimal::Round() const {
    if (scale_ == 0) return *this;
    // floor(x + 0.5)
    return (*this + Decimal(5, 1)).Floor();
}

}  // namespace sx::xpath
