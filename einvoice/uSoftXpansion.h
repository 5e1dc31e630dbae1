// E-invoice checks of the program: binding of the toolkit module, the PDF
// and XML checks, the invoice summary. The state is module-wide, shared with
// the preview window.
#pragma once

#include "toolkit/api/EInvoiceApi.h"

#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qdx::einv {

using sx::Ref;

// State of the check, one per thread: the windowed program checks on its
// main thread, einvoice-check checks files side by side on worker threads.
extern thread_local std::string InvoiceStatusText;
extern thread_local Ref<sx::SX_ISequentialStream> InvoiceFileStream;
extern thread_local Ref<sx::SX_ISequentialStream> InvoiceXmlStream;
extern thread_local Ref<sx::EInvoice_IInvoiceDocument> InvoiceDocument;
extern thread_local Ref<sx::EInvoice_IInvoiceData> InvoiceData;
extern thread_local uint32_t InvoiceStatus;
extern thread_local uint32_t InvoiceImportStatus;
extern thread_local uint32_t InvoiceStandard;
extern thread_local std::map<std::string, std::string>* InvoiceSummary;

// Binding.
extern void* PdfXpansionModule;
extern Ref<sx::IAppFactory> PdfXpansionFactory;
extern Ref<sx::ISettings> PdfXpansionSettings;

inline constexpr const char* kModuleFileName = "pdf-xpansion.so";

// Loads the toolkit module from `folder` (default: AppDir + lib/softXpansion/)
// with that folder as the current directory, which is restored afterwards.
// Without a factory: ERunError "Programmfehler;\rsoftXpansion not loaded.".
void InitPdfXpansion();
void InitPdfXpansion(const std::filesystem::path& folder);

// Result 0, 1, 4 or 5; sets InvoiceStatusText.
int CheckEInvoice(const std::string& fileName);
// Result 2 or 3; sets InvoiceStatusText.
int CheckXmlInvoice(const std::string& fileName);

// Adds the key fields of InvoiceData to *InvoiceSummary.
void GetInvoiceSummary();
std::string FormatInvoiceDate(const sx::sx_time& date);

// Lays the XML invoice out as PDF through the template act.invtpl into
// pdfFile (replaced); when no rendering can be made, pdfFile becomes a copy
// of viz-error.pdf. Fresh toolkit objects; the check state stays untouched.
// True when the invoice was laid out; false when the placeholder was
// written instead (the file is no XML invoice that can be read).
bool RenderXmlInvoice(const std::string& xmlFile, const std::string& pdfFile);
bool RenderXmlInvoice(const std::string& xmlFile, const std::string& pdfFile, const std::filesystem::path& toolkitFolder);

// What a file is checked as: by its extension (.PDF or .XML in any case).
enum class DocumentKind { None, Pdf, Xml };
DocumentKind KindByExtension(const std::string& fileName);

// One check of one file, as the preview window and einvoice-check do it.
struct CheckOutcome {
    DocumentKind kind = DocumentKind::None;
    int result = 0;                      // 0 (not checked), 1..5 as CheckEInvoice / CheckXmlInvoice
    std::string statusText;
    std::optional<uint32_t> standard;    // for a valid invoice (result 2 or 4)
    std::vector<sx::Finding> findings;   // of this file only
    std::map<std::string, std::string> summary;
    std::exception_ptr summaryError;     // the summary could not be read
};

// Checks the file as `kind` (None: nothing is checked), collects its
// findings and, for a valid invoice, the summary. The streams and the
// document are released afterwards; InvoiceData keeps the invoice read.
CheckOutcome CheckDocument(const std::string& fileName, DocumentKind kind);

// The PDF/A conformance of a PDF file, judged against the part it claims
// (PDF/A-2b, PDF/A-3b). Fresh toolkit objects; the check state stays
// untouched. A file that cannot be read gives a verdict with a finding.
sx::pdfa::Verdict CheckPdfaFile(const std::string& fileName);

// Lays out the invoice that the last check read (InvoiceData) into pdfFile,
// without reading or judging the file again; falls back as RenderXmlInvoice.
void RenderCheckedInvoice(const std::string& pdfFile);

// Status text of a valid XML invoice by its standard.
std::string StandardText(uint32_t standard);
// Releases the streams and the document of the last check (the data stays).
void ReleaseCheckObjects();
// Releases everything at program end.
void ReleaseInvoiceState();

}  // namespace qdx::einv
