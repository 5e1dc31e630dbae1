// Base64 (standard alphabet, "=" fill, no line breaks), whole or in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qdx {

constexpr uint64_t Base64EncodedSize(uint64_t bytes) { return (bytes + 2) / 3 * 4; }

// Appends the encoding of `bytes` to `out`. Only the last piece of a stream
// may have a length that is not a multiple of 3.
void Base64Append(std::string& out, std::string_view bytes);

std::string Base64Encode(std::string_view bytes);

// Strict decoding: characters outside the alphabet, a wrong length or fill
// in the wrong place give nullopt.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace qdx
