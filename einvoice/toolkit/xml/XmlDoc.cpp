#include "xml/XmlDoc.h"

#include "PlainText.h"
#include "xml/SchemaValidator.h"
#include "xml/TextDecoding.h"

#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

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

MarkupCensus CountMarkup(std::string_view bytes) {
    MarkupCensus census;
    uint64_t work = 0;
    size_t i = 0;
    auto skipPast = [&](std::string_view end) {
        const size_t at = bytes.find(end, i);
        i = at == std::string_view::npos ? bytes.size() : at + end.size();
    };
    while ((i = bytes.find('<', i)) != std::string_view::npos) {
        // Text between the previous tag and this one is a piece of its own.
        if (i > 0 && bytes[i - 1] != '>') ++census.pieces;
        const std::string_view rest = bytes.substr(i);
        if (rest.substr(0, 4) == "<!--") {
            skipPast("-->");
            ++census.pieces;
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            skipPast("]]>");
            ++census.pieces;
        } else if (rest.substr(0, 2) == "<?") {
            skipPast("?>");
            ++census.pieces;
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
            census.pieces += 1 + attributes;
            if (attributes > kMaxAttributes) {
                census.refusal = "Ein Element hat " + plain::Digits(attributes) +
                                 " Attribute, mehr als die zulässigen " + plain::Digits(kMaxAttributes) +
                                 "; die Datei wird nicht verarbeitet";
                return census;
            }
            if (attributes > kQuietAttributes) work += uint64_t{attributes} * attributes;
            if (work > kMaxAttributeWork) {
                census.refusal =
                    "Die Datei hat zu viele Elemente mit sehr vielen Attributen; sie wird nicht verarbeitet";
                return census;
            }
        }
    }
    census.memory = bytes.size() + census.pieces * kBytesPerMarkupPiece;
    if (census.memory > kMaxDocumentMemory) {
        census.refusal = "Die Datei besteht aus " + plain::Digits(census.pieces) +
                         " Elementen, Attributen und Textstücken; ihre Prüfung bräuchte etwa " +
                         plain::Digits(census.memory >> 20) + " MB Speicher, mehr als die zulässigen " +
                         plain::Digits(kMaxDocumentMemory >> 20) + " MB; sie wird nicht verarbeitet";
    }
    return census;
}

namespace {

// NONET: no network; no DTDLOAD or HUGE: nothing external is read and the
// parser keeps its depth, size and entity-growth limits. NOCDATA: a CDATA
// section joins the text around it, as one text node in the XPath data
// model. BIG_LINES: findings name lines beyond 65535 correctly.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES | XML_PARSE_NOCDATA;

// The process's memory for big documents: taken before parsing, waited for
// while other documents hold it, given back when the document is freed.
class ProcessMemory {
public:
    static ProcessMemory& Get() {
        static ProcessMemory m;
        return m;
    }
    void Take(size_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&] { return used_ + bytes <= kProcessDocumentMemory || used_ == 0; });
        used_ += bytes;
    }
    void Give(size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            used_ -= std::min(bytes, used_);
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    size_t used_ = 0;
};

// A share of the process's memory held while a document is parsed; handed
// on to the document that is returned, given back otherwise.
class DocumentMemory {
public:
    explicit DocumentMemory(size_t bytes) : bytes_(bytes) {
        if (bytes_ > 0) ProcessMemory::Get().Take(bytes_);
    }
    ~DocumentMemory() {
        if (bytes_ > 0) ProcessMemory::Get().Give(bytes_);
    }
    DocumentMemory(const DocumentMemory&) = delete;
    DocumentMemory& operator=(const DocumentMemory&) = delete;
    size_t Release() { return std::exchange(bytes_, 0); }

private:
    size_t bytes_;
};

