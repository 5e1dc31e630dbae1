#include "pdf/PdfReader.h"

#include "PlainText.h"
#include "pdf/BoundedDecoding.h"
#include "pdfa/Check.h"
#include "xml/XmlDoc.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace sx::pdf {

namespace {

constexpr const char* kNsPdfaSchema = "http://www.aiim.org/pdfa/ns/schema#";

constexpr const char* kNsZugferd1Candidate = "urn:ferd:pdfa:invoice:rc#";

struct InvoiceNamespace {
    const char* uri;
    EInvoice_einv_standard standard;
    std::vector<std::string> levels;
};

const std::vector<InvoiceNamespace>& InvoiceNamespaces() {
    static const std::vector<InvoiceNamespace> known = {
        {"urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#", einv_standard_zugferd, {"BASIC", "COMFORT", "EXTENDED"}},
        // The release candidate of ZUGFeRD 1.0, still written by some producers
        // around a proper 1.0 invoice.
        {kNsZugferd1Candidate, einv_standard_zugferd, {"BASIC", "COMFORT", "EXTENDED"}},
        {"urn:zugferd:pdfa:CrossIndustryDocument:invoice:2p0#",
         einv_standard_zugferd20,
         {"MINIMUM", "BASIC WL", "BASIC", "EN 16931", "EXTENDED", "XRECHNUNG"}},
        {"urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#",
         einv_standard_facturx,
         {"MINIMUM", "BASIC WL", "BASIC", "EN 16931", "EXTENDED", "XRECHNUNG"}},
    };
    return known;
}

const char* const kInvoiceFileNames[] = {"ZUGFeRD-invoice.xml", "zugferd-invoice.xml", "factur-x.xml", "xrechnung.xml"};

// Collects stream data up to a limit, so that a compressed bomb cannot take
// the memory.
class LimitedSink : public Pipeline {
public:
    LimitedSink(std::string& out, size_t limit) : Pipeline("limited sink", nullptr), out_(out), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        if (out_.size() + len > limit_) throw std::length_error("stream too large");
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

private:
    std::string& out_;
    size_t limit_;
};

bool StreamData(QPDFObjectHandle stream, std::string& out, size_t limit) {
    out.clear();
    LimitedSink sink(out, limit);
    // Each stage may produce some more than the result: the sink refuses first.
    BoundedScope::Extraction extraction(4 * limit);
    try {
        // Run length is a "specialized" filter in QPDF's terms: decoded from that level on.
        return stream.pipeStreamData(&sink, 0, qpdf_dl_specialized, true, false);
    } catch (const std::exception&) {
        return false;
    }
}

bool Equal(const char* a, const xmlChar* b) {
    return b != nullptr && std::string_view(a) == reinterpret_cast<const char*>(b);
}

// An XMP property as element or as attribute of an rdf:Description.
void FindProperty(const xmlNode* node, const char* ns, const char* name, std::string& value) {
    for (const xmlNode* n = node; n != nullptr && value.empty(); n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (n->ns != nullptr && Equal(ns, n->ns->href) && Equal(name, n->name)) {
            value = xml::Text(n);
            return;
        }
        for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
            if (a->ns != nullptr && Equal(ns, a->ns->href) && Equal(name, a->name) && a->children != nullptr) {
                value = reinterpret_cast<const char*>(a->children->content ? a->children->content : BAD_CAST "");
                return;
            }
        }
        FindProperty(n->children, ns, name, value);
    }
}

std::string Property(const xmlDoc* doc, const char* ns, const char* name) {
    std::string value;
    FindProperty(xmlDocGetRootElement(doc), ns, name, value);
    return value;
}

// Every value the packet gives the property, in document order.
void AllValues(const xmlNode* node, const char* ns, const char* name, std::vector<std::string>& values) {
    for (const xmlNode* n = node; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (n->ns != nullptr && Equal(ns, n->ns->href) && Equal(name, n->name)) {
            values.push_back(xml::Text(n));
            continue;
        }
        for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
            if (a->ns != nullptr && Equal(ns, a->ns->href) && Equal(name, a->name) && a->children != nullptr) {
                values.emplace_back(
                    reinterpret_cast<const char*>(a->children->content ? a->children->content : BAD_CAST ""));
            }
        }
        AllValues(n->children, ns, name, values);
    }
}

