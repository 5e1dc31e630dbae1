/*
 * Encodes bytes as standard Base64 through OpenSSL's EVP_EncodeBlock and decodes it by hand with a
 * strict check. Base64Encode cuts its input into pieces that are whole numbers of 3-byte groups
 * and hands each to Base64Append, so no "=" fill appears inside the text. Decoding rejects a
 * length that is not a multiple of 4, any character outside the alphabet, and "=" anywhere but in
 * the last two places of the final group.
 */
#include "Base64.h"

#include <openssl/evp.h>

namespace qdx {

void Base64Append(std::string& out, std::string_view bytes) {
    const size_t start = out.size();
    // Sizes `out` for the encoded text first. For 5 bytes that is (5+2)/3*4 = 8 characters; empty
    // input stops here and leaves `out` unchanged.
    out.resize(start + Base64EncodedSize(bytes.size()));
    if (bytes.empty()) return;
    // EVP_EncodeBlock writes a terminating NUL after the text: encode into a
    // buffer one larger and drop it.
    out.push_back('\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // Cuts off the NUL that EVP_EncodeBlock wrote into the extra byte. For 5 bytes, written is 8,
    // so the 9-byte buffer shrinks back to start + 8.
    out.resize(start + static_cast<size_t>(written));
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve(Base64EncodedSize(bytes.size()) + 1);
    // EVP_EncodeBlock takes an int length: encode in pieces of whole groups.
    constexpr size_t kPiece = 3u << 20;
    for (size_t pos = 0; pos < bytes.size(); pos += kPiece) Base64Append(out, bytes.substr(pos, kPiece));
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Built once, on the first call: each of the 256 byte values maps to -1 except the 64 alphabet
    // characters, which map to their index.
    static const auto table = [] {
        struct T {
            int8_t v[256];
        } t{};
        for (auto& v : t.v) v = -1;
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t.v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
        return t;
    }();
    // Empty text passes this check and decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int fill = 0;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int v;
            // "=" counts as fill only in places 2 and 3 of the last group. Anywhere else it falls
            // through to the table lookup, gets -1 and is rejected.
            if (c == '=' && last && k >= 2) {
                ++fill;
                v = 0;
            } else {
                // Once fill has started, a real character after it is rejected, so "QQ=A" gives
                // nullopt.
                if (fill > 0) return std::nullopt;  // data after fill
                v = table.v[static_cast<unsigned char>(c)];
                if (v < 0) return std::nullopt;
            }
            group = (group << 6) | static_cast<uint32_t>(v);
        }
        // Example: "QQ==" (Q is 16) builds group 0x410000, whose top byte is 0x41. With fill 2,
        // only that byte is kept, giving "A".
        out += char((group >> 16) & 0xFF);
        if (fill < 2) out += char((group >> 8) & 0xFF);
        if (fill < 1) out += char(group & 0xFF);
    }
    return out;
}

}  // namespace qdx
