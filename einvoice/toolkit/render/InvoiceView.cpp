#include "InvoiceView.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace sx::render {

using namespace sx::model;

namespace {

std::string Lookup(const std::map<std::string, std::string>& table, const std::string& code) {
    const auto it = table.find(code);
    return it == table.end() ? code : it->second;
}

std::string UnitName(const std::string& code) {
    static const std::map<std::string, std::string> units = {
        {"C62", "Stück"}, {"H87", "Stück"}, {"EA", "Stück"}, {"XPP", "Stück"}, {"PCE", "Stück"}, {"HUR", "Std."},
        {"MIN", "Min."},  {"DAY", "Tag(e)"}, {"WEE", "Woche(n)"}, {"MON", "Monat(e)"}, {"ANN", "Jahr(e)"},
        {"KGM", "kg"},    {"GRM", "g"},     {"TNE", "t"},        {"MTR", "m"},        {"KMT", "km"},  {"MTK", "m²"},
        {"MTQ", "m³"},    {"LTR", "l"},     {"KWH", "kWh"},      {"SET", "Satz"},     {"LS", "pauschal"},
        {"P1", "%"},      {"XBX", "Karton"}, {"XPK", "Packung"}};
    return Lookup(units, code);
}

std::string PaymentMeansName(const std::string& code) {
    static const std::map<std::string, std::string> names = {
        {"1", "nicht festgelegt"}, {"10", "Barzahlung"}, {"20", "Scheck"}, {"30", "Überweisung"},
        {"31", "Auslandsüberweisung"}, {"42", "Zahlung auf Bankkonto"}, {"48", "Kartenzahlung"},
        {"49", "Lastschrift"}, {"54", "Kreditkarte"}, {"55", "Debitkarte"}, {"57", "Dauerauftrag"},
        {"58", "SEPA-Überweisung"}, {"59", "SEPA-Lastschrift"}, {"97", "Verrechnung"}, {"ZZZ", "vereinbart"}};
    return code.empty() ? "" : Lookup(names, code);
}

std::string VatCategoryName(const std::string& code) {
    static const std::map<std::string, std::string> names = {
        {"S", "Normalsatz"}, {"Z", "Nullsatz"}, {"E", "steuerbefreit"}, {"AE", "Steuerschuldnerschaft des Leistungsempfängers"},
        {"K", "innergemeinschaftliche Lieferung"}, {"G", "Ausfuhrlieferung"}, {"O", "nicht steuerbar"},
        {"L", "IGIC (Kanaren)"}, {"M", "IPSI (Ceuta/Melilla)"}, {"B", "Split Payment"}};
    return code.empty() ? "" : Lookup(names, code);
}

std::string Percent(const Decimal& d) { return d.present() ? GermanNumber(d) + " %" : ""; }

std::string Join(std::initializer_list<std::string> parts, const char* separator) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

Object AddressView(const Address& a) {
    return {{"line1", a.line1}, {"line2", a.line2}, {"line3", a.line3},
            {"city", Join({a.postcode, a.city}, " ")}, {"subdivision", a.subdivision}, {"country", a.country}};
}

Object PartyView(const Party& p) {
    Object o = {{"name", p.name}, {"tradingName", p.tradingName == p.name ? "" : p.tradingName},
                {"legalInfo", p.legalInfo}, {"address", Value::Of(AddressView(p.address))},
                {"contactName", p.contact.name}, {"phone", p.contact.phone}, {"email", p.contact.email},
                {"legalId", p.legalId.value},
                {"electronicAddress", p.electronicAddress.present()
                                          ? p.electronicAddress.value + (p.electronicAddress.scheme.empty() ? "" : " (" + p.electronicAddress.scheme + ")")
                                          : ""}};
    std::string ids;
    for (const auto& id : p.ids) ids += (ids.empty() ? "" : ", ") + id.value;
    o["ids"] = ids;
    for (const auto& reg : p.taxRegistrations) {
        const char* key = reg.scheme == "VA" ? "vatId" : "taxNumber";
        if (o[key].text.empty()) o[key] = reg.id;
    }
    o["present"] = p.present() ? "1" : "";
    return o;
}

List AllowanceChargeList(const std::vector<AllowanceCharge>& list, const std::string& currency) {
    List out;
    for (const auto& ac : list) {
        out.push_back({{"kind", ac.charge ? "Zuschlag" : "Nachlass"},
                       {"reason", Join({ac.reason, ac.reasonCode.empty() ? "" : "(" + ac.reasonCode + ")"}, " ")},
                       {"amount", (ac.charge ? "" : "− ") + GermanAmount(ac.amount)},
                       {"base", ac.base.present() ? GermanAmount(ac.base) + " " + currency : ""},
                       {"percent", Percent(ac.percent)},
                       {"vat", Join({ac.vatCategory, Percent(ac.vatRate)}, " ")}});
    }
    return out;
}

}  // namespace

