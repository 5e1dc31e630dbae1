// Exact decimal numbers for the rule engine: amounts are compared to the
// cent exactly as the official artefacts compute them, never through binary
// floating point. A value is an integer mantissa and a scale (digits after
// the point). The mantissa is a 128-bit integer while it fits and an
// arbitrary-precision integer (GMP) beyond, so that values keep every digit
// they are written with, as xs:decimal does; only values of more than
// kMaxDigits digits, or a scale beyond kMaxScale, raise an overflow.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sx::xpath {

class DecimalOverflow : public std::runtime_error {
public:
    DecimalOverflow() : std::runtime_error("Zahl außerhalb des darstellbaren Bereichs") {}
};

class Decimal {
public:
    using Int = __int128;
    // Bounds that keep a hostile value from growing without end; an invoice
    // amount has a few dozen digits at most.
    static constexpr int kMaxScale = 1000;
    static constexpr int kMaxDigits = 2000;
    // Digits after the point that a quotient carries (as the reference
    // processor does), rounded half towards zero.
    static constexpr int kDivideScale = 18;

    Decimal() = default;
    static Decimal FromInt(int64_t v) { return Decimal(v, 0); }
    // xs:decimal lexical form: optional sign, digits, optional point and
    // digits (at least one digit in all); surrounding blanks allowed.
    static std::optional<Decimal> Parse(std::string_view text);
    // xs:integer lexical form.
    static std::optional<Decimal> ParseInteger(std::string_view text);
    // The shortest decimal that reads back as the double; none for NaN/INF.
    static std::optional<Decimal> FromDouble(double d);

    double ToDouble() const;  // the nearest double
    std::string ToString() const;  // canonical: no trailing zeros, "0" for zero
    bool IsZero() const { return big_ == nullptr && mantissa_ == 0; }
    bool IsNegative() const;
    int Scale() const { return scale_; }
    // Fits a signed 64-bit integer (after truncation).
    std::optional<int64_t> ToInt64() const;

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    // Throws std::domain_error on division by zero.
    static Decimal Divide(const Decimal& a, const Decimal& b);
    static Decimal IntegerDivide(const Decimal& a, const Decimal& b);  // truncated
    static Decimal Mod(const Decimal& a, const Decimal& b);  // sign of a
    static int Compare(const Decimal& a, const Decimal& b);

    Decimal Floor() const { return Whole(false); }
    Decimal Ceiling() const { return Whole(true); }
    Decimal Round() const;  // half towards positive infinity
    Decimal Abs() const { return IsNegative() ? -*this : *this; }

    struct Big;  // the arbitrary-precision mantissa (GMP), immutable once made

private:
    Decimal(Int m, int s) : mantissa_(m), scale_(s) {}
    // m * 10^-scale, normalized; wide when m is too large to stay narrow.
    static Decimal Make(Int m, int scale);
    Decimal Normalized() const;
    static Decimal FromBig(std::shared_ptr<Big> m, int scale);
    std::shared_ptr<Big> Wide() const;  // a new GMP integer holding the mantissa
    struct WideAligned {
        std::shared_ptr<Big> a, b;
        int scale;
    };
    // Both mantissas as GMP integers at the larger scale.
    static WideAligned AlignWide(const Decimal& a, const Decimal& b);
    static std::optional<Int> Pow10(int n);
    Decimal Whole(bool up) const;  // the integer towards +infinity (up) or -infinity
    // Both at the larger scale; false when that does not fit 128 bits.
    static bool Align(const Decimal& a, const Decimal& b, Int& ma, Int& mb, int& scale);

    Int mantissa_ = 0;
    std::shared_ptr<const Big> big_;  // set instead of mantissa_ when it does not fit
    int scale_ = 0;
};

}  // namespace sx::xpath
