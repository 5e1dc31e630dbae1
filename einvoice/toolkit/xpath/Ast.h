// The expression tree of the XPath subset (internal to the engine).
#pragma once

#include "xpath/XPath.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace sx::xpath {

class Expr {
public:
    virtual ~Expr() = default;
    // Appends the expression's value to out.
    virtual void Eval(Context& ctx, Sequence& out) const = 0;
    // Effective boolean value.
    virtual bool Bool(Context& ctx) const {
        Sequence s;
        Eval(ctx, s);
        return EffectiveBoolean(s);
    }
    // Nodes only, in document order without duplicates; an atomic value is a
    // type error.
    virtual void Nodes(Context& ctx, std::vector<Node>& out) const;
    // Known at compile time to yield nodes only (paths, unions of paths).
    virtual bool YieldsNodes() const { return false; }
    // Known never to yield a single number (so a predicate with it is a
    // filter by truth, never by position).
    virtual bool NeverNumeric() const { return YieldsNodes(); }
    // Uses position() or last() of the focus (directly, not inside a nested
    // predicate).
    virtual bool UsesPosition() const { return false; }
    // Depends on nothing but the name of the context node (and constants):
    // its value can be remembered per name.
    virtual bool NameOnly() const { return false; }
    // What the value depends on besides the document and its global
    // variables (a set of Depends bits); everything unless known better.
    virtual unsigned Dependencies() const { return kOnAll; }

    enum Depends : unsigned { kOnFocus = 1, kOnPosition = 2, kOnVariables = 4, kOnCurrent = 8, kOnAll = 15 };
};

// Predicates that select by equality with a value fixed for the whole
// filtering: [C1][C2 and ... and key = value and ...], where the conjuncts
// before the equality and `key` depend on the candidate node only and
// `value` not at all (a variable, current()). Such a step filters through
// an index of the candidates by their keys, made once per document.
struct KeyedPredicate {
    std::vector<const Expr*> before;  // conjuncts before the equality
    const Expr* key = nullptr;
    const Expr* value = nullptr;
};

// The index of a keyed step's candidates by their keys (Paths.cpp).
struct Document::KeyedIndex {
    std::vector<Node> candidates;  // the step's nodes before its predicates, in step order
    std::vector<uint32_t> always;  // candidates whose conjuncts or key raised an error
    std::unordered_map<std::string, std::vector<uint32_t>> byKey;
    char family = 0;  // of the keys: 'd' numbers, 's' text, 'x' mixed or other (no index)
};

// ---- node tests and axes ---------------------------------------------------

enum class Axis {
    Child,
    Descendant,
    DescendantOrSelf,
    Self,
    Parent,
    Ancestor,
    AncestorOrSelf,
    Attribute,
    FollowingSibling,
    PrecedingSibling,
    Following,
    Preceding
};

bool IsReverse(Axis a);

struct NodeTest {
    enum Kind { Name, AnyNode, Text, Comment, Pi, Element, AttributeKind, DocumentNode } kind = Name;
    bool anyNamespace = false;  // *:local or *
    bool anyLocal = false;  // prefix:* or *
    std::string local;  // for *:local
    uint32_t nsId = 0;  // interned namespace (prefix:*)
    uint32_t nameId = 0;  // interned namespace + local name

    // principalAttribute: the step's axis is the attribute axis.
    bool Matches(Node n, bool principalAttribute) const;
};

// ---- compile-time helpers used by the parser and the pattern matcher --------

struct Step {
    // An axis step, or a filter step (primary expression with predicates).
    Axis axis = Axis::Child;
    NodeTest test;
    ExprPtr primary;  // set for filter steps
    std::vector<ExprPtr> predicates;
    bool predicatesPositional = false;  // some predicate may test the position
    std::unique_ptr<KeyedPredicate> keyed;  // the predicates select by a key
};

class PathExpr : public Expr {
public:
    enum class Start { Relative, Root, RootDescendant };
    Start start = Start::Relative;
    std::vector<Step> steps;

    void Eval(Context& ctx, Sequence& out) const override;
    void Nodes(Context& ctx, std::vector<Node>& out) const override;
    bool YieldsNodes() const override;
    bool Bool(Context& ctx) const override;
    bool NameOnly() const override;
    unsigned Dependencies() const override;

private:
    // All steps up to (not including) `end`, starting from the focus.
    void Walk(Context& ctx, size_t end, std::vector<Node>& nodes) const;
};

// The keyed form of a step's predicates, when they have one (see KeyedPredicate).
std::unique_ptr<KeyedPredicate> KeyedFormOf(const Step& step);

// Applies the predicates of a step to nodes in axis order.
void FilterNodes(Context& ctx, const std::vector<ExprPtr>& predicates, bool positional, std::vector<Node>& nodes);
void FilterItems(Context& ctx, const std::vector<ExprPtr>& predicates, Sequence& items);
// Whether a node passes a step's predicates (non-positional ones only).
bool PassesPredicates(Context& ctx, const Step& s, Node n);
// What predicates depend on apart from their own focus.
unsigned OuterDependencies(const std::vector<ExprPtr>& predicates);
// A path step needs a node as focus: throws XPTY0020 or XPDY0002 otherwise.
void RequireNodeFocus(const Context& ctx);
// The nodes as items, appended to out.
void AppendItems(const std::vector<Node>& nodes, Sequence& out);
// Nodes of an axis from n that pass the test, in axis order.
void AxisNodes(Node n, Axis axis, const NodeTest& test, std::vector<Node>& out, const Document* doc = nullptr);

// ---- compiling -----------------------------------------------------------------

ExprPtr ParseExpression(const std::string& text, CompileScope& scope);
// A pattern: the union's alternatives as relative/absolute path expressions.
std::vector<std::unique_ptr<PathExpr>> ParsePattern(const std::string& text, CompileScope& scope);

// Functions: looked up by expanded name ("fn:count", "xs:decimal", "u:slack",
// "sx:in-codelist") and arity.
using FunctionImpl = void (*)(Context& ctx, const std::vector<ExprPtr>& args, Sequence& out);
enum class Fn {
    Other,
    Not,
    True,
    False,
    Boolean,
    Exists,
    Empty,
    Position,
    Last,
    Name,
    LocalName,
    NamespaceUri,
    StringFn
};
struct FunctionDef {
    const char* name;
    int minArgs, maxArgs;
    FunctionImpl impl;
    bool returnsBoolean;  // a single xs:boolean
    bool usesFocus;  // reads the context item when called without arguments
    Fn kind = Fn::Other;
};
const FunctionDef* FindFunction(const std::string& expandedName, int arity);

// Shared evaluation helpers (Functions.cpp).
std::string ArgString(Context& ctx, const Expr& arg);  // empty sequence -> ""
bool ArgAtomic(Context& ctx, const Expr& arg, Item& out);  // false for the empty sequence
Item NumericValue(const Item& atomic);  // untyped -> double; numbers kept
Item Arithmetic(char op, const Item& a, const Item& b);  // '+', '-', '*', '/', 'i' (idiv), '%'
int CompareAtomics(const Item& a, const Item& b, bool& comparable);  // after type promotion
bool GeneralCompare(int op, const Sequence& left, const Sequence& right);
bool ValueCompare(int op, const Item& a, const Item& b);
enum CompareOp { kEq, kNe, kLt, kLe, kGt, kGe };

}  // namespace sx::xpath
