// 6.1 File structure.
#include "PlainText.h"
#include "pdfa/Chars.h"
#include "pdfa/Lexer.h"
#include "pdfa/Rules.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <cmath>
#include <set>

namespace sx::pdfa {

namespace {

// The 32-bit signed range; Inspect reports any integer token outside it, or one the lexer flags as
// out of range.
constexpr int64_t kMinInteger = -2147483648LL;
constexpr int64_t kMaxInteger = 2147483647LL;
// Compared with the length of the token's value, not its raw spelling. Hex strings reach the same
// check through the fallthrough in Inspect.
constexpr size_t kMaxStringBytes = 32767;
// CheckNameLength subtracts one leading slash before comparing with this limit.
constexpr size_t kMaxNameBytes = 127;
// Compared with the highest object number found in the cross-reference table, not with a count of
// entries.
constexpr int kMaxIndirectObjects = 8388607;

// Builds the label used in every message; the number is formatted by plain::Digits.
std::string Obj(int id) { return "Objekt " + plain::Digits(id); }

// 6.1.2: "%PDF-1.n" at the start, one EOL, then a comment of at least four
// bytes above 127.
void CheckHeader(Context& c) {
    // Works on the raw file bytes rather than on QPDF's parse, because QPDF tolerates headers the
    // rule rejects.
    const std::string_view b = c.input.bytes;
    // Needs at least nine bytes, the literal "%PDF-1." and a version digit from 0 to 7 at index 7.
    // For example, "%PDF-1.4" passes, while "%PDF-2.0" and "%PDF-1.8" fail.
    if (b.size() < 9 || b.substr(0, 7) != "%PDF-1." || !IsDigit(static_cast<unsigned char>(b[7])) || b[7] > '7') {
        const size_t at = b.find("%PDF-");
        // With "%PDF-" at offset 0, the message quotes the header up to the first CR or LF, or 16
        // bytes if none comes earlier. If "%PDF-" sits anywhere else or is missing, a fixed
        // message is used instead.
        c.findings.Error("6.1.2",
                         at == 0 ? "Der Dateikopf " +
                                       Quote(b.substr(0, b.find_first_of("\r\n") < 16 ? b.find_first_of("\r\n") : 16)) +
                                       " ist nicht %PDF-1.0 bis %PDF-1.7"
                                 : "Der Dateikopf %PDF- steht nicht am Anfang der Datei");
        // The later checks assume an eight-byte header at offset 0, so they are skipped once the
        // header is wrong.
        return;
    }
    size_t p = 8;
    // Accepts CR, LF or CR LF; if neither byte is found, p stays at 8.
    if (p < b.size() && b[p] == '\r') ++p;
    if (p < b.size() && b[p] == '\n') ++p;
    if (p == 8) {
        c.findings.Error("6.1.2",
                         "Auf den Dateikopf " + std::string(b.substr(0, 8)) + " folgt nicht sofort ein Zeilenende");
        return;
    }
    // The comment line must start right after that single EOL. A second EOL or any other byte is
    // reported here.
    if (p >= b.size() || b[p] != '%') {
        c.findings.Error("6.1.2", "Auf den Dateikopf folgt keine Kommentarzeile mit Binärzeichen");
        return;
    }
    ++p;
    int high = 0;
    // Looks only at the first four bytes after '%'. If the file ends before four bytes, high stays
    // below 4 and the error is reported.
    for (size_t k = p; k < b.size() && k < p + 4; ++k) {
        if (static_cast<unsigned char>(b[k]) > 127) ++high;
    }
    if (high < 4)
        c.findings.Error("6.1.2",
                         "Die Kommentarzeile nach dem Dateikopf beginnt nicht mit vier Binärzeichen (über 127)");
}

// 6.1.3: the trailer's ID and no Encrypt; 6.1.3 also: nothing but white
// space after the last %%EOF.
void CheckTrailer(Context& c) {
    QPDFObjectHandle trailer = c.pdf.getTrailer();
    QPDFObjectHandle id = trailer.getKey("/ID");
    // Passes only an array of exactly two strings, both non-empty. An array of three strings, or
    // one with an empty string, fails.
    if (!id.isArray() || id.getArrayNItems() != 2 || !id.getArrayItem(0).isString() || !id.getArrayItem(1).isString() ||
        id.getArrayItem(0).getStringValue().empty() || id.getArrayItem(1).getStringValue().empty()) {
        // A missing key comes back from QPDF as null, which selects the "no /ID" message; any
        // other wrong shape gets the second message.
        c.findings.Error("6.1.3", id.isNull()
                                      ? "Der Trailer hat keine Dateikennung (/ID)"
                                      : "Die Dateikennung (/ID) des Trailers ist kein Feld aus zwei Zeichenketten");
    }
    if (trailer.hasKey("/Encrypt"))
        c.findings.Error("6.1.3", "Der Trailer enthält /Encrypt: das PDF ist verschlüsselt");
    const std::string_view b = c.input.bytes;
    // rfind looks only at the last %%EOF, so bytes after earlier markers are not examined here.
    const size_t eof = b.rfind("%%EOF");
    if (eof == std::string_view::npos) {
        c.findings.Error("6.1.3", "Die Datei endet nicht mit %%EOF");
        return;
    }
    // Starts just past the five marker bytes. The first non-white byte produces one error and ends
    // the scan, so trailing data is reported once.
    for (size_t k = eof + 5; k < b.size(); ++k) {
        if (!IsPdfWhite(static_cast<unsigned char>(b[k]))) {
            c.findings.Error("6.1.3", "Nach dem letzten %%EOF folgen noch Daten");
            break;
        }
    }
}

// 6.1.4: "xref", one EOL, then the subsection header "n m" and one EOL; at
// the offsets the file's startxref entries give (cross-reference streams
// have no keyword to check).
void CheckXrefKeywords(Context& c) {
    const std::string_view b = c.input.bytes;
    std::set<size_t> offsets;
    // Visits every startxref keyword in the file and collects the offsets behind them. It stops
    // once 10000 distinct offsets are held, which bounds the later checks.
    for (size_t at = b.find("startxref"); at != std::string_view::npos && offsets.size() < 10000;
         at = b.find("startxref", at + 9)) {
        // Starts the lexer just past the nine keyword bytes, so the next token is the offset
        // value.
        Lexer lex(b, at + 9);
        const Token t = lex.Next();
        // Only non-negative integers inside the file are kept. The set removes duplicate offsets,
        // so each table is checked once.
        if (t.type == Token::Type::Integer && t.integer >= 0 && static_cast<uint64_t>(t.integer) < b.size()) {
            offsets.insert(static_cast<size_t>(t.integer));
        }
    }
    for (size_t at : offsets) {
        // An offset without the "xref" keyword is skipped silently; that covers cross-reference
        // streams and offsets pointing elsewhere.
        if (b.substr(at, 4) != "xref") continue;
        size_t p = at + 4;
        size_t eol = p;
        if (eol < b.size() && b[eol] == '\r') ++eol;
        if (eol < b.size() && b[eol] == '\n') ++eol;
        // Exactly one CR, LF or CR LF must lie between "xref" and the first digit of the
        // subsection. For example, "xref \n" and "xref\n\n" both fail.
        if (eol == p || eol >= b.size() || !IsDigit(static_cast<unsigned char>(b[eol]))) {
            c.findings.Error("6.1.4",
                             "Auf das Schlüsselwort xref folgt nicht genau ein Zeilenende vor dem Unterabschnitt");
            continue;
        }
        size_t q = eol;
        while (q < b.size() && IsDigit(static_cast<unsigned char>(b[q]))) ++q;
        // The first header must be digits, one space, then a digit. Only this first subsection
        // header of each table is examined.
        if (q >= b.size() || b[q] != ' ' || q + 1 >= b.size() || !IsDigit(static_cast<unsigned char>(b[q + 1]))) {
            c.findings.Error("6.1.4", "Der Kopf eines Unterabschnitts der Querverweistabelle ist nicht \"n m\"");
        }
    }
}

// /Filter may be a single name or an array of names, and any array element matching counts. A
// missing key or any other type yields false. The name is compared with its leading slash, as
// QPDF's getName returns it.
bool IsFilterName(QPDFObjectHandle filter, const char* name) {
    if (filter.isName()) return filter.getName() == name;
    if (filter.isArray()) {
        for (int i = 0; i < filter.getArrayNItems(); ++i) {
            if (filter.getArrayItem(i).isName() && filter.getArrayItem(i).getName() == name) return true;
        }
    }
    return false;
}

// 6.1.7.1 and 6.1.7.2 on a stream's dictionary.
void CheckStreamDictionary(Context& c, QPDFObjectHandle stream) {
    QPDFObjectHandle dict = stream.getDict();
    const std::string what = Obj(stream.getObjectID());
    // Each of the three external-file keys that is present is reported separately.
    for (const char* key : {"/F", "/FFilter", "/FDecodeParms"}) {
        if (dict.hasKey(key))
            c.findings.Error("6.1.7.1", "Das Stream-Wörterbuch von " + what + " enthält " + NameText(key));
    }
    if (IsFilterName(dict.getKey("/Filter"), "/LZWDecode")) {
        c.findings.Error("6.1.7.2", "Der Stream " + what + " ist mit LZWDecode komprimiert");
    }
}

// 6.1.6, 6.1.7.1, 6.1.9 and 6.1.13 on the bytes of the objects as written:
// uncompressed objects in the file, the others in their object streams.
// Notes the objects 6.8 will read, so that QPDF parses no others.
class ObjectSyntax {
public:
    // b_ is a view into c.input.bytes, so the context's input must outlive the object.
    ObjectSyntax(Context& c) : c_(c), b_(c.input.bytes) {}

