/*
 * Gathers PDF/A findings and drives the check. Findings keeps at most kMaxPerClause distinct
 * messages per clause and counts the rest; Take appends one summary per clause that had more.
 * Checker reads and parses the catalog's XMP metadata once and caches it. Run takes the claimed
 * part from that metadata when no part is given and explains its refusal unless the part is 2 or
 * 3. Otherwise it runs the file structure, document and metadata checks in that order on one
 * Context, handing otherMetadata from the document check to the metadata check.
 */
#include "pdfa/Check.h"
#include "PlainText.h"

#include "pdfa/Chars.h"
#include "pdfa/Context.h"
#include "pdfa/Metadata.h"
#include "pdfa/Rules.h"

namespace sx::pdfa {

// The cap is tested before duplicates are filtered, so once a clause holds kMaxPerClause messages
// every further call for it, repeated or new, only raises its dropped count.
void Findings::Add(const std::string& clause, Severity severity, std::string message) {
    size_t& n = perClause_[clause];
    if (n >= kMaxPerClause) {
        ++dropped_[clause];  // counted, not kept: a hostile file may repeat a fault millions of times
        return;
    }
    if (!seen_.insert({clause, message}).second) return;
    ++n;
    findings_.push_back({clause, severity, std::move(message), ""});
}

// Summaries come after every kept finding, and dropped_ is cleared so they are not appended a
// second time.
std::vector<Finding> Findings::Take() {
    for (const auto& [clause, n] : dropped_) {
        findings_.push_back(
            {clause, Severity::Error, "… und " + plain::Digits(n) + " weitere Verstöße gegen " + clause, ""});
    }
    dropped_.clear();
    return std::move(findings_);
}

std::string Quote(std::string_view text) {
    std::string t(text.substr(0, 80));
    if (text.size() > 80) t += "…";
    return "„" + t + "“";
}

std::string NameText(const std::string& pdfName) {
    return pdfName.empty() || pdfName[0] != '/' ? pdfName : pdfName.substr(1);
}

Checker::Checker(QPDF& pdf, Input input) : pdf_(pdf), input_(std::move(input)) {}
Checker::~Checker() = default;

// Built on the first call only. A QPDF or parse exception leaves present as found but readable
// false, so callers see the metadata as unreadable rather than failing.
const CatalogMetadata& Checker::Metadata() {
    if (metadata_) return *metadata_;
    metadata_ = std::make_unique<CatalogMetadata>();
    CatalogMetadata& m = *metadata_;
    try {
        QPDFObjectHandle stream = pdf_.getRoot().getKey("/Metadata");
        m.present = stream.isStream();
        if (m.present) m.readable = input_.streamData(stream, m.bytes, kMaxMetadataBytes);
        if (m.readable) m.doc = xml::Parse(m.bytes);
    } catch (const std::exception&) {
        m.readable = false;
    }
    return m;
}

Verdict Checker::Run(Part part) {
    Verdict v;
    v.checked = true;
    const CatalogMetadata& metadata = Metadata();
    const Claim claim = ReadClaim(metadata);
    if (!claim.part.empty()) v.claimed = claim.part + LowerAscii(claim.conformance);
    if (part == Part::None) {
        if (claim.part == "2") part = Part::PdfA2;
        if (claim.part == "3") part = Part::PdfA3;
    }
    if (part == Part::None) {
        const std::string why =
            !metadata.present    ? "Das PDF hat keine XMP-Metadaten und gibt damit keinen PDF/A-Teil an"
            : claim.part.empty() ? "Die XMP-Metadaten geben keinen PDF/A-Teil an (pdfaid:part)"
                                 : "PDF/A-" + v.claimed + " wird nicht geprüft, nur PDF/A-2 und PDF/A-3";
        if (!metadata.present)
            v.findings.push_back(
                {"6.6.2.1", Severity::Error, "Der Dokumentkatalog hat keine XMP-Metadaten (/Metadata)", ""});
        v.findings.push_back({"6.6.4", Severity::Error, why, ""});
        return v;
    }
    // The label is the part's numeric enum value followed by b, the only level judged.
    v.judgedAs = plain::Digits(static_cast<int>(part)) + "b";

    Findings findings;
    Context c{pdf_, input_, part, findings, Model::None, {}};
    std::vector<QPDFObjectHandle> otherMetadata;
    CheckFileStructure(c);
    CheckDocument(c, otherMetadata);
    CheckMetadata(c, metadata, claim, otherMetadata);
    v.findings = findings.Take();
    return v;
}

}  // namespace sx::pdfa
