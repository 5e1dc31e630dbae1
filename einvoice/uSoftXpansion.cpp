#include "uSoftXpansion.h"

#include "Std.h"
#include "PlainText.h"

#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <unistd.h>

namespace qdx::einv {

thread_local std::string InvoiceStatusText;
thread_local Ref<sx::SX_ISequentialStream> InvoiceFileStream;
thread_local Ref<sx::SX_ISequentialStream> InvoiceXmlStream;
thread_local Ref<sx::EInvoice_IInvoiceDocument> InvoiceDocument;
thread_local Ref<sx::EInvoice_IInvoiceData> InvoiceData;
thread_local uint32_t InvoiceStatus = 0;
thread_local uint32_t InvoiceImportStatus = 0;
thread_local uint32_t InvoiceStandard = 0;
thread_local std::map<std::string, std::string>* InvoiceSummary = nullptr;

void* PdfXpansionModule = nullptr;
Ref<sx::IAppFactory> PdfXpansionFactory;
Ref<sx::ISettings> PdfXpansionSettings;

namespace {

// Restores the current directory when it goes out of scope.
class CurrentDirectoryGuard {
public:
    CurrentDirectoryGuard() {
        std::error_code ec;
        saved_ = std::filesystem::current_path(ec);
    }
    ~CurrentDirectoryGuard() {
        std::error_code ec;
        if (!saved_.empty()) std::filesystem::current_path(saved_, ec);
    }

private:
    std::filesystem::path saved_;
};

sx::IAppFactory& Factory() {
    if (!PdfXpansionFactory) RaiseProgramError(kProgramErrorTitle, "softXpansion not loaded");
    return *PdfXpansionFactory;
}

std::string TypeNameOf(const std::exception& e) {
    if (auto* own = dynamic_cast<const sx::ESxError*>(&e)) return own->TypeName();
    if (auto* program = dynamic_cast<const EQdxError*>(&e)) return program->typeName();
    return "Exception";
}

std::string ErrorText(const std::string& fileName, const std::exception& e) {
    return "Fehler bei " + fileName + ": " + TypeNameOf(e) + ", " + e.what();
}

}  // namespace

void InitPdfXpansion() { InitPdfXpansion(AppDir() / "lib" / "softXpansion" / ""); }

void InitPdfXpansion(const std::filesystem::path& folder) {
    {
        CurrentDirectoryGuard restore;
        std::error_code ec;
        std::filesystem::current_path(folder, ec);
        PdfXpansionModule = dlopen((folder / kModuleFileName).c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (PdfXpansionModule != nullptr) {
            auto entry = reinterpret_cast<sx::EntryPointFunction>(dlsym(PdfXpansionModule, "EntryPoint"));
            if (entry != nullptr) {
                std::unique_ptr<sx::IApplication> app(entry());
                if (app) {
                    PdfXpansionFactory = app->Factory();
                    PdfXpansionSettings = app->Settings();
                }
            }
        }
    }
    if (!PdfXpansionFactory) RaiseProgramError(kProgramErrorTitle, "softXpansion not loaded");
}

std::string StandardText(uint32_t standard) {
    switch (standard) {
        case 1: return "ZUGFeRD 1.0 - Standard";
        case 2: return "ZUGFeRD 2.0 - Standard";
        case 3: return "ZUGFeRD 2.x or Factur-X - Standard";
        case 4: return "XRechnung 1.2 - Standard";
        case 6: return "XRechnung 2.0 - Standard";
        case 7: return "XRechnung 2.1 - Standard";
        case 8: return "XRechnung 2.2 - Standard";
        case 9: return "XRechnung 2.3 - Standard";
        case 10: return "XRechnung 3.0 - Standard";
        default: return "valid, Status " + plain::Digits(standard);
    }
}

// Each check starts without the document (and, for XML, the data) of the
// check before: whatever is read after a check, its findings included,
// belongs to the file just checked, also when the check stops early.
int CheckEInvoice(const std::string& fileName) {
    int result = 1;
    InvoiceDocument.reset();
    try {
        InvoiceFileStream = Factory().CreateReadStream(fileName);
        if (!InvoiceFileStream) {
            InvoiceStatusText = "file could not be opened";
            return 1;
        }
        result = 0;
        InvoiceDocument = Factory().CreateEInvoiceDocument();
        InvoiceStatus = InvoiceDocument->Open(InvoiceFileStream, sx::einv_options_check_xml);
        switch (InvoiceStatus) {
            case 1: InvoiceStatusText = "no valid PDF file"; return 1;
            case 2: InvoiceStatusText = "encrypted PDF (not allowed for invoices)"; return 1;
            case 3: InvoiceStatusText = "non-conform to PDF/A-3"; return 5;
            case 4: InvoiceStatusText = "no metadata found"; return 1;
            case 5: InvoiceStatusText = "metadata is non-conform to PDF/A-3"; return 5;
            case 6: InvoiceStatusText = "no embedded invoice found"; return 1;
            case 7: InvoiceStatusText = "invoice not embedded correctly"; return 5;
            case 8: InvoiceStatusText = "invoice XML is non-conform or declares other profile"; return 5;
            case 9:
                InvoiceStatusText = "PDF contains visualization of XML invoice, it is not e-invoice (for opening PDF/A based invoices)";
                return 5;
            case 10: InvoiceStatusText = "not XML"; return 5;
            case 11: InvoiceStatusText = "namespace error"; return 5;
            case 12: InvoiceStatusText = "XML root error"; return 5;
            case 13: InvoiceStatusText = "unknown profile"; return 5;
            case 14: InvoiceStatusText = "invoice error"; return 5;
            case 100: break;
            default: InvoiceStatusText = "xml Status " + plain::Digits(InvoiceStatus); return 5;
        }
        InvoiceXmlStream = Factory().CreateSequentialStream();
        if (!InvoiceXmlStream) {
            InvoiceStatusText = "embedded XML could not be read";
            return 0;
        }
        result = 5;
        InvoiceDocument->GetInvoice(InvoiceXmlStream);
        InvoiceData = InvoiceDocument->CreateInvoice();
        InvoiceStatus = InvoiceData->Open(InvoiceXmlStream, sx::einv_standard_unknown);
        switch (InvoiceStatus) {
            case 10: InvoiceStatusText = "no valid XML"; result = 5; break;
            case 11: InvoiceStatusText = "XML namespaces are not conform"; result = 5; break;
            case 12: InvoiceStatusText = "invalid root node name"; result = 5; break;
            case 13: InvoiceStatusText = "unknown profile identificator"; result = 5; break;
            case 14: InvoiceStatusText = "XML structure is not conform"; result = 5; break;
            case 15:
                InvoiceStatusText = "UBL syntax";
                InvoiceImportStatus = InvoiceData->OpenDataOpt(InvoiceXmlStream, sx::einv_options_ubl_codes);
                if (InvoiceImportStatus != 0) InvoiceStatusText += " (" + plain::Digits(InvoiceImportStatus) + ")";
                result = InvoiceImportStatus != 0 ? 4 : 5;
                break;
            case 100:
                InvoiceImportStatus = InvoiceData->OpenData(InvoiceXmlStream);
                InvoiceStandard = InvoiceData->Standard();
                InvoiceStatusText = StandardText(InvoiceStandard);
                result = 4;
                break;
            default:
                InvoiceStatusText = "invoice_status " + plain::Digits(InvoiceStatus);
                result = 5;
                break;
        }
        if (result == 4 && (!InvoiceData || !InvoiceData->Description())) result = 5;
    } catch (const std::exception& e) {
        InvoiceStatusText = ErrorText(fileName, e);
        result = 5;
    }
    return result;
}

int CheckXmlInvoice(const std::string& fileName) {
    int result = 2;
    InvoiceDocument.reset();
    InvoiceData.reset();
    try {
        InvoiceXmlStream = Factory().CreateReadStream(fileName);
        if (!InvoiceXmlStream) {
            InvoiceStatusText = "parsing of XML failed";
            return 3;
        }
        InvoiceDocument = Factory().CreateEInvoiceDocument();
        InvoiceData = InvoiceDocument->CreateInvoice();
        InvoiceStatus = InvoiceData->Open(InvoiceXmlStream, sx::einv_standard_unknown);
        switch (InvoiceStatus) {
            case 10: InvoiceStatusText = "no valid XML file"; break;
            case 11: InvoiceStatusText = "XML namespaces are not conform"; break;
            case 12: InvoiceStatusText = "invalid root node name"; break;
            case 13: InvoiceStatusText = "unknown profile identificator"; break;
            case 14: InvoiceStatusText = "XML structure is not conform"; break;
            case 15:
                InvoiceStatusText = "UBL syntax";
                InvoiceXmlStream->Reset();
                InvoiceImportStatus = InvoiceData->OpenDataOpt(InvoiceXmlStream, sx::einv_options_ubl_codes);
                if (InvoiceImportStatus != 0) InvoiceStatusText += " (" + plain::Digits(InvoiceImportStatus) + ")";
                break;
            case 100:
                InvoiceImportStatus = InvoiceData->OpenData(InvoiceXmlStream);
                InvoiceStandard = InvoiceData->Standard();
                InvoiceStatusText = StandardText(InvoiceStandard);
                break;
            default: InvoiceStatusText = "invoice_status " + plain::Digits(InvoiceStatus); break;
        }
        result = InvoiceData->Description() ? 2 : 3;
    } catch (const std::exception& e) {
        InvoiceStatusText = ErrorText(fileName, e);
        result = 3;
    }
    return result;
}

bool RenderXmlInvoice(const std::string& xmlFile, const std::string& pdfFile) {
    return RenderXmlInvoice(xmlFile, pdfFile, AppDir() / "lib" / "softXpansion" / "");
}

namespace {

// Lays out `data` through the template of `folder` into pdfFile; when no
// rendering can be made, pdfFile becomes a copy of viz-error.pdf (false).
bool RenderData(const Ref<sx::EInvoice_IInvoiceData>& data, const std::string& pdfFile, const std::filesystem::path& folder) {
    bool rendered = false;
    {
        Ref<sx::SX_ISequentialStream> templ = Factory().CreateReadStream((folder / "act.invtpl").string());
        if (data && templ && data->Model() != nullptr) {
            if (Ref<sx::SX_ISequentialStream> pdf = Factory().CreateWriteStream(pdfFile)) {
                data->ExportPDF(templ, pdf);
                rendered = true;
            }
        }
        // Every stream is released here, so pdfFile is complete and closed.
    }
    // A write stream that could not put its file in place on release has
    // removed the target rather than leave an earlier rendering there.
    std::error_code ec;
    if (rendered && !std::filesystem::exists(pdfFile, ec)) {
        throw sx::ESxError("Die Darstellung konnte nicht geschrieben werden: " + pdfFile);
    }
    if (!rendered) {
        std::error_code ignored;
        std::filesystem::copy_file(folder / "viz-error.pdf", pdfFile, std::filesystem::copy_options::overwrite_existing, ignored);
    }
    // temp/ is the group's: the next user overwrites this rendering.
    ShareNewFile(std::filesystem::path(pdfFile));
    return rendered;
}

}  // namespace

bool RenderXmlInvoice(const std::string& xmlFile, const std::string& pdfFile, const std::filesystem::path& folder) {
    Ref<sx::EInvoice_IInvoiceData> data;
    if (Ref<sx::SX_ISequentialStream> xml = Factory().CreateReadStream(xmlFile)) {
        Ref<sx::EInvoice_IInvoiceDocument> document = Factory().CreateEInvoiceDocument();
        data = document->CreateInvoice();
        const uint32_t imported = data->OpenDataOpt(xml, sx::einv_options_ubl_codes);
        if (imported != sx::einv_imp_stat_std_cii && imported != sx::einv_imp_stat_std_ubl) data.reset();
    }
    return RenderData(data, pdfFile, folder);
}

void RenderCheckedInvoice(const std::string& pdfFile) {
    RenderData(InvoiceData, pdfFile, AppDir() / "lib" / "softXpansion" / "");
}

DocumentKind KindByExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : UpperAscii(fileName.substr(dot));
    if (ext == ".PDF") return DocumentKind::Pdf;
    if (ext == ".XML") return DocumentKind::Xml;
    return DocumentKind::None;
}

CheckOutcome CheckDocument(const std::string& fileName, DocumentKind kind) {
    CheckOutcome o;
    o.kind = kind;
    InvoiceStatusText.clear();
    InvoiceXmlStream.reset();
    if (kind == DocumentKind::Pdf) {
        o.result = CheckEInvoice(fileName);
        if (InvoiceDocument) o.findings = InvoiceDocument->Findings();
    } else if (kind == DocumentKind::Xml) {
        o.result = CheckXmlInvoice(fileName);
        if (InvoiceData) o.findings = InvoiceData->Findings();
    }
    o.statusText = InvoiceStatusText;
    if (o.result == 2 || o.result == 4) {
        o.standard = InvoiceData->Standard();
        InvoiceSummary = &o.summary;
        try {
            GetInvoiceSummary();
        } catch (...) {
            o.summaryError = std::current_exception();
        }
        InvoiceSummary = nullptr;
    }
    ReleaseCheckObjects();
    return o;
}

sx::pdfa::Verdict CheckPdfaFile(const std::string& fileName) {
    Ref<sx::SX_ISequentialStream> stream = Factory().CreateReadStream(fileName);
    if (!stream) {
        sx::pdfa::Verdict v;
        v.findings.push_back({"PDF", sx::Severity::Error, "Die Datei kann nicht geöffnet werden", ""});
        return v;
    }
    return Factory().CreatePdfaValidator()->Validate(stream);
}

std::string FormatInvoiceDate(const sx::sx_time& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(d.wYear), unsigned(d.wMonth), unsigned(d.wDay));
    return text;
}