    void Check(QPDFObjGen og, size_t offset) {
        // Offset 0 cannot hold a full "n g obj" header preceded by an EOL, and offsets past the
        // end cannot be read, so both are skipped.
        if (offset == 0 || offset >= b_.size()) return;
        Lexer lex(b_, offset);
        Token number = lex.Next();
        Token generation = lex.Next();
        Token obj = lex.Next();
        if (number.type != Token::Type::Integer || number.integer != og.getObj() ||
            generation.type != Token::Type::Integer || obj.type != Token::Type::Keyword || obj.value != "obj") {
            return;  // the cross-reference entry points elsewhere; QPDF found the object anyway
        }
        const std::string what = Obj(og.getObj());
        // The lexer may have skipped white space, so the byte just before the number token is
        // examined. The offset-0 guard keeps b_[number.offset - 1] inside the buffer.
        if (number.offset == 0 || !IsEol(static_cast<unsigned char>(b_[number.offset - 1]))) {
            c_.findings.Error("6.1.9", "Vor der Objektnummer von " + what + " steht kein Zeilenende");
        }
        // Each token must begin exactly one byte after the previous one ends. For example, with
        // "12" at offset 100, the generation must start at 103 and, if it is "0", "obj" must start
        // at 105.
        if (generation.offset != number.offset + number.raw.size() + 1 ||
            obj.offset != generation.offset + generation.raw.size() + 1) {
            c_.findings.Error("6.1.9", "Objektnummer, Generationsnummer und obj von " + what +
                                           " sind nicht durch je ein Leerzeichen getrennt");
        }
        // Three is the length of "obj"; a file ending right after the keyword is reported too.
        const size_t afterObj = obj.offset + 3;
        if (afterObj >= b_.size() || !IsEol(static_cast<unsigned char>(b_[afterObj]))) {
            c_.findings.Error("6.1.9", "Auf obj von " + what + " folgt kein Zeilenende");
        }
        Body(lex, og, what);
    }

