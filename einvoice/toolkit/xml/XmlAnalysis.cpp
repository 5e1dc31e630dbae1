/*
 * Decides what an XML document is as an invoice and, when asked, judges it. Analyze parses the
 * bytes, classifies the root by local name and namespace, refuses orders and unknown roots, and
 * checks every element against the namespaces of its syntax. It then reads the invoice into the
 * model and maps its specification identifier to a standard and profile. When judging, it runs the
 * schema and official rules, or the ZUGFeRD 1.0 checks, and merges their findings. The status is
 * chosen last, from foreign elements, an unknown standard and the error count.
 */
#include "xml/XmlAnalysis.h"

#include "rules/OfficialRules.h"
#include "rules/Rules.h"
#include "xml/Readers.h"
#include "xml/SchemaValidator.h"
#include "xml/XmlDoc.h"

#include <set>

namespace sx::xml {

namespace {

constexpr const char* kNsCii = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";
constexpr const char* kNsCiiOrder = "urn:un:unece:uncefact:data:standard:SCRDMCCBDACIOMessageStructure:100";
constexpr const char* kNsZf1 = "urn:ferd:CrossIndustryDocument:invoice:1p0";
constexpr const char* kNsUblInvoice = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr const char* kNsUblCreditNote = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";

// The sets are built once per process. A CII document gets the version 100 sets unless its root is
// ZUGFeRD 1.0, whose sets carry versions 12 and 15. An order never gets here, because Analyze
// returns before the namespace check.
const std::set<std::string>& AllowedNamespaces(Kind kind, bool zf1) {
    static const std::set<std::string> cii = {
        kNsCii, "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100",
        "urn:un:unece:uncefact:data:standard:QualifiedDataType:100",
        "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100"};
    static const std::set<std::string> zugferd1 = {
        kNsZf1, "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:12",
        "urn:un:unece:uncefact:data:standard:QualifiedDataType:12",
        "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:15"};
    static const std::set<std::string> ubl = {
        kNsUblInvoice, kNsUblCreditNote, "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2",
        "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2",
        "urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2"};
    if (kind == Kind::Ubl) return ubl;
    return zf1 ? zugferd1 : cii;
}

// Every element must be in one of the syntax's namespaces; UBL extension
// content is free.
const xmlNode* ForeignElement(const xmlNode* node, const std::set<std::string>& allowed) {
    // Depth-first in document order, so the first foreign element met is the one reported. Only
    // element children are checked, not attributes or text. An ExtensionContent element must
    // itself be in an allowed namespace, but nothing below it is looked at.
    for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (!allowed.count(NamespaceOf(c))) return c;
        if (LocalName(c) == "ExtensionContent") continue;
        if (const xmlNode* bad = ForeignElement(c, allowed)) return bad;
    }
    return nullptr;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The three arrays run in parallel: the index of the first matching prefix picks the CII or UBL
// enumerator of the same release. For example, an identifier starting with the xrechnung_2.3 URN
// gives index 4, which is einv_standard_xrechnung23 or einv_standard_ubl_xr23. Because matching is
// by prefix, text after the version still matches. Callers test the result in an if, so
// einv_standard_unknown must read as no match.
EInvoice_einv_standard XRechnungStandard(const std::string& id, bool ubl) {
    static const std::pair<const char*, int> versions[] = {
        {"urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_1.2", 0},
        {"urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.0", 1},
        {"urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.1", 2},
        {"urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.2", 3},
        {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_2.3", 4},
        {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", 5},
    };
    static const EInvoice_einv_standard cii[] = {einv_standard_xrechnung,   einv_standard_xrechnung20,
                                                 einv_standard_xrechnung21, einv_standard_xrechnung22,
                                                 einv_standard_xrechnung23, einv_standard_xrechnung30};
    static const EInvoice_einv_standard ublStd[] = {einv_standard_ubl_xr,   einv_standard_ubl_xr20,
                                                    einv_standard_ubl_xr21, einv_standard_ubl_xr22,
                                                    einv_standard_ubl_xr23, einv_standard_ubl_xr30};
    for (const auto& [prefix, index] : versions) {
        if (StartsWith(id, prefix)) return ubl ? ublStd[index] : cii[index];
    }
    return einv_standard_unknown;
}

// The order matters: the XRechnung and Peppol identifiers also start with
// "urn:cen.eu:en16931:2017", so the generic family test has to come last or it would swallow them.
EInvoice_einv_standard UblStandardOf(const std::string& id) {
    if (const auto xr = XRechnungStandard(id, true)) return xr;
    if (StartsWith(id, "urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0")) {
        return einv_standard_ubl_bis30;
    }
    if (StartsWith(id, "urn:cen.eu:en16931:2017")) return einv_standard_ubl_family;
    return einv_standard_unknown;
}

}  // namespace

// Exact matches come first, then XRechnung by prefix, then any other EN 16931 identifier as
// cii_family with Profile::Other. The bare "urn:cen.eu:en16931:2017" is an exact entry giving
// Comfort; the same text followed by anything else falls through to the prefix tests. On false,
// standard and profile are left unchanged.
bool CiiProfileOf(const std::string& id, EInvoice_einv_standard& standard, Profile& profile) {
    static const struct {
        const char* id;
        EInvoice_einv_standard standard;
        Profile profile;
    } known[] = {
        {"urn:ferd:CrossIndustryDocument:invoice:1p0:basic", einv_standard_zugferd, Profile::Zugferd1},
        {"urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", einv_standard_zugferd, Profile::Zugferd1},
        {"urn:ferd:CrossIndustryDocument:invoice:1p0:extended", einv_standard_zugferd, Profile::Zugferd1},
        {"urn:zugferd.de:2p0:minimum", einv_standard_zugferd20, Profile::Minimum},
        {"urn:zugferd.de:2p0:basicwl", einv_standard_zugferd20, Profile::BasicWL},
        {"urn:cen.eu:en16931:2017#compliant#urn:zugferd.de:2p0:basic", einv_standard_zugferd20, Profile::Basic},
        {"urn:cen.eu:en16931:2017#conformant#urn:zugferd.de:2p0:extended", einv_standard_zugferd20, Profile::Extended},
        {"urn:factur-x.eu:1p0:minimum", einv_standard_facturx, Profile::Minimum},
        {"urn:factur-x.eu:1p0:basicwl", einv_standard_facturx, Profile::BasicWL},
        {"urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", einv_standard_facturx, Profile::Basic},
        {"urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended", einv_standard_facturx, Profile::Extended},
        {"urn:cen.eu:en16931:2017", einv_standard_en16931, Profile::Comfort},
    };
    for (const auto& k : known) {
        if (id == k.id) {
            standard = k.standard;
            profile = k.profile;
            return true;
        }
    }
    if (const auto xr = XRechnungStandard(id, false)) {
        standard = xr;
        profile = Profile::XRechnung;
        return true;
    }
    if (StartsWith(id, "urn:cen.eu:en16931:2017")) {
        standard = einv_standard_cii_family;
        profile = Profile::Other;
        return true;
    }
    return false;
}

namespace {

// With judge false, neither schema nor rules run, and the status comes only from namespaces,
// standard and syntax. A parse refusal becomes status not_xml, with the refusal text as its only
// finding.
XmlAnalysis Analyze(std::string_view bytes, bool fromPdf, bool judge) {
    XmlAnalysis a;
    std::string refusal;
    DocPtr doc = Parse(bytes, &refusal);
    if (!doc) {
        a.status = einv_status_not_xml;
        a.findings.push_back({"XML", Severity::Error, refusal, ""});
        return a;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    const std::string ns = NamespaceOf(root);
    const std::string local = LocalName(root);
    const bool zf1 = local == "CrossIndustryDocument";
    // A ZUGFeRD 1.0 root also counts as CiiInvoice; zf1 keeps it apart for the choice of namespace
    // set, schema and rules.
    if ((local == "CrossIndustryInvoice" && ns == kNsCii) || (zf1 && ns == kNsZf1)) {
        a.kind = Kind::CiiInvoice;
    } else if ((local == "Invoice" && ns == kNsUblInvoice) || (local == "CreditNote" && ns == kNsUblCreditNote)) {
        a.kind = Kind::Ubl;
    } else if (ns == kNsCiiOrder || local == "SCRDMCCBDACIOMessageStructure" || local == "CrossIndustryOrder") {
        a.kind = Kind::CiiOrder;
        a.status = einv_status_err_xml_root;
        a.findings.push_back(
            {"XML-ROOT", Severity::Error, "Die Datei ist eine Bestellung, keine Rechnung", "/" + local});
        return a;
    } else {
        const bool knownRoot = local == "CrossIndustryInvoice" || local == "CrossIndustryDocument" ||
                               local == "Invoice" || local == "CreditNote";
        const bool knownNs = ns == kNsCii || ns == kNsZf1 || ns == kNsUblInvoice || ns == kNsUblCreditNote;
        // A known root name in an unknown namespace is a namespace error. For example,
        // CrossIndustryInvoice without a namespace gives XML-NS, while Invoice in the CII
        // namespace gives XML-ROOT, because both the name and the namespace are known but do not
        // belong together.
        a.status = knownRoot && !knownNs ? einv_status_err_xml_ns : einv_status_err_xml_root;
        a.findings.push_back({knownRoot && !knownNs ? "XML-NS" : "XML-ROOT", Severity::Error,
                              "Wurzelelement " + local + " im Namensraum \"" + ns + "\" ist keine Rechnung",
                              "/" + local});
        return a;
    }
    // An element in a foreign namespace makes the document non-conformant;
    // the schema and the rules still judge it, as any validator would, but
    // its data are not taken as an invoice.
    const xmlNode* foreign = ForeignElement(root, AllowedNamespaces(a.kind, zf1));
    if (foreign != nullptr) {
        a.findings.push_back(
            {"XML-NS", Severity::Error,
             "Element " + LocalName(foreign) + " im fremden Namensraum \"" + NamespaceOf(foreign) + "\"",
             NodePath(foreign)});
    }

    // The schema compiles (once per process) while the invoice is read and
    // the rules run.
    std::future<void> schemaCompiled;
    // ZUGFeRD 1.0 never gets a schema here; only ValidateZugferd1 judges it below.
    if (judge && !zf1) schemaCompiled = PrepareSchema(SchemaFor(doc.get()));
    if (a.kind == Kind::Ubl) {
        ReadUbl(root, a.invoice);
        a.standard = UblStandardOf(a.invoice.specificationId);
        // Only a standard ordered from ubl_xr to ubl_xr30 gets the XRechnung profile; all other
        // UBL standards get Other.
        a.profile = a.standard >= einv_standard_ubl_xr && a.standard <= einv_standard_ubl_xr30 ? Profile::XRechnung
                                                                                               : Profile::Other;
    } else {
        ReadCii(root, a.invoice);
        // On failure the profile keeps its default, Other.
        if (!CiiProfileOf(a.invoice.specificationId, a.standard, a.profile)) a.standard = einv_standard_unknown;
    }
    // The invoice is still read when a foreign element is found, but hasModel then marks its data
    // as unusable.
    a.hasModel = foreign == nullptr;
    if (!judge) {
        // Import precedence: a foreign namespace first, then an unknown standard, then UBL syntax,
        // and valid otherwise.
        a.status = foreign != nullptr                    ? einv_status_err_xml_ns
                   : a.standard == einv_standard_unknown ? einv_status_err_unk_prof
                   : a.kind == Kind::Ubl                 ? einv_status_ubl_syntax
                                                         : einv_status_valid;
        return a;
    }
    if (zf1) {
        // ZUGFeRD 1.0 predates the official rule sets: it answers to the
        // rules EN 16931 shares with it.
        std::vector<Finding> modelFindings = rules::ValidateZugferd1(a.invoice);
        a.findings.insert(a.findings.end(), modelFindings.begin(), modelFindings.end());
    } else {
        // Schema errors first, then the official rules of the document's
        // syntax, identifier and container.
        a.ruleSets = rules::OfficialRuleSetsFor(a.kind == Kind::Ubl ? rules::Syntax::Ubl : rules::Syntax::Cii,
                                                rules::SpecificationIdentifierOf(doc.get()), fromPdf);
        std::vector<Finding> ruleFindings;
        // The rules run before the schema is validated, but the schema findings are inserted
        // first, so the report lists schema errors before rule errors.
        rules::RunOfficialRules(doc.get(), a.ruleSets, ruleFindings);
        std::vector<Finding> schemaFindings = ValidateSchema(doc.get()).findings;
        a.findings.insert(a.findings.end(), schemaFindings.begin(), schemaFindings.end());
        a.findings.insert(a.findings.end(), ruleFindings.begin(), ruleFindings.end());
    }
    // A foreign element outranks every other status, while the schema and rule findings gathered
    // above are kept.
    if (foreign != nullptr) {
        a.status = einv_status_err_xml_ns;
        return a;
    }
    if (a.standard == einv_standard_unknown) {
        // The rules above still judge the document; an identifier we do not
        // know is worth a warning, not an error of its own.
        a.status = einv_status_err_unk_prof;
        // A missing identifier still gives err_unk_prof, but without a warning, since there is no
        // text to quote.
        if (!a.invoice.specificationId.empty()) {
            a.findings.push_back({"XML-PROFILE", Severity::Warning,
                                  "Unbekannte Spezifikationskennung \"" + a.invoice.specificationId + "\"", ""});
        }
        return a;
    }
    // Any finding of Error severity marks the invoice as invalid; a clean UBL document reports
    // ubl_syntax rather than valid.
    if (ErrorCount(a.findings) > 0) a.status = einv_status_err_xml_inv;
    else a.status = a.kind == Kind::Ubl ? einv_status_ubl_syntax : einv_status_valid;
    return a;
}

}  // namespace

// Always judges, so the schema and rules run.
XmlAnalysis AnalyzeXml(std::string_view bytes, bool fromPdf) { return Analyze(bytes, fromPdf, true); }

// Never judges, and never applies the hybrid PDF rule sets.
XmlAnalysis ImportXml(std::string_view bytes) { return Analyze(bytes, false, false); }

}  // namespace sx::xml
