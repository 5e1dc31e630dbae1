// 6.2.11 Fonts: the fonts shown on the pages, each checked once after the
// walk: composite fonts and CMaps, embedding, subsets, metrics, encodings
// and the .notdef glyph. Font programs are read with FreeType, once per
// program and only when a rule needs their glyphs.
#include "PlainText.h"
#include "pdfa/Chars.h"
#include "pdfa/Encodings.h"
#include "pdfa/Graphics.h"
#include "pdfa/Lexer.h"
#include "pdfa/Rules.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_IDS_H
#include FT_CID_H
#include FT_ADVANCES_H

#include <qpdf/Buffer.hh>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

namespace sx::pdfa {

namespace {

// Checks every font recorded in a FontUses collection against the PDF/A font clauses and reports
// findings with clause numbers to the Context. CheckFonts passes each FontUse to one FontRules
// object, which branches on /Subtype into Type3, Composite or Simple checks. Embedded programs are
// decoded through Context::StreamData and opened with FreeType as FontProgram objects. A
// per-thread ProgramCache shares these across documents, and FontRules also keeps them by object
// id, so each stream is read at most once per document. Composite fonts turn their shown strings
// into CIDs through a parsed CMap or the Identity rule before glyphs and widths are compared.
constexpr size_t kMaxFontBytes = 32u << 20;
// Cap on a decoded CMap stream (4 << 20 = 4,194,304 bytes). When StreamData does not deliver,
// Composite keeps a default CMap with no ranges, which decodes two bytes per code.
constexpr size_t kMaxCMapBytes = 4u << 20;
// Decode stops adding CIDs at this count. Because one output vector collects all strings of a use,
// the cap applies to the whole use, not to each string.
constexpr size_t kMaxCodesChecked = 20000;

// The predefined CMaps of ISO 32000-1, 9.7.5.2, Table 118.
const std::set<std::string, std::less<>>& PredefinedCMaps() {
    // Built once on first call. std::less<> lets callers test membership without building a new
    // std::string.
    static const std::set<std::string, std::less<>> names = {"GB-EUC-H",
                                                             "GB-EUC-V",
                                                             "GBpc-EUC-H",
                                                             "GBpc-EUC-V",
                                                             "GBK-EUC-H",
                                                             "GBK-EUC-V",
                                                             "GBKp-EUC-H",
                                                             "GBKp-EUC-V",
                                                             "GBK2K-H",
                                                             "GBK2K-V",
                                                             "UniGB-UCS2-H",
                                                             "UniGB-UCS2-V",
                                                             "UniGB-UTF16-H",
                                                             "UniGB-UTF16-V",
                                                             "B5pc-H",
                                                             "B5pc-V",
                                                             "HKscs-B5-H",
                                                             "HKscs-B5-V",
                                                             "ETen-B5-H",
                                                             "ETen-B5-V",
                                                             "ETenms-B5-H",
                                                             "ETenms-B5-V",
                                                             "CNS-EUC-H",
                                                             "CNS-EUC-V",
                                                             "UniCNS-UCS2-H",
                                                             "UniCNS-UCS2-V",
                                                             "UniCNS-UTF16-H",
                                                             "UniCNS-UTF16-V",
                                                             "83pv-RKSJ-H",
                                                             "90ms-RKSJ-H",
                                                             "90ms-RKSJ-V",
                                                             "90msp-RKSJ-H",
                                                             "90msp-RKSJ-V",
                                                             "90pv-RKSJ-H",
                                                             "Add-RKSJ-H",
                                                             "Add-RKSJ-V",
                                                             "EUC-H",
                                                             "EUC-V",
                                                             "Ext-RKSJ-H",
                                                             "Ext-RKSJ-V",
                                                             "H",
                                                             "V",
                                                             "UniJIS-UCS2-H",
                                                             "UniJIS-UCS2-V",
                                                             "UniJIS-UCS2-HW-H",
                                                             "UniJIS-UCS2-HW-V",
                                                             "UniJIS-UTF16-H",
                                                             "UniJIS-UTF16-V",
                                                             "KSC-EUC-H",
                                                             "KSC-EUC-V",
                                                             "KSCms-UHC-H",
                                                             "KSCms-UHC-V",
                                                             "KSCms-UHC-HW-H",
                                                             "KSCms-UHC-HW-V",
                                                             "KSCpc-EUC-H",
                                                             "UniKS-UCS2-H",
                                                             "UniKS-UCS2-V",
                                                             "UniKS-UTF16-H",
                                                             "UniKS-UTF16-V",
                                                             "Identity-H",
                                                             "Identity-V"};
    return names;
}

// Registry-Ordering of a predefined CMap.
std::string PredefinedOrdering(const std::string& cmap) {
    // The tests run in order and the first match wins. Identity is matched as a prefix; GB, CNS/B5
    // and KS are matched anywhere in the name. A name with none of these, such as "EUC-H", falls
    // through to Adobe-Japan1.
    if (cmap.rfind("Identity", 0) == 0) return "Adobe-Identity";
    if (cmap.find("GB") != std::string::npos) return "Adobe-GB1";
    if (cmap.find("CNS") != std::string::npos || cmap.find("B5") != std::string::npos) return "Adobe-CNS1";
    if (cmap.find("KS") != std::string::npos) return "Adobe-Korea1";
    return "Adobe-Japan1";
}

// Names go through NameText and strings are returned as UTF-8. Anything else gives an empty
// string, which lets Check fall back to the resource name.
std::string Text(QPDFObjectHandle o) {
    if (o.isName()) return NameText(o.getName());
    if (o.isString()) return o.getUTF8Value();
    return {};
}

// Each thread gets one FreeType library, created on first use and released when the thread ends.
// If FT_Init_FreeType fails, the handle stays null and FontProgram::Load refuses every program.
FT_Library Library() {
    struct Holder {
        FT_Library library = nullptr;
        Holder() { FT_Init_FreeType(&library); }
        ~Holder() {
            if (library) FT_Done_FreeType(library);
        }
    };
    thread_local Holder holder;
    return holder.library;
}

// A font program read by FreeType.
class FontProgram {
public:
    // The bytes are moved into the object before the face is made. FT_New_Memory_Face reads from
    // that buffer for the face's whole life, so bytes_ must live as long as face_. Only face index
    // 0 is opened. Any failure gives null, and the partly built object is released.
    static std::shared_ptr<FontProgram> Load(std::string bytes) {
        auto p = std::shared_ptr<FontProgram>(new FontProgram);
        p->bytes_ = std::move(bytes);
        FT_Library lib = Library();
        if (lib == nullptr || FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(p->bytes_.data()),
                                                 static_cast<FT_Long>(p->bytes_.size()), 0, &p->face_) != 0) {
            return nullptr;
        }
        return p;
    }
    // The face is freed in the destructor body, which runs before the member bytes_ it reads from
    // is destroyed.
    ~FontProgram() {
        if (face_) FT_Done_Face(face_);
    }