    // The objects of one object stream, from its decoded data.
    void CheckObjectStream(QPDFObjectHandle stream) {
        if (!stream.isStream()) return;
        std::string data;
        if (!c_.StreamData(stream, data, kMaxObjectStreamBytes)) return;  // QPDF has judged it while reading
        QPDFObjectHandle d = stream.getDict();
        // A missing /N becomes 0 and a missing /First becomes -1, so the guard on the next line
        // rejects both.
        const long long n = d.getKey("/N").isInteger() ? d.getKey("/N").getIntValue() : 0;
        const long long first = d.getKey("/First").isInteger() ? d.getKey("/First").getIntValue() : -1;
        if (n <= 0 || first < 0 || static_cast<unsigned long long>(first) > data.size()) return;
        // The header at the start of the decoded data holds pairs of object number and offset
        // relative to /First.
        Lexer header(data);
        std::vector<std::pair<int, size_t>> objects;
        for (long long i = 0; i < n && i < 1'000'000; ++i) {
            const Token number = header.Next();
            const Token offset = header.Next();
            // Stops at the first malformed pair, so only the objects before it are checked.
            if (number.type != Token::Type::Integer || offset.type != Token::Type::Integer || offset.integer < 0) break;
            // For example, /First 40 and the pair "7 15" place object 7 at byte 55 of the decoded
            // data.
            objects.emplace_back(static_cast<int>(number.integer), static_cast<size_t>(first + offset.integer));
        }
        for (size_t i = 0; i < objects.size(); ++i) {
            const size_t begin = objects[i].second;
            // Each object ends where the next listed one begins, and the last ends with the data.
            // An object listed after one with a later offset gets begin >= end and is skipped.
            const size_t end = i + 1 < objects.size() ? objects[i + 1].second : data.size();
            if (begin >= end || end > data.size()) continue;
            // Truncating the view at end keeps the lexer from reading into the next object.
            Lexer lex(std::string_view(data).substr(0, end), begin);
            const std::string what = Obj(objects[i].first);
            bool attachment = false;
            // Objects inside a stream have no obj, endobj or EOL framing, so only the per-token
            // checks of Inspect apply here, capped at a million tokens per object.
            for (int k = 0; k < 1'000'000; ++k) {
                const Token t = lex.Next();
                if (t.type == Token::Type::End) break;
                Inspect(t, what, attachment);
            }
            // Recorded with generation 0, since the object-stream header carries no generation
            // number.
            if (attachment) c_.attachmentObjects.emplace_back(objects[i].first, 0);
        }
    }

private:
    // Passed to StreamData as the largest decoded size to accept for an object stream.
    static constexpr size_t kMaxObjectStreamBytes = 16u << 20;

