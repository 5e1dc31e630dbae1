#include "api/Objects.h"
#include "api/Views.h"

#include "pdf/PdfAnalysis.h"
#include "render/InvoiceView.h"
#include "render/RenderLoader.h"
#include "xml/XmlAnalysis.h"
#include "xml/XmlDoc.h"

namespace sx {

namespace {

void RequireStream(const Ref<SX_ISequentialStream>& stream) {
    if (!stream) throw ESxError("Kein Stream übergeben");
}

class InvoiceData : public EInvoice_IInvoiceData {
public:
    // `embedded`: the analysis of the invoice embedded in the PDF these data
    // come from; the same bytes are taken from it instead of analysed again.
    InvoiceData(EInvoice_einv_standard hint, std::shared_ptr<const pdf::PdfAnalysis> embedded)
            : hint_(hint), embedded_(std::move(embedded)) {}

    EInvoice_einv_status Open(const Ref<SX_ISequentialStream>& stream, uint32_t) override {
        RequireStream(stream);
        xml::XmlAnalysis a = Analyse(stream->Contents());
        Take(a);
        return a.status;
    }

    EInvoice_einv_imp_stat OpenData(const Ref<SX_ISequentialStream>& stream) override { return Import(stream); }

    EInvoice_einv_imp_stat OpenDataOpt(const Ref<SX_ISequentialStream>& stream, uint32_t) override {
        // einv_options_ubl_codes: UBL code values are read as they stand, which
        // is what the reader does anyway.
        return Import(stream);
    }

    void ExportPDF(const Ref<SX_ISequentialStream>& templ, const Ref<SX_ISequentialStream>& pdf) override {
        RequireStream(templ);
        RequireStream(pdf);
        if (!model_) throw ESxError("Es wurden keine Rechnungsdaten eingelesen");
        std::string html;
        try {
            html = render::Expand(templ->Contents(), render::BuildView(*model_));
        } catch (const render::EInvalidTemplate& e) {
            throw ESxError(e.what());
        }
        const std::string bytes =
            render::RenderPdf(html, {render::DocumentTypeName(model_->typeCode) + " " + model_->number, true});
        pdf->Write(bytes.data(), bytes.size());
    }

    EInvoice_einv_standard Standard() const override { return standard_; }
    Ref<EInvoice_IInvoiceDescription> Description() override { return MakeDescription(model_); }
    Ref<EInvoice_ITransaction> Transaction() override { return MakeTransaction(model_); }
    const model::Invoice* Model() const override { return model_.get(); }
    std::vector<Finding> Findings() const override { return findings_; }

private:
    // An import of the bytes Open has just analysed and taken (the usual
    // sequence of a check) does not parse and validate them again.
    EInvoice_einv_imp_stat Import(const Ref<SX_ISequentialStream>& stream) {
        RequireStream(stream);
        const std::string& contents = stream->Contents();
        const bool taken = analysed_ && contents == analysedContents_;
        xml::XmlAnalysis a;
        if (!taken) {
            // Imported to be read or laid out, not judged: no schema, no rules.
            a = xml::ImportXml(contents);
            Remember(contents, a);
        }
        if (analysedKind_ == xml::Kind::CiiOrder) return einv_imp_stat_cii_order;
        if (!analysedHasModel_) return einv_imp_stat_not_xml;
        if (!taken) Take(a);
        return analysedKind_ == xml::Kind::Ubl ? einv_imp_stat_std_ubl : einv_imp_stat_std_cii;
    }

    // Analyses the bytes and remembers what they were and what they are.
    xml::XmlAnalysis Analyse(const std::string& contents) {
        xml::XmlAnalysis a = embedded_ && embedded_->xmlAnalysis && embedded_->xml == contents
                                 ? *embedded_->xmlAnalysis
                                 : xml::AnalyzeXml(contents);
        Remember(contents, a);
        return a;
    }

    // Bytes beyond the size an XML document may have were refused unread:
    // they are not copied to be remembered.
    void Remember(const std::string& contents, const xml::XmlAnalysis& a) {
        analysed_ = contents.size() <= xml::kMaxXmlBytes;
        if (analysed_) analysedContents_ = contents;
        else analysedContents_.clear();
        analysedKind_ = a.kind;
        analysedHasModel_ = a.hasModel;
    }