// "a", "b" and "c" as „a“, „b“, „c“.
std::string Quoted(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "„" : ", „") + v + "“";
    return out;
}

// A warning where the metadata give an invoice property more than once with
// different values; the first value counts.
void WarnOfRepeatedProperties(const xmlDoc* doc, const char* ns, PdfAnalysis& a) {
    for (const char* name : {"DocumentType", "DocumentFileName", "Version", "ConformanceLevel"}) {
        std::vector<std::string> values;
        AllValues(xmlDocGetRootElement(doc), ns, name, values);
        if (std::all_of(values.begin(), values.end(), [&](const std::string& v) { return v == values.front(); }))
            continue;
        a.findings.push_back({"ZF-XMP", Severity::Warning,
                              std::string("Die XMP-Metadaten geben die Rechnungsangabe ") + name +
                                  " mehrmals mit verschiedenen Werten an (" + Quoted(values) + "); es gilt der erste",
                              ""});
    }
}

// QPDF's warnings so far (it keeps them while they are suppressed), to the
// scope of this thread.
void DrainWarnings(QPDF& pdf) {
    BoundedScope* scope = BoundedScope::Current();
    for (const QPDFExc& w : pdf.getWarnings()) {
        if (scope != nullptr) scope->Warned(w.what());
    }
}

size_t WarningsSoFar(QPDF& pdf) {
    DrainWarnings(pdf);
    const BoundedScope* scope = BoundedScope::Current();
    return scope != nullptr ? scope->WarningCount() : 0;
}

// The document's embedded files by name, chosen as a map of the name tree
// chooses (a name given twice: its last entry), with the names given more
// than once. Entries that are no file specification are left out and
// counted among QPDF's warnings. The walk visits each node of the tree once,
// at most 32 levels deep and up to kMaxEmbeddedEntries entries: a tree whose
// kids repeat a node, or that goes on and on, is damaged, not a reason to
// walk for hours.
inline constexpr size_t kMaxEmbeddedEntries = 100000;

struct EmbeddedFiles {
    std::map<std::string, QPDFObjectHandle> byName;
    std::vector<std::string> repeatedNames;
    bool damaged = false;  // reading the tree gave warnings
};

class NameTreeWalk {
public:
    explicit NameTreeWalk(EmbeddedFiles& files) : files_(files) {}

    void Node(QPDFObjectHandle node, int depth) {
        if (stopped_) return;
        if (!node.isDictionary()) return Damage("Ein Knoten der Liste der eingebetteten Dateien ist kein Dictionary");
        if (depth > 32)
            return Damage("Die Liste der eingebetteten Dateien ist tiefer als 32 Ebenen; der Rest wird nicht gelesen");
        if (node.isIndirect() && !seen_.insert(node.getObjGen()).second) {
            return Damage("Die Liste der eingebetteten Dateien verweist mehrmals auf den Knoten " +
                          node.getObjGen().unparse(' '));
        }
        if (BoundedScope* scope = BoundedScope::Current()) scope->Working();
        QPDFObjectHandle names = node.getKey("/Names");
        if (names.isArray()) {
            const int n = names.getArrayNItems();
            for (int i = 0; i + 1 < n && !stopped_; i += 2) Entry(names.getArrayItem(i), names.getArrayItem(i + 1));
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            const int n = kids.getArrayNItems();
            for (int i = 0; i < n && !stopped_; ++i) Node(kids.getArrayItem(i), depth + 1);
        }
    }

private:
    void Entry(QPDFObjectHandle key, QPDFObjectHandle value) {
        if (++entries_ > kMaxEmbeddedEntries) {
            stopped_ = true;
            return Damage("Die Liste der eingebetteten Dateien hat mehr als " + plain::Digits(kMaxEmbeddedEntries) +
                          " Einträge; der Rest wird nicht gelesen");
        }
        if (!key.isString()) return Damage("Ein Name der Liste der eingebetteten Dateien ist keine Zeichenkette");
        const std::string name = key.getUTF8Value();
        if (!value.isDictionary())
            return Damage("Der Eintrag „" + name + "“ der eingebetteten Dateien ist keine Dateibeschreibung");
        if (!files_.byName.insert_or_assign(name, value).second &&
            std::find(files_.repeatedNames.begin(), files_.repeatedNames.end(), name) == files_.repeatedNames.end()) {
            files_.repeatedNames.push_back(name);
        }
    }

