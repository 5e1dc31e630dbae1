// What the rules compile: the scope of names an expression is compiled in,
// compiled expressions and match patterns.
#include "xpath/Ast.h"

#include <algorithm>
#include <iterator>

namespace sx::xpath {

// Returns a pointer to the URI bound to the prefix, or null when the prefix is not bound in this
// scope.
const std::string* CompileScope::Namespace(const std::string& prefix) const {
    auto it = namespaces_.find(prefix);
    return it == namespaces_.end() ? nullptr : &it->second;
}

// Each binding takes a new slot at the end of the frame, and frameSize_ only grows, so Unbind
// never frees a slot for reuse. A later binding of the same name shadows the earlier one because
// lookups search from the newest entry.
int CompileScope::Bind(const std::string& name) {
    const int slot = frameSize_++;
    locals_.emplace_back(name, slot);
    return slot;
}

// Removes only the innermost binding of the name and leaves its slot counted. std::next(it).base()
// turns the reverse iterator into the forward iterator for the same element. A name that is not
// bound is ignored.
void CompileScope::Unbind(const std::string& name) {
    for (auto it = locals_.rbegin(); it != locals_.rend(); ++it) {
        if (it->first == name) {
            locals_.erase(std::next(it).base());
            return;
        }
    }
}

// Searches newest first, so the innermost binding of a shadowed name wins; -1 means the name is
// not a local variable.
int CompileScope::FindLocal(const std::string& name) const {
    for (auto it = locals_.rbegin(); it != locals_.rend(); ++it) {
        if (it->first == name) return it->second;
    }
    return -1;
}

Expression::Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

Expression Expression::Compile(const std::string& text, CompileScope& scope) {
    Expression e;
    e.root_ = ParseExpression(text, scope);
    e.text_ = text;
    return e;
}

// Only an Expression made by Compile has a root_ to evaluate.
void Expression::Evaluate(Context& ctx, Sequence& out) const { root_->Eval(ctx, out); }
bool Expression::EvaluateBoolean(Context& ctx) const { return root_->Bool(ctx); }

// ---- patterns -------------------------------------------------------------------------------

struct Pattern::Impl {
    struct Alternative {
        std::unique_ptr<PathExpr> path;
        // Per step: how it links to the step before: parent, or any ancestor.
        std::vector<bool> anyAncestor;
        bool absolute = false;  // anchored at the document node
    };
    std::vector<Alternative> alternatives;

    // Answers whether n could be produced by this step. Positional predicates such as item[2]
    // cannot be judged on n alone. For them, the node list the step would have produced from n's
    // parent is rebuilt and filtered, and n matches only if it survives, so n must be the second
    // item child of its parent.
    static bool MatchStep(const Step& s, Node n, Context& ctx) {
        const bool attr = s.axis == Axis::Attribute;
        if (!s.test.Matches(n, attr)) return false;
        if (attr ? !IsAttribute(n) : IsAttribute(n)) return false;
        if (s.predicates.empty()) return true;
        if (!s.predicatesPositional) return PassesPredicates(ctx, s, n);
        // Position among the siblings that pass the same test.
        Node parent = ParentOf(n);
        std::vector<Node> siblings;
        // A node without a parent counts as its own only sibling, at position 1.
        if (parent != nullptr) AxisNodes(parent, attr ? Axis::Attribute : Axis::Child, s.test, siblings, ctx.doc);
        else siblings.push_back(n);
        FilterNodes(ctx, s.predicates, s.predicatesPositional, siblings);
        return std::find(siblings.begin(), siblings.end(), n) != siblings.end();
    }

