// 6.2 Graphics: what the content streams of the pages (and of the forms,
// patterns, Type 3 glyphs and annotation appearances they use) paint, and
// the rules on what they use: colour spaces against the output intent,
// graphics states, images, XObjects, transparency; the fonts' use for 6.2.11.
#pragma once

#include "pdfa/Context.h"
#include "pdfa/Lexer.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sx::pdfa {

// The resources one content stream sees: its own, and those of the streams
// around it (a form's page), for default colour spaces and for the rule
// that a stream names its resources itself.
struct Scope {
    mutable QPDFObjectHandle
        resources;  // the stream's own resources; null when it has none (QPDF reads through non-const handles)
    const Scope* parent = nullptr;
    std::string where;  // "Seite 3", "Formular 12 auf Seite 3", for messages
    int page = 0;  // 1-based page number; 0 outside pages
};

// What a page learns while its content is walked.
struct PageFacts {
    bool transparency = false;  // something on the page is transparent
};

// 6.2.3 and 6.2.4: the output intent and every colour space used.
class ColourRules {
public:
    explicit ColourRules(Context& c) : c_(c) {}

    // 6.2.3: the PDF/A output intent; sets c.outputIntent.
    void CheckOutputIntents();
    // A colour space used for painting in `scope` (a name such as
    // /DeviceRGB, a resource's array or stream). `overprint`: the
    // graphics state paints with overprint mode 1 and overprinting on.
    void Use(QPDFObjectHandle space, const Scope& scope, bool overprint = false);
    // A device colour space named directly (inline images, defaults).
    void UseDevice(const std::string& family, const Scope& scope, bool overprint = false);
    // A transparency group's blending colour space.
    void UseBlending(QPDFObjectHandle space, const Scope& scope);

    // Colour model and component count of an ICC profile stream; reads it
    // once and reports a fault under `clause` (6.2.4.2 for an ICCBased colour
    // space, 6.2.3 for the output intent's profile). Model::None when the
    // profile is not usable.
    Model Profile(QPDFObjectHandle stream, const std::string& what, int* components = nullptr,
                  const char* clause = "6.2.4.2");

private:
    // `clause`: the rule that names the use (6.2.4.3, or 6.2.4.4 for alternates).
    void UseDeviceFamily(const std::string& family, const Scope& scope, bool overprint, int depth, const char* clause);
    void UseSpace(QPDFObjectHandle space, const Scope& scope, bool overprint, int depth,
                  const char* clause = "6.2.4.3");
    void CheckSeparation(const std::string& name, QPDFObjectHandle array);
    void CheckColorantName(const std::string& name, const std::string& what);
    QPDFObjectHandle DefaultSpace(const std::string& family, const Scope& scope) const;

    Context& c_;
    struct ProfileFacts {
        Model model = Model::None;
        int components = 0;
        std::string fault;  // empty: a usable profile
    };
    std::map<QPDFObjGen, ProfileFacts> profiles_;
    std::set<QPDFObjGen> checkedSpaces_;
    std::map<std::string, QPDFObjectHandle> separations_;  // 6.2.4.4: same name, same alternate and tint
};

// The glyphs shown with each font, for 6.2.11 after the walk.
struct FontUse {
    QPDFObjectHandle font;
    std::set<uint32_t> codes;  // character codes of a simple font
    std::vector<std::string> strings;  // the strings shown with a composite font, decoded with its CMap later
    size_t stringBytes = 0;
    bool rendered = false;  // shown with a rendering mode other than 3 (invisible)
    std::string where;  // first use, for messages
    std::string resourceName;
};

class FontUses {
public:
    FontUse& Of(QPDFObjectHandle font);
    std::map<QPDFObjGen, FontUse>& All() { return uses_; }

private:
    std::map<QPDFObjGen, FontUse> uses_;
    std::vector<FontUse> direct_;  // fonts that are not indirect objects (rare)
};

