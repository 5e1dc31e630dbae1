// Steps and paths: the predicates that filter a step, keyed predicates and
// their indexes, path expressions.
#include "xpath/Nodes.h"

#include <algorithm>
#include <string>

namespace sx::xpath {

void RequireNodeFocus(const Context& ctx) {
    if (ctx.node == nullptr) {
        throw XPathError(ctx.atomic ? "XPTY0020" : "XPDY0002", "Pfadschritt ohne Knoten als Kontext");
    }
}

void AppendItems(const std::vector<Node>& nodes, Sequence& out) {
    out.reserve(out.size() + nodes.size());
    for (Node n : nodes) out.push_back(Item::OfNode(n));
}

namespace {

bool AllNodes(const Sequence& s) {
    return std::all_of(s.begin(), s.end(), [](const Item& i) { return i.IsNode(); });
}

double ToDoubleNumber(const Item& a) { return a.type == Type::Double ? a.dbl : a.dec.ToDouble(); }

// A predicate's value decides by position when it is one number.
bool PredicateTrue(Context& ctx, const Expr& pred, bool positional) {
    if (!positional) return pred.Bool(ctx);
    Sequence v;
    pred.Eval(ctx, v);
    if (v.size() == 1 && v[0].IsNumeric()) {
        const double p = ToDoubleNumber(v[0]);
        return p == static_cast<double>(ctx.position);
    }
    return EffectiveBoolean(v);
}

}  // namespace

// ---- predicates ------------------------------------------------------------------

void FilterNodes(Context& ctx, const std::vector<ExprPtr>& predicates, bool positional, std::vector<Node>& nodes) {
    for (const ExprPtr& pred : predicates) {
        std::vector<Node> kept;
        Context inner = ctx;
        inner.atomic = nullptr;
        inner.size = nodes.size();
        for (size_t i = 0; i < nodes.size(); ++i) {
            inner.node = nodes[i];
            inner.position = i + 1;
            if (PredicateTrue(inner, *pred, positional)) kept.push_back(nodes[i]);
        }
        nodes.swap(kept);
        if (nodes.empty()) return;
    }
}

void FilterItems(Context& ctx, const std::vector<ExprPtr>& predicates, Sequence& items) {
    for (const ExprPtr& pred : predicates) {
        Sequence kept;
        Context inner = ctx;
        inner.size = items.size();
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].IsNode()) {
                inner.node = items[i].node;
                inner.atomic = nullptr;
            } else {
                inner.node = nullptr;
                inner.atomic = &items[i];
            }
            inner.position = i + 1;
            if (PredicateTrue(inner, *pred, !pred->NeverNumeric() || pred->UsesPosition())) kept.push_back(items[i]);
        }
        items.swap(kept);
        if (items.empty()) return;
    }
}

// What predicates depend on apart from their own focus.
unsigned OuterDependencies(const std::vector<ExprPtr>& predicates) {
    unsigned d = 0;
    for (const ExprPtr& p : predicates) d |= p->Dependencies() & ~(Expr::kOnFocus | Expr::kOnPosition);
    return d;
}

// ---- keyed predicates -------------------------------------------------------------
// A filter like lines[category = 'S' and rate = $rate], evaluated once per VAT
// breakdown, would judge every line for every breakdown. The candidates are
// indexed once per document by their key instead; for each value only the
// candidates with that key, and those whose key or earlier conjuncts raised
// an error, are judged by the whole predicate. A candidate left out would
// have failed the predicate without error, so the result is the same.