    // Matches steps from right to left: step i against n, then step i-1 against the parent (a
    // plain link) or against some ancestor (an any-ancestor link). For "a//b", b is matched first,
    // then each ancestor of b is tried for a. At step 0, a relative pattern matches anywhere, "/a"
    // needs the document as parent, and "//a" only needs some parent.
    static bool MatchFrom(const Alternative& alt, size_t i, Node n, Context& ctx) {
        const Step& s = alt.path->steps[i];
        if (!MatchStep(s, n, ctx)) return false;
        Node p = ParentOf(n);
        if (i == 0) {
            if (alt.absolute) {
                if (alt.anyAncestor[0]) return p != nullptr;  // "//x": any node in a document
                return p != nullptr && IsDocument(p);
            }
            return true;
        }
        // An any-ancestor link backtracks over every ancestor until the earlier steps match, so
        // one match can cost the depth of the tree per such link.
        if (!alt.anyAncestor[i]) return p != nullptr && MatchFrom(alt, i - 1, p, ctx);
        for (; p != nullptr; p = ParentOf(p)) {
            if (MatchFrom(alt, i - 1, p, ctx)) return true;
        }
        return false;
    }
};

Pattern::Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;
Pattern::~Pattern() = default;

// Appends one entry to keys_ per union alternative, in the same order as the alternatives. The
// entry says what the alternative's last step can match.
Pattern Pattern::Compile(const std::string& text, CompileScope& scope) {
    Pattern p;
    p.text_ = text;
    p.impl_ = std::make_unique<Impl>();
    for (auto& path : ParsePattern(text, scope)) {
        Impl::Alternative alt;
        alt.absolute = path->start != PathExpr::Start::Relative;
        // Fold "descendant-or-self::node()" steps into the links.
        std::vector<Step> steps;
        std::vector<bool> any;
        // A "//x" pattern starts with a pending any-ancestor link for its first step.
        bool pendingAny = path->start == PathExpr::Start::RootDescendant;
        for (Step& s : path->steps) {
            if (s.primary) throw XPathError("XTSE0340", "Muster mit Ausdrucksschritt: " + text);
            // The "//" abbreviation is a bare descendant-or-self::node() step. It becomes the link
            // of the next step, so "a//b" compiles to steps a, b with links false, true.
            if (s.axis == Axis::DescendantOrSelf && s.test.kind == NodeTest::AnyNode && s.predicates.empty()) {
                pendingAny = true;
                continue;
            }
            // For matching, descendant::x is child::x reached from any ancestor.
            if (s.axis == Axis::Descendant) {
                s.axis = Axis::Child;
                pendingAny = true;
            }
            if (s.axis != Axis::Child && s.axis != Axis::Attribute)
                throw XPathError("XTSE0340", "Achse im Muster nicht erlaubt: " + text);
            any.push_back(pendingAny);
            pendingAny = false;
            steps.push_back(std::move(s));
        }
        // Only "/" alone leaves no steps. It matches just the document node.
        if (steps.empty()) {
            // "/" alone: the document node.
            p.keys_.push_back({Key::Document, 0});
            alt.path = std::move(path);
            alt.path->steps.clear();
            p.impl_->alternatives.push_back(std::move(alt));
            continue;
        }
        const Step& last = steps.back();
        Key key{Key::Other, 0};
        // Keys by the last step's test: "*" or "@*" as any element or attribute, "p:*" by
        // namespace, a full name by its interned id, element() as any element. Every other test
        // (text(), node() and so on) is Other.
        if (last.test.kind == NodeTest::Name) {
            const bool attr = last.axis == Axis::Attribute;
            if (last.test.anyNamespace) key = {attr ? Key::AnyAttribute : Key::AnyElement, 0};
            else if (last.test.anyLocal)
                key = {attr ? Key::AttributeInNamespace : Key::ElementInNamespace, last.test.nsId};
            else key = {attr ? Key::Attribute : Key::Element, last.test.nameId};
        } else if (last.test.kind == NodeTest::Element) {
            key = {Key::AnyElement, 0};
        }
        p.keys_.push_back(key);
        path->steps = std::move(steps);
        alt.path = std::move(path);
        alt.anyAncestor = std::move(any);
        p.impl_->alternatives.push_back(std::move(alt));
    }
    return p;
}

// Alternatives are tried in order and the first match wins.
bool Pattern::Matches(Node node, Context& ctx) const {
    for (const Impl::Alternative& alt : impl_->alternatives) {
        if (alt.path->steps.empty()) {
            if (IsDocument(node)) return true;
            continue;
        }
        if (Impl::MatchFrom(alt, alt.path->steps.size() - 1, node, ctx)) return true;
    }
    return false;
}

}  // namespace sx::xpath
