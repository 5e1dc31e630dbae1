/*
 * Loads a compiled schematron rule set from a tab-separated text file and runs it over libxml2
 * documents, producing Violation records with German messages. Parse reads the file once, interns
 * the names the rules test and indexes each rule by what the last step of its context can match.
 * Context patterns, rule bodies and message templates compile only when first needed, each behind
 * its own once_flag. Run visits the document node and then every element followed by its
 * attributes, firing per node at most one rule per pattern: the first in file order whose context
 * matches. Shared code lists and message texts are read once per process, and Load caches rule
 * sets by name.
 */
#include "schematron/RuleSet.h"

#include "xpath/Names.h"

#include "PlainText.h"
#include "base/DataDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace sx::schematron {

using namespace sx::xpath;

namespace {

// Always returns at least one field: an empty line gives one empty field, and "a\t\tb" gives "a",
// "" and "b". The views point into line.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return out;
}

// Opens at the end to size the buffer from tellg, then reads everything in binary mode, so \r
// stays. An unopenable file throws std::runtime_error.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("Regeldatei nicht lesbar: " + path.string());
    std::string s(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    return s;
}

// What the last step of each alternative of a match pattern can match,
// read off the text (the pattern itself is compiled when first needed).
std::vector<Pattern::Key> PatternKeys(std::string_view text, const std::map<std::string, std::string>& namespaces) {
    // Splits the pattern at '|' outside quotes, brackets and parentheses, and classifies each
    // alternative by its text after the last top-level '/'. "cac:Party/cbc:Name | @currencyID"
    // gives an Element key for Name in the cbc namespace and an Attribute key for currencyID
    // without namespace. "text()" and steps with an undeclared prefix stay Other.
    std::vector<Pattern::Key> keys;
    std::vector<std::string_view> alternatives;
    int depth = 0;
    char quote = 0;
    size_t start = 0, lastSlash = std::string_view::npos;
    std::vector<size_t> slashes;
    auto finish = [&](size_t end) {
        std::string_view alt = text.substr(start, end - start);
        // A last slash before start belongs to an earlier alternative, so this alternative has no
        // slash of its own.
        std::string_view step = lastSlash == std::string_view::npos || lastSlash < start
                                    ? alt
                                    : text.substr(lastSlash + 1, end - lastSlash - 1);
        // Drop predicates.
        const size_t bracket = step.find('[');
        if (bracket != std::string_view::npos) step = step.substr(0, bracket);
        while (!step.empty() && step.front() == ' ') step.remove_prefix(1);
        while (!step.empty() && step.back() == ' ') step.remove_suffix(1);
        Pattern::Key key{Pattern::Key::Other, 0};
        bool attr = false;
        if (!step.empty() && step.front() == '@') attr = true, step.remove_prefix(1);
        const size_t colon = step.find(':');
        // A step is a plain name test when it has no parentheses or star, or is exactly "*" or
        // "prefix:*".
        const bool plain = step.find_first_of("()*") == std::string_view::npos || step == "*" ||
                           (colon != std::string_view::npos && step.substr(colon + 1) == "*");
        // A blank alternative or a lone "/" matches the document node.
        if (alt.find_first_not_of(' ') == std::string_view::npos || alt == "/") {
            key = {Pattern::Key::Document, 0};
        } else if (step == "*") {
            key = {attr ? Pattern::Key::AnyAttribute : Pattern::Key::AnyElement, 0};
        } else if (plain && !step.empty()) {
            if (colon == std::string_view::npos) {
                key = {attr ? Pattern::Key::Attribute : Pattern::Key::Element, InternName(kNoNamespace, step)};
            } else {
                auto ns = namespaces.find(std::string(step.substr(0, colon)));
                if (ns != namespaces.end()) {
                    const uint32_t nsId = InternNamespace(ns->second);
                    const std::string_view local = step.substr(colon + 1);
                    if (local == "*")
                        key = {attr ? Pattern::Key::AttributeInNamespace : Pattern::Key::ElementInNamespace, nsId};
                    else key = {attr ? Pattern::Key::Attribute : Pattern::Key::Element, InternName(nsId, local)};
                }
            }
        }
        keys.push_back(key);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '[' || c == '(') {
            ++depth;
        } else if (c == ']' || c == ')') {
            // Brackets and parentheses share one depth counter; only top-level '/' and '|' count
            // as structure.
            --depth;
        } else if (depth == 0 && c == '/') {
            lastSlash = i;
        } else if (depth == 0 && c == '|') {
            finish(i);
            start = i + 1;
        }
    }
    finish(text.size());
    return keys;
}

// ---- code lists and messages shared by all rule sets ------------------------------------

