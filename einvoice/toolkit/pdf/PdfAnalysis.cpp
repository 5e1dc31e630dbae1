/*
 * Hands the bytes to the reader's two entry functions, either those set by UseLinkedReader or ones
 * looked up once in the sibling module, then builds the final status. AnalyzePdf copies the PDF/A
 * findings into the result and, with checkXml, analyses the embedded XML as well. The status is
 * then chosen in this order: the PDF/A verdict, then the XML status, then whether the XMP
 * ConformanceLevel fits the invoice's profile.
 */
#include "pdf/PdfAnalysis.h"

#include "PlainText.h"
#include "base/Errors.h"
#include "base/SiblingModule.h"

#include <dlfcn.h>

#include <mutex>

namespace sx::pdf {

namespace {

struct ReaderFunctions {
    ReaderFunction read = nullptr;
    PdfaFunction pdfa = nullptr;
};

// Filled only by UseLinkedReader; while its read is set, Reader never loads the module.
ReaderFunctions linked;

// The reader module beside this one, loaded once.
const ReaderFunctions& LoadReader() {
    static std::once_flag once;
    static ReaderFunctions functions;
    static std::string problem;
    // The lookup runs once per process, so a failure stays recorded and every later call throws
    // with the same problem text; sx_check_pdfa is looked up only if sx_read_pdf was found.
    std::call_once(once, [] {
        functions.read = reinterpret_cast<ReaderFunction>(
            base::LoadSiblingSymbol(kReaderModule, "sx_read_pdf", "PDF-Modul", RTLD_LAZY | RTLD_LOCAL, problem));
        if (functions.read != nullptr) {
            functions.pdfa = reinterpret_cast<PdfaFunction>(
                base::LoadSiblingSymbol(kReaderModule, "sx_check_pdfa", "PDF-Modul", RTLD_LAZY | RTLD_LOCAL, problem));
        }
    });
    if (functions.read == nullptr || functions.pdfa == nullptr) throw ESxError(problem);
    return functions;
}

const ReaderFunctions& Reader() { return linked.read != nullptr ? linked : LoadReader(); }

// The status the PDF/A verdict gives a hybrid whose own parts are in order:
// valid, not PDF/A-3 (3) or only its metadata not PDF/A-3 (5).
EInvoice_einv_status PdfaStatus(const pdfa::Verdict& v) {
    // An unchecked verdict does not lower the status, and a claim such as "2B" does not start with
    // '3', so it gives not_pdfa.
    if (!v.checked) return einv_status_valid;
    if (v.claimed.empty() || v.claimed[0] != '3') return einv_status_not_pdfa;
    bool metadataOnly = true, failed = false;
    // Only Error findings count; the result is err_meta only if every one of them is a metadata
    // clause.
    for (const Finding& f : v.findings) {
        if (f.severity != Severity::Error) continue;
        failed = true;
        metadataOnly = metadataOnly && pdfa::IsMetadataClause(f.rule);
    }
    if (!failed) return einv_status_valid;
    return metadataOnly ? einv_status_err_meta : einv_status_not_pdfa;
}

// The XML profile the metadata's conformance level stands for.
bool LevelMatches(const std::string& level, const xml::XmlAnalysis& xml, EInvoice_einv_standard family) {
    if (xml.kind == xml::Kind::Ubl) return true;  // UBL carries no CII profile to compare
    const std::string& id = xml.invoice.specificationId;
    // For example, level "COMFORT" and an identifier ending in ":comfort" match; the level is
    // lower-cased, but the identifier is compared as it stands.
    if (family == einv_standard_zugferd) {  // ZUGFeRD 1.0: BASIC, COMFORT, EXTENDED end the identifier
        std::string suffix = level;
        for (char& c : suffix) c = plain::ToLower(c);
        return id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0 &&
               id[id.size() - suffix.size() - 1] == ':';
    }
    using P = Profile;
    static const std::pair<const char*, P> levels[] = {{"MINIMUM", P::Minimum},   {"BASIC WL", P::BasicWL},
                                                       {"BASIC", P::Basic},       {"EN 16931", P::Comfort},
                                                       {"EXTENDED", P::Extended}, {"XRECHNUNG", P::XRechnung}};
    // Exact comparison, so "BASIC" never matches "BASIC WL"; an unknown level gives false.
    for (const auto& [name, profile] : levels) {
        if (level == name) return xml.profile == profile;
    }
    return false;
}

}  // namespace

void UseLinkedReader(ReaderFunction reader, PdfaFunction pdfa) { linked = {reader, pdfa}; }

pdfa::Verdict CheckPdfa(std::string_view bytes, const std::string& name) {
    pdfa::Verdict v;
    Reader().pdfa(bytes.data(), bytes.size(), &name, &v);
    return v;
}

PdfAnalysis AnalyzePdf(std::string_view bytes, bool checkXml, const std::string& name) {
    PdfAnalysis a;
    Reader().read(bytes.data(), bytes.size(), &name, &a);
    // Done before the status test, so the PDF/A findings appear even when the reader failed.
    a.findings.insert(a.findings.end(), a.pdfa.findings.begin(), a.pdfa.findings.end());
    if (a.status != einv_status_valid) return a;
    const EInvoice_einv_status pdfaStatus = PdfaStatus(a.pdfa);
    if (!checkXml) {
        a.status = pdfaStatus;
        return a;
    }
    a.xmlAnalysis = std::make_shared<const xml::XmlAnalysis>(xml::AnalyzeXml(a.xml, true));
    const xml::XmlAnalysis& x = *a.xmlAnalysis;
    a.findings.insert(a.findings.end(), x.findings.begin(), x.findings.end());
    if (pdfaStatus != einv_status_valid) {
        a.status = pdfaStatus;
    } else if (x.status == einv_status_err_xml_inv) {
        a.status = einv_status_nonconform;
    } else if (x.status != einv_status_valid && x.status != einv_status_ubl_syntax) {
        a.status = x.status;
    } else if (!LevelMatches(a.conformanceLevel, x, a.standardHint)) {
        Fail(a, einv_status_nonconform, "ZF-PROFILE",
             "Das Profil der Rechnung (" + x.invoice.specificationId + ") passt nicht zu ConformanceLevel \"" +
                 a.conformanceLevel + "\"");
    }
    return a;
}

}  // namespace sx::pdf
