// Lexer and recursive-descent parser of the XPath subset; builds the
// expression tree of Ast.h and Nodes.h.
#include "PlainText.h"
#include "xpath/Ast.h"
#include "xpath/Names.h"
#include "xpath/Nodes.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace sx::xpath {

namespace {

// Keywords and word operators such as 'and', 'div', 'eq', 'for' or 'return' come out as Name
// tokens; the parser decides from context whether a name is an operator, a keyword or an element
// name.
enum class Tok { End, Name, Var, String, Integer, DecimalLit, DoubleLit, Symbol };

// pos is the byte offset where the token starts, after any skipped blanks and comments; the End
// token carries the input length, and the parser's error messages report this offset.
struct Token {
    Tok kind = Tok::End;
    std::string_view text;  // name, symbol, literal (points into the source or `own`)
    size_t pos = 0;
    // Held by shared_ptr so that copies of the token, such as the one push_back makes, share the
    // same unescaped buffer, and text keeps viewing valid memory.
    std::shared_ptr<std::string> own;  // a string literal with doubled quotes, unescaped
};

// Every byte at or above 0x80 counts as a name start, so UTF-8 multibyte characters are taken into
// names byte by byte without being decoded.
bool NameStart(unsigned char c) { return plain::IsAlpha(static_cast<char>(c)) || c == '_' || c >= 0x80; }
// '-' and '.' may continue a name but not start one, so "a-b" lexes as a single name and
// subtraction needs blanks, as in "a - b".
bool NameChar(unsigned char c) { return NameStart(c) || plain::IsDigit(static_cast<char>(c)) || c == '-' || c == '.'; }

// Keeps only a reference to the source, and every non-escaped token's string_view points into it,
// so the source string must outlive the tokens.
class Lexer {
public:
    explicit Lexer(const std::string& s) : s_(s) {}

    // Tokens are read on demand; `afterOperand` tells whether the previous
    // token ended an operand, which decides between '*' as multiplication
    // and as a wildcard, and between operator names and element names.
    std::vector<Token> All() {
        // Lexes the whole input in one pass. The result always ends with exactly one End token, so
        // it is never empty; the reserve guesses about one token per four characters.
        std::vector<Token> out;
        out.reserve(s_.size() / 4 + 2);
        for (;;) {
            Token t = Next();
            out.push_back(t);
            if (t.kind == Tok::End) break;
        }
        return out;
    }

private:
    // Reports the current byte offset and at most the first 200 characters of the source, under
    // the XPath static syntax error code.
    [[noreturn]] void Fail(const std::string& what) const {
        throw XPathError("XPST0003", what + " an Stelle " + plain::Digits(i_) + " in: " + s_.substr(0, 200));
    }

    // Skips blanks and XPath comments. The outer loop repeats so that blanks, a comment, more
    // blanks and another comment are all consumed before the next token.
    void SkipBlanksAndComments() {
        for (;;) {
            while (i_ < s_.size() && plain::IsSpace(s_[i_])) ++i_;
            if (s_.compare(i_, 2, "(:") == 0) {
                // depth starts at 0, and the opening "(:" raises it to 1 inside the loop. For "(:
                // a (: b :) c :)" depth goes 1, 2, 1, 0, and the scan stops just after the outer
                // ":)".
                int depth = 0;
                while (i_ < s_.size()) {
                    if (s_.compare(i_, 2, "(:") == 0) depth++, i_ += 2;
                    else if (s_.compare(i_, 2, ":)") == 0) {
                        i_ += 2;
                        if (--depth == 0) break;
                    } else ++i_;
                }
                // Running off the end with depth above 0 means a comment was opened but never
                // closed.
                if (depth != 0) Fail("Kommentar nicht geschlossen");
                continue;
            }
            break;
        }
    }

    void SkipNCName() {
        while (i_ < s_.size() && NameChar(static_cast<unsigned char>(s_[i_]))) ++i_;
    }

