#include "Names.h"
#include "Nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace sx::xpath {

namespace {

constexpr size_t kMaxRange = 1'000'000;

const char* Str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

void RequireNodeFocus(const Context& ctx) {
    if (ctx.node == nullptr) {
        throw XPathError(ctx.atomic ? "XPTY0020" : "XPDY0002", "Pfadschritt ohne Knoten als Kontext");
    }
}

// Children in the XPath sense (no attributes, no DTD).
bool IsChildKind(const xmlNode* c) {
    switch (c->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return true;
        default:
            return false;
    }
}

// The order number after the last node of n's subtree (0: to the end).
uint64_t SubtreeEnd(Node n) {
    for (Node a = n; a != nullptr && !IsDocument(a); a = ParentOf(a)) {
        for (const xmlNode* s = a->next; s != nullptr; s = s->next) {
            if (s->_private != nullptr) return OrderOf(s);
        }
    }
    return 0;
}

void Descendants(Node n, const NodeTest& test, std::vector<Node>& out, const Document* doc = nullptr) {
    if (doc != nullptr && test.kind == NodeTest::Name && !test.anyLocal && !test.anyNamespace && !IsAttribute(n)) {
        // Elements of one name: from the document's index, limited to n's subtree.
        const std::vector<Node>* all = doc->ElementsNamed(test.nameId);
        if (all == nullptr) return;
        if (IsDocument(n)) {
            out.insert(out.end(), all->begin(), all->end());
            return;
        }
        const uint64_t from = OrderOf(n), to = SubtreeEnd(n);
        auto it = std::upper_bound(all->begin(), all->end(), from, [](uint64_t o, Node x) { return o < OrderOf(x); });
        for (; it != all->end() && (to == 0 || OrderOf(*it) < to); ++it) out.push_back(*it);
        return;
    }
    // Iterative pre-order walk (documents may nest deeply).
    const xmlNode* c = IsAttribute(n) ? nullptr : n->children;
    while (c != nullptr) {
        if (IsChildKind(c)) {
            if (test.Matches(c, false)) out.push_back(c);
            if (c->type == XML_ELEMENT_NODE && c->children != nullptr) {
                c = c->children;
                continue;
            }
        }
        while (c != nullptr && c->next == nullptr) {
            c = c->parent;
            if (c == n) return;
        }
        if (c != nullptr) c = c->next;
    }
}

void AppendItems(const std::vector<Node>& nodes, Sequence& out) {
    out.reserve(out.size() + nodes.size());
    for (Node n : nodes) out.push_back(Item::OfNode(n));
}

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

// ---- node tests, axes, predicates -----------------------------------------------

bool IsReverse(Axis a) {
    return a == Axis::Parent || a == Axis::Ancestor || a == Axis::AncestorOrSelf || a == Axis::PrecedingSibling ||
           a == Axis::Preceding;
}

bool NodeTest::Matches(Node n, bool principalAttribute) const {
    switch (kind) {
        case AnyNode: return true;
        case Text: return IsText(n);
        case Comment: return n->type == XML_COMMENT_NODE;
        case Pi: return n->type == XML_PI_NODE;
        case Element: return IsElement(n);
        case AttributeKind: return IsAttribute(n);
        case DocumentNode: return IsDocument(n);
        case Name: break;
    }
    if (principalAttribute ? !IsAttribute(n) : !IsElement(n)) return false;
    if (!anyLocal && !anyNamespace) return NameIdOf(n) == nameId;
    if (!anyNamespace) return NamespaceIdOf(n) == nsId;
    return anyLocal || local == Str(n->name);
}

void AxisNodes(Node n, Axis axis, const NodeTest& test, std::vector<Node>& out, const Document* doc) {
    const bool attr = axis == Axis::Attribute;
    switch (axis) {
        case Axis::Child:
            if (IsAttribute(n)) return;
            if (doc != nullptr && test.kind == NodeTest::Name && !test.anyLocal && !test.anyNamespace) {
                const Document::Range named = doc->ChildrenNamed(n, test.nameId);
                out.insert(out.end(), named.begin, named.end);
                return;
            }
            for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
                if (IsChildKind(c) && test.Matches(c, false)) out.push_back(c);
            }
            return;
        case Axis::Attribute:
            if (!IsElement(n)) return;
            for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
                Node an = reinterpret_cast<Node>(a);
                if (test.Matches(an, attr)) out.push_back(an);
            }
            return;
        case Axis::Descendant:
            Descendants(n, test, out, doc);
            return;
        case Axis::DescendantOrSelf:
            if (test.Matches(n, false)) out.push_back(n);
            Descendants(n, test, out, doc);
            return;
        case Axis::Self:
            if (test.Matches(n, IsAttribute(n))) out.push_back(n);
            return;
        case Axis::Parent:
            if (Node p = ParentOf(n); p != nullptr && test.Matches(p, false)) out.push_back(p);
            return;
        case Axis::Ancestor:
        case Axis::AncestorOrSelf: {
            if (axis == Axis::AncestorOrSelf && test.Matches(n, IsAttribute(n))) out.push_back(n);
            for (Node p = ParentOf(n); p != nullptr; p = ParentOf(p)) {
                if (test.Matches(p, false)) out.push_back(p);
            }
            return;
        }
        case Axis::FollowingSibling:
            if (IsAttribute(n)) return;
            for (const xmlNode* c = n->next; c != nullptr; c = c->next) {
                if (IsChildKind(c) && test.Matches(c, false)) out.push_back(c);
            }
            return;
        case Axis::PrecedingSibling:
            if (IsAttribute(n)) return;
            for (const xmlNode* c = n->prev; c != nullptr; c = c->prev) {
                if (IsChildKind(c) && test.Matches(c, false)) out.push_back(c);
            }
            return;
        case Axis::Following: {
            Node start = IsAttribute(n) ? ParentOf(n) : n;
            if (IsAttribute(n)) Descendants(start, test, out);
            for (Node a = start; a != nullptr && !IsDocument(a); a = ParentOf(a)) {
                for (const xmlNode* s = a->next; s != nullptr; s = s->next) {
                    if (!IsChildKind(s)) continue;
                    if (test.Matches(s, false)) out.push_back(s);
                    Descendants(s, test, out);
                }
            }
            SortInDocumentOrder(out);
            return;
        }
        case Axis::Preceding: {
            // Nodes before n that are not its ancestors; nearest first.
            std::vector<Node> all;
            Node start = IsAttribute(n) ? ParentOf(n) : n;
            for (Node a = start; a != nullptr && !IsDocument(a); a = ParentOf(a)) {
                for (const xmlNode* s = a->prev; s != nullptr; s = s->prev) {
                    if (!IsChildKind(s)) continue;
                    if (test.Matches(s, false)) all.push_back(s);
                    Descendants(s, test, all);
                }
            }
            SortInDocumentOrder(all);
            out.insert(out.end(), all.rbegin(), all.rend());
            return;
        }
    }
}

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

