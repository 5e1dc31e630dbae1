/*
 * Turns the libxml2 tree of one metadata stream into the properties of an XmpPacket.
 * FindDescriptions searches the top levels of the tree for rdf:RDF and hands each rdf:Description
 * it holds to one Reader, which appends that description's properties to the packet in document
 * order. Reader::Value picks a value's kind from the RDF form of its element and recurses through
 * arrays and structures, bounded by a depth limit; Qualified collapses a structure that holds
 * rdf:value into that value. Reading goes on after a problem, and only the first problem met is
 * stored in the packet.
 */
#include "pdfa/Xmp.h"

#include <cstring>
#include <string_view>

namespace sx::pdfa {

namespace {

// Namespace URIs compared against the namespaces of nodes and attributes, so the prefixes a packet
// chooses never matter.
constexpr const char* kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kXmlNs = "http://www.w3.org/XML/1998/namespace";
// Nested values deeper than this are not read: no XMP schema nests so deep.
constexpr int kMaxDepth = 64;

// libxml2 leaves some strings null, such as the prefix of a default namespace; they read as empty
// here, so comparisons and string building need no null checks.
std::string_view Str(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// An element without a namespace never matches, even if its name is right.
bool IsRdf(const xmlNode* n, std::string_view local) {
    return n->ns != nullptr && Str(n->ns->href) == kRdf && Str(n->name) == local;
}
bool IsRdfAttr(const xmlAttr* a) { return a->ns != nullptr && Str(a->ns->href) == kRdf; }
bool IsXmlAttr(const xmlAttr* a, std::string_view local) {
    return a->ns != nullptr && Str(a->ns->href) == kXmlNs && Str(a->name) == local;
}

// libxml2 keeps an attribute's value as child nodes; their contents are joined, and nodes without
// content are skipped.
std::string AttrValue(const xmlAttr* a) {
    std::string v;
    for (const xmlNode* t = a->children; t != nullptr; t = t->next) {
        if (t->content) v += reinterpret_cast<const char*>(t->content);
    }
    return v;
}

// The first rdf: attribute with this local name, or nullptr when the element has none.
const xmlAttr* RdfAttr(const xmlNode* n, std::string_view local) {
    for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        if (IsRdfAttr(a) && Str(a->name) == local) return a;
    }
    return nullptr;
}

// Only whether an xml:lang attribute is present; its value is not read.
bool HasLang(const xmlNode* n) {
    for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        if (IsXmlAttr(a, "lang")) return true;
    }
    return false;
}

// Joins only the direct text and CDATA children; comments, processing instructions and child
// elements add nothing.
std::string TextContent(const xmlNode* n) {
    std::string v;
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
            v += reinterpret_cast<const char*>(c->content);
        }
    }
    return v;
}

// Element children in document order; text between them is dropped.
std::vector<const xmlNode*> Elements(const xmlNode* n) {
    std::vector<const xmlNode*> out;
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    }
    return out;
}

class Reader {
public:
    explicit Reader(XmpPacket& packet) : packet_(packet) {}

    // Attributes come first, then child elements, so attribute properties precede element
    // properties of the same description. `depth` is the level of the description itself, and its
    // element values are read one level deeper.
    void Description(const xmlNode* d, std::vector<XmpProperty>& out, int depth) {
        for (const xmlAttr* a = d->properties; a != nullptr; a = a->next) {
            // rdf: attributes such as rdf:about, xml: attributes and attributes without a
            // namespace are not properties and are skipped without a problem.
            if (IsRdfAttr(a) || a->ns == nullptr || Str(a->ns->href) == kXmlNs) continue;
            XmpProperty p = Named(a->ns, a->name, d);
            // An attribute property is always a simple value holding the attribute's text, without
            // a language mark.
            p.value.text = AttrValue(a);
            out.push_back(std::move(p));
        }
        for (const xmlNode* c : Elements(d)) {
            // An element without a namespace is reported and left out, and the remaining elements
            // are still read.
            if (c->ns == nullptr) {
                Problem("Die XMP-Eigenschaft " + std::string(Str(c->name)) + " hat keinen Namensraum");
                continue;
            }
            XmpProperty p = Named(c->ns, c->name, c);
            p.value = Value(c, depth + 1);
            out.push_back(std::move(p));
        }
    }