    void Damage(const std::string& what) {
        files_.damaged = true;
        if (BoundedScope* scope = BoundedScope::Current()) scope->Warned(what);
    }

    EmbeddedFiles& files_;
    std::set<QPDFObjGen> seen_;
    size_t entries_ = 0;
    bool stopped_ = false;
};

EmbeddedFiles ReadEmbeddedFiles(QPDF& pdf) {
    EmbeddedFiles files;
    const size_t warningsBefore = WarningsSoFar(pdf);
    QPDFObjectHandle names = pdf.getRoot().getKey("/Names");
    if (names.isDictionary() && names.hasKey("/EmbeddedFiles"))
        NameTreeWalk(files).Node(names.getKey("/EmbeddedFiles"), 0);
    files.damaged = files.damaged || WarningsSoFar(pdf) > warningsBefore;
    return files;
}

// Whether the PDF/A extension schemas declare the namespace.
bool DeclaresSchema(const xmlNode* node, const std::string& uri) {
    for (const xmlNode* n = node; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (n->ns != nullptr && Equal(kNsPdfaSchema, n->ns->href) && Equal("namespaceURI", n->name) &&
            xml::Text(n) == uri) {
            return true;
        }
        if (DeclaresSchema(n->children, uri)) return true;
    }
    return false;
}

bool NoCaseEqual(std::string a, std::string b) {
    auto lower = [](std::string& s) {
        for (char& c : s) c = plain::ToLower(c);
    };
    lower(a);
    lower(b);
    return a == b;
}

std::string NameOf(QPDFObjectHandle v) { return v.isName() ? v.getName() : std::string(); }

bool InDocumentAF(QPDF& pdf, QPDFObjectHandle filespec) {
    QPDFObjectHandle af = pdf.getRoot().getKey("/AF");
    if (!af.isArray()) return false;
    for (int i = 0; i < af.getArrayNItems(); ++i) {
        if (af.getArrayItem(i).getObjGen() == filespec.getObjGen() && filespec.getObjGen().getObj() != 0) return true;
    }
    return false;
}

// "Das PDF <name>" or, without a name, "Das PDF".
std::string ThePdf(const std::string& name) { return name.empty() ? "Das PDF" : "Das PDF " + name; }

// A PDF QPDF cannot read: our words in the message, QPDF's in the detail.
void Unreadable(PdfAnalysis& a, const std::string& name, const std::exception& e) {
    Fail(a, einv_status_not_pdf, "PDF", ThePdf(name) + " ist nicht lesbar (beschädigt oder unvollständig)", e.what());
}

// Opens the document once; false, with the failure in `a`, when QPDF
// cannot read it or it is encrypted.
bool Open(QPDF& pdf, std::string_view bytes, const std::string& name, PdfAnalysis& a) {
    pdf.setSuppressWarnings(true);
    try {
        pdf.processInputSource(BoundedInput(bytes, name.empty() ? "PDF" : name));
        if (pdf.isEncrypted()) {
            Fail(a, einv_status_enc_pdf, "PDF-ENC", "Das PDF ist verschlüsselt");
            return false;
        }
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) Fail(a, einv_status_enc_pdf, "PDF-ENC", "Das PDF ist verschlüsselt");
        else Unreadable(a, name, e);
        return false;
    } catch (const std::exception& e) {
        Unreadable(a, name, e);
        return false;
    }
    return true;
}

pdfa::Input CheckInput(std::string_view bytes) {
    return {bytes, [](QPDFObjectHandle s, std::string& out, size_t limit) { return StreamData(s, out, limit); }};
}

