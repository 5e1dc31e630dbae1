// Every document is decoded to UTF-8 before anything looks at its markup:
// UTF-8 (with or without byte order mark) stays as it is; UTF-16 and
// UTF-32 of either byte order (by byte order mark or by how "<?" is
// written), EBCDIC (by how "<?xml" is written) and every other encoding an
// XML declaration names go through iconv. The declaration of the decoded
// text then names UTF-8. One rule for all encodings XML allows: the limits
// before parsing count the same markup whatever the bytes look like, and
// an encoding iconv does not know is refused by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sx::xml {

struct DecodedText {
    // Empty when the bytes are UTF-8 already and serve as they are.
    std::optional<std::string> text;
    // The encoding the document was written in ("UTF-8", "UTF-16LE", "IBM037", ...).
    std::string encoding = "UTF-8";
    // A German sentence when the bytes cannot be decoded; then `text` is empty.
    std::string refusal;
};

DecodedText DecodeToUtf8(std::string_view bytes);

}  // namespace sx::xml