    // The value of a property element or of an rdf:li.
    XmpValue Value(const xmlNode* e, int depth) {
        XmpValue v;
        // The line is set before the depth check so that a value cut off by the limit can still be
        // located.
        v.line = static_cast<int>(xmlGetLineNo(e));
        v.hasLang = HasLang(e);
        // Past the limit the value stays an empty simple value and its subtree is not read.
        if (depth > kMaxDepth) {
            Problem("Die XMP-Metadaten sind zu tief verschachtelt");
            return v;
        }
        // rdf:resource wins over any children: the value is the attribute's text, kept as a simple
        // value.
        if (const xmlAttr* r = RdfAttr(e, "resource")) {
            v.text = AttrValue(r);
            return v;
        }
        const std::vector<const xmlNode*> children = Elements(e);
        // Only parseType="Resource" is read, as a structure whose child elements are its fields;
        // any other parse type gives an empty simple value and a problem.
        if (const xmlAttr* pt = RdfAttr(e, "parseType")) {
            if (AttrValue(pt) == "Resource") {
                v.kind = XmpValue::Kind::Struct;
                for (const xmlNode* c : children) AddField(v, c, depth);
                return Qualified(v);
            }
            Problem("rdf:parseType=\"" + AttrValue(pt) + "\" kommt in XMP nicht vor");
            return v;
        }
        // An array or a nested description counts only as the single element child; with a second
        // child element the value falls through to the structure case below.
        if (children.size() == 1 && children[0]->ns != nullptr && Str(children[0]->ns->href) == kRdf) {
            const xmlNode* c = children[0];
            const std::string_view local = Str(c->name);
            if (local == "Bag" || local == "Seq" || local == "Alt") {
                v.kind = local == "Bag"   ? XmpValue::Kind::Bag
                         : local == "Seq" ? XmpValue::Kind::Seq
                                          : XmpValue::Kind::Alt;
                for (const xmlNode* li : Elements(c)) {
                    // An item that is not rdf:li is reported and skipped while the other items are
                    // kept. Arrays are never passed through Qualified.
                    if (!IsRdf(li, "li")) {
                        Problem("Ein XMP-Array enthält " + std::string(Str(li->name)) + " statt rdf:li");
                        continue;
                    }
                    v.items.push_back(Value(li, depth + 1));
                }
                return v;
            }
            if (local == "Description") {
                v.kind = XmpValue::Kind::Struct;
                std::vector<XmpProperty> fields;
                // The nested description's attributes and elements become this structure's fields,
                // read at this value's depth.
                Description(c, fields, depth);
                v.fields = std::move(fields);
                return Qualified(v);
            }
        }
        // Fields as attributes of the property element: a structure.
        bool attributeFields = false;
        // Same filter as in Description: only namespaced attributes outside rdf: and xml: count as
        // fields.
        for (const xmlAttr* a = e->properties; a != nullptr; a = a->next) {
            if (!IsRdfAttr(a) && a->ns != nullptr && Str(a->ns->href) != kXmlNs) attributeFields = true;
        }
        if (!children.empty() || attributeFields) {
            v.kind = XmpValue::Kind::Struct;
            // Attribute fields are placed before element fields in `fields`.
            for (const xmlAttr* a = e->properties; a != nullptr; a = a->next) {
                if (IsRdfAttr(a) || a->ns == nullptr || Str(a->ns->href) == kXmlNs) continue;
                XmpProperty f = Named(a->ns, a->name, e);
                f.value.text = AttrValue(a);
                v.fields.push_back(std::move(f));
            }
            for (const xmlNode* c : children) AddField(v, c, depth);
            return Qualified(v);
        }
        // Leaf case: no element children and no field attributes, so the value is the element's
        // text.
        v.text = TextContent(e);
        return v;
    }

private:
    // Attributes have no line of their own, so `where` is the element carrying the property or
    // field; the value's line starts equal to it and Value may overwrite it.
    XmpProperty Named(const xmlNs* ns, const xmlChar* name, const xmlNode* where) {
        XmpProperty p;
        p.ns = std::string(Str(ns->href));
        p.prefix = std::string(Str(ns->prefix));
        p.name = std::string(Str(name));
        p.line = static_cast<int>(xmlGetLineNo(where));
        p.value.line = p.line;
        return p;
    }