namespace {

// The key of an atomic value: integers and decimals by their canonical
// decimal text ('d'), strings and untyped values by their text ('s'); 0 for
// values whose equality involves promotions (double, boolean, date).
char KeyOf(const Item& a, std::string& key) {
    switch (a.type) {
        case Type::Integer:
        case Type::Decimal: key = a.dec.ToString(); return 'd';
        case Type::String:
        case Type::Untyped: key = a.str; return 's';
        default: return 0;
    }
}

void NoteFamily(char& family, char f) {
    if (f == 0 || (family != 0 && family != f)) family = 'x';
    else if (family == 0) family = f;
}

std::unique_ptr<Document::KeyedIndex> MakeKeyedIndex(Context& ctx, const Step& s, const std::vector<Node>& inputs) {
    auto index = std::make_unique<Document::KeyedIndex>();
    for (Node n : inputs) AxisNodes(n, s.axis, s.test, index->candidates, ctx.doc);
    Context inner = ctx;
    inner.atomic = nullptr;
    inner.position = inner.size = 1;
    std::string key;
    for (uint32_t i = 0; i < index->candidates.size() && index->family != 'x'; ++i) {
        inner.node = index->candidates[i];
        try {
            const bool before = std::all_of(s.keyed->before.begin(), s.keyed->before.end(),
                                            [&inner](const Expr* c) { return c->Bool(inner); });
            if (!before) continue;
            Sequence keys;
            s.keyed->key->Eval(inner, keys);
            for (const Item& k : keys) {
                NoteFamily(index->family, KeyOf(Atomize(k), key));
                std::vector<uint32_t>& list = index->byKey[key];
                if (list.empty() || list.back() != i) list.push_back(i);
            }
        } catch (const std::exception&) {
            index->always.push_back(i);
        }
    }
    return index;
}

// Runs an axis step whose first predicate is keyed on the inputs, through the
// index for (step, anchor); false when the index cannot decide (values of
// another kind, a value that raises an error): the caller filters as usual.
bool KeyedStep(Context& ctx, const Step& s, Node anchor, const std::vector<Node>& inputs, std::vector<Node>& out) {
    Document::KeyedIndex* index = ctx.doc->FindKeyedIndex(&s, anchor);
    if (index == nullptr) index = &ctx.doc->AddKeyedIndex(&s, anchor, MakeKeyedIndex(ctx, s, inputs));
    if (index->family == 'x') return false;
    Sequence values;
    try {
        Context valueCtx = ctx;
        valueCtx.atomic = nullptr;
        if (!inputs.empty()) valueCtx.node = inputs[0];
        s.keyed->value->Eval(valueCtx, values);
    } catch (const std::exception&) {
        return false;
    }
    std::vector<uint32_t> chosen = index->always;
    std::string key;
    for (const Item& v : values) {
        const char family = KeyOf(Atomize(v), key);
        if (family == 0 || (index->family != 0 && family != index->family)) return false;
        if (auto it = index->byKey.find(key); it != index->byKey.end())
            chosen.insert(chosen.end(), it->second.begin(), it->second.end());
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    Context inner = ctx;
    inner.atomic = nullptr;
    inner.size = index->candidates.size();
    // The chosen candidates are judged by all predicates, in order; none is
    // positional, so the position each would have had does not matter.
    for (uint32_t i : chosen) {
        inner.node = index->candidates[i];
        inner.position = i + 1;
        const bool kept = std::all_of(s.predicates.begin(), s.predicates.end(),
                                      [&inner](const ExprPtr& p) { return p->Bool(inner); });
        if (kept) out.push_back(inner.node);
    }
    return true;
}

}  // namespace

// ---- paths ---------------------------------------------------------------------------

bool PathExpr::NameOnly() const {
    return start == Start::Relative && steps.size() == 1 && !steps[0].primary && steps[0].axis == Axis::Self &&
           steps[0].predicates.empty() && steps[0].test.kind == NodeTest::Name;
}

bool PathExpr::YieldsNodes() const {
    return steps.empty() || !steps.back().primary || steps.back().primary->YieldsNodes();
}

unsigned PathExpr::Dependencies() const {
    // An absolute path needs a node as focus, but only for its document.
    unsigned d = start == Start::Relative ? unsigned{kOnFocus} : 0u;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.primary) {
            // The first step of a relative path is evaluated with the outer focus.
            const bool outer = i == 0 && start == Start::Relative;
            d |= outer ? s.primary->Dependencies() : s.primary->Dependencies() & ~(kOnFocus | kOnPosition);
        }
        d |= OuterDependencies(s.predicates);
    }
    return d;
}

