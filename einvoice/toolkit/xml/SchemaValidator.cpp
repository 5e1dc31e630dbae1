/*
 * Checks a parsed invoice document against the bundled XML schema for its syntax (CII D16B, UBL
 * 2.1 Invoice or UBL 2.1 CreditNote) and turns libxml2's validation errors into German findings.
 * SchemaFor picks the syntax from the root element. Compiled compiles each syntax's schema at most
 * once per process into a static slot, either on first validation or ahead of time through
 * PrepareSchema. OpenSchemaFile opens schema documents for libxml2: it accepts only regular files
 * inside the canonical schemas folder and passes on their text with annotations, comments and
 * white space between tags removed. ValidateWith runs the validation while OnValidationError
 * gathers each error, worded by Describe, into a SchemaCheck.
 */
#include "xml/SchemaValidator.h"
#include "PlainText.h"

#include <atomic>

#include "base/DataDir.h"
#include "xml/XmlDoc.h"

#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlschemastypes.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

namespace sx::xml {

namespace {

namespace fs = std::filesystem;

// The root namespaces SchemaFor accepts; each is paired there with one local name of the root
// element.
constexpr const char* kNsCii = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";
constexpr const char* kNsUblInvoice = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr const char* kNsUblCreditNote = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";

// ---- the schema files -------------------------------------------------------

// The schemas folder with links resolved; empty when the toolkit folder has none.
const fs::path& SchemasRoot() {
    // Initialised once, thread-safely, on first use as a function-local static. A folder created
    // later is never picked up. A resolution error or a non-directory leaves the empty path, which
    // CompileSchema reports as a missing folder.
    static const fs::path root = [] {
        std::error_code ec;
        fs::path p = fs::canonical(base::DataDirectory() / "schemas", ec);
        return ec || !fs::is_directory(p, ec) ? fs::path() : p;
    }();
    return root;
}

// True only when every component of root starts p and p has at least one more component. For root
// /d/schemas, /d/schemas/ubl-2.1/x.xsd passes, while /d/schemas itself fails. /d/schemasX also
// fails, because whole components are compared, not characters.
bool IsInside(const fs::path& root, const fs::path& p) {
    const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end() && q != p.end();
}

// A regular file inside the schemas folder, by its real path; empty otherwise.
fs::path ResolveInside(const std::string& candidate) {
    // Only absolute paths are tried; a relative candidate or a missing schemas folder gives the
    // empty path, which OpenSchemaFile treats as refusal.
    const fs::path& root = SchemasRoot();
    if (root.empty() || candidate.empty() || candidate[0] != '/') return {};
    std::error_code ec;
    // Canonicalising before the containment test follows links and .. segments first, so a path
    // that only looks inside the folder but leads out is rejected; a file that does not exist
    // fails canonical and is rejected too.
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !IsInside(root, real) || !fs::is_regular_file(real, ec)) return {};
    return real;
}

std::string Unescaped(const std::string& s) {
    // Percent-decodes the whole string, e.g. %20 into a space; a null result from libxml2 becomes
    // an empty string, which ResolveInside rejects. The buffer belongs to libxml2 and is released
    // with xmlFree.
    char* u = xmlURIUnescapeString(s.c_str(), 0, nullptr);
    if (u == nullptr) return {};
    std::string out(u);
    xmlFree(u);
    return out;
}

// ---- reading schema documents ---------------------------------------------------
//
// The schema documents are mostly documentation: the UBL 2.1 common
// components carry about 2.1 MB of xsd:annotation for 0.3 MB of declarations.
// Annotations, comments and the white space between tags mean nothing to
// validation, so they are left out before libxml2 builds its tree of the
// document (which the compiled schema keeps); that takes about 40 % off the
// UBL compile and half its memory. A document that does not read exactly as
// expected is passed on unchanged.

bool StartsAt(std::string_view s, size_t at, std::string_view what) { return s.compare(at, what.size(), what) == 0; }

// Only the four white space characters of the XML grammar count.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The position after the '>' that ends the tag starting at `lt` (quotes
// respected); npos when there is none.
size_t TagEnd(std::string_view xml, size_t lt) {
    // Remembers the quote that opened an attribute value, so a '>' inside quotes does not end the
    // tag. A '<' outside quotes means the tag is broken; the npos result then makes the caller
    // pass the document on unchanged.
    char quote = 0;
    for (size_t i = lt + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        } else if (c == '<') {
            return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// The end of a comment, CDATA section, processing instruction or document
// type declaration starting at `lt`; 0 when `lt` starts none of them, npos
// when it is not closed.
size_t MarkupEnd(std::string_view xml, size_t lt) {
    // Anything not starting with <! or <? is an element tag or end tag and gets 0. So does an
    // unlisted <! form such as <!ELEMENT, which the caller then handles as an ordinary tag.
    if (lt + 1 >= xml.size() || (xml[lt + 1] != '!' && xml[lt + 1] != '?')) return 0;
    const auto after = [&](std::string_view close, size_t from) {
        const size_t e = xml.find(close, from);
        return e == std::string_view::npos ? e : e + close.size();
    };
    // Each search for the closer starts after the opener, so in <!--> the closing --> cannot reuse
    // the opening dashes.
    if (StartsAt(xml, lt, "<!--")) return after("-->", lt + 4);
    if (StartsAt(xml, lt, "<![CDATA[")) return after("]]>", lt + 9);
    if (StartsAt(xml, lt, "<?")) return after("?>", lt + 2);
    // A document type declaration ends at its first '>' unless a '[' comes first; then the
    // internal subset runs to the first ']', and the declaration ends at the next '>' after it.
    if (StartsAt(xml, lt, "<!DOCTYPE")) {
        const size_t open = xml.find_first_of("[>", lt);
        if (open == std::string_view::npos || xml[open] == '>') return open == std::string_view::npos ? open : open + 1;
        const size_t close = xml.find(']', open);
        return close == std::string_view::npos ? close : after(">", close);
    }
    return 0;
}

// The name must be followed by white space, '>' or '/', so xs:annotation does not match
// xs:annotationX. lt + 1 skips the '<'; callers pass the position of the '/' to test an end tag.
bool IsTag(std::string_view xml, size_t lt, std::string_view name) {
    const size_t next = lt + 1 + name.size();
    return StartsAt(xml, lt + 1, name) && next < xml.size() &&
           (IsSpace(xml[next]) || xml[next] == '>' || xml[next] == '/');
}

// "P:annotation" for the prefix P the document binds to the XML Schema
// namespace, "annotation" when that is its default namespace; empty unless
// exactly one declaration binds it and nothing else uses that name.
std::string AnnotationTag(std::string_view xml) {
    constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema";
    std::vector<std::pair<std::string, std::string>> declarations;  // prefix, namespace
    constexpr std::string_view kXmlns = "xmlns";
    const std::boyer_moore_horspool_searcher search(kXmlns.begin(), kXmlns.end());
    // Each occurrence of xmlns is examined as a possible declaration; the next search starts after
    // it, so the scan passes over the document once.
    for (auto it = std::search(xml.begin(), xml.end(), search); it != xml.end();
         it = std::search(it + kXmlns.size(), xml.end(), search)) {
        const size_t at = static_cast<size_t>(it - xml.begin());
        // A declaration is preceded by white space; this skips xmlns inside longer names such as
        // myxmlns.
        if (at == 0 || !IsSpace(xml[at - 1])) continue;
        size_t i = at + 5;
        std::string prefix;
        // xmlns:P declares prefix P, which runs up to white space or '='; a bare xmlns leaves the
        // prefix empty, meaning the default namespace.
        if (i < xml.size() && xml[i] == ':') {
            const size_t end = xml.find_first_of(" \t\r\n=", i + 1);
            if (end == std::string_view::npos) return {};
            prefix = std::string(xml.substr(i + 1, end - i - 1));
            i = end;
        }
        while (i < xml.size() && IsSpace(xml[i])) ++i;
        // Without a '=' after the name it was not an attribute, only the word in text, and is
        // skipped. A '=' with no quoted value makes the whole reading uncertain and returns empty.
        if (i >= xml.size() || xml[i] != '=') continue;
        ++i;
        while (i < xml.size() && IsSpace(xml[i])) ++i;
        if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) return {};
        const size_t close = xml.find(xml[i], i + 1);
        if (close == std::string_view::npos) return {};
        declarations.emplace_back(prefix, std::string(xml.substr(i + 1, close - i - 1)));
    }
    std::string prefix;
    int bindings = 0;
    for (const auto& [p, ns] : declarations) {
        if (ns == kXsd) {
            prefix = p;
            ++bindings;
        }
    }
    // Exactly one binding of the schema namespace is required, so the tag name cannot depend on
    // which element is in scope.
    if (bindings != 1) return {};
    // The chosen prefix must appear in exactly one declaration, so no element anywhere rebinds it
    // to another namespace. For a single xmlns:xs bound to the schema namespace the result is
    // xs:annotation.
    const auto uses =
        std::count_if(declarations.begin(), declarations.end(), [&](const auto& d) { return d.first == prefix; });
    if (uses != 1) return {};
    return prefix.empty() ? "annotation" : prefix + ":annotation";
}

// A schema file mapped read-only: its pages come from the page cache without
// being copied or zeroed first (the UBL components are 2.4 MB).
class MappedFile {
public:
    // A file that cannot be opened, is empty or is larger than kMaxXmlBytes leaves the object not
    // ok(), and OpenSchemaFile then refuses it.
    explicit MappedFile(const fs::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<size_t>(st.st_size) <= kMaxXmlBytes) {
            // A private read-only mapping of the whole file. Closing the descriptor afterwards
            // keeps the mapping valid until munmap.
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = p;
                size_ = static_cast<size_t>(st.st_size);
            }
        }
        ::close(fd);
    }
    // Unmaps only what was mapped, using the size stored with it.
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }
    // Copying would unmap the same pages twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool ok() const { return data_ != nullptr; }
    // The view points into the mapping and is valid only while this object lives.
    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

