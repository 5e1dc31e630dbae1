#include "XmlDoc.h"

#include "SchemaValidator.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>

#include <mutex>

namespace sx::xml {

namespace {

// No document may make the parser fetch anything; the only files read are
// those the shipped schemas include, from the toolkit's schemas folder.
xmlParserInputPtr LoadExternalEntity(const char* url, const char*, xmlParserCtxtPtr ctxt) {
    return OpenSchemaFile(url, ctxt);
}

// Parser messages would only clutter the programs' output: a document that
// does not parse is reported by its status.
void IgnoreGenericError(void*, const char*, ...) {}
void IgnoreStructuredError(void*, xmlErrorPtr) {}

// True when a document type declaration comes before the root element.
bool HasDoctype(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t lt = bytes.find('<', i);
        if (lt == std::string_view::npos) return false;
        const std::string_view rest = bytes.substr(lt);
        if (rest.substr(0, 2) == "<?") {
            i = bytes.find("?>", lt);
            if (i == std::string_view::npos) return false;
            i += 2;
        } else if (rest.substr(0, 4) == "<!--") {
            i = bytes.find("-->", lt);
            if (i == std::string_view::npos) return false;
            i += 3;
        } else {
            return rest.substr(0, 9) == "<!DOCTYPE";
        }
    }
    return false;
}

bool IsElement(const xmlNode* n) { return n != nullptr && n->type == XML_ELEMENT_NODE; }

bool HasLocalName(const xmlNode* n, std::string_view local) {
    return IsElement(n) && local == reinterpret_cast<const char*>(n->name);
}

}  // namespace

void InitXml() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(LoadExternalEntity);
        xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
        xmlSetStructuredErrorFunc(nullptr, IgnoreStructuredError);
        // libxml2 keeps these per thread: threads started later get them too.
        xmlThrDefSetGenericErrorFunc(nullptr, IgnoreGenericError);
        xmlThrDefSetStructuredErrorFunc(nullptr, IgnoreStructuredError);
    });
}

std::string AttributeRefusal(std::string_view bytes) {
    uint64_t work = 0;
    size_t i = 0;
    auto skipPast = [&](std::string_view end) {
        const size_t at = bytes.find(end, i);
        i = at == std::string_view::npos ? bytes.size() : at + end.size();
    };
    while ((i = bytes.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = bytes.substr(i);
        if (rest.substr(0, 4) == "<!--") {
            skipPast("-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            skipPast("]]>");
        } else if (rest.substr(0, 2) == "<?") {
            skipPast("?>");
        } else if (rest.substr(0, 2) == "<!" || rest.substr(0, 2) == "</") {
            skipPast(">");
        } else {
            // A start tag: every '=' outside quoted values begins an attribute.
            size_t attributes = 0;
            char quote = 0;
            for (++i; i < bytes.size(); ++i) {
                const char ch = bytes[i];
                if (quote != 0) {
                    if (ch == quote) quote = 0;
                } else if (ch == '"' || ch == '\'') {
                    quote = ch;
                } else if (ch == '=') {
                    ++attributes;
                } else if (ch == '>') {
                    break;
                }
            }
            if (attributes > kMaxAttributes) {
                return "Ein Element hat " + std::to_string(attributes) + " Attribute, mehr als die zulässigen " +
                       std::to_string(kMaxAttributes) + "; die Datei wird nicht verarbeitet";
            }
            if (attributes > kQuietAttributes) work += uint64_t{attributes} * attributes;
            if (work > kMaxAttributeWork) {
                return "Die Datei hat zu viele Elemente mit sehr vielen Attributen; sie wird nicht verarbeitet";
            }
        }
    }
    return {};
}

DocPtr Parse(std::string_view bytes, std::string* refusal) {
    InitXml();
    if (bytes.size() > kMaxXmlBytes) {
        if (refusal) *refusal = "Die Datei ist größer als " + std::to_string(kMaxXmlBytes >> 20) + " MB; sie wird nicht verarbeitet";
        return nullptr;
    }
    if (bytes.empty() || HasDoctype(bytes)) return nullptr;
    if (std::string why = AttributeRefusal(bytes); !why.empty()) {
        if (refusal) *refusal = std::move(why);
        return nullptr;
    }
    // NONET: no network; no NOENT, DTDLOAD or HUGE: entities stay unexpanded,
    // nothing external is read, the parser keeps its depth and size limits.
    // BIG_LINES: findings name lines beyond 65535 correctly.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
    DocPtr doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
    if (!doc || xmlDocGetRootElement(doc.get()) == nullptr || doc->intSubset != nullptr) return nullptr;
    return doc;
}

xmlNode* Child(const xmlNode* parent, std::string_view local) {
    if (parent == nullptr) return nullptr;
    for (xmlNode* c = parent->children; c != nullptr; c = c->next) {
        if (HasLocalName(c, local)) return c;
    }
    return nullptr;
}

std::vector<xmlNode*> Children(const xmlNode* parent, std::string_view local) {
    std::vector<xmlNode*> out;
    if (parent == nullptr) return out;
    for (xmlNode* c = parent->children; c != nullptr; c = c->next) {
        if (HasLocalName(c, local)) out.push_back(c);
    }
    return out;
}

xmlNode* Path(const xmlNode* start, std::initializer_list<std::string_view> locals) {
    const xmlNode* n = start;
    for (auto local : locals) {
        n = Child(n, local);
        if (n == nullptr) return nullptr;
    }
    return const_cast<xmlNode*>(n);
}

xmlNode* ChildOf(const xmlNode* parent, std::initializer_list<std::string_view> alternatives) {
    for (auto local : alternatives) {
        if (xmlNode* c = Child(parent, local)) return c;
    }
    return nullptr;
}

std::string Text(const xmlNode* node) {
    if (node == nullptr) return {};
    xmlChar* content = xmlNodeGetContent(node);
    if (content == nullptr) return {};
    std::string s(reinterpret_cast<const char*>(content));
    xmlFree(content);
    const char* ws = " \t\r\n";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

std::string Attr(const xmlNode* node, const char* name) {
    if (node == nullptr) return {};
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (v == nullptr) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

std::string LocalName(const xmlNode* node) {
    return node == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(node->name));
}

std::string NamespaceOf(const xmlNode* node) {
    if (node == nullptr || node->ns == nullptr || node->ns->href == nullptr) return {};
    return reinterpret_cast<const char*>(node->ns->href);
}

std::string NodePath(const xmlNode* node) {
    if (node == nullptr) return {};
    xmlChar* p = xmlGetNodePath(node);
    if (p == nullptr) return {};
    std::string s(reinterpret_cast<const char*>(p));
    xmlFree(p);
    return s;
}

}  // namespace sx::xml
