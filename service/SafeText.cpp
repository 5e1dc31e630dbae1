/*
 * Rewrites text so that control and direction characters show as escapes. DecodeAt reads one
 * well-formed UTF-8 sequence, Neutralized decides for each code point whether to copy it or escape
 * it, and bytes that form no sequence are escaped one at a time.
 */
#include "SafeText.h"

namespace qdx {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendByteEscape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

void AppendCodePointEscape(std::string& out, char32_t cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

// Length of the UTF-8 sequence at `i` and its code point; 0 when the bytes
// there are no well-formed sequence.
size_t DecodeAt(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Gives the k-th continuation byte's six payload bits, or -1 when that byte is past the end or
    // not of the form 10xxxxxx.
    auto cont = [&](size_t k) -> int {
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // Leads C0 and C1 are refused because they could only encode code points below 0x80; C3 A9
    // gives U+00E9 with length 2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        const int c1 = cont(1);
        if (c1 < 0) return 0;
        cp = char32_t(((b0 & 0x1F) << 6) | c1);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const int c1 = cont(1), c2 = cont(2);
        if (c1 < 0 || c2 < 0) return 0;
        cp = char32_t(((b0 & 0x0F) << 12) | (c1 << 6) | c2);
        // Overlong three-byte forms and the surrogates U+D800..U+DFFF are refused.
        return (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
        if (c1 < 0 || c2 < 0 || c3 < 0) return 0;
        cp = char32_t(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3);
        return (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 0;
    }
    return 0;
}

bool ChangesDirection(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string Neutralized(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t length = DecodeAt(text, i, cp);
        // Only the first byte of a bad sequence is escaped and decoding resumes at the next byte,
        // so a cut sequence E2 82 becomes \xE2\x82.
        if (length == 0) {
            AppendByteEscape(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        const bool lineBreak = cp == '\r' || cp == '\n' || cp == '\t';
        if ((cp < 0x20 && !(keepLineBreaks && lineBreak)) || cp == 0x7F) {
            AppendByteEscape(out, static_cast<unsigned char>(cp));
        } else if ((cp >= 0x80 && cp <= 0x9F) || ChangesDirection(cp)) {
            AppendCodePointEscape(out, cp);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace qdx