    void Take(xml::XmlAnalysis& a) {
        standard_ = a.standard;
        // The metadata of a hybrid PDF tell the family that the XML's
        // identifier leaves open.
        if (hint_ == einv_standard_zugferd20 &&
            (standard_ == einv_standard_en16931 || standard_ == einv_standard_facturx ||
             standard_ == einv_standard_cii_family)) {
            standard_ = einv_standard_zugferd20;
        } else if (hint_ == einv_standard_facturx && standard_ == einv_standard_en16931) {
            standard_ = einv_standard_facturx;
        }
        findings_ = std::move(a.findings);
        if (a.hasModel) model_ = std::make_shared<const model::Invoice>(std::move(a.invoice));
    }

    EInvoice_einv_standard hint_;
    std::shared_ptr<const pdf::PdfAnalysis> embedded_;
    bool analysed_ = false;
    std::string analysedContents_;
    xml::Kind analysedKind_ = xml::Kind::None;
    bool analysedHasModel_ = false;
    EInvoice_einv_standard standard_ = einv_standard_unknown;
    std::shared_ptr<const model::Invoice> model_;
    std::vector<Finding> findings_;
};

class InvoiceDocument : public EInvoice_IInvoiceDocument {
public:
    EInvoice_einv_status Open(const Ref<SX_ISequentialStream>& stream, uint32_t options) override {
        RequireStream(stream);
        analysis_ = std::make_shared<const pdf::PdfAnalysis>(
            pdf::AnalyzePdf(stream->Contents(), (options & einv_options_check_xml) != 0, stream->Name()));
        return analysis_->status;
    }

    void GetInvoice(const Ref<SX_ISequentialStream>& stream) override {
        RequireStream(stream);
        if (analysis_->xml.empty()) throw ESxError("Das Dokument enthält keine lesbare eingebettete Rechnung");
        stream->Write(analysis_->xml.data(), analysis_->xml.size());
    }

    Ref<EInvoice_IInvoiceData> CreateInvoice() override {
        return std::make_shared<InvoiceData>(analysis_->standardHint, analysis_);
    }
    std::vector<Finding> Findings() const override { return analysis_->findings; }

private:
    // Shared with the invoice data made from this document, which take the
    // embedded invoice's analysis instead of analysing it again.
    std::shared_ptr<const pdf::PdfAnalysis> analysis_ = std::make_shared<const pdf::PdfAnalysis>();
};

class PdfaValidator : public IPdfaValidator {
public:
    pdfa::Verdict Validate(const Ref<SX_ISequentialStream>& pdf) override {
        RequireStream(pdf);
        return pdf::CheckPdfa(pdf->Contents(), pdf->Name());
    }
};

class Factory : public IAppFactory {
public:
    Ref<SX_ISequentialStream> CreateReadStream(const std::string& path) override { return OpenReadStream(path); }
    Ref<SX_ISequentialStream> CreateWriteStream(const std::string& path) override { return OpenWriteStream(path); }
    Ref<SX_ISequentialStream> CreateSequentialStream() override { return NewMemoryStream(); }
    Ref<EInvoice_IInvoiceDocument> CreateEInvoiceDocument() override { return NewInvoiceDocument(); }
    Ref<IPdfaValidator> CreatePdfaValidator() override { return std::make_shared<PdfaValidator>(); }
};

class Settings : public ISettings {
public:
    std::string Version() const override { return "1.0"; }
};

class Application : public IApplication {
public:
    Ref<IAppFactory> Factory() override { return factory_; }
    Ref<ISettings> Settings() override { return settings_; }

private:
    Ref<IAppFactory> factory_ = std::make_shared<class Factory>();
    Ref<ISettings> settings_ = std::make_shared<class Settings>();
};

}  // namespace

Ref<EInvoice_IInvoiceDocument> NewInvoiceDocument() { return std::make_shared<InvoiceDocument>(); }
IApplication* CreateApplication() { return new Application; }

}  // namespace sx