// The document without its annotations, comments and white space between
// tags; the bytes unchanged when they do not read as expected. A '<' only starts markup (well-formed XML has
// none in text or attribute values), so the scan goes from tag to tag.
std::string WithoutAnnotations(std::string_view in) {
    // Without one unambiguous annotation tag name, nothing is stripped.
    const std::string tag = AnnotationTag(in);
    if (tag.empty()) return std::string(in);
    std::string out;
    // A quarter of the input, which suits documents that are mostly annotation.
    out.reserve(in.size() / 4);
    size_t i = 0;
    while (i < in.size()) {
        const size_t lt = in.find('<', i);
        // Text after the last tag is copied as it is.
        if (lt == std::string_view::npos) {
            out.append(in.substr(i));
            break;
        }
        // Schema elements hold no text outside annotations: white space
        // between tags would only become nodes nobody reads.
        const std::string_view text = in.substr(i, lt - i);
        // Text that is not all white space is kept, so real content survives.
        if (!std::all_of(text.begin(), text.end(), IsSpace)) out.append(text);
        // Comments are dropped. CDATA sections, processing instructions and the document type
        // declaration are copied unchanged. An unclosed one leaves the whole document as it came
        // in.
        if (const size_t end = MarkupEnd(in, lt); end != 0) {
            if (end == std::string_view::npos) return std::string(in);
            if (!StartsAt(in, lt, "<!--")) out.append(in.substr(lt, end - lt));
            i = end;
            continue;
        }
        // An element tag or end tag. A broken one, with no closing '>', also returns the input
        // unchanged.
        size_t end = TagEnd(in, lt);
        if (end == std::string_view::npos) return std::string(in);
        // Every tag other than the annotation start tag is copied whole, attributes included.
        if (!IsTag(in, lt, tag)) {
            out.append(in.substr(lt, end - lt));
            i = end;
            continue;
        }
        // Skip to the matching end tag, unless the annotation is empty.
        for (int depth = in [end - 2] == '/' ? 0 : 1; depth > 0;) {
            // depth counts open annotation elements; it starts at 0 for a self-closing annotation,
            // which is then skipped at once. Each '<' inside is classified in turn. Markup is
            // jumped over, so a comment holding an end tag cannot close the annotation. Nested
            // start tags raise depth, end tags lower it, and any other '<' moves on by one. With
            // one nested annotation, two end tags are needed before the loop ends.
            const size_t next = in.find('<', end);
            if (next == std::string_view::npos) return std::string(in);
            if (const size_t skip = MarkupEnd(in, next); skip != 0) {
                if (skip == std::string_view::npos) return std::string(in);
                end = skip;
            } else if (in[next + 1] == '/' && IsTag(in, next + 1, tag)) {
                end = TagEnd(in, next);
                if (end == std::string_view::npos) return std::string(in);
                --depth;
            } else if (IsTag(in, next, tag)) {
                end = TagEnd(in, next);
                if (end == std::string_view::npos) return std::string(in);
                if (in[end - 2] != '/') ++depth;
            } else {
                end = next + 1;
            }
        }
        // Resumes after the end tag that closed the annotation, so none of the annotation reaches
        // the output.
        i = end;
    }
    return out;
}