// ---- expressions -------------------------------------------------------------------

void Expr::Nodes(Context& ctx, std::vector<Node>& out) const {
    Sequence s;
    Eval(ctx, s);
    for (const Item& i : s) {
        if (!i.IsNode()) throw XPathError("XPTY0019", "Pfadschritt liefert keinen Knoten");
        out.push_back(i.node);
    }
    SortInDocumentOrder(out);
}

void ContextItemExpr::Eval(Context& ctx, Sequence& out) const {
    if (ctx.node != nullptr) out.push_back(Item::OfNode(ctx.node));
    else if (ctx.atomic != nullptr) out.push_back(*ctx.atomic);
    else throw XPathError("XPDY0002", "Kein Kontext für '.'");
}

void ContextItemExpr::Nodes(Context& ctx, std::vector<Node>& out) const {
    RequireNodeFocus(ctx);
    out.push_back(ctx.node);
}

void LocalVarExpr::Eval(Context& ctx, Sequence& out) const {
    const size_t i = static_cast<size_t>(slot);
    if (ctx.frameErrors != nullptr && i < ctx.frameErrors->size() && !(*ctx.frameErrors)[i].empty()) {
        throw XPathError("FOER0000", (*ctx.frameErrors)[i]);
    }
    const Sequence& v = (*ctx.frame)[i];
    out.insert(out.end(), v.begin(), v.end());
}

