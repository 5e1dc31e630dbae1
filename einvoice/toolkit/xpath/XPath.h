// A compiler and evaluator for the XPath 2.0 subset that the official
// validation rules are written in: paths over the invoice's libxml2 tree,
// general and value comparisons, exact decimal arithmetic, for/some/every,
// if-then-else, casts, and the functions the rules call. Expressions are
// compiled once and evaluated per document; compiled expressions are
// immutable and may be shared between threads.
#pragma once

#include "xpath/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sx::xpath {

class Expr;
using ExprPtr = std::unique_ptr<Expr>;

// Per-document state: the document, its nodes' order, the values of the
// rule set's global variables (computed on first use).
class Document {
public:
    // Numbers the nodes in document order and gives them their name ids.
    explicit Document(xmlDoc* doc);
    Node Root() const { return root_; }
    // Numbers the document again when names were interned since.
    void Refresh();
    // Child elements of a registered name, in document order, as a range.
    struct Range {
        const Node* begin;
        const Node* end;
    };
    Range ChildrenNamed(Node parent, uint32_t nameId) const;
    // Elements of a (registered) name in document order.
    const std::vector<Node>* ElementsNamed(uint32_t nameId) const {
        auto it = byName_.find(nameId);
        return it == byName_.end() ? nullptr : &it->second;
    }

    // Global variable slots, filled lazily by the owner's evaluator.
    std::vector<std::optional<Sequence>> globals;
    std::vector<bool> evaluating;

    // Indexes of steps whose predicate selects by a key (see KeyedPredicate
    // in Ast.h), made on first use: by the step and the node it starts from
    // (the document node for an absolute path).
    struct KeyedIndex;
    KeyedIndex* FindKeyedIndex(const void* step, Node anchor) const;
    KeyedIndex& AddKeyedIndex(const void* step, Node anchor, std::unique_ptr<KeyedIndex> index) const;
    ~Document();

private:
    void Number();
    Node root_;
    uint64_t generation_ = 0;
    std::unordered_map<uint32_t, std::vector<Node>> byName_;
    // Per element (by order number): its child elements sorted by name id,
    // made when first asked for.
    struct ChildIndex {
        std::vector<uint32_t> ids;
        std::vector<Node> nodes;
    };
    mutable std::vector<std::unique_ptr<ChildIndex>> children_;
    mutable std::map<std::pair<const void*, Node>, std::unique_ptr<KeyedIndex>> keyed_;

public:
    // Truth of name-only predicate parts, by (expression, name, namespace).
    struct MemoKey {
        const void* expr;
        const void* name;
        const void* ns;
        bool operator==(const MemoKey& o) const { return expr == o.expr && name == o.name && ns == o.ns; }
    };
    struct MemoHash {
        size_t operator()(const MemoKey& k) const {
            return std::hash<const void*>()(k.expr) ^ (std::hash<const void*>()(k.name) * 31) ^
                   (std::hash<const void*>()(k.ns) * 131);
        }
    };
    mutable std::unordered_map<MemoKey, bool, MemoHash> nameMemo;
};

// The focus and the variables of an evaluation.
struct Context {
    Node node = nullptr;  // focus when it is a node
    const Item* atomic = nullptr;  // focus when it is an atomic value
    size_t position = 1, size = 1;
    std::vector<Sequence>* frame = nullptr;
    // Per frame slot, why a rule's variable has no value (empty: it has
    // one); null when every variable has one. A reference to such a
    // variable raises that error, as a lazily evaluated variable would.
    const std::vector<std::string>* frameErrors = nullptr;
    Document* doc = nullptr;
    Node current = nullptr;  // XSLT current(): the rule's context node
    class GlobalScope* globals = nullptr;
};

// Names an expression may refer to besides its own bound variables.
class GlobalScope {
public:
    virtual ~GlobalScope() = default;
    // Index of a global variable, or -1.
    virtual int FindGlobal(const std::string& name) const = 0;
    // A constant string variable (code lists), or null.
    virtual const std::string* FindConstant(const std::string& name) const = 0;
    // Value of global i for the document in ctx (computed once per document).
    virtual const Sequence& Global(int index, Context& ctx) const = 0;
    // Code list lookup for sx:in-codelist.
    virtual bool InCodeList(const std::string& list, const std::string& value) const = 0;
};

// Compile-time environment: namespaces, globals, and the frame of local
// variables that the expressions of one rule share.
class CompileScope {
public:
    CompileScope(const std::map<std::string, std::string>& namespaces, const GlobalScope* globals)
            : namespaces_(namespaces), globals_(globals) {}

    const std::string* Namespace(const std::string& prefix) const;
    const GlobalScope* Globals() const { return globals_; }

    // Local variables: a name bound to a frame slot; inner bindings hide outer.
    int Bind(const std::string& name);
    void Unbind(const std::string& name);
    int FindLocal(const std::string& name) const;
    int FrameSize() const { return frameSize_; }

private:
    const std::map<std::string, std::string>& namespaces_;
    const GlobalScope* globals_;
    std::vector<std::pair<std::string, int>> locals_;
    int frameSize_ = 0;
};

class Expression {
public:
    Expression();
    Expression(Expression&&) noexcept;
    Expression& operator=(Expression&&) noexcept;
    ~Expression();

    // Throws XPathError (static errors, code XPST0003 for syntax).
    static Expression Compile(const std::string& text, CompileScope& scope);

    void Evaluate(Context& ctx, Sequence& out) const;
    bool EvaluateBoolean(Context& ctx) const;
    const std::string& Text() const { return text_; }

private:
    ExprPtr root_;
    std::string text_;
};

// An XSLT match pattern (union of path patterns over child and attribute
// steps, '/' and '//', predicates).
class Pattern {
public:
    Pattern();
    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;
    ~Pattern();

    static Pattern Compile(const std::string& text, CompileScope& scope);

    bool Matches(Node node, Context& ctx) const;

    // What the last step of each alternative can match, for dispatch.
    struct Key {
        enum Kind {
            Document,
            Element,
            Attribute,
            ElementInNamespace,
            AttributeInNamespace,
            AnyElement,
            AnyAttribute,
            Other
        } kind;
        uint32_t id;  // name id (Element, Attribute) or namespace id (…InNamespace)
    };
    const std::vector<Key>& Keys() const { return keys_; }
    const std::string& Text() const { return text_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<Key> keys_;
    std::string text_;
};

}  // namespace sx::xpath
