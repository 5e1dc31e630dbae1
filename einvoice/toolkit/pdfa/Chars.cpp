/*
 * Checks UTF-8 one sequence at a time. The lead byte sets the number of continuation bytes and the
 * first code point bits, and each continuation byte adds six more bits. The decoded value is then
 * tested for overlong three- and four-byte forms, values above U+10FFFF and surrogates. Starting
 * two-byte leads at 0xC2 already rules out overlong two-byte forms.
 */
#include "pdfa/Chars.h"

namespace sx::pdfa {

bool IsUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        unsigned int cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence needs bytes i to i+n, so a lone E2 lead with one byte after it (i=0, n=2,
        // size 2) is rejected as truncated.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace sx::pdfa
