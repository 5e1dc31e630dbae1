/*
 * Checks the XMP metadata of a PDF/A file: the catalog packet must exist, parse, carry a valid
 * pdfaid part and conformance, and describe every property it uses. For each packet, MetadataRules
 * first reads the pdfaExtension schemas into a copy of the known schemas and only then checks each
 * property's prefix, schema membership and value type. The order matters because properties may
 * use types their own packet declares. The catalog packet's schemas are kept and serve as the base
 * for other metadata streams. All rules report through the context's findings and never stop the
 * check.
 */
#include "pdfa/Metadata.h"
#include "PlainText.h"

#include "pdfa/Chars.h"
#include "pdfa/Xmp.h"
#include "pdfa/XmpTypes.h"

namespace sx::pdfa {

namespace {

// Namespace URIs compared byte for byte with each property's namespace; a near variant counts as a
// different namespace.
constexpr const char* kNsId = "http://www.aiim.org/pdfa/ns/id/";
constexpr const char* kNsExtension = "http://www.aiim.org/pdfa/ns/extension/";
constexpr const char* kNsSchema = "http://www.aiim.org/pdfa/ns/schema#";
constexpr const char* kNsProperty = "http://www.aiim.org/pdfa/ns/property#";
constexpr const char* kNsType = "http://www.aiim.org/pdfa/ns/type#";
constexpr const char* kNsField = "http://www.aiim.org/pdfa/ns/field#";

// The namespaces of the PDF/A schemas and the prefixes they must be written with.
struct FixedPrefix {
    const char* ns;
    const char* prefix;
};
// Each PDF/A namespace paired with the one prefix CheckPrefix accepts for it.
constexpr FixedPrefix kFixedPrefixes[] = {{kNsId, "pdfaid"},         {kNsExtension, "pdfaExtension"},
                                          {kNsSchema, "pdfaSchema"}, {kNsProperty, "pdfaProperty"},
                                          {kNsType, "pdfaType"},     {kNsField, "pdfaField"}};

// Renders prefix:name for messages, with "?" standing in for a missing prefix.
std::string Name(const XmpProperty& p) { return (p.prefix.empty() ? std::string("?") : p.prefix) + ":" + p.name; }

// First field of a structure value with the given namespace and name, or nullptr.
const XmpProperty* Field(const XmpValue& v, const char* ns, const char* name) {
    for (const XmpProperty& f : v.fields) {
        if (f.ns == ns && f.name == name) return &f;
    }
    return nullptr;
}

// The description of one extension schema's properties, for its namespace.
struct ExtensionSchema {
    // Set only once the schema has a pdfaSchema:property Seq. A declared namespace without one
    // lets any property in it pass unchecked.
    bool listsProperties = false;
};

// Applies the extension schema rules to one packet; where_ names the stream in every message.
class MetadataRules {
public:
    MetadataRules(Context& c, std::string where) : c_(c), where_(std::move(where)) {}

    // Takes the extension schemas of `packet` into `schemas`.
    void ReadExtensions(const XmpPacket& packet, XmpSchemas& schemas,
                        std::map<std::string, ExtensionSchema>& declared) {
        // Only properties in the pdfaExtension namespace are read here; others are left to
        // CheckProperties.
        for (const XmpProperty& p : packet.properties) {
            if (p.ns != kNsExtension) continue;
            if (p.name != "schemas") {
                Error("6.6.2.3.3", "Das PDF/A-Erweiterungsschema kennt die Eigenschaft " + Name(p) + " nicht");
                continue;
            }
            if (p.value.kind != XmpValue::Kind::Bag) {
                Error("6.6.2.3.3", "pdfaExtension:schemas ist " + std::string(KindName(p.value.kind)) + " statt Bag");
                continue;
            }
            // Each entry of the Bag is one schema description, handed to ReadSchema with the
            // shared maps.
            for (const XmpValue& schema : p.value.items) ReadSchema(schema, schemas, declared);
        }
    }