// A code list: its codes as one blank-separated text, and a set of them
// for membership tests, made when first asked for.
class CodeList {
public:
    // The codes are padded with a blank on each side; Contains depends on the trailing blank to
    // end the last code.
    explicit CodeList(std::string_view codes) : spaced_(" " + std::string(codes) + " ") {}
    const std::string& Spaced() const { return spaced_; }
    bool Contains(const std::string& code) const {
        // The set is built on the first membership test. Its views point into spaced_, which this
        // object owns and the shared map keeps in place through unique_ptr.
        std::call_once(once_, [this] {
            std::string_view s(spaced_);
            size_t i = 0;
            // Runs of blanks collapse, so " A  B " holds A and B. Only the space character
            // separates codes, not tabs.
            while (i < s.size()) {
                while (i < s.size() && s[i] == ' ') ++i;
                const size_t j = s.find(' ', i);
                if (j == std::string_view::npos || j == i) break;
                codes_.insert(s.substr(i, j - i));
                i = j;
            }
        });
        return codes_.count(code) != 0;
    }

private:
    std::string spaced_;
    mutable std::once_flag once_;
    mutable std::unordered_set<std::string_view> codes_;
};

struct SharedData {
    std::unordered_map<std::string, std::unique_ptr<CodeList>> codeLists;
    // id + '\t' + syntax ("CII"/"UBL") -> template
    std::unordered_map<std::string, std::string> messages;
};

// Loaded once per process under call_once. If reading codelists.tsv throws, the flag stays unset
// and the next caller tries again.
const SharedData& Shared() {
    static std::once_flag once;
    static SharedData& data = *new SharedData;  // lives as long as the process
    std::call_once(once, [] {
        const std::filesystem::path dir = base::DataDirectory() / "rules";
        const std::string lists = ReadFile(dir / "codelists.tsv");
        size_t pos = 0;
        while (pos < lists.size()) {
            size_t end = lists.find('\n', pos);
            if (end == std::string::npos) end = lists.size();
            const std::string_view line(lists.data() + pos, end - pos);
            pos = end + 1;
            // codelists.tsv lines hold a name, an unused second field and the blank-separated
            // codes. Lines with fewer than two tabs are skipped, and emplace keeps the first of
            // duplicate names.
            if (line.empty() || line[0] == '#') continue;
            const size_t t1 = line.find('\t'), t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
            if (t2 == std::string_view::npos) continue;
            data.codeLists.emplace(std::string(line.substr(0, t1)), std::make_unique<CodeList>(line.substr(t2 + 1)));
        }
        // A missing messages-de.tsv leaves the message table empty without an error. Later lines
        // for the same id and syntax overwrite earlier ones.
        std::ifstream msgs(dir / "messages-de.tsv", std::ios::binary);
        std::string line;
        bool header = true;
        while (std::getline(msgs, line)) {
            if (line.empty() || line[0] == '#') continue;
            // Only the first non-comment line is checked for a header starting with "id\t".
            if (header) {
                header = false;
                if (line.rfind("id\t", 0) == 0) continue;
            }
            const auto f = SplitTabs(line);
            if (f.size() >= 3) data.messages[std::string(f[0]) + "\t" + std::string(f[1])] = std::string(f[2]);
        }
    });
    return data;
}

// ---- message templates -----------------------------------------------------------------------

struct Template {
    // Each part is either literal text or a compiled expression; number marks expressions written
    // with a leading '#'.
    struct Part {
        std::string text;
        Expression expr;
        bool isExpr = false;
        bool number = false;
    };
    std::vector<Part> parts;

    // Evaluates each expression part in the firing rule's context. An empty result shows an en
    // dash, several items are joined with ", ", and number parts are trimmed and passed to
    // GermanNumber. Any exception shows a dash instead of losing the whole message.
    std::string Render(Context& ctx) const {
        std::string out;
        for (const Part& p : parts) {
            if (!p.isExpr) {
                out += p.text;
                continue;
            }
            try {
                Sequence v;
                p.expr.Evaluate(ctx, v);
                if (v.empty()) {
                    out += "–";
                    continue;
                }
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) out += ", ";
                    std::string s = StringOf(v[i]);
                    if (p.number) {
                        const std::string trimmed = s.substr(s.find_first_not_of(" \t\r\n") == std::string::npos
                                                                 ? s.size()
                                                                 : s.find_first_not_of(" \t\r\n"));
                        s = GermanNumber(trimmed.substr(0, trimmed.find_last_not_of(" \t\r\n") + 1));
                    }
                    out += s;
                }
            } catch (const std::exception&) {
                out += "–";
            }
        }
        return out;
    }
};