// ---- names in German messages --------------------------------------------------

// The usual prefixes, for names whose namespace the document does not declare
// where the error is.
const char* UsualPrefix(std::string_view ns) {
    // Consulted only when no declaration of the namespace is in scope at the error; ReadableName
    // otherwise prefers the document's own prefix.
    static const std::pair<std::string_view, const char*> prefixes[] = {
        {"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100", "rsm"},
        {"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100", "ram"},
        {"urn:un:unece:uncefact:data:standard:QualifiedDataType:100", "qdt"},
        {"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100", "udt"},
        {"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2", "cac"},
        {"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2", "cbc"},
        {"urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2", "ext"},
        {"http://www.w3.org/2000/09/xmldsig#", "ds"},
    };
    for (const auto& [uri, prefix] : prefixes) {
        if (uri == ns) return prefix;
    }
    return nullptr;
}

// The name as written in the document, prefix included; "?" when libxml2 reports no node.
std::string QName(const xmlNode* node) {
    if (node == nullptr || node->name == nullptr) return "?";
    std::string name(reinterpret_cast<const char*>(node->name));
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
        return reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
    }
    return name;
}

// "{namespace}Local" as libxml2 writes expected names, in the document's own
// prefixes where it declares the namespace at `context`.
std::string ReadableName(const std::string& expanded, xmlDoc* doc, xmlNode* context) {
    // A name not in {namespace}local form, or one without a closing brace, is returned as it is.
    if (expanded.empty() || expanded[0] != '{') return expanded;
    const size_t close = expanded.find('}');
    if (close == std::string::npos) return expanded;
    const std::string ns = expanded.substr(1, close - 1);
    const std::string local = expanded.substr(close + 1);
    if (context != nullptr) {
        // Looks for a declaration in scope at context; a match on the default namespace yields the
        // bare local name. For
        // {urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2}ID with no
        // declaration in scope, the table gives cbc:ID; an unlisted namespace gives just ID.
        const xmlNs* declared = xmlSearchNsByHref(doc, context, reinterpret_cast<const xmlChar*>(ns.c_str()));
        if (declared != nullptr) {
            if (declared->prefix == nullptr) return local;
            return reinterpret_cast<const char*>(declared->prefix) + (":" + local);
        }
    }
    if (const char* prefix = UsualPrefix(ns)) return prefix + (":" + local);
    return local;
}

