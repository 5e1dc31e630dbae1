// The e-invoice toolkit's interfaces. The program reaches the toolkit only
// through these: the module is loaded at run time and its exported function
// EntryPoint() hands out the IApplication. Objects are reference-counted
// (std::shared_ptr); an absent element is an empty reference. Every failure
// is an ESxError.
#pragma once

#include "base/Errors.h"
#include "base/Finding.h"
#include "base/Statuses.h"
#include "model/Invoice.h"
#include "pdfa/Verdict.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sx {

template <class T>
using Ref = std::shared_ptr<T>;

struct sx_time {
    uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0, wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

enum EInvoice_tax_id : uint32_t {
    tax_id_unknown = 0,
    tax_id_VAT = 1,
    tax_id_GST = 2,
    tax_id_FC = 17987,  // 'F' << 8 | 'C'
    tax_id_VA = 22081,  // 'V' << 8 | 'A'
};

inline constexpr uint32_t einv_options_check_xml = 1;
inline constexpr uint32_t einv_options_ubl_codes = 128;

class SX_ISequentialStream {
public:
    virtual ~SX_ISequentialStream() = default;
    virtual size_t Read(void* buffer, size_t size) = 0;
    virtual void Write(const void* data, size_t size) = 0;
    virtual void Reset() = 0;  // back to the start
    // Everything the stream holds from its start, whatever its position.
    virtual const std::string& Contents() = 0;
    // The file a read stream was opened on; empty for other streams.
    virtual std::string Name() const { return {}; }
};

class EInvoice_IDateTime {
public:
    virtual ~EInvoice_IDateTime() = default;
    virtual sx_time Date() const = 0;
};

class EInvoice_IAmount {
public:
    virtual ~EInvoice_IAmount() = default;
    virtual double Amount() const = 0;
};

class EInvoice_ITaxID {
public:
    virtual ~EInvoice_ITaxID() = default;
    virtual std::string id() const = 0;
    virtual EInvoice_tax_id Format() const = 0;
};

class EInvoice_IParty {
public:
    virtual ~EInvoice_IParty() = default;
    virtual std::string Name() const = 0;
    virtual std::string id() const = 0;
    virtual Ref<EInvoice_ITaxID> GetTaxID(bool create, int index) = 0;
};

class EInvoice_IAgreement {
public:
    virtual ~EInvoice_IAgreement() = default;
    virtual Ref<EInvoice_IParty> GetSeller(bool create) = 0;
    virtual Ref<EInvoice_IParty> GetBuyer(bool create) = 0;
};

class EInvoice_ICreditorAccount {
public:
    virtual ~EInvoice_ICreditorAccount() = default;
    virtual std::string IBAN() const = 0;
};

class EInvoice_ICreditorInstitution {
public:
    virtual ~EInvoice_ICreditorInstitution() = default;
    virtual std::string BIC() const = 0;
};

class EInvoice_IPaymentMeans {
public:
    virtual ~EInvoice_IPaymentMeans() = default;
    virtual Ref<EInvoice_ICreditorAccount> GetCreditorAccount(bool create) = 0;
    virtual Ref<EInvoice_ICreditorInstitution> GetCreditorInstitution(bool create) = 0;
};

class EInvoice_IMonetarySummation {
public:
    virtual ~EInvoice_IMonetarySummation() = default;
    virtual Ref<EInvoice_IAmount> GetGrandTotal(bool create, int index) = 0;
};

class EInvoice_ISettlement {
public:
    virtual ~EInvoice_ISettlement() = default;
    virtual Ref<EInvoice_IMonetarySummation> GetMonetarySummation(bool create) = 0;
    virtual Ref<EInvoice_IPaymentMeans> GetPaymentMeans(bool create, int index) = 0;
};

class EInvoice_ITransaction {
public:
    virtual ~EInvoice_ITransaction() = default;
    virtual Ref<EInvoice_ISettlement> Settlement() = 0;
    virtual Ref<EInvoice_IAgreement> Agreement() = 0;
};

class EInvoice_IInvoiceDescription {
public:
    virtual ~EInvoice_IInvoiceDescription() = default;
    virtual std::string id() const = 0;
    virtual uint32_t TypeCode() const = 0;
    virtual Ref<EInvoice_IDateTime> IssueTime() = 0;
};

class EInvoice_IInvoiceData {
public:
    virtual ~EInvoice_IInvoiceData() = default;
    // Checks the XML (standard 0: detect it) and returns the status.
    virtual EInvoice_einv_status Open(const Ref<SX_ISequentialStream>& stream, uint32_t standard) = 0;
    // Imports the invoice data.
    virtual EInvoice_einv_imp_stat OpenData(const Ref<SX_ISequentialStream>& stream) = 0;
    virtual EInvoice_einv_imp_stat OpenDataOpt(const Ref<SX_ISequentialStream>& stream, uint32_t options) = 0;
    // Lays the invoice out through the template into a PDF.
    virtual void ExportPDF(const Ref<SX_ISequentialStream>& templ, const Ref<SX_ISequentialStream>& pdf) = 0;

    virtual EInvoice_einv_standard Standard() const = 0;
    virtual Ref<EInvoice_IInvoiceDescription> Description() = 0;
    virtual Ref<EInvoice_ITransaction> Transaction() = 0;

    // Beyond the interfaces above: the whole model and the findings of Open.
    virtual const model::Invoice* Model() const = 0;  // null before an import
    virtual std::vector<Finding> Findings() const = 0;
};

class EInvoice_IInvoiceDocument {
public:
    virtual ~EInvoice_IInvoiceDocument() = default;
    // Checks a PDF (option einv_options_check_xml: the embedded XML too).
    virtual EInvoice_einv_status Open(const Ref<SX_ISequentialStream>& stream, uint32_t options) = 0;
    // Copies the embedded XML invoice into the stream.
    virtual void GetInvoice(const Ref<SX_ISequentialStream>& stream) = 0;
    virtual Ref<EInvoice_IInvoiceData> CreateInvoice() = 0;
    virtual std::vector<Finding> Findings() const = 0;
};

// Beyond the interfaces above: the PDF/A conformance of any PDF, judged
// against the part it claims (PDF/A-2b, PDF/A-3b).
class IPdfaValidator {
public:
    virtual ~IPdfaValidator() = default;
    virtual pdfa::Verdict Validate(const Ref<SX_ISequentialStream>& pdf) = 0;
};

class IAppFactory {
public:
    virtual ~IAppFactory() = default;
    virtual Ref<SX_ISequentialStream> CreateReadStream(const std::string& path) = 0;
    virtual Ref<SX_ISequentialStream> CreateWriteStream(const std::string& path) = 0;
    virtual Ref<SX_ISequentialStream> CreateSequentialStream() = 0;
    virtual Ref<EInvoice_IInvoiceDocument> CreateEInvoiceDocument() = 0;
    virtual Ref<IPdfaValidator> CreatePdfaValidator() = 0;
};

class ISettings {
public:
    virtual ~ISettings() = default;
    virtual std::string Version() const = 0;
};

class IApplication {
public:
    virtual ~IApplication() = default;
    virtual Ref<IAppFactory> Factory() = 0;
    virtual Ref<ISettings> Settings() = 0;
};

// Signature of the module's exported function "EntryPoint".
using EntryPointFunction = IApplication* (*)();

}  // namespace sx
