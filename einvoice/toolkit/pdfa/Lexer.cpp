/*
 * Turns PDF bytes into tokens one call at a time. Next skips white space and comments and records
 * where the token starts. It then dispatches on the first byte to a helper that advances pos_ and
 * fills the Token, and finally sets raw to all bytes consumed, escapes included. Malformed input
 * does not stop the lexer: it yields a Bad or Keyword token and leaves pos_ past what was read.
 * Operand::Get is a separate lookup over a dictionary operand's entries.
 */
#include "pdfa/Lexer.h"

#include "pdfa/Chars.h"

#include <charconv>

namespace sx::pdfa {

namespace {

// Gives the value of one hexadecimal digit of either case, or -1 for any other byte; callers use
// -1 to detect bad digits.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strings and arrays nest; deeper than this is not PDF any producer writes.
constexpr int kMaxNesting = 256;

}  // namespace

// Repeats until a byte that is neither white space nor part of a comment, so several comments in a
// row are all skipped. A comment runs up to, but not over, its end of line.
void Lexer::SkipWhite() {
    while (pos_ < data_.size()) {
        const unsigned char c = static_cast<unsigned char>(data_[pos_]);
        if (IsPdfWhite(c)) {
            ++pos_;
        } else if (c == '%') {
            while (pos_ < data_.size() && !IsEol(static_cast<unsigned char>(data_[pos_]))) ++pos_;
        } else {
            break;
        }
    }
}

Token Lexer::Next() {
    SkipWhite();
    Token t;
    // The offset is taken after white space, so it and raw start at the token's first byte.
    t.offset = pos_;
    if (pos_ >= data_.size()) {
        t.type = Token::Type::End;
        return t;
    }
    const unsigned char c = static_cast<unsigned char>(data_[pos_]);
    switch (c) {
        case '(': LiteralString(t); break;
        case '<':
            // Two '<' open a dictionary; a single one opens a hexadecimal string.
            if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
                t.type = Token::Type::DictOpen;
                pos_ += 2;
            } else {
                HexString(t);
            }
            break;
        case '>':
            // A lone '>' is Bad, and one byte is consumed so the next call moves on.
            if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') {
                t.type = Token::Type::DictClose;
                pos_ += 2;
            } else {
                t.type = Token::Type::Bad;
                ++pos_;
            }
            break;
        case '[':
            t.type = Token::Type::ArrayOpen;
            ++pos_;
            break;
        case ']':
            t.type = Token::Type::ArrayClose;
            ++pos_;
            break;
        case '/': NameToken(t); break;
        case ')':
        case '{':
        case '}':
            t.type = Token::Type::Bad;
            ++pos_;
            break;
        default:
            // Signs and a leading point start a number as well as digits; Number decides whether
            // the text really is one.
            if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
                Number(t);
            } else {
                const size_t start = pos_;
                while (pos_ < data_.size() && IsRegular(static_cast<unsigned char>(data_[pos_]))) ++pos_;
                t.type = Token::Type::Keyword;
                t.value = std::string(data_.substr(start, pos_ - start));
            }
    }
    // raw spans from the token's first byte to the current position, so it keeps escapes and
    // delimiters that value drops.
    t.raw = data_.substr(t.offset, pos_ - t.offset);
    return t;
}

// Decodes a literal string into value, starting at its '(' and ending after the matching ')'.
// Unescaped parentheses must balance: "(a(b)c)" yields a(b)c.
void Lexer::LiteralString(Token& t) {
    t.type = Token::Type::String;
    ++pos_;
    int depth = 1;
    while (pos_ < data_.size()) {
        const char c = data_[pos_++];
        if (c == '\\') {
            if (pos_ >= data_.size()) break;
            const char e = data_[pos_++];
            switch (e) {
                case 'n': t.value += '\n'; break;
                case 'r': t.value += '\r'; break;
                case 't': t.value += '\t'; break;
                case 'b': t.value += '\b'; break;
                case 'f': t.value += '\f'; break;
                // A backslash before an end of line continues the string: both it and the line
                // break are dropped, with CR LF taken as one break.
                case '\r':
                    if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
                    break;
                case '\n': break;
                default:
                    // Up to three octal digits make one byte, masked to eight bits: "\101" gives
                    // 65, and "\777" gives 511 & 0xFF = 255.
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        for (int k = 0; k < 2 && pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++k) {
                            v = v * 8 + (data_[pos_++] - '0');
                        }
                        t.value += static_cast<char>(v & 0xFF);
                    } else {
                        // Any other escaped byte stands for itself, without the backslash: "\q"
                        // gives q.
                        t.value += e;
                    }
            }
        } else if (c == '(') {
            // Deeper nesting than kMaxNesting makes the token Bad and leaves pos_ inside the
            // string.
            if (++depth > kMaxNesting) {
                t.type = Token::Type::Bad;
                return;
            }
            t.value += c;
        } else if (c == ')') {
            if (--depth == 0) return;
            t.value += c;
        } else {
            t.value += c;
        }
    }
    // Reached only when the data end before the closing parenthesis.
    t.type = Token::Type::Bad;  // unterminated
}