// The names in "Expected is ( a, b )" / "Expected is one of ( a, b )".
std::vector<std::string> ExpectedNames(const std::string& message) {
    std::vector<std::string> out;
    // For "... Expected is ( {ns}A, {ns}B )." the text between "( " and " )" is split at ", " into
    // {ns}A and {ns}B. A message without that phrase, or without a closed list, yields none.
    size_t at = message.find("Expected is ");
    if (at == std::string::npos) return out;
    at = message.find("( ", at);
    // An absent "( " carries npos into end, so one check covers both cases.
    const size_t end = at == std::string::npos ? at : message.find(" )", at);
    if (end == std::string::npos) return out;
    const std::string list = message.substr(at + 2, end - at - 2);
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(", ", start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Empty items, as from a doubled separator, are dropped.
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 2;
    }
    return out;
}

// libxml2 names at most ten of the elements that may come next; a full list
// may therefore be only the first part.
constexpr size_t kLibxmlExpectedMax = 10;

std::string NameList(const std::vector<std::string>& expanded, xmlDoc* doc, xmlNode* context) {
    // Reaching the libxml2 maximum means the list may be cut short, so "unter anderem" is put in
    // front.
    std::string out = expanded.size() >= kLibxmlExpectedMax ? "unter anderem " : "";
    for (size_t i = 0; i < expanded.size(); ++i) {
        if (i > 0) out += ", ";
        const std::string& e = expanded[i];
        // Wildcards appear as ##other or ##any forms or as *, and are worded as an element of
        // another namespace or as any element instead of being named.
        if (e.rfind("##other", 0) == 0) out += "ein Element eines anderen Namensraums";
        else if (e.rfind("##any", 0) == 0 || e == "*") out += "ein beliebiges Element";
        else out += ReadableName(e, doc, context);
    }
    return out;
}