std::string GermanAmount(const Decimal& d) {
    if (!d.present()) return "";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", std::fabs(d.value) < 0.005 ? 0.0 : d.value);
    std::string s = buffer;   // "-1234.50" (the C locale is not assumed: fix the point below)
    for (char& c : s) {
        if (c == ',') c = '.';
    }
    const bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    const size_t dot = s.find('.');
    std::string whole = s.substr(0, dot);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
        grouped += whole[i];
    }
    return (negative ? "-" : "") + grouped + "," + s.substr(dot + 1);
}

std::string GermanNumber(const Decimal& d) {
    if (!d.present()) return "";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", d.value);
    std::string s = buffer;
    for (char& c : s) {
        if (c == ',' || c == '.') c = ',';
    }
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == ',') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string GermanDate(const std::string& iso) {
    if (iso.size() == 10 && iso[4] == '-' && iso[7] == '-') return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
    return iso;
}

std::string DocumentTypeName(const std::string& code) {
    static const std::map<std::string, std::string> names = {
        {"380", "Rechnung"}, {"381", "Gutschrift"}, {"383", "Belastungsanzeige"}, {"384", "Korrigierte Rechnung"},
        {"386", "Vorauszahlungsrechnung"}, {"389", "Gutschrift (Selbstfakturierung)"}, {"326", "Teilrechnung"},
        {"261", "Gutschrift"}, {"262", "Gutschrift"}, {"396", "Gutschrift"}, {"751", "Rechnungsinformation"},
        {"875", "Teilrechnung (Bau)"}, {"876", "Teilschlussrechnung (Bau)"}, {"877", "Schlussrechnung (Bau)"},
        {"82", "Rechnung über Messdienstleistungen"}, {"71", "Teilrechnung"}};
    const auto it = names.find(code);
    if (it != names.end()) return it->second;
    return code.empty() ? "Rechnung" : "Rechnung (Art " + code + ")";
}