    void Body(Lexer& lex, QPDFObjGen og, const std::string& what) {
        // Tokens up to endobj; a stream's data is skipped by its length.
        bool attachment = false;
        // Keywords other than endobj, stream and obj fall through the checks below without effect,
        // so the loop continues. The cap bounds the scan of a malformed object.
        for (int n = 0; n < 10'000'000; ++n) {
            Token t = lex.Next();
            if (t.type == Token::Type::End) break;
            if (t.type != Token::Type::Keyword) {
                Inspect(t, what, attachment);
                continue;
            }
            if (t.value == "endobj") {
                EndObj(t, what);
                break;
            }
            if (t.value == "stream") {
                // On success, Stream has moved the lexer past endstream. On false, the rest of the
                // object cannot be found, so scanning ends.
                if (!Stream(lex, t, og, what)) break;
                continue;
            }
            if (t.value == "obj") break;  // the next object: endobj is missing
        }
        if (attachment) c_.attachmentObjects.push_back(og);
    }

    // One token of an object: its limits (6.1.13), hexadecimal strings (6.1.6).
    void Inspect(const Token& t, const std::string& what, bool& attachment) {
        switch (t.type) {
            case Token::Type::Integer:
                // Reports an integer out of range, whether the lexer flagged overflow or the value
                // lies outside the 32-bit limits; only the first 24 raw characters are quoted.
                if (t.outOfRange || t.integer < kMinInteger || t.integer > kMaxInteger) {
                    c_.findings.Error("6.1.13", "Die Ganzzahl " + std::string(t.raw.substr(0, 24)) + " in " + what +
                                                    " liegt außerhalb von -2³¹ bis 2³¹-1");
                }
                break;
            case Token::Type::HexString:
                if (t.hexOddCount)
                    c_.findings.Error(
                        "6.1.6", "Eine hexadezimale Zeichenkette in " + what + " hat eine ungerade Zahl von Ziffern");
                if (t.hexBadCharacter)
                    c_.findings.Error(
                        "6.1.6", "Eine hexadezimale Zeichenkette in " + what + " enthält andere Zeichen als 0-9, A-F");
                // Hex strings fall through so their value is measured by the same 32767-byte limit
                // as literal strings.
                [[fallthrough]];
            case Token::Type::String:
                if (t.value.size() > kMaxStringBytes) {
                    c_.findings.Error("6.1.13", "Eine Zeichenkette in " + what + " ist " +
                                                    plain::Digits(t.value.size()) + " Bytes lang (höchstens 32767)");
                }
                break;
            case Token::Type::Name:
                CheckNameLength(c_, t.value, what);
                // The value is compared without a slash. Any one of these three names marks the
                // whole object for the attachment list.
                if (t.value == "EF" || t.value == "AF" || t.value == "Filespec") attachment = true;
                break;
            default: break;
        }
    }

