// Character classes of PDF syntax and of the text values the PDF/A check
// reads, byte by byte and independent of the C locale.
#pragma once

#include <string>
#include <string_view>

namespace sx::pdfa {

inline bool IsPdfWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
inline bool IsEol(unsigned char c) { return c == 10 || c == 13; }
inline bool IsDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
inline bool IsRegular(unsigned char c) { return !IsPdfWhite(c) && !IsDelimiter(c); }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

inline std::string_view TrimWhite(std::string_view s) {
    while (!s.empty() && IsPdfWhite(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && IsPdfWhite(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view s);

}  // namespace sx::pdfa