void GlobalVarExpr::Eval(Context& ctx, Sequence& out) const {
    const Sequence& v = ctx.globals->Global(index, ctx);
    out.insert(out.end(), v.begin(), v.end());
}

void SequenceExpr::Eval(Context& ctx, Sequence& out) const {
    for (const ExprPtr& e : items) e->Eval(ctx, out);
}

void FilterExpr::Eval(Context& ctx, Sequence& out) const {
    Sequence items;
    primary->Eval(ctx, items);
    FilterItems(ctx, predicates, items);
    out.insert(out.end(), items.begin(), items.end());
}

bool LogicExpr::Bool(Context& ctx) const {
    if (and_) return left->Bool(ctx) && right->Bool(ctx);
    return left->Bool(ctx) || right->Bool(ctx);
}

void CompareExpr::Eval(Context& ctx, Sequence& out) const {
    if (general) {
        out.push_back(Item::OfBool(Bool(ctx)));
        return;
    }
    Sequence l, r;
    left->Eval(ctx, l);
    right->Eval(ctx, r);
    if (l.empty() || r.empty()) return;
    if (l.size() > 1 || r.size() > 1) throw XPathError("XPTY0004", "Wertvergleich mit mehr als einem Wert");
    Item a = Atomize(l[0]), b = Atomize(r[0]);
    if (a.type == Type::Untyped) a.type = Type::String;
    if (b.type == Type::Untyped) b.type = Type::String;
    out.push_back(Item::OfBool(ValueCompare(op, a, b)));
}

bool CompareExpr::Bool(Context& ctx) const {
    if (!general) {
        Sequence s;
        Eval(ctx, s);
        return !s.empty() && s[0].b;
    }
    Sequence l, r;
    left->Eval(ctx, l);
    if (l.empty()) return false;
    right->Eval(ctx, r);
    return GeneralCompare(op, l, r);
}

void ArithExpr::Eval(Context& ctx, Sequence& out) const {
    Sequence l, r;
    left->Eval(ctx, l);
    right->Eval(ctx, r);
    if (l.empty() || r.empty()) return;
    if (l.size() > 1 || r.size() > 1) throw XPathError("XPTY0004", "Rechnung mit einer Folge mehrerer Werte");
    out.push_back(Arithmetic(op, NumericValue(Atomize(l[0])), NumericValue(Atomize(r[0]))));
}

void UnaryExpr::Eval(Context& ctx, Sequence& out) const {
    Sequence v;
    operand->Eval(ctx, v);
    if (v.empty()) return;
    if (v.size() > 1) throw XPathError("XPTY0004", "Vorzeichen vor einer Folge mehrerer Werte");
    Item a = NumericValue(Atomize(v[0]));
    if (negate) {
        if (a.type == Type::Double) a.dbl = -a.dbl;
        else a.dec = -a.dec;
    }
    out.push_back(a);
}

void RangeExpr::Eval(Context& ctx, Sequence& out) const {
    Item a, b;
    if (!ArgAtomic(ctx, *from, a) || !ArgAtomic(ctx, *to, b)) return;
    const auto x = CastToInteger(a).dec.ToInt64(), y = CastToInteger(b).dec.ToInt64();
    if (!x || !y) throw XPathError("FOAR0002", "Bereich zu groß");
    if (*y < *x) return;
    if (static_cast<uint64_t>(*y - *x) >= kMaxRange) throw XPathError("XPDY0130", "Bereich zu groß");
    for (int64_t i = *x; i <= *y; ++i) out.push_back(Item::OfInteger(i));
}

