// Evaluation of the kinds of expression (Nodes.h): variables, sequences,
// logic, comparisons, arithmetic, ranges, sets, conditions, bindings, casts,
// function calls and the memoized predicate parts.
#include "xpath/Nodes.h"

#include <algorithm>
#include <cstring>

namespace sx::xpath {

namespace {

// Caps a range's length: RangeExpr throws once y - x reaches this, so one range yields at most
// 1,000,000 integers.
constexpr size_t kMaxRange = 1'000'000;

}  // namespace

// Evaluates the whole sequence and throws XPTY0019 on the first non-node item; nodes already in
// out are sorted together with the new ones.
void Expr::Nodes(Context& ctx, std::vector<Node>& out) const {
    Sequence s;
    Eval(ctx, s);
    for (const Item& i : s) {
        if (!i.IsNode()) throw XPathError("XPTY0019", "Pfadschritt liefert keinen Knoten");
        out.push_back(i.node);
    }
    SortInDocumentOrder(out);
}

// A node focus wins over an atomic context item; with neither, '.' raises XPDY0002.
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
    // A non-empty message stored for this slot is raised as FOER0000 only when the variable is
    // read.
    if (ctx.frameErrors != nullptr && i < ctx.frameErrors->size() && !(*ctx.frameErrors)[i].empty()) {
        throw XPathError("FOER0000", (*ctx.frameErrors)[i]);
    }
    const Sequence& v = (*ctx.frame)[i];
    out.insert(out.end(), v.begin(), v.end());
}

void GlobalVarExpr::Eval(Context& ctx, Sequence& out) const {
    // The value is fetched through ctx.globals by index and appended by copy.
    const Sequence& v = ctx.globals->Global(index, ctx);
    out.insert(out.end(), v.begin(), v.end());
}

void SequenceExpr::Eval(Context& ctx, Sequence& out) const {
    for (const ExprPtr& e : items) e->Eval(ctx, out);
}

void FilterExpr::Eval(Context& ctx, Sequence& out) const {
    // Predicates run over the primary's own result, so items already in out never take part in
    // their positions.
    Sequence items;
    primary->Eval(ctx, items);
    FilterItems(ctx, predicates, items);
    out.insert(out.end(), items.begin(), items.end());
}

bool LogicExpr::Bool(Context& ctx) const {
    // Short-circuits: the right side runs only when the left does not already decide.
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
    // Value comparison: an empty operand gives the empty sequence, and untyped values compare as
    // strings.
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
    // An empty left side is false without evaluating the right side.
    if (l.empty()) return false;
    right->Eval(ctx, r);
    return GeneralCompare(op, l, r);
}

void ArithExpr::Eval(Context& ctx, Sequence& out) const {
    Sequence l, r;
    left->Eval(ctx, l);
    right->Eval(ctx, r);
    // An empty operand gives the empty sequence; more than one value throws XPTY0004.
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
        // Negation flips whichever field holds the number: dbl for doubles, dec otherwise.
        if (a.type == Type::Double) a.dbl = -a.dbl;
        else a.dec = -a.dec;
    }
    out.push_back(a);
}

void RangeExpr::Eval(Context& ctx, Sequence& out) const {
    Item a, b;
    if (!ArgAtomic(ctx, *from, a) || !ArgAtomic(ctx, *to, b)) return;
    const auto x = CastToInteger(a).dec.ToInt64(), y = CastToInteger(b).dec.ToInt64();
    // An endpoint that does not fit in int64 raises FOAR0002.
    if (!x || !y) throw XPathError("FOAR0002", "Bereich zu groß");
    if (*y < *x) return;
    // Example: 1 to 1000000 gives y - x = 999999 and yields 1,000,000 items; 0 to 1000000 throws.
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
    // Intersect keeps nodes of a found in b, except keeps those not found; the result follows a's
    // order. The search in b is linear per node.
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
    // One level per clause: every item of a clause is bound before the next clause runs, so two
    // clauses over (1,2) and (3,4) run the body four times, as (1,3), (1,4), (2,3), (2,4).
    if (clause == clauses.size()) {
        body->Eval(ctx, out);
        return;
    }
    Sequence in;
    clauses[clause].in->Eval(ctx, in);
    Sequence& slot = (*ctx.frame)[static_cast<size_t>(clauses[clause].slot)];
    for (const Item& item : in) {
        // The slot holds a one-item sequence, which LocalVarExpr reads through ctx.frame.
        slot.assign(1, item);
        ForEach(ctx, clause + 1, out);
    }
    slot.clear();
}

// Stops at the first deciding item: a false body ends every, a true one ends some. Empty input
// gives true for every and false for some.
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
    // Only for needs the generic boolean of its result; quantifiers answer directly.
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
    // Empty input: castable returns whether empty is allowed; a cast throws unless optional, and
    // an optional cast yields nothing.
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
        // For castable only success matters; the cast value itself is dropped.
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
            // For node-yielding arguments, existence is the argument's own Bool, with no items
            // built.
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

// Joins the arguments' dependencies. position and last add kOnPosition, a focus-using function
// with no arguments adds kOnFocus, and fn:current adds kOnCurrent.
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

unsigned FilterExpr::Dependencies() const { return primary->Dependencies() | OuterDependencies(predicates); }

unsigned BindingExpr::Dependencies() const {
    // Always includes kOnVariables, since the body reads slots that the clauses write.
    unsigned d = body->Dependencies() | kOnVariables;
    for (const Clause& c : clauses) d |= c.in->Dependencies();
    return d;
}

CodeListContainsExpr::CodeListContainsExpr(std::string list, ExprPtr value)
        : list_(std::move(list)), value_(std::move(value)) {
    std::string_view v(list_);
    size_t i = 0;
    // Splits on blanks into views of list_; " A B C " gives A, B and C.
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
        // Without arguments these read only the context node's name.
        case Fn::Name:
        case Fn::LocalName:
        case Fn::NamespaceUri: return args.empty();
        case Fn::StringFn:
            // Without an argument a string function reads the context's
            // value, which is more than its name.
            if (args.empty()) return false;
            // string(name()) qualifies; string() alone does not.
            return std::all_of(args.begin(), args.end(), [](const ExprPtr& a) { return a->NameOnly(); });
        case Fn::Not:
        case Fn::True:
        case Fn::False:
        case Fn::Boolean: return std::all_of(args.begin(), args.end(), [](const ExprPtr& a) { return a->NameOnly(); });
        default: return false;
    }
}

bool NameMemoExpr::Bool(Context& ctx) const {
    // Only element and attribute nodes in a document are memoized; anything else is evaluated
    // directly.
    if (ctx.node == nullptr || ctx.doc == nullptr || !(IsElement(ctx.node) || IsAttribute(ctx.node)))
        return inner_->Bool(ctx);
    // The key is this expression plus the node's name and namespace ids, so each expression keeps
    // its own entries, and entries live in the document's nameMemo.
    const Document::MemoKey key{this, ctx.node->name, ctx.node->ns};
    auto it = ctx.doc->nameMemo.find(key);
    if (it != ctx.doc->nameMemo.end()) return it->second;
    const bool v = inner_->Bool(ctx);
    ctx.doc->nameMemo.emplace(key, v);
    return v;
}

// Modifies the tree in place: a wholly name-only expression is wrapped, while and/or operands and
// the argument of not are processed recursively so name-only parts inside mixed predicates are
// still memoized.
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

}  // namespace sx::xpath