struct CtxtDeleter {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

std::string Text(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

// Reads the bytes; on failure `refusal` names the line where well-formedness ends.
DocPtr Read(std::string_view bytes, int options, std::string& refusal) {
    std::unique_ptr<xmlParserCtxt, CtxtDeleter> ctxt(xmlNewParserCtxt());
    if (!ctxt) throw std::bad_alloc();
    DocPtr doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
    if (doc && xmlDocGetRootElement(doc.get()) != nullptr) return doc;
    const xmlError& e = ctxt->lastError;
    if (e.code == XML_ERR_ENTITY_LOOP) {  // also what libxml2 says when entities grow too much
        refusal =
            "Die Entitäten der Dokumenttyp-Deklaration wachsen über die zulässige Größe; die Datei wird nicht verarbeitet";
    } else {
        refusal = "Die Datei ist kein wohlgeformtes XML";
        if (e.line > 0) refusal += " (Zeile " + plain::Digits(e.line) + ")";
    }
    return nullptr;
}

struct Declarations {
    std::vector<std::string> externalGeneral, externalParameter;
    std::string markupEntity;  // an internal entity whose text holds markup
    std::vector<std::string> internalTexts;  // replacement texts of the internal general entities
    bool internalGeneral = false;
};

void NoteEntity(void* payload, void* data, const xmlChar*) {
    const auto* entity = static_cast<const xmlEntity*>(payload);
    auto& d = *static_cast<Declarations*>(data);
    switch (entity->etype) {
        case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
        case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY: d.externalGeneral.push_back(Text(entity->name)); break;
        case XML_EXTERNAL_PARAMETER_ENTITY: d.externalParameter.push_back(Text(entity->name)); break;
        case XML_INTERNAL_GENERAL_ENTITY:
            d.internalGeneral = true;
            d.internalTexts.push_back(Text(entity->content));
            if (Text(entity->content).find('<') != std::string::npos && d.markupEntity.empty())
                d.markupEntity = Text(entity->name);
            break;
        default: break;
    }
}

// Names of the entities referred to in the content below `node`.
void ReferencedEntities(const xmlNode* node, std::vector<std::string>& out) {
    for (const xmlNode* c = node; c != nullptr; c = c->next) {
        if (c->type == XML_ENTITY_REF_NODE) out.push_back(Text(c->name));
        else if (c->type == XML_ELEMENT_NODE) ReferencedEntities(c->children, out);
    }
}

// What a document type declaration asks for that is refused: an external
// DTD, an external entity the content uses, an external parameter entity,
// or an entity that would insert markup. Empty when it is harmless.
std::string DoctypeRefusal(xmlDoc* doc, const Declarations& d) {
    const xmlDtd* dtd = doc->intSubset;
    const std::string where = "Dokumenttyp-Deklaration mit ";
    const std::string what = " wird nicht geladen; die Datei wird nicht verarbeitet";
    if (dtd->ExternalID != nullptr || dtd->SystemID != nullptr) {
        return where + "externer DTD „" + Text(dtd->SystemID != nullptr ? dtd->SystemID : dtd->ExternalID) + "“" + what;
    }
    if (!d.externalParameter.empty())
        return where + "externer Parameter-Entität „" + d.externalParameter.front() + "“" + what;
    if (!d.externalGeneral.empty()) {
        std::vector<std::string> used;
        ReferencedEntities(doc->children, used);
        for (const std::string& name : d.externalGeneral) {
            // Used in the content, or through the text of an internal entity.
            bool usedHere = std::find(used.begin(), used.end(), name) != used.end();
            for (const std::string& text : d.internalTexts)
                usedHere = usedHere || text.find("&" + name + ";") != std::string::npos;
            if (usedHere) return where + "externer Entität „" + name + "“" + what;
        }
    }
    if (!d.markupEntity.empty()) {
        return "Dokumenttyp-Deklaration: die Entität „" + d.markupEntity +
               "“ fügt Markup ein; die Datei wird nicht verarbeitet";
    }
    return {};
}

}  // namespace

void DocDeleter::operator()(xmlDoc* d) const {
    xmlFreeDoc(d);
    if (reserved > 0) ProcessMemory::Get().Give(reserved);
}

DocPtr Parse(std::string_view bytes, std::string* refusal) {
    InitXml();
    std::string why;
    auto refuse = [&](std::string reason) -> DocPtr {
        if (refusal) *refusal = std::move(reason);
        return nullptr;
    };
    if (bytes.size() > kMaxXmlBytes) {
        return refuse("Die Datei ist größer als " + plain::Digits(kMaxXmlBytes >> 20) +
                      " MB; sie wird nicht verarbeitet");
    }
    if (bytes.empty()) return refuse("Die Datei ist leer");
    DecodedText decoded = DecodeToUtf8(bytes);
    if (!decoded.refusal.empty()) return refuse(std::move(decoded.refusal));
    if (decoded.text) bytes = *decoded.text;
    const MarkupCensus census = CountMarkup(bytes);
    if (!census.refusal.empty()) return refuse(census.refusal);
    // A big document waits here until the process has memory for it.
    DocumentMemory memory(census.memory > kQuietDocumentMemory ? census.memory : 0);
    DocPtr doc = Read(bytes, kParseOptions, why);
    if (!doc) return refuse(std::move(why));
    if (doc->intSubset == nullptr) {
        doc.get_deleter().reserved = memory.Release();
        return doc;
    }

    // A document type declaration with an empty or internal subset is legal
    // and harmless; its entities and attribute defaults apply as they would
    // for any XML processor. Anything external is refused.
    Declarations declared;
    if (doc->intSubset->entities != nullptr)
        xmlHashScan(static_cast<xmlHashTablePtr>(doc->intSubset->entities), NoteEntity, &declared);
    if (doc->intSubset->pentities != nullptr)
        xmlHashScan(static_cast<xmlHashTablePtr>(doc->intSubset->pentities), NoteEntity, &declared);
    if (std::string reason = DoctypeRefusal(doc.get(), declared); !reason.empty()) return refuse(std::move(reason));
    if (declared.internalGeneral || doc->intSubset->attributes != nullptr) {
        // Nothing external is declared that the content uses: entities are
        // replaced by their text and attribute defaults added.
        doc = Read(bytes, kParseOptions | XML_PARSE_NOENT | XML_PARSE_DTDATTR, why);
        if (!doc) return refuse(std::move(why));
    }
    // The declaration has done its work; the tree is the document's content.
    if (xmlDtd* dtd = doc->intSubset) {
        xmlUnlinkNode(reinterpret_cast<xmlNode*>(dtd));
        doc->intSubset = nullptr;
        xmlFreeDtd(dtd);
    }
    doc.get_deleter().reserved = memory.Release();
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
