// E-invoice checks of the program: binding of the toolkit module, the PDF
// and XML checks, the invoice summary. The state is module-wide, shared with
// the preview window.
#pragma once

#include "toolkit/api/EInvoiceApi.h"

#include <filesystem>
#include <map>
#include <string>

namespace qdx::einv {

using sx::Ref;

// Module state.
extern std::string InvoiceStatusText;
extern Ref<sx::SX_ISequentialStream> InvoiceFileStream;
extern Ref<sx::SX_ISequentialStream> InvoiceXmlStream;
extern Ref<sx::EInvoice_IInvoiceDocument> InvoiceDocument;
extern Ref<sx::EInvoice_IInvoiceData> InvoiceData;
extern uint32_t InvoiceStatus;
extern uint32_t InvoiceImportStatus;
extern uint32_t InvoiceStandard;
extern std::map<std::string, std::string>* InvoiceSummary;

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
void RenderXmlInvoice(const std::string& xmlFile, const std::string& pdfFile);
void RenderXmlInvoice(const std::string& xmlFile, const std::string& pdfFile, const std::filesystem::path& toolkitFolder);

// Status text of a valid XML invoice by its standard.
std::string StandardText(uint32_t standard);
// Releases the streams and the document of the last check (the data stays).
void ReleaseCheckObjects();
// Releases everything at program end.
void ReleaseInvoiceState();

}  // namespace qdx::einv
