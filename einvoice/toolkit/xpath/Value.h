// Values of the rule expressions: sequences of nodes and atomic values as
// XPath 2.0 has them (the subset the validation rules use).
#pragma once

#include "xpath/Decimal.h"
#include "xpath/SmallSeq.h"

#include <libxml/tree.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sx::xpath {

// A dynamic or static error of an expression, with its XPath error code.
class XPathError : public std::runtime_error {
public:
    XPathError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& Code() const { return code_; }

private:
    std::string code_;
};

enum class Type : uint8_t { Node, Untyped, String, Boolean, Integer, Decimal, Double, Date };

// Nodes are libxml2 nodes: elements, attributes (xmlAttr, which shares the
// leading fields), text and CDATA nodes, the document.
using Node = const xmlNode*;

struct Item {
    Type type = Type::Untyped;
    bool b = false;
    Node node = nullptr;
    double dbl = 0;
    int64_t date = 0;  // days since 1970-01-01
    Decimal dec;
    std::string str;

    static Item OfNode(Node n) {
        Item i;
        i.type = Type::Node;
        i.node = n;
        return i;
    }
    static Item OfString(std::string s, Type t = Type::String) {
        Item i;
        i.type = t;
        i.str = std::move(s);
        return i;
    }
    static Item OfBool(bool v) {
        Item i;
        i.type = Type::Boolean;
        i.b = v;
        return i;
    }
    static Item OfDecimal(const Decimal& d, Type t = Type::Decimal) {
        Item i;
        i.type = t;
        i.dec = d;
        return i;
    }
    static Item OfInteger(int64_t v) { return OfDecimal(Decimal::FromInt(v), Type::Integer); }
    static Item OfDouble(double v) {
        Item i;
        i.type = Type::Double;
        i.dbl = v;
        return i;
    }
    static Item OfDate(int64_t days) {
        Item i;
        i.type = Type::Date;
        i.date = days;
        return i;
    }

    bool IsNode() const { return type == Type::Node; }
    bool IsNumeric() const { return type == Type::Integer || type == Type::Decimal || type == Type::Double; }
};

using Sequence = SmallSeq<Item>;

// ---- helpers shared by the evaluator and the functions ---------------------

bool IsAttribute(Node n);
bool IsElement(Node n);
bool IsText(Node n);
bool IsDocument(Node n);
const char* LocalNameOf(Node n);  // "" for text and document nodes
const char* NamespaceOf(Node n);  // "" when in no namespace
std::string QualifiedNameOf(Node n);  // prefix:local as written
std::string StringValue(Node n);
Node ParentOf(Node n);  // owner element for attributes
Node RootOf(Node n);

// The atomic value of an item (nodes become untypedAtomic).
Item Atomize(const Item& item);
void Atomize(const Sequence& in, Sequence& out);
std::string StringOf(const Item& item);  // xs:string cast of an item
std::string CanonicalDouble(double d);
std::string FormatDate(int64_t days);

// Casts; throw XPathError FORG0001 when the value is not castable.
Item CastToDouble(const Item& atomic);
Item CastToDecimal(const Item& atomic);
Item CastToInteger(const Item& atomic);
Item CastToBoolean(const Item& atomic);
Item CastToDate(const Item& atomic);
Item CastToString(const Item& atomic);

bool EffectiveBoolean(const Sequence& seq);

// Document order and interned name of nodes, set up per document (Document).
inline uint64_t Packed(Node n) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n->_private)); }
inline uint64_t OrderOf(Node n) { return Packed(n) & 0xFFFFFFFFu; }
inline uint32_t NamespaceIdOf(Node n) { return static_cast<uint32_t>((Packed(n) >> 32) & 0xFFFu); }
inline uint32_t NameIdOf(Node n) { return static_cast<uint32_t>(Packed(n) >> 44); }
void SortInDocumentOrder(std::vector<Node>& nodes);

}  // namespace sx::xpath