void SetExpr::Nodes(Context& ctx, std::vector<Node>& out) const {
    std::vector<Node> a, b;
    left->Nodes(ctx, a);
    right->Nodes(ctx, b);
    if (kind == Union) {
        out.insert(out.end(), a.begin(), a.end());
        out.insert(out.end(), b.begin(), b.end());
        SortInDocumentOrder(out);
        return;
    }
    for (Node n : a) {
        const bool inB = std::find(b.begin(), b.end(), n) != b.end();
        if (inB == (kind == Intersect)) out.push_back(n);
    }
}

void SetExpr::Eval(Context& ctx, Sequence& out) const {
    std::vector<Node> nodes;
    Nodes(ctx, nodes);
    AppendItems(nodes, out);
}

bool SetExpr::Bool(Context& ctx) const {
    std::vector<Node> nodes;
    Nodes(ctx, nodes);
    return !nodes.empty();
}

void IfExpr::Eval(Context& ctx, Sequence& out) const {
    if (cond->Bool(ctx)) then->Eval(ctx, out);
    else otherwise->Eval(ctx, out);
}

void BindingExpr::ForEach(Context& ctx, size_t clause, Sequence& out) const {
    if (clause == clauses.size()) {
        body->Eval(ctx, out);
        return;
    }
    Sequence in;
    clauses[clause].in->Eval(ctx, in);
    Sequence& slot = (*ctx.frame)[static_cast<size_t>(clauses[clause].slot)];
    for (const Item& item : in) {
        slot.assign(1, item);
        ForEach(ctx, clause + 1, out);
    }
    slot.clear();
}

bool BindingExpr::Quantify(Context& ctx, size_t clause) const {
    if (clause == clauses.size()) return body->Bool(ctx);
    Sequence in;
    clauses[clause].in->Eval(ctx, in);
    Sequence& slot = (*ctx.frame)[static_cast<size_t>(clauses[clause].slot)];
    const bool every = kind == Every;
    for (const Item& item : in) {
        slot.assign(1, item);
        const bool r = Quantify(ctx, clause + 1);
        if (every && !r) return false;
        if (!every && r) return true;
    }
    return every;
}

void BindingExpr::Eval(Context& ctx, Sequence& out) const {
    if (kind == For) ForEach(ctx, 0, out);
    else out.push_back(Item::OfBool(Quantify(ctx, 0)));
}

bool BindingExpr::Bool(Context& ctx) const {
    if (kind == For) return Expr::Bool(ctx);
    return Quantify(ctx, 0);
}

void CastExpr::Eval(Context& ctx, Sequence& out) const {
    Sequence v;
    operand->Eval(ctx, v);
    if (v.size() > 1) {
        if (castable) {
            out.push_back(Item::OfBool(false));
            return;
        }
        throw XPathError("XPTY0004", "Umwandlung einer Folge mehrerer Werte");
    }
    if (v.empty()) {
        if (castable) out.push_back(Item::OfBool(optional));
        else if (!optional) throw XPathError("XPTY0004", "Umwandlung eines fehlenden Werts");
        return;
    }
    const Item a = Atomize(v[0]);
    try {
        Item r;
        switch (target) {
            case ToDecimal: r = CastToDecimal(a); break;
            case ToInteger: r = CastToInteger(a); break;
            case ToDouble: r = CastToDouble(a); break;
            case ToString: r = CastToString(a); break;
            case ToBoolean: r = CastToBoolean(a); break;
            case ToDate: r = CastToDate(a); break;
        }
        out.push_back(castable ? Item::OfBool(true) : r);
    } catch (const XPathError&) {
        if (!castable) throw;
        out.push_back(Item::OfBool(false));
    } catch (const DecimalOverflow&) {
        if (!castable) throw;
        out.push_back(Item::OfBool(false));
    }
}