    // Expects ReadExtensions to have filled schemas and declared for this packet. Prefixes are
    // checked for every property, the pdfaExtension ones included; types are checked for all
    // others.
    void CheckProperties(const XmpPacket& packet, const XmpSchemas& schemas,
                         const std::map<std::string, ExtensionSchema>& declared) {
        for (const XmpProperty& p : packet.properties) CheckPrefix(p.ns, p.prefix, p.name);
        for (const XmpProperty& p : packet.properties) {
            if (p.ns == kNsExtension) continue;
            const std::string* typeName = schemas.PropertyType(p.ns, p.name);
            const bool predefined = XmpSchemas::Predefined().KnowsNamespace(p.ns);
            auto extension = declared.find(p.ns);
            // Sorts an unknown property into one of three cases. A namespace declared without a
            // property list passes. A property missing from a predefined namespace that no
            // extension redeclares falls under 6.6.2.3.1. Anything else, such as an unknown
            // namespace, falls under 6.6.2.3.2.
            if (typeName == nullptr) {
                if (extension != declared.end() && !extension->second.listsProperties) continue;
                if (predefined && extension == declared.end()) {
                    Error("6.6.2.3.1",
                          "Die XMP-Eigenschaft " + Name(p) + " gehört nicht zum vordefinierten Schema " + p.ns);
                } else {
                    Error("6.6.2.3.2",
                          "Die XMP-Eigenschaft " + Name(p) + " (" + p.ns +
                              ") ist weder vordefiniert noch in einem PDF/A-Erweiterungsschema beschrieben");
                }
                continue;
            }
            XmpType type;
            if (!schemas.ParseType(*typeName, type)) continue;  // a type we cannot read: not judged
            const std::string why = TypeMismatch(schemas, type, p.value);
            if (!why.empty()) {
                // The clause follows the same split: predefined namespaces not redeclared by an
                // extension fall under 6.6.2.3.1.
                Error(predefined && extension == declared.end() ? "6.6.2.3.1" : "6.6.2.3.2",
                      "Die XMP-Eigenschaft " + Name(p) + " hat nicht den Werttyp " + *typeName + ": " + why);
            }
        }
    }

    // Reports once for each table entry whose namespace matches with another prefix. pdfaid falls
    // under 6.6.4, the schema namespaces under 6.6.2.3.3.
    void CheckPrefix(const std::string& ns, const std::string& prefix, const std::string& name) {
        for (const FixedPrefix& f : kFixedPrefixes) {
            if (ns == f.ns && prefix != f.prefix) {
                Error(ns == kNsId ? "6.6.4" : "6.6.2.3.3", "Der Namensraum " + ns + " von " + name +
                                                               " muss das Präfix " + f.prefix + " haben, nicht " +
                                                               (prefix.empty() ? "keines" : prefix));
            }
        }
    }

    // Adds " (where)" to the message when a location was given.
    void Error(const char* clause, std::string message) {
        c_.findings.Error(clause, where_.empty() ? std::move(message) : message + " (" + where_ + ")");
    }

private:
    // Required text fields of a PDF/A schema structure.
    bool Require(const XmpValue& v, const char* ns, std::initializer_list<const char*> names, const char* what) {
        // Reports every missing or non-text field rather than stopping at the first, and returns
        // false if any failed.
        bool ok = true;
        for (const char* n : names) {
            const XmpProperty* f = Field(v, ns, n);
            if (f == nullptr) {
                Error("6.6.2.3.3", std::string(what) + " ohne " + n);
                ok = false;
            } else if (f->value.kind != XmpValue::Kind::Simple) {
                Error("6.6.2.3.3", std::string(what) + ": " + n + " ist kein Text");
                ok = false;
            }
        }
        return ok;
    }

    // Fields of schema, property, type and field descriptions use the fixed prefixes too.
    void CheckFieldPrefixes(const XmpValue& v) {
        for (const XmpProperty& f : v.fields) CheckPrefix(f.ns, f.prefix, f.name);
    }