    // Tries the token forms in a fixed order: string, number, variable, name or '*', two-character
    // symbol, one-character symbol. Any other character fails.
    Token Next() {
        SkipBlanksAndComments();
        Token t;
        t.pos = i_;
        // At the end of input the default-initialised token is returned, which is End.
        if (i_ >= s_.size()) return t;
        const unsigned char c = static_cast<unsigned char>(s_[i_]);
        // Either quote character opens a string, and only the same character closes it, so "it's"
        // needs no escaping.
        if (c == '"' || c == '\'') {
            const size_t start = ++i_;
            bool doubled = false;
            for (;;) {
                if (i_ >= s_.size()) Fail("Zeichenkette nicht geschlossen");
                if (static_cast<unsigned char>(s_[i_]) == c) {
                    // Two quote characters in a row stand for one quote and do not end the
                    // literal. For 'it''s' the raw text is it''s and doubled is set.
                    if (i_ + 1 < s_.size() && static_cast<unsigned char>(s_[i_ + 1]) == c) {
                        doubled = true;
                        i_ += 2;
                        continue;
                    }
                    break;
                }
                ++i_;
            }
            t.kind = Tok::String;
            t.text = std::string_view(s_).substr(start, i_ - start);
            ++i_;
            // Only when an escape was seen is a copy built: each character is copied, and the
            // second of each quote pair is skipped. it''s becomes it's.
            if (doubled) {
                t.own = std::make_shared<std::string>();
                for (size_t k = 0; k < t.text.size(); ++k) {
                    t.own->push_back(t.text[k]);
                    if (static_cast<unsigned char>(t.text[k]) == c) ++k;
                }
                t.text = *t.own;
            }
            return t;
        }
        // A number may start with '.' only when a digit follows, so ".5" is a number while "." and
        // ".." fall through to the symbol tables.
        if (plain::IsDigit(static_cast<char>(c)) || (c == '.' && i_ + 1 < s_.size() && plain::IsDigit(s_[i_ + 1]))) {
            const size_t start = i_;
            bool point = false, exp = false;
            while (i_ < s_.size() && plain::IsDigit(s_[i_])) ++i_;
            if (i_ < s_.size() && s_[i_] == '.') {
                point = true;
                ++i_;
                while (i_ < s_.size() && plain::IsDigit(s_[i_])) ++i_;
            }
            // The exponent is consumed only when digits follow the optional sign. "1e" therefore
            // lexes as Integer "1" followed by Name "e".
            if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
                size_t j = i_ + 1;
                if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
                if (j < s_.size() && plain::IsDigit(s_[j])) {
                    exp = true;
                    i_ = j;
                    while (i_ < s_.size() && plain::IsDigit(s_[i_])) ++i_;
                }
            }
            // An exponent wins over a point: "1.5e3" is DoubleLit, "2." and ".5" are DecimalLit,
            // and "42" is Integer.
            t.kind = exp ? Tok::DoubleLit : point ? Tok::DecimalLit : Tok::Integer;
            t.text = std::string_view(s_).substr(start, i_ - start);
            return t;
        }
        // Blanks and comments are allowed between '$' and the name. The token text leaves out the
        // '$'.
        if (c == '$') {
            ++i_;
            SkipBlanksAndComments();
            const size_t start = i_;
            SkipNCName();
            if (i_ == start) Fail("Variablenname erwartet");
            // A colon joins a prefix to the name only when a name start follows it; otherwise the
            // colon is left for the next token.
            if (i_ < s_.size() && s_[i_] == ':' && i_ + 1 < s_.size() &&
                NameStart(static_cast<unsigned char>(s_[i_ + 1]))) {
                ++i_;
                SkipNCName();
            }
            t.kind = Tok::Var;
            t.text = std::string_view(s_).substr(start, i_ - start);
            return t;
        }
        if (NameStart(c) || c == '*') {
            // QName, prefix:*, *:local, or '*'
            const size_t start = i_;
            const bool star = c == '*';
            if (star) ++i_;
            else SkipNCName();
            // A following "::" is excluded so that "child::x" splits into Name, "::" and Name.
            // "p:*" and "p:x" become one token, and a leading '*' followed by ":x" gives "*:x".
            if (i_ + 1 < s_.size() && s_[i_] == ':' && s_[i_ + 1] != ':') {
                if (s_[i_ + 1] == '*' && !star) {
                    i_ += 2;
                } else if (NameStart(static_cast<unsigned char>(s_[i_ + 1]))) {
                    ++i_;
                    SkipNCName();
                }
            }
            t.text = std::string_view(s_).substr(start, i_ - start);
            // A lone "*" becomes a Symbol, so the parser can read it either as multiplication or
            // as a wildcard. "*:x" and "p:*" stay Names and are resolved in NameOrKindTest.
            t.kind = t.text == "*" ? Tok::Symbol : Tok::Name;
            return t;
        }
        // Two-character symbols are tried before single ones, so "//" is not read as two "/" and
        // "<=" is not read as "<" followed by "=".
        static const char* kTwo[] = {"//", "..", "::", "!=", "<=", ">=", "<<", ">>"};
        for (const char* two : kTwo) {
            if (s_.compare(i_, 2, two) == 0) {
                t.kind = Tok::Symbol;
                t.text = std::string_view(s_).substr(i_, 2);
                i_ += 2;
                return t;
            }
        }
        // ':', '!' and any other character missing from this set end in the failure below unless
        // one of the earlier forms matched.
        if (std::strchr("()[],/@.|+-=<>?", static_cast<int>(c)) != nullptr) {
            t.kind = Tok::Symbol;
            t.text = std::string_view(s_).substr(i_, 1);
            ++i_;
            return t;
        }
        Fail(std::string("Unerwartetes Zeichen '") + static_cast<char>(c) + "'");
    }

    const std::string& s_;
    size_t i_ = 0;
};

