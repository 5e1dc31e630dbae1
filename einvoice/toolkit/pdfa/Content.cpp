// The walk over content streams: graphics state, resources, what is painted
// with which colour space, XObjects, patterns, Type 3 glyphs, inline images
// and text (6.2.2, 6.2.4 to 6.2.10, the font use of 6.2.11, 6.1.13).
#include "PlainText.h"
#include "pdfa/Chars.h"
#include "pdfa/Graphics.h"
#include "pdfa/Rules.h"

#include <array>
#include <cmath>

namespace sx::pdfa {

namespace {

// Checks the content streams of pages, appearance streams, forms, tiling patterns and Type 3 glyph
// procedures. Walk tokenises each stream with Lexer, collects operands and hands each operator
// keyword to Operator. Operator keeps a stack of graphics states (colour spaces, patterns,
// overprint, text render mode, font). Painting operators pass the current colour space to
// colours_, and text operators record font codes in fonts_. XObjects, patterns, shadings and Type
// 3 fonts recurse into their own streams under a nested Scope, which resolves resources and
// reports any use of inherited ones. Member sets (walked_, pagesWalked_, statesChecked_,
// imagesChecked_, metadataSeen_) keep indirect objects from being judged twice and carry their
// transparency fact to later users.
constexpr size_t kMaxContentBytes = 16u << 20;
// Content interpreted per document at most; beyond it the rest is not judged.
constexpr size_t kMaxContentTotal = 64u << 20;
// Compared in Walk, Form, Pattern and Type3. Each form, pattern and glyph procedure adds one
// level, and streams beyond the limit are skipped without a finding.
constexpr int kMaxDepth = 12;  // forms within forms within patterns ...
// The stack holds the base state plus one entry per open q. The error fires once the size exceeds
// 29, so on the 29th nested q and again on every deeper one.
constexpr int kMaxGraphicsNesting = 28;
// Operands past this count are dropped without a finding. Entries inside an open array or
// dictionary are not counted against it.
constexpr size_t kMaxOperandStack = 1u << 16;

// Operator reports any keyword missing from this set. BI is handled in Walk before Operator sees
// it.
const std::set<std::string, std::less<>>& KnownOperators() {
    static const std::set<std::string, std::less<>> ops = {
        "b",  "B",  "b*", "B*", "BDC", "BI",  "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0",
        "d1", "Do", "DP", "EI", "EMC", "ET",  "EX",  "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",
        "ID", "j",  "J",  "K",  "k",   "l",   "m",   "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg",
        "ri", "s",  "S",  "SC", "sc",  "SCN", "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ",
        "TL", "Tm", "Tr", "Ts", "Tw",  "Tz",  "v",   "w",  "W",  "W*", "y",  "'",  "\""};
    return ops;
}

// Compares the intent without a leading slash, the form that content operand text and NameText
// results have here.
bool IsStandardIntent(const std::string& intent) {
    return intent == "RelativeColorimetric" || intent == "AbsoluteColorimetric" || intent == "Perceptual" ||
           intent == "Saturation";
}

// Compares names with their leading slash, as QPDF's getName returns them.
bool IsStandardBlendMode(const std::string& mode) {
    static const std::set<std::string, std::less<>> modes = {
        "/Normal",    "/Compatible", "/Multiply",   "/Screen",    "/Overlay",   "/Darken",
        "/Lighten",   "/ColorDodge", "/ColorBurn",  "/HardLight", "/SoftLight", "/Difference",
        "/Exclusion", "/Hue",        "/Saturation", "/Color",     "/Luminosity"};
    return modes.count(mode) > 0;
}

// Inline image abbreviations of colour spaces and filters.
std::string InlineColourSpace(const std::string& name) {
    // Expands abbreviations and adds a slash to anything else, so "RGB" gives "/DeviceRGB" and a
    // resource name "CS0" gives "/CS0". Callers strip the slash with substr(1) when they need
    // operand text again.
    if (name == "G") return "/DeviceGray";
    if (name == "RGB") return "/DeviceRGB";
    if (name == "CMYK") return "/DeviceCMYK";
    if (name == "I") return "/Indexed";
    return "/" + name;
}

// Gives only the object number, without the generation, for use in messages.
std::string Obj(QPDFObjectHandle o) {
    return o.isIndirect() ? plain::Digits(o.getObjectID()) : std::string("(direkt)");
}

// An operand as a QPDF object, for colour spaces written into inline images.
QPDFObjectHandle ToObject(const Operand& o, int depth = 0) {
    // Nesting deeper than 16 gives null. Real, Bool and Dict operands also fall to null through
    // the default case, so an array holding them carries null in those places.
    if (depth > 16) return QPDFObjectHandle::newNull();
    switch (o.type) {
        case Operand::Type::Name: return QPDFObjectHandle::newName("/" + o.text);
        case Operand::Type::Integer: return QPDFObjectHandle::newInteger(o.integer);
        case Operand::Type::String: return QPDFObjectHandle::newString(o.text);
        case Operand::Type::Array: {
            QPDFObjectHandle a = QPDFObjectHandle::newArray();
            for (const Operand& i : o.items) a.appendItem(ToObject(i, depth + 1));
            return a;
        }
        default: return QPDFObjectHandle::newNull();
    }
}

}  // namespace

// Indirect fonts are keyed by object and generation, so all uses of one font object collect in one
// FontUse. Direct fonts get keys with object numbers -1, -2, ... taken from the size of direct_,
// which cannot meet the positive numbers of indirect objects.
FontUse& FontUses::Of(QPDFObjectHandle font) {
    if (!font.isIndirect()) {
        direct_.emplace_back();
        // Direct fonts are rare; each use stands alone and is checked by itself.
        auto& use = uses_[QPDFObjGen(-static_cast<int>(direct_.size()), 0)];
        use.font = font;
        return use;
    }
    auto& use = uses_[font.getObjGen()];
    use.font = font;
    return use;
}

// A fresh State is built for every stream in Walk. Colours, overprint and font set before a Do, a
// pattern or a glyph are therefore not carried into the inner stream, which starts again from
// DeviceGray.
struct Walker::State {
    struct Graphics {
        // DeviceGray is the PDF initial colour space for both fill and stroke.
        QPDFObjectHandle fillSpace = QPDFObjectHandle::newName("/DeviceGray");
        QPDFObjectHandle strokeSpace = QPDFObjectHandle::newName("/DeviceGray");
        QPDFObjectHandle fillPattern, strokePattern;
        bool fillSet = false, strokeSet = false;  // set by an operator, not the initial DeviceGray
        // Text render modes 3 and 7 are the invisible ones; ShowText treats them so.
        int textRender = 0;
        QPDFObjectHandle font;
        std::string fontName;
        bool overprintStroke = false, overprintFill = false;
        int overprintMode = 0;
    };
    // Starts with one entry, and Q never pops the last one, so g() always has a state to return.
    std::vector<Graphics> stack{Graphics{}};
    // Colour spaces already judged in this stream (name or object, overprint):
    // painting again with them changes nothing.
    std::set<std::string> judged;
    Graphics& g() { return stack.back(); }
    int compatibility = 0;  // BX nesting
    bool uncolouredGlyph = false;  // a Type 3 glyph begun with d1
};

// Collects each indirect metadata stream once, in the order first met. Direct metadata streams are
// not collected.
void Walker::NoteMetadata(QPDFObjectHandle dict) {
    if (!dict.isDictionary() && !dict.isStream()) return;
    QPDFObjectHandle d = dict.isStream() ? dict.getDict() : dict;
    QPDFObjectHandle m = d.getKey("/Metadata");
    if (m.isStream() && m.isIndirect() && metadataSeen_.insert(m.getObjGen()).second) metadata_.push_back(m);
}

// The category carries its slash, the name does not. A scope with its own dictionary is the only
// place searched: a missing entry returns an uninitialised handle and the parents are never
// consulted.
QPDFObjectHandle Walker::Resource(const Scope& scope, const char* category, const std::string& name) {
    const std::string key = "/" + name;
    if (scope.resources.isDictionary()) {
        QPDFObjectHandle dict = scope.resources.getKey(category);
        if (dict.isDictionary() && dict.hasKey(key)) return dict.getKey(key);
        return {};
    }
    // A stream without resources of its own must not use those around it.
    for (const Scope* s = scope.parent; s != nullptr; s = s->parent) {
        // Parents without a dictionary are passed over. In a chain of form, form without
        // resources, page, the page's entry is found and reported.
        if (!s->resources.isDictionary()) continue;
        QPDFObjectHandle dict = s->resources.getKey(category);
        if (dict.isDictionary() && dict.hasKey(key)) {
            c_.findings.Error("6.2.2", "Der Inhalt von " + scope.where +
                                           " hat kein eigenes Ressourcen-Wörterbuch und nutzt " + NameText(category) +
                                           " " + Quote(name) + " aus den umgebenden Ressourcen");
            return dict.getKey(key);
        }
    }
    return {};
}

// Uses the page's own /Resources or, failing that, the nearest ancestor's. The tree scope lives in
// this frame and is pointed to by scope.parent only for the length of the walk.
void Walker::WalkPage(QPDFObjectHandle page, int number, PageFacts& facts) {
    Scope scope;
    scope.page = number;
    scope.where = "Seite " + plain::Digits(number);
    QPDFObjectHandle own = page.getKey("/Resources");
    Scope tree;
    if (own.isDictionary()) {
        scope.resources = own;
    } else {
        // Resources inherited from the page tree: a parent scope, so that a
        // use of them is reported (6.2.2).
        // At most 64 levels: a /Parent chain may run in a circle that misses the page.
        int level = 0;
        for (QPDFObjectHandle p = page.getKey("/Parent"); p.isDictionary() && level < 64;
             p = p.getKey("/Parent"), ++level) {
            if (p.getKey("/Resources").isDictionary()) {
                tree.resources = p.getKey("/Resources");
                tree.where = "Seitenbaum";
                scope.parent = &tree;
                break;
            }
            // Stops when the /Parent chain comes back to the page itself.
            if (p.getObjGen() == page.getObjGen()) break;
        }
    }
    QPDFObjectHandle contents = page.getKey("/Contents");
    // Pages that share their content and resources are judged alike: once.
    if (contents.isIndirect()) {
        // The key pairs the contents object with the resource object. Inherited, absent or direct
        // resources all key as the default QPDFObjGen.
        const QPDFObjGen res = scope.resources.isInitialized() && scope.resources.isIndirect()
                                   ? scope.resources.getObjGen()
                                   : QPDFObjGen();
        auto [it, fresh] = pagesWalked_.emplace(std::make_pair(contents.getObjGen(), res), false);
        // A repeat is skipped only when its resources are indirect or absent (inherited resources
        // leave scope.resources uninitialised). With direct own resources the default key cannot
        // tell two pages apart, so such a page is walked again.
        if (!fresh && (res.isIndirect() || !scope.resources.isInitialized())) {
            // Takes over the transparency fact stored for the earlier page.
            facts.transparency = facts.transparency || it->second;
            return;
        }
    }
    // One buffer reused for each stream of a /Contents array.
    std::string data;
    if (contents.isStream()) {
        WalkStream(contents, scope, facts, 0);
    } else if (contents.isArray()) {
        // The streams of an array are one content stream.
        std::string all;
        for (int i = 0; i < contents.getArrayNItems(); ++i) {
            QPDFObjectHandle s = contents.getArrayItem(i);
            if (!s.isStream()) continue;
            // An unreadable part is reported and left out; the remaining parts are still joined
            // and walked.
            if (!c_.StreamData(s, data, kMaxContentBytes)) {
                c_.findings.Error("6.2.2", "Ein Inhaltsstream von " + scope.where + " ist nicht lesbar");
                continue;
            }
            all += data;
            // The newline keeps a token at the end of one part from merging with a token at the
            // start of the next.
            all += '\n';
        }
        Walk(all, scope, facts, 0);
    }
    if (contents.isIndirect()) {
        const QPDFObjGen res = scope.resources.isInitialized() && scope.resources.isIndirect()
                                   ? scope.resources.getObjGen()
                                   : QPDFObjGen();
        // Stored after the walk so later pages with the same key can reuse the fact.
        pagesWalked_[std::make_pair(contents.getObjGen(), res)] = facts.transparency;
    }
}

// Appearance streams get the page scope as parent, so one without its own resources reports using
// the page's. The walk starts at depth 1. Any /Group dictionary is judged, and only /S
// /Transparency marks transparency.
void Walker::WalkAppearance(QPDFObjectHandle stream, const Scope& page, PageFacts& facts, const std::string& what) {
    if (!stream.isStream()) return;
    Scope scope;
    scope.parent = &page;
    scope.page = page.page;
    scope.where = what;
    scope.resources = stream.getDict().getKey("/Resources");
    // A non-dictionary /Resources is treated as absent, so Resource looks outward and reports what
    // it finds there.
    if (!scope.resources.isDictionary()) scope.resources = QPDFObjectHandle();
    if (stream.getDict().getKey("/Group").isDictionary()) {
        facts.transparency =
            facts.transparency || stream.getDict().getKey("/Group").getKey("/S").isNameAndEquals("/Transparency");
        Group(stream.getDict().getKey("/Group"), scope, facts);
    }
    WalkStream(stream, scope, facts, 1);
}

// Reads the decoded data up to kMaxContentBytes; a stream that cannot be read this way is reported
// and not walked.
void Walker::WalkStream(QPDFObjectHandle stream, const Scope& scope, PageFacts& facts, int depth,
                        bool type3Uncoloured) {
    std::string data;
    if (!c_.StreamData(stream, data, kMaxContentBytes)) {
        c_.findings.Error("6.2.2", "Der Inhaltsstream " + Obj(stream) + " von " + scope.where + " ist nicht lesbar");
        return;
    }
    Walk(data, scope, facts, depth, type3Uncoloured);
}

// Operands pile up in args until a keyword arrives, which either runs as an operator or starts an
// inline image. Arrays and dictionaries are built on a stack of open containers.
void Walker::Walk(std::string_view content, const Scope& scope, PageFacts& facts, int depth, bool type3Uncoloured) {
    if (depth > kMaxDepth) return;
    // The budget counts every stream of the document, since contentWalked_ is a member. With 60 MB
    // already walked, an 8 MB stream is skipped with a warning, but a later 2 MB one is still
    // walked.
    if (contentWalked_ + content.size() > kMaxContentTotal) {
        c_.findings.Warning("6.2.2", "Der Inhalt des Dokuments ist größer als " +
                                         plain::Digits(kMaxContentTotal >> 20) +
                                         " MB und wurde nicht vollständig geprüft");
        return;
    }
    contentWalked_ += content.size();
    Lexer lex(content);
    State s;
    s.uncolouredGlyph = type3Uncoloured;
    std::vector<Operand> args;
    std::vector<std::vector<Operand>> arrays;  // open arrays and dictionaries, innermost last
    std::vector<bool> isDict;
    // Inside an open container the operand goes to that container; otherwise it goes to args up to
    // the cap.
    auto push = [&](Operand o) {
        if (!arrays.empty()) {
            arrays.back().push_back(std::move(o));
        } else if (args.size() < kMaxOperandStack) {
            args.push_back(std::move(o));
        }
    };
    for (;;) {
        Token t = lex.Next();
        if (t.type == Token::Type::End) break;
        switch (t.type) {
            case Token::Type::Integer: {
                Operand o;
                o.type = Operand::Type::Integer;
                o.integer = t.integer;
                // Out-of-range integers, such as 3000000000, are reported with at most 24
                // characters of their text, and still pushed as operands.
                if (t.outOfRange || t.integer < -2147483648LL || t.integer > 2147483647LL) {
                    c_.findings.Error("6.1.13", "Die Ganzzahl " + std::string(t.raw.substr(0, 24)) + " im Inhalt von " +
                                                    scope.where + " liegt außerhalb von -2³¹ bis 2³¹-1");
                }
                push(std::move(o));
                break;
            }
            case Token::Type::Real: {
                Operand o;
                o.type = Operand::Type::Real;
                o.real = t.real;
                push(std::move(o));
                break;
            }
            case Token::Type::Name: {
                CheckNameLength(c_, t.value, "dem Inhalt von " + scope.where);
                Operand o;
                o.type = Operand::Type::Name;
                o.text = std::move(t.value);
                push(std::move(o));
                break;
            }
            case Token::Type::String:
            case Token::Type::HexString: {
                if (t.hexOddCount)
                    c_.findings.Error("6.1.6", "Eine hexadezimale Zeichenkette im Inhalt von " + scope.where +
                                                   " hat eine ungerade Zahl von Ziffern");
                if (t.hexBadCharacter)
                    c_.findings.Error("6.1.6", "Eine hexadezimale Zeichenkette im Inhalt von " + scope.where +
                                                   " enthält andere Zeichen als 0-9, A-F");
                // The length is taken from the token value as the lexer gives it.
                if (t.value.size() > 32767) {
                    c_.findings.Error("6.1.13", "Eine Zeichenkette im Inhalt von " + scope.where + " ist " +
                                                    plain::Digits(t.value.size()) + " Bytes lang (höchstens 32767)");
                }
                Operand o;
                o.type = Operand::Type::String;
                o.text = std::move(t.value);
                push(std::move(o));
                break;
            }
            case Token::Type::ArrayOpen:
            case Token::Type::DictOpen:
                // Beyond 64 open containers no new one is opened. Its contents fall into the
                // enclosing container, and its close token then closes that enclosing one.
                if (arrays.size() < 64) {
                    arrays.emplace_back();
                    isDict.push_back(t.type == Token::Type::DictOpen);
                }
                break;
            case Token::Type::ArrayClose:
            case Token::Type::DictClose: {
                // A close token with nothing open is ignored.
                if (arrays.empty()) break;
                Operand o;
                std::vector<Operand> items = std::move(arrays.back());
                const bool dict = isDict.back();
                arrays.pop_back();
                isDict.pop_back();
                if (dict) {
                    o.type = Operand::Type::Dict;
                    // Keys and values are taken in pairs, and a pair whose key is not a name is
                    // dropped. << /A 1 2 >> gives A = 1; the odd trailing 2 is lost.
                    for (size_t i = 0; i + 1 < items.size(); i += 2) {
                        if (items[i].type == Operand::Type::Name)
                            o.entries.emplace_back(items[i].text, std::move(items[i + 1]));
                    }
                } else {
                    o.type = Operand::Type::Array;
                    o.items = std::move(items);
                }
                push(std::move(o));
                break;
            }
            case Token::Type::Keyword: {
                // Inside containers every keyword becomes an operand: true and false as Bool, any
                // other as a default Operand. Operators never run there.
                if (!arrays.empty()) {
                    // true, false, null inside arrays and dictionaries
                    Operand o;
                    if (t.value == "true" || t.value == "false") {
                        o.type = Operand::Type::Bool;
                        o.boolean = t.value == "true";
                    }
                    push(std::move(o));
                    break;
                }
                // At top level true, false and null are operands, not operators; null gives a
                // default Operand.
                if (t.value == "true" || t.value == "false" || t.value == "null") {
                    Operand o;
                    if (t.value != "null") {
                        o.type = Operand::Type::Bool;
                        o.boolean = t.value == "true";
                    }
                    push(std::move(o));
                    break;
                }
                if (t.value == "BI") {
                    // Inline image: key-value pairs up to ID, the data up to EI.
                    Operand dict;
                    dict.type = Operand::Type::Dict;
                    std::vector<Operand> items;
                    // Reads at most 1000 tokens of keys and values before ID, stopping early at ID
                    // or the end of data.
                    for (int n = 0; n < 1000; ++n) {
                        Token k = lex.Next();
                        if (k.type == Token::Type::End || (k.type == Token::Type::Keyword && k.value == "ID")) break;
                        Operand o;
                        // Any keyword value becomes Bool, true only for "true". Array values are
                        // read one level deep with names, integers and strings. Other tokens,
                        // reals among them, give a default Operand.
                        if (k.type == Token::Type::Name) o.type = Operand::Type::Name, o.text = k.value;
                        else if (k.type == Token::Type::Integer) o.type = Operand::Type::Integer, o.integer = k.integer;
                        else if (k.type == Token::Type::Keyword)
                            o.type = Operand::Type::Bool, o.boolean = k.value == "true";
                        else if (k.type == Token::Type::ArrayOpen) {
                            o.type = Operand::Type::Array;
                            for (int m = 0; m < 1000; ++m) {
                                Token a = lex.Next();
                                if (a.type == Token::Type::ArrayClose || a.type == Token::Type::End) break;
                                Operand i;
                                if (a.type == Token::Type::Name) i.type = Operand::Type::Name, i.text = a.value;
                                else if (a.type == Token::Type::Integer)
                                    i.type = Operand::Type::Integer, i.integer = a.integer;
                                else if (a.type == Token::Type::String || a.type == Token::Type::HexString)
                                    i.type = Operand::Type::String, i.text = a.value;
                                o.items.push_back(std::move(i));
                            }
                        }
                        items.push_back(std::move(o));
                    }
                    for (size_t i = 0; i + 1 < items.size(); i += 2) {
                        if (items[i].type == Operand::Type::Name)
                            dict.entries.emplace_back(items[i].text, std::move(items[i + 1]));
                    }
                    // The data: after one white-space byte, up to white space, EI and a delimiter or white space.
                    size_t p = lex.Pos() + 1;
                    const std::string_view d = lex.Data();
                    size_t end = std::string_view::npos;
                    // Takes the first EI preceded by white space and followed by white space, a
                    // delimiter or the end of data. "...\nEI Q" matches there, while "EIx" inside
                    // the data is passed over.
                    for (size_t q = d.find("EI", p); q != std::string_view::npos; q = d.find("EI", q + 1)) {
                        const bool before = q > 0 && IsPdfWhite(static_cast<unsigned char>(d[q - 1]));
                        const bool after = q + 2 >= d.size() || IsPdfWhite(static_cast<unsigned char>(d[q + 2])) ||
                                           IsDelimiter(static_cast<unsigned char>(d[q + 2]));
                        if (before && after) {
                            end = q + 2;
                            break;
                        }
                    }
                    // The image is judged before the lexer moves past its data.
                    InlineImage(dict, s, scope, facts);
                    // Without a matching EI the rest of the stream is skipped.
                    lex.Seek(end == std::string_view::npos ? d.size() : end);
                    // Clears operands left before BI so they never reach the next operator.
                    args.clear();
                    break;
                }
                // Every other keyword is an operator, judged with the operands collected since the
                // previous one.
                Operator(t.value, args, s, scope, facts, depth);
                args.clear();
                break;
            }
            default: break;
        }
    }
}

// Unknown keywords are reported even between BX and EX, where the message notes the compatibility
// section. They have no further effect.
void Walker::Operator(const std::string& op, std::vector<Operand>& args, State& s, const Scope& scope, PageFacts& facts,
                      int depth) {
    if (KnownOperators().count(op) == 0) {
        c_.findings.Error("6.2.2", "Der Inhalt von " + scope.where + " enthält den unbekannten Operator " + Quote(op) +
                                       (s.compatibility > 0 ? " (zwischen BX und EX)" : ""));
        return;
    }
    // Gives an empty string when the operand is missing or not a name.
    auto name = [&](size_t i) -> std::string {
        return i < args.size() && args[i].type == Operand::Type::Name ? args[i].text : std::string();
    };
    auto& g = s.g();
    // The switch on the first character only serves q and Q.
    const char c0 = op[0];
    switch (c0) {
        case 'q':
            if (op == "q") {
                // Pushes a copy of the current state; Q restores the outer state by popping it.
                s.stack.push_back(s.g());
                if (s.stack.size() > kMaxGraphicsNesting + 1) {
                    c_.findings.Error("6.1.13",
                                      "Der Inhalt von " + scope.where + " schachtelt Grafikzustände (q) tiefer als 28");
                }
            }
            return;
        case 'Q':
            // An unbalanced Q is ignored, keeping the base state.
            if (s.stack.size() > 1) s.stack.pop_back();
            return;
        default: break;
    }
    if (op == "BX") {
        ++s.compatibility;
    } else if (op == "EX") {
        if (s.compatibility > 0) --s.compatibility;
    } else if (op == "cs" || op == "CS") {
        const std::string n = name(0);
        QPDFObjectHandle space;
        // Device families and Pattern are taken as they are. Other names are looked up, and an
        // unresolved one stays a bare name, so "CS1" missing from the resources reaches colours_
        // as /CS1 when something is painted.
        if (n == "DeviceGray" || n == "DeviceRGB" || n == "DeviceCMYK" || n == "Pattern") {
            space = QPDFObjectHandle::newName("/" + n);
        } else if (!n.empty()) {
            space = Resource(scope, "/ColorSpace", n);
            if (!space.isInitialized()) space = QPDFObjectHandle::newName("/" + n);
        }
        // Setting a colour space clears the pattern. An empty name leaves the space uninitialised.
        if (op == "cs") g.fillSpace = space, g.fillPattern = {}, g.fillSet = true;
        else g.strokeSpace = space, g.strokePattern = {}, g.strokeSet = true;
    } else if (op == "g" || op == "rg" || op == "k") {
        g.fillSpace = QPDFObjectHandle::newName(op == "g" ? "/DeviceGray" : op == "rg" ? "/DeviceRGB" : "/DeviceCMYK");
        g.fillPattern = {};
        g.fillSet = true;
    } else if (op == "G" || op == "RG" || op == "K") {
        g.strokeSpace = QPDFObjectHandle::newName(op == "G"    ? "/DeviceGray"
                                                  : op == "RG" ? "/DeviceRGB"
                                                               : "/DeviceCMYK");
        g.strokePattern = {};
        g.strokeSet = true;
    } else if (op == "scn" || op == "SCN") {
        // The pattern name is the last operand. An unresolved name leaves the pattern
        // uninitialised, so Paint does not walk it.
        if (!args.empty() && args.back().type == Operand::Type::Name) {
            QPDFObjectHandle pattern = Resource(scope, "/Pattern", args.back().text);
            (op == "scn" ? g.fillPattern : g.strokePattern) = pattern;
        }
    } else if (op == "f" || op == "F" || op == "f*") {
        PaintFill(s, scope, facts, depth);
    } else if (op == "S" || op == "s") {
        PaintStroke(s, scope, facts, depth);
    } else if (op == "B" || op == "B*" || op == "b" || op == "b*") {
        PaintFill(s, scope, facts, depth);
        PaintStroke(s, scope, facts, depth);
    } else if (op == "sh") {
        // sh paints without Paint: it is not deduplicated and ignores overprint and the d1 glyph
        // state.
        QPDFObjectHandle shading = Resource(scope, "/Shading", name(0));
        if (shading.isInitialized()) Shading(shading, scope, facts);
    } else if (op == "Tr") {
        // A real operand is truncated, so 2.9 gives mode 2.
        if (!args.empty() && args[0].IsNumber()) g.textRender = static_cast<int>(args[0].Number());
    } else if (op == "Tf") {
        g.fontName = name(0);
        // An unresolved font leaves g.font uninitialised, and ShowText then ignores the text.
        g.font = g.fontName.empty() ? QPDFObjectHandle() : Resource(scope, "/Font", g.fontName);
    } else if (op == "Tj" || op == "'") {
        // Both Tj and ' show their last operand.
        if (!args.empty()) ShowText(args.back(), s, scope, facts, depth);
    } else if (op == "\"") {
        // " shows its third operand, after word and character spacing.
        if (args.size() >= 3) ShowText(args[2], s, scope, facts, depth);
    } else if (op == "TJ") {
        if (!args.empty() && args[0].type == Operand::Type::Array) {
            // TJ is judged as one string made of its string elements; the kerning numbers are
            // dropped.
            Operand all;
            all.type = Operand::Type::String;
            for (const Operand& i : args[0].items) {
                if (i.type == Operand::Type::String) all.text += i.text;
            }
            ShowText(all, s, scope, facts, depth);
        }
    } else if (op == "gs") {
        QPDFObjectHandle gs = Resource(scope, "/ExtGState", name(0));
        // Only a dictionary is applied; an unresolved name changes nothing.
        if (gs.isDictionary()) ExtGState(gs, s, scope, facts, depth);
    } else if (op == "ri") {
        Intent("6.2.2", name(0), "dem Operator ri auf " + scope.where);
    } else if (op == "Do") {
        const std::string n = name(0);
        QPDFObjectHandle x = Resource(scope, "/XObject", n);
        // Only a stream is handed on; other values are ignored.
        if (x.isStream()) XObject(x, n, s, scope, facts, depth);
    } else if (op == "d0") {
        // d0 marks a coloured glyph, d1 one whose paints take the colour of the showing text, and
        // Paint then ignores them.
        s.uncolouredGlyph = false;
    } else if (op == "d1") {
        s.uncolouredGlyph = true;
    } else if (op == "BDC" || op == "DP") {
        // Properties by name: the resource must be there, nothing else to check.
    }
}

// Every paint runs through here. Tiling patterns are deduplicated inside Pattern; shading patterns
// are checked on every paint.
void Walker::Paint(State& s, QPDFObjectHandle space, QPDFObjectHandle pattern, bool overprint, const Scope& scope,
                   PageFacts& facts, int depth) {
    if (s.uncolouredGlyph) return;  // a d1 glyph takes the colour of the text that shows it
    if (pattern.isInitialized() && (pattern.isDictionary() || pattern.isStream()))
        Pattern(pattern, scope, facts, depth);
    std::string key;
    // Names key by name, indirect spaces by object and generation. A direct array gives an empty
    // key and is passed to colours_ on every paint.
    if (space.isName()) key = space.getName();
    else if (space.isIndirect()) key = plain::Digits(space.getObjectID()) + " " + plain::Digits(space.getGeneration());
    // The "+" keeps overprinted use apart. /DeviceCMYK filled once without and once with overprint
    // reaches colours_ twice, and a third fill reaches it no more.
    if (!key.empty() && !s.judged.insert(key + (overprint ? "+" : "")).second) return;
    colours_.Use(space, scope, overprint);
}

void Walker::PaintFill(State& s, const Scope& scope, PageFacts& facts, int depth) {
    auto& g = s.g();
    // Overprint counts only with mode 1, so /op true with /OPM 0 is judged as no overprint.
    Paint(s, g.fillSpace, g.fillPattern, g.overprintFill && g.overprintMode == 1, scope, facts, depth);
}

void Walker::PaintStroke(State& s, const Scope& scope, PageFacts& facts, int depth) {
    auto& g = s.g();
    Paint(s, g.strokeSpace, g.strokePattern, g.overprintStroke && g.overprintMode == 1, scope, facts, depth);
}

void Walker::ShowText(const Operand& text, State& s, const Scope& scope, PageFacts& facts, int depth) {
    auto& g = s.g();
    // Without a font dictionary nothing is recorded and nothing is painted.
    if (!g.font.isDictionary()) return;
    FontUse& use = fonts_.Of(g.font);
    // The first place a font is used is kept for messages.
    if (use.where.empty()) {
        use.where = scope.where;
        use.resourceName = g.fontName;
    }
    const bool invisible = g.textRender == 3 || g.textRender == 7;
    if (!invisible) use.rendered = true;
    const bool composite = g.font.getKey("/Subtype").isNameAndEquals("/Type0");
    if (composite) {
        // Codes as the CMap reads them: kept as shown, decoded with the font later.
        if (use.stringBytes < (1u << 20)) {
            use.stringBytes += text.text.size();
            use.strings.push_back(text.text);
        }
    } else {
        // Simple fonts use one byte per code, so each byte is a code.
        for (unsigned char ch : text.text) use.codes.insert(ch);
    }
    // Type3 walks each font's glyph procedures once, whatever codes are shown here.
    if (g.font.getKey("/Subtype").isNameAndEquals("/Type3")) Type3(g.font, scope, facts, depth);
    if (invisible) return;
    // Text paints with the fill colour (modes 0, 2, 4, 6) and the stroke
    // colour (1, 2, 5, 6); a colour the content has set is taken as used by
    // text in any visible mode.
    const int mode = g.textRender;
    // In mode 1 after an rg, the fill is still judged because fillSet is true. In mode 0 with no
    // colour operator, the initial DeviceGray fill is judged.
    if (mode == 0 || mode == 2 || mode == 4 || mode == 6 || g.fillSet) PaintFill(s, scope, facts, depth);
    if (mode == 1 || mode == 2 || mode == 5 || mode == 6 || g.strokeSet) PaintStroke(s, scope, facts, depth);
}

void Walker::ExtGState(QPDFObjectHandle gs, State& s, const Scope& scope, PageFacts& facts, int depth) {
    auto& g = s.g();
    QPDFObjectHandle op = gs.getKey("/OP"), opFill = gs.getKey("/op"), opm = gs.getKey("/OPM");
    // /OP sets both directions unless /op is given. /OP true alone makes both true; /OP true with
    // /op false leaves stroke true and fill false.
    if (op.isBool()) {
        g.overprintStroke = op.getBoolValue();
        if (!opFill.isBool()) g.overprintFill = op.getBoolValue();
    }
    if (opFill.isBool()) g.overprintFill = opFill.getBoolValue();
    if (opm.isInteger()) g.overprintMode = static_cast<int>(opm.getIntValue());
    // Transparency.
    for (const char* key : {"/CA", "/ca"}) {
        QPDFObjectHandle a = gs.getKey(key);
        if (a.isNumber() && a.getNumericValue() != 1.0) facts.transparency = true;
    }
    QPDFObjectHandle bm = gs.getKey("/BM");
    std::vector<std::string> modes;
    // /BM may be a single name or an array of names; each one is judged.
    if (bm.isName()) modes.push_back(bm.getName());
    if (bm.isArray()) {
        for (int i = 0; i < bm.getArrayNItems(); ++i) {
            if (bm.getArrayItem(i).isName()) modes.push_back(bm.getArrayItem(i).getName());
        }
    }
    for (const std::string& m : modes) {
        if (!IsStandardBlendMode(m))
            c_.findings.Error("6.2.10",
                              "Der Mischmodus " + Quote(NameText(m)) + " auf " + scope.where + " ist nicht erlaubt");
        // Every mode other than Normal and Compatible marks transparency, including ones reported
        // as not allowed.
        if (m != "/Normal" && m != "/Compatible") facts.transparency = true;
    }
    QPDFObjectHandle mask = gs.getKey("/SMask");
    // A soft mask dictionary marks transparency, and its /G form is walked one level deeper.
    if (mask.isDictionary()) {
        facts.transparency = true;
        QPDFObjectHandle g2 = mask.getKey("/G");
        if (g2.isStream()) Form(g2, scope, facts, depth + 1);
    }
    // These clause 6.2.5 checks run once per indirect state and each time for direct ones.
    // Overprint, transparency and font above apply on every use.
    if (!gs.isIndirect() || statesChecked_.insert(gs.getObjGen()).second) {
        // 6.2.5: transfer functions, halftones, rendering intent.
        if (gs.hasKey("/TR"))
            c_.findings.Error("6.2.5", "Ein Grafikzustand auf " + scope.where + " enthält eine Transferfunktion (/TR)");
        QPDFObjectHandle tr2 = gs.getKey("/TR2");
        if (tr2.isInitialized() && !tr2.isNull() && !tr2.isNameAndEquals("/Default")) {
            c_.findings.Error(
                "6.2.5", "Ein Grafikzustand auf " + scope.where + " enthält /TR2 mit einem anderen Wert als Default");
        }
        if (gs.hasKey("/HTP")) c_.findings.Error("6.2.5", "Ein Grafikzustand auf " + scope.where + " enthält /HTP");
        QPDFObjectHandle ht = gs.getKey("/HT");
        if (ht.isDictionary() || ht.isStream()) {
            QPDFObjectHandle h = ht.isStream() ? ht.getDict() : ht;
            QPDFObjectHandle type = h.getKey("/HalftoneType");
            // A missing or non-integer type is reported with "?" in the message.
            if (!type.isInteger() || (type.getIntValue() != 1 && type.getIntValue() != 5)) {
                c_.findings.Error("6.2.5",
                                  "Ein Rasterverfahren auf " + scope.where + " hat den HalftoneType " +
                                      (type.isInteger() ? plain::Digits(type.getIntValue()) : std::string("?")) +
                                      " (erlaubt sind 1 und 5)");
            }
            if (h.hasKey("/HalftoneName"))
                c_.findings.Error("6.2.5", "Ein Rasterverfahren auf " + scope.where + " enthält /HalftoneName");
            // In type 5 each dictionary or stream entry is a component halftone; other keys are
            // passed over.
            if (type.isInteger() && type.getIntValue() == 5) {
                for (const std::string& key : h.getKeys()) {
                    QPDFObjectHandle component = h.getKey(key);
                    if (!component.isDictionary() && !component.isStream()) continue;
                    QPDFObjectHandle cd = component.isStream() ? component.getDict() : component;
                    if (cd.hasKey("/HalftoneName"))
                        c_.findings.Error("6.2.5", "Ein Rasterverfahren auf " + scope.where + " enthält /HalftoneName");
                    // /Default may have a transfer function or not. The four process colours must
                    // not have one, and every other colorant must.
                    const bool primary =
                        key == "/Cyan" || key == "/Magenta" || key == "/Yellow" || key == "/Black" || key == "/Default";
                    if (!primary && !cd.hasKey("/TransferFunction")) {
                        c_.findings.Error("6.2.5", "Das Rasterverfahren der Farbe " + Quote(NameText(key)) + " auf " +
                                                       scope.where + " hat keine Transferfunktion");
                    }
                    if (primary && key != "/Default" && cd.hasKey("/TransferFunction")) {
                        c_.findings.Error("6.2.5", "Das Rasterverfahren der Grundfarbe " + Quote(NameText(key)) +
                                                       " auf " + scope.where + " hat eine Transferfunktion");
                    }
                }
            }
        }
        QPDFObjectHandle ri = gs.getKey("/RI");
        if (ri.isName()) Intent("6.2.5", NameText(ri.getName()), "einem Grafikzustand auf " + scope.where);
    }
    QPDFObjectHandle font = gs.getKey("/Font");
    // A /Font array whose first item is a dictionary becomes the current font, under a marker name
    // used in messages.
    if (font.isArray() && font.getArrayNItems() >= 1 && font.getArrayItem(0).isDictionary()) {
        g.font = font.getArrayItem(0);
        g.fontName = "(Grafikzustand)";
    }
}

// The clause passed by the caller decides where the finding is filed.
void Walker::Intent(const char* clause, const std::string& intent, const std::string& what) {
    if (!IsStandardIntent(intent)) {
        c_.findings.Error(clause,
                          "Die Farbwiedergabe " + Quote(intent) + " in " + what + " ist keine der vier erlaubten");
    }
}

void Walker::XObject(QPDFObjectHandle x, const std::string& name, State& s, const Scope& scope, PageFacts& facts,
                     int depth) {
    QPDFObjectHandle d = x.getDict();
    NoteMetadata(x);
    // A missing or non-name /Subtype gives an empty string, and such an XObject is ignored.
    const std::string subtype = d.getKey("/Subtype").isName() ? d.getKey("/Subtype").getName() : "";
    if (subtype == "/Image") {
        Image(x, s, scope, facts);
    } else if (subtype == "/Form") {
        const std::string what = "Formular " + Quote(name) + " auf " + scope.where;
        // walked_ is filled by Form, so these checks run only before an indirect form's first
        // walk, and for direct forms on every use.
        if (!x.isIndirect() || walked_.count(x.getObjGen()) == 0) {
            if (d.hasKey("/OPI")) c_.findings.Error("6.2.9.1", "Das " + what + " enthält /OPI");
            if (d.getKey("/Subtype2").isNameAndEquals("/PS"))
                c_.findings.Error("6.2.9.1", "Das " + what + " hat /Subtype2 /PS");
            if (d.hasKey("/PS")) c_.findings.Error("6.2.9.1", "Das " + what + " enthält /PS");
            if (d.hasKey("/Ref")) c_.findings.Error("6.2.9.2", "Das " + what + " ist ein Referenz-XObject (/Ref)");
        }
        // Always called; Form itself decides whether the stream is walked again.
        Form(x, scope, facts, depth + 1);
    } else if (subtype == "/PS") {
        c_.findings.Error("6.2.9.3",
                          "Auf " + scope.where + " wird ein PostScript-XObject (" + Quote(name) + ") verwendet");
    }
}

// Direct objects always count as fresh. An indirect one is entered with false until Visited stores
// its fact, so an object met again while its own walk is still running stops there and contributes
// no transparency yet.
bool Walker::FirstVisit(QPDFObjectHandle o, PageFacts& facts) {
    if (!o.isIndirect()) return true;
    auto [done, fresh] = walked_.emplace(o.getObjGen(), false);
    if (!fresh) facts.transparency = facts.transparency || done->second;
    return fresh;
}

// Stores the object's own transparency for later visits and passes it up to the caller's facts.
void Walker::Visited(QPDFObjectHandle o, const PageFacts& own, PageFacts& facts) {
    if (o.isIndirect()) walked_[o.getObjGen()] = own.transparency;
    facts.transparency = facts.transparency || own.transparency;
}

// Builds the location text, e.g. "Formular 12 auf Seite 3". Non-dictionary resources stay
// uninitialised, so Resource searches outward and reports any hit.
Scope Walker::Inner(const Scope& outer, const std::string& what, QPDFObjectHandle o, QPDFObjectHandle resources) {
    Scope inner;
    inner.parent = &outer;
    inner.page = outer.page;
    inner.where = what + " " + Obj(o) + (outer.page > 0 ? " auf Seite " + plain::Digits(outer.page) : "");
    if (resources.isDictionary()) inner.resources = resources;
    return inner;
}

// The form's facts are gathered separately, so walked_ stores the transparency of this form alone
// and not that of its caller.
void Walker::Form(QPDFObjectHandle form, const Scope& scope, PageFacts& facts, int depth) {
    if (!form.isStream() || depth > kMaxDepth || !FirstVisit(form, facts)) return;
    QPDFObjectHandle d = form.getDict();
    const Scope inner = Inner(scope, "Formular", form, d.getKey("/Resources"));
    PageFacts own;
    QPDFObjectHandle group = d.getKey("/Group");
    // Only /S /Transparency groups are judged here.
    if (group.isDictionary() && group.getKey("/S").isNameAndEquals("/Transparency")) {
        own.transparency = true;
        Group(group, inner, own);
    }
    WalkStream(form, inner, own, depth);
    Visited(form, own, facts);
}

// A named group colour space is looked up only in the scope's own /ColorSpace, never in parents.
// Device names, arrays and unresolved names are passed to UseBlending as they are.
void Walker::Group(QPDFObjectHandle group, const Scope& scope, PageFacts&) {
    QPDFObjectHandle cs = group.getKey("/CS");
    if (cs.isName() && !cs.getName().empty() && cs.getName() != "/DeviceGray" && cs.getName() != "/DeviceRGB" &&
        cs.getName() != "/DeviceCMYK" && scope.resources.isDictionary()) {
        QPDFObjectHandle named = scope.resources.getKey("/ColorSpace").isDictionary()
                                     ? scope.resources.getKey("/ColorSpace").getKey(cs.getName())
                                     : QPDFObjectHandle();
        if (named.isInitialized() && !named.isNull()) cs = named;
    }
    if (cs.isInitialized() && !cs.isNull()) colours_.UseBlending(cs, scope);
}

void Walker::Image(QPDFObjectHandle image, State& s, const Scope& scope, PageFacts& facts) {
    QPDFObjectHandle d = image.getDict();
    // Property checks run once per indirect image. Transparency and colour use are judged on every
    // use.
    const bool fresh = !image.isIndirect() || imagesChecked_.insert(image.getObjGen()).second;
    const std::string what = "Bild " + Obj(image) + " auf " + scope.where;
    if (fresh) {
        if (d.hasKey("/Alternates"))
            c_.findings.Error("6.2.8.1", "Das " + what + " hat Alternativbilder (/Alternates)");
        if (d.hasKey("/OPI")) c_.findings.Error("6.2.8.1", "Das " + what + " enthält /OPI");
        if (d.getKey("/Interpolate").isBool() && d.getKey("/Interpolate").getBoolValue()) {
            c_.findings.Error("6.2.8.1", "Das " + what + " verlangt Interpolation (/Interpolate true)");
        }
        if (d.getKey("/Intent").isName()) Intent("6.2.8.1", NameText(d.getKey("/Intent").getName()), "dem " + what);
        QPDFObjectHandle bpc = d.getKey("/BitsPerComponent");
        // A missing /BitsPerComponent is not reported; only an integer outside 1, 2, 4, 8 and 16
        // is.
        if (bpc.isInteger() && bpc.getIntValue() != 1 && bpc.getIntValue() != 2 && bpc.getIntValue() != 4 &&
            bpc.getIntValue() != 8 && bpc.getIntValue() != 16) {
            c_.findings.Error("6.2.8.1",
                              "Das " + what + " hat " + plain::Digits(bpc.getIntValue()) + " Bit je Komponente");
        }
        CheckJpx(c_, image, what);
    }
    // A soft mask stream or /SMaskInData above 0 marks transparency.
    if (d.getKey("/SMask").isStream()) facts.transparency = true;
    if (d.getKey("/SMaskInData").isInteger() && d.getKey("/SMaskInData").getIntValue() > 0) facts.transparency = true;
    const bool mask = d.getKey("/ImageMask").isBool() && d.getKey("/ImageMask").getBoolValue();
    // A stencil mask paints with the current fill colour instead of a colour space of its own.
    if (mask) {
        PaintFill(s, scope, facts, 0);
        return;
    }
    QPDFObjectHandle cs = d.getKey("/ColorSpace");
    // A named space is looked up, and an unresolved name is passed on as it is.
    if (cs.isName() && cs.getName() != "/DeviceGray" && cs.getName() != "/DeviceRGB" && cs.getName() != "/DeviceCMYK") {
        QPDFObjectHandle named = Resource(scope, "/ColorSpace", NameText(cs.getName()));
        if (named.isInitialized()) cs = named;
    }
    // The image's colour space counts as overprinted under the same rule as a fill.
    if (cs.isInitialized() && !cs.isNull()) colours_.Use(cs, scope, s.g().overprintFill && s.g().overprintMode == 1);
}

void Walker::InlineImage(const Operand& dict, State& s, const Scope& scope, PageFacts& facts) {
    const std::string what = "einem eingebetteten Bild auf " + scope.where;
    // The abbreviated key wins when both forms are present; the same holds for I, IM and CS below.
    const Operand* filter = dict.Get("F") ? dict.Get("F") : dict.Get("Filter");
    if (filter != nullptr) {
        std::vector<std::string> names;
        if (filter->type == Operand::Type::Name) names.push_back(filter->text);
        for (const Operand& i : filter->items) {
            if (i.type == Operand::Type::Name) names.push_back(i.text);
        }
        for (const std::string& f : names) {
            if (f == "LZW" || f == "LZWDecode") c_.findings.Error("6.1.10", "In " + what + " wird LZWDecode verwendet");
        }
    }
    const Operand* interpolate = dict.Get("I") ? dict.Get("I") : dict.Get("Interpolate");
    if (interpolate != nullptr && interpolate->type == Operand::Type::Bool && interpolate->boolean) {
        c_.findings.Error("6.2.8.1", "Interpolation ist verlangt in " + what);
    }
    const Operand* intent = dict.Get("Intent");
    // Inline images report intents under 6.2.6, image XObjects under 6.2.8.1.
    if (intent != nullptr && intent->type == Operand::Type::Name) Intent("6.2.6", intent->text, what);
    const Operand* mask = dict.Get("IM") ? dict.Get("IM") : dict.Get("ImageMask");
    if (mask != nullptr && mask->type == Operand::Type::Bool && mask->boolean) {
        PaintFill(s, scope, facts, 0);
        return;
    }
    const Operand* cs = dict.Get("CS") ? dict.Get("CS") : dict.Get("ColorSpace");
    if (cs == nullptr) return;
    QPDFObjectHandle space;
    // A name that is not a device family is looked up, "I" included. If it is missing, space stays
    // uninitialised and no colour use is recorded.
    if (cs->type == Operand::Type::Name) {
        const std::string full = InlineColourSpace(cs->text);
        if (full == "/DeviceGray" || full == "/DeviceRGB" || full == "/DeviceCMYK") {
            space = QPDFObjectHandle::newName(full);
        } else {
            space = Resource(scope, "/ColorSpace", cs->text);
        }
    } else if (cs->type == Operand::Type::Array && !cs->items.empty()) {
        // [/I /RGB 255 <...>] becomes [/Indexed /DeviceRGB 255 <...>] before being turned into a
        // QPDF array.
        Operand copy = *cs;
        if (copy.items[0].type == Operand::Type::Name)
            copy.items[0].text = InlineColourSpace(copy.items[0].text).substr(1);
        if (copy.items.size() > 1 && copy.items[1].type == Operand::Type::Name) {
            const std::string base = InlineColourSpace(copy.items[1].text);
            if (base == "/DeviceGray" || base == "/DeviceRGB" || base == "/DeviceCMYK") {
                copy.items[1].text = base.substr(1);
            } else {
                // A named base space is replaced by its resolved object in the converted array,
                // which is then used directly.
                QPDFObjectHandle named = Resource(scope, "/ColorSpace", copy.items[1].text);
                if (named.isInitialized()) {
                    QPDFObjectHandle a = ToObject(copy);
                    a.setArrayItem(1, named);
                    colours_.Use(a, scope);
                    return;
                }
            }
        }
        space = ToObject(copy);
    }
    if (space.isInitialized()) colours_.Use(space, scope);
}

void Walker::Pattern(QPDFObjectHandle pattern, const Scope& scope, PageFacts& facts, int depth) {
    QPDFObjectHandle d = pattern.isStream() ? pattern.getDict() : pattern;
    QPDFObjectHandle type = d.getKey("/PatternType");
    // Shading patterns have no stream to walk. Their ExtGState goes to a scratch state so its
    // overprint settings stay inside the pattern, and both checks run on every paint.
    if (type.isInteger() && type.getIntValue() == 2) {
        QPDFObjectHandle gs = d.getKey("/ExtGState");
        if (gs.isDictionary()) {
            State s;
            ExtGState(gs, s, scope, facts, depth);
        }
        QPDFObjectHandle shading = d.getKey("/Shading");
        if (shading.isDictionary() || shading.isStream()) Shading(shading, scope, facts);
        return;
    }
    // Tiling patterns are walked once per indirect object.
    if (!pattern.isStream() || depth > kMaxDepth || !FirstVisit(pattern, facts)) return;
    const Scope inner = Inner(scope, "Muster", pattern, d.getKey("/Resources"));
    PageFacts own;
    // An uncoloured tiling pattern (PaintType 2) takes the colour of its use.
    const bool uncoloured = d.getKey("/PaintType").isInteger() && d.getKey("/PaintType").getIntValue() == 2;
    // An uncoloured pattern makes Paint ignore the colours set inside it.
    WalkStream(pattern, inner, own, depth + 1, uncoloured);
    Visited(pattern, own, facts);
}

// Named spaces other than device families are resolved through Resource; unresolved names pass on
// as they are.
void Walker::Shading(QPDFObjectHandle shading, const Scope& scope, PageFacts&) {
    QPDFObjectHandle d = shading.isStream() ? shading.getDict() : shading;
    QPDFObjectHandle cs = d.getKey("/ColorSpace");
    if (cs.isName() && cs.getName() != "/DeviceGray" && cs.getName() != "/DeviceRGB" && cs.getName() != "/DeviceCMYK") {
        QPDFObjectHandle named = Resource(scope, "/ColorSpace", NameText(cs.getName()));
        if (named.isInitialized()) cs = named;
    }
    if (cs.isInitialized() && !cs.isNull()) colours_.Use(cs, scope);
}

void Walker::Type3(QPDFObjectHandle font, const Scope& scope, PageFacts& facts, int depth) {
    // Only indirect Type 3 fonts are walked, and each one once.
    if (!font.isIndirect() || depth > kMaxDepth || !FirstVisit(font, facts)) return;
    QPDFObjectHandle procs = font.getKey("/CharProcs");
    if (!procs.isDictionary()) return;
    const Scope inner = Inner(scope, "Type-3-Schrift", font, font.getKey("/Resources"));
    PageFacts own;
    int n = 0;
    // Entries are taken in getKeys order, and non-stream entries count too. The loop stops after
    // the 4097th entry.
    for (const std::string& key : procs.getKeys()) {
        QPDFObjectHandle proc = procs.getKey(key);
        // Each glyph procedure starts coloured; a d1 inside it switches to uncoloured for the rest
        // of that procedure.
        if (proc.isStream()) WalkStream(proc, inner, own, depth + 1);
        if (++n > 4096) break;
    }
    Visited(font, own, facts);
}

}  // namespace sx::pdfa