    void EndObj(const Token& t, const std::string& what) {
        // The offset-0 guard keeps b_[t.offset - 1] in range.
        if (t.offset == 0 || !IsEol(static_cast<unsigned char>(b_[t.offset - 1]))) {
            c_.findings.Error("6.1.9", "Vor endobj von " + what + " steht kein Zeilenende");
        }
        // Six is the length of "endobj". At the very end of the file there is nothing to check, so
        // no error is raised.
        const size_t after = t.offset + 6;
        if (after < b_.size() && !IsEol(static_cast<unsigned char>(b_[after]))) {
            c_.findings.Error("6.1.9", "Auf endobj von " + what + " folgt kein Zeilenende");
        }
    }

    // Returns false when the stream's end cannot be found.
    bool Stream(Lexer& lex, const Token& keyword, QPDFObjGen og, const std::string& what) {
        // Six is the length of "stream". Only CR LF or a lone LF is accepted, so a lone CR falls
        // into the error branch.
        size_t p = keyword.offset + 6;
        size_t start;
        if (p + 1 < b_.size() && b_[p] == '\r' && b_[p + 1] == '\n') {
            start = p + 2;
        } else if (p < b_.size() && b_[p] == '\n') {
            start = p + 1;
        } else {
            c_.findings.Error("6.1.7.1", "Auf das Schlüsselwort stream von " + what + " folgt nicht CR LF oder LF");
            // After the error, spaces and CRs are skipped and one LF is taken, to guess where the
            // data begins.
            start = p;
            while (start < b_.size() && (b_[start] == ' ' || b_[start] == '\r')) ++start;
            if (start < b_.size() && b_[start] == '\n') ++start;
        }
        // Reads the dictionary through QPDF, so an indirect /Length is resolved by QPDF rather
        // than by the lexer.
        QPDFObjectHandle stream = c_.pdf.getObject(og);
        long long length = -1;
        if (stream.isStream()) {
            QPDFObjectHandle l = stream.getDict().getKey("/Length");
            if (l.isInteger()) length = l.getIntValue();
            CheckStreamDictionary(c_, stream);
        }
        // The data end where Length says, or else at the first endstream.
        size_t end = std::string_view::npos;
        // /Length is used only if it stays inside the file and "endstream" starts within four
        // white bytes of its end. For example, start 200 and Length 50 with "\r\nendstream" at 250
        // gives end = 250.
        if (length >= 0 && start + static_cast<size_t>(length) <= b_.size()) {
            size_t q = start + static_cast<size_t>(length);
            size_t r = q;
            while (r < b_.size() && IsPdfWhite(static_cast<unsigned char>(b_[r])) && r < q + 4) ++r;
            if (b_.substr(r, 9) == "endstream") end = q;
        }
        if (end == std::string_view::npos) {
            // Fallback when /Length is missing or wrong: the first "endstream" after the data
            // start. If none exists, the stream cannot be bounded.
            const size_t found = b_.find("endstream", start);
            if (found == std::string_view::npos) return false;
            size_t actual = found;
            if (actual > start && b_[actual - 1] == '\n') --actual;
            if (actual > start && b_[actual - 1] == '\r') --actual;
            // The EOL before endstream may be counted in Length, or not.
            if (length != static_cast<long long>(actual - start) && length != static_cast<long long>(found - start)) {
                c_.findings.Error("6.1.7.1", "/Length von " + what + " (" + plain::Digits(length) +
                                                 ") ist nicht die Länge der Daten (" + plain::Digits(actual - start) +
                                                 ")");
            }
            end = found;
        }
        size_t e = end;
        while (e < b_.size() && IsPdfWhite(static_cast<unsigned char>(b_[e])) && b_.substr(e, 9) != "endstream") ++e;
        if (b_.substr(e, 9) != "endstream") return false;
        if (e == 0 || !IsEol(static_cast<unsigned char>(b_[e - 1]))) {
            c_.findings.Error("6.1.7.1", "Vor endstream von " + what + " steht kein Zeilenende");
        }
        // Nine is the length of "endstream"; the lexer resumes after it so the body loop can reach
        // endobj.
        lex.Seek(e + 9);
        return true;
    }