// The hybrid's part of the analysis: metadata and the embedded invoice.
// Leaves the status valid when all of it is in order.
void ReadHybrid(QPDF& pdf, const pdfa::CatalogMetadata& metadata, PdfAnalysis& a) {
    QPDFObjectHandle root = pdf.getRoot();
    if (!metadata.present) {
        Fail(a, einv_status_no_meta, "PDFA-XMP", "Das PDF hat keine XMP-Metadaten");
        return;
    }
    if (!metadata.readable) {
        Fail(a, einv_status_err_meta, "PDFA-XMP",
             "Die XMP-Metadaten des PDF sind nicht lesbar oder größer als " + plain::Digits(kMaxMetadataBytes >> 20) +
                 " MB");
        return;
    }
    const xmlDoc* xmpDoc = metadata.doc.get();
    if (xmpDoc == nullptr) {
        Fail(a, einv_status_err_meta, "PDFA-XMP", "Die XMP-Metadaten sind kein gültiges XML");
        return;
    }
    // The invoice properties of the metadata.
    const InvoiceNamespace* invoiceNs = nullptr;
    for (const auto& ns : InvoiceNamespaces()) {
        if (!Property(xmpDoc, ns.uri, "DocumentFileName").empty() ||
            !Property(xmpDoc, ns.uri, "ConformanceLevel").empty()) {
            invoiceNs = &ns;
            break;
        }
    }
    // Find the embedded invoice by the announced name or a known one; the
    // first in the order of names counts.
    const EmbeddedFiles files = ReadEmbeddedFiles(pdf);
    std::shared_ptr<QPDFFileSpecObjectHelper> invoiceFile;
    std::string invoiceName;
    std::vector<std::string> matches;
    std::string wanted = invoiceNs ? Property(xmpDoc, invoiceNs->uri, "DocumentFileName") : "";
    for (const auto& [name, value] : files.byName) {
        auto spec = std::make_shared<QPDFFileSpecObjectHelper>(value);
        const std::string fileName = spec->getFilename().empty() ? name : spec->getFilename();
        bool match = !wanted.empty() && (NoCaseEqual(fileName, wanted) || NoCaseEqual(name, wanted));
        for (const char* known : kInvoiceFileNames) match = match || (wanted.empty() && NoCaseEqual(fileName, known));
        if (!match) continue;
        matches.push_back(name);
        if (!invoiceFile) {
            invoiceFile = spec;
            invoiceName = name;
        }
    }
    if (matches.size() > 1) {
        a.findings.push_back({"ZF-EMB", Severity::Warning,
                              "Das PDF enthält mehrere eingebettete Dateien, die die Rechnung sein können (" +
                                  Quoted(matches) + "); geprüft wird „" + invoiceName + "“",
                              ""});
    }
    if (invoiceFile &&
        std::find(files.repeatedNames.begin(), files.repeatedNames.end(), invoiceName) != files.repeatedNames.end()) {
        a.findings.push_back(
            {"ZF-EMB", Severity::Warning,
             "Der Name „" + invoiceName +
                 "“ steht mehrmals in der Liste der eingebetteten Dateien; geprüft wird sein letzter Eintrag",
             ""});
    }
    if (invoiceNs) WarnOfRepeatedProperties(xmpDoc, invoiceNs->uri, a);
    if (!invoiceNs) {
        if (!invoiceFile) Fail(a, einv_status_no_emb, "ZF-EMB", "Das PDF enthält keine eingebettete Rechnung");
        else Fail(a, einv_status_err_meta, "ZF-XMP", "Die XMP-Metadaten beschreiben die eingebettete Rechnung nicht");
        return;
    }
    a.invoiceNamespace = invoiceNs->uri;
    if (a.invoiceNamespace == kNsZugferd1Candidate) {
        a.findings.push_back(
            {"ZF-XMP", Severity::Warning,
             "Die XMP-Metadaten beschreiben die Rechnung im Namensraum des Vorabentwurfs von ZUGFeRD 1.0 (" +
                 a.invoiceNamespace + ")",
             ""});
    }
    a.standardHint = invoiceNs->standard;
    a.documentFileName = wanted;
    a.conformanceLevel = Property(xmpDoc, invoiceNs->uri, "ConformanceLevel");
    const std::string docType = Property(xmpDoc, invoiceNs->uri, "DocumentType");
    const std::string version = Property(xmpDoc, invoiceNs->uri, "Version");
    if (!DeclaresSchema(xmlDocGetRootElement(xmpDoc), invoiceNs->uri)) {
        Fail(a, einv_status_err_meta, "ZF-XMP", "Das PDF/A-Erweiterungsschema für die Rechnungsangaben fehlt");
        return;
    }
    const bool levelKnown =
        std::find(invoiceNs->levels.begin(), invoiceNs->levels.end(), a.conformanceLevel) != invoiceNs->levels.end();
    if (docType != "INVOICE" || wanted.empty() || version.empty() || !levelKnown) {
        Fail(a, einv_status_err_meta, "ZF-XMP",
             "Die Rechnungsangaben der XMP-Metadaten sind unvollständig oder ungültig (DocumentType \"" + docType +
                 "\", DocumentFileName \"" + wanted + "\", Version \"" + version + "\", ConformanceLevel \"" +
                 a.conformanceLevel + "\")");
        return;
    }
    if (!invoiceFile) {
        Fail(a, einv_status_no_emb, "ZF-EMB",
             files.damaged
                 ? "Die Datei " + wanted +
                       " ist nicht auffindbar: die Liste der eingebetteten Dateien (Namensbaum) ist beschädigt"
                 : "Die Datei " + wanted + " ist nicht eingebettet");
        return;
    }

    // Embedded as PDF/A-3 asks: an associated file of the document with
    // a relationship and the XML media type.
    QPDFObjectHandle spec = invoiceFile->getObjectHandle();
    const std::string relationship = NameOf(spec.getKey("/AFRelationship"));
    QPDFEFStreamObjectHelper stream = invoiceFile->getEmbeddedFileStream();
    const std::string subtype = stream.getSubtype();
    if (!InDocumentAF(pdf, spec)) {
        Fail(a, einv_status_err_emb, "PDFA-AF", "Die Rechnung ist keine zugeordnete Datei (/AF) des Dokuments");
        return;
    }
    if (relationship != "/Alternative" && relationship != "/Data" && relationship != "/Source") {
        Fail(
            a, einv_status_err_emb, "PDFA-AFR",
            relationship.empty() ? "/AFRelationship fehlt" : "/AFRelationship " + relationship + " ist nicht zulässig");
        return;
    }
    if (subtype != "text/xml" && subtype != "application/xml") {
        Fail(a, einv_status_err_emb, "PDFA-MIME",
             subtype.empty() ? "Der Medientyp (/Subtype) der Rechnung fehlt"
                             : "Der Medientyp " + subtype + " der Rechnung ist nicht XML");
        return;
    }
    if (!StreamData(stream.getObjectHandle(), a.xml, kMaxEmbeddedXmlBytes)) {
        Fail(a, einv_status_not_xml, "ZF-EMB", "Die eingebettete Rechnung ist nicht lesbar oder zu groß");
        return;
    }
    a.status = einv_status_valid;
}

