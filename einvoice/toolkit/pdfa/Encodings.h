// The simple fonts' standard encodings (character code to glyph name) and
// the Unicode values of glyph names as the Adobe Glyph List gives them for
// the Latin scripts (plus the uniXXXX and uXXXX forms).
#pragma once

#include <cstdint>
#include <string_view>

namespace sx::pdfa {

enum class Encoding { Standard, WinAnsi, MacRoman };

// The glyph name of `code` in the encoding; null when the code is unused.
const char* GlyphName(Encoding encoding, unsigned char code);

// The Unicode value of a glyph name; 0 when the name is not known.
uint32_t GlyphUnicode(std::string_view name);

}  // namespace sx::pdfa