// The text between `open` and the next `close` after it; empty when absent.
std::string Between(const std::string& s, const std::string& open, const std::string& close) {
    // E.g. Between("x 'a' y", "'", "'") gives a; the close is searched only after the open.
    const size_t a = s.find(open);
    if (a == std::string::npos) return {};
    const size_t b = s.find(close, a + open.size());
    if (b == std::string::npos) return {};
    return s.substr(a + open.size(), b - a - open.size());
}

// The attribute an error is about: "Element '…', attribute 'name': …".
std::string AttributeOf(const std::string& message, xmlDoc* doc, xmlNode* element) {
    // Only the part up to the first "': " is searched, and it keeps that closing quote. For
    // "Element 'cbc:Amount', attribute 'currencyID': ..." the head ends at 'currencyID', and
    // currencyID is found; names quoted later in the message are not mistaken for it. No attribute
    // phrase gives empty, which Describe reads as an element error.
    const size_t colon = message.find("': ");
    const std::string head = colon == std::string::npos ? message : message.substr(0, colon + 1);
    return ReadableName(Between(head, "', attribute '", "'"), doc, element);
}

// "xs:decimal" -> "decimal", "{ns}AmountContentType" -> "AmountContentType".
std::string TypeName(const std::string& message) {
    // The type follows " type '" in the message; a namespace in braces and an xs: prefix are cut
    // off.
    std::string t = Between(message, " type '", "'");
    if (const size_t close = t.find('}'); close != std::string::npos) t = t.substr(close + 1);
    if (t.rfind("xs:", 0) == 0) t = t.substr(3);
    return t;
}

const char* FacetInGerman(const std::string& facet) {
    // Inclusive and exclusive bounds share one word. An unlisted facet gives nullptr, and Describe
    // then falls back to a general wording.
    static const std::pair<const char*, const char*> names[] = {
        {"length", "Länge"},
        {"minLength", "Mindestlänge"},
        {"maxLength", "Höchstlänge"},
        {"pattern", "Muster"},
        {"enumeration", "Werteliste"},
        {"totalDigits", "Stellenzahl"},
        {"fractionDigits", "Nachkommastellen"},
        {"minInclusive", "Mindestwert"},
        {"minExclusive", "Mindestwert"},
        {"maxInclusive", "Höchstwert"},
        {"maxExclusive", "Höchstwert"},
    };
    for (const auto& [en, de] : names) {
        if (facet == en) return de;
    }
    return nullptr;
}

// The element's line in the tree is preferred. Without an element, or when the tree stores no line
// there (0 or less), the error record's line is used.
long LineOf(const xmlError& e, const xmlNode* element) {
    if (element != nullptr) {
        const long line = xmlGetLineNo(element);
        if (line > 0) return line;
    }
    return e.line;
}

