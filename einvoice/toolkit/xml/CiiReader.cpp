// CII: the D16B schema (rsm:CrossIndustryInvoice) and the older schema of
// ZUGFeRD 1.0 (rsm:CrossIndustryDocument) differ mostly in element names of
// the transaction's parts; each such place lists both names.
#include "xml/Readers.h"
#include "xml/Values.h"

namespace sx::xml {

using namespace sx::model;

namespace {

// Gives the id of a referenced document, read from IssuerAssignedID in the D16B schema or from ID
// in the older one.
std::string IdText(const xmlNode* doc) { return Text(ChildOf(doc, {"IssuerAssignedID", "ID"})); }

Address ReadAddress(const xmlNode* a) {
    Address out;
    // A missing address element gives a default Address, so callers can pass a Child lookup
    // straight through without checking it first.
    if (a == nullptr) return out;
    out.line1 = Text(Child(a, "LineOne"));
    out.line2 = Text(Child(a, "LineTwo"));
    out.line3 = Text(Child(a, "LineThree"));
    out.city = Text(Child(a, "CityName"));
    out.postcode = Text(Child(a, "PostcodeCode"));
    out.subdivision = Text(Child(a, "CountrySubDivisionName"));
    out.country = Text(Child(a, "CountryID"));
    return out;
}

Party ReadParty(const xmlNode* p) {
    Party out;
    if (p == nullptr) return out;
    // Setting given marks the party as present in the document, which tells an absent party apart
    // from one whose fields are all empty.
    out.given = true;
    out.name = Text(Child(p, "Name"));
    out.legalInfo = Text(Child(p, "Description"));
    // Both ID and GlobalID identifiers go into the same list: all ID entries first, then all
    // GlobalID entries, each group in document order.
    for (const xmlNode* id : Children(p, "ID")) out.ids.push_back(IdentifierOf(id));
    for (const xmlNode* id : Children(p, "GlobalID")) out.ids.push_back(IdentifierOf(id));
    if (const xmlNode* legal = Child(p, "SpecifiedLegalOrganization")) {
        out.legalId = IdentifierOf(Child(legal, "ID"));
        out.tradingName = Text(Child(legal, "TradingBusinessName"));
    }
    if (const xmlNode* c = Child(p, "DefinedTradeContact")) {
        out.contact.name = Text(Child(c, "PersonName"));
        // When there is no PersonName, the DepartmentName fills the contact name.
        if (out.contact.name.empty()) out.contact.name = Text(Child(c, "DepartmentName"));
        out.contact.phone = Text(Path(c, {"TelephoneUniversalCommunication", "CompleteNumber"}));
        out.contact.email = Text(Path(c, {"EmailURIUniversalCommunication", "URIID"}));
    }
    out.address = ReadAddress(Child(p, "PostalTradeAddress"));
    // This flag is kept separately because an empty PostalTradeAddress and a missing one both
    // produce the same empty Address.
    out.addressGiven = Child(p, "PostalTradeAddress") != nullptr;
    out.electronicAddress = IdentifierOf(Path(p, {"URIUniversalCommunication", "URIID"}));
    for (const xmlNode* reg : Children(p, "SpecifiedTaxRegistration")) {
        const xmlNode* id = Child(reg, "ID");
        // Each registration keeps its text and its schemeID together, so the caller can tell the
        // registration kinds apart by scheme.
        out.taxRegistrations.push_back({Text(id), Attr(id, "schemeID")});
    }
    return out;
}

// Reads the VAT rate from RateApplicablePercent in D16B or from ApplicablePercent in the older
// schema.
Decimal Rate(const xmlNode* tax) { return DecimalOf(ChildOf(tax, {"RateApplicablePercent", "ApplicablePercent"})); }

AllowanceCharge ReadAllowanceCharge(const xmlNode* ac) {
    AllowanceCharge out;
    const std::string indicator = Text(Path(ac, {"ChargeIndicator", "Indicator"}));
    // Only "true" or "1" make this a charge. Any other text, including an absent indicator, reads
    // as an allowance.
    out.charge = indicator == "true" || indicator == "1";
    out.amount = DecimalOf(Child(ac, "ActualAmount"));
    out.base = DecimalOf(Child(ac, "BasisAmount"));
    out.percent = DecimalOf(Child(ac, "CalculationPercent"));
    out.reason = Text(Child(ac, "Reason"));
    out.reasonCode = Text(Child(ac, "ReasonCode"));
    if (const xmlNode* tax = Child(ac, "CategoryTradeTax")) {
        out.vatCategory = Text(Child(tax, "CategoryCode"));
        out.vatRate = Rate(tax);
    }
    return out;
}

// Works like ReadParty: given tells a missing period apart from one that has no dates.
Period ReadPeriod(const xmlNode* p) {
    Period out;
    if (p == nullptr) return out;
    out.given = true;
    out.start = DateOf(Child(p, "StartDateTime"));
    out.end = DateOf(Child(p, "EndDateTime"));
    return out;
}

// amountName picks the amount element, which differs between discount terms and penalty terms. A
// missing terms element gives a default Rate.
PaymentTerm::Rate ReadRate(const xmlNode* r, const char* amountName) {
    PaymentTerm::Rate out;
    if (r == nullptr) return out;
    out.basisDate = DateOf(Child(r, "BasisDateTime"));
    out.days = DecimalOf(Child(r, "BasisPeriodMeasure"));
    out.base = DecimalOf(Child(r, "BasisAmount"));
    out.percent = DecimalOf(Child(r, "CalculationPercent"));
    out.amount = DecimalOf(Child(r, amountName));
    return out;
}

void ReadAgreement(const xmlNode* a, Invoice& inv) {
    if (a == nullptr) return;
    // The official syntax rules allow one name and one embedded object
    // over all attachments (type 916).
    int names = 0, objects = 0;
    // This first pass only counts across every type-916 attachment. For example, two attachments
    // with one Name each give names = 2, which raises CII-SR-475, even though each attachment
    // alone is well formed.
    for (const xmlNode* d : Children(a, "AdditionalReferencedDocument")) {
        if (Text(Child(d, "TypeCode")) != "916") continue;
        names += static_cast<int>(Children(d, "Name").size());
        objects += static_cast<int>(Children(d, "AttachmentBinaryObject").size());
    }
    // These findings are stored on the invoice as syntax remarks, not thrown, so reading goes on.
    if (names > 1) inv.syntaxRemarks.push_back({"CII-SR-475", "Mehr als eine Anlage mit Beschreibung (BT-123)"});
    if (objects > 1) inv.syntaxRemarks.push_back({"CII-SR-476", "Mehr als eine eingebettete Anlage (BT-125)"});
    inv.buyerReference = Text(Child(a, "BuyerReference"));
    inv.seller = ReadParty(Child(a, "SellerTradeParty"));
    inv.buyer = ReadParty(Child(a, "BuyerTradeParty"));
    inv.taxRepresentative = ReadParty(Child(a, "SellerTaxRepresentativeTradeParty"));
    inv.salesOrderRef = IdText(Child(a, "SellerOrderReferencedDocument"));
    inv.orderRef = IdText(Child(a, "BuyerOrderReferencedDocument"));
    inv.contractRef = IdText(Child(a, "ContractReferencedDocument"));
    inv.projectRef = Text(Path(a, {"SpecifiedProcuringProject", "ID"}));
    for (const xmlNode* d : Children(a, "AdditionalReferencedDocument")) {
        const std::string type = Text(Child(d, "TypeCode"));
        // Type 50 is the tender reference. Each later type-50 document overwrites the earlier one,
        // so the last one wins.
        if (type == "50") {
            inv.tenderRef = IdText(d);
        } else if (type == "130") {
            inv.invoicedObjectRefs.push_back({IdText(d), Text(Child(d, "ReferenceTypeCode"))});
        } else {
            // Every other type, 916 included, becomes an attachment.
            DocumentReference r;
            r.id = IdText(d);
            r.typeCode = type;
            r.description = Text(Child(d, "Name"));
            r.uri = Text(Child(d, "URIID"));
            if (const xmlNode* bin = Child(d, "AttachmentBinaryObject")) {
                r.filename = Attr(bin, "filename");
                r.mimeCode = Attr(bin, "mimeCode");
                // The size is approximated from the length of the base64 text: every 4 characters
                // carry 3 bytes, so 1000 characters give 750. Padding is not subtracted.
                r.binarySize = Text(bin).size() / 4 * 3;
                r.binary = true;
            }
            inv.attachments.push_back(std::move(r));
        }
    }
}

void ReadDelivery(const xmlNode* d, Invoice& inv) {
    if (d == nullptr) return;
    if (const xmlNode* shipTo = Child(d, "ShipToTradeParty")) {
        inv.delivery.partyName = Text(Child(shipTo, "Name"));
        // For the ship-to location, ID is read rather than GlobalID when both names occur.
        inv.delivery.locationId = IdentifierOf(ChildOf(shipTo, {"ID", "GlobalID"}));
        inv.delivery.address = ReadAddress(Child(shipTo, "PostalTradeAddress"));
        inv.delivery.addressGiven = Child(shipTo, "PostalTradeAddress") != nullptr;
    }
    inv.delivery.date = DateOf(Path(d, {"ActualDeliverySupplyChainEvent", "OccurrenceDateTime"}));
    inv.despatchAdviceRef = IdText(Child(d, "DespatchAdviceReferencedDocument"));
    inv.receivingAdviceRef = IdText(Child(d, "ReceivingAdviceReferencedDocument"));
    // A delivery note reference is used as the despatch advice reference only when no
    // DespatchAdviceReferencedDocument id was found.
    if (inv.despatchAdviceRef.empty()) inv.despatchAdviceRef = IdText(Child(d, "DeliveryNoteReferencedDocument"));
}

void ReadSettlement(const xmlNode* s, Invoice& inv) {
    if (s == nullptr) return;
    inv.creditorId = Text(Child(s, "CreditorReferenceID"));
    // The payment reference occurs once in the settlement, but it is copied into every payment
    // means read below.
    const std::string remittance = Text(Child(s, "PaymentReference"));
    inv.taxCurrency = Text(Child(s, "TaxCurrencyCode"));
    inv.currency = Text(Child(s, "InvoiceCurrencyCode"));
    inv.payee = ReadParty(Child(s, "PayeeTradeParty"));
    inv.accountingRef = Text(Path(s, {"ReceivableSpecifiedTradeAccountingAccount", "ID"}));
    for (const xmlNode* pm : Children(s, "SpecifiedTradeSettlementPaymentMeans")) {
        PaymentMeans m;
        m.typeCode = Text(Child(pm, "TypeCode"));
        m.text = Text(Child(pm, "Information"));
        m.remittance = remittance;
        if (const xmlNode* card = Child(pm, "ApplicableTradeSettlementFinancialCard")) {
            m.card = true;
            m.cardNumber = Text(Child(card, "ID"));
            m.cardHolder = Text(Child(card, "CardholderName"));
        }
        m.debitedAccount = Text(Path(pm, {"PayerPartyDebtorFinancialAccount", "IBANID"}));
        if (const xmlNode* acc = Child(pm, "PayeePartyCreditorFinancialAccount")) {
            m.creditTransfer = true;
            // The account number comes from IBANID or else ProprietaryID. accountIsIban records
            // which of the two was present.
            m.iban = Text(ChildOf(acc, {"IBANID", "ProprietaryID"}));
            m.accountIsIban = !Text(Child(acc, "IBANID")).empty();
            m.accountName = Text(Child(acc, "AccountName"));
        }
        m.bic = Text(Path(pm, {"PayeeSpecifiedCreditorFinancialInstitution", "BICID"}));
        inv.paymentMeans.push_back(std::move(m));
    }
    for (const xmlNode* tax : Children(s, "ApplicableTradeTax")) {
        VatBreakdown v;
        v.tax = DecimalOf(Child(tax, "CalculatedAmount"));
        v.taxable = DecimalOf(Child(tax, "BasisAmount"));
        v.category = Text(Child(tax, "CategoryCode"));
        v.rate = Rate(tax);
        v.exemptionReason = Text(Child(tax, "ExemptionReason"));
        v.exemptionCode = Text(Child(tax, "ExemptionReasonCode"));
        // The tax point date and code come from the first breakdown that carries them. Later
        // breakdowns never overwrite them.
        if (inv.taxPointDate.empty()) inv.taxPointDate = DateOf(Child(tax, "TaxPointDate"));
        if (inv.taxPointCode.empty()) inv.taxPointCode = Text(Child(tax, "DueDateTypeCode"));
        inv.vat.push_back(std::move(v));
    }
    inv.period = ReadPeriod(Child(s, "BillingSpecifiedPeriod"));
    for (const xmlNode* ac : Children(s, "SpecifiedTradeAllowanceCharge"))
        inv.allowancesCharges.push_back(ReadAllowanceCharge(ac));
    // Logistics service charges are always charges. They go into their own list, apart from the
    // document-level allowances and charges.
    for (const xmlNode* lc : Children(s, "SpecifiedLogisticsServiceCharge")) {
        AllowanceCharge c;
        c.charge = true;
        c.amount = DecimalOf(Child(lc, "AppliedAmount"));
        c.reason = Text(Child(lc, "Description"));
        if (const xmlNode* tax = Child(lc, "AppliedTradeTax")) {
            c.vatCategory = Text(Child(tax, "CategoryCode"));
            c.vatRate = Rate(tax);
        }
        inv.logisticsCharges.push_back(std::move(c));
    }
    // Term descriptions are joined with newlines, skipping empty ones, into one paymentTerms text.
    // Each term is also kept in full in inv.terms.
    std::string terms;
    for (const xmlNode* t : Children(s, "SpecifiedTradePaymentTerms")) {
        PaymentTerm term;
        term.description = Text(Child(t, "Description"));
        term.dueDate = DateOf(Child(t, "DueDateDateTime"));
        term.mandateId = Text(Child(t, "DirectDebitMandateID"));
        term.partialAmount = DecimalOf(Child(t, "PartialPaymentAmount"));
        term.discount = ReadRate(Child(t, "ApplicableTradePaymentDiscountTerms"), "ActualDiscountAmount");
        term.penalty = ReadRate(Child(t, "ApplicableTradePaymentPenaltyTerms"), "ActualPenaltyAmount");
        if (!term.description.empty()) terms += (terms.empty() ? "" : "\n") + term.description;
        // The invoice due date is the first non-empty due date among the terms.
        if (inv.dueDate.empty()) inv.dueDate = term.dueDate;
        // This depends on the payment means having been read above: a mandate id is copied to
        // every payment means, and a later term with a mandate overwrites an earlier one.
        if (!term.mandateId.empty()) {
            for (auto& m : inv.paymentMeans) m.mandateId = term.mandateId;
        }
        inv.terms.push_back(std::move(term));
    }
    inv.paymentTerms = terms;
    if (const xmlNode* sum = ChildOf(
            s, {"SpecifiedTradeSettlementHeaderMonetarySummation", "SpecifiedTradeSettlementMonetarySummation"})) {
        Totals& t = inv.totals;
        t.lineTotal = DecimalOf(Child(sum, "LineTotalAmount"));
        t.chargeTotal = DecimalOf(Child(sum, "ChargeTotalAmount"));
        t.allowanceTotal = DecimalOf(Child(sum, "AllowanceTotalAmount"));
        t.taxExclusive = DecimalOf(Child(sum, "TaxBasisTotalAmount"));
        // This relies on inv.currency, which is read above. Amounts with no currency, or with the
        // invoice currency, are counted. Only the first of them becomes taxTotal; any further one
        // goes to taxTotalAccounting. For example, in a EUR invoice, 19.00 EUR and 16.50 GBP give
        // taxTotal 19.00, taxTotalAccounting 16.50 and a count of 1.
        for (const xmlNode* tax : Children(sum, "TaxTotalAmount")) {
            Decimal d = DecimalOf(tax);
            if (d.currency.empty() || d.currency == inv.currency) ++t.taxTotalsInCurrency;
            // In the invoice currency it is BT-110, in another one BT-111.
            if ((d.currency.empty() || d.currency == inv.currency) && !t.taxTotal.present()) t.taxTotal = d;
            else t.taxTotalAccounting = d;
        }
        t.rounding = DecimalOf(Child(sum, "RoundingAmount"));
        t.taxInclusive = DecimalOf(Child(sum, "GrandTotalAmount"));
        t.prepaid = DecimalOf(Child(sum, "TotalPrepaidAmount"));
        t.payable = DecimalOf(Child(sum, "DuePayableAmount"));
    }
    // Advance payments without a PaidAmount are skipped. The rest are summed: 100.00 and 50.00
    // give 150.00.
    for (const xmlNode* advance : Children(s, "SpecifiedAdvancePayment")) {
        const Decimal paid = DecimalOf(Child(advance, "PaidAmount"));
        if (!paid.present()) continue;
        inv.totals.thirdPartyPaid.value += paid.value;
        // The text is set to "sum" instead of any element's text, because the value is a total
        // over several elements.
        inv.totals.thirdPartyPaid.text = "sum";
    }
    // Each referenced preceding invoice keeps its id and its formatted issue date.
    for (const xmlNode* ref : Children(s, "InvoiceReferencedDocument")) {
        DocumentReference r;
        r.id = IdText(ref);
        r.issueDate = DateOf(Child(ref, "FormattedIssueDateTime"));
        inv.precedingInvoices.push_back(std::move(r));
    }
}

Line ReadLine(const xmlNode* item) {
    Line line;
    if (const xmlNode* doc = Child(item, "AssociatedDocumentLineDocument")) {
        line.id = Text(Child(doc, "LineID"));
        std::string notes;
        // Line notes are joined with newlines. Empty contents are skipped, unlike header notes,
        // where every Content is joined.
        for (const xmlNode* n : Children(doc, "IncludedNote")) {
            const std::string c = Text(Child(n, "Content"));
            if (!c.empty()) notes += (notes.empty() ? "" : "\n") + c;
        }
        line.note = notes;
    }
    if (const xmlNode* p = Child(item, "SpecifiedTradeProduct")) {
        line.standardItemId = IdentifierOf(Child(p, "GlobalID"));
        line.sellerItemId = Text(Child(p, "SellerAssignedID"));
        line.buyerItemId = Text(Child(p, "BuyerAssignedID"));
        line.itemName = Text(Child(p, "Name"));
        line.itemDescription = Text(Child(p, "Description"));
        for (const xmlNode* c : Children(p, "ApplicableProductCharacteristic")) {
            line.attributes.push_back({Text(Child(c, "Description")), Text(Child(c, "Value"))});
        }
        for (const xmlNode* c : Children(p, "DesignatedProductClassification")) {
            // Classification codes are read together with their listID attribute.
            line.classifications.push_back(IdentifierOf(Child(c, "ClassCode"), "listID"));
        }
        line.originCountry = Text(Path(p, {"OriginTradeCountry", "ID"}));
    }
    if (const xmlNode* a = ChildOf(item, {"SpecifiedLineTradeAgreement", "SpecifiedSupplyChainTradeAgreement"})) {
        line.orderLineRef = Text(Path(a, {"BuyerOrderReferencedDocument", "LineID"}));
        if (const xmlNode* gross = Child(a, "GrossPriceProductTradePrice")) {
            line.grossPrice = DecimalOf(Child(gross, "ChargeAmount"));
            for (const xmlNode* ac : Children(gross, "AppliedTradeAllowanceCharge")) {
                const AllowanceCharge read = ReadAllowanceCharge(ac);
                // Only price adjustments that carry an amount are kept, each with its charge or
                // allowance flag.
                if (read.amount.present()) line.priceAdjustments.push_back({read.charge, read.amount});
            }
        }
        if (const xmlNode* net = Child(a, "NetPriceProductTradePrice")) {
            line.netPrice = DecimalOf(Child(net, "ChargeAmount"));
            const xmlNode* base = Child(net, "BasisQuantity");
            // The base quantity and its unitCode both come from the same BasisQuantity element,
            // which may be absent.
            line.priceBaseQuantity = DecimalOf(base);
            line.priceBaseUnit = Attr(base, "unitCode");
        }
    }
    if (const xmlNode* d = ChildOf(item, {"SpecifiedLineTradeDelivery", "SpecifiedSupplyChainTradeDelivery"})) {
        const xmlNode* q = Child(d, "BilledQuantity");
        line.quantity = DecimalOf(q);
        line.unit = Attr(q, "unitCode");
    }
    if (const xmlNode* s = ChildOf(item, {"SpecifiedLineTradeSettlement", "SpecifiedSupplyChainTradeSettlement"})) {
        // Only the first ApplicableTradeTax of a line is read.
        if (const xmlNode* tax = Child(s, "ApplicableTradeTax")) {
            line.vatCategory = Text(Child(tax, "CategoryCode"));
            line.vatRate = Rate(tax);
        }
        line.period = ReadPeriod(Child(s, "BillingSpecifiedPeriod"));
        for (const xmlNode* ac : Children(s, "SpecifiedTradeAllowanceCharge"))
            line.allowancesCharges.push_back(ReadAllowanceCharge(ac));
        const xmlNode* sum =
            ChildOf(s, {"SpecifiedTradeSettlementLineMonetarySummation", "SpecifiedTradeSettlementMonetarySummation"});
        line.netAmount = DecimalOf(Child(sum, "LineTotalAmount"));
        // The object identifier comes from the first AdditionalReferencedDocument of the line
        // settlement only.
        if (const xmlNode* obj = Child(s, "AdditionalReferencedDocument")) {
            line.objectId = {IdText(obj), Text(Child(obj, "ReferenceTypeCode"))};
        }
        line.accountingRef = Text(Path(s, {"ReceivableSpecifiedTradeAccountingAccount", "ID"}));
    }
    return line;
}

}  // namespace

void ReadCii(const xmlNode* root, Invoice& inv) {
    // The root's local name chooses the syntax: CrossIndustryDocument marks ZUGFeRD 1.0, and any
    // other root is treated as D16B CII.
    const bool zf1 = LocalName(root) == "CrossIndustryDocument";
    inv.syntax = zf1 ? Syntax::CII_ZUGFeRD1 : Syntax::CII;
    if (const xmlNode* ctx = ChildOf(root, {"ExchangedDocumentContext", "SpecifiedExchangedDocumentContext"})) {
        inv.specificationId = Text(Path(ctx, {"GuidelineSpecifiedDocumentContextParameter", "ID"}));
        inv.businessProcess = Text(Path(ctx, {"BusinessProcessSpecifiedDocumentContextParameter", "ID"}));
    }
    if (const xmlNode* h = ChildOf(root, {"ExchangedDocument", "HeaderExchangedDocument"})) {
        inv.number = Text(Child(h, "ID"));
        inv.typeCode = Text(Child(h, "TypeCode"));
        inv.issueDate = DateOf(Child(h, "IssueDateTime"));
        for (const xmlNode* n : Children(h, "IncludedNote")) {
            std::string content;
            // All Content elements of a note are joined with newlines, including empty ones, and
            // paired with the note's SubjectCode.
            for (const xmlNode* c : Children(n, "Content")) content += (content.empty() ? "" : "\n") + Text(c);
            inv.notes.push_back({Text(Child(n, "SubjectCode")), content});
        }
    }
    const xmlNode* tx = ChildOf(root, {"SupplyChainTradeTransaction", "SpecifiedSupplyChainTradeTransaction"});
    // Without a transaction, only the context and header fields are filled, and the invoice has no
    // parties, totals or lines.
    if (tx == nullptr) return;
    // Agreement, delivery and settlement are read in that order, then the lines in document order,
    // all into the same invoice.
    ReadAgreement(ChildOf(tx, {"ApplicableHeaderTradeAgreement", "ApplicableSupplyChainTradeAgreement"}), inv);
    ReadDelivery(ChildOf(tx, {"ApplicableHeaderTradeDelivery", "ApplicableSupplyChainTradeDelivery"}), inv);
    ReadSettlement(ChildOf(tx, {"ApplicableHeaderTradeSettlement", "ApplicableSupplyChainTradeSettlement"}), inv);
    for (const xmlNode* item : Children(tx, "IncludedSupplyChainTradeLineItem")) inv.lines.push_back(ReadLine(item));
}

}  // namespace sx::xml
