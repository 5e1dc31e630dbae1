// A lexer of PDF syntax over bytes in memory: the file itself (for the
// rules on how objects, streams and strings are written) and decoded
// content streams. It keeps what QPDF's parser smooths over: the raw form
// of hexadecimal strings, numbers beyond range, names before and after
// their #-escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sx::pdfa {

struct Token {
    enum class Type {
        End,
        Integer,
        Real,
        Name,
        String,
        HexString,
        ArrayOpen,
        ArrayClose,
        DictOpen,
        DictClose,
        Keyword,
        Bad
    };
    Type type = Type::End;
    size_t offset = 0;  // of the token's first byte
    std::string_view raw;  // the token as written
    std::string value;  // string bytes, name without slash (escapes decoded), keyword
    int64_t integer = 0;
    double real = 0;
    bool outOfRange = false;  // Integer: beyond 64 bits
    bool hexOddCount = false;
    bool hexBadCharacter = false;
};

class Lexer {
public:
    explicit Lexer(std::string_view data, size_t pos = 0) : data_(data), pos_(pos) {}

    // The next token after white space and comments.
    Token Next();
    size_t Pos() const { return pos_; }
    void Seek(size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }
    std::string_view Data() const { return data_; }
    void SkipWhite();

private:
    void LiteralString(Token& t);
    void HexString(Token& t);
    void NameToken(Token& t);
    void Number(Token& t);

    std::string_view data_;
    size_t pos_ = 0;
};

// An operand of a content stream operator, or a value of an inline image.
struct Operand {
    enum class Type { Null, Bool, Integer, Real, Name, String, Array, Dict, Bad };
    Type type = Type::Null;
    int64_t integer = 0;
    double real = 0;
    bool boolean = false;
    std::string text;  // Name (without slash), String
    std::vector<Operand> items;  // Array
    std::vector<std::pair<std::string, Operand>> entries;  // Dict

    bool IsNumber() const { return type == Type::Integer || type == Type::Real; }
    double Number() const { return type == Type::Integer ? static_cast<double>(integer) : real; }
    const Operand* Get(std::string_view key) const;
};

}  // namespace sx::pdfa
