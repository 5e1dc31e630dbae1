// The description, transaction, settlement and agreement objects: views on
// one invoice model, sharing its ownership.
#include "api/Views.h"
#include "PlainText.h"

#include <cstdlib>

namespace sx {

namespace {

using Model = std::shared_ptr<const model::Invoice>;

class DateTimeView : public EInvoice_IDateTime {
public:
    explicit DateTimeView(std::string iso) : iso_(std::move(iso)) {}
    // Date reads the year, month and day fields only when the text has at least ten characters
    // with hyphens at positions 4 and 7, otherwise it returns t as constructed. Characters past
    // the tenth, such as a time of day, are ignored. A field that ParseInt rejects becomes 0.
    sx_time Date() const override {
        sx_time t;
        if (iso_.size() >= 10 && iso_[4] == '-' && iso_[7] == '-') {
            const std::string_view iso(iso_);
            t.wYear = plain::ParseInt<uint16_t>(iso.substr(0, 4)).value_or(0);
            t.wMonth = plain::ParseInt<uint16_t>(iso.substr(5, 2)).value_or(0);
            t.wDay = plain::ParseInt<uint16_t>(iso.substr(8, 2)).value_or(0);
        }
        return t;
    }

private:
    std::string iso_;
};

class AmountView : public EInvoice_IAmount {
public:
    // m_ keeps the invoice alive that d_ lies in.
    AmountView(Model m, const model::Decimal& d) : m_(std::move(m)), d_(d) {}
    // Amount returns the parsed value even when the text is empty, so a caller should only hand
    // out this view for a present Decimal, as GetGrandTotal does.
    double Amount() const override { return d_.value; }

private:
    Model m_;
    const model::Decimal& d_;
};

class TaxIDView : public EInvoice_ITaxID {
public:
    // As in AmountView, m_ is held only so that the invoice containing r_ outlives this view.
    TaxIDView(Model m, const model::TaxRegistration& r) : m_(std::move(m)), r_(r) {}
    std::string id() const override { return r_.id; }
    // The scheme is compared exactly, so "va" or a scheme with spaces gives tax_id_unknown.
    EInvoice_tax_id Format() const override {
        if (r_.scheme == "VA") return tax_id_VA;
        if (r_.scheme == "FC") return tax_id_FC;
        return tax_id_unknown;
    }

private:
    Model m_;
    const model::TaxRegistration& r_;
};

class PartyView : public EInvoice_IParty {
public:
    PartyView(Model m, const model::Party& p) : m_(std::move(m)), p_(p) {}
    std::string Name() const override { return p_.name; }
    // Only the first of the party's identifiers is given; with none the result is an empty string.
    std::string id() const override { return p_.ids.empty() ? std::string() : p_.ids.front().value; }
    // The bool argument is ignored. A negative index or one past the end gives null; index counts
    // taxRegistrations in their stored order.
    Ref<EInvoice_ITaxID> GetTaxID(bool, int index) override {
        if (index < 0 || static_cast<size_t>(index) >= p_.taxRegistrations.size()) return nullptr;
        return std::make_shared<TaxIDView>(m_, p_.taxRegistrations[static_cast<size_t>(index)]);
    }

private:
    Model m_;
    const model::Party& p_;
};

class AgreementView : public EInvoice_IAgreement {
public:
    explicit AgreementView(Model m) : m_(std::move(m)) {}
    // A view exists only when Party::present() holds (a name, an identifier, a legal identifier or
    // a tax registration). A party given with just an address yields null.
    Ref<EInvoice_IParty> GetSeller(bool) override {
        return m_->seller.present() ? std::make_shared<PartyView>(m_, m_->seller) : nullptr;
    }
    Ref<EInvoice_IParty> GetBuyer(bool) override {
        return m_->buyer.present() ? std::make_shared<PartyView>(m_, m_->buyer) : nullptr;
    }

private:
    Model m_;
};

class CreditorAccountView : public EInvoice_ICreditorAccount {
public:
    CreditorAccountView(Model m, const model::PaymentMeans& p) : m_(std::move(m)), p_(p) {}
    // Only an IBAN: another kind of account identifier is no IBAN.
    std::string IBAN() const override { return p_.accountIsIban ? p_.iban : std::string(); }

private:
    Model m_;
    const model::PaymentMeans& p_;
};

class CreditorInstitutionView : public EInvoice_ICreditorInstitution {
public:
    CreditorInstitutionView(Model m, const model::PaymentMeans& p) : m_(std::move(m)), p_(p) {}
    std::string BIC() const override { return p_.bic; }

private:
    Model m_;
    const model::PaymentMeans& p_;
};

class PaymentMeansView : public EInvoice_IPaymentMeans {
public:
    PaymentMeansView(Model m, const model::PaymentMeans& p) : m_(std::move(m)), p_(p) {}
    // The account view exists whenever BT-84 is non-empty, but its IBAN() is empty when that
    // identifier is not an IBAN.
    Ref<EInvoice_ICreditorAccount> GetCreditorAccount(bool) override {
        return p_.iban.empty() ? nullptr : std::make_shared<CreditorAccountView>(m_, p_);
    }
    Ref<EInvoice_ICreditorInstitution> GetCreditorInstitution(bool) override {
        return p_.bic.empty() ? nullptr : std::make_shared<CreditorInstitutionView>(m_, p_);
    }

private:
    Model m_;
    const model::PaymentMeans& p_;
};

class MonetarySummationView : public EInvoice_IMonetarySummation {
public:
    explicit MonetarySummationView(Model m) : m_(std::move(m)) {}
    Ref<EInvoice_IAmount> GetGrandTotal(bool, int index) override {
        // Only index 0 exists, and it is the tax-inclusive total.
        if (index != 0 || !m_->totals.taxInclusive.present()) return nullptr;
        return std::make_shared<AmountView>(m_, m_->totals.taxInclusive);
    }

private:
    Model m_;
};

class SettlementView : public EInvoice_ISettlement {
public:
    explicit SettlementView(Model m) : m_(std::move(m)) {}
    Ref<EInvoice_IMonetarySummation> GetMonetarySummation(bool) override {
        const model::Totals& t = m_->totals;
        // The summation view is returned when any one of these four totals is present, so its
        // GetGrandTotal can still be null when only taxInclusive is missing.
        const bool any =
            t.lineTotal.present() || t.taxExclusive.present() || t.taxInclusive.present() || t.payable.present();
        return any ? std::make_shared<MonetarySummationView>(m_) : nullptr;
    }
    Ref<EInvoice_IPaymentMeans> GetPaymentMeans(bool, int index) override {
        if (index < 0 || static_cast<size_t>(index) >= m_->paymentMeans.size()) return nullptr;
        return std::make_shared<PaymentMeansView>(m_, m_->paymentMeans[static_cast<size_t>(index)]);
    }

private:
    Model m_;
};

class TransactionView : public EInvoice_ITransaction {
public:
    explicit TransactionView(Model m) : m_(std::move(m)) {}
    // Settlement and Agreement never return null: each call makes a new view sharing the model,
    // and absent parts show up as null one level down.
    Ref<EInvoice_ISettlement> Settlement() override { return std::make_shared<SettlementView>(m_); }
    Ref<EInvoice_IAgreement> Agreement() override { return std::make_shared<AgreementView>(m_); }

private:
    Model m_;
};

class DescriptionView : public EInvoice_IInvoiceDescription {
public:
    explicit DescriptionView(Model m) : m_(std::move(m)) {}
    std::string id() const override { return m_->number; }
    uint32_t TypeCode() const override {
        const std::string& code = m_->typeCode;
        // At most nine characters are parsed, since every nine-digit number fits uint32_t
        // (999999999 < 4294967295). A longer code, or one ParseInt rejects, gives 0.
        if (code.size() > 9) return 0;
        return plain::ParseInt<uint32_t>(code).value_or(0);
    }
    // The view copies issueDate, so it is made even for an empty date; its Date then leaves the
    // fields unset.
    Ref<EInvoice_IDateTime> IssueTime() override { return std::make_shared<DateTimeView>(m_->issueDate); }

private:
    Model m_;
};

}  // namespace

// A null model gives a null view. Otherwise the view shares ownership of the model, and so does
// every view reached from it.
Ref<EInvoice_IInvoiceDescription> MakeDescription(const std::shared_ptr<const model::Invoice>& m) {
    return m ? std::make_shared<DescriptionView>(m) : nullptr;
}

Ref<EInvoice_ITransaction> MakeTransaction(const std::shared_ptr<const model::Invoice>& m) {
    return m ? std::make_shared<TransactionView>(m) : nullptr;
}

}  // namespace sx