    FT_Face Face() const { return face_; }
    size_t Size() const { return bytes_.size(); }
    // face_ is never null here, because Load returns null instead of a program without a face.
    long Glyphs() const { return face_->num_glyphs; }
    bool CidKeyed() const { return (face_->face_flags & FT_FACE_FLAG_CID_KEYED) != 0; }
    bool HasNames() const { return FT_HAS_GLYPH_NAMES(face_); }

    // Returns 0 both when the program has no glyph names and when the name is missing. Callers
    // treat glyph 0 as "no glyph".
    FT_UInt ByName(const std::string& name) const {
        if (!HasNames()) return 0;
        return FT_Get_Name_Index(face_, name.c_str());
    }

    // A glyph of a cmap subtable (platform, encoding), or 0.
    FT_UInt ByCmap(int platform, int encoding, FT_ULong code) const {
        for (int i = 0; i < face_->num_charmaps; ++i) {
            FT_CharMap m = face_->charmaps[i];
            if (m->platform_id == platform && m->encoding_id == encoding) {
                if (FT_Set_Charmap(face_, m) != 0) return 0;
                return FT_Get_Char_Index(face_, code);
            }
        }
        return 0;
    }
    bool HasCmap(int platform, int encoding) const {
        for (int i = 0; i < face_->num_charmaps; ++i) {
            if (face_->charmaps[i]->platform_id == platform && face_->charmaps[i]->encoding_id == encoding) return true;
        }
        return false;
    }
    int Cmaps() const { return face_->num_charmaps; }

    // The glyph a Type 1 or CFF font's own encoding gives the code, or 0.
    FT_UInt BuiltIn(FT_ULong code) const {
        for (FT_Encoding e : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT}) {
            if (FT_Select_Charmap(face_, e) == 0) return FT_Get_Char_Index(face_, code);
        }
        return 0;
    }

    // The glyph's advance width in thousandths of an em; false when it has none.
    bool Advance(FT_UInt glyph, double& width) const {
        FT_Fixed advance = 0;
        if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM, &advance) !=
            0)
            return false;
        const double units = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
        width = static_cast<double>(advance) * 1000.0 / units;
        return true;
    }

    // FreeType writes at most 127 characters plus the terminator into the buffer. Programs without
    // names, and lookups that fail, give an empty string, which CharSet skips.
    std::string GlyphName(FT_UInt glyph) const {
        char name[128] = {};
        if (!HasNames() || FT_Get_Glyph_Name(face_, glyph, name, sizeof name) != 0) return {};
        return name;
    }

private:
    // The private constructor means programs can only be made through Load, so every instance has
    // a face.
    FontProgram() = default;
    std::string bytes_;
    FT_Face face_ = nullptr;
};

// A CMap read from its stream: code space ranges and code-to-CID mappings.
struct CMap {
    struct Range {
        std::string low, high;
    };
    // Bounds are byte strings; a range applies only to codes of low's byte length.
    std::vector<Range> codespace;
    struct Mapping {
        std::string low, high;
        uint32_t cid;
    };
    // Each mapping sends the codes low..high, which have the same length, to cid, cid+1, and so
    // on. Entries from cidchar have low equal to high.
    std::vector<Mapping> cids;
    // Read from "/WMode n def" in the stream text. Composite compares it with /WMode in the stream
    // dictionary, which defaults to 0 there as well.
    int wmode = 0;
    // The name given before "usecmap" in the stream. Composite uses it only when the dictionary
    // has no /UseCMap name.
    std::string useCMap;
    bool identity = false;  // Identity-H/V: two-byte codes, CID = code
    bool known = true;  // false: a predefined CMap whose mappings we do not carry

    // Reads the bytes as a big-endian number: "\x81\x42" gives 0x8142 = 33090. Codes longer than 4
    // bytes lose their leading bytes.
    static uint32_t Value(const std::string& bytes) {
        uint32_t v = 0;
        for (unsigned char c : bytes) v = v << 8 | c;
        return v;
    }

    // Splits `text` into codes and maps each to a CID; unmapped codes give CID 0.
    void Decode(const std::string& text, std::vector<uint32_t>& out) const {
        for (size_t i = 0; i < text.size() && out.size() < kMaxCodesChecked;) {
            if (identity || codespace.empty()) {
                if (i + 1 >= text.size()) {
                    out.push_back(0);  // an incomplete code shows .notdef
                    break;
                }
                // The two bytes form the CID directly, high byte first: 0x30 0x42 gives CID 12354.
                out.push_back(static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]));
                i += 2;
                continue;
            }
            size_t length = 0;
            // The loop ends at the first length that matches, and it never reads past the end of
            // the text.
            for (size_t n = 1; n <= 4 && length == 0 && i + n <= text.size(); ++n) {
                const std::string code = text.substr(i, n);
                for (const Range& r : codespace) {
                    if (r.low.size() != n) continue;
                    bool in = true;
                    for (size_t k = 0; k < n; ++k) {
                        if (code[k] < r.low[k] &&
                            static_cast<unsigned char>(code[k]) < static_cast<unsigned char>(r.low[k]))
                            in = false;
                        if (static_cast<unsigned char>(code[k]) > static_cast<unsigned char>(r.high[k])) in = false;
                        if (static_cast<unsigned char>(code[k]) < static_cast<unsigned char>(r.low[k])) in = false;
                    }
                    if (in) {
                        length = n;
                        break;
                    }
                }
            }
            // A byte that starts no valid code is consumed alone, so the loop always moves forward
            // and that byte is looked up as a one-byte code.
            if (length == 0) length = 1;
            const std::string code = text.substr(i, length);
            const uint32_t v = Value(code);
            uint32_t cid = 0;
            // Mappings are searched in the order the stream listed them, and the first one holding
            // the code wins.
            for (const Mapping& m : cids) {
                if (m.low.size() == code.size() && v >= Value(m.low) && v <= Value(m.high)) {
                    cid = m.cid + (v - Value(m.low));
                    break;
                }
            }
            out.push_back(cid);
            i += length;
        }
    }
};

