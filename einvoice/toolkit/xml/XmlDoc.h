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

// What a document costs in memory once parsed and checked, by the pieces
// of its markup (elements, attributes, text between tags: about what the
// tree, the rule engine's indexes and the invoice model take per piece) and
// its size. A document whose estimate exceeds kMaxDocumentMemory is refused
// before parsing; those above kQuietDocumentMemory hold their estimate of
// the process's kProcessDocumentMemory while they live, so that a program
// checking many big files at once waits rather than grows.
inline constexpr size_t kBytesPerMarkupPiece = 320;
inline constexpr size_t kMaxDocumentMemory = 384u << 20;
inline constexpr size_t kQuietDocumentMemory = 32u << 20;
inline constexpr size_t kProcessDocumentMemory = 768u << 20;

struct DocDeleter {
    size_t reserved = 0;  // of the process's document memory, given back with the document
    void operator()(xmlDoc* d) const;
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
// and then dropped from the tree. Bytes in any encoding are decoded to UTF-8
// first (TextDecoding.h); the limits judge the decoded text.
DocPtr Parse(std::string_view bytes, std::string* refusal = nullptr);

// What one linear pass over UTF-8 text finds before parsing: the pieces of
// markup and the refusal for attributes beyond the limits above or an
// estimate beyond kMaxDocumentMemory (empty when within them).
struct MarkupCensus {
    size_t pieces = 0;
    size_t memory = 0;  // estimated bytes once parsed and checked
    std::string refusal;
};
MarkupCensus CountMarkup(std::string_view text);

// Element children by local name (namespace not compared).
xmlNode* Child(const xmlNode* parent, std::string_view local);
std::vector<xmlNode*> Children(const xmlNode* parent, std::string_view local);
// The first element reached by following local names; null when missing.
xmlNode* Path(const xmlNode* start, std::initializer_list<std::string_view> locals);
// The first present of several alternatives (names that differ by schema version).
xmlNode* ChildOf(const xmlNode* parent, std::initializer_list<std::string_view> alternatives);

std::string Text(const xmlNode* node);  // content without surrounding white space; "" for null
std::string Attr(const xmlNode* node, const char* name);
std::string LocalName(const xmlNode* node);
std::string NamespaceOf(const xmlNode* node);
std::string NodePath(const xmlNode* node);  // "/rsm:CrossIndustryInvoice/..." for findings

}  // namespace sx::xml
