// Text forms that never depend on the user's locale: ASCII character classes
// and case, and machine numbers read and written with a decimal point and no
// grouping. The C library's isalpha/toupper/strtod/printf("%f") and iostreams
// follow LC_CTYPE, LC_NUMERIC or the global C++ locale; on a German desktop
// strtod reads "229.60" as 229. Everything that reads or writes a number or a
// keyword for a machine goes through these functions instead; numbers shown
// to people are formatted for them where they are shown.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace plain {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAlpha(char c) { return IsUpper(c) || IsLower(c); }
constexpr bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
// Blank as in the "C" locale: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr char ToLower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ToUpper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string Lowered(std::string s) {
    for (char& c : s) c = ToLower(c);
    return s;
}
inline std::string Uppered(std::string s) {
    for (char& c : s) c = ToUpper(c);
    return s;
}

// Decimal digits of an integer, with a leading '-' when negative. Only
// integers: a floating-point value has no single right text. (The integer
// templates are written so that C++17 takes them too: the QPDF-facing
// sources of the toolkit compile as C++17 under clang, see its CMakeLists.)
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
std::string Digits(T value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The whole text as an integer of type T in the given base (no blanks, no
// '+'); none when it is not one or does not fit.
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
std::optional<T> ParseInt(std::string_view text, int base = 10) {
    T value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The whole text as a double: optional sign, digits with an optional point,
// optional exponent ("-1.5", "+2", ".5", "1E3"). None for anything else,
// also for "inf" and "nan"; a value beyond the double range comes back as
// infinity, a value too small for it as zero, as strtod in the "C" locale.
inline std::optional<double> ParseDouble(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty() || !(IsDigit(body.front()) || body.front() == '.')) return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (result.ptr != body.data() + body.size()) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small: the power of ten of the first significant
        // digit tells which.
        const size_t e = body.find_first_of("eE");
        const std::string_view mantissa = body.substr(0, e);
        const size_t point = std::min(mantissa.find('.'), mantissa.size());
        const size_t first = mantissa.find_first_of("123456789");
        long power = first < point ? static_cast<long>(point - first) - 1 : -static_cast<long>(first - point);
        if (e != std::string_view::npos) {
            std::string_view exponent = body.substr(e + 1);
            if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
            long shift = 0;
            const auto parsed = std::from_chars(exponent.data(), exponent.data() + exponent.size(), shift);
            if (parsed.ec == std::errc::result_out_of_range) shift = exponent.front() == '-' ? -100000 : 100000;
            power += std::clamp(shift, -100000L, 100000L);
        }
        value = power > 0 ? HUGE_VAL : 0.0;
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// A double with exactly `decimals` digits after the point ("-12.00"), no
// grouping; what printf("%.*f") gives in the "C" locale.
inline std::string Fixed(double value, int decimals) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

}  // namespace plain