namespace {

const char* DocumentTypeOf(uint32_t code) {
    static const std::set<uint32_t> invoices = {71,  80,  82,  84,  102, 130, 202, 203, 204, 211, 218,
                                                219, 295, 325, 326, 331, 380, 382, 383, 384, 385, 386,
                                                387, 388, 389, 390, 393, 394, 395, 456, 457, 527, 553,
                                                575, 623, 633, 751, 780, 817, 870, 875, 876, 877, 935};
    static const std::set<uint32_t> credits = {81, 83, 261, 262, 296, 308, 381, 396, 420, 458, 532};
    if (invoices.count(code)) return "Rechnung";
    if (credits.count(code)) return "Gutschrift";
    return nullptr;
}

// Two decimals with a decimal point, no grouping, whatever the user's locale.
std::string FormatAmount(double amount) { return plain::Fixed(amount, 2); }

// A second pair under an existing key is left out.
void Add(const std::string& key, const std::string& value) { InvoiceSummary->emplace(key, value); }

}  // namespace

void GetInvoiceSummary() {
    if (InvoiceSummary == nullptr || !InvoiceData) return;
    auto description = InvoiceData->Description();
    if (!description) return;
    Add("InvoiceId", description->id());
    if (const char* type = DocumentTypeOf(description->TypeCode())) Add("DocumentType", type);
    if (auto issue = description->IssueTime()) Add("InvoiceDate", FormatInvoiceDate(issue->Date()));

    auto transaction = InvoiceData->Transaction();
    if (!transaction) return;
    if (auto settlement = transaction->Settlement()) {
        if (auto summation = settlement->GetMonetarySummation(false)) {
            if (auto total = summation->GetGrandTotal(false, 0)) Add("GrandTotalAmount", FormatAmount(total->Amount()));
        }
        if (auto means = settlement->GetPaymentMeans(false, 0)) {
            // An account known only by another identifier has no IBAN to list.
            if (auto account = means->GetCreditorAccount(false)) {
                const std::string iban = ReplaceText(" ", "", account->IBAN());
                if (!iban.empty()) Add("Iban", iban);
            }
            if (auto institution = means->GetCreditorInstitution(false)) Add("Bic", institution->BIC());
        }
    }
    if (auto agreement = transaction->Agreement()) {
        if (auto seller = agreement->GetSeller(false)) {
            Add("Sender", seller->Name());
            for (int i = 0; i < 2; ++i) {
                auto tax = seller->GetTaxID(false, i);
                if (!tax) continue;
                if (tax->Format() == sx::tax_id_FC) Add("TaxNumber", tax->id());
                else if (tax->Format() == sx::tax_id_VA) Add("SenderVatId", tax->id());
            }
        }
        if (auto buyer = agreement->GetBuyer(false)) {
            Add("Receiver", buyer->Name());
            Add("CustomerId", buyer->id());
        }
    }
}

void ReleaseCheckObjects() {
    InvoiceFileStream.reset();
    InvoiceDocument.reset();
    InvoiceXmlStream.reset();
}

void ReleaseInvoiceState() {
    ReleaseCheckObjects();
    InvoiceData.reset();
    InvoiceStatusText.clear();
}

}  // namespace qdx::einv