bool CallExpr::Bool(Context& ctx) const {
    switch (def->kind) {
        case Fn::Not: return !args[0]->Bool(ctx);
        case Fn::True: return true;
        case Fn::False: return false;
        case Fn::Boolean: return args[0]->Bool(ctx);
        case Fn::Exists:
            if (args[0]->YieldsNodes()) return args[0]->Bool(ctx);
            break;
        case Fn::Empty:
            if (args[0]->YieldsNodes()) return !args[0]->Bool(ctx);
            break;
        default: break;
    }
    Sequence s;
    def->impl(ctx, args, s);
    return EffectiveBoolean(s);
}

bool CallExpr::UsesPosition() const {
    if (def->kind == Fn::Position || def->kind == Fn::Last) return true;
    return std::any_of(args.begin(), args.end(), [](const ExprPtr& a) { return a->UsesPosition(); });
}

unsigned CallExpr::Dependencies() const {
    unsigned d = 0;
    for (const ExprPtr& a : args) d |= a->Dependencies();
    if (def->kind == Fn::Position || def->kind == Fn::Last) d |= kOnPosition;
    if (def->usesFocus && args.empty()) d |= kOnFocus;
    if (std::strcmp(def->name, "fn:current") == 0) d |= kOnCurrent;
    return d;
}

unsigned SequenceExpr::Dependencies() const {
    unsigned d = 0;
    for (const ExprPtr& e : items) d |= e->Dependencies();
    return d;
}

// What predicates depend on apart from their own focus.
static unsigned OuterDependencies(const std::vector<ExprPtr>& predicates) {
    unsigned d = 0;
    for (const ExprPtr& p : predicates) d |= p->Dependencies() & ~(Expr::kOnFocus | Expr::kOnPosition);
    return d;
}

unsigned FilterExpr::Dependencies() const { return primary->Dependencies() | OuterDependencies(predicates); }

unsigned BindingExpr::Dependencies() const {
    unsigned d = body->Dependencies() | kOnVariables;
    for (const Clause& c : clauses) d |= c.in->Dependencies();
    return d;
}

CodeListContainsExpr::CodeListContainsExpr(std::string list, ExprPtr value) : list_(std::move(list)), value_(std::move(value)) {
    std::string_view v(list_);
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && v[i] == ' ') ++i;
        const size_t j = v.find(' ', i);
        if (j == std::string_view::npos || j == i) break;
        codes_.insert(v.substr(i, j - i));
        i = j;
    }
}

bool CodeListContainsExpr::Bool(Context& ctx) const {
    const std::string x = ArgString(ctx, *value_);
    // A value with blanks may span codes of the text: search it as the text is.
    if (x.empty() || x.find(' ') != std::string::npos) return list_.find(" " + x + " ") != std::string::npos;
    return codes_.count(x) != 0;
}

bool CallExpr::NameOnly() const {
    switch (def->kind) {
        case Fn::Name:
        case Fn::LocalName:
        case Fn::NamespaceUri:
            return args.empty();
        case Fn::StringFn:
            // Without an argument a string function reads the context's
            // value, which is more than its name.
            if (args.empty()) return false;
            return std::all_of(args.begin(), args.end(), [](const ExprPtr& a) { return a->NameOnly(); });
        case Fn::Not:
        case Fn::True:
        case Fn::False:
        case Fn::Boolean:
            return std::all_of(args.begin(), args.end(), [](const ExprPtr& a) { return a->NameOnly(); });
        default:
            return false;
    }
}