    Context& c_;
    std::string_view b_;
};

// 6.1.12: permissions only UR3 and DocMDP, no digest entries with DocMDP.
void CheckPermissions(Context& c) {
    QPDFObjectHandle perms = c.pdf.getRoot().getKey("/Perms");
    if (!perms.isDictionary()) return;
    // Every key other than /UR3 and /DocMDP gets its own error.
    for (const std::string& key : perms.getKeys()) {
        if (key != "/UR3" && key != "/DocMDP") {
            c.findings.Error(
                "6.1.12", "Das Rechte-Wörterbuch (/Perms) enthält " + NameText(key) + " (erlaubt sind UR3 und DocMDP)");
        }
    }
    QPDFObjectHandle mdp = perms.getKey("/DocMDP");
    if (!mdp.isDictionary()) return;
    QPDFObjectHandle refs = mdp.getKey("/Reference");
    if (!refs.isArray()) return;
    for (int i = 0; i < refs.getArrayNItems(); ++i) {
        QPDFObjectHandle r = refs.getArrayItem(i);
        // Entries that are not dictionaries are skipped without a finding.
        if (!r.isDictionary()) continue;
        for (const char* key : {"/DigestLocation", "/DigestMethod", "/DigestValue"}) {
            if (r.hasKey(key)) c.findings.Error("6.1.12", "Ein Signaturverweis von DocMDP enthält " + NameText(key));
        }
    }
}

}  // namespace

void CheckNameLength(Context& c, const std::string& name, const std::string& what) {
    // One leading slash is not counted, and an empty name counts as 0. For example, "/Foo"
    // measures 3 and so does "Foo".
    const size_t n = name.empty() ? 0 : name.size() - (name[0] == '/');
    if (n > kMaxNameBytes) {
        c.findings.Error("6.1.13", "Ein Name in " + what + " ist " + plain::Digits(n) + " Bytes lang (höchstens 127)");
    }
}

// The four whole-file checks run first. Then each uncompressed object is checked at its offset,
// and each object stream is decoded once to check the objects it holds.
void CheckFileStructure(Context& c) {
    CheckHeader(c);
    CheckTrailer(c);
    CheckXrefKeywords(c);
    CheckPermissions(c);

    ObjectSyntax syntax(c);
    int maxId = 0;
    std::set<int> objectStreams;
    for (const auto& [og, entry] : c.pdf.getXRefTable()) {
        maxId = std::max(maxId, og.getObj());
        // Type 1 entries carry a file offset. Type 2 entries only name their object stream.
        // Entries of other types count only toward maxId.
        if (entry.getType() == 1) syntax.Check(og, static_cast<size_t>(entry.getOffset()));
        if (entry.getType() == 2) objectStreams.insert(entry.getObjStreamNumber());
    }
    // The set means each object stream is decoded once, however many objects it holds; object
    // streams are looked up with generation 0.
    for (int stream : objectStreams) syntax.CheckObjectStream(c.pdf.getObjectByID(stream, 0));
    if (maxId > kMaxIndirectObjects) {
        c.findings.Error("6.1.13", "Das PDF hat mehr als 8388607 indirekte Objekte");
    }
}

}  // namespace sx::pdfa