namespace {

void Conjuncts(const Expr* e, std::vector<const Expr*>& out) {
    if (const auto* logic = dynamic_cast<const LogicExpr*>(e); logic != nullptr && logic->IsAnd()) {
        Conjuncts(logic->left.get(), out);
        Conjuncts(logic->right.get(), out);
        return;
    }
    out.push_back(e);
}

bool OnCandidateOnly(const Expr* e) { return (e->Dependencies() & ~Expr::kOnFocus) == 0; }

bool FixedForTheFilter(const Expr* e) {
    const unsigned d = e->Dependencies();
    return (d & (Expr::kOnFocus | Expr::kOnPosition)) == 0 && (d & (Expr::kOnVariables | Expr::kOnCurrent)) != 0;
}

}  // namespace

std::unique_ptr<KeyedPredicate> KeyedFormOf(const Step& step) {
    if (step.primary || step.predicatesPositional || step.predicates.empty()) return nullptr;
    // Predicates that are not positional filter as one conjunction: [A][B] is [A and B].
    std::vector<const Expr*> parts;
    for (const ExprPtr& p : step.predicates) Conjuncts(p.get(), parts);
    for (size_t j = 0; j < parts.size(); ++j) {
        const auto* eq = dynamic_cast<const CompareExpr*>(parts[j]);
        if (eq != nullptr && eq->general && eq->op == kEq) {
            const Expr* key = nullptr;
            const Expr* value = nullptr;
            if (OnCandidateOnly(eq->left.get()) && FixedForTheFilter(eq->right.get()))
                key = eq->left.get(), value = eq->right.get();
            if (OnCandidateOnly(eq->right.get()) && FixedForTheFilter(eq->left.get()))
                key = eq->right.get(), value = eq->left.get();
            if (key != nullptr) {
                auto keyed = std::make_unique<KeyedPredicate>();
                keyed->before.assign(parts.begin(), parts.begin() + static_cast<long>(j));
                keyed->key = key;
                keyed->value = value;
                return keyed;
            }
        }
        // Conjuncts before the equality must be decided by the candidate alone.
        if (!OnCandidateOnly(parts[j])) return nullptr;
    }
    return nullptr;
}

