#include "RuleSet.h"

#include "../base/DataDir.h"

#include <algorithm>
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

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Regeldatei nicht lesbar: " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- code lists and messages shared by all rule sets ------------------------------------

struct CodeList {
    std::string spaced;   // " a b c " as the rules' contains() tests expect
    std::unordered_set<std::string> codes;
};

struct SharedData {
    std::unordered_map<std::string, CodeList> codeLists;
    // id + '\t' + syntax ("CII"/"UBL") -> template
    std::unordered_map<std::string, std::string> messages;
};

const SharedData& Shared() {
    static std::once_flag once;
    static SharedData data;
    std::call_once(once, [] {
        const std::filesystem::path dir = base::DataDirectory() / "rules";
        std::istringstream lists(ReadFile(dir / "codelists.tsv"));
        std::string line;
        while (std::getline(lists, line)) {
            if (line.empty() || line[0] == '#') continue;
            const auto f = SplitTabs(line);
            if (f.size() < 3) continue;
            CodeList& cl = data.codeLists[f[0]];
            cl.spaced = " " + f[2] + " ";
            std::istringstream codes(f[2]);
            std::string code;
            while (codes >> code) cl.codes.insert(code);
        }
        std::ifstream msgs(dir / "messages-de.tsv", std::ios::binary);
        bool header = true;
        while (std::getline(msgs, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (header) {
                header = false;
                if (line.rfind("id\t", 0) == 0) continue;
            }
            const auto f = SplitTabs(line);
            if (f.size() >= 3) data.messages[f[0] + "\t" + f[1]] = f[2];
        }
    });
    return data;
}

// ---- message templates -----------------------------------------------------------------------

struct Template {
    struct Part {
        std::string text;
        Expression expr;
        bool isExpr = false;
        bool number = false;
    };
    std::vector<Part> parts;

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
                        const std::string trimmed = s.substr(s.find_first_not_of(" \t\r\n") == std::string::npos ? s.size() : s.find_first_not_of(" \t\r\n"));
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
        parts.push_back(QualifiedNameOf(c) + "[" + std::to_string(index) + "]");
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += "/" + *it;
    return out.empty() ? "/" : out;
}

long LineOf(Node n) {
    if (IsAttribute(n) || IsText(n)) n = ParentOf(n);
    if (n == nullptr || IsDocument(n)) return 0;
    return xmlGetLineNo(n);
}

}  // namespace

// ---- the rule set ----------------------------------------------------------------------------

struct RuleSet::Impl : public GlobalScope {
    std::string name;
    std::string syntax;   // CII or UBL
    std::map<std::string, std::string> namespaces;

    struct GlobalVar {
        std::string name;
        Expression expr;
        int frameSize = 0;
    };
    std::vector<GlobalVar> globals;
    std::unordered_map<std::string, int> globalIndex;

    struct Assertion {
        std::string id, flag;
        bool report = false, fatal = false;
        Expression test;
        Template message;
    };
    struct Rule {
        int pattern = 0;
        Pattern context;
        std::vector<std::pair<int, Expression>> lets;
        std::vector<Assertion> asserts;
        int frameSize = 0;
    };
    std::vector<Rule> rules;
    int patternCount = 0;
    std::vector<std::string> messageProblems;

    // Dispatch: rule indexes by what their context's last step can match.
    std::unordered_map<std::string, std::vector<int>> byElement, byAttribute, byElementNs, byAttributeNs;
    std::vector<int> anyElement, anyAttribute, documentRules;

    // GlobalScope
    int FindGlobal(const std::string& n) const override {
        auto it = globalIndex.find(n);
        return it == globalIndex.end() ? -1 : it->second;
    }
    const std::string* FindConstant(const std::string& n) const override {
        if (n.rfind("codelist:", 0) != 0) return nullptr;
        auto it = Shared().codeLists.find(n.substr(9));
        return it == Shared().codeLists.end() ? nullptr : &it->second.spaced;
    }
    const Sequence& Global(int index, Context& ctx) const override {
        Document& doc = *ctx.doc;
        auto& slot = doc.globals[static_cast<size_t>(index)];
        if (slot) return *slot;
        if (doc.evaluating[static_cast<size_t>(index)]) throw XPathError("XTDE0640", "Zirkuläre Variable $" + globals[static_cast<size_t>(index)].name);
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
        return it != Shared().codeLists.end() && it->second.codes.count(value) != 0;
    }