// A Name with one of these spellings that is followed by "(" is a node kind test, not a function
// call.
bool IsKindTest(std::string_view n) {
    return n == "node" || n == "text" || n == "comment" || n == "processing-instruction" || n == "element" ||
           n == "attribute" || n == "document-node";
}

// Recursive descent, with one method per precedence level from Expr_ down to Primary. Each binary
// level parses its operand at the next tighter level and then loops on its own operators, so
// chains such as "a - b - c" build left-associative trees. Tokens are read by index pos_.
class Parser {
public:
    // The tokens' string_views point into the caller's text argument rather than into the text_
    // copy, so that argument must stay alive while the parser is used. Both entry functions at the
    // end keep it alive for the whole call.
    Parser(const std::string& text, CompileScope& scope) : text_(text), toks_(Lexer(text).All()), scope_(scope) {}

    // The whole input must form one expression. Any token left over after it is a syntax error.
    ExprPtr ParseAll() {
        ExprPtr e = Expr_();
        if (Peek().kind != Tok::End) Fail("Unerwartetes Ende des Ausdrucks");
        return e;
    }

    // A pattern is one or more paths joined by '|' or 'union'. Each alternative is parsed as a
    // single path, not through the full expression grammar.
    std::vector<std::unique_ptr<PathExpr>> ParsePatternAll() {
        std::vector<std::unique_ptr<PathExpr>> out;
        for (;;) {
            ExprPtr e = PathExpr_();
            // A path that is a single primary step, such as "$v" or "(a)", is unwrapped by
            // PathExpr_ into a non-path expression and is rejected here. A bare name such as "a"
            // stays a PathExpr.
            auto* p = dynamic_cast<PathExpr*>(e.get());
            if (p == nullptr) {
                // A single step without '/' comes back as the step's expression.
                Fail("Muster ist kein Pfad");
            }
            // release() followed by emplace_back moves ownership from the ExprPtr to the
            // unique_ptr<PathExpr> without freeing the object.
            e.release();
            out.emplace_back(p);
            if (IsSymbol("|") || IsName("union")) {
                Advance();
                continue;
            }
            break;
        }
        if (Peek().kind != Tok::End) Fail("Unerwartetes Ende des Musters");
        return out;
    }

