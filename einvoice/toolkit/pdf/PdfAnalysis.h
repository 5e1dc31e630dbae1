// What a PDF file is as a hybrid e-invoice (PDF/A-3 with an embedded XML
// invoice as ZUGFeRD 1.0, ZUGFeRD 2.x, Factur-X and XRechnung define it).
#pragma once

#include "base/Finding.h"
#include "base/Statuses.h"
#include "base/Visualization.h"
#include "pdfa/Verdict.h"
#include "xml/XmlAnalysis.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace sx::pdf {

inline constexpr size_t kMaxEmbeddedXmlBytes = 64u << 20;
inline constexpr size_t kMaxMetadataBytes = 16u << 20;

struct PdfAnalysis {
    EInvoice_einv_status status = einv_status_not_pdf;
    std::string xml;  // the embedded invoice, when one was found
    std::string invoiceNamespace;  // namespace of the invoice properties in XMP
    std::string conformanceLevel;  // XMP ConformanceLevel
    std::string documentFileName;  // XMP DocumentFileName
    EInvoice_einv_standard standardHint = einv_standard_unknown;  // from the XMP namespace
    std::vector<Finding> findings;
    // The document judged as PDF/A-3b; its findings are among `findings`.
    pdfa::Verdict pdfa;
    // The analysis of the embedded invoice (with checkXml), for the
    // invoice data that take the same bytes next.
    std::shared_ptr<const xml::XmlAnalysis> xmlAnalysis;
};

// `name` names the file in findings (and for QPDF); empty: no file name.
// The PDF part is read by the reader module (PdfReader.h), loaded beside the
// toolkit module on the first call, or linked into the program.
//
// The status tells the first of these that holds: the file is no readable,
// unencrypted PDF (1, 2); it is a visualisation (9); it has no metadata (4)
// or no embedded invoice (6); the invoice's metadata or embedding are wrong
// (5, 7, 10); it does not claim PDF/A-3 or breaks a PDF/A-3b rule (3; only
// metadata rules: 5); the embedded XML is faulty (8, 10 to 14). The XML is
// checked whenever the invoice could be taken out, so its findings stand
// beside the PDF/A findings.
PdfAnalysis AnalyzePdf(std::string_view bytes, bool checkXml, const std::string& name = {});

// Any PDF judged against the PDF/A part it claims (2b or 3b).
pdfa::Verdict CheckPdfa(std::string_view bytes, const std::string& name = {});

inline constexpr const char* kReaderModule = "pdf-xpansion-pdf.so";

using ReaderFunction = void (*)(const char*, size_t, const std::string*, PdfAnalysis*);
using PdfaFunction = void (*)(const char*, size_t, const std::string*, pdfa::Verdict*);

// Lets AnalyzePdf and CheckPdfa call the reader linked into this program
// instead of loading the module (tests, fuzz targets).
void UseLinkedReader(ReaderFunction reader, PdfaFunction pdfa);

// Marks the analysis as failed with an error finding.
inline void Fail(PdfAnalysis& a, EInvoice_einv_status status, const char* rule, const std::string& message,
                 const std::string& detail = {}) {
    a.status = status;
    Finding f{rule, Severity::Error, message, ""};
    f.detail = detail;
    a.findings.push_back(std::move(f));
}

}  // namespace sx::pdf