    void Parse(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        std::vector<std::vector<std::string>> lines;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            lines.push_back(SplitTabs(line));
        }
        // Names first: globals may refer to each other in any order.
        for (const auto& f : lines) {
            if (f[0] == "ruleset" && f.size() > 1) name = f[1];
            else if (f[0] == "ns" && f.size() > 2) namespaces[f[1]] = f[2];
        }
        syntax = name.find("UBL") != std::string::npos ? "UBL" : "CII";
        size_t i = 0;
        for (; i < lines.size() && lines[i][0] != "pattern"; ++i) {
            if (lines[i][0] == "let") {
                globalIndex[lines[i][1]] = static_cast<int>(globals.size());
                globals.push_back({lines[i][1], Expression(), 0});
            }
        }
        for (size_t k = 0; k < i; ++k) {
            if (lines[k][0] != "let") continue;
            CompileScope scope(namespaces, this);
            GlobalVar& g = globals[static_cast<size_t>(globalIndex[lines[k][1]])];
            g.expr = Expression::Compile(lines[k][2], scope);
            g.frameSize = scope.FrameSize();
        }
        Rule* rule = nullptr;
        std::unique_ptr<CompileScope> scope;
        auto finish = [&] {
            if (rule != nullptr && scope) rule->frameSize = scope->FrameSize();
        };
        for (; i < lines.size(); ++i) {
            const auto& f = lines[i];
            const std::string& kind = f[0];
            if (kind == "pattern") {
                finish();
                rule = nullptr;
                ++patternCount;
            } else if (kind == "rule") {
                finish();
                rules.emplace_back();
                rule = &rules.back();
                rule->pattern = patternCount - 1;
                scope = std::make_unique<CompileScope>(namespaces, this);
                rule->context = Pattern::Compile(f.at(2), *scope);
            } else if (kind == "let") {
                if (rule == nullptr) throw std::runtime_error("let außerhalb einer Regel");
                const int slot = scope->Bind(f.at(1));
                rule->lets.emplace_back(slot, Expression::Compile(f.at(2), *scope));
            } else if (kind == "assert" || kind == "report") {
                if (rule == nullptr) throw std::runtime_error("Prüfung außerhalb einer Regel");
                Assertion a;
                a.id = f.at(1);
                a.flag = f.at(2);
                a.report = kind == "report";
                a.fatal = a.report ? (a.flag == "fatal" || a.flag == "error")
                                   : (a.flag.empty() || a.flag == "fatal" || a.flag == "error");
                a.test = Expression::Compile(f.at(3), *scope);
                std::string message = f.size() > 4 ? f[4] : "";
                const auto& shared = Shared().messages;
                if (auto it = shared.find(a.id + "\t" + syntax); it != shared.end()) message = it->second;
                if (message.empty()) message = a.id.empty() ? "Hinweis zu {name()}." : "Regel " + a.id + " ist verletzt.";
                a.message = CompileTemplate(message, *scope, messageProblems);
                rule->asserts.push_back(std::move(a));
            }
        }
        finish();
        BuildIndex();
    }

    void BuildIndex() {
        for (size_t r = 0; r < rules.size(); ++r) {
            const int idx = static_cast<int>(r);
            for (const Pattern::Key& k : rules[r].context.Keys()) {
                switch (k.kind) {
                    case Pattern::Key::Document: documentRules.push_back(idx); break;
                    case Pattern::Key::Element: byElement[k.ns + '\n' + k.local].push_back(idx); break;
                    case Pattern::Key::Attribute: byAttribute[k.ns + '\n' + k.local].push_back(idx); break;
                    case Pattern::Key::AnyElement:
                        if (k.ns.empty()) anyElement.push_back(idx);
                        else byElementNs[k.ns].push_back(idx);
                        break;
                    case Pattern::Key::AnyAttribute:
                        if (k.ns.empty()) anyAttribute.push_back(idx);
                        else byAttributeNs[k.ns].push_back(idx);
                        break;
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
            out = documentRules;
            return;
        }
        const bool attr = IsAttribute(n);
        const auto& exact = attr ? byAttribute : byElement;
        const auto& inNs = attr ? byAttributeNs : byElementNs;
        const auto& any = attr ? anyAttribute : anyElement;
        const std::string ns = NamespaceOf(n);
        if (auto it = exact.find(ns + '\n' + LocalNameOf(n)); it != exact.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        if (auto it = inNs.find(ns); it != inNs.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        out.insert(out.end(), any.begin(), any.end());
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    void Fire(const Rule& rule, Node node, Document& doc, std::vector<Sequence>& frame, std::vector<Violation>& out) const {
        frame.assign(static_cast<size_t>(rule.frameSize), Sequence());
        Context ctx;
        ctx.node = node;
        ctx.frame = &frame;
        ctx.doc = &doc;
        ctx.current = node;
        ctx.globals = const_cast<Impl*>(this);
        std::string letError;
        for (const auto& [slot, expr] : rule.lets) {
            try {
                Sequence v;
                expr.Evaluate(ctx, v);
                frame[static_cast<size_t>(slot)] = std::move(v);
            } catch (const std::exception& e) {
                letError = e.what();
                break;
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
            v.line = LineOf(node);
            v.location = NodePath(node);
            v.evaluationError = error;
            v.message = error ? "Regel " + a.id + " konnte nicht ausgewertet werden: " + why : a.message.Render(ctx);
            out.push_back(std::move(v));
        }
    }

    void Run(xmlDoc* xdoc, std::vector<Violation>& out) const {
        Document doc(xdoc);
        doc.globals.assign(globals.size(), std::nullopt);
        doc.evaluating.assign(globals.size(), false);
        std::vector<int> candidates;
        std::vector<char> patternDone(static_cast<size_t>(patternCount));
        std::vector<Sequence> frame;
        Context probe;
        probe.doc = &doc;
        probe.globals = const_cast<Impl*>(this);
        std::vector<Sequence> probeFrame(1);
        probe.frame = &probeFrame;

        auto visit = [&](Node n) {
            Candidates(n, candidates);
            if (candidates.empty()) return;
            std::fill(patternDone.begin(), patternDone.end(), 0);
            for (int idx : candidates) {
                const Rule& rule = rules[static_cast<size_t>(idx)];
                if (patternDone[static_cast<size_t>(rule.pattern)]) continue;
                probe.node = n;
                probe.current = n;
                bool matches = false;
                try {
                    matches = rule.context.Matches(n, probe);
                } catch (const std::exception&) {
                    matches = false;
                }
                if (!matches) continue;
                patternDone[static_cast<size_t>(rule.pattern)] = 1;
                Fire(rule, n, doc, frame, out);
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
    }
};

RuleSet::RuleSet() : impl_(std::make_unique<Impl>()) {}
RuleSet::~RuleSet() = default;

std::shared_ptr<const RuleSet> RuleSet::FromText(const std::string& text) {
    auto rs = std::make_shared<RuleSet>();
    rs->impl_->Parse(text);
    return rs;
}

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

void RuleSet::Run(xmlDoc* doc, std::vector<Violation>& out) const { impl_->Run(doc, out); }
const std::string& RuleSet::Name() const { return impl_->name; }
const std::vector<std::string>& RuleSet::MessageProblems() const { return impl_->messageProblems; }

std::vector<std::pair<std::string, std::string>> RuleSet::RuleIds() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : impl_->rules) {
        for (const auto& a : r.asserts) out.emplace_back(a.id, a.flag);
    }
    return out;
}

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
