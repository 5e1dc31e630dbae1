/*
 * Expands a template in two passes: Tokenize cuts the text into a flat list of tags, and Render
 * walks index ranges of that list. Sections are never built into a tree. Each #if or #each finds
 * its matching end by scanning forward when it is reached, and then execution jumps past it. Name
 * lookup uses a stack of objects: the data object sits at the bottom, and each #each pushes the
 * current item on top. Values are HTML-escaped by EscapeHtml, which also keeps hyphens from ending
 * a line.
 */
#include "render/Template.h"

namespace sx::render {

namespace {

// Only Text uses text; only Value, If and Each use name; the other kinds carry nothing.
struct Tag {
    enum Kind { Text, Value, If, Else, EndIf, Each, EndEach, Comment } kind;
    std::string name;  // for Value, If, Each
    std::string text;  // for Text
};

// Strips spaces, tabs, CR and LF at both ends and returns empty for all-whitespace input. For
// example, "  a b \n" becomes "a b".
std::string Trim(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return {};
    return std::string(s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1));
}

// Example: "Hi {{ name }}!" gives Text "Hi ", Value "name", Text "!". A "}}" without a "{{" stays
// plain text, and a "{{" without a later "}}" throws.
std::vector<Tag> Tokenize(std::string_view t) {
    std::vector<Tag> tags;
    size_t pos = 0;
    while (pos < t.size()) {
        const size_t open = t.find("{{", pos);
        if (open == std::string_view::npos) {
            tags.push_back({Tag::Text, "", std::string(t.substr(pos))});
            break;
        }
        if (open > pos) tags.push_back({Tag::Text, "", std::string(t.substr(pos, open - pos))});
        const size_t close = t.find("}}", open + 2);
        if (close == std::string_view::npos) throw EInvalidTemplate("Vorlage: \"{{\" ohne \"}}\"");
        const std::string inner = Trim(t.substr(open + 2, close - open - 2));
        pos = close + 2;
        // rfind(x, 0) == 0 is a prefix test. A tag such as "{{#if}}" with no space does not match
        // "#if ", so it falls through to the unknown-section error.
        if (inner.rfind("!", 0) == 0) tags.push_back({Tag::Comment, "", ""});
        else if (inner.rfind("#if ", 0) == 0) tags.push_back({Tag::If, Trim(inner.substr(4)), ""});
        else if (inner.rfind("#each ", 0) == 0) tags.push_back({Tag::Each, Trim(inner.substr(6)), ""});
        else if (inner == "else") tags.push_back({Tag::Else, "", ""});
        else if (inner == "/if") tags.push_back({Tag::EndIf, "", ""});
        else if (inner == "/each") tags.push_back({Tag::EndEach, "", ""});
        else if (!inner.empty() && (inner[0] == '#' || inner[0] == '/'))
            throw EInvalidTemplate("Vorlage: unbekannter Abschnitt {{" + inner + "}}");
        else tags.push_back({Tag::Value, inner, ""});
    }
    return tags;
}

// Innermost first.
using Scope = std::vector<const Object*>;

// Searches levels from the back of the vector, where #each pushes items. A dotted name must
// resolve fully within one level, otherwise the next outer level is tried. For "seller.name", the
// code finds "seller", requires it to hold an object, and then finds "name" in it. A match is
// returned even if its text is empty.
const Value* Lookup(const Scope& scope, const std::string& name) {
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
        const Object* o = *it;
        size_t start = 0;
        const Value* v = nullptr;
        bool found = true;
        while (true) {
            const size_t dot = name.find('.', start);
            const std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            auto hit = o->find(part);
            if (hit == o->end()) {
                found = false;
                break;
            }
            v = &hit->second;
            if (dot == std::string::npos) break;
            if (!v->object) {
                found = false;
                break;
            }
            o = v->object.get();
            start = dot + 1;
        }
        if (found) return v;
    }
    return nullptr;
}