// Decodes pairs of hex digits into bytes, ignoring white space, and notes an odd digit count and
// non-hex bytes on the token instead of failing.
void Lexer::HexString(Token& t) {
    t.type = Token::Type::HexString;
    ++pos_;
    int pending = -1;
    size_t digits = 0;
    while (pos_ < data_.size()) {
        const unsigned char c = static_cast<unsigned char>(data_[pos_++]);
        if (c == '>') {
            // digits also counts bad bytes, so "<AB G>" counts three and is flagged odd.
            t.hexOddCount = digits % 2 != 0;
            // A trailing single digit is padded with a zero nibble: "<ABC>" gives the bytes AB and
            // C0.
            if (pending >= 0) t.value += static_cast<char>(pending << 4);
            return;
        }
        if (IsPdfWhite(c)) continue;
        const int v = HexValue(c);
        ++digits;
        // A non-hex byte adds nothing to value but still counts toward the digit count.
        if (v < 0) {
            t.hexBadCharacter = true;
            continue;
        }
        if (pending < 0) {
            pending = v;
        } else {
            t.value += static_cast<char>((pending << 4) | v);
            pending = -1;
        }
    }
    // No closing '>' before the end of the data.
    t.type = Token::Type::Bad;
}

// Reads a name up to the first non-regular byte, decoding each # followed by two hex digits into
// one byte: "/A#20B" gives "A B". A # without two hex digits after it stays a literal #.
void Lexer::NameToken(Token& t) {
    t.type = Token::Type::Name;
    ++pos_;
    while (pos_ < data_.size() && IsRegular(static_cast<unsigned char>(data_[pos_]))) {
        const char c = data_[pos_++];
        if (c == '#' && pos_ + 1 < data_.size() && HexValue(static_cast<unsigned char>(data_[pos_])) >= 0 &&
            HexValue(static_cast<unsigned char>(data_[pos_ + 1])) >= 0) {
            t.value += static_cast<char>(HexValue(static_cast<unsigned char>(data_[pos_])) * 16 +
                                         HexValue(static_cast<unsigned char>(data_[pos_ + 1])));
            pos_ += 2;
        } else {
            t.value += c;
        }
    }
}

// Takes the whole run of regular bytes as one token, then classifies it. "12abc" is therefore one
// Keyword, not the number 12 followed by a keyword.
void Lexer::Number(Token& t) {
    const size_t start = pos_;
    while (pos_ < data_.size() && IsRegular(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    std::string_view text = data_.substr(start, pos_ - start);
    std::string_view digits = text;
    // A leading plus is dropped because std::from_chars does not accept one.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    bool integer = !digits.empty();
    bool real = false;
    for (size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        if (c == '-' && i == 0) continue;
        // Any number of points marks the text as real. A text such as "1.2.3" passes here and is
        // rejected by the full-length check below.
        if (c == '.') {
            real = true;
            continue;
        }
        if (!IsDigit(static_cast<unsigned char>(c))) integer = false;
    }
    if (!integer) {
        t.type = Token::Type::Keyword;  // e.g. "-" alone, or garbage: not a number
        t.value = std::string(text);
        return;
    }
    if (real) {
        t.type = Token::Type::Real;
        std::string_view r = digits;
        bool negative = false;
        // The sign is set aside so that a leading point is seen and padded. For example "-.5"
        // becomes ".5", then "0.5", and is stored as -0.5.
        if (!r.empty() && r[0] == '-') {
            negative = true;
            r.remove_prefix(1);
        }
        // "5." and ".5" are PDF reals; from_chars wants digits around the point.
        std::string normal(r);
        if (!normal.empty() && normal[0] == '.') normal.insert(normal.begin(), '0');
        if (!normal.empty() && normal.back() == '.') normal.push_back('0');
        double v = 0;
        const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), v);
        // A parse error, including a value out of double's range, or unread trailing bytes turn
        // the token into a Keyword with the original text.
        if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) {
            t.type = Token::Type::Keyword;
            t.value = std::string(text);
            return;
        }
        t.real = negative ? -v : v;
        return;
    }
    t.type = Token::Type::Integer;
    int64_t v = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Digits beyond int64 keep the Integer type with outOfRange set. from_chars leaves v at 0
    // then, so integer is 0.
    if (result.ec == std::errc::result_out_of_range) {
        t.outOfRange = true;
    } else if (result.ec != std::errc()) {
        t.type = Token::Type::Keyword;
        t.value = std::string(text);
    }
    t.integer = v;
}

// Finds the first entry with the key by linear search, so with duplicate keys the earliest one
// wins. Returns nullptr when the key is absent.
const Operand* Operand::Get(std::string_view key) const {
    for (const auto& [k, v] : entries) {
        if (k == key) return &v;
    }
    return nullptr;
}

}  // namespace sx::pdfa
