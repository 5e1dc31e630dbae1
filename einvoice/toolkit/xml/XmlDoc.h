// Safe XML parsing for untrusted invoices (libxml2): no network, nothing
// external, bounded size, depth and entity growth; plus small navigation helpers
// that go by local names, so CII and UBL readers stay short.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sx::xml {

inline constexpr size_t kMaxXmlBytes = 64u << 20;
// libxml2 takes time quadratic in the number of attributes of one element.
// Documents are refused before parsing when one element has more than
// kMaxAttributes attributes, or when the squares of the attribute counts of
// the elements with more than kQuietAttributes add up to more than
// kMaxAttributeWork (about half a second of parsing).
inline constexpr size_t kMaxAttributes = 1000;
inline constexpr size_t kQuietAttributes = 64;
inline constexpr uint64_t kMaxAttributeWork = 300'000'000;

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// Sets libxml2 up once per process (error output off, the external-entity
// loader that reads nothing but the shipped schema files); Parse calls it.
void InitXml();

// Null when the bytes are not well-formed XML, exceed the limits, or carry a
// document type declaration that asks for something external (a DTD, an
// external entity the content uses) or for entities that insert markup;
// `refusal` (when given) receives a German sentence that says which. An
// internal subset is applied (entities replaced, attribute defaults added)
// and then dropped from the tree.
DocPtr Parse(std::string_view bytes, std::string* refusal = nullptr);

// The refusal for documents whose attributes exceed the limits above, empty
// when they do not; one linear pass over the bytes.
std::string AttributeRefusal(std::string_view bytes);

// Element children by local name (namespace not compared).
xmlNode* Child(const xmlNode* parent, std::string_view local);
std::vector<xmlNode*> Children(const xmlNode* parent, std::string_view local);
// The first element reached by following local names; null when missing.
xmlNode* Path(const xmlNode* start, std::initializer_list<std::string_view> locals);
// The first present of several alternatives (names that differ by schema version).
xmlNode* ChildOf(const xmlNode* parent, std::initializer_list<std::string_view> alternatives);

std::string Text(const xmlNode* node);          // content without surrounding white space; "" for null
std::string Attr(const xmlNode* node, const char* name);
std::string LocalName(const xmlNode* node);
std::string NamespaceOf(const xmlNode* node);
std::string NodePath(const xmlNode* node);      // "/rsm:CrossIndustryInvoice/..." for findings

}  // namespace sx::xml
