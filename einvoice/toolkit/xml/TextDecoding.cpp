#include "xml/TextDecoding.h"

#include "PlainText.h"

#include <iconv.h>

#include <cerrno>

namespace sx::xml {

namespace {

// The decoded text may grow (one EBCDIC byte becomes up to three bytes of
// UTF-8); beyond this it is refused like an input over the size limit.
constexpr size_t kMaxDecodedBytes = 128u << 20;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The value of the encoding pseudo-attribute of an XML declaration at the
// start of `text` (ASCII-compatible), with its position; empty when absent.
struct Declared {
    std::string name;
    size_t at = std::string_view::npos;  // first character of the value
};
Declared DeclaredEncoding(std::string_view text) {
    Declared d;
    if (!StartsWith(text, "<?xml")) return d;
    const size_t end = text.find("?>");
    if (end == std::string_view::npos) return d;
    const std::string_view decl = text.substr(0, end);
    const size_t key = decl.find("encoding");
    if (key == std::string_view::npos) return d;
    size_t i = key + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
    if (i >= decl.size() || decl[i] != '=') return d;
    ++i;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return d;
    const char quote = decl[i++];
    const size_t close = decl.find(quote, i);
    if (close == std::string_view::npos) return d;
    d.name = std::string(decl.substr(i, close - i));
    d.at = i;
    return d;
}

bool IsUtf8Name(const std::string& name) {
    const std::string n = plain::Lowered(name);
    return n == "utf-8" || n == "utf8" || n == "us-ascii" || n == "ascii";
}

struct IconvCloser {
    iconv_t cd;
    ~IconvCloser() { iconv_close(cd); }
};

// Converts with iconv; false with a refusal when the encoding is unknown or
// the bytes are not written in it.
bool Convert(std::string_view bytes, const std::string& from, std::string& out, std::string& refusal) {
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        refusal = "Die Zeichenkodierung „" + from + "“ wird nicht unterstützt; die Datei wird nicht verarbeitet";
        return false;
    }
    IconvCloser closer{cd};
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 2);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[65536];
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (out.size() > kMaxDecodedBytes) {
            refusal = "Die Datei ist in UTF-8 größer als " + plain::Digits(kMaxDecodedBytes >> 20) +
                      " MB; sie wird nicht verarbeitet";
            return false;
        }
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            refusal = "Die Datei ist nicht in der Zeichenkodierung „" + from + "“ geschrieben (Byte " +
                      plain::Digits(bytes.size() - inLeft + 1) + "); sie wird nicht verarbeitet";
            return false;
        }
    }
    return true;
}

// The encoding family the first bytes show, with the length of a byte order
// mark; empty for ASCII-compatible text.
struct Family {
    std::string encoding;
    size_t bom = 0;
};
Family FamilyOf(std::string_view b) {
    const auto is = [&](std::initializer_list<unsigned char> p) {
        if (b.size() < p.size()) return false;
        size_t i = 0;
        for (unsigned char c : p) {
            if (static_cast<unsigned char>(b[i++]) != c) return false;
        }
        return true;
    };
    if (is({0xFF, 0xFE, 0x00, 0x00})) return {"UTF-32LE", 4};
    if (is({0x00, 0x00, 0xFE, 0xFF})) return {"UTF-32BE", 4};
    if (is({0xFF, 0xFE})) return {"UTF-16LE", 2};
    if (is({0xFE, 0xFF})) return {"UTF-16BE", 2};
    if (is({0x3C, 0x00, 0x00, 0x00})) return {"UTF-32LE", 0};
    if (is({0x00, 0x00, 0x00, 0x3C})) return {"UTF-32BE", 0};
    if (is({0x3C, 0x00, 0x3F, 0x00})) return {"UTF-16LE", 0};
    if (is({0x00, 0x3C, 0x00, 0x3F})) return {"UTF-16BE", 0};
    if (is({0x4C, 0x6F, 0xA7, 0x94})) return {"EBCDIC", 0};  // "<?xm"
    return {};
}

// The declaration of decoded text names UTF-8 from now on.
void DeclareUtf8(std::string& text) {
    const Declared d = DeclaredEncoding(text);
    if (d.at != std::string_view::npos) text.replace(d.at, d.name.size(), "UTF-8");
}

}  // namespace

DecodedText DecodeToUtf8(std::string_view bytes) {
    DecodedText r;
    if (StartsWith(bytes, "\xEF\xBB\xBF")) return r;
    Family family = FamilyOf(bytes);
    std::string from = family.encoding;
    if (from.empty()) {
        const Declared d = DeclaredEncoding(bytes);
        if (d.name.empty() || IsUtf8Name(d.name)) return r;
        from = d.name;
    } else if (from == "EBCDIC") {
        // The invariant characters of the declaration are the same in every
        // EBCDIC code page; the declaration names the page.
        std::string head;
        std::string ignored;
        Convert(bytes.substr(0, 256), "IBM037", head, ignored);
        const Declared d = DeclaredEncoding(head);
        if (d.name.empty()) {
            r.encoding = "EBCDIC";
            r.refusal =
                "Die Datei ist in EBCDIC geschrieben, nennt aber ihre Zeichenkodierung nicht; sie wird nicht verarbeitet";
            return r;
        }
        from = d.name;
    }
    r.encoding = from;
    std::string text;
    if (!Convert(bytes.substr(family.bom), from, text, r.refusal)) return r;
    DeclareUtf8(text);
    r.text = std::move(text);
    return r;
}

}  // namespace sx::xml