// Splits a message into literal and expression parts, with "{{" and "}}" giving one literal brace.
// "Betrag {#$x} EUR" gives the literal "Betrag ", the number expression $x and the literal " EUR".
// An unclosed brace records a problem and keeps the rest as literal text. An expression that fails
// to compile records its error and leaves a dash in its place.
Template CompileTemplate(const std::string& text, CompileScope& scope, std::vector<std::string>& problems) {
    Template t;
    std::string literal;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "{{") == 0 || text.compare(i, 2, "}}") == 0) {
            literal += text[i];
            ++i;
            continue;
        }
        if (text[i] != '{') {
            literal += text[i];
            continue;
        }
        // An expression up to the matching brace (braces inside string
        // literals do not count).
        size_t j = i + 1;
        char quote = 0;
        int depth = 1;
        // Nested braces raise the depth and braces inside quoted strings are ignored, so an
        // expression may contain its own braces.
        for (; j < text.size(); ++j) {
            const char c = text[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                break;
            }
        }
        if (j >= text.size()) {
            problems.push_back("offene Klammer in: " + text);
            literal += text.substr(i);
            break;
        }
        std::string expr = text.substr(i + 1, j - i - 1);
        const bool number = !expr.empty() && expr[0] == '#';
        if (number) expr.erase(0, 1);
        if (!literal.empty()) {
            t.parts.push_back({literal, Expression(), false, false});
            literal.clear();
        }
        try {
            Template::Part p;
            p.expr = Expression::Compile(expr, scope);
            p.isExpr = true;
            p.number = number;
            t.parts.push_back(std::move(p));
        } catch (const std::exception& e) {
            problems.push_back(std::string(e.what()));
            t.parts.push_back({"–", Expression(), false, false});
        }
        i = j;
    }
    if (!literal.empty()) t.parts.push_back({literal, Expression(), false, false});
    return t;
}

// Builds a path from the root down, such as "/a[1]/b[2]/@c". Each element is indexed from 1 among
// preceding siblings with the same name and namespace URI. Attributes appear as @name and any
// other node as text(); the document node alone gives "/".
std::string NodePath(Node n) {
    std::vector<std::string> parts;
    for (Node c = n; c != nullptr && !IsDocument(c); c = ParentOf(c)) {
        if (IsAttribute(c)) {
            parts.push_back("@" + QualifiedNameOf(c));
            continue;
        }
        if (!IsElement(c)) {
            parts.push_back("text()");
            continue;
        }
        size_t index = 1;
        for (const xmlNode* s = c->prev; s != nullptr; s = s->prev) {
            if (s->type == XML_ELEMENT_NODE && xmlStrEqual(s->name, c->name) &&
                (s->ns == c->ns || (s->ns && c->ns && xmlStrEqual(s->ns->href, c->ns->href)))) {
                ++index;
            }
        }
        parts.push_back(QualifiedNameOf(c) + "[" + plain::Digits(index) + "]");
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += "/" + *it;
    return out.empty() ? "/" : out;
}

// Attributes and text take their parent element's line; the document node, or a missing parent,
// gives 0.
long LineOf(Node n) {
    if (IsAttribute(n) || IsText(n)) n = ParentOf(n);
    if (n == nullptr || IsDocument(n)) return 0;
    return xmlGetLineNo(n);
}

}  // namespace

// ---- the rule set ----------------------------------------------------------------------------

struct RuleSet::Impl : public GlobalScope {
    std::string name;
    // Taken from whether the ruleset name contains UBL; it selects which shared message texts
    // apply.
    std::string syntax;  // CII or UBL
    std::map<std::string, std::string> namespaces;

    struct GlobalVar {
        std::string name;
        Expression expr;
        // Number of variable slots the compiled expression needs in its frame.
        int frameSize = 0;
    };
    std::vector<GlobalVar> globals;
    std::unordered_map<std::string, int> globalIndex;

    struct Assertion {
        std::string id, flag;
        // An assert fails when its test is false, a report when it is true.
        bool report = false, fatal = false;
        std::string testText, messageText;
        Expression test;
        // The template compiles the first time the assertion is reported, in the rule's scope.
        // messageFrame records that scope's size afterwards, because the template may bind slots
        // of its own.
        mutable std::once_flag messageOnce;
        mutable Template message;
        mutable size_t messageFrame = 0;  // frame size the template needs
    };
    // A rule's body (local values and tests) is compiled when the rule
    // first fires: a document meets only part of a rule set, and a fresh
    // process should not pay for the rest.
    struct Rule {
        // Index of the pattern the rule belongs to; on a node only the first matching rule of a
        // pattern fires.
        int pattern = 0;
        std::string contextText;
        std::vector<Pattern::Key> keys;
        mutable std::once_flag contextOnce;
        mutable Pattern context;
        mutable bool contextBroken = false;
        std::vector<std::pair<std::string, std::string>> letTexts;
        // A deque keeps Assertion addresses stable, which the Tally relies on, and holds the
        // once_flags, which cannot be moved.
        std::deque<Assertion> asserts;
        mutable std::once_flag compiled;
        mutable std::vector<std::pair<int, Expression>> lets;
        mutable std::unique_ptr<CompileScope> scope;  // kept for the message templates
        mutable int frameSize = 0;
        mutable std::string compileError;
    };
    // Also a deque, so the Rule pointer that Parse holds stays valid as more rules are added.
    std::deque<Rule> rules;
    int patternCount = 0;
    // Serializes template compilation, which binds into a rule scope shared by all of that rule's
    // asserts.
    mutable std::mutex messageMutex;
    mutable std::vector<std::string> messageProblems;