// The PDF part of the analysis: the hybrid's structure and the PDF/A check,
// on one opening of the document.
void ReadPdf(std::string_view bytes, const std::string& name, PdfAnalysis& a) {
    QPDF pdf;
    if (!Open(pdf, bytes, name, a)) return;
    try {
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        if (info.isDictionary() && info.getKey(kVisualizationKey).isBool() &&
            info.getKey(kVisualizationKey).getBoolValue()) {
            Fail(a, einv_status_autogen, "PDF-VIZ", "Das PDF ist die Darstellung einer XML-Rechnung");
            return;
        }
        pdfa::Checker checker(pdf, CheckInput(bytes));
        ReadHybrid(pdf, checker.Metadata(), a);
        // A PDF without metadata or without an invoice is no invoice PDF at
        // all: its PDF/A conformance is nobody's concern here.
        if (a.status != einv_status_no_meta && a.status != einv_status_no_emb) a.pdfa = checker.Run(pdfa::Part::PdfA3);
    } catch (const std::exception& e) {
        a = PdfAnalysis{};
        Unreadable(a, name, e);
    }
    DrainWarnings(pdf);
}

// One finding for all of QPDF's warnings about the document, the first ones
// as its detail; none for a document a limit refused (it was not read through).
void ReportWarnings(const BoundedScope& scope, const std::string& name, std::vector<Finding>& findings) {
    if (scope.WarningCount() == 0 || scope.Exceeded()) return;
    const size_t n = scope.WarningCount();
    Finding f{"PDF-WARN", Severity::Warning,
              ThePdf(name) + " ist beschädigt oder ungewöhnlich aufgebaut: beim Lesen gab es " + plain::Digits(n) +
                  (n == 1 ? " Warnung" : " Warnungen"),
              ""};
    for (const std::string& w : scope.FirstWarnings()) f.detail += (f.detail.empty() ? "" : "\n") + w;
    if (n > scope.FirstWarnings().size())
        f.detail += "\n… und " + plain::Digits(n - scope.FirstWarnings().size()) + " weitere";
    findings.push_back(std::move(f));
}

}  // namespace