// One libxml2 validation error in German words of our own.
Finding Describe(const xmlError& e, xmlDoc* doc) {
    // Errors about an attribute are attached to the element that carries it, so names and paths
    // always point at an element.
    xmlNode* node = static_cast<xmlNode*>(e.node);
    xmlNode* element = node != nullptr && node->type == XML_ATTRIBUTE_NODE ? node->parent : node;
    const std::string message = e.message != nullptr ? e.message : "";
    const std::string str1 = e.str1 != nullptr ? e.str1 : "";
    const long line = LineOf(e, element);
    // Appended only to messages that do not already name the line inside their parenthesis.
    const std::string where = " (Zeile " + plain::Digits(line) + ")";
    const std::string q = QName(element);
    const std::string attribute = AttributeOf(message, doc, element);
    // When the message names an attribute it becomes the subject, e.g. Attribut currencyID von
    // cbc:Amount.
    const std::string subject = attribute.empty() ? "Element " + q : "Attribut " + attribute + " von " + q;
    std::string text;
    switch (e.code) {
        case XML_SCHEMAV_ELEMENT_CONTENT: {
            const std::vector<std::string> expected = ExpectedNames(message);
            // One expected name reads as a missing mandatory element, several as a choice, and
            // none as a general note.
            if (message.find("Missing child element") != std::string::npos) {
                if (expected.size() == 1)
                    text = "Pflichtelement " + NameList(expected, doc, element) + " fehlt in " + q;
                else if (!expected.empty())
                    text = "In " + q + " fehlt ein Pflichtelement; erwartet: " + NameList(expected, doc, element);
                else text = "In " + q + " fehlen Pflichtelemente";
            } else if (message.find("is not expected") != std::string::npos) {
                text = "Element " + q + " ist an dieser Stelle nicht erlaubt";
                if (!expected.empty()) text += "; erwartet: " + NameList(expected, doc, element);
            } else {
                text = "Inhalt von Element " + q + " entspricht nicht dem XML-Schema";
            }
            break;
        }
        case XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1:
        case XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2:
        case XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_3: {
            // The value comes from str1 when libxml2 supplies it, else from the quoted text after
            // ": '" in the message.
            const std::string value = !str1.empty() ? str1 : Between(message, ": '", "'");
            const std::string type = TypeName(message);
            text = "Wert \"" + value + "\" ist kein gültiger Wert" + (type.empty() ? "" : " für den Typ " + type) +
                   " (" + subject + ", Zeile " + plain::Digits(line) + ")";
            // Returned here because the line is already inside the text.
            return {"XSD", Severity::Error, text, NodePath(element), static_cast<int>(line)};
        }
        case XML_SCHEMAV_CVC_LENGTH_VALID:
        case XML_SCHEMAV_CVC_MINLENGTH_VALID:
        case XML_SCHEMAV_CVC_MAXLENGTH_VALID:
        case XML_SCHEMAV_CVC_MININCLUSIVE_VALID:
        case XML_SCHEMAV_CVC_MAXINCLUSIVE_VALID:
        case XML_SCHEMAV_CVC_MINEXCLUSIVE_VALID:
        case XML_SCHEMAV_CVC_MAXEXCLUSIVE_VALID:
        case XML_SCHEMAV_CVC_TOTALDIGITS_VALID:
        case XML_SCHEMAV_CVC_FRACTIONDIGITS_VALID:
        case XML_SCHEMAV_CVC_PATTERN_VALID:
        case XML_SCHEMAV_CVC_ENUMERATION_VALID: {
            // The facet name is taken from "[facet 'maxLength']" and translated, e.g. maxLength
            // becomes Höchstlänge.
            const char* facet = FacetInGerman(Between(message, "[facet '", "'"));
            const std::string value = Between(message, "The value '", "'");
            text = (value.empty() ? "Wert" : "Wert \"" + value + "\"") + " verletzt die Vorgabe " +
                   (facet != nullptr ? facet : "des Typs") + " des XML-Schemas (" + subject + ", Zeile " +
                   plain::Digits(line) + ")";
            return {"XSD", Severity::Error, text, NodePath(element), static_cast<int>(line)};
        }
        case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_1: text = "Element " + q + " muss leer sein"; break;
        case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_2:
            text = "Element " + q + " darf nur einen Wert enthalten, keine Unterelemente";
            break;
        case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_3:
            text = "Element " + q + " darf keinen Text enthalten, nur Unterelemente";
            break;
        case XML_SCHEMAV_CVC_ELT_1: text = "Wurzelelement " + q + " ist im XML-Schema nicht vorgesehen"; break;
        case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_1:
        case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_2:
            // The attribute named in the message wins; str1 is the fallback.
            text = "Attribut " + (attribute.empty() ? ReadableName(str1, doc, element) : attribute) +
                   " ist an Element " + q + " nicht erlaubt";
            break;
        case XML_SCHEMAV_CVC_COMPLEX_TYPE_4:
            text = "Pflichtattribut " +
                   ReadableName(!str1.empty() ? str1 : Between(message, "attribute '", "'"), doc, element) +
                   " fehlt an Element " + q;
            break;
        // Any other code is reported by its subject alone, so unlisted libxml2 codes still produce
        // a finding.
        default: text = subject + " entspricht nicht dem XML-Schema"; break;
    }
    // Each finding carries the source XSD, the element's node path and the line as int.
    return {"XSD", Severity::Error, text + where, NodePath(element), static_cast<int>(line)};
}

// Handed to libxml2 as user data for one validation; both pointers must outlive it.
struct Collector {
    xmlDoc* doc;
    SchemaCheck* check;
};

void OnValidationError(void* user, xmlErrorPtr e) {
    // Warnings are ignored. Every error is counted, but only the first kMaxSchemaFindings are
    // described; ValidateWith sums up the rest.
    if (e == nullptr || e->level < XML_ERR_ERROR) return;
    auto* c = static_cast<Collector*>(user);
    ++c->check->errorCount;
    if (c->check->findings.size() < kMaxSchemaFindings) c->check->findings.push_back(Describe(*e, c->doc));
}

