// The kinds of expression in the tree (internal to the engine).
#pragma once

#include "xpath/Ast.h"

#include <string_view>
#include <unordered_set>

namespace sx::xpath {

// A constant: it has no dependencies, counts as name-only, and is numeric exactly when its value
// is.
class LiteralExpr : public Expr {
public:
    explicit LiteralExpr(Item v) : value(std::move(v)) {}
    void Eval(Context&, Sequence& out) const override { out.push_back(value); }
    bool NeverNumeric() const override { return !value.IsNumeric(); }
    bool NameOnly() const override { return true; }
    unsigned Dependencies() const override { return 0; }
    Item value;
};

class ContextItemExpr : public Expr {
public:
    void Eval(Context& ctx, Sequence& out) const override;
    void Nodes(Context& ctx, std::vector<Node>& out) const override;
    // Reports kOnFocus, since its value is the focus itself.
    unsigned Dependencies() const override { return kOnFocus; }
};

class LocalVarExpr : public Expr {
public:
    explicit LocalVarExpr(int s) : slot(s) {}
    void Eval(Context& ctx, Sequence& out) const override;
    unsigned Dependencies() const override { return kOnVariables; }
    // Index into ctx.frame and ctx.frameErrors.
    int slot;
};

class GlobalVarExpr : public Expr {
public:
    explicit GlobalVarExpr(int i) : index(i) {}
    void Eval(Context& ctx, Sequence& out) const override;
    // Reports no dependencies, even though its value comes through ctx.globals.
    unsigned Dependencies() const override { return 0; }
    int index;
};

class SequenceExpr : public Expr {
public:
    void Eval(Context& ctx, Sequence& out) const override;
    unsigned Dependencies() const override;
    // Evaluated in order, each appending to the same output.
    std::vector<ExprPtr> items;
};

class FilterExpr : public Expr {
public:
    void Eval(Context& ctx, Sequence& out) const override;
    // Yields nodes exactly when its primary does; predicates only drop items.
    bool YieldsNodes() const override { return primary->YieldsNodes(); }
    unsigned Dependencies() const override;
    ExprPtr primary;
    std::vector<ExprPtr> predicates;
};

class LogicExpr : public Expr {
public:
    explicit LogicExpr(bool isAnd) : and_(isAnd) {}
    // Its value is always the boolean from Bool, so it is never numeric.
    void Eval(Context& ctx, Sequence& out) const override { out.push_back(Item::OfBool(Bool(ctx))); }
    bool Bool(Context& ctx) const override;
    bool NeverNumeric() const override { return true; }
    bool UsesPosition() const override { return left->UsesPosition() || right->UsesPosition(); }
    // Name-only only when both operands are, which lets MemoizeByName wrap the whole expression.
    bool NameOnly() const override { return left->NameOnly() && right->NameOnly(); }
    unsigned Dependencies() const override { return left->Dependencies() | right->Dependencies(); }
    bool IsAnd() const { return and_; }
    ExprPtr left, right;

private:
    bool and_;
};

class CompareExpr : public Expr {
public:
    // general picks GeneralCompare over sequences instead of ValueCompare on single values; op is
    // passed through to either.
    CompareExpr(int o, bool g) : op(o), general(g) {}
    void Eval(Context& ctx, Sequence& out) const override;
    bool Bool(Context& ctx) const override;
    bool NeverNumeric() const override { return true; }
    bool UsesPosition() const override { return left->UsesPosition() || right->UsesPosition(); }
    bool NameOnly() const override { return left->NameOnly() && right->NameOnly(); }
    unsigned Dependencies() const override { return left->Dependencies() | right->Dependencies(); }
    int op;
    bool general;
    ExprPtr left, right;
};

class ArithExpr : public Expr {
public:
    explicit ArithExpr(char o) : op(o) {}
    void Eval(Context& ctx, Sequence& out) const override;
    bool UsesPosition() const override { return left->UsesPosition() || right->UsesPosition(); }
    unsigned Dependencies() const override { return left->Dependencies() | right->Dependencies(); }
    // Operator code handed unchanged to Arithmetic.
    char op;
    ExprPtr left, right;
};

class UnaryExpr : public Expr {
public:
    explicit UnaryExpr(bool neg) : negate(neg) {}
    void Eval(Context& ctx, Sequence& out) const override;
    unsigned Dependencies() const override { return operand->Dependencies(); }
    // When false, the operand is still atomized and made numeric, just not negated.
    bool negate;
    ExprPtr operand;
};

class RangeExpr : public Expr {
public:
    void Eval(Context& ctx, Sequence& out) const override;
    unsigned Dependencies() const override { return from->Dependencies() | to->Dependencies(); }
    // Both endpoints are converted to integers; an empty endpoint makes an empty range.
    ExprPtr from, to;
};

class SetExpr : public Expr {
public:
    enum Kind { Union, Intersect, Except };
    explicit SetExpr(Kind k) : kind(k) {}
    void Eval(Context& ctx, Sequence& out) const override;
    void Nodes(Context& ctx, std::vector<Node>& out) const override;
    // Always node-yielding, so exists and empty over it test Bool without building items.
    bool YieldsNodes() const override { return true; }
    bool Bool(Context& ctx) const override;
    unsigned Dependencies() const override { return left->Dependencies() | right->Dependencies(); }
    Kind kind;
    ExprPtr left, right;
};

class IfExpr : public Expr {
public:
    void Eval(Context& ctx, Sequence& out) const override;
    // Never numeric only when neither branch can be; the condition does not matter.
    bool NeverNumeric() const override { return then->NeverNumeric() && otherwise->NeverNumeric(); }
    unsigned Dependencies() const override {
        return cond->Dependencies() | then->Dependencies() | otherwise->Dependencies();
    }
    ExprPtr cond, then, otherwise;
};

class BindingExpr : public Expr {
public:
    // For returns the body's items; some and every return one boolean.
    enum Kind { For, Some, Every } kind = For;
    struct Clause {
        // Frame slot written with each item of in, cleared after for has finished.
        int slot;
        ExprPtr in;
    };
    void Eval(Context& ctx, Sequence& out) const override;
    bool Bool(Context& ctx) const override;
    // Only for can return numbers, since quantifiers always give a boolean.
    bool NeverNumeric() const override { return kind != For; }
    unsigned Dependencies() const override;
    std::vector<Clause> clauses;
    ExprPtr body;

private:
    void ForEach(Context& ctx, size_t clause, Sequence& out) const;
    bool Quantify(Context& ctx, size_t clause) const;
};

class CastExpr : public Expr {
public:
    enum Target { ToDecimal, ToInteger, ToDouble, ToString, ToBoolean, ToDate };
    // opt allows an empty operand; test makes the expression a castable check that yields a
    // boolean.
    CastExpr(Target t, bool opt, bool test) : target(t), optional(opt), castable(test) {}
    void Eval(Context& ctx, Sequence& out) const override;
    bool NeverNumeric() const override {
        // A castable check gives a boolean, and string, boolean and date targets give no number.
        return castable || target == ToString || target == ToBoolean || target == ToDate;
    }
    unsigned Dependencies() const override { return operand->Dependencies(); }
    Target target;
    bool optional, castable;
    ExprPtr operand;
};

class CallExpr : public Expr {
public:
    explicit CallExpr(const FunctionDef* d) : def(d) {}
    // Evaluation goes straight to the function's implementation; Bool adds shortcuts for some
    // functions.
    void Eval(Context& ctx, Sequence& out) const override { def->impl(ctx, args, out); }
    bool Bool(Context& ctx) const override;
    // Follows the definition's returnsBoolean flag.
    bool NeverNumeric() const override { return def->returnsBoolean; }
    bool UsesPosition() const override;
    bool NameOnly() const override;
    unsigned Dependencies() const override;
    const FunctionDef* def;
    std::vector<ExprPtr> args;
};

// contains(' A B C ', concat(' ', x, ' ')): membership of x in a code list,
// by a set lookup instead of a search through the list's text.
class CodeListContainsExpr : public Expr {
public:
    // Splits the list text once, at construction, into the code set.
    CodeListContainsExpr(std::string list, ExprPtr value);
    void Eval(Context& ctx, Sequence& out) const override { out.push_back(Item::OfBool(Bool(ctx))); }
    bool Bool(Context& ctx) const override;
    bool NeverNumeric() const override { return true; }
    bool UsesPosition() const override { return value_->UsesPosition(); }
    unsigned Dependencies() const override { return value_->Dependencies(); }

private:
    // Kept for values with blanks, which are searched in the text as given.
    std::string list_;
    // Views into list_, valid only while list_ is unchanged.
    std::unordered_set<std::string_view> codes_;
    ExprPtr value_;
};

// A predicate part that depends only on the context node's name: its truth
// is remembered per name for the document.
class NameMemoExpr : public Expr {
public:
    // Takes ownership of a name-only expression.
    explicit NameMemoExpr(ExprPtr inner) : inner_(std::move(inner)) {}
    void Eval(Context& ctx, Sequence& out) const override { out.push_back(Item::OfBool(Bool(ctx))); }
    bool Bool(Context& ctx) const override;
    bool NeverNumeric() const override { return true; }
    // Keeps the inner expression's dependencies, so the memo does not hide them from callers.
    unsigned Dependencies() const override { return inner_->Dependencies(); }

private:
    // Evaluated once per expression, name and namespace in a document; later nodes with the same
    // name reuse the stored result.
    ExprPtr inner_;
};

// Wraps the parts of a predicate that depend only on the name.
ExprPtr MemoizeByName(ExprPtr e);

}  // namespace sx::xpath