// Font programs read before on this thread, by their stream's raw bytes and
// filters: the invoices of one producer embed the same programs again and
// again, and reading a program (decoding, FreeType) is most of a check's
// work. At most kBudget bytes are kept; the oldest programs go first.
class ProgramCache {
public:
    // Each thread has its own cache, so Get needs no locking.
    static ProgramCache& OfThisThread() {
        thread_local ProgramCache cache;
        return cache;
    }

    // The program of `stream`, read with `read` when it is not known yet;
    // null when it cannot be read.
    template <class Read>
    std::shared_ptr<FontProgram> Get(QPDFObjectHandle stream, Read read) {
        std::shared_ptr<Buffer> raw = stream.getRawStreamData();
        std::string key(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        QPDFObjectHandle d = stream.getDict();
        key += '\0' + d.getKey("/Filter").unparse() + d.getKey("/DecodeParms").unparse();
        const size_t hash = std::hash<std::string>{}(key);
        for (const Entry& e : entries_[hash]) {
            if (e.key == key) return e.program;
        }
        std::shared_ptr<FontProgram> program = read();
        // Size counts the key (the raw bytes) plus the decoded program bytes. A null program adds
        // only its key. Memory that FreeType allocates for the face is not counted.
        const size_t size = key.size() + (program ? program->Size() : 0);
        // Evicts oldest first until the new entry fits. order_'s front hash names the bucket whose
        // front entry is the oldest overall, because entries are pushed to buckets and to order_
        // together. An evicted program stays alive while some FontRules still holds its
        // shared_ptr.
        while (!order_.empty() && bytes_ + size > kBudget) {
            auto& bucket = entries_[order_.front()];
            bytes_ -= bucket.front().key.size() + (bucket.front().program ? bucket.front().program->Size() : 0);
            bucket.erase(bucket.begin());
            if (bucket.empty()) entries_.erase(order_.front());
            order_.pop_front();
        }
        // An entry larger than the whole budget, such as a 30 MiB program against 24 MiB, is
        // returned but not kept, after the loop above has already emptied the cache.
        if (size > kBudget) return program;
        bytes_ += size;
        entries_[hash].push_back({std::move(key), program});
        order_.push_back(hash);
        return program;
    }

private:
    // The thread's FreeType library is made first, so that it outlives the
    // faces kept here (thread-local objects end in reverse order).
    ProgramCache() { Library(); }

    // 24 << 20 = 25,165,824 bytes, measured as in `size` above.
    static constexpr size_t kBudget = 24u << 20;
    struct Entry {
        std::string key;
        std::shared_ptr<FontProgram> program;
    };
    // Buckets keyed by std::hash of the key. Streams whose hashes collide share a vector and are
    // told apart by their full keys.
    std::unordered_map<size_t, std::vector<Entry>> entries_;
    std::deque<size_t> order_;  // oldest first; a bucket's entries in the same order
    // Running total of the sizes of the kept entries. It goes up on insert and down on eviction.
    size_t bytes_ = 0;
};

// Tokens other than keywords are pushed onto a stack, capped at 100,000, and every keyword acts on
// the stack and then empties it. For example, in "1 begincodespacerange <00> <80>
// endcodespacerange" the count is dropped at begincodespacerange, so endcodespacerange sees only
// the two bounds. cidrange takes triples (low, high, CID) and cidchar takes pairs (code, CID). A
// final incomplete group is ignored, as is a group whose CID is not an integer. Reading stops
// after 2,000,000 tokens.
CMap ParseCMap(std::string_view data) {
    CMap m;
    Lexer lex(data);
    std::vector<Token> stack;
    for (int n = 0; n < 2'000'000; ++n) {
        Token t = lex.Next();
        if (t.type == Token::Type::End) break;
        if (t.type != Token::Type::Keyword) {
            if (stack.size() < 100000) stack.push_back(std::move(t));
            continue;
        }
        const std::string& k = t.value;
        if (k == "endcodespacerange") {
            for (size_t i = 0; i + 1 < stack.size(); i += 2)
                m.codespace.push_back({stack[i].value, stack[i + 1].value});
        } else if (k == "endcidrange") {
            for (size_t i = 0; i + 2 < stack.size(); i += 3) {
                if (stack[i + 2].type == Token::Type::Integer) {
                    m.cids.push_back({stack[i].value, stack[i + 1].value, static_cast<uint32_t>(stack[i + 2].integer)});
                }
            }
        } else if (k == "endcidchar") {
            for (size_t i = 0; i + 1 < stack.size(); i += 2) {
                if (stack[i + 1].type == Token::Type::Integer) {
                    m.cids.push_back({stack[i].value, stack[i].value, static_cast<uint32_t>(stack[i + 1].integer)});
                }
            }
        } else if (k == "def" && stack.size() >= 2 && stack[stack.size() - 2].type == Token::Type::Name &&
                   stack[stack.size() - 2].value == "WMode" && stack.back().type == Token::Type::Integer) {
            m.wmode = static_cast<int>(stack.back().integer);
        } else if (k == "usecmap" && !stack.empty() && stack.back().type == Token::Type::Name) {
            m.useCMap = stack.back().value;
        }
        if (k != "begincodespacerange" && k != "begincidrange" && k != "begincidchar") stack.clear();
        else stack.clear();
    }
    return m;
}

// One instance checks all fonts of a document. name_ and what_ are set anew by each Check, while
// programs_ keeps every program read so far for the following fonts.
class FontRules {
public:
    explicit FontRules(Context& c) : c_(c) {}

