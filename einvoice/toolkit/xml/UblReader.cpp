// UBL 2.1 Invoice and CreditNote.
#include "PlainText.h"
#include "xml/Readers.h"
#include "xml/Values.h"

namespace sx::xml {

using namespace sx::model;

namespace {

// UBL has one element for any account identifier: an IBAN is told by its
// form (country code, two check digits, 11 to 30 letters or digits; blanks
// between groups allowed).
bool IbanForm(const std::string& id) {
    // Blanks are dropped and letters upper-cased before any check, so "de89 3704 0044 0532 0130
    // 00" is tested as "DE89370400440532013000" (22 characters) and passes; only the shape is
    // checked, not the check digits.
    std::string s;
    for (char ch : id) {
        if (ch != ' ') s += plain::ToUpper(ch);
    }
    // 15 to 34 covers the four leading characters plus the 11 to 30 that follow.
    if (s.size() < 15 || s.size() > 34) return false;
    auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!letter(s[0]) || !letter(s[1]) || !digit(s[2]) || !digit(s[3])) return false;
    for (size_t i = 4; i < s.size(); ++i) {
        if (!letter(s[i]) && !digit(s[i])) return false;
    }
    return true;
}

// A null node gives an all-empty Address; whether the element was there at all is recorded
// separately by the caller (addressGiven).
Address ReadAddress(const xmlNode* a) {
    Address out;
    if (a == nullptr) return out;
    out.line1 = Text(Child(a, "StreetName"));
    out.line2 = Text(Child(a, "AdditionalStreetName"));
    // Only the AddressLine/Line that Path reaches fills line3; StreetName and AdditionalStreetName
    // fill the first two lines.
    out.line3 = Text(Path(a, {"AddressLine", "Line"}));
    out.city = Text(Child(a, "CityName"));
    out.postcode = Text(Child(a, "PostalZone"));
    out.subdivision = Text(Child(a, "CountrySubentity"));
    out.country = Text(Path(a, {"Country", "IdentificationCode"}));
    return out;
}

// Reads one party; a null node yields a default Party with given unset, so callers can tell an
// absent party from an empty one. With nameFromLegalEntity (seller and buyer), RegistrationName
// wins and PartyName becomes the trading name only when it differs: PartyName "North Shop" and
// RegistrationName "North Ltd" give name "North Ltd" and trading name "North Shop". Without it
// (payee, tax representative), PartyName wins and RegistrationName is the fallback.
Party ReadParty(const xmlNode* p, bool nameFromLegalEntity) {
    Party out;
    if (p == nullptr) return out;
    out.given = true;
    const std::string partyName = Text(Path(p, {"PartyName", "Name"}));
    const xmlNode* legal = Child(p, "PartyLegalEntity");
    const std::string registrationName = Text(Child(legal, "RegistrationName"));
    if (nameFromLegalEntity && !registrationName.empty()) {
        out.name = registrationName;
        if (partyName != registrationName) out.tradingName = partyName;
    } else {
        out.name = partyName.empty() ? registrationName : partyName;
    }
    out.electronicAddress = IdentifierOf(Child(p, "EndpointID"));
    for (const xmlNode* id : Children(p, "PartyIdentification")) out.ids.push_back(IdentifierOf(Child(id, "ID")));
    out.legalId = IdentifierOf(Child(legal, "CompanyID"));
    out.legalInfo = Text(Child(legal, "CompanyLegalForm"));
    out.address = ReadAddress(Child(p, "PostalAddress"));
    // Set from the element's presence, not its content, so an empty PostalAddress still counts as
    // given.
    out.addressGiven = Child(p, "PostalAddress") != nullptr;
    for (const xmlNode* scheme : Children(p, "PartyTaxScheme")) {
        const std::string kind = Text(Path(scheme, {"TaxScheme", "ID"}));
        // A TaxScheme ID of exactly "VAT" becomes "VA"; every other value, an empty one included,
        // becomes "FC".
        out.taxRegistrations.push_back({Text(Child(scheme, "CompanyID")), kind == "VAT" ? "VA" : "FC"});
    }
    if (const xmlNode* c = Child(p, "Contact")) {
        out.contact.name = Text(Child(c, "Name"));
        out.contact.phone = Text(Child(c, "Telephone"));
        out.contact.email = Text(Child(c, "ElectronicMail"));
    }
    return out;
}

AllowanceCharge ReadAllowanceCharge(const xmlNode* ac) {
    AllowanceCharge out;
    // Only the exact text "true" marks a charge; any other value or a missing indicator reads as
    // an allowance.
    out.charge = Text(Child(ac, "ChargeIndicator")) == "true";
    out.amount = DecimalOf(Child(ac, "Amount"));
    out.base = DecimalOf(Child(ac, "BaseAmount"));
    out.percent = DecimalOf(Child(ac, "MultiplierFactorNumeric"));
    out.reason = Text(Child(ac, "AllowanceChargeReason"));
    out.reasonCode = Text(Child(ac, "AllowanceChargeReasonCode"));
    if (const xmlNode* cat = Child(ac, "TaxCategory")) {
        out.vatCategory = Text(Child(cat, "ID"));
        out.vatRate = DecimalOf(Child(cat, "Percent"));
    }
    return out;
}

Period ReadPeriod(const xmlNode* p) {
    Period out;
    if (p == nullptr) return out;
    out.given = true;
    out.start = Text(Child(p, "StartDate"));
    out.end = Text(Child(p, "EndDate"));
    return out;
}

// Reads one invoice or credit note line and, through the recursion over sub-lines, the whole
// nested tree below it; creditNote picks the quantity element and the sub-line element name.
Line ReadLine(const xmlNode* l, bool creditNote) {
    Line line;
    line.id = Text(Child(l, "ID"));
    line.note = Text(Child(l, "Note"));
    const xmlNode* q = Child(l, creditNote ? "CreditedQuantity" : "InvoicedQuantity");
    line.quantity = DecimalOf(q);
    // The unit comes from the unitCode attribute of the same quantity element that gave the
    // amount.
    line.unit = Attr(q, "unitCode");
    line.netAmount = DecimalOf(Child(l, "LineExtensionAmount"));
    line.accountingRef = Text(Child(l, "AccountingCost"));
    line.period = ReadPeriod(Child(l, "InvoicePeriod"));
    line.orderLineRef = Text(Path(l, {"OrderLineReference", "LineID"}));
    line.objectId = IdentifierOf(Path(l, {"DocumentReference", "ID"}));
    for (const xmlNode* ac : Children(l, "AllowanceCharge")) line.allowancesCharges.push_back(ReadAllowanceCharge(ac));
    if (const xmlNode* item = Child(l, "Item")) {
        line.itemDescription = Text(Child(item, "Description"));
        line.itemName = Text(Child(item, "Name"));
        line.buyerItemId = Text(Path(item, {"BuyersItemIdentification", "ID"}));
        line.sellerItemId = Text(Path(item, {"SellersItemIdentification", "ID"}));
        line.standardItemId = IdentifierOf(Path(item, {"StandardItemIdentification", "ID"}));
        line.originCountry = Text(Path(item, {"OriginCountry", "IdentificationCode"}));
        for (const xmlNode* c : Children(item, "CommodityClassification")) {
            line.classifications.push_back(IdentifierOf(Child(c, "ItemClassificationCode"), "listID"));
        }
        if (const xmlNode* cat = Child(item, "ClassifiedTaxCategory")) {
            line.vatCategory = Text(Child(cat, "ID"));
            line.vatRate = DecimalOf(Child(cat, "Percent"));
        }
        for (const xmlNode* p : Children(item, "AdditionalItemProperty")) {
            line.attributes.push_back({Text(Child(p, "Name")), Text(Child(p, "Value"))});
        }
    }
    if (const xmlNode* price = Child(l, "Price")) {
        line.netPrice = DecimalOf(Child(price, "PriceAmount"));
        const xmlNode* base = Child(price, "BaseQuantity");
        line.priceBaseQuantity = DecimalOf(base);
        line.priceBaseUnit = Attr(base, "unitCode");
        // Only the first AllowanceCharge under Price is read. A price adjustment is recorded only
        // when it has an Amount, while the gross price is taken from BaseAmount either way.
        if (const xmlNode* ac = Child(price, "AllowanceCharge")) {
            const Decimal amount = DecimalOf(Child(ac, "Amount"));
            if (amount.present())
                line.priceAdjustments.push_back({Text(Child(ac, "ChargeIndicator")) == "true", amount});
            line.grossPrice = DecimalOf(Child(ac, "BaseAmount"));
        }
    }
    // Nesting depth is whatever the document has; each level is read with the same rules.
    for (const xmlNode* sub : Children(l, creditNote ? "SubCreditNoteLine" : "SubInvoiceLine")) {
        line.subLines.push_back(ReadLine(sub, creditNote));
    }
    return line;
}

}  // namespace