void PathExpr::Walk(Context& ctx, size_t end, std::vector<Node>& nodes) const {
    size_t first = 0;
    if (start != Start::Relative) {
        RequireNodeFocus(ctx);
        nodes.assign(1, RootOf(ctx.node));
        if (!IsDocument(nodes[0])) throw XPathError("XPDY0050", "Kontextknoten gehört zu keinem Dokument");
        // //lines[rate = $rate]: the plain steps before a keyed step give the
        // same nodes for the whole document every time. Once its index
        // exists, they need not be walked again (that walk alone visits
        // every node of the document).
        if (ctx.doc != nullptr) {
            size_t k = 0;
            while (k < end && !steps[k].keyed && !steps[k].primary && steps[k].predicates.empty()) ++k;
            if (k > 0 && k < end && steps[k].keyed && ctx.doc->FindKeyedIndex(&steps[k], nodes[0]) != nullptr) {
                std::vector<Node> next;
                if (KeyedStep(ctx, steps[k], nodes[0], {}, next)) {
                    SortInDocumentOrder(next);
                    nodes.swap(next);
                    first = k + 1;
                }
            }
        }
    } else {
        if (steps.empty()) return;
        // The first step runs on the focus itself.
        const Step& s = steps[0];
        if (end == 0) return;
        if (s.primary) {
            Sequence items;
            s.primary->Eval(ctx, items);
            FilterItems(ctx, s.predicates, items);
            for (const Item& i : items) {
                if (!i.IsNode()) throw XPathError("XPTY0019", "Pfadschritt liefert keinen Knoten");
                nodes.push_back(i.node);
            }
            SortInDocumentOrder(nodes);
        } else {
            RequireNodeFocus(ctx);
            if (!(s.keyed && ctx.doc != nullptr && KeyedStep(ctx, s, ctx.node, {ctx.node}, nodes))) {
                AxisNodes(ctx.node, s.axis, s.test, nodes, ctx.doc);
                if (!s.predicates.empty()) FilterNodes(ctx, s.predicates, s.predicatesPositional, nodes);
            }
            if (IsReverse(s.axis)) std::reverse(nodes.begin(), nodes.end());
        }
        first = 1;
    }
    for (size_t i = first; i < end && !nodes.empty(); ++i) {
        const Step& s = steps[i];
        std::vector<Node> next;
        if (s.keyed && ctx.doc != nullptr) {
            // The same inputs again: one node, or the whole document's below
            // an absolute path without earlier predicates.
            Node anchor = nodes.size() == 1 ? nodes[0] : nullptr;
            if (anchor == nullptr && start != Start::Relative &&
                std::all_of(steps.begin(), steps.begin() + static_cast<long>(i),
                            [](const Step& p) { return !p.primary && p.predicates.empty(); })) {
                anchor = RootOf(nodes[0]);
            }
            if (anchor != nullptr && KeyedStep(ctx, s, anchor, nodes, next)) {
                if (nodes.size() > 1 || IsReverse(s.axis) || s.axis == Axis::Following) SortInDocumentOrder(next);
                nodes.swap(next);
                continue;
            }
        }
        Context inner = ctx;
        inner.atomic = nullptr;
        inner.size = nodes.size();
        for (size_t k = 0; k < nodes.size(); ++k) {
            inner.node = nodes[k];
            inner.position = k + 1;
            if (s.primary) {
                Sequence items;
                s.primary->Eval(inner, items);
                FilterItems(inner, s.predicates, items);
                for (const Item& it : items) {
                    if (!it.IsNode()) throw XPathError("XPTY0019", "Pfadschritt liefert keinen Knoten");
                    next.push_back(it.node);
                }
                continue;
            }
            const size_t before = next.size();
            AxisNodes(nodes[k], s.axis, s.test, next, ctx.doc);
            if (!s.predicates.empty()) {
                std::vector<Node> part(next.begin() + static_cast<long>(before), next.end());
                next.resize(before);
                FilterNodes(inner, s.predicates, s.predicatesPositional, part);
                next.insert(next.end(), part.begin(), part.end());
            }
        }
        // One input node on a forward axis gives document order already.
        if (nodes.size() > 1 || IsReverse(s.axis) || s.primary || s.axis == Axis::Following) SortInDocumentOrder(next);
        nodes.swap(next);
    }
}

void PathExpr::Nodes(Context& ctx, std::vector<Node>& out) const {
    std::vector<Node> nodes;
    Walk(ctx, steps.size(), nodes);
    if (start == Start::Relative && !steps.empty() && IsReverse(steps[0].axis) && steps.size() == 1) {
        // Walk gave axis order for a lone reverse step; paths yield document order.
        SortInDocumentOrder(nodes);
    }
    out.insert(out.end(), nodes.begin(), nodes.end());
}

void PathExpr::Eval(Context& ctx, Sequence& out) const {
    if (steps.empty() || !steps.back().primary) {
        std::vector<Node> nodes;
        Nodes(ctx, nodes);
        AppendItems(nodes, out);
        return;
    }
    // The last step is an expression: evaluated once per node of the path
    // before it; nodes come out in document order, values in path order.
    std::vector<Node> inputs;
    const bool onlyStep = start == Start::Relative && steps.size() == 1;
    if (onlyStep) {
        Sequence items;
        steps[0].primary->Eval(ctx, items);
        FilterItems(ctx, steps[0].predicates, items);
        out.insert(out.end(), items.begin(), items.end());
        return;
    }
    Walk(ctx, steps.size() - 1, inputs);
    const Step& last = steps.back();
    Sequence results;
    Context inner = ctx;
    inner.atomic = nullptr;
    inner.size = inputs.size();
    for (size_t k = 0; k < inputs.size(); ++k) {
        inner.node = inputs[k];
        inner.position = k + 1;
        Sequence items;
        last.primary->Eval(inner, items);
        FilterItems(inner, last.predicates, items);
        results.insert(results.end(), items.begin(), items.end());
    }
    if (!results.empty() && AllNodes(results)) {
        std::vector<Node> nodes;
        for (const Item& i : results) nodes.push_back(i.node);
        SortInDocumentOrder(nodes);
        AppendItems(nodes, out);
        return;
    }
    for (const Item& i : results) {
        if (i.IsNode()) throw XPathError("XPTY0018", "Pfad liefert Knoten und Werte gemischt");
    }
    out.insert(out.end(), results.begin(), results.end());
}