    // Dispatch: rule indexes by what their context's last step can match.
    std::unordered_map<uint32_t, std::vector<int>> byElement, byAttribute, byElementNs, byAttributeNs;
    std::vector<int> anyElement, anyAttribute, documentRules;

    // GlobalScope
    int FindGlobal(const std::string& n) const override {
        auto it = globalIndex.find(n);
        return it == globalIndex.end() ? -1 : it->second;
    }
    const std::string* FindConstant(const std::string& n) const override {
        // "codelist:NAME" resolves to the blank-padded text of list NAME, 9 being the prefix
        // length. Anything else, or an unknown list, gives nullptr.
        if (n.rfind("codelist:", 0) != 0) return nullptr;
        auto it = Shared().codeLists.find(n.substr(9));
        return it == Shared().codeLists.end() ? nullptr : &it->second->Spaced();
    }
    // Globals are evaluated lazily, once per document, with the root as context node and a fresh
    // frame of their own size; the result is cached in doc.globals. A variable requested while its
    // own evaluation is still running raises XTDE0640.
    const Sequence& Global(int index, Context& ctx) const override {
        Document& doc = *ctx.doc;
        auto& slot = doc.globals[static_cast<size_t>(index)];
        if (slot) return *slot;
        if (doc.evaluating[static_cast<size_t>(index)])
            throw XPathError("XTDE0640", "Zirkuläre Variable $" + globals[static_cast<size_t>(index)].name);
        doc.evaluating[static_cast<size_t>(index)] = true;
        std::vector<Sequence> frame(static_cast<size_t>(globals[static_cast<size_t>(index)].frameSize));
        Context g;
        g.node = doc.Root();
        g.frame = &frame;
        g.doc = &doc;
        g.current = doc.Root();
        g.globals = ctx.globals;
        Sequence value;
        globals[static_cast<size_t>(index)].expr.Evaluate(g, value);
        doc.evaluating[static_cast<size_t>(index)] = false;
        slot = std::move(value);
        return *slot;
    }
    bool InCodeList(const std::string& list, const std::string& value) const override {
        auto it = Shared().codeLists.find(list);
        return it != Shared().codeLists.end() && it->second->Contains(value);
    }