// Compile errors only mean that the shipped schema is damaged; which one is
// reported in German by the caller.
void OnCompileError(void*, xmlErrorPtr) {}

// One compile result per syntax. once runs the compile at most one time, done lets PrepareSchema
// see a finished compile without touching the once_flag, and error keeps the reason when schema
// stays empty.
struct CompiledSlot {
    std::once_flag once;
    std::atomic<bool> done{false};
    SchemaPtr schema;
    std::string error;
};

CompiledSlot& Slot(Schema schema) {
    // Three slots, one per syntax other than None, indexed by the enum value minus one; Compiled
    // and PrepareSchema are reached only after None has been filtered out.
    static std::array<CompiledSlot, 3> slots;
    return slots[static_cast<size_t>(schema) - 1];
}

// Names used in the German message when a schema fails to load; None gives an empty string.
const char* SyntaxName(Schema schema) {
    switch (schema) {
        case Schema::CiiD16B: return "CII D16B";
        case Schema::UblInvoice: return "UBL 2.1 Invoice";
        case Schema::UblCreditNote: return "UBL 2.1 CreditNote";
        case Schema::None: break;
    }
    return "";
}

}  // namespace

xmlParserInputPtr OpenSchemaFile(const char* url, xmlParserCtxtPtr ctxt) {
    if (url == nullptr) return nullptr;
    std::string candidate(url);
    if (candidate.rfind("file://", 0) == 0) {
        candidate = Unescaped(candidate.substr(7));
        if (candidate.rfind("localhost/", 0) == 0) candidate = candidate.substr(9);
    }
    fs::path real = ResolveInside(candidate);
    // Paths that went through a base URI come percent-escaped.
    if (real.empty() && candidate.find('%') != std::string::npos) real = ResolveInside(Unescaped(candidate));
    if (real.empty()) return nullptr;
    const MappedFile file(real);
    if (!file.ok()) return nullptr;
    // What libxml2 parses is the stripped text from WithoutAnnotations, not the mapped file
    // itself.
    const std::string bytes = WithoutAnnotations(file.bytes());
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateMem(bytes.data(), static_cast<int>(bytes.size()), XML_CHAR_ENCODING_NONE);
    if (buffer == nullptr) return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    // On this failure no stream owns the buffer yet, so it is freed here.
    if (input == nullptr) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    // The document's base for the files it includes.
    input->filename = reinterpret_cast<const char*>(xmlCanonicPath(reinterpret_cast<const xmlChar*>(real.c_str())));
    return input;
}

// Only three root elements are recognised, each by local name and namespace together. Any other
// root, a null document or one without a root gives None.
Schema SchemaFor(const xmlDoc* doc) {
    const xmlNode* root = doc != nullptr ? xmlDocGetRootElement(doc) : nullptr;
    if (root == nullptr) return Schema::None;
    const std::string ns = NamespaceOf(root);
    const std::string local = LocalName(root);
    if (local == "CrossIndustryInvoice" && ns == kNsCii) return Schema::CiiD16B;
    if (local == "Invoice" && ns == kNsUblInvoice) return Schema::UblInvoice;
    if (local == "CreditNote" && ns == kNsUblCreditNote) return Schema::UblCreditNote;
    return Schema::None;
}

// Paths relative to the schemas folder; CompileSchema joins them to SchemasRoot.
std::string SchemaEntry(Schema schema) {
    switch (schema) {
        case Schema::CiiD16B: return "cii-d16b/uncoupled/data/standard/CrossIndustryInvoice_100pD16B.xsd";
        case Schema::UblInvoice: return "ubl-2.1/maindoc/UBL-Invoice-2.1.xsd";
        case Schema::UblCreditNote: return "ubl-2.1/maindoc/UBL-CreditNote-2.1.xsd";
        case Schema::None: break;
    }
    return {};
}