bool NameMemoExpr::Bool(Context& ctx) const {
    if (ctx.node == nullptr || ctx.doc == nullptr || !(IsElement(ctx.node) || IsAttribute(ctx.node))) return inner_->Bool(ctx);
    const Document::MemoKey key{this, ctx.node->name, ctx.node->ns};
    auto it = ctx.doc->nameMemo.find(key);
    if (it != ctx.doc->nameMemo.end()) return it->second;
    const bool v = inner_->Bool(ctx);
    ctx.doc->nameMemo.emplace(key, v);
    return v;
}

ExprPtr MemoizeByName(ExprPtr e) {
    if (e->NameOnly()) return std::make_unique<NameMemoExpr>(std::move(e));
    if (auto* logic = dynamic_cast<LogicExpr*>(e.get())) {
        logic->left = MemoizeByName(std::move(logic->left));
        logic->right = MemoizeByName(std::move(logic->right));
        return e;
    }
    if (auto* call = dynamic_cast<CallExpr*>(e.get()); call != nullptr && call->def->kind == Fn::Not) {
        call->args[0] = MemoizeByName(std::move(call->args[0]));
    }
    return e;
}

// ---- keyed predicates -------------------------------------------------------------
// A filter like lines[category = 'S' and rate = $rate], evaluated once per VAT
// breakdown, would judge every line for every breakdown. The candidates are
// indexed once per document by their key instead; for each value only the
// candidates with that key, and those whose key or earlier conjuncts raised
// an error, are judged by the whole predicate. A candidate left out would
// have failed the predicate without error, so the result is the same.

struct Document::KeyedIndex {
    std::vector<Node> candidates;   // the step's nodes before its predicates, in step order
    std::vector<uint32_t> always;   // candidates whose conjuncts or key raised an error
    std::unordered_map<std::string, std::vector<uint32_t>> byKey;
    char family = 0;                // of the keys: 'd' numbers, 's' text, 'x' mixed or other (no index)
};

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
        if (auto it = index->byKey.find(key); it != index->byKey.end()) chosen.insert(chosen.end(), it->second.begin(), it->second.end());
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
        const bool kept = std::all_of(s.predicates.begin(), s.predicates.end(), [&inner](const ExprPtr& p) { return p->Bool(inner); });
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

bool PathExpr::YieldsNodes() const { return steps.empty() || !steps.back().primary || steps.back().primary->YieldsNodes(); }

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
            if (OnCandidateOnly(eq->left.get()) && FixedForTheFilter(eq->right.get())) key = eq->left.get(), value = eq->right.get();
            if (OnCandidateOnly(eq->right.get()) && FixedForTheFilter(eq->left.get())) key = eq->right.get(), value = eq->left.get();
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