    // what_ is the label quoted in every finding: /BaseFont, or the resource name when that is
    // empty. Subtypes other than those listed, including a missing one, get no checks.
    void Check(FontUse& use) {
        QPDFObjectHandle font = use.font;
        const std::string subtype = Text(font.getKey("/Subtype"));
        name_ = Text(font.getKey("/BaseFont"));
        if (name_.empty()) name_ = use.resourceName;
        what_ = "Schrift " + Quote(name_) + " auf " + use.where;
        if (subtype == "Type3") {
            Type3(use);
        } else if (subtype == "Type0") {
            Composite(use);
        } else if (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") {
            Simple(use, subtype);
        }
    }

private:
    // The embedded program of a font descriptor, or null (with its stream in `stream`).
    FontProgram* Program(QPDFObjectHandle descriptor, QPDFObjectHandle& stream) {
        for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
            if (descriptor.getKey(key).isStream()) {
                stream = descriptor.getKey(key);
                break;
            }
        }
        if (!stream.isStream()) return nullptr;
        const QPDFObjGen og = stream.getObjGen();
        auto it = programs_.find(og);
        if (it == programs_.end()) {
            std::shared_ptr<FontProgram> p =
                ProgramCache::OfThisThread().Get(stream, [&]() -> std::shared_ptr<FontProgram> {
                    std::string bytes;
                    if (!c_.StreamData(stream, bytes, kMaxFontBytes)) return nullptr;
                    return FontProgram::Load(std::move(bytes));
                });
            if (!p) c_.findings.Warning("6.2.11.4.1", "Das Schriftprogramm der " + what_ + " ist nicht lesbar");
            it = programs_.emplace(og, std::move(p)).first;
        }
        return it->second.get();
    }