SchemaPtr CompileSchema(Schema schema, std::string* error) {
    InitXml();
    // libxml2 2.9 sets up its built-in types on the first schema without a
    // lock; threads that compile different schemas at once must not race there.
    static std::once_flag types;
    std::call_once(types, [] { xmlSchemaInitTypes(); });
    std::string reason;
    SchemaPtr compiled;
    const fs::path& root = SchemasRoot();
    // A reason is set for each failing case. It is copied out only when compiling failed and the
    // caller passed a place for it.
    if (schema == Schema::None) {
        reason = "kein Schema";
    } else if (root.empty()) {
        reason = "Ordner schemas fehlt in " + base::DataDirectory().string();
    } else {
        const fs::path entry = root / SchemaEntry(schema);
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(entry.c_str());
        if (parser != nullptr) {
            // Compile errors are silenced; the reason below names the entry file instead.
            xmlSchemaSetParserStructuredErrors(parser, OnCompileError, nullptr);
            compiled.reset(xmlSchemaParse(parser));
            xmlSchemaFreeParserCtxt(parser);
        }
        // A parser context that could not be made and a failed parse give the same reason.
        if (!compiled) reason = entry.string() + " ist nicht lesbar oder kein gültiges Schema";
    }
    if (!compiled && error != nullptr) *error = reason;
    return compiled;
}

SchemaCheck ValidateWith(const xmlSchema* compiled, xmlDoc* doc) {
    SchemaCheck check;
    check.checked = true;
    // A new validation context is made on each call; the const is cast away only to satisfy the C
    // interface.
    xmlSchemaValidCtxtPtr ctxt = xmlSchemaNewValidCtxt(const_cast<xmlSchema*>(compiled));
    // Stays -1 when no context could be made, which the next step turns into a finding.
    int rc = -1;
    if (ctxt != nullptr) {
        Collector collector{doc, &check};
        xmlSchemaSetValidStructuredErrors(ctxt, OnValidationError, &collector);
        rc = xmlSchemaValidateDoc(ctxt, doc);
        xmlSchemaFreeValidCtxt(ctxt);
    }
    // A non-zero result with no error reported still yields one finding, so an invalid result
    // never has zero errors.
    if (rc != 0 && check.errorCount == 0) {
        check.errorCount = 1;
        check.findings.push_back({"XSD", Severity::Error, "Die Schemaprüfung konnte nicht abgeschlossen werden", ""});
    }
    // Errors beyond the kept findings get one closing line: with 7 errors and 5 findings kept, it
    // reads … und 2 weitere Schemafehler.
    if (check.errorCount > check.findings.size()) {
        check.findings.push_back(
            {"XSD", Severity::Error,
             "… und " + plain::Digits(check.errorCount - check.findings.size()) + " weitere Schemafehler", ""});
    }
    // Valid requires both a zero return and no reported error.
    check.valid = rc == 0 && check.errorCount == 0;
    return check;
}

namespace {

CompiledSlot& Compiled(Schema schema) {
    CompiledSlot& slot = Slot(schema);
    // The compile runs once per syntax for the life of the process. A failure is cached too, so
    // later validations report the same reason without retrying. Concurrent callers wait until the
    // first compile has finished.
    std::call_once(slot.once, [&] {
        slot.schema = CompileSchema(schema, &slot.error);
        slot.done = true;
    });
    return slot;
}

}  // namespace

// Starts the compile on its own thread unless the syntax is None or already compiled; in those
// cases the returned future is empty, so callers must check valid() before waiting. A future from
// std::async blocks in its destructor, so dropping it waits for the compile.
std::future<void> PrepareSchema(Schema schema) {
    if (schema == Schema::None || Slot(schema).done) return {};
    return std::async(std::launch::async, [schema] { Compiled(schema); });
}

SchemaCheck ValidateSchema(xmlDoc* doc, Schema schema) {
    // A null document or unknown syntax gives a default SchemaCheck instead of one marked checked.
    if (doc == nullptr || schema == Schema::None) return {};
    CompiledSlot& slot = Compiled(schema);
    // A failed compile becomes a single error naming the syntax and the stored reason.
    if (!slot.schema) {
        SchemaCheck check;
        check.checked = true;
        check.errorCount = 1;
        check.findings.push_back(
            {"XSD", Severity::Error,
             std::string("Das XML-Schema ") + SyntaxName(schema) + " konnte nicht geladen werden: " + slot.error, ""});
        return check;
    }
    return ValidateWith(slot.schema.get(), doc);
}

// Picks the schema from the document's root element.
SchemaCheck ValidateSchema(xmlDoc* doc) { return ValidateSchema(doc, SchemaFor(doc)); }

}  // namespace sx::xml
