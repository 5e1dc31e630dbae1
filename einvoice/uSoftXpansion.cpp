/*
 * Loads the softXpansion library at run time and drives its factory to check PDF and XML
 * e-invoices, render invoice data as PDF and validate PDF/A files. InitPdfXpansion must have set
 * PdfXpansionFactory before any other call here, since Factory() raises a program error otherwise.
 * Checker::Check runs CheckEInvoice or CheckXmlInvoice, which fill the Checker's stream, document
 * and data members and turn toolkit status codes into texts and results through kStatusTable;
 * Check then reads findings and a summary and releases everything but the invoice data, which
 * RenderCheckedInvoice uses until Release.
 */
#include "uSoftXpansion.h"

#include "PlainText.h"
#include "Std.h"

#include <dlfcn.h>
#include <unistd.h>
#include <cstdio>
#include <set>

namespace qdx::einv {

// Set only by InitPdfXpansion; while the factory is null, every use through Factory() fails.
void* PdfXpansionModule = nullptr;
Ref<sx::IAppFactory> PdfXpansionFactory;

namespace {

// Restores the current directory when it goes out of scope.
class CurrentDirectoryGuard {
public:
    // If the current directory cannot be read, saved_ stays empty and the destructor leaves the
    // directory alone; errors on restoring are ignored.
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

// The toolkit's own error type is tried first, then the program's, and anything else is named
// Exception.
std::string TypeNameOf(const std::exception& e) {
    if (auto* own = dynamic_cast<const sx::ESxError*>(&e)) return own->TypeName();
    if (auto* program = dynamic_cast<const EQdxError*>(&e)) return program->typeName();
    return "Exception";
}

// A plain std::exception on a.xml gives Fehler bei a.xml: Exception, followed by its what() text.
std::string ErrorText(const std::string& fileName, const std::exception& e) {
    return "Fehler bei " + fileName + ": " + TypeNameOf(e) + ", " + e.what();
}

}  // namespace

// The trailing empty element gives the folder path a trailing separator.
void InitPdfXpansion() { InitPdfXpansion(AppDir() / "lib" / "softXpansion" / ""); }

void InitPdfXpansion(const std::filesystem::path& folder) {
    {
        // The library is opened and its entry point run with folder as the current directory; a
        // failed change is ignored, and the guard restores the directory when this block ends,
        // before the error below can be raised.
        CurrentDirectoryGuard restore;
        std::error_code ec;
        std::filesystem::current_path(folder, ec);
        // RTLD_LAZY resolves the library's functions on first call, and RTLD_LOCAL keeps its
        // symbols out of libraries loaded later.
        PdfXpansionModule = dlopen((folder / kModuleFileName).c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (PdfXpansionModule != nullptr) {
            auto entry = reinterpret_cast<sx::EntryPointFunction>(dlsym(PdfXpansionModule, "EntryPoint"));
            if (entry != nullptr) {
                // The application object is deleted at the end of this block; only the factory it
                // returned is kept.
                std::unique_ptr<sx::IApplication> app(entry());
                if (app) PdfXpansionFactory = app->Factory();
            }
        }
    }
    // A missing file, a missing EntryPoint, a null application or a null factory all end in this
    // one error.
    if (!PdfXpansionFactory) RaiseProgramError(kProgramErrorTitle, "softXpansion not loaded");
}

namespace {

// What the toolkit's statuses mean to the program: the status texts of the
// document of a PDF, of the invoice embedded in it and of an XML file, and
// for a PDF whether the status makes it no e-invoice at all or one that
// fails its check.
enum class StatusOf { Document, EmbeddedXml, XmlFile };

struct StatusRow {
    StatusOf of;
    uint32_t status;
    const char* text;
    CheckResult result;  // of a PDF whose document has this status
};

// Rows are matched on both kind and status, so one status has its own text per kind:
// einv_status_not_xml reads not XML for a PDF's document, no valid XML for an embedded invoice and
// no valid XML file for an XML file. Only the results of Document rows are returned, by
// CheckEInvoice; OpenInvoiceData takes just the text of the others.
constexpr StatusRow kStatusTable[] = {
    {StatusOf::Document, sx::einv_status_not_pdf, "no valid PDF file", CheckResult::PdfNoInvoice},
    {StatusOf::Document, sx::einv_status_enc_pdf, "encrypted PDF (not allowed for invoices)",
     CheckResult::PdfNoInvoice},
    {StatusOf::Document, sx::einv_status_not_pdfa, "non-conform to PDF/A-3", CheckResult::PdfInvalid},
    {StatusOf::Document, sx::einv_status_no_meta, "no metadata found", CheckResult::PdfNoInvoice},
    {StatusOf::Document, sx::einv_status_err_meta, "metadata is non-conform to PDF/A-3", CheckResult::PdfInvalid},
    {StatusOf::Document, sx::einv_status_no_emb, "no embedded invoice found", CheckResult::PdfNoInvoice},
    {StatusOf::Document, sx::einv_status_err_emb, "invoice not embedded correctly", CheckResult::PdfInvalid},
    {StatusOf::Document, sx::einv_status_nonconform, "invoice XML is non-conform or declares other profile",
     CheckResult::PdfInvalid},
    {StatusOf::Document, sx::einv_status_autogen,
     "PDF contains visualization of XML invoice, it is not e-invoice (for opening PDF/A based invoices)",
     CheckResult::PdfInvalid},
    {StatusOf::Document, sx::einv_status_not_xml, "not XML", CheckResult::PdfInvalid},
    {StatusOf::Document, sx::einv_status_err_xml_ns, "namespace error", CheckResult::PdfInvalid},
    {StatusOf::Document, sx::einv_status_err_xml_root, "XML root error", CheckResult::PdfInvalid},
    {StatusOf::Document, sx::einv_status_err_unk_prof, "unknown profile", CheckResult::PdfInvalid},
    {StatusOf::Document, sx::einv_status_err_xml_inv, "invoice error", CheckResult::PdfInvalid},
    {StatusOf::EmbeddedXml, sx::einv_status_not_xml, "no valid XML", CheckResult::PdfInvalid},
    {StatusOf::XmlFile, sx::einv_status_not_xml, "no valid XML file", CheckResult::XmlInvalid},
    {StatusOf::EmbeddedXml, sx::einv_status_err_xml_ns, "XML namespaces are not conform", CheckResult::PdfInvalid},
    {StatusOf::XmlFile, sx::einv_status_err_xml_ns, "XML namespaces are not conform", CheckResult::XmlInvalid},
    {StatusOf::EmbeddedXml, sx::einv_status_err_xml_root, "invalid root node name", CheckResult::PdfInvalid},
    {StatusOf::XmlFile, sx::einv_status_err_xml_root, "invalid root node name", CheckResult::XmlInvalid},
    {StatusOf::EmbeddedXml, sx::einv_status_err_unk_prof, "unknown profile identificator", CheckResult::PdfInvalid},
    {StatusOf::XmlFile, sx::einv_status_err_unk_prof, "unknown profile identificator", CheckResult::XmlInvalid},
    {StatusOf::EmbeddedXml, sx::einv_status_err_xml_inv, "XML structure is not conform", CheckResult::PdfInvalid},
    {StatusOf::XmlFile, sx::einv_status_err_xml_inv, "XML structure is not conform", CheckResult::XmlInvalid},
};

// Linear scan; null when no row fits, and callers then build a text from the number.
const StatusRow* FindStatus(StatusOf of, uint32_t status) {
    for (const StatusRow& row : kStatusTable) {
        if (row.of == of && row.status == status) return &row;
    }
    return nullptr;
}

struct StandardRow {
    uint32_t standard;
    const char* text;
};

constexpr StandardRow kStandardTable[] = {
    {sx::einv_standard_zugferd, "ZUGFeRD 1.0 - Standard"},
    {sx::einv_standard_zugferd20, "ZUGFeRD 2.0 - Standard"},
    {sx::einv_standard_facturx, "ZUGFeRD 2.x or Factur-X - Standard"},
    {sx::einv_standard_xrechnung, "XRechnung 1.2 - Standard"},
    {sx::einv_standard_xrechnung20, "XRechnung 2.0 - Standard"},
    {sx::einv_standard_xrechnung21, "XRechnung 2.1 - Standard"},
    {sx::einv_standard_xrechnung22, "XRechnung 2.2 - Standard"},
    {sx::einv_standard_xrechnung23, "XRechnung 2.3 - Standard"},
    {sx::einv_standard_xrechnung30, "XRechnung 3.0 - Standard"},
};

}  // namespace

// A standard not in kStandardTable is shown as valid, Status followed by its number.
std::string StandardText(uint32_t standard) {
    for (const StandardRow& row : kStandardTable) {
        if (row.standard == standard) return row.text;
    }
    return "valid, Status " + plain::Digits(standard);
}

// Opens the invoice data on InvoiceXmlStream and sets the status text as
// `of` says; an XML file is read from its start again for UBL. True when
// an invoice was imported: a valid one, or UBL the import accepted.
bool Checker::OpenInvoiceData(bool xmlFile) {
    // Opened with an unknown standard, so the returned status alone picks the branch below.
    InvoiceStatus = InvoiceData->Open(InvoiceXmlStream, sx::einv_standard_unknown);
    switch (InvoiceStatus) {
        // Data is imported again with einv_options_ubl_codes; a nonzero import status counts as
        // accepted and is appended, so status 3 gives UBL syntax (3), while 0 leaves UBL syntax
        // and returns false.
        case sx::einv_status_ubl_syntax:
            InvoiceStatusText = "UBL syntax";
            if (xmlFile) InvoiceXmlStream->Reset();
            InvoiceImportStatus = InvoiceData->OpenDataOpt(InvoiceXmlStream, sx::einv_options_ubl_codes);
            if (InvoiceImportStatus != 0) InvoiceStatusText += " (" + plain::Digits(InvoiceImportStatus) + ")";
            return InvoiceImportStatus != 0;
        case sx::einv_status_valid:
            // The import status from OpenData is stored but not tested: a valid status always
            // returns true.
            InvoiceImportStatus = InvoiceData->OpenData(InvoiceXmlStream);
            InvoiceStandard = InvoiceData->Standard();
            InvoiceStatusText = StandardText(InvoiceStandard);
            return true;
        default:
            if (const StatusRow* row = FindStatus(xmlFile ? StatusOf::XmlFile : StatusOf::EmbeddedXml, InvoiceStatus)) {
                InvoiceStatusText = row->text;
            } else {
                // A status the table lacks still gets a text carrying its number.
                InvoiceStatusText = "invoice_status " + plain::Digits(InvoiceStatus);
            }
            return false;
    }
}

// Each check starts without the document (and, for XML, the data) of the
// check before: whatever is read after a check, its findings included,
// belongs to the file just checked, also when the check stops early.
CheckResult Checker::CheckEInvoice(const std::string& fileName) {
    // The result follows how far the check got: PdfNoInvoice until the file is open, Unchecked
    // once it is, PdfInvalid once an XML stream exists; an exception always gives PdfInvalid with
    // ErrorText as the status text.
    CheckResult result = CheckResult::PdfNoInvoice;
    InvoiceDocument.reset();
    try {
        InvoiceFileStream = Factory().CreateReadStream(fileName);
        if (!InvoiceFileStream) {
            InvoiceStatusText = "file could not be opened";
            return CheckResult::PdfNoInvoice;
        }
        result = CheckResult::Unchecked;
        InvoiceDocument = Factory().CreateEInvoiceDocument();
        InvoiceStatus = InvoiceDocument->Open(InvoiceFileStream, sx::einv_options_check_xml);
        // A Document row gives both text and result; a status without a row counts as an invalid
        // PDF.
        if (InvoiceStatus != sx::einv_status_valid) {
            if (const StatusRow* row = FindStatus(StatusOf::Document, InvoiceStatus)) {
                InvoiceStatusText = row->text;
                return row->result;
            }
            InvoiceStatusText = "xml Status " + plain::Digits(InvoiceStatus);
            return CheckResult::PdfInvalid;
        }
        InvoiceXmlStream = Factory().CreateSequentialStream();
        if (!InvoiceXmlStream) {
            InvoiceStatusText = "embedded XML could not be read";
            return CheckResult::Unchecked;
        }
        result = CheckResult::PdfInvalid;
        // The embedded invoice is read into InvoiceXmlStream, which OpenInvoiceData then reads
        // without resetting it.
        InvoiceDocument->GetInvoice(InvoiceXmlStream);
        InvoiceData = InvoiceDocument->CreateInvoice();
        const bool imported = OpenInvoiceData(false);
        // PdfValid needs both an accepted import and a description in the invoice data.
        result =
            imported && InvoiceData && InvoiceData->Description() ? CheckResult::PdfValid : CheckResult::PdfInvalid;
    } catch (const std::exception& e) {
        InvoiceStatusText = ErrorText(fileName, e);
        result = CheckResult::PdfInvalid;
    }
    return result;
}

CheckResult Checker::CheckXmlInvoice(const std::string& fileName) {
    // The result depends on whether the data has a description, not on what OpenInvoiceData
    // returns; an unreadable file gives XmlInvalid with its own status text.
    CheckResult result = CheckResult::XmlValid;
    InvoiceDocument.reset();
    InvoiceData.reset();
    try {
        InvoiceXmlStream = Factory().CreateReadStream(fileName);
        if (!InvoiceXmlStream) {
            InvoiceStatusText = "parsing of XML failed";
            return CheckResult::XmlInvalid;
        }
        InvoiceDocument = Factory().CreateEInvoiceDocument();
        InvoiceData = InvoiceDocument->CreateInvoice();
        OpenInvoiceData(true);
        result = InvoiceData->Description() ? CheckResult::XmlValid : CheckResult::XmlInvalid;
    } catch (const std::exception& e) {
        InvoiceStatusText = ErrorText(fileName, e);
        result = CheckResult::XmlInvalid;
    }
    return result;
}

// Uses the same default folder as InitPdfXpansion.
bool RenderXmlInvoice(const std::string& xmlFile, const std::string& pdfFile) {
    return RenderXmlInvoice(xmlFile, pdfFile, AppDir() / "lib" / "softXpansion" / "");
}

namespace {

// Lays out `data` through the template of `folder` into pdfFile; when no
// rendering can be made, pdfFile becomes a copy of viz-error.pdf (false).
bool RenderData(const Ref<sx::EInvoice_IInvoiceData>& data, const std::string& pdfFile,
                const std::filesystem::path& folder) {
    bool rendered = false;
    {
        Ref<sx::SX_ISequentialStream> templ = Factory().CreateReadStream((folder / "act.invtpl").string());
        // Needs data, a readable act.invtpl template in folder and a data model; otherwise nothing
        // is written and the error PDF is copied instead.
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
    // A rendering that was written but is absent afterwards is raised as an error rather than
    // returned as false.
    if (rendered && !std::filesystem::exists(pdfFile, ec)) {
        throw sx::ESxError("Die Darstellung konnte nicht geschrieben werden: " + pdfFile);
    }
    if (!rendered) {
        std::error_code ignored;
        // Copy errors are ignored, so after a false return pdfFile may not exist.
        std::filesystem::copy_file(folder / "viz-error.pdf", pdfFile, std::filesystem::copy_options::overwrite_existing,
                                   ignored);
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
        // Only an import recognised as standard CII or UBL is rendered; any other import status,
        // or an unreadable xmlFile, leaves data empty and yields the error PDF.
        if (imported != sx::einv_imp_stat_std_cii && imported != sx::einv_imp_stat_std_ubl) data.reset();
    }
    return RenderData(data, pdfFile, folder);
}

void Checker::RenderCheckedInvoice(const std::string& pdfFile) const {
    // Uses the data kept by the last Check, which ReleaseCheckObjects leaves in place; after
    // Release the data is empty and the error PDF is written.
    RenderData(InvoiceData, pdfFile, AppDir() / "lib" / "softXpansion" / "");
}

CheckOutcome Checker::Check(const std::string& fileName, DocumentKind kind) {
    CheckOutcome o;
    o.kind = kind;
    // Status text and XML stream are cleared first so neither carries over from the previous
    // check.
    InvoiceStatusText.clear();
    InvoiceXmlStream.reset();
    if (kind == DocumentKind::Pdf) {
        o.result = CheckEInvoice(fileName);
        // Findings come from the document for a PDF and from the invoice data for XML; any other
        // kind runs no check.
        if (InvoiceDocument) o.findings = InvoiceDocument->Findings();
    } else if (kind == DocumentKind::Xml) {
        o.result = CheckXmlInvoice(fileName);
        if (InvoiceData) o.findings = InvoiceData->Findings();
    }
    o.statusText = InvoiceStatusText;
    // A failing summary is stored in summaryError rather than thrown, so the outcome and its
    // findings still reach the caller.
    if (o.valid()) {
        o.standard = InvoiceData->Standard();
        try {
            GetInvoiceSummary(o.summary);
        } catch (...) {
            o.summaryError = std::current_exception();
        }
    }
    // Drops the stream and document objects; InvoiceData stays for RenderCheckedInvoice until
    // Release.
    ReleaseCheckObjects();
    return o;
}

sx::pdfa::Verdict CheckPdfaFile(const std::string& fileName) {
    Ref<sx::SX_ISequentialStream> stream = Factory().CreateReadStream(fileName);
    // A file that cannot be opened gives a verdict whose only finding is an error for PDF.
    if (!stream) {
        sx::pdfa::Verdict v;
        v.findings.push_back({"PDF", sx::Severity::Error, "Die Datei kann nicht geöffnet werden", ""});
        return v;
    }
    return Factory().CreatePdfaValidator()->Validate(stream);
}

std::string FormatInvoiceDate(const sx::sx_time& d) {
    char text[32];
    // Fields are zero padded to four, two and two digits.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(d.wYear), unsigned(d.wMonth), unsigned(d.wDay));
    return text;
}

namespace {

const char* DocumentTypeOf(uint32_t code) {
    // Built once on first call; a code in neither set returns null, and GetInvoiceSummary then
    // adds no DocumentType.
    static const std::set<uint32_t> invoices = {
        71,  80,  82,  84,  102, 130, 202, 203, 204, 211, 218, 219, 295, 325, 326, 331, 380, 382, 383, 384, 385, 386,
        387, 388, 389, 390, 393, 394, 395, 456, 457, 527, 553, 575, 623, 633, 751, 780, 817, 870, 875, 876, 877, 935};
    static const std::set<uint32_t> credits = {81, 83, 261, 262, 296, 308, 381, 396, 420, 458, 532};
    if (invoices.count(code)) return "Rechnung";
    if (credits.count(code)) return "Gutschrift";
    return nullptr;
}

// Two decimals with a decimal point, no grouping, whatever the user's locale.
std::string FormatAmount(double amount) { return plain::Fixed(amount, 2); }

}  // namespace

void Checker::GetInvoiceSummary(std::map<std::string, std::string>& summary) const {
    // A second pair under an existing key is left out.
    auto Add = [&summary](const std::string& key, const std::string& value) { summary.emplace(key, value); };
    // Each early return leaves the summary with the entries added so far.
    if (!InvoiceData) return;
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
                // Spaces are removed, and an IBAN that is empty after that is left out.
                const std::string iban = ReplaceText(" ", "", account->IBAN());
                if (!iban.empty()) Add("Iban", iban);
            }
            if (auto institution = means->GetCreditorInstitution(false)) Add("Bic", institution->BIC());
        }
    }
    if (auto agreement = transaction->Agreement()) {
        if (auto seller = agreement->GetSeller(false)) {
            Add("Sender", seller->Name());
            // Only the first two tax IDs are read; an FC one becomes TaxNumber and a VA one
            // SenderVatId, and with two of the same format the first is kept.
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

// Leaves InvoiceData and the status text in place; Release clears those too.
void Checker::ReleaseCheckObjects() {
    InvoiceFileStream.reset();
    InvoiceDocument.reset();
    InvoiceXmlStream.reset();
}

void Checker::Release() {
    ReleaseCheckObjects();
    InvoiceData.reset();
    InvoiceStatusText.clear();
}

}  // namespace qdx::einv