    // Registers one extension schema's namespace, its value types and its properties, reporting
    // each malformed part but keeping the rest.
    void ReadSchema(const XmpValue& schema, XmpSchemas& schemas, std::map<std::string, ExtensionSchema>& declared) {
        if (schema.kind != XmpValue::Kind::Struct) {
            Error("6.6.2.3.3", "Ein Eintrag von pdfaExtension:schemas ist keine Struktur");
            return;
        }
        CheckFieldPrefixes(schema);
        const bool complete =
            Require(schema, kNsSchema, {"schema", "namespaceURI", "prefix"}, "Ein PDF/A-Erweiterungsschema");
        const XmpProperty* uri = Field(schema, kNsSchema, "namespaceURI");
        // Only namespaceURI is needed to register the schema; a missing schema or prefix field has
        // already been reported by Require.
        if (uri == nullptr || uri->value.kind != XmpValue::Kind::Simple) return;
        const std::string ns = uri->value.text;
        // operator[] creates the entry, so two descriptions of one namespace share it, and either
        // one's property list sets listsProperties.
        ExtensionSchema& described = declared[ns];
        schemas.AddNamespace(ns);
        (void)complete;

        // Value types first: properties may use them.
        if (const XmpProperty* types = Field(schema, kNsSchema, "valueType")) {
            if (types->value.kind != XmpValue::Kind::Seq) {
                Error("6.6.2.3.3", "pdfaSchema:valueType von " + ns + " ist keine Seq");
            } else {
                for (const XmpValue& t : types->value.items) ReadType(t, ns, schemas);
            }
        }
        if (const XmpProperty* properties = Field(schema, kNsSchema, "property")) {
            if (properties->value.kind != XmpValue::Kind::Seq) {
                Error("6.6.2.3.3", "pdfaSchema:property von " + ns + " ist keine Seq");
                // Returning here leaves listsProperties false, so properties of this namespace are
                // then accepted without a type check.
                return;
            }
            described.listsProperties = true;
            for (const XmpValue& p : properties->value.items) {
                if (p.kind != XmpValue::Kind::Struct) {
                    Error("6.6.2.3.3", "Eine Eigenschaft des Erweiterungsschemas " + ns + " ist keine Struktur");
                    continue;
                }
                CheckFieldPrefixes(p);
                // A property description lacking any required text field is skipped and not
                // registered.
                if (!Require(p, kNsProperty, {"name", "valueType", "category", "description"},
                             ("Eine Eigenschaft des Erweiterungsschemas " + ns).c_str())) {
                    continue;
                }
                // internal or external; producers that capitalise them mean the same.
                const std::string category = LowerAscii(TrimWhite(Field(p, kNsProperty, "category")->value.text));
                if (category != "internal" && category != "external") {
                    Error("6.6.2.3.3",
                          "pdfaProperty:category " + Quote(category) + " ist weder internal noch external");
                }
                const std::string& typeName = Field(p, kNsProperty, "valueType")->value.text;
                // The property is registered before its type is parsed, so an undescribed type is
                // reported here. CheckProperties then skips such a property at ParseType.
                schemas.AddProperty(ns, Field(p, kNsProperty, "name")->value.text, typeName);
                XmpType t;
                if (!schemas.ParseType(typeName, t)) {
                    Error("6.6.2.3.3", "Der Werttyp " + Quote(typeName) + " der Eigenschaft " +
                                           Field(p, kNsProperty, "name")->value.text + " ist nicht beschrieben");
                }
            }
        }
    }