Object BuildView(const Invoice& inv) {
    const std::string currency = inv.currency;
    Object v;
    v["documentType"] = DocumentTypeName(inv.typeCode);
    v["number"] = inv.number;
    v["issueDate"] = GermanDate(inv.issueDate);
    v["dueDate"] = GermanDate(inv.dueDate);
    v["taxPointDate"] = GermanDate(inv.taxPointDate);
    v["currency"] = currency;
    v["taxCurrency"] = inv.taxCurrency;
    v["period"] = inv.period.present() ? Join({GermanDate(inv.period.start), GermanDate(inv.period.end)}, " – ") : "";
    v["buyerReference"] = inv.buyerReference;
    v["orderRef"] = inv.orderRef;
    v["salesOrderRef"] = inv.salesOrderRef;
    v["contractRef"] = inv.contractRef;
    v["projectRef"] = inv.projectRef;
    v["tenderRef"] = inv.tenderRef;
    v["despatchAdviceRef"] = inv.despatchAdviceRef;
    v["receivingAdviceRef"] = inv.receivingAdviceRef;
    v["invoicedObjectRef"] = inv.invoicedObjectRef.value;
    v["accountingRef"] = inv.accountingRef;
    v["specificationId"] = inv.specificationId;
    v["businessProcess"] = inv.businessProcess;
    List preceding;
    for (const auto& p : inv.precedingInvoices) {
        preceding.push_back({{"id", p.id}, {"date", GermanDate(p.issueDate)}});
    }
    v["precedingInvoices"] = Value::Of(preceding);
    v["seller"] = Value::Of(PartyView(inv.seller));
    v["buyer"] = Value::Of(PartyView(inv.buyer));
    v["payee"] = Value::Of(PartyView(inv.payee));
    v["taxRepresentative"] = Value::Of(PartyView(inv.taxRepresentative));
    v["hasPayee"] = inv.payee.present() ? "1" : "";
    v["hasTaxRepresentative"] = inv.taxRepresentative.present() ? "1" : "";
    if (inv.delivery.present()) {
        v["delivery"] = Value::Of(Object{{"name", inv.delivery.partyName},
                                         {"location", inv.delivery.locationId.value},
                                         {"date", GermanDate(inv.delivery.date)},
                                         {"address", Value::Of(AddressView(inv.delivery.address))}});
    }
    List lines;
    for (const auto& l : inv.lines) {
        Object line = {{"id", l.id},
                       {"name", l.itemName},
                       {"description", l.itemDescription},
                       {"note", l.note},
                       {"sellerItemId", l.sellerItemId},
                       {"buyerItemId", l.buyerItemId},
                       {"standardItemId", l.standardItemId.value},
                       {"quantity", GermanNumber(l.quantity)},
                       {"unit", UnitName(l.unit)},
                       {"netPrice", GermanAmount(l.netPrice)},
                       {"priceBase", l.priceBaseQuantity.present() && l.priceBaseQuantity.value != 1.0
                                         ? "je " + GermanNumber(l.priceBaseQuantity) + " " + UnitName(l.priceBaseUnit)
                                         : ""},
                       {"grossPrice", l.grossPrice.present() && l.priceDiscount.present() ? GermanAmount(l.grossPrice) : ""},
                       {"netAmount", GermanAmount(l.netAmount)},
                       {"vatRate", l.vatRate.present() ? Percent(l.vatRate) : l.vatCategory},
                       {"period", l.period.present() ? Join({GermanDate(l.period.start), GermanDate(l.period.end)}, " – ") : ""},
                       {"orderLineRef", l.orderLineRef},
                       {"originCountry", l.originCountry}};
        List attributes;
        for (const auto& a : l.attributes) attributes.push_back({{"name", a.name}, {"value", a.value}});
        line["attributes"] = Value::Of(attributes);
        line["allowancesCharges"] = Value::Of(AllowanceChargeList(l.allowancesCharges, currency));
        lines.push_back(std::move(line));
    }
    v["lines"] = Value::Of(lines);
    v["allowancesCharges"] = Value::Of(AllowanceChargeList(inv.allowancesCharges, currency));
    List vat;
    for (const auto& b : inv.vat) {
        vat.push_back({{"category", VatCategoryName(b.category)},
                       {"rate", Percent(b.rate)},
                       {"taxable", GermanAmount(b.taxable)},
                       {"tax", GermanAmount(b.tax)},
                       {"exemption", Join({b.exemptionReason, b.exemptionCode}, " ")}});
    }
    v["vat"] = Value::Of(vat);
    const Totals& t = inv.totals;
    v["totals"] = Value::Of(Object{{"lineTotal", GermanAmount(t.lineTotal)},
                                   {"allowanceTotal", GermanAmount(t.allowanceTotal)},
                                   {"chargeTotal", GermanAmount(t.chargeTotal)},
                                   {"taxExclusive", GermanAmount(t.taxExclusive)},
                                   {"taxTotal", GermanAmount(t.taxTotal)},
                                   {"taxTotalAccounting", t.taxTotalAccounting.present()
                                                              ? GermanAmount(t.taxTotalAccounting) + " " + t.taxTotalAccounting.currency
                                                              : ""},
                                   {"taxInclusive", GermanAmount(t.taxInclusive)},
                                   {"prepaid", GermanAmount(t.prepaid)},
                                   {"rounding", GermanAmount(t.rounding)},
                                   {"payable", GermanAmount(t.payable)}});
    List payments;
    for (const auto& p : inv.paymentMeans) {
        payments.push_back({{"kind", Join({PaymentMeansName(p.typeCode), p.text == PaymentMeansName(p.typeCode) ? "" : p.text}, " – ")},
                            {"iban", p.iban},
                            {"accountName", p.accountName},
                            {"bic", p.bic},
                            {"remittance", p.remittance},
                            {"card", p.cardNumber.empty() ? "" : Join({p.cardNumber, p.cardHolder}, ", ")},
                            {"mandate", p.mandateId},
                            {"debitedAccount", p.debitedAccount}});
    }
    v["paymentMeans"] = Value::Of(payments);
    v["paymentTerms"] = inv.paymentTerms;
    v["creditorId"] = inv.creditorId;
    List notes;
    for (const auto& n : inv.notes) {
        if (!n.text.empty()) notes.push_back({{"text", n.text}, {"subject", n.subjectCode}});
    }
    v["notes"] = Value::Of(notes);
    List attachments;
    for (const auto& a : inv.attachments) {
        attachments.push_back({{"id", a.id},
                               {"description", a.description},
                               {"file", a.filename},
                               {"uri", a.uri},
                               {"size", a.binarySize ? std::to_string((a.binarySize + 1023) / 1024) + " KB" : ""}});
    }
    v["attachments"] = Value::Of(attachments);
    return v;
}

}  // namespace sx::render