    // Must be called before ParsePatternAll, because StepExpr checks patternMode_ while it builds
    // each step.
    void SetPatternMode() { patternMode_ = true; }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw XPathError("XPST0003",
                         what + " (Position " + plain::Digits(Peek().pos) + ") in: " + text_.substr(0, 200));
    }

    // Indices past the end clamp to the last token, which is End, so lookahead never leaves the
    // vector.
    const Token& Peek(size_t k = 0) const { return toks_[std::min(pos_ + k, toks_.size() - 1)]; }
    // Returns the current token and moves past it. At End it stays put, so repeated Advance calls
    // keep yielding End.
    Token Advance() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }
    bool IsSymbol(const char* s, size_t k = 0) const { return Peek(k).kind == Tok::Symbol && Peek(k).text == s; }
    bool IsName(const char* s, size_t k = 0) const { return Peek(k).kind == Tok::Name && Peek(k).text == s; }
    void Expect(const char* s) {
        if (!IsSymbol(s)) Fail(std::string("'") + s + "' erwartet");
        Advance();
    }
    void ExpectName(const char* s) {
        if (!IsName(s)) Fail(std::string("'") + s + "' erwartet");
        Advance();
    }

    // Expr ::= ExprSingle ("," ExprSingle)*
    ExprPtr Expr_() {
        // A single item is returned unwrapped, so "a" does not become a one-item SequenceExpr.
        ExprPtr first = ExprSingle();
        if (!IsSymbol(",")) return first;
        auto seq = std::make_unique<SequenceExpr>();
        seq->items.push_back(std::move(first));
        while (IsSymbol(",")) {
            Advance();
            seq->items.push_back(ExprSingle());
        }
        return seq;
    }

    ExprPtr ExprSingle() {
        // These words are keywords only when a variable follows (or "(" in the case of if).
        // Otherwise "for" or "if" parses as an element name step.
        if ((IsName("for") || IsName("some") || IsName("every")) && Peek(1).kind == Tok::Var) return Binding();
        if (IsName("if") && IsSymbol("(", 1)) return If();
        return Or();
    }

    // Each clause's in-expression is parsed before its variable is bound. In "for $x in $x" the
    // inner $x therefore resolves to an outer binding, while later clauses and the body see the
    // new slot.
    ExprPtr Binding() {
        const std::string kw(Advance().text);
        struct Clause {
            std::string name;
            ExprPtr in;
            int slot;
        };
        std::vector<Clause> clauses;
        for (;;) {
            if (Peek().kind != Tok::Var) Fail("Variable erwartet");
            std::string name(Advance().text);
            ExpectName("in");
            ExprPtr in = ExprSingle();
            const int slot = scope_.Bind(name);
            clauses.push_back({name, std::move(in), slot});
            if (IsSymbol(",")) {
                Advance();
                continue;
            }
            break;
        }
        // for requires "return"; some and every require "satisfies".
        ExpectName(kw == "for" ? "return" : "satisfies");
        ExprPtr body = ExprSingle();
        // Unbinds in reverse order of binding, and only after the body has been parsed with every
        // clause variable visible.
        for (auto it = clauses.rbegin(); it != clauses.rend(); ++it) scope_.Unbind(it->name);
        auto b = std::make_unique<BindingExpr>();
        b->kind = kw == "for" ? BindingExpr::For : kw == "some" ? BindingExpr::Some : BindingExpr::Every;
        for (auto& c : clauses) b->clauses.push_back({c.slot, std::move(c.in)});
        b->body = std::move(body);
        return b;
    }

    // Both branches are mandatory. The condition is a full Expr_, so "if (a, b)" is accepted.
    ExprPtr If() {
        Advance();
        Expect("(");
        ExprPtr cond = Expr_();
        Expect(")");
        ExpectName("then");
        ExprPtr then = ExprSingle();
        ExpectName("else");
        ExprPtr otherwise = ExprSingle();
        auto e = std::make_unique<IfExpr>();
        e->cond = std::move(cond);
        e->then = std::move(then);
        e->otherwise = std::move(otherwise);
        return e;
    }

    // The LogicExpr flag selects the operator: false here for or, true in And. Because Or calls
    // And, "a or b and c" groups as "a or (b and c)".
    ExprPtr Or() {
        ExprPtr left = And();
        while (IsName("or")) {
            Advance();
            auto e = std::make_unique<LogicExpr>(false);
            e->left = std::move(left);
            e->right = And();
            left = std::move(e);
        }
        return left;
    }

    ExprPtr And() {
        ExprPtr left = Comparison();
        while (IsName("and")) {
            Advance();
            auto e = std::make_unique<LogicExpr>(true);
            e->left = std::move(left);
            e->right = Comparison();
            left = std::move(e);
        }
        return left;
    }

    // Comparisons do not chain. After one operator the method returns, so in "a = b = c" the
    // second "=" is left over and the enclosing parse fails on it.
    ExprPtr Comparison() {
        ExprPtr left = Range();
        static const std::pair<const char*, int> general[] = {{"=", kEq},  {"!=", kNe}, {"<", kLt},
                                                              {"<=", kLe}, {">", kGt},  {">=", kGe}};
        static const std::pair<const char*, int> value[] = {{"eq", kEq}, {"ne", kNe}, {"lt", kLt},
                                                            {"le", kLe}, {"gt", kGt}, {"ge", kGe}};
        for (const auto& [sym, op] : general) {
            if (IsSymbol(sym)) {
                Advance();
                // The second constructor argument is true for the symbol forms and false for the
                // word forms (eq, ne, and so on); both tables map to the same operator codes.
                auto e = std::make_unique<CompareExpr>(op, true);
                e->left = std::move(left);
                e->right = Range();
                return e;
            }
        }
        for (const auto& [name, op] : value) {
            if (IsName(name)) {
                Advance();
                auto e = std::make_unique<CompareExpr>(op, false);
                e->left = std::move(left);
                e->right = Range();
                return e;
            }
        }
        // Node comparisons are recognised only so they can be rejected with a clear message,
        // instead of surfacing as a leftover token.
        if (IsName("is") || IsSymbol("<<") || IsSymbol(">>")) Fail("Knotenvergleich wird nicht unterstützt");
        return left;
    }

    // At most one 'to' is taken, so "1 to 2 to 3" leaves the second 'to' for the caller to reject.
    ExprPtr Range() {
        ExprPtr left = Additive();
        if (IsName("to")) {
            Advance();
            auto e = std::make_unique<RangeExpr>();
            e->from = std::move(left);
            e->to = Additive();
            return e;
        }
        return left;
    }

    ExprPtr Additive() {
        ExprPtr left = Multiplicative();
        while (IsSymbol("+") || IsSymbol("-")) {
            // The operator character is read from the token text, which is "+" or "-".
            const char op = Advance().text[0];
            auto e = std::make_unique<ArithExpr>(op);
            e->left = std::move(left);
            e->right = Multiplicative();
            left = std::move(e);
        }
        return left;
    }

    // ArithExpr op codes: '*' for multiplication, '/' for div, 'i' for idiv and '%' for mod. A "*"
    // Symbol reaching this point follows a complete operand, so it is read as multiplication, not
    // as a wildcard.
    ExprPtr Multiplicative() {
        ExprPtr left = Union();
        for (;;) {
            char op = 0;
            if (IsSymbol("*")) op = '*';
            else if (IsName("div")) op = '/';
            else if (IsName("idiv")) op = 'i';
            else if (IsName("mod")) op = '%';
            if (op == 0) break;
            Advance();
            auto e = std::make_unique<ArithExpr>(op);
            e->left = std::move(left);
            e->right = Union();
            left = std::move(e);
        }
        return left;
    }

    ExprPtr Union() {
        ExprPtr left = IntersectExcept();
        // "|" and "union" build the same node. Union binds tighter than the arithmetic operators
        // and looser than intersect and except.
        while (IsSymbol("|") || IsName("union")) {
            Advance();
            auto e = std::make_unique<SetExpr>(SetExpr::Union);
            e->left = std::move(left);
            e->right = IntersectExcept();
            left = std::move(e);
        }
        return left;
    }

    ExprPtr IntersectExcept() {
        ExprPtr left = InstanceOf();
        while (IsName("intersect") || IsName("except")) {
            // The token is consumed and its text decides between the two set operations.
            const bool intersect = Advance().text == "intersect";
            auto e = std::make_unique<SetExpr>(intersect ? SetExpr::Intersect : SetExpr::Except);
            e->left = std::move(left);
            e->right = InstanceOf();
            left = std::move(e);
        }
        return left;
    }

    ExprPtr InstanceOf() {
        ExprPtr e = Castable();
        // instance of and treat as are detected only to be rejected.
        if (IsName("instance") || IsName("treat")) Fail("instance of / treat as wird nicht unterstützt");
        return e;
    }

    // SingleType ::= AtomicType "?"?
    std::pair<CastExpr::Target, bool> SingleType() {
        // The type must resolve to the XML Schema namespace. An unprefixed name looks up prefix
        // "", so "cast as integer" works only if the scope maps the empty prefix to that
        // namespace.
        if (Peek().kind != Tok::Name) Fail("Typname erwartet");
        const std::string name(Advance().text);
        // With no colon, find returns npos and npos + 1 wraps to 0, so local is the whole name.
        // For "xs:date", local is "date" and prefix is "xs".
        const std::string local = name.substr(name.find(':') + 1);
        const std::string prefix = name.find(':') == std::string::npos ? "" : name.substr(0, name.find(':'));
        const std::string* uri = scope_.Namespace(prefix);
        if (uri == nullptr || *uri != "http://www.w3.org/2001/XMLSchema") Fail("Unbekannter Typ " + name);
        CastExpr::Target t;
        if (local == "decimal") t = CastExpr::ToDecimal;
        else if (local == "integer") t = CastExpr::ToInteger;
        else if (local == "double") t = CastExpr::ToDouble;
        else if (local == "string") t = CastExpr::ToString;
        else if (local == "boolean") t = CastExpr::ToBoolean;
        else if (local == "date") t = CastExpr::ToDate;
        else Fail("Nicht unterstützter Typ " + name);
        // A trailing '?' marks the target as optional, which lets the operand be empty.
        bool optional = false;
        if (IsSymbol("?")) {
            Advance();
            optional = true;
        }
        return {t, optional};
    }

    ExprPtr Castable() {
        ExprPtr e = Cast();
        // The two-token check keeps an element named "castable" usable as a path step. Castable
        // wraps Cast, so "x cast as T castable as U" nests in that order.
        if (IsName("castable") && IsName("as", 1)) {
            Advance();
            Advance();
            auto [target, optional] = SingleType();
            // The third argument is true for castable and false for cast in the method below.
            auto c = std::make_unique<CastExpr>(target, optional, true);
            c->operand = std::move(e);
            return c;
        }
        return e;
    }

    ExprPtr Cast() {
        ExprPtr e = Unary();
        if (IsName("cast") && IsName("as", 1)) {
            Advance();
            Advance();
            auto [target, optional] = SingleType();
            auto c = std::make_unique<CastExpr>(target, optional, false);
            c->operand = std::move(e);
            return c;
        }
        return e;
    }

    // Any run of signs is folded into one UnaryExpr, negated only for an odd count of '-'. "--5"
    // and "-+-x" give a non-negating node, "-x" a negating one, and "+x" is still wrapped.
    ExprPtr Unary() {
        int minus = 0;
        bool any = false;
        while (IsSymbol("-") || IsSymbol("+")) {
            any = true;
            if (Advance().text == "-") ++minus;
        }
        ExprPtr e = PathExpr_();
        if (!any) return e;
        auto u = std::make_unique<UnaryExpr>(minus % 2 == 1);
        u->operand = std::move(e);
        return u;
    }

    // PathExpr ::= "/" RelativePath? | "//" RelativePath | RelativePath
    ExprPtr PathExpr_() {
        auto path = std::make_unique<PathExpr>();
        if (IsSymbol("/")) {
            Advance();
            path->start = PathExpr::Start::Root;
            // "/" is the whole path when no step can follow, for example in "/ = x", leaving a
            // rooted path with no steps.
            if (!StartsStep()) return path;  // "/" alone: the document node
        } else if (IsSymbol("//")) {
            Advance();
            path->start = PathExpr::Start::RootDescendant;
        }
        RelativePath(*path);
        // A lone filter step is just its expression.
        if (path->start == PathExpr::Start::Relative && path->steps.size() == 1 && path->steps[0].primary) {
            Step& s = path->steps[0];
            if (s.predicates.empty()) return std::move(s.primary);
            auto f = std::make_unique<FilterExpr>();
            f->primary = std::move(s.primary);
            f->predicates = std::move(s.predicates);
            return f;
        }
        return path;
    }

    // Tokens that may begin a step, either an axis step or a primary expression.
    bool StartsStep() const {
        const Token& t = Peek();
        if (t.kind == Tok::Name || t.kind == Tok::Var || t.kind == Tok::String || t.kind == Tok::Integer ||
            t.kind == Tok::DecimalLit || t.kind == Tok::DoubleLit) {
            return true;
        }
        return IsSymbol("*") || IsSymbol("@") || IsSymbol(".") || IsSymbol("..") || IsSymbol("(");
    }

    // "//" between steps inserts a descendant-or-self step. "a//b" first becomes child::a,
    // descendant-or-self::node(), child::b, and Simplify then turns that into child::a,
    // descendant::b.
    void RelativePath(PathExpr& path) {
        if (path.start == PathExpr::Start::RootDescendant) {
            // "//" = /descendant-or-self::node()/
            path.steps.push_back(DescendantOrSelfStep());
        }
        path.steps.push_back(StepExpr());
        for (;;) {
            if (IsSymbol("/")) {
                Advance();
                path.steps.push_back(StepExpr());
            } else if (IsSymbol("//")) {
                Advance();
                path.steps.push_back(DescendantOrSelfStep());
                path.steps.push_back(StepExpr());
            } else {
                break;
            }
        }
        Simplify(path);
    }

    static Step DescendantOrSelfStep() {
        Step s;
        s.axis = Axis::DescendantOrSelf;
        s.test.kind = NodeTest::AnyNode;
        return s;
    }

    // descendant-or-self::node()/child::x (no positional predicate) is
    // descendant::x: one walk instead of a walk per node.
    static void Simplify(PathExpr& path) {
        std::vector<Step> out;
        for (size_t i = 0; i < path.steps.size(); ++i) {
            Step& s = path.steps[i];
            if (!s.primary && s.axis == Axis::DescendantOrSelf && s.test.kind == NodeTest::AnyNode &&
                s.predicates.empty() && i + 1 < path.steps.size()) {
                Step& next = path.steps[i + 1];
                if (!next.primary && !next.predicatesPositional &&
                    (next.axis == Axis::Child || next.axis == Axis::Attribute)) {
                    if (next.axis == Axis::Child) {
                        next.axis = Axis::Descendant;
                        // Skipping the push drops the descendant-or-self step. The rewritten next
                        // step is pushed on its own iteration.
                        continue;
                    }
                }
            }
            out.push_back(std::move(s));
        }
        path.steps = std::move(out);
    }

    // Checks run in order: "..", "@", an explicit "axis::", then a name or kind test on the child
    // axis. Anything else, including a non-kind name followed by "(", is parsed as a primary
    // expression such as a function call.
    Step StepExpr() {
        Step step;
        if (IsSymbol("..")) {
            Advance();
            step.axis = Axis::Parent;
            step.test.kind = NodeTest::AnyNode;
        } else if (IsSymbol("@")) {
            Advance();
            step.axis = Axis::Attribute;
            step.test = NameOrKindTest(true);
        } else if (Peek().kind == Tok::Name && IsSymbol("::", 1)) {
            const std::string axis(Advance().text);
            Advance();
            step.axis = AxisByName(axis);
            step.test = NameOrKindTest(step.axis == Axis::Attribute);
        } else if ((Peek().kind == Tok::Name && !IsSymbol("(", 1)) || IsSymbol("*") ||
                   (Peek().kind == Tok::Name && IsKindTest(Peek().text) && IsSymbol("(", 1))) {
            step.axis = Axis::Child;
            step.test = NameOrKindTest(false);
        } else {
            step.primary = Primary();
        }
        while (IsSymbol("[")) {
            Advance();
            ExprPtr pred = Expr_();
            Expect("]");
            // A predicate counts as positional unless NeverNumeric() holds and UsesPosition() does
            // not. Such predicates both block Simplify and skip the MemoizeByName wrapping.
            if (!pred->NeverNumeric() || pred->UsesPosition()) step.predicatesPositional = true;
            else if (!step.primary && patternMode_) pred = MemoizeByName(std::move(pred));
            step.predicates.push_back(std::move(pred));
        }
        // The keyed form is computed only outside pattern mode, after all predicates are attached.
        if (!patternMode_) step.keyed = KeyedFormOf(step);
        return step;
    }

    // Only these twelve names are accepted; any other axis name, the namespace axis included,
    // fails.
    Axis AxisByName(const std::string& n) {
        static const std::pair<const char*, Axis> axes[] = {{"child", Axis::Child},
                                                            {"descendant", Axis::Descendant},
                                                            {"descendant-or-self", Axis::DescendantOrSelf},
                                                            {"self", Axis::Self},
                                                            {"parent", Axis::Parent},
                                                            {"ancestor", Axis::Ancestor},
                                                            {"ancestor-or-self", Axis::AncestorOrSelf},
                                                            {"attribute", Axis::Attribute},
                                                            {"following-sibling", Axis::FollowingSibling},
                                                            {"preceding-sibling", Axis::PrecedingSibling},
                                                            {"following", Axis::Following},
                                                            {"preceding", Axis::Preceding}};
        for (const auto& [name, axis] : axes) {
            if (n == name) return axis;
        }
        Fail("Unbekannte Achse " + n);
    }

    NodeTest NameOrKindTest(bool attributeAxis) {
        NodeTest t;
        // A bare "*" matches any namespace and any local name.
        if (IsSymbol("*")) {
            Advance();
            t.anyNamespace = t.anyLocal = true;
            return t;
        }
        if (Peek().kind != Tok::Name) Fail("Knotentest erwartet");
        const std::string name(Advance().text);
        // A kind-test name without "(" is an ordinary name, so "@text" is the attribute named
        // text. Kind tests must have empty parentheses.
        if (IsKindTest(name) && IsSymbol("(")) {
            Advance();
            if (name == "node") t.kind = NodeTest::AnyNode;
            else if (name == "text") t.kind = NodeTest::Text;
            else if (name == "comment") t.kind = NodeTest::Comment;
            else if (name == "processing-instruction") t.kind = NodeTest::Pi;
            else if (name == "element") t.kind = NodeTest::Element;
            else if (name == "attribute") t.kind = NodeTest::AttributeKind;
            else t.kind = NodeTest::DocumentNode;
            if (!IsSymbol(")")) Fail("Knotentest mit Argument wird nicht unterstützt");
            Advance();
            return t;
        }
        const size_t colon = name.find(':');
        // An unprefixed name test matches only names in no namespace, so "Invoice" does not match
        // a namespaced element.
        if (colon == std::string::npos) {
            // No prefix: no namespace (no default element namespace here).
            t.nsId = kNoNamespace;
            t.nameId = InternName(kNoNamespace, name);
            return t;
        }
        // "*:x" arrives as one Name token. It keeps the local name as a string and skips name
        // interning.
        if (name.compare(0, 2, "*:") == 0) {
            t.anyNamespace = true;
            t.local = name.substr(2);
            return t;
        }
        const std::string prefix = name.substr(0, colon), local = name.substr(colon + 1);
        const std::string* uri = scope_.Namespace(prefix);
        if (uri == nullptr) Fail("Unbekanntes Präfix " + prefix);
        t.nsId = InternNamespace(*uri);
        // "p:*" matches any local name in the prefix's namespace; otherwise the name is interned
        // under that namespace.
        if (local == "*") t.anyLocal = true;
        else t.nameId = InternName(t.nsId, local);
        (void)attributeAxis;
        return t;
    }

    ExprPtr Primary() {
        const Token& t = Peek();
        switch (t.kind) {
            case Tok::String: {
                // The token has already been unescaped by the lexer.
                auto e = std::make_unique<LiteralExpr>(Item::OfString(std::string(Advance().text)));
                return e;
            }
            case Tok::Integer: {
                // The lexer lets only digits, plus at most one point, into Integer and DecimalLit
                // tokens. The value is stored as a Decimal with type Integer.
                auto d = Decimal::Parse(Advance().text);
                return std::make_unique<LiteralExpr>(Item::OfDecimal(*d, Type::Integer));
            }
            case Tok::DecimalLit: {
                auto d = Decimal::Parse(Advance().text);
                return std::make_unique<LiteralExpr>(Item::OfDecimal(*d));
            }
            case Tok::DoubleLit:
                return std::make_unique<LiteralExpr>(Item::OfDouble(*plain::ParseDouble(Advance().text)));
            case Tok::Var: return Variable(std::string(Advance().text));
            default: break;
        }
        // "()" is the empty sequence. Any other parenthesised expression returns the inner node
        // directly, with no grouping node.
        if (IsSymbol("(")) {
            Advance();
            if (IsSymbol(")")) {
                Advance();
                return std::make_unique<SequenceExpr>();
            }
            ExprPtr e = Expr_();
            Expect(")");
            return e;
        }
        if (IsSymbol(".")) {
            Advance();
            return std::make_unique<ContextItemExpr>();
        }
        // Reached only for a name followed by "(" that is not a kind test, because StepExpr has
        // already taken kind-test names.
        if (t.kind == Tok::Name && IsSymbol("(", 1)) return FunctionCall();
        Fail("Ausdruck erwartet");
    }

    // Resolution order: local binding slots from Binding, then globals, then named constants. A
    // constant is baked into the tree as a string literal.
    ExprPtr Variable(const std::string& name) {
        const int local = scope_.FindLocal(name);
        if (local >= 0) return std::make_unique<LocalVarExpr>(local);
        const GlobalScope* g = scope_.Globals();
        if (g != nullptr) {
            const int global = g->FindGlobal(name);
            if (global >= 0) return std::make_unique<GlobalVarExpr>(global);
            if (const std::string* c = g->FindConstant(name)) return std::make_unique<LiteralExpr>(Item::OfString(*c));
        }
        Fail("Unbekannte Variable $" + name);
    }

    ExprPtr FunctionCall() {
        const std::string name(Advance().text);
        Advance();  // (
        // Each argument is an ExprSingle, so commas separate arguments, and "f((a, b))" passes one
        // sequence argument.
        std::vector<ExprPtr> args;
        if (!IsSymbol(")")) {
            for (;;) {
                args.push_back(ExprSingle());
                if (IsSymbol(",")) {
                    Advance();
                    continue;
                }
                break;
            }
        }
        Expect(")");
        std::string expanded;
        const size_t colon = name.find(':');
        // Unprefixed names go to "fn:". Prefix "sx" is kept as written without a scope lookup.
        // Other prefixes are resolved to a URI and mapped to "xs:", "fn:" or "u:", and any other
        // URI is used literally before ':'.
        if (colon == std::string::npos) {
            expanded = "fn:" + name;
        } else {
            const std::string prefix = name.substr(0, colon), local = name.substr(colon + 1);
            if (prefix == "sx") {
                expanded = name;
            } else {
                const std::string* uri = scope_.Namespace(prefix);
                if (uri == nullptr) Fail("Unbekanntes Präfix " + prefix);
                if (*uri == "http://www.w3.org/2001/XMLSchema") expanded = "xs:" + local;
                else if (*uri == "http://www.w3.org/2005/xpath-functions") expanded = "fn:" + local;
                else if (*uri == "utils") expanded = "u:" + local;
                else expanded = *uri + ":" + local;
            }
        }
        // Lookup is by expanded name and argument count, so "concat" with three arguments is
        // looked up as "fn:concat" with arity 3.
        const FunctionDef* def = FindFunction(expanded, static_cast<int>(args.size()));
        if (def == nullptr) Fail("Unbekannte Funktion " + name + "#" + plain::Digits(args.size()));
        // The function must exist before the rewrite is tried. When the rewrite applies, def is
        // not used and the rewritten node replaces the call.
        if (ExprPtr list = CodeListLookup(expanded, args)) return list;
        auto call = std::make_unique<CallExpr>(def);
        call->args = std::move(args);
        return call;
    }

    // contains(' A B C ', concat(' ', x, ' ')) with a long literal list.
    static ExprPtr CodeListLookup(const std::string& fn, std::vector<ExprPtr>& args) {
        if (fn != "fn:contains" || args.size() != 2) return nullptr;
        auto* list = dynamic_cast<LiteralExpr*>(args[0].get());
        auto* concat = dynamic_cast<CallExpr*>(args[1].get());
        if (list == nullptr || list->value.type != Type::String || concat == nullptr) return nullptr;
        const std::string& text = list->value.str;
        // The list must have at least three characters and start and end with a blank, so every
        // code in it is bounded by blanks on both sides.
        if (text.size() < 3 || text.front() != ' ' || text.back() != ' ') return nullptr;
        if (std::string_view(concat->def->name) != "fn:concat" || concat->args.size() != 3) return nullptr;
        auto isBlank = [](const ExprPtr& e) {
            auto* l = dynamic_cast<LiteralExpr*>(e.get());
            return l != nullptr && l->value.type == Type::String && l->value.str == " ";
        };
        // Both outer concat arguments must be string literals consisting of exactly one blank.
        if (!isBlank(concat->args[0]) || !isBlank(concat->args[2])) return nullptr;
        // Only the middle concat argument is moved out. The rest of the argument tree is destroyed
        // when the caller discards args.
        return std::make_unique<CodeListContainsExpr>(text, std::move(concat->args[1]));
    }

    // A copy of the source, used only to build error messages.
    std::string text_;
    std::vector<Token> toks_;
    size_t pos_ = 0;
    // Bindings are added and removed on this shared scope during the parse; variables, namespaces
    // and globals are also resolved through it.
    CompileScope& scope_;
    bool patternMode_ = false;
};

}  // namespace

// A fresh parser per call, so no token position or mode carries over between expressions.
ExprPtr ParseExpression(const std::string& text, CompileScope& scope) { return Parser(text, scope).ParseAll(); }

// Pattern mode is set before parsing begins, as StepExpr requires.
std::vector<std::unique_ptr<PathExpr>> ParsePattern(const std::string& text, CompileScope& scope) {
    Parser p(text, scope);
    p.SetPatternMode();
    return p.ParsePatternAll();
}

}  // namespace sx::xpath
