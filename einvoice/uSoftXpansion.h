// E-invoice checks of the program: binding of the toolkit module, the PDF
// and XML checks, the invoice summary and the rendering. The state of a
// check lives in a `Checker`, one per caller: the preview window, each
// worker of einvoice-check, each benchmark.
#pragma once

#include "Documents.h"
#include "api/EInvoiceApi.h"

#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qdx::einv {

using qdx::DocumentKind;
using sx::Ref;

// Binding, loaded once per process.
extern void* PdfXpansionModule;
extern Ref<sx::IAppFactory> PdfXpansionFactory;

inline constexpr const char* kModuleFileName = "pdf-xpansion.so";

// Loads the toolkit module from `folder` (default: AppDir + lib/softXpansion/)
// with that folder as the current directory, which is restored afterwards.
// Without a factory: ERunError "Programmfehler;\rsoftXpansion not loaded.".
void InitPdfXpansion();
void InitPdfXpansion(const std::filesystem::path& folder);

// The result of a check; the numbers are those the program has always
// shown (einvoice-check prints them).
enum class CheckResult : int {
    Unchecked = 0,  // no check ran, or a PDF whose embedded invoice gave no stream
    PdfNoInvoice = 1,  // not an e-invoice: no valid PDF, encrypted, no metadata, nothing embedded, not opened
    XmlValid = 2,
    XmlInvalid = 3,
    PdfValid = 4,
    PdfInvalid = 5,  // an e-invoice failing a check, or an error during the check
};
inline int Number(CheckResult r) { return static_cast<int>(r); }
inline bool IsValid(CheckResult r) { return r == CheckResult::XmlValid || r == CheckResult::PdfValid; }

// Status text of a valid invoice by its standard ("valid, Status " and the
// number for a standard without a name).
std::string StandardText(uint32_t standard);
std::string FormatInvoiceDate(const sx::sx_time& date);

// One check of one file, as the preview window and einvoice-check do it.
struct CheckOutcome {
    DocumentKind kind = DocumentKind::None;
    CheckResult result = CheckResult::Unchecked;
    std::string statusText;
    std::optional<uint32_t> standard;  // for a valid invoice
    std::vector<sx::Finding> findings;  // of this file only
    std::map<std::string, std::string> summary;
    std::exception_ptr summaryError;  // the summary could not be read
    bool valid() const { return IsValid(result); }
};

// The state of the checks of one caller: the toolkit references of the
// check running and the invoice read last. Not shared between threads.
class Checker {
public:
    std::string InvoiceStatusText;  // status of the last check; written only by the two checks
    Ref<sx::SX_ISequentialStream> InvoiceFileStream;
    Ref<sx::SX_ISequentialStream> InvoiceXmlStream;
    Ref<sx::EInvoice_IInvoiceDocument> InvoiceDocument;
    Ref<sx::EInvoice_IInvoiceData> InvoiceData;
    uint32_t InvoiceStatus = 0;
    uint32_t InvoiceImportStatus = 0;
    uint32_t InvoiceStandard = 0;

    // PdfNoInvoice, PdfValid, PdfInvalid or Unchecked; sets InvoiceStatusText.
    CheckResult CheckEInvoice(const std::string& fileName);
    // XmlValid or XmlInvalid; sets InvoiceStatusText.
    CheckResult CheckXmlInvoice(const std::string& fileName);

    // Checks the file as `kind` (None: nothing is checked), collects its
    // findings and, for a valid invoice, the summary. The streams and the
    // document are released afterwards; InvoiceData keeps the invoice read.
    CheckOutcome Check(const std::string& fileName, DocumentKind kind);

    // Adds the key fields of InvoiceData to `summary` (a key already there keeps its value).
    void GetInvoiceSummary(std::map<std::string, std::string>& summary) const;

    // Lays out the invoice the last check read (InvoiceData) into pdfFile,
    // without reading or judging the file again; falls back as RenderXmlInvoice.
    void RenderCheckedInvoice(const std::string& pdfFile) const;

    // Releases the streams and the document of the last check (the data stays).
    void ReleaseCheckObjects();
    // Releases everything, the invoice read included.
    void Release();

private:
    bool OpenInvoiceData(bool xmlFile);
};

// Lays the XML invoice out as PDF through the template act.invtpl into
// pdfFile (replaced); when no rendering can be made, pdfFile becomes a copy
// of viz-error.pdf. Fresh toolkit objects, no checker involved.
// True when the invoice was laid out; false when the placeholder was
// written instead (the file is no XML invoice that can be read).
bool RenderXmlInvoice(const std::string& xmlFile, const std::string& pdfFile);
bool RenderXmlInvoice(const std::string& xmlFile, const std::string& pdfFile,
                      const std::filesystem::path& toolkitFolder);

// The PDF/A conformance of a PDF file, judged against the part it claims
// (PDF/A-2b, PDF/A-3b). Fresh toolkit objects, no checker involved. A file
// that cannot be read gives a verdict with a finding.
sx::pdfa::Verdict CheckPdfaFile(const std::string& fileName);

}  // namespace qdx::einv