// Interprets content streams and applies the rules of 6.2 to what they use.
class Walker {
public:
    Walker(Context& c, ColourRules& colours, FontUses& fonts, std::vector<QPDFObjectHandle>& metadata)
            : c_(c), colours_(colours), fonts_(fonts), metadata_(metadata) {}

    // A page's content (a stream or an array of streams).
    void WalkPage(QPDFObjectHandle page, int number, PageFacts& facts);
    // An annotation's appearance stream (a form XObject) on a page.
    void WalkAppearance(QPDFObjectHandle stream, const Scope& page, PageFacts& facts, const std::string& what);
    // A metadata stream met in passing.
    void NoteMetadata(QPDFObjectHandle dict);

private:
    struct State;
    void Walk(std::string_view content, const Scope& scope, PageFacts& facts, int depth, bool type3Uncoloured = false);
    void WalkStream(QPDFObjectHandle stream, const Scope& scope, PageFacts& facts, int depth,
                    bool type3Uncoloured = false);
    QPDFObjectHandle Resource(const Scope& scope, const char* category, const std::string& name);
    void Operator(const std::string& op, std::vector<Operand>& args, State& s, const Scope& scope, PageFacts& facts,
                  int depth);
    void Paint(State& s, QPDFObjectHandle space, QPDFObjectHandle pattern, bool overprint, const Scope& scope,
               PageFacts& facts, int depth);
    void PaintFill(State& s, const Scope& scope, PageFacts& facts, int depth);
    void PaintStroke(State& s, const Scope& scope, PageFacts& facts, int depth);
    void ShowText(const Operand& text, State& s, const Scope& scope, PageFacts& facts, int depth);
    void ExtGState(QPDFObjectHandle gs, State& s, const Scope& scope, PageFacts& facts, int depth);
    void XObject(QPDFObjectHandle x, const std::string& name, State& s, const Scope& scope, PageFacts& facts,
                 int depth);
    void Image(QPDFObjectHandle image, State& s, const Scope& scope, PageFacts& facts);
    void Form(QPDFObjectHandle form, const Scope& scope, PageFacts& facts, int depth);
    void InlineImage(const Operand& dict, State& s, const Scope& scope, PageFacts& facts);
    void Pattern(QPDFObjectHandle pattern, const Scope& scope, PageFacts& facts, int depth);
    void Shading(QPDFObjectHandle shading, const Scope& scope, PageFacts& facts);
    void Type3(QPDFObjectHandle font, const Scope& scope, PageFacts& facts, int depth);
    void Intent(const char* clause, const std::string& intent, const std::string& what);
    void Group(QPDFObjectHandle group, const Scope& scope, PageFacts& facts);
    // Forms, patterns and Type 3 fonts are walked once: false when `o` was
    // (its transparency then marks the page); Visited records the walk.
    bool FirstVisit(QPDFObjectHandle o, PageFacts& facts);
    void Visited(QPDFObjectHandle o, const PageFacts& own, PageFacts& facts);
    static Scope Inner(const Scope& outer, const std::string& what, QPDFObjectHandle o, QPDFObjectHandle resources);

    Context& c_;
    ColourRules& colours_;
    FontUses& fonts_;
    std::vector<QPDFObjectHandle>& metadata_;
    std::set<QPDFObjGen> metadataSeen_;
    // Objects walked once: forms, patterns and Type 3 fonts, with whether
    // they were transparent, so that a later use marks its page too.
    std::map<QPDFObjGen, bool> walked_;
    std::map<std::pair<QPDFObjGen, QPDFObjGen>, bool> pagesWalked_;  // (contents, resources) -> transparent
    size_t contentWalked_ = 0;
    std::set<QPDFObjGen> imagesChecked_;
    std::set<QPDFObjGen> statesChecked_;
};

// 6.2.11: the fonts shown, checked once each after the walk.
void CheckFonts(Context& c, FontUses& uses);

}  // namespace sx::pdfa