    // True unless the descriptor is a dictionary holding a stream under one of the three FontFile
    // keys. The error is raised only for uses marked rendered, but callers stop their checks on
    // true either way.
    bool NotEmbedded(QPDFObjectHandle descriptor, const FontUse& use) {
        QPDFObjectHandle stream;
        if (descriptor.isDictionary()) {
            for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
                if (descriptor.getKey(key).isStream()) return false;
            }
        }
        if (use.rendered) c_.findings.Error("6.2.11.4.1", "Die " + what_ + " ist nicht eingebettet");
        return true;
    }

    // Flags bit value 4 is the Symbolic flag. A /FontFile3 stream of /Subtype /OpenType, when
    // /FontFile2 is absent, is also looked up with TrueType rules. TrueTypeEncoding runs before
    // any glyph lookups, and even when no program could be read.
    void Simple(FontUse& use, const std::string& subtype) {
        QPDFObjectHandle font = use.font;
        QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
        if (NotEmbedded(descriptor, use)) return;
        const long long flags = descriptor.getKey("/Flags").isInteger() ? descriptor.getKey("/Flags").getIntValue() : 0;
        const bool symbolic = (flags & 4) != 0;
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        QPDFObjectHandle stream;
        FontProgram* program = Program(descriptor, stream);
        const bool trueType = subtype == "TrueType" ||
                              (stream.isStream() && stream.getDict().getKey("/Subtype").isNameAndEquals("/OpenType") &&
                               descriptor.getKey("/FontFile2").isNull());
        if (subtype == "TrueType") TrueTypeEncoding(encoding, symbolic, program);

        // Code to glyph name, from the Encoding entry.
        std::array<std::string, 256> names;
        bool hasEncoding = false;
        auto fill = [&](Encoding e) {
            for (int code = 0; code < 256; ++code) {
                if (const char* n = GlyphName(e, static_cast<unsigned char>(code))) names[code] = n;
            }
            hasEncoding = true;
        };
        // A named encoding, or a dictionary's /BaseEncoding, picks the base. A dictionary without
        // a known base gets StandardEncoding only for non-symbolic, non-TrueType fonts. Symbolic
        // fonts then have no names, so lookups fall to the program's built-in encoding.
        QPDFObjectHandle base = encoding.isDictionary() ? encoding.getKey("/BaseEncoding") : encoding;
        if (base.isNameAndEquals("/WinAnsiEncoding")) fill(Encoding::WinAnsi);
        else if (base.isNameAndEquals("/MacRomanEncoding")) fill(Encoding::MacRoman);
        else if (base.isNameAndEquals("/StandardEncoding")) fill(Encoding::Standard);
        else if (encoding.isDictionary() && !symbolic && !trueType) fill(Encoding::Standard);
        // Marks the codes that /Differences names. The fallback for empty names consults it.
        std::array<bool, 256> differs{};
        if (encoding.isDictionary() && encoding.getKey("/Differences").isArray()) {
            QPDFObjectHandle d = encoding.getKey("/Differences");
            // An integer sets the next code, and each following name takes that code and moves it
            // on by one. Example: [32 /space /exclam 65 /A] names codes 32, 33 and 65. Names at
            // codes outside 0..255 are dropped.
            int code = 0;
            for (int i = 0; i < d.getArrayNItems(); ++i) {
                QPDFObjectHandle item = d.getArrayItem(i);
                if (item.isInteger()) {
                    code = static_cast<int>(item.getIntValue());
                } else if (item.isName() && code >= 0 && code < 256) {
                    names[code] = NameText(item.getName());
                    differs[code] = true;
                    hasEncoding = true;
                    ++code;
                }
            }
        }

        QPDFObjectHandle widths = font.getKey("/Widths");
        // /FirstChar defaults to 0. /MissingWidth, defaulting to 0, stands in for codes outside
        // /Widths.
        const long long first = font.getKey("/FirstChar").isInteger() ? font.getKey("/FirstChar").getIntValue() : 0;
        const double missing =
            descriptor.getKey("/MissingWidth").isNumber() ? descriptor.getKey("/MissingWidth").getNumericValue() : 0;

        // The /CharSet check runs only for Type1 fonts whose descriptor has a /CharSet string and
        // whose program could be read.
        if (subtype == "Type1" && descriptor.getKey("/CharSet").isString() && program != nullptr)
            CharSet(descriptor, *program);
        // Without a program there are no glyph or width checks. Program has already warned.
        if (program == nullptr) return;
        for (uint32_t code : use.codes) {
            const std::string& name = names[code];
            FT_UInt glyph = 0;
            bool notdef = false;
            // Named codes are looked up by glyph name. If the program has no names at all, the
            // built-in encoding is tried by code instead. A code with no name uses the built-in
            // encoding, and when an encoding was given but the built-in one has no glyph, the code
            // shows .notdef.
            if (!trueType) {
                if (!name.empty()) {
                    notdef = name == ".notdef";
                    glyph = program->ByName(name);
                    if (glyph == 0 && !program->HasNames()) glyph = program->BuiltIn(code);
                } else if (!hasEncoding || !differs[code]) {
                    glyph = program->BuiltIn(code);
                    if (glyph == 0 && hasEncoding) notdef = true;
                }
            } else {
                // A TrueType code shows .notdef when its name is .notdef, or when a non-symbolic
                // font with an encoding gives the code no name.
                glyph = TrueTypeGlyph(*program, code, name, symbolic);
                // A code the encoding gives no name shows .notdef.
                notdef = name == ".notdef" || (!symbolic && hasEncoding && name.empty());
            }
            if (notdef) {
                c_.findings.Error("6.2.11.8",
                                  "Die " + what_ + " zeigt für den Code " + plain::Digits(code) + " den Glyph .notdef");
                continue;
            }
            // Glyph 0 means the program has no glyph for the code. This is reported only for
            // rendered uses, with the name added when there is one.
            if (glyph == 0) {
                if (use.rendered) {
                    c_.findings.Error("6.2.11.4.1", "Das Schriftprogramm der " + what_ +
                                                        " enthält keinen Glyph für den Code " + plain::Digits(code) +
                                                        (name.empty() ? std::string() : " (" + name + ")"));
                }
                continue;
            }
            // Widths are compared only for rendered uses, and only when FreeType gives an advance.
            if (!use.rendered) continue;
            double advance = 0;
            if (!program->Advance(glyph, advance)) continue;
            double width = missing;
            // /Widths is indexed from /FirstChar. With FirstChar 32, code 65 reads item 33, while
            // code 31, or any code past the array's end, uses /MissingWidth.
            if (widths.isArray() && static_cast<long long>(code) >= first &&
                static_cast<long long>(code) - first < widths.getArrayNItems()) {
                QPDFObjectHandle w = widths.getArrayItem(static_cast<int>(code - first));
                if (w.isNumber()) width = w.getNumericValue();
            }
            CompareWidth(width, advance, code);
        }
    }

    // Both values are in thousandths of an em, and differences of up to 1 unit pass. Example: 600
    // against 600.1 passes, but 600 against 602 is reported. The message shows both values
    // rounded.
    void CompareWidth(double width, double advance, uint32_t code) {
        if (std::abs(width - advance) > 1.0) {
            c_.findings.Error("6.2.11.5", "Die Breite des Glyphs für " + plain::Digits(code) + " in der " + what_ +
                                              " (" + plain::Digits(static_cast<long long>(std::lround(width))) +
                                              ") weicht vom Schriftprogramm ab (" +
                                              plain::Digits(static_cast<long long>(std::lround(advance))) + ")");
        }
    }

    // Symbolic or unnamed codes try the (3,0) subtable at code, 0xF000+code, 0xF100+code and
    // 0xF200+code, then (1,0) at code. For code 0x41 these are 0x41, 0xF041, 0xF141 and 0xF241.
    // Named codes then try the name's Unicode value in (3,1) and (0,3), the Mac Roman code with
    // that name in (1,0), and the glyph name itself. Finally the raw code is tried in (3,1), (1,0)
    // and (3,0). 0 means nothing matched.
    FT_UInt TrueTypeGlyph(const FontProgram& p, uint32_t code, const std::string& name, bool symbolic) {
        FT_UInt g = 0;
        if (symbolic || name.empty()) {
            for (FT_ULong c : {static_cast<FT_ULong>(code), 0xF000ul + code, 0xF100ul + code, 0xF200ul + code}) {
                if ((g = p.ByCmap(3, 0, c)) != 0) return g;
            }
            if ((g = p.ByCmap(1, 0, code)) != 0) return g;
        }
        if (!name.empty()) {
            if (const uint32_t u = GlyphUnicode(name)) {
                if ((g = p.ByCmap(3, 1, u)) != 0) return g;
                if ((g = p.ByCmap(0, 3, u)) != 0) return g;
            }
            for (int mac = 0; mac < 256; ++mac) {
                const char* n = GlyphName(Encoding::MacRoman, static_cast<unsigned char>(mac));
                if (n != nullptr && name == n && (g = p.ByCmap(1, 0, static_cast<FT_ULong>(mac))) != 0) return g;
            }
            if ((g = p.ByName(name)) != 0) return g;
        }
        if ((g = p.ByCmap(3, 1, code)) != 0) return g;
        if ((g = p.ByCmap(1, 0, code)) != 0) return g;
        for (FT_ULong c : {static_cast<FT_ULong>(code), 0xF000ul + code}) {
            if ((g = p.ByCmap(3, 0, c)) != 0) return g;
        }
        return 0;
    }

    // 6.2.11.6 for TrueType fonts.
    void TrueTypeEncoding(QPDFObjectHandle encoding, bool symbolic, FontProgram* program) {
        if (symbolic) {
            if (encoding.isInitialized() && !encoding.isNull()) {
                c_.findings.Error("6.2.11.6", "Die symbolische TrueType-" + what_ + " hat einen Eintrag /Encoding");
            }
            if (program != nullptr && program->Cmaps() != 1 && !program->HasCmap(3, 0)) {
                c_.findings.Error("6.2.11.6", "Das Schriftprogramm der symbolischen TrueType-" + what_ +
                                                  " hat weder genau eine cmap-Tabelle noch eine (3,0)-Tabelle");
            }
            return;
        }
        QPDFObjectHandle base = encoding.isDictionary() ? encoding.getKey("/BaseEncoding") : encoding;
        if (!base.isNameAndEquals("/WinAnsiEncoding") && !base.isNameAndEquals("/MacRomanEncoding")) {
            c_.findings.Error("6.2.11.6", "Die nicht-symbolische TrueType-" + what_ +
                                              " hat weder WinAnsiEncoding noch MacRomanEncoding als Kodierung");
        }
        if (!encoding.isDictionary() || !encoding.getKey("/Differences").isArray()) return;
        QPDFObjectHandle d = encoding.getKey("/Differences");
        for (int i = 0; i < d.getArrayNItems(); ++i) {
            QPDFObjectHandle item = d.getArrayItem(i);
            if (item.isName() && GlyphUnicode(NameText(item.getName())) == 0 && item.getName() != "/.notdef") {
                c_.findings.Error("6.2.11.6", "Der Glyphname " + Quote(NameText(item.getName())) +
                                                  " in /Differences der TrueType-" + what_ +
                                                  " steht nicht in der Adobe Glyph List");
                break;
            }
        }
        if (program != nullptr && !program->HasCmap(3, 1)) {
            c_.findings.Error("6.2.11.6", "Das Schriftprogramm der TrueType-" + what_ +
                                              " mit /Differences hat keine (3,1)-cmap-Tabelle");
        }
    }

    // 6.2.11.4.2: CharSet lists every glyph of the program.
    void CharSet(QPDFObjectHandle descriptor, const FontProgram& p) {
        const std::string text = descriptor.getKey("/CharSet").getStringValue();
        std::set<std::string> listed;
        Lexer lex(text);
        for (int n = 0; n < 100000; ++n) {
            Token t = lex.Next();
            if (t.type == Token::Type::End) break;
            if (t.type == Token::Type::Name) listed.insert(t.value);
        }
        for (long g = 0; g < p.Glyphs() && g < 65536; ++g) {
            const std::string name = p.GlyphName(static_cast<FT_UInt>(g));
            if (name.empty() || name == ".notdef") continue;
            if (listed.count(name) == 0) {
                c_.findings.Error("6.2.11.4.2", "/CharSet der " + what_ + " nennt den Glyph " + Quote(name) +
                                                    " des Schriftprogramms nicht");
                return;
            }
        }
    }

    // Only the first descendant font is checked. A /Encoding name that is not predefined is
    // reported, and its strings are not decoded. Identity names decode two bytes per CID. Other
    // predefined names are not decoded, but their collection still feeds the CIDSystemInfo check.
    // An embedded CMap stream is parsed and checked for WMode agreement, UseCMap, CIDs above
    // 65535, and its CIDSystemInfo.
    void Composite(FontUse& use) {
        QPDFObjectHandle font = use.font;
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        QPDFObjectHandle cid = descendants.isArray() && descendants.getArrayNItems() > 0 ? descendants.getArrayItem(0)
                                                                                         : QPDFObjectHandle();
        if (!cid.isDictionary()) return;
        const std::string cidType = Text(cid.getKey("/Subtype"));
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        CMap cmap;
        std::string cmapOrdering;
        long long cmapSupplement = -1;
        if (encoding.isName()) {
            const std::string name = NameText(encoding.getName());
            if (PredefinedCMaps().count(name) == 0) {
                c_.findings.Error("6.2.11.3.3", "Die CMap " + Quote(name) + " der " + what_ +
                                                    " ist weder vordefiniert noch eingebettet");
                cmap.known = false;
            } else if (name == "Identity-H" || name == "Identity-V") {
                cmap.identity = true;
            } else {
                cmap.known = false;
                cmapOrdering = PredefinedOrdering(name);
            }
        } else if (encoding.isStream()) {
            std::string data;
            if (c_.StreamData(encoding, data, kMaxCMapBytes)) cmap = ParseCMap(data);
            QPDFObjectHandle d = encoding.getDict();
            const int dictMode =
                d.getKey("/WMode").isInteger() ? static_cast<int>(d.getKey("/WMode").getIntValue()) : 0;
            if (dictMode != cmap.wmode) {
                c_.findings.Error("6.2.11.3.3", "/WMode der CMap der " + what_ + " (" + plain::Digits(dictMode) +
                                                    ") weicht vom Wert im CMap-Stream ab (" +
                                                    plain::Digits(cmap.wmode) + ")");
            }
            QPDFObjectHandle useKey = d.getKey("/UseCMap");
            // A /UseCMap name in the dictionary wins over usecmap in the stream text. For an
            // embedded /UseCMap stream, " (eingebettet)" is appended even to a predefined
            // /CMapName. The lookup below then fails, so any embedded base CMap is reported.
            std::string use2 = useKey.isName() ? NameText(useKey.getName()) : cmap.useCMap;
            if (useKey.isStream()) {
                QPDFObjectHandle other = useKey.getDict().getKey("/CMapName");
                use2 = other.isName() ? NameText(other.getName()) : "(eingebettet)";
                if (PredefinedCMaps().count(use2) > 0) use2 += " (eingebettet)";
            }
            if (!use2.empty() && PredefinedCMaps().count(use2) == 0) {
                c_.findings.Error("6.2.11.3.3", "Die CMap der " + what_ + " verweist auf die CMap " + Quote(use2) +
                                                    ", die nicht vordefiniert ist");
            }
            for (const CMap::Mapping& m : cmap.cids) {
                // The last CID of a mapping is cid + (high − low). Example: CID 65000 for
                // <0000>..<1000> ends at 65000 + 4096 = 69096, which is reported as above 65535.
                // Only the first such mapping is reported.
                const uint32_t last = m.cid + (CMap::Value(m.high) - CMap::Value(m.low));
                if (m.cid > 65535 || last > 65535) {
                    c_.findings.Error("6.1.13", "Die CMap der " + what_ + " bildet auf die CID " +
                                                    plain::Digits(std::max(m.cid, last)) + " ab (höchstens 65535)");
                    break;
                }
            }
            QPDFObjectHandle info = d.getKey("/CIDSystemInfo");
            if (info.isDictionary()) {
                cmapOrdering = Text(info.getKey("/Registry")) + "-" + Text(info.getKey("/Ordering"));
                if (info.getKey("/Supplement").isInteger()) cmapSupplement = info.getKey("/Supplement").getIntValue();
            }
        }
        // 6.2.11.3.1: the CMap and the CIDFont speak of the same character collection.
        QPDFObjectHandle info = cid.getKey("/CIDSystemInfo");
        // Skipped for Identity CMaps and when the CMap's collection is unknown. The font's
        // Registry-Ordering must equal the CMap's, and the font's /Supplement must not exceed the
        // CMap's.
        if (!cmap.identity && !cmapOrdering.empty() && info.isDictionary()) {
            const std::string fontOrdering = Text(info.getKey("/Registry")) + "-" + Text(info.getKey("/Ordering"));
            if (fontOrdering != cmapOrdering) {
                c_.findings.Error("6.2.11.3.1", "Die CIDSystemInfo der " + what_ + " (" + fontOrdering +
                                                    ") passt nicht zur CMap (" + cmapOrdering + ")");
            } else if (cmapSupplement >= 0 && info.getKey("/Supplement").isInteger() &&
                       info.getKey("/Supplement").getIntValue() > cmapSupplement) {
                c_.findings.Error("6.2.11.3.1", "Die Supplement-Nummer der CIDSystemInfo der " + what_ +
                                                    " ist größer als die der CMap");
            }
        }
        QPDFObjectHandle descriptor = cid.getKey("/FontDescriptor");
        // Runs after the collection check, so that check also covers fonts that are not embedded.
        if (NotEmbedded(descriptor, use)) return;
        // 6.2.11.3.2: how CIDs find glyphs in a TrueType program.
        QPDFObjectHandle map = cid.getKey("/CIDToGIDMap");
        // A CIDFontType2 needs /CIDToGIDMap as /Identity or a stream. The message tells a missing
        // entry from one of the wrong kind.
        if (cidType == "CIDFontType2" && !map.isStream() && !map.isNameAndEquals("/Identity")) {
            c_.findings.Error("6.2.11.3.2",
                              map.isNull() ? "Die CID-" + what_ + " (CIDFontType2) hat keine /CIDToGIDMap"
                                           : "Die /CIDToGIDMap der " + what_ + " ist weder Identity noch ein Stream");
        }
        QPDFObjectHandle stream;
        FontProgram* program = Program(descriptor, stream);
        if (program == nullptr) return;
        std::string gidMap;
        // Two bytes per CID, read up to 2 << 20 bytes. If reading fails, gidMap stays empty and
        // every CID maps to GID 0.
        if (map.isStream()) c_.StreamData(map, gidMap, 2u << 20);
        // For CIDFontType2 the GID is the CID, or the big-endian pair at offset 2×CID of the map;
        // CID 3 reads bytes 6 and 7, so 0x00 0x2A gives GID 42. A CID beyond the map gives 0. The
        // glyph counts as present when its GID is below the glyph count. CID-keyed programs count
        // a CID as present when FreeType can load it as a glyph index, and other programs when the
        // CID is below the glyph count.
        auto glyphOf = [&](uint32_t cidValue, bool& present) -> FT_UInt {
            present = true;
            if (cidType == "CIDFontType2") {
                FT_UInt gid = cidValue;
                if (map.isStream()) {
                    gid = 2 * cidValue + 1 < gidMap.size() ? static_cast<unsigned char>(gidMap[2 * cidValue]) << 8 |
                                                                 static_cast<unsigned char>(gidMap[2 * cidValue + 1])
                                                           : 0;
                }
                present = gid < static_cast<FT_UInt>(program->Glyphs());
                return gid;
            }
            if (program->CidKeyed()) {
                present = FT_Load_Glyph(program->Face(), cidValue, FT_LOAD_NO_SCALE) == 0;
                return cidValue;
            }
            present = cidValue < static_cast<uint32_t>(program->Glyphs());
            return cidValue;
        };
        // Runs before the `known` test, so /CIDSet is also checked for predefined non-Identity
        // CMaps, whose strings are never decoded.
        CidSet(descriptor, cidType, *program, map, gidMap);
        if (!cmap.known) return;
        std::vector<uint32_t> cids;
        for (const std::string& s : use.strings) cmap.Decode(s, cids);
        // Each distinct CID is checked once, however often the strings show it.
        std::set<uint32_t> distinct(cids.begin(), cids.end());
        // /DW defaults to 1000. Widths() expands /W into one entry per CID.
        const double dw = cid.getKey("/DW").isNumber() ? cid.getKey("/DW").getNumericValue() : 1000;
        std::map<uint32_t, double> widths = Widths(cid.getKey("/W"));
        for (uint32_t c : distinct) {
            bool present = false;
            const FT_UInt glyph = glyphOf(c, present);
            // CID 0 always shows .notdef. For CIDFontType2, a present GID of 0 also counts as
            // .notdef, for example from a zero map entry or a CID beyond the map.
            if (c == 0 || (present && glyph == 0 && cidType == "CIDFontType2")) {
                c_.findings.Error("6.2.11.8",
                                  "Die " + what_ + " zeigt den Glyph .notdef (CID " + plain::Digits(c) + ")");
                continue;
            }
            if (!present) {
                if (use.rendered) {
                    c_.findings.Error("6.2.11.4.1", "Das Schriftprogramm der " + what_ +
                                                        " enthält keinen Glyph für die CID " + plain::Digits(c));
                }
                continue;
            }
            if (!use.rendered) continue;
            double advance = 0;
            if (!program->Advance(glyph, advance)) continue;
            auto w = widths.find(c);
            CompareWidth(w == widths.end() ? dw : w->second, advance, c);
        }
    }

    // /W mixes two forms: "c [w1 w2 …]" gives consecutive CIDs from c, and "c1 c2 w" gives every
    // CID from c1 to c2. Example: [1 [500 600] 10 12 300] gives 1→500, 2→600, and 10, 11, 12→300.
    // Parsing stops at the first item of neither form, and the result is capped at 200,000
    // entries.
    static std::map<uint32_t, double> Widths(QPDFObjectHandle w) {
        std::map<uint32_t, double> out;
        if (!w.isArray()) return out;
        const int n = w.getArrayNItems();
        for (int i = 0; i < n && out.size() < 200000;) {
            QPDFObjectHandle first = w.getArrayItem(i);
            if (!first.isInteger() || i + 1 >= n) break;
            QPDFObjectHandle second = w.getArrayItem(i + 1);
            const long long start = first.getIntValue();
            if (second.isArray()) {
                for (int k = 0; k < second.getArrayNItems(); ++k) {
                    if (second.getArrayItem(k).isNumber())
                        out[static_cast<uint32_t>(start + k)] = second.getArrayItem(k).getNumericValue();
                }
                i += 2;
            } else if (i + 2 < n && second.isInteger() && w.getArrayItem(i + 2).isNumber()) {
                const double value = w.getArrayItem(i + 2).getNumericValue();
                for (long long c = start; c <= second.getIntValue() && out.size() < 200000; ++c)
                    out[static_cast<uint32_t>(c)] = value;
                i += 3;
            } else {
                break;
            }
        }
        return out;
    }

    // 6.2.11.4.2: CIDSet names every CID of the program.
    void CidSet(QPDFObjectHandle descriptor, const std::string& cidType, const FontProgram& p, QPDFObjectHandle map,
                const std::string& gidMap) {
        QPDFObjectHandle set = descriptor.getKey("/CIDSet");
        if (!set.isStream()) return;
        std::string bits;
        if (!c_.StreamData(set, bits, 1u << 20)) return;
        auto has = [&](uint32_t cid) {
            return cid / 8 < bits.size() && (static_cast<unsigned char>(bits[cid / 8]) & (0x80 >> (cid % 8))) != 0;
        };
        std::vector<uint32_t> present;
        if (cidType == "CIDFontType2") {
            if (map.isStream()) {
                for (uint32_t cid = 0; 2 * cid + 1 < gidMap.size(); ++cid) {
                    const unsigned gid = static_cast<unsigned char>(gidMap[2 * cid]) << 8 |
                                         static_cast<unsigned char>(gidMap[2 * cid + 1]);
                    if (gid != 0 && gid < static_cast<unsigned>(p.Glyphs())) present.push_back(cid);
                }
            } else {
                for (long g = 0; g < p.Glyphs(); ++g) present.push_back(static_cast<uint32_t>(g));
            }
        } else if (p.CidKeyed()) {
            for (long g = 0; g < p.Glyphs(); ++g) {
                FT_UInt cid = 0;
                if (FT_Get_CID_From_Glyph_Index(p.Face(), static_cast<FT_UInt>(g), &cid) == 0) present.push_back(cid);
            }
        } else {
            for (long g = 0; g < p.Glyphs(); ++g) present.push_back(static_cast<uint32_t>(g));
        }
        for (uint32_t cid : present) {
            if (cid != 0 && !has(cid)) {
                c_.findings.Error("6.2.11.4.2", "/CIDSet der " + what_ + " nennt die CID " + plain::Digits(cid) +
                                                    " des Schriftprogramms nicht");
                return;
            }
        }
    }

    // 6.2.11.5 for Type 3 fonts: Widths against the glyph procedures' d0/d1.
    void Type3(FontUse& use) {
        QPDFObjectHandle font = use.font;
        QPDFObjectHandle procs = font.getKey("/CharProcs");
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        QPDFObjectHandle widths = font.getKey("/Widths");
        const long long first = font.getKey("/FirstChar").isInteger() ? font.getKey("/FirstChar").getIntValue() : 0;
        if (!procs.isDictionary() || !encoding.isDictionary() || !widths.isArray()) return;
        std::array<std::string, 256> names;
        QPDFObjectHandle d = encoding.getKey("/Differences");
        if (d.isArray()) {
            int code = 0;
            for (int i = 0; i < d.getArrayNItems(); ++i) {
                QPDFObjectHandle item = d.getArrayItem(i);
                if (item.isInteger()) code = static_cast<int>(item.getIntValue());
                else if (item.isName() && code >= 0 && code < 256) names[code++] = item.getName();
            }
        }
        for (uint32_t code : use.codes) {
            if (names[code].empty()) continue;
            QPDFObjectHandle proc = procs.getKey(names[code]);
            if (!proc.isStream()) continue;
            std::string data;
            if (!c_.StreamData(proc, data, 1u << 20)) continue;
            Lexer lex(data);
            std::vector<double> numbers;
            for (int n = 0; n < 16; ++n) {
                Token t = lex.Next();
                if (t.type == Token::Type::Integer) numbers.push_back(static_cast<double>(t.integer));
                else if (t.type == Token::Type::Real) numbers.push_back(t.real);
                else if (t.type == Token::Type::Keyword) {
                    if ((t.value == "d0" || t.value == "d1") && !numbers.empty() &&
                        static_cast<long long>(code) >= first &&
                        static_cast<long long>(code) - first < widths.getArrayNItems()) {
                        QPDFObjectHandle w = widths.getArrayItem(static_cast<int>(code - first));
                        const double wx = t.value == "d0"
                                              ? numbers[numbers.size() - 2 < numbers.size() ? numbers.size() - 2 : 0]
                                              : numbers[numbers.size() >= 6 ? numbers.size() - 6 : 0];
                        if (w.isNumber() && std::abs(w.getNumericValue() - wx) > 0.001 * std::max(1.0, std::abs(wx))) {
                            c_.findings.Error("6.2.11.5", "Die Breite des Glyphs " + Quote(NameText(names[code])) +
                                                              " in der Type-3-" + what_ +
                                                              " weicht von seiner Glyphbeschreibung ab");
                        }
                    }
                    break;
                }
            }
        }
    }

    // Holds the findings and the StreamData reader, and must outlive this object.
    Context& c_;
    std::string name_, what_;
    // Keyed by object id, so a program shared by several fonts is read once per document. The
    // shared_ptrs keep programs alive after the thread cache drops them.
    std::map<QPDFObjGen, std::shared_ptr<FontProgram>> programs_;
};

}  // namespace

// One FontRules serves all uses, so programs read for one font are reused by the next. A
// std::exception thrown while checking a font ends the checks of that font only; findings already
// reported for it stay.
void CheckFonts(Context& c, FontUses& uses) {
    FontRules rules(c);
    for (auto& [og, use] : uses.All()) {
        try {
            rules.Check(use);
        } catch (const std::exception&) {
            // A font QPDF cannot read further is judged no further.
        }
    }
}

}  // namespace sx::pdfa