    // Each non-comment line is a kind followed by tab-separated fields, with a trailing \r
    // stripped. The ruleset, ns and names lines count wherever they stand. Global let lines come
    // before the first pattern line, and pattern, rule, let, assert and report lines follow it.
    void Parse(const std::string& text) {
        std::vector<std::vector<std::string_view>> lines;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + pos, end - pos);
            pos = end + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty() || line[0] == '#') continue;
            lines.push_back(SplitTabs(line));
        }
        // A missing field throws std::runtime_error, which Load passes on unchanged.
        auto field = [](const std::vector<std::string_view>& f, size_t k) -> std::string {
            if (k >= f.size()) throw std::runtime_error("Regelzeile unvollständig");
            return std::string(f[k]);
        };
        // Names first: globals may refer to each other in any order.
        for (const auto& f : lines) {
            if (f[0] == "ruleset" && f.size() > 1) name = f[1];
            else if (f[0] == "ns" && f.size() > 2) namespaces[std::string(f[1])] = f[2];
        }
        syntax = name.find("UBL") != std::string::npos ? "UBL" : "CII";
        // The names the rules test, listed by the import: interned now, so
        // that documents are numbered with them before any rule compiles.
        bool namesListed = false;
        for (const auto& f : lines) {
            if (f[0] != "names" || f.size() < 2) continue;
            namesListed = true;
            std::unordered_set<std::string> seen;
            InternNamesOf(std::string(f[1]), seen);
        }
        size_t i = 0;
        // Slots are handed out in file order first; compilation follows in a second loop over the
        // same lines.
        for (; i < lines.size() && lines[i][0] != "pattern"; ++i) {
            if (lines[i][0] == "let" && !namesListed) {
                std::unordered_set<std::string> seen;
                InternNamesOf(field(lines[i], 2), seen);
            }
            if (lines[i][0] == "let") {
                globalIndex[field(lines[i], 1)] = static_cast<int>(globals.size());
                globals.push_back({field(lines[i], 1), Expression(), 0});
            }
        }
        for (size_t k = 0; k < i; ++k) {
            if (lines[k][0] != "let") continue;
            CompileScope scope(namespaces, this);
            GlobalVar& g = globals[static_cast<size_t>(globalIndex[field(lines[k], 1)])];
            // A compile error in a global is not caught here and makes the whole set fail to load.
            g.expr = Expression::Compile(field(lines[k], 2), scope);
            g.frameSize = scope.FrameSize();
        }
        Rule* rule = nullptr;
        std::unordered_set<std::string> seen;
        const auto& shared = Shared().messages;
        for (; i < lines.size(); ++i) {
            const auto& f = lines[i];
            const std::string_view kind = f[0];
            if (kind == "pattern") {
                // A pattern line closes the current rule, so a let or assert before the pattern's
                // first rule line throws.
                rule = nullptr;
                ++patternCount;
            } else if (kind == "rule") {
                rule = &rules.emplace_back();
                rule->pattern = patternCount - 1;
                // Field 2 holds the context pattern. Its dispatch keys are read off the text now,
                // while the pattern itself compiles on first use.
                rule->contextText = field(f, 2);
                rule->keys = PatternKeys(rule->contextText, namespaces);
                if (!namesListed) InternNamesOf(rule->contextText, seen);
            } else if (kind == "let") {
                if (rule == nullptr) throw std::runtime_error("let außerhalb einer Regel");
                rule->letTexts.emplace_back(field(f, 1), field(f, 2));
                if (!namesListed) InternNamesOf(rule->letTexts.back().second, seen);
            } else if (kind == "assert" || kind == "report") {
                if (rule == nullptr) throw std::runtime_error("Prüfung außerhalb einer Regel");
                Assertion& a = rule->asserts.emplace_back();
                a.id = field(f, 1);
                a.flag = field(f, 2);
                a.report = kind == "report";
                // An assert is fatal when its flag is empty, fatal or error. A report is fatal
                // only when flagged fatal or error.
                a.fatal = a.report ? (a.flag == "fatal" || a.flag == "error")
                                   : (a.flag.empty() || a.flag == "fatal" || a.flag == "error");
                a.testText = field(f, 3);
                if (!namesListed) InternNamesOf(a.testText, seen);
                // The message text comes from messages-de.tsv for this id and syntax, else from
                // the line's fifth field, else from a generic German sentence.
                if (auto it = shared.find(a.id + "\t" + syntax); it != shared.end()) a.messageText = it->second;
                else if (f.size() > 4) a.messageText = f[4];
                if (a.messageText.empty())
                    a.messageText = a.id.empty() ? "Hinweis zu {name()}." : "Regel " + a.id + " ist verletzt.";
            }
        }
        BuildIndex();
    }

    // A rule with several alternatives lands in several lists. Other keys go into the element,
    // attribute and document lists alike, so an unclassified context is tried everywhere.
    void BuildIndex() {
        for (size_t r = 0; r < rules.size(); ++r) {
            const int idx = static_cast<int>(r);
            for (const Pattern::Key& k : rules[r].keys) {
                switch (k.kind) {
                    case Pattern::Key::Document: documentRules.push_back(idx); break;
                    case Pattern::Key::Element: byElement[k.id].push_back(idx); break;
                    case Pattern::Key::Attribute: byAttribute[k.id].push_back(idx); break;
                    case Pattern::Key::ElementInNamespace: byElementNs[k.id].push_back(idx); break;
                    case Pattern::Key::AttributeInNamespace: byAttributeNs[k.id].push_back(idx); break;
                    case Pattern::Key::AnyElement: anyElement.push_back(idx); break;
                    case Pattern::Key::AnyAttribute: anyAttribute.push_back(idx); break;
                    case Pattern::Key::Other:
                        anyElement.push_back(idx);
                        anyAttribute.push_back(idx);
                        documentRules.push_back(idx);
                        break;
                }
            }
        }
    }

    // Candidate rules for a node, in file order, without duplicates.
    void Candidates(Node n, std::vector<int>& out) const {
        out.clear();
        if (IsDocument(n)) {
            // The document node takes the document list as is, without sorting or removing
            // repeats.
            out = documentRules;
            return;
        }
        const bool attr = IsAttribute(n);
        const auto& exact = attr ? byAttribute : byElement;
        const auto& inNs = attr ? byAttributeNs : byElementNs;
        const auto& any = attr ? anyAttribute : anyElement;
        // Collects rules keyed by the exact name, by the namespace wildcard and the unkeyed ones.
        // Sorting the indexes restores file order, which decides the rule of a pattern that fires
        // first.
        if (auto it = exact.find(NameIdOf(n)); it != exact.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
        if (auto it = inNs.find(NamespaceIdOf(n)); it != inNs.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
        out.insert(out.end(), any.begin(), any.end());
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    // The names a rule body tests, interned now so that documents numbered
    // before the body compiles carry their ids.
    void InternNamesOf(const std::string& text, std::unordered_set<std::string>& seen) const {
        // Name characters are letters, digits, '_', '-', '.' and any byte from 0x80 up, so UTF-8
        // names stay whole.
        auto nameChar = [](unsigned char c) {
            return plain::IsAlnum(static_cast<char>(c)) || c == '_' || c == '-' || c == '.' || c >= 0x80;
        };
        size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            // Quoted strings are skipped, and an unterminated quote ends the scan.
            if (c == '\'' || c == '"') {
                const size_t end = text.find(c, i + 1);
                i = end == std::string::npos ? text.size() : end + 1;
                continue;
            }
            if (!nameChar(static_cast<unsigned char>(c)) || plain::IsDigit(c)) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < text.size() && nameChar(static_cast<unsigned char>(text[j]))) ++j;
            std::string first = text.substr(i, j - i);
            // Words after '$' are variables and are not interned. Every other unprefixed word,
            // function names and operators such as and included, is interned without namespace.
            const bool variable = i > 0 && text[i - 1] == '$';
            // A single ':' followed by a name character marks a prefixed name, while "::" does
            // not. A prefix with no ns line is passed over without interning.
            if (j + 1 < text.size() && text[j] == ':' && text[j + 1] != ':' &&
                nameChar(static_cast<unsigned char>(text[j + 1]))) {
                size_t k = j + 1;
                while (k < text.size() && nameChar(static_cast<unsigned char>(text[k]))) ++k;
                auto ns = namespaces.find(first);
                if (ns != namespaces.end() && !variable && seen.insert(text.substr(i, k - i)).second) {
                    InternName(InternNamespace(ns->second), text.substr(j + 1, k - j - 1));
                }
                i = k;
                continue;
            }
            if (!variable && seen.insert(first).second) InternName(kNoNamespace, first);
            i = j;
        }
    }

    // Compiles the context once. A failure marks the rule broken and yields nullptr, which Run
    // treats as no match and CompileAll as an error.
    const Pattern* ContextOf(const Rule& rule) const {
        std::call_once(rule.contextOnce, [&] {
            try {
                CompileScope scope(namespaces, this);
                rule.context = Pattern::Compile(rule.contextText, scope);
            } catch (const std::exception&) {
                rule.contextBroken = true;
            }
        });
        return rule.contextBroken ? nullptr : &rule.context;
    }

    // Each let takes the next slot of the rule's scope in file order, so later lets and tests can
    // use earlier ones. A compile error is kept as text rather than thrown, and Fire then reports
    // every assert of the rule as not evaluable with that text.
    void CompileBody(const Rule& rule) const {
        std::call_once(rule.compiled, [&] {
            try {
                rule.scope = std::make_unique<CompileScope>(namespaces, this);
                for (const auto& [name, text] : rule.letTexts) {
                    const int slot = rule.scope->Bind(name);
                    rule.lets.emplace_back(slot, Expression::Compile(text, *rule.scope));
                }
                for (const Assertion& a : rule.asserts)
                    const_cast<Assertion&>(a).test = Expression::Compile(a.testText, *rule.scope);
                rule.frameSize = rule.scope->FrameSize();
            } catch (const std::exception& e) {
                rule.compileError = e.what();
            }
        });
    }

    // Needs rule.scope, which CompileBody creates; both callers run CompileBody first.
    const Template& MessageOf(const Rule& rule, const Assertion& a) const {
        std::call_once(a.messageOnce, [&] {
            // Templates may bind names of their own: one at a time per scope.
            std::lock_guard<std::mutex> lock(messageMutex);
            std::vector<std::string> problems;
            a.message = CompileTemplate(a.messageText, *rule.scope, problems);
            a.messageFrame = static_cast<size_t>(rule.scope->FrameSize());
            messageProblems.insert(messageProblems.end(), problems.begin(), problems.end());
        });
        return a.message;
    }

    // Compiles everything now (tests and coverage checks).
    void CompileAll() const {
        for (const Rule& r : rules) {
            if (ContextOf(r) == nullptr) throw std::runtime_error("Kontext nicht übersetzbar: " + r.contextText);
            CompileBody(r);
            if (!r.compileError.empty()) throw std::runtime_error(r.compileError);
            for (const Assertion& a : r.asserts) MessageOf(r, a);
        }
    }

    // Failures per assert of one run, for RuleSet::Limits.
    struct Tally {
        const RuleSet::Limits& limits;
        struct Count {
            size_t failures = 0;
            long lastLine = 0;
        };
        // Keyed by address, which the asserts deque keeps stable.
        std::map<const Assertion*, Count> counts;
        std::vector<const Assertion*> order;  // asserts in the order they first went over the limit
    };

    void Fire(const Rule& rule, Node node, Document& doc, std::vector<Sequence>& frame, std::vector<Violation>& out,
              Tally& tally) const {
        CompileBody(rule);
        doc.Refresh();
        // One frame vector is reused across firings: it is reset to the rule's slot count with
        // every slot empty.
        frame.assign(static_cast<size_t>(rule.frameSize), Sequence());
        Context ctx;
        ctx.node = node;
        ctx.frame = &frame;
        ctx.doc = &doc;
        ctx.current = node;
        ctx.globals = const_cast<Impl*>(this);
        // The official stylesheets evaluate a rule's variables only when a
        // test uses them: a variable that cannot be evaluated fails only the
        // tests that refer to it.
        const std::string& letError = rule.compileError;
        std::vector<std::string> letErrors;
        // Every let is evaluated up front. A failing one leaves its slot empty and its message in
        // letErrors, which the context receives through frameErrors.
        for (const auto& [slot, expr] : rule.lets) {
            // When the body did not compile there is nothing to evaluate.
            if (!letError.empty()) break;
            try {
                Sequence v;
                expr.Evaluate(ctx, v);
                frame[static_cast<size_t>(slot)] = std::move(v);
            } catch (const std::exception& e) {
                if (letErrors.empty()) letErrors.assign(frame.size(), std::string());
                letErrors[static_cast<size_t>(slot)] = *e.what() != '\0' ? e.what() : "Variable ohne Wert";
                ctx.frameErrors = &letErrors;
            }
        }
        for (const Assertion& a : rule.asserts) {
            bool failed = false, error = !letError.empty();
            std::string why = letError;
            if (!error) {
                try {
                    const bool value = a.test.EvaluateBoolean(ctx);
                    failed = a.report ? value : !value;
                } catch (const std::exception& e) {
                    error = true;
                    why = e.what();
                }
            }
            if (!failed && !error) continue;
            Violation v;
            v.ruleId = a.id;
            v.ruleSet = name;
            v.flag = a.flag;
            v.fatal = a.fatal;
            v.report = a.report;
            v.node = node;
            v.evaluationError = error;
            // The callback sees id, set, flags, node and error status, but line, location and
            // message are still empty. Overruled findings never count against the per-assertion
            // limit.
            if (tally.limits.overruled && tally.limits.overruled(v)) continue;
            Tally::Count& count = tally.counts[&a];
            v.line = LineOf(node);
            // Past the limit a finding is only counted: the first one over queues the assert for a
            // summary, and each one updates lastLine. With a limit of 3 and 5 failures, three are
            // reported and the summary says "… und 2 weitere Funde".
            if (++count.failures > tally.limits.perAssertion) {
                if (count.failures == tally.limits.perAssertion + 1) tally.order.push_back(&a);
                count.lastLine = v.line;
                continue;
            }
            // Path and message are built only for reported findings, so those beyond the limit
            // cost little.
            v.location = NodePath(node);
            if (error) {
                v.message = "Regel " + a.id + " konnte nicht ausgewertet werden: " + why;
            } else {
                const Template& t = MessageOf(rule, a);
                doc.Refresh();
                // The template may have bound slots beyond the rule's own, so the frame grows
                // before rendering. Rendering uses the same context, so messages see the rule's
                // let values.
                if (frame.size() < a.messageFrame) frame.resize(a.messageFrame);
                v.message = t.Render(ctx);
            }
            out.push_back(std::move(v));
        }
    }

    void Run(xmlDoc* xdoc, std::vector<Violation>& out, const RuleSet::Limits& limits) const {
        // A fresh Document per run holds that document's cache of globals, so one RuleSet can run
        // over many documents.
        Tally tally{limits, {}, {}};
        Document doc(xdoc);
        doc.globals.assign(globals.size(), std::nullopt);
        doc.evaluating.assign(globals.size(), false);
        std::vector<int> candidates;
        std::vector<char> patternDone(static_cast<size_t>(patternCount));
        std::vector<Sequence> frame;
        // The probe context, with a single frame slot, serves only to match context patterns.
        Context probe;
        probe.doc = &doc;
        probe.globals = const_cast<Impl*>(this);
        std::vector<Sequence> probeFrame(1);
        probe.frame = &probeFrame;

        auto visit = [&](Node n) {
            Candidates(n, candidates);
            if (candidates.empty()) return;
            // Each pattern may fire once per node, so the marks are cleared for every node.
            std::fill(patternDone.begin(), patternDone.end(), 0);
            for (int idx : candidates) {
                const Rule& rule = rules[static_cast<size_t>(idx)];
                if (patternDone[static_cast<size_t>(rule.pattern)]) continue;
                probe.node = n;
                probe.current = n;
                bool matches = false;
                try {
                    const Pattern* context = ContextOf(rule);
                    // A context that is broken or throws while matching counts as not matching.
                    matches = context != nullptr && context->Matches(n, probe);
                } catch (const std::exception&) {
                    matches = false;
                }
                if (!matches) continue;
                patternDone[static_cast<size_t>(rule.pattern)] = 1;
                // SX_PROFILE is read once per process. When it is set, each firing prints its time
                // in microseconds, the context and the first assert id to stderr.
                static const bool profile = std::getenv("SX_PROFILE") != nullptr;
                if (profile) {
                    const auto t0 = std::chrono::steady_clock::now();
                    Fire(rule, n, doc, frame, out, tally);
                    const double us =
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
                    std::fprintf(stderr, "PROFILE\t%s\t%s\t%s\n", plain::Fixed(us, 2).c_str(), rule.contextText.c_str(),
                                 rule.asserts.empty() ? "" : rule.asserts[0].id.c_str());
                } else {
                    Fire(rule, n, doc, frame, out, tally);
                }
            }
        };
        visit(doc.Root());
        // Elements in document order, each followed by its attributes.
        const xmlNode* c = xmlDocGetRootElement(xdoc);
        while (c != nullptr) {
            if (c->type == XML_ELEMENT_NODE) {
                visit(c);
                for (const xmlAttr* a = c->properties; a != nullptr; a = a->next) visit(reinterpret_cast<Node>(a));
                if (c->children != nullptr) {
                    c = c->children;
                    continue;
                }
            }
            while (c != nullptr && c->next == nullptr) {
                c = c->parent;
                if (c == nullptr || c->type == XML_DOCUMENT_NODE) {
                    c = nullptr;
                    break;
                }
            }
            if (c != nullptr) c = c->next;
        }
        // Summaries follow all node findings, in the order the asserts first crossed the limit.
        // Each carries the last over-limit line but no node or location.
        for (const Assertion* a : tally.order) {
            // more is at least 1, since only asserts that went over the limit are queued.
            const size_t more = tally.counts[a].failures - limits.perAssertion;
            Violation v;
            v.ruleId = a->id;
            v.ruleSet = name;
            v.flag = a->flag;
            v.fatal = a->fatal;
            v.report = a->report;
            v.line = tally.counts[a].lastLine;
            v.message = "… und " + plain::Digits(more) + (more == 1 ? " weiterer Fund" : " weitere Funde") +
                        " der Regel " + (a->id.empty() ? std::string("ohne Kennung") : a->id);
            out.push_back(std::move(v));
        }
    }
};