// Whether a node passes a step's predicates (non-positional ones only).
static bool PassesPredicates(Context& ctx, const Step& s, Node n) {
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
                if (s.test.Matches(c, false) && PassesPredicates(ctx, s, c) && AnyFrom(ctx, steps, i + 1, c)) return true;
            }
            return false;
        case Axis::Attribute:
            if (!IsElement(n)) return false;
            for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
                Node an = reinterpret_cast<Node>(a);
                if (s.test.Matches(an, true) && PassesPredicates(ctx, s, an) && AnyFrom(ctx, steps, i + 1, an)) return true;
            }
            return false;
        case Axis::Self:
            return s.test.Matches(n, IsAttribute(n)) && PassesPredicates(ctx, s, n) && AnyFrom(ctx, steps, i + 1, n);
        case Axis::Parent: {
            Node p = ParentOf(n);
            return p != nullptr && s.test.Matches(p, false) && PassesPredicates(ctx, s, p) && AnyFrom(ctx, steps, i + 1, p);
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

// ---- documents, scopes, expressions ------------------------------------------------------

namespace {

struct Numbering {
    uint64_t counter = 0;
    // Name ids by the node's name and namespace pointers (libxml2 interns
    // names per document, so few lookups reach the registry).
    std::unordered_map<const void*, std::unordered_map<const void*, uint64_t>> ids;
    std::unordered_map<uint32_t, std::vector<Node>>* byName;

    uint64_t IdsOf(const xmlNode* n) {
        const void* name = n->name;
        const void* href = n->ns != nullptr ? static_cast<const void*>(n->ns->href) : nullptr;
        auto& inner = ids[name];
        auto it = inner.find(href);
        if (it != inner.end()) return it->second;
        const uint32_t ns = FindNamespace(n->ns != nullptr ? Str(n->ns->href) : "");
        const uint32_t id = FindName(ns, Str(n->name));
        const uint64_t packed = (static_cast<uint64_t>(ns) << 32) | (static_cast<uint64_t>(id) << 44);
        inner.emplace(href, packed);
        return packed;
    }

    void Set(const xmlNode* n, uint64_t extra) {
        if (++counter > 0xFFFFFFFFu) throw XPathError("XPDY0130", "Dokument zu groß");
        const_cast<xmlNode*>(n)->_private = reinterpret_cast<void*>(static_cast<uintptr_t>(counter | extra));
    }

    void Walk(const xmlNode* first) {
        // Iterative pre-order walk: elements, then their attributes, then children.
        const xmlNode* c = first;
        while (c != nullptr) {
            if (c->type == XML_ELEMENT_NODE) {
                const uint64_t ids = IdsOf(c);
                Set(c, ids);
                const uint32_t nameId = static_cast<uint32_t>(ids >> 44);
                if (nameId != 0) (*byName)[nameId].push_back(c);
                for (xmlAttr* a = c->properties; a != nullptr; a = a->next) {
                    Set(reinterpret_cast<const xmlNode*>(a), IdsOf(reinterpret_cast<const xmlNode*>(a)));
                    for (xmlNode* t = a->children; t != nullptr; t = t->next) t->_private = a->_private;
                }
                if (c->children != nullptr) {
                    c = c->children;
                    continue;
                }
            } else {
                Set(c, 0);
            }
            while (c != nullptr && c->next == nullptr) {
                c = c->parent;
                if (c == nullptr || c->type == XML_DOCUMENT_NODE) return;
            }
            if (c != nullptr) c = c->next;
        }
    }
};

}  // namespace

Document::Document(xmlDoc* doc) : root_(reinterpret_cast<Node>(doc)) { Number(); }

Document::~Document() = default;

void Document::Number() {
    generation_ = NamesGeneration();
    byName_.clear();
    Numbering n;
    n.byName = &byName_;
    n.Set(root_, 0);
    n.Walk(root_->children);
}

void Document::Refresh() {
    if (generation_ != NamesGeneration()) {
        Number();
        children_.clear();
        keyed_.clear();
    }
}

Document::KeyedIndex* Document::FindKeyedIndex(const void* step, Node anchor) const {
    auto it = keyed_.find({step, anchor});
    return it == keyed_.end() ? nullptr : it->second.get();
}

Document::KeyedIndex& Document::AddKeyedIndex(const void* step, Node anchor, std::unique_ptr<KeyedIndex> index) const {
    return *(keyed_[{step, anchor}] = std::move(index));
}

Document::Range Document::ChildrenNamed(Node parent, uint32_t nameId) const {
    const uint64_t order = OrderOf(parent);
    if (children_.size() <= order) children_.resize(order + 1);
    std::unique_ptr<ChildIndex>& index = children_[order];
    if (!index) {
        index = std::make_unique<ChildIndex>();
        std::vector<std::pair<uint32_t, Node>> all;
        for (const xmlNode* c = parent->children; c != nullptr; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) all.emplace_back(NameIdOf(c), c);
        }
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [id, node] : all) {
            index->ids.push_back(id);
            index->nodes.push_back(node);
        }
    }
    const auto lo = std::lower_bound(index->ids.begin(), index->ids.end(), nameId);
    const auto hi = std::upper_bound(lo, index->ids.end(), nameId);
    const Node* base = index->nodes.data();
    return {base + (lo - index->ids.begin()), base + (hi - index->ids.begin())};
}