void ReadPdfDocument(std::string_view bytes, const std::string& name, PdfAnalysis& a) {
    a = PdfAnalysis{};
    const std::string_view head = bytes.substr(0, 1024);
    if (head.find("%PDF-") == std::string_view::npos) {
        Fail(a, einv_status_not_pdf, "PDF", "Die Datei ist kein PDF");
        return;
    }
    InstallBoundedDecoders();
    BoundedScope scope;
    ReadPdf(bytes, name, a);
    // QPDF may have swallowed the refusal and gone on with less.
    if (scope.Exceeded()) {
        a = PdfAnalysis{};
        Fail(a, einv_status_not_pdf, "PDF-LIMIT", ThePdf(name) + " wird nicht geprüft: " + scope.Reason());
    }
    ReportWarnings(scope, name, a.findings);
}

void CheckPdfaDocument(std::string_view bytes, const std::string& name, pdfa::Verdict& v) {
    v = pdfa::Verdict{};
    PdfAnalysis failure;
    std::optional<BoundedScope> scope;
    const std::string_view head = bytes.substr(0, 1024);
    if (head.find("%PDF-") == std::string_view::npos) {
        Fail(failure, einv_status_not_pdf, "6.1.2", "Die Datei ist kein PDF");
    } else {
        InstallBoundedDecoders();
        scope.emplace();
        {
            QPDF pdf;
            if (Open(pdf, bytes, name, failure)) {
                try {
                    pdfa::Checker checker(pdf, CheckInput(bytes));
                    v = checker.Run();
                } catch (const std::exception& e) {
                    Unreadable(failure, name, e);
                }
            }
            DrainWarnings(pdf);
        }
        if (scope->Exceeded()) {
            failure = PdfAnalysis{};
            Fail(failure, einv_status_not_pdf, "PDF-LIMIT", ThePdf(name) + " wird nicht geprüft: " + scope->Reason());
        }
    }
    if (!failure.findings.empty()) {
        v = pdfa::Verdict{};
        for (Finding f : failure.findings) {
            if (f.rule == "PDF-ENC") f.rule = "6.1.3";
            v.findings.push_back(std::move(f));
        }
    }
    if (scope) ReportWarnings(*scope, name, v.findings);
}

}  // namespace sx::pdf

// The reader module's entries (see PdfReader.h).
extern "C" __attribute__((visibility("default"))) void sx_check_pdfa(const char* bytes, size_t size,
                                                                     const std::string* name, sx::pdfa::Verdict* out) {
    sx::pdf::CheckPdfaDocument(std::string_view(bytes, size), *name, *out);
}

extern "C" __attribute__((visibility("default"))) void sx_read_pdf(const char* bytes, size_t size,
                                                                   const std::string* name, sx::pdf::PdfAnalysis* out) {
    sx::pdf::ReadPdfDocument(std::string_view(bytes, size), *name, *out);
}