    // Builds an XmpStruct named by pdfaType:type in pdfaType:namespaceURI from the fields that are
    // complete. The struct is added even without fields, so ParseType can still find it.
    void ReadType(const XmpValue& t, const std::string& schemaNs, XmpSchemas& schemas) {
        if (t.kind != XmpValue::Kind::Struct) {
            Error("6.6.2.3.3", "Ein Werttyp des Erweiterungsschemas " + schemaNs + " ist keine Struktur");
            return;
        }
        CheckFieldPrefixes(t);
        if (!Require(t, kNsType, {"type", "namespaceURI", "prefix", "description"},
                     ("Ein Werttyp des Erweiterungsschemas " + schemaNs).c_str())) {
            return;
        }
        XmpStruct s{Field(t, kNsType, "type")->value.text, Field(t, kNsType, "namespaceURI")->value.text, {}};
        const XmpProperty* fields = Field(t, kNsType, "field");
        if (fields == nullptr) {
            Error("6.6.2.3.3",
                  "Der Werttyp " + s.name + " des Erweiterungsschemas " + schemaNs + " hat kein pdfaType:field");
        } else if (fields->value.kind != XmpValue::Kind::Seq) {
            Error("6.6.2.3.3", "pdfaType:field von " + s.name + " ist keine Seq");
        } else {
            for (const XmpValue& f : fields->value.items) {
                if (f.kind != XmpValue::Kind::Struct) {
                    Error("6.6.2.3.3", "Ein Feld des Werttyps " + s.name + " ist keine Struktur");
                    continue;
                }
                CheckFieldPrefixes(f);
                if (!Require(f, kNsField, {"name", "valueType", "description"},
                             ("Ein Feld des Werttyps " + s.name).c_str())) {
                    continue;
                }
                // Only fields with text name, valueType and description become struct members; the
                // others are skipped after their error.
                s.fields.push_back(
                    {Field(f, kNsField, "name")->value.text, Field(f, kNsField, "valueType")->value.text});
            }
        }
        schemas.AddStruct(std::move(s));
    }