RuleSet::RuleSet() : impl_(std::make_unique<Impl>()) {}
RuleSet::~RuleSet() = default;

// Parses without caching; parse errors reach the caller.
std::shared_ptr<const RuleSet> RuleSet::FromText(const std::string& text) {
    auto rs = std::make_shared<RuleSet>();
    rs->impl_->Parse(text);
    return rs;
}

// Sets are cached by name for the process. The lock is held while loading, so first loads
// serialize, and a failed load is not cached and is tried again next time.
std::shared_ptr<const RuleSet> RuleSet::Load(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const RuleSet>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    const auto path = base::DataDirectory() / "rules" / (name + ".sxr");
    std::shared_ptr<const RuleSet> rs;
    try {
        rs = FromText(ReadFile(path));
    } catch (const XPathError& e) {
        throw std::runtime_error("Regelsatz " + name + " nicht übersetzbar: " + e.what());
    }
    cache[name] = rs;
    return rs;
}

void RuleSet::Run(xmlDoc* doc, std::vector<Violation>& out) const { impl_->Run(doc, out, Limits{}); }
void RuleSet::Run(xmlDoc* doc, std::vector<Violation>& out, const Limits& limits) const {
    impl_->Run(doc, out, limits);
}
void RuleSet::CompileAll() const { impl_->CompileAll(); }
const std::string& RuleSet::Name() const { return impl_->name; }
// The list grows as templates compile and is complete only after CompileAll.
const std::vector<std::string>& RuleSet::MessageProblems() const { return impl_->messageProblems; }

// One (id, flag) pair per assert in file order, repeats included.
std::vector<std::pair<std::string, std::string>> RuleSet::RuleIds() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : impl_->rules) {
        for (const auto& a : r.asserts) out.emplace_back(a.id, a.flag);
    }
    return out;
}

// Formats plain decimal text the German way. "-1234567.5" splits into "1234567" and "5", gains a
// dot before every third digit from the right and a fraction padded to two digits, giving
// "-1.234.567,50". ".5" gives "0,50" and longer fractions are kept whole. Text with any other
// character, such as an exponent, or with no digits at all comes back unchanged.
std::string GermanNumber(const std::string& text) {
    std::string s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    const size_t point = s.find('.');
    std::string whole = s.substr(0, point), fraction = point == std::string::npos ? "" : s.substr(point + 1);
    if (whole.empty() && fraction.empty()) return text;
    for (char c : whole + fraction) {
        if (c < '0' || c > '9') return text;
    }
    if (whole.empty()) whole = "0";
    while (fraction.size() < 2) fraction += '0';
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
        grouped += whole[i];
    }
    return (negative ? "-" : "") + grouped + "," + fraction;
}

}  // namespace sx::schematron