bool PassesPredicates(Context& ctx, const Step& s, Node n) {
    if (s.predicates.empty()) return true;
    Context inner = ctx;
    inner.node = n;
    inner.atomic = nullptr;
    inner.position = inner.size = 1;
    for (const ExprPtr& p : s.predicates) {
        if (!p->Bool(inner)) return false;
    }
    return true;
}

// Depth-first: is there any node at the end of the steps from n?
static bool AnyFrom(Context& ctx, const std::vector<Step>& steps, size_t i, Node n) {
    if (i == steps.size()) return true;
    const Step& s = steps[i];
    switch (s.axis) {
        case Axis::Child:
            if (IsAttribute(n)) return false;
            if (ctx.doc != nullptr && s.test.kind == NodeTest::Name && !s.test.anyLocal && !s.test.anyNamespace) {
                const Document::Range named = ctx.doc->ChildrenNamed(n, s.test.nameId);
                for (const Node* c = named.begin; c != named.end; ++c) {
                    if (PassesPredicates(ctx, s, *c) && AnyFrom(ctx, steps, i + 1, *c)) return true;
                }
                return false;
            }
            for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
                if (c->type != XML_ELEMENT_NODE && s.test.kind == NodeTest::Name) continue;
                if (s.test.Matches(c, false) && PassesPredicates(ctx, s, c) && AnyFrom(ctx, steps, i + 1, c))
                    return true;
            }
            return false;
        case Axis::Attribute:
            if (!IsElement(n)) return false;
            for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
                Node an = reinterpret_cast<Node>(a);
                if (s.test.Matches(an, true) && PassesPredicates(ctx, s, an) && AnyFrom(ctx, steps, i + 1, an))
                    return true;
            }
            return false;
        case Axis::Self:
            return s.test.Matches(n, IsAttribute(n)) && PassesPredicates(ctx, s, n) && AnyFrom(ctx, steps, i + 1, n);
        case Axis::Parent: {
            Node p = ParentOf(n);
            return p != nullptr && s.test.Matches(p, false) && PassesPredicates(ctx, s, p) &&
                   AnyFrom(ctx, steps, i + 1, p);
        }
        default: {
            std::vector<Node> nodes;
            AxisNodes(n, s.axis, s.test, nodes, ctx.doc);
            for (Node x : nodes) {
                if (PassesPredicates(ctx, s, x) && AnyFrom(ctx, steps, i + 1, x)) return true;
            }
            return false;
        }
    }
}

bool PathExpr::Bool(Context& ctx) const {
    if (!YieldsNodes()) return Expr::Bool(ctx);
    // Existence needs no node list: walk depth-first and stop at the first
    // hit, when every step is an axis step without positional predicates.
    // A keyed step goes through its index instead (a walk that finds nothing
    // would judge every candidate again for every value).
    bool simple = true;
    for (const Step& s : steps) simple = simple && !s.primary && !s.predicatesPositional && !s.keyed;
    if (simple) {
        Node start;
        if (this->start != Start::Relative) {
            if (ctx.node == nullptr) return Expr::Bool(ctx);
            start = RootOf(ctx.node);
            if (!IsDocument(start)) return Expr::Bool(ctx);
            if (steps.empty()) return true;
        } else {
            if (ctx.node == nullptr) return Expr::Bool(ctx);
            start = ctx.node;
        }
        return AnyFrom(ctx, steps, 0, start);
    }
    std::vector<Node> nodes;
    Nodes(ctx, nodes);
    return !nodes.empty();
}

}  // namespace sx::xpath