    Context& c_;
    std::string where_;
};

// What keeps a metadata stream's bytes from being an XMP packet PDF/A
// allows: the bytes or encoding attribute in the packet header.
void CheckPacketHeader(Context& c, std::string_view xmp, const std::string& where) {
    // Without a packet header there is nothing to check.
    const size_t begin = xmp.find("<?xpacket");
    if (begin == std::string_view::npos) return;
    const size_t end = xmp.find("?>", begin);
    // Without "?>" the header runs to the end of the bytes.
    const std::string_view header =
        xmp.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    for (const char* attribute : {"bytes", "encoding"}) {
        const size_t at = header.find(attribute);
        // The attribute name must follow white space, so the name inside a longer word is not
        // taken for the attribute. Only the first occurrence of each name is examined.
        if (at != std::string_view::npos && at > 0 && IsPdfWhite(static_cast<unsigned char>(header[at - 1]))) {
            c.findings.Error("6.6.2.1",
                             std::string("Der Kopf des XMP-Pakets") + where + " enthält das Attribut " + attribute);
        }
    }
}

// Works on copies of base and baseDeclared so one packet's extensions never reach the base. They
// are handed back only through the keep pointers.
void CheckPacket(Context& c, const xmlDoc* doc, const XmpSchemas& base,
                 const std::map<std::string, ExtensionSchema>& baseDeclared, const std::string& where,
                 XmpSchemas* keepSchemas, std::map<std::string, ExtensionSchema>* keepDeclared) {
    XmpPacket packet = ReadXmp(doc);
    // A parse problem is reported, but the properties that were read are still checked.
    if (!packet.problem.empty())
        c.findings.Error("6.6.2.1", "Die XMP-Metadaten" + where + " sind kein gültiges XMP: " + packet.problem);
    XmpSchemas schemas = base;
    std::map<std::string, ExtensionSchema> declared = baseDeclared;
    // where starts with a space, e.g. " von Objekt 12", which is dropped for the parenthesised
    // form "von Objekt 12".
    MetadataRules rules(c, where.empty() ? std::string() : where.substr(1));
    rules.ReadExtensions(packet, schemas, declared);
    rules.CheckProperties(packet, schemas, declared);
    if (keepSchemas != nullptr) *keepSchemas = std::move(schemas);
    if (keepDeclared != nullptr) *keepDeclared = std::move(declared);
}

}  // namespace

// Takes the first text pdfaid:part and pdfaid:conformance, trimmed. It returns an empty claim when
// no document was parsed.
Claim ReadClaim(const CatalogMetadata& metadata) {
    Claim claim;
    if (!metadata.doc) return claim;
    const XmpPacket packet = ReadXmp(metadata.doc.get());
    for (const XmpProperty& p : packet.properties) {
        if (p.ns != kNsId || p.value.kind != XmpValue::Kind::Simple) continue;
        if (p.name == "part" && claim.part.empty()) {
            claim.part = std::string(TrimWhite(p.value.text));
            claim.prefix = p.prefix;
        }
        if (p.name == "conformance" && claim.conformance.empty())
            claim.conformance = std::string(TrimWhite(p.value.text));
    }
    return claim;
}

// Each missing, unreadable or malformed catalog packet ends the check after one error, since
// nothing later could be judged.
void CheckMetadata(Context& c, const CatalogMetadata& catalog, const Claim& claim,
                   const std::vector<QPDFObjectHandle>& otherStreams) {
    if (!catalog.present) {
        c.findings.Error("6.6.2.1", "Der Dokumentkatalog hat keine XMP-Metadaten (/Metadata)");
        return;
    }
    if (!catalog.readable) {
        c.findings.Error("6.6.2.1", "Die XMP-Metadaten des Dokuments sind nicht lesbar");
        return;
    }
    CheckPacketHeader(c, catalog.bytes, "");
    if (!catalog.doc) {
        c.findings.Error("6.6.2.1", "Die XMP-Metadaten des Dokuments sind kein wohlgeformtes XML");
        return;
    }

    // 6.6.4: the identification of the part and level.
    const std::string judged = plain::Digits(static_cast<int>(c.part));
    if (claim.part.empty()) {
        c.findings.Error("6.6.4", "Die XMP-Metadaten enthalten keine PDF/A-Kennung (pdfaid:part)");
    } else if (claim.part != judged) {
        c.findings.Error("6.6.4", "Die XMP-Metadaten geben PDF/A-" + claim.part + " an, geprüft wird PDF/A-" + judged);
    }
    if (claim.conformance.empty()) {
        c.findings.Error("6.6.4", "Die XMP-Metadaten geben keine PDF/A-Konformitätsstufe an (pdfaid:conformance)");
    } else if (claim.conformance != "A" && claim.conformance != "B" && claim.conformance != "U") {
        c.findings.Error("6.6.4",
                         "Die PDF/A-Konformitätsstufe " + Quote(claim.conformance) + " gibt es nicht (A, B oder U)");
    }

    XmpSchemas schemas;
    std::map<std::string, ExtensionSchema> declared;
    // The catalog packet is checked against the predefined schemas only, and its resulting schemas
    // are kept for the loop below.
    CheckPacket(c, catalog.doc.get(), XmpSchemas::Predefined(), {}, "", &schemas, &declared);

    // Other metadata streams may use the extension schemas of the catalog's.
    int n = 0;
    for (QPDFObjectHandle stream : otherStreams) {
        std::string bytes;
        const std::string where = " von Objekt " + plain::Digits(stream.getObjectID());
        // Streams beyond kMaxMetadataBytes or failing to decode count as unreadable.
        if (!c.StreamData(stream, bytes, kMaxMetadataBytes)) {
            c.findings.Error("6.6.2.1", "Die XMP-Metadaten" + where + " sind nicht lesbar");
            continue;
        }
        CheckPacketHeader(c, bytes, where);
        xml::DocPtr doc = xml::Parse(bytes);
        if (!doc) {
            c.findings.Error("6.6.2.1", "Die XMP-Metadaten" + where + " sind kein wohlgeformtes XML");
            continue;
        }
        CheckPacket(c, doc.get(), schemas, declared, where, nullptr, nullptr);
        // After 1000 parsed streams the rest are not examined; streams skipped above do not count
        // toward the limit.
        if (++n >= 1000) break;
    }
}

}  // namespace sx::pdfa