// Fills inv from a UBL root; a root whose local name is not "CreditNote" is read as an invoice.
// The steps below depend on order: parties before the SEPA creditor lookup, and payment means
// before payment terms, because both later steps use values set earlier.
void ReadUbl(const xmlNode* root, Invoice& inv) {
    const bool creditNote = LocalName(root) == "CreditNote";
    inv.syntax = creditNote ? Syntax::UBL_CreditNote : Syntax::UBL_Invoice;
    inv.specificationId = Text(Child(root, "CustomizationID"));
    inv.businessProcess = Text(Child(root, "ProfileID"));
    inv.number = Text(Child(root, "ID"));
    inv.issueDate = Text(Child(root, "IssueDate"));
    inv.dueDate = Text(Child(root, "DueDate"));
    inv.typeCode = Text(Child(root, creditNote ? "CreditNoteTypeCode" : "InvoiceTypeCode"));
    for (const xmlNode* n : Children(root, "Note")) {
        std::string text = Text(n);
        std::string subject;
        // EN 16931 in UBL: "#CODE#text" carries the subject code.
        if (text.size() > 2 && text[0] == '#') {
            const size_t end = text.find('#', 1);
            if (end != std::string::npos) {
                subject = text.substr(1, end - 1);
                text = text.substr(end + 1);
            }
        }
        inv.notes.push_back({subject, text});
    }
    inv.taxPointDate = Text(Child(root, "TaxPointDate"));
    inv.currency = Text(Child(root, "DocumentCurrencyCode"));
    inv.taxCurrency = Text(Child(root, "TaxCurrencyCode"));
    inv.accountingRef = Text(Child(root, "AccountingCost"));
    inv.buyerReference = Text(Child(root, "BuyerReference"));
    if (const xmlNode* p = Child(root, "InvoicePeriod")) {
        inv.period = ReadPeriod(p);
        // A period that carries only the tax point code (BT-8) is no invoicing period.
        if (Child(p, "DescriptionCode") != nullptr) inv.period.given = false;
        inv.taxPointCode = Text(Child(p, "DescriptionCode"));
    }
    inv.orderRef = Text(Path(root, {"OrderReference", "ID"}));
    inv.salesOrderRef = Text(Path(root, {"OrderReference", "SalesOrderID"}));
    for (const xmlNode* b : Children(root, "BillingReference")) {
        const xmlNode* ref = Child(b, "InvoiceDocumentReference");
        inv.precedingInvoices.push_back(
            {Text(Child(ref, "ID")), Text(Child(ref, "IssueDate")), "", "", "", "", "", "", 0});
    }
    inv.despatchAdviceRef = Text(Path(root, {"DespatchDocumentReference", "ID"}));
    inv.receivingAdviceRef = Text(Path(root, {"ReceiptDocumentReference", "ID"}));
    inv.tenderRef = Text(Path(root, {"OriginatorDocumentReference", "ID"}));
    inv.contractRef = Text(Path(root, {"ContractDocumentReference", "ID"}));
    inv.projectRef = Text(Path(root, {"ProjectReference", "ID"}));
    for (const xmlNode* d : Children(root, "AdditionalDocumentReference")) {
        const xmlNode* id = Child(d, "ID");
        const std::string type = Text(Child(d, "DocumentTypeCode"));
        // References of type 130 identify the invoiced object and are not kept as attachments.
        if (type == "130") {
            inv.invoicedObjectRefs.push_back(IdentifierOf(id));
            continue;
        }
        DocumentReference r;
        r.id = Text(id);
        r.scheme = Attr(id, "schemeID");
        r.typeCode = type;
        r.description = Text(Child(d, "DocumentDescription"));
        if (const xmlNode* att = Child(d, "Attachment")) {
            if (const xmlNode* bin = Child(att, "EmbeddedDocumentBinaryObject")) {
                r.filename = Attr(bin, "filename");
                r.mimeCode = Attr(bin, "mimeCode");
                // Estimated from the Base64 length by integer division: 1000 or 1002 characters
                // both give 750 bytes; padding and whitespace are not subtracted.
                r.binarySize = Text(bin).size() / 4 * 3;
                r.binary = true;
            }
            r.uri = Text(Path(att, {"ExternalReference", "URI"}));
        }
        inv.attachments.push_back(std::move(r));
    }
    inv.seller = ReadParty(Path(root, {"AccountingSupplierParty", "Party"}), true);
    inv.buyer = ReadParty(Path(root, {"AccountingCustomerParty", "Party"}), true);
    inv.payee = ReadParty(Child(root, "PayeeParty"), false);
    inv.taxRepresentative = ReadParty(Child(root, "TaxRepresentativeParty"), false);
    // The first PartyIdentification with scheme "SEPA" becomes the creditor ID; the seller's are
    // searched before the payee's, and a value already found is never replaced.
    for (const Party* p : {&inv.seller, &inv.payee}) {
        for (const auto& id : p->ids) {
            if (id.scheme == "SEPA" && inv.creditorId.empty()) inv.creditorId = id.value;
        }
    }
    if (const xmlNode* d = Child(root, "Delivery")) {
        inv.delivery.date = Text(Child(d, "ActualDeliveryDate"));
        if (const xmlNode* loc = Child(d, "DeliveryLocation")) {
            inv.delivery.locationId = IdentifierOf(Child(loc, "ID"));
            inv.delivery.address = ReadAddress(Child(loc, "Address"));
            // Like addressGiven for parties: a present but empty Address still counts.
            inv.delivery.addressGiven = Child(loc, "Address") != nullptr;
        }
        inv.delivery.partyName = Text(Path(d, {"DeliveryParty", "PartyName", "Name"}));
    }
    for (const xmlNode* pm : Children(root, "PaymentMeans")) {
        PaymentMeans m;
        m.typeCode = Text(Child(pm, "PaymentMeansCode"));
        m.text = Attr(Child(pm, "PaymentMeansCode"), "name");
        m.remittance = Text(Child(pm, "PaymentID"));
        if (const xmlNode* card = Child(pm, "CardAccount")) {
            m.card = true;
            m.cardNumber = Text(Child(card, "PrimaryAccountNumberID"));
            m.cardHolder = Text(Child(card, "HolderName"));
        }
        if (const xmlNode* acc = Child(pm, "PayeeFinancialAccount")) {
            m.creditTransfer = true;
            m.iban = Text(Child(acc, "ID"));
            m.accountIsIban = IbanForm(m.iban);
            m.accountScheme = Attr(Child(acc, "ID"), "schemeID");
            m.accountName = Text(Child(acc, "Name"));
            m.bic = Text(Path(acc, {"FinancialInstitutionBranch", "ID"}));
        }
        if (const xmlNode* mandate = Child(pm, "PaymentMandate")) {
            m.mandateId = Text(Child(mandate, "ID"));
            m.debitedAccount = Text(Path(mandate, {"PayerFinancialAccount", "ID"}));
        }
        // When the root has no DueDate, the first PaymentMeans that yields a non-empty
        // PaymentDueDate supplies it; later ones are ignored.
        if (inv.dueDate.empty()) inv.dueDate = Text(Child(pm, "PaymentDueDate"));  // a credit note's due date
        inv.paymentMeans.push_back(std::move(m));
    }
    std::string terms;
    for (const xmlNode* t : Children(root, "PaymentTerms")) {
        for (const xmlNode* n : Children(t, "Note")) {
            // Every PaymentTerms/Note of every PaymentTerms is joined into one text with newlines
            // and also kept as a term entry of its own.
            terms += (terms.empty() ? "" : "\n") + Text(n);
            inv.terms.push_back({Text(n), "", "", {}, {}, {}});
        }
    }
    // The due date goes onto the first term only; with no term notes but a due date, one term
    // carrying only that date is added.
    if (!inv.terms.empty()) inv.terms.front().dueDate = inv.dueDate;
    else if (!inv.dueDate.empty()) inv.terms.push_back({"", inv.dueDate, "", {}, {}, {}});
    inv.paymentTerms = terms;
    for (const xmlNode* ac : Children(root, "AllowanceCharge"))
        inv.allowancesCharges.push_back(ReadAllowanceCharge(ac));
    for (const xmlNode* total : Children(root, "TaxTotal")) {
        Decimal amount = DecimalOf(Child(total, "TaxAmount"));
        // A TaxAmount with no currency counts as being in the invoice currency.
        const bool invoiceCurrency = amount.currency.empty() || amount.currency == inv.currency;
        // Counts every present tax total in the invoice currency, so two such totals give 2 even
        // though only one is kept.
        if (invoiceCurrency && amount.present()) ++inv.totals.taxTotalsInCurrency;
        // The first tax total in the invoice currency becomes taxTotal. Every other one, including
        // a second one in the invoice currency, overwrites taxTotalAccounting, so the last of them
        // wins.
        if (invoiceCurrency && !inv.totals.taxTotal.present()) inv.totals.taxTotal = amount;
        else inv.totals.taxTotalAccounting = amount;
        // Subtotals from every TaxTotal, the accounting-currency one included, go into the one VAT
        // breakdown list.
        for (const xmlNode* sub : Children(total, "TaxSubtotal")) {
            VatBreakdown v;
            v.taxable = DecimalOf(Child(sub, "TaxableAmount"));
            v.tax = DecimalOf(Child(sub, "TaxAmount"));
            if (const xmlNode* cat = Child(sub, "TaxCategory")) {
                v.category = Text(Child(cat, "ID"));
                v.rate = DecimalOf(Child(cat, "Percent"));
                v.exemptionCode = Text(Child(cat, "TaxExemptionReasonCode"));
                v.exemptionReason = Text(Child(cat, "TaxExemptionReason"));
            }
            inv.vat.push_back(std::move(v));
        }
    }
    // Prepaid payments without an amount are skipped entirely. The rest are summed: 30.00 and
    // 20.00 give 50.00, with text "sum" and the currency of the last one added.
    for (const xmlNode* pp : Children(root, "PrepaidPayment")) {
        const Decimal paid = DecimalOf(Child(pp, "PaidAmount"));
        if (!paid.present()) continue;
        Decimal& sum = inv.totals.thirdPartyPaid;
        sum.value += paid.value;
        sum.text = "sum";
        sum.currency = paid.currency;
        inv.thirdPartyPayments.push_back({Text(Child(pp, "ID")), paid, Text(Child(pp, "InstructionID"))});
    }
    // Every total is read even when absent, so a missing element leaves that Decimal not present.
    if (const xmlNode* m = Child(root, "LegalMonetaryTotal")) {
        Totals& t = inv.totals;
        t.lineTotal = DecimalOf(Child(m, "LineExtensionAmount"));
        t.taxExclusive = DecimalOf(Child(m, "TaxExclusiveAmount"));
        t.taxInclusive = DecimalOf(Child(m, "TaxInclusiveAmount"));
        t.allowanceTotal = DecimalOf(Child(m, "AllowanceTotalAmount"));
        t.chargeTotal = DecimalOf(Child(m, "ChargeTotalAmount"));
        t.prepaid = DecimalOf(Child(m, "PrepaidAmount"));
        t.rounding = DecimalOf(Child(m, "PayableRoundingAmount"));
        t.payable = DecimalOf(Child(m, "PayableAmount"));
    }
    for (const xmlNode* l : Children(root, creditNote ? "CreditNoteLine" : "InvoiceLine")) {
        inv.lines.push_back(ReadLine(l, creditNote));
    }
    // Elements UBL offers and EN 16931 does not use.
    if (Child(root, "PrepaidPayment") != nullptr) {
        // Added once when any PrepaidPayment exists, even if its amounts were all skipped above.
        inv.syntaxRemarks.push_back({"UBL-CR-470", "Vorauszahlungen (PrepaidPayment) gehören nicht zu EN 16931"});
    }
    for (const xmlNode* l : Children(root, creditNote ? "CreditNoteLine" : "InvoiceLine")) {
        if (Child(l, "SubInvoiceLine") != nullptr) {
            // The break keeps this to one remark, however many lines carry sub-lines.
            inv.syntaxRemarks.push_back({"UBL-CR-646", "Unterpositionen (SubInvoiceLine) gehören nicht zu EN 16931"});
            break;
        }
    }
}

}  // namespace sx::xml
