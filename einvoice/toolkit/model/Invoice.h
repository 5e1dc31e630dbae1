// One semantic model of an EN 16931 invoice (business terms BT-x, groups
// BG-x), filled from CII (D16B and the ZUGFeRD 1.0 schema) and from UBL
// (Invoice and CreditNote). Checks, summary and rendering read only this.
#pragma once

#include <string>
#include <vector>

namespace sx::model {

// An amount, quantity or percentage as written in the document.
struct Decimal {
    std::string text;  // empty: not present
    double value = 0;
    std::string currency;  // amounts only, when the document names it
    bool present() const { return !text.empty(); }
};

struct Identifier {
    std::string value;
    std::string scheme;
    bool present() const { return !value.empty(); }
};

struct Address {  // BG-5, BG-8, BG-12, BG-15
    std::string line1, line2, line3, city, postcode, subdivision, country;
    bool present() const { return !(line1 + line2 + line3 + city + postcode + subdivision + country).empty(); }
};

struct Contact {  // BG-6, BG-9
    std::string name, phone, email;
    bool present() const { return !(name + phone + email).empty(); }
};

struct TaxRegistration {
    std::string id;
    std::string scheme;  // "VA" VAT identifier, "FC" tax number
};

struct Party {  // BG-4, BG-7, BG-10, BG-11
    std::string name;  // BT-27, BT-44, BT-59, BT-62
    std::string tradingName;  // BT-28, BT-45
    std::vector<Identifier> ids;  // BT-29, BT-46, BT-60
    Identifier legalId;  // BT-30, BT-47, BT-61
    std::string legalInfo;  // BT-33
    std::vector<TaxRegistration> taxRegistrations;  // BT-31, BT-32, BT-48, BT-63
    Identifier electronicAddress;  // BT-34, BT-49
    Address address;
    bool addressGiven = false;  // the postal address element is there
    bool given = false;  // the party element is there
    Contact contact;
    bool present() const { return !name.empty() || !ids.empty() || legalId.present() || !taxRegistrations.empty(); }
};

struct Note {  // BG-1
    std::string subjectCode, text;
};

struct DocumentReference {  // BG-3 preceding invoices, BG-24 attachments, BT-17/18
    std::string id, issueDate, typeCode, scheme, description, uri, filename, mimeCode;
    size_t binarySize = 0;  // embedded attachment size in bytes (decoded)
    bool binary = false;  // an embedded object is there
};

struct Period {  // BG-14, BG-26
    std::string start, end;
    bool given = false;  // the period element is there
    bool present() const { return !start.empty() || !end.empty(); }
};

struct Delivery {  // BG-13
    std::string partyName;  // BT-70
    Identifier locationId;  // BT-71
    std::string date;  // BT-72
    Address address;  // BG-15
    bool addressGiven = false;
    bool present() const { return !partyName.empty() || locationId.present() || !date.empty() || address.present(); }
};

struct PaymentMeans {  // BG-16
    std::string typeCode;  // BT-81
    std::string text;  // BT-82
    std::string remittance;  // BT-83
    std::string iban;  // BT-84 (the account identifier, IBAN or other)
    bool accountIsIban = false;  // BT-84 is an IBAN (CII: IBANID; UBL: an identifier of IBAN form)
    std::string accountScheme;  // what a non-IBAN account is (UBL: the identifier's scheme)
    std::string accountName;  // BT-85
    std::string bic;  // BT-86
    std::string cardNumber;  // BT-87
    std::string cardHolder;  // BT-88
    std::string mandateId;  // BT-89
    std::string debitedAccount;  // BT-91
    bool creditTransfer = false;  // BG-17 given (the payee's account element)
    bool card = false;  // BG-18 given
};

// One payment term: the text (BT-20), its due date (BT-9) and, in the
// EXTENDED profile, several terms with a partial amount, discount and
// penalty each.
struct PaymentTerm {
    std::string description;  // BT-20
    std::string dueDate;  // BT-9
    std::string mandateId;  // BT-89
    Decimal partialAmount;
    struct Rate {  // discount (Skonto) or penalty terms
        std::string basisDate;
        Decimal days, base, percent, amount;
        bool present() const {
            return days.present() || base.present() || percent.present() || amount.present() || !basisDate.empty();
        }
    } discount, penalty;
};

struct AllowanceCharge {  // BG-20, BG-21, BG-27, BG-28
    bool charge = false;
    Decimal amount, base, percent;
    std::string vatCategory;
    Decimal vatRate;
    std::string reason, reasonCode;
};

struct VatBreakdown {  // BG-23
    Decimal taxable, tax;
    std::string category;
    Decimal rate;
    std::string exemptionReason, exemptionCode;
};

struct Totals {  // BG-22
    Decimal lineTotal, allowanceTotal, chargeTotal, taxExclusive;
    Decimal taxTotal, taxTotalAccounting;  // BT-110 (invoice currency), BT-111 (VAT accounting currency)
    Decimal taxInclusive, prepaid, rounding, payable;
    int taxTotalsInCurrency = 0;  // how often BT-110 is given in the invoice currency
    Decimal thirdPartyPaid;  // XRechnung extension: payments by third parties (BG-DEX-09)
};

struct ThirdPartyPayment {  // BG-DEX-09, one payment by a third party
    std::string type;  // BT-DEX-001
    Decimal amount;  // BT-DEX-002
    std::string description;  // BT-DEX-003
};

struct ItemAttribute {  // BG-32
    std::string name, value;
};

// A price's allowance (BT-147) or, in EXTENDED, a further allowance or charge.
struct PriceAdjustment {
    bool charge = false;
    Decimal amount;
};

struct Line {  // BG-25
    std::string id;  // BT-126
    std::string note;  // BT-127
    Identifier objectId;  // BT-128
    Decimal quantity;  // BT-129
    std::string unit;  // BT-130
    Decimal netAmount;  // BT-131
    std::string orderLineRef;  // BT-132
    std::string accountingRef;  // BT-133
    Period period;  // BG-26
    std::vector<AllowanceCharge> allowancesCharges;
    Decimal netPrice, grossPrice, priceBaseQuantity;  // BG-29
    std::vector<PriceAdjustment> priceAdjustments;  // BT-147, each one given
    std::string priceBaseUnit;
    std::string vatCategory;  // BT-151
    Decimal vatRate;  // BT-152
    std::string itemName, itemDescription, sellerItemId, buyerItemId;  // BG-31
    Identifier standardItemId;
    std::vector<Identifier> classifications;
    std::string originCountry;
    std::vector<ItemAttribute> attributes;
    // XRechnung extension (UBL SubInvoiceLine / SubCreditNoteLine): the
    // parts of this line, already contained in its amount; outside BG-25.
    std::vector<Line> subLines;
};

enum class Syntax { None, CII, CII_ZUGFeRD1, UBL_Invoice, UBL_CreditNote };

struct Invoice {
    Syntax syntax = Syntax::None;
    std::string specificationId;  // BT-24
    std::string businessProcess;  // BT-23
    std::string number;  // BT-1
    std::string issueDate;  // BT-2, YYYY-MM-DD
    std::string typeCode;  // BT-3
    std::string currency;  // BT-5
    std::string taxCurrency;  // BT-6
    std::string taxPointDate;  // BT-7
    std::string taxPointCode;  // BT-8
    std::string dueDate;  // BT-9
    std::string buyerReference;  // BT-10
    std::string projectRef;  // BT-11
    std::string contractRef;  // BT-12
    std::string orderRef;  // BT-13
    std::string salesOrderRef;  // BT-14
    std::string receivingAdviceRef;  // BT-15
    std::string despatchAdviceRef;  // BT-16
    std::string tenderRef;  // BT-17
    std::vector<Identifier> invoicedObjectRefs;  // BT-18, each one given
    std::string accountingRef;  // BT-19
    std::string paymentTerms;  // BT-20, all terms' texts, one per line
    std::vector<PaymentTerm> terms;  // the terms one by one
    std::vector<Note> notes;
    std::vector<DocumentReference> precedingInvoices;
    Party seller, buyer, payee, taxRepresentative;
    Delivery delivery;
    Period period;
    std::string creditorId;  // BT-90
    std::vector<PaymentMeans> paymentMeans;
    std::vector<AllowanceCharge> allowancesCharges;
    // Logistics service charges of ZUGFeRD 1.0 and the EXTENDED profile
    // (SpecifiedLogisticsServiceCharge): charges outside BG-21, already
    // contained in the charge total BT-108.
    std::vector<AllowanceCharge> logisticsCharges;
    Totals totals;
    std::vector<ThirdPartyPayment> thirdPartyPayments;
    std::vector<VatBreakdown> vat;
    std::vector<Line> lines;
    std::vector<DocumentReference> attachments;
    // Remarks of the syntax reader on constructs EN 16931 leaves unused
    // (rule identifier, message); they become warnings.
    std::vector<std::pair<std::string, std::string>> syntaxRemarks;
};

}  // namespace sx::model
