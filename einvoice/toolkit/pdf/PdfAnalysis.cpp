#include "PdfAnalysis.h"

#include "../base/Errors.h"
#include "../base/SiblingModule.h"
#include "PlainText.h"

#include <dlfcn.h>

#include <mutex>

namespace sx::pdf {

namespace {

using ReaderFunction = void (*)(const char*, size_t, const std::string*, PdfAnalysis*);

ReaderFunction linkedReader = nullptr;

// The reader module beside this one, loaded once.
ReaderFunction LoadReader() {
    static std::once_flag once;
    static ReaderFunction function = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        function = reinterpret_cast<ReaderFunction>(
            base::LoadSiblingSymbol(kReaderModule, "sx_read_pdf", "PDF-Modul", RTLD_LAZY | RTLD_LOCAL, problem));
    });
    if (function == nullptr) throw ESxError(problem);
    return function;
}

// The XML profile the metadata's conformance level stands for.
bool LevelMatches(const std::string& level, const xml::XmlAnalysis& xml, EInvoice_einv_standard family) {
    if (xml.kind == xml::Kind::Ubl) return true;   // UBL carries no CII profile to compare
    const std::string& id = xml.invoice.specificationId;
    if (family == einv_standard_zugferd) {   // ZUGFeRD 1.0: BASIC, COMFORT, EXTENDED end the identifier
        std::string suffix = level;
        for (char& c : suffix) c = plain::ToLower(c);
        return id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0 &&
               id[id.size() - suffix.size() - 1] == ':';
    }
    using P = Profile;
    static const std::pair<const char*, P> levels[] = {{"MINIMUM", P::Minimum}, {"BASIC WL", P::BasicWL},
                                                       {"BASIC", P::Basic},     {"EN 16931", P::Comfort},
                                                       {"EXTENDED", P::Extended}, {"XRECHNUNG", P::XRechnung}};
    for (const auto& [name, profile] : levels) {
        if (level == name) return xml.profile == profile;
    }
    return false;
}

}  // namespace

void UseLinkedReader(ReaderFunction reader) { linkedReader = reader; }

PdfAnalysis AnalyzePdf(std::string_view bytes, bool checkXml, const std::string& name) {
    PdfAnalysis a;
    ReaderFunction read = linkedReader != nullptr ? linkedReader : LoadReader();
    read(bytes.data(), bytes.size(), &name, &a);
    if (a.status != einv_status_valid || !checkXml) return a;
    a.xmlAnalysis = std::make_shared<const xml::XmlAnalysis>(xml::AnalyzeXml(a.xml, true));
    const xml::XmlAnalysis& x = *a.xmlAnalysis;
    a.findings.insert(a.findings.end(), x.findings.begin(), x.findings.end());
    if (x.status == einv_status_err_xml_inv) {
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
