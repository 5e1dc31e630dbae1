// XMP metadata as its data model: properties with simple, structure and
// array values, read from the RDF/XML of a metadata stream as the XMP
// specification writes it (properties as elements or as attributes,
// rdf:parseType="Resource", nested rdf:Description, rdf:value qualifiers).
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace sx::pdfa {

struct XmpProperty;

struct XmpValue {
    enum class Kind { Simple, Struct, Bag, Seq, Alt };
    Kind kind = Kind::Simple;
    std::string text;  // Simple
    bool hasLang = false;  // an xml:lang qualifier
    std::vector<XmpProperty> fields;  // Struct
    std::vector<XmpValue> items;  // Bag, Seq, Alt
    int line = 0;
};

struct XmpProperty {
    std::string ns;  // namespace URI
    std::string prefix;  // prefix the packet uses for it
    std::string name;  // local name
    XmpValue value;
    int line = 0;
};

// The properties of one packet, in document order. `problem` names what
// keeps the RDF from being XMP (German); empty when it is.
struct XmpPacket {
    std::vector<XmpProperty> properties;
    std::string problem;
};

XmpPacket ReadXmp(const xmlDoc* doc);

const char* KindName(XmpValue::Kind kind);  // "Text", "Struktur", "Bag", ...

}  // namespace sx::pdfa