    void AddField(XmpValue& v, const xmlNode* c, int depth) {
        if (c->ns == nullptr) {
            Problem("Das XMP-Feld " + std::string(Str(c->name)) + " hat keinen Namensraum");
            return;
        }
        XmpProperty f = Named(c->ns, c->name, c);
        f.value = Value(c, depth + 1);
        v.fields.push_back(std::move(f));
    }

    // A structure with an rdf:value field is a qualified value: the value
    // is rdf:value's, the other fields qualify it.
    static XmpValue Qualified(XmpValue v) {
        // The first rdf:value field wins, and the other fields, the qualifiers, are dropped from
        // the result. The language mark is kept if xml:lang was on the structure element or
        // appears as an xml:lang field element.
        for (XmpProperty& f : v.fields) {
            if (f.ns == kRdf && f.name == "value") {
                XmpValue inner = std::move(f.value);
                inner.hasLang = inner.hasLang || v.hasLang;
                for (const XmpProperty& q : v.fields) {
                    if (q.ns == kXmlNs && q.name == "lang") inner.hasLang = true;
                }
                return inner;
            }
        }
        return v;
    }

    // Keeps only the first problem, so the message names the earliest fault in reading order.
    void Problem(std::string text) {
        if (packet_.problem.empty()) packet_.problem = std::move(text);
    }

    XmpPacket& packet_;
};

// `n` walks siblings; recursion descends only while depth is below 4, so with the root at depth 0
// an rdf:RDF is found on the root's level or on one of the next four. Below an rdf:RDF nothing is
// searched further.
void FindDescriptions(const xmlNode* n, Reader& reader, XmpPacket& packet, int depth) {
    for (; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        // Every rdf:RDF found, and every description in it, adds to the same property list.
        if (IsRdf(n, "RDF")) {
            for (const xmlNode* d : Elements(n)) {
                if (IsRdf(d, "Description")) {
                    // Descriptions start at depth 0, so kMaxDepth counts nesting from the
                    // description, not from the document root.
                    reader.Description(d, packet.properties, 0);
                } else if (packet.problem.empty()) {
                    // Same first-problem rule as Reader::Problem, applied here directly.
                    packet.problem = "rdf:RDF enthält " + std::string(Str(d->name)) + " statt rdf:Description";
                }
            }
            continue;
        }
        if (depth < 4) FindDescriptions(n->children, reader, packet, depth + 1);
    }
}

}  // namespace

XmpPacket ReadXmp(const xmlDoc* doc) {
    XmpPacket packet;
    Reader reader(packet);
    // A document without a root element yields no properties and no problem.
    FindDescriptions(xmlDocGetRootElement(doc), reader, packet, 0);
    return packet;
}

// Names of value kinds for mismatch messages; the empty string comes back only for a value outside
// the enumeration.
const char* KindName(XmpValue::Kind kind) {
    switch (kind) {
        case XmpValue::Kind::Simple: return "einfacher Wert";
        case XmpValue::Kind::Struct: return "Struktur";
        case XmpValue::Kind::Bag: return "Bag";
        case XmpValue::Kind::Seq: return "Seq";
        case XmpValue::Kind::Alt: return "Alt";
    }
    return "";
}

}  // namespace sx::pdfa
