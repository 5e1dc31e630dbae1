// The value types of XMP properties and the schemas whose properties a
// PDF/A document may use without describing them: the predefined schemas of
// the XMP specification (2005, with the properties later editions added)
// and the PDF/A identification schema. Extension schemas add to them.
#pragma once

#include "pdfa/Xmp.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sx::pdfa {

struct XmpStruct;

// A value type: a simple type, Lang Alt, a structure, or an array of one of
// these. Types are written as in the schemas: "Bag Text", "Seq Date",
// "Lang Alt", "Dimensions", "Closed Choice of Integer".
struct XmpType {
    enum class Simple { Any, Text, Boolean, Integer, Real, Date, Rational };
    enum class Shape { Simple, LangAlt, Struct, Bag, Seq, Alt };
    Shape shape = Shape::Simple;
    Simple simple = Simple::Any;
    const XmpStruct* structure = nullptr;  // Struct, or the items of an array of structures
    Shape itemShape = Shape::Simple;  // for arrays: Simple, LangAlt or Struct
    std::string name;  // as written, for messages
};

struct XmpField {
    std::string name;
    std::string type;
};

struct XmpStruct {
    std::string name;
    std::string ns;
    std::vector<XmpField> fields;
};

// A set of known properties and types: the predefined ones, and those an
// extension schema describes.
class XmpSchemas {
public:
    static const XmpSchemas& Predefined();

    bool KnowsNamespace(std::string_view ns) const { return properties_.count(std::string(ns)) > 0; }
    // The type of a property, or null when the namespace or the property is unknown.
    const std::string* PropertyType(std::string_view ns, std::string_view name) const;
    // Parses a type as written; false when a name in it is unknown.
    bool ParseType(std::string_view text, XmpType& type) const;

    void AddNamespace(const std::string& ns) { properties_[ns]; }
    void AddProperty(const std::string& ns, const std::string& name, const std::string& type) {
        properties_[ns][name] = type;
    }
    void AddStruct(XmpStruct s);

private:
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> properties_;
    std::map<std::string, std::shared_ptr<XmpStruct>, std::less<>> structs_;
};

// Whether `text` is a value of the simple type.
bool IsSimpleValue(XmpType::Simple type, std::string_view text);

// Checks `value` against `type`; empty when it fits, else a German reason.
std::string TypeMismatch(const XmpSchemas& schemas, const XmpType& type, const XmpValue& value);

}  // namespace sx::pdfa