const std::string* CompileScope::Namespace(const std::string& prefix) const {
    auto it = namespaces_.find(prefix);
    return it == namespaces_.end() ? nullptr : &it->second;
}

int CompileScope::Bind(const std::string& name) {
    const int slot = frameSize_++;
    locals_.emplace_back(name, slot);
    return slot;
}

void CompileScope::Unbind(const std::string& name) {
    for (auto it = locals_.rbegin(); it != locals_.rend(); ++it) {
        if (it->first == name) {
            locals_.erase(std::next(it).base());
            return;
        }
    }
}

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

void Expression::Evaluate(Context& ctx, Sequence& out) const { root_->Eval(ctx, out); }
bool Expression::EvaluateBoolean(Context& ctx) const { return root_->Bool(ctx); }

// ---- patterns -------------------------------------------------------------------------------

struct Pattern::Impl {
    struct Alternative {
        std::unique_ptr<PathExpr> path;
        // Per step: how it links to the step before: parent, or any ancestor.
        std::vector<bool> anyAncestor;
        bool absolute = false;   // anchored at the document node
    };
    std::vector<Alternative> alternatives;

    static bool MatchStep(const Step& s, Node n, Context& ctx) {
        const bool attr = s.axis == Axis::Attribute;
        if (!s.test.Matches(n, attr)) return false;
        if (attr ? !IsAttribute(n) : IsAttribute(n)) return false;
        if (s.predicates.empty()) return true;
        if (!s.predicatesPositional) {
            Context inner = ctx;
            inner.node = n;
            inner.atomic = nullptr;
            inner.position = inner.size = 1;
            for (const ExprPtr& p : s.predicates) {
                if (!p->Bool(inner)) return false;
            }
            return true;
        }
        // Position among the siblings that pass the same test.
        Node parent = ParentOf(n);
        std::vector<Node> siblings;
        if (parent != nullptr) AxisNodes(parent, attr ? Axis::Attribute : Axis::Child, s.test, siblings, ctx.doc);
        else siblings.push_back(n);
        FilterNodes(ctx, s.predicates, s.predicatesPositional, siblings);
        return std::find(siblings.begin(), siblings.end(), n) != siblings.end();
    }

    static bool MatchFrom(const Alternative& alt, size_t i, Node n, Context& ctx) {
        const Step& s = alt.path->steps[i];
        if (!MatchStep(s, n, ctx)) return false;
        Node p = ParentOf(n);
        if (i == 0) {
            if (alt.absolute) {
                if (alt.anyAncestor[0]) return p != nullptr;   // "//x": any node in a document
                return p != nullptr && IsDocument(p);
            }
            return true;
        }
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
        bool pendingAny = path->start == PathExpr::Start::RootDescendant;
        for (Step& s : path->steps) {
            if (s.primary) throw XPathError("XTSE0340", "Muster mit Ausdrucksschritt: " + text);
            if (s.axis == Axis::DescendantOrSelf && s.test.kind == NodeTest::AnyNode && s.predicates.empty()) {
                pendingAny = true;
                continue;
            }
            if (s.axis == Axis::Descendant) {
                s.axis = Axis::Child;
                pendingAny = true;
            }
            if (s.axis != Axis::Child && s.axis != Axis::Attribute) throw XPathError("XTSE0340", "Achse im Muster nicht erlaubt: " + text);
            any.push_back(pendingAny);
            pendingAny = false;
            steps.push_back(std::move(s));
        }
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
        if (last.test.kind == NodeTest::Name) {
            const bool attr = last.axis == Axis::Attribute;
            if (last.test.anyNamespace) key = {attr ? Key::AnyAttribute : Key::AnyElement, 0};
            else if (last.test.anyLocal) key = {attr ? Key::AttributeInNamespace : Key::ElementInNamespace, last.test.nsId};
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