// Index of the tag that closes the section opened at `open`, and of its else.
size_t FindClose(const std::vector<Tag>& tags, size_t open, size_t end, size_t& elseAt) {
    int depth = 0;
    elseAt = end;
    const Tag::Kind opener = tags[open].kind;
    const Tag::Kind closer = opener == Tag::If ? Tag::EndIf : Tag::EndEach;
    for (size_t i = open + 1; i < end; ++i) {
        const Tag::Kind k = tags[i].kind;
        if (k == Tag::If || k == Tag::Each) ++depth;
        else if ((k == Tag::EndIf || k == Tag::EndEach) && depth > 0) --depth;
        else if (k == closer && depth == 0) {
            // Without an else, elseAt equals the close, so the true branch covers the whole body
            // and the false branch is skipped.
            if (elseAt == end) elseAt = i;
            return i;
        } else if (k == Tag::Else && depth == 0 && opener == Tag::If && elseAt == end) elseAt = i;
        else if ((k == Tag::EndIf || k == Tag::EndEach) && depth == 0) break;
    }
    throw EInvalidTemplate("Vorlage: Abschnitt \"" + tags[open].name + "\" ist nicht geschlossen");
}

// Renders tags[begin, end) with the current scope. After a section, i is set to its close so the
// loop's ++i resumes after it. For this reason a closer or else met directly here has no matching
// opener in range.
void Render(const std::vector<Tag>& tags, size_t begin, size_t end, Scope& scope, std::string& out) {
    for (size_t i = begin; i < end; ++i) {
        const Tag& tag = tags[i];
        switch (tag.kind) {
            case Tag::Text: out += tag.text; break;
            case Tag::Comment: break;
            case Tag::Value: {
                const Value* v = Lookup(scope, tag.name);
                // A name that is not found writes nothing and raises no error.
                if (v != nullptr) out += EscapeHtml(v->text);
                break;
            }
            case Tag::If: {
                size_t elseAt = 0;
                const size_t close = FindClose(tags, i, end, elseAt);
                const Value* v = Lookup(scope, tag.name);
                // truthy means non-empty text, a non-empty object or a non-empty list. The else
                // range is (elseAt, close).
                if (v != nullptr && v->truthy()) Render(tags, i + 1, elseAt, scope, out);
                else if (elseAt < close) Render(tags, elseAt + 1, close, scope, out);
                i = close;
                break;
            }
            case Tag::Each: {
                size_t elseAt = 0;
                const size_t close = FindClose(tags, i, end, elseAt);
                const Value* v = Lookup(scope, tag.name);
                // A missing value or a value with no list renders nothing. An {{else}} directly
                // inside #each is not recorded by FindClose, so Render reaches it and throws.
                if (v != nullptr && v->list) {
                    for (const Object& item : *v->list) {
                        // Pointers into the list stay valid because the list belongs to the data
                        // passed to Expand for the whole call.
                        scope.push_back(&item);
                        Render(tags, i + 1, close, scope, out);
                        scope.pop_back();
                    }
                }
                i = close;
                break;
            }
            case Tag::Else:
            case Tag::EndIf:
            case Tag::EndEach: throw EInvalidTemplate("Vorlage: Abschnittsende ohne Anfang");
        }
    }
}

}  // namespace

// U+2060 WORD JOINER: no line break here, and nothing in the text.
constexpr std::string_view kWordJoiner = "\xE2\x81\xA0";
// Appended as raw bytes after a hyphen in place of an ordinary space.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// Escapes &, <, > and ". LF becomes <br> and CR is dropped, so "\r\n" gives a single <br>.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A line never ends in a hyphen: text extraction takes a hyphen at
        // the end of a line for a word broken by hyphenation and drops it
        // ("TW-Rohrleitung" would read "TWRohrleitung", "Standard - Bau"
        // "Standard Bau"). The hyphen is bound to what follows; a space
        // after it becomes a no-break space, so the line breaks before it.
        if (c == '-' && i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r') {
            out += c;
            out += kWordJoiner;
            if (text[i + 1] == ' ') {
                out += kNoBreakSpace;
                // The space has already been replaced, so it is skipped here rather than copied a
                // second time.
                ++i;
            }
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "<br>"; break;
            case '\r': break;
            default: out += c;
        }
    }
    return out;
}

// The whole template is tokenized before any output is made, so an unclosed "{{" anywhere throws
// with no partial result. data is the outermost lookup level.
std::string Expand(std::string_view templ, const Object& data) {
    const std::vector<Tag> tags = Tokenize(templ);
    Scope scope{&data};
    std::string out;
    Render(tags, 0, tags.size(), scope, out);
    return out;
}

}  // namespace sx::render
