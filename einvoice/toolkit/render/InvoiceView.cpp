#include "InvoiceView.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <map>
#include <set>
#include <string_view>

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

// "1234567" -> "1.234.567"
std::string GroupThousands(std::string_view whole) {
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
        grouped += whole[i];
    }
    return grouped;
}

constexpr size_t kMaxNumberChars = 40;
// A line id up to this length stays on one line in its narrow column.
constexpr size_t kShortIdBytes = 16;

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
                       {"vat", Join({VatCategoryName(ac.vatCategory), Percent(ac.vatRate)}, " ")}});
    }
    return out;
}

// Cuts the view to the limits. Values outside lists (the invoice's head,
// parties, totals) keep everything up to their own limit; lists share one
// budget of characters and rows, spent on the small, essential lists first.
// A cut text ends in the cut mark; a cut list ends in an item that says how
// many items are left out.
class Fitter {
public:
    explicit Fitter(const ViewLimits& limits) : limits_(limits) {}

    void Fit(Object& view) {
        FitValues(view, nullptr);
        static const char* const order[] = {"vat", "paymentMeans", "allowancesCharges", "precedingInvoices",
                                            "notes", "lines", "attachments"};
        std::set<std::string> done;
        for (const char* key : order) {
            auto it = view.find(key);
            if (it != view.end() && it->second.list) FitList(*it->second.list, key);
            done.insert(key);
        }
        for (auto& [key, value] : view) {
            if (value.list && !done.count(key)) FitList(*value.list, key);
        }
    }

private:
    // A line break costs as much as a full line of characters.
    static constexpr size_t kLineBreakCost = 100;

    static bool LongText(const std::string& key) {
        static const std::set<std::string> keys = {"text", "note", "description", "paymentTerms"};
        return keys.count(key) > 0;
    }

    // The text within `budget`, or its beginning and the cut mark; `spent`
    // gets what the kept text costs.
    static std::string Cut(const std::string& text, size_t budget, size_t& spent) {
        spent = 0;
        for (size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            size_t next = i + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            const size_t cost = lead == '\n' ? kLineBreakCost : 1;
            if (spent + cost > budget) return text.substr(0, i) + kCutMark;
            spent += cost;
            i = next;
        }
        return text;
    }

    // Every text value of the object (and of the objects inside it) within
    // its own limit and, inside lists, within what the lists have left.
    void FitValues(Object& object, size_t* listBudgetSpent) {
        for (auto& [key, value] : object) {
            if (value.object) FitValues(*value.object, listBudgetSpent);
            if (value.list) {
                if (listBudgetSpent != nullptr) FitList(*value.list, key);
                continue;
            }
            if (value.text.empty()) continue;
            size_t budget = LongText(key) ? limits_.longFieldChars : limits_.fieldChars;
            if (listBudgetSpent != nullptr) budget = std::min(budget, limits_.listChars - *listBudgetSpent);
            size_t spent = 0;
            value.text = Cut(value.text, budget, spent);
            if (listBudgetSpent != nullptr) *listBudgetSpent += spent;
        }
    }

    void FitList(List& list, const std::string& key) {
        static const std::map<std::string, std::string> mainKeys = {
            {"lines", "name"}, {"notes", "text"}, {"vat", "category"}, {"allowancesCharges", "reason"},
            {"paymentMeans", "kind"}, {"attachments", "description"}, {"precedingInvoices", "id"}, {"attributes", "name"}};
        size_t kept = 0;
        for (; kept < list.size(); ++kept) {
            if (rows_ >= limits_.listRows || listChars_ >= limits_.listChars) break;
            ++rows_;
            FitValues(list[kept], &listChars_);
        }
        if (kept == list.size()) return;
        const size_t left = list.size() - kept;
        // The closing item has every name the items have, empty, so that the
        // template finds nothing of the outer levels in it.
        Object closing;
        for (const auto& entry : list.front()) closing[entry.first] = Value();
        const auto main = mainKeys.find(key);
        const std::string mainKey = main != mainKeys.end() ? main->second : list.front().empty() ? "text" : list.front().begin()->first;
        closing[mainKey] = std::string(kCutMark) + " – " + GroupThousands(std::to_string(left)) +
                           (left == 1 ? " weiterer Eintrag" : " weitere Einträge") + " nicht dargestellt";
        list.resize(kept);
        list.push_back(std::move(closing));
    }

    const ViewLimits limits_;
    size_t rows_ = 0;
    size_t listChars_ = 0;
};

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
    return (negative ? "-" : "") + GroupThousands(s.substr(0, dot)) + "," + s.substr(dot + 1);
}

std::string GermanNumber(const Decimal& d) {
    if (!d.present()) return "";
    std::string_view t = d.text;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    const size_t dot = t.find('.');
    std::string_view whole = t.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
    const auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
    // What is not a plain decimal is shown as it stands.
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return d.text;
    while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
    while (fraction.size() > 2 && fraction.back() == '0') fraction.remove_suffix(1);
    std::string decimals(fraction);
    decimals.resize(std::max<size_t>(decimals.size(), 2), '0');
    if (whole.find_first_not_of('0') == std::string_view::npos && decimals.find_first_not_of('0') == std::string::npos) negative = false;
    std::string out = (negative ? "-" : "") + GroupThousands(whole.empty() ? "0" : whole) + "," + decimals;
    // Numbers stay on one line: one of absurd length is cut, visibly.
    if (out.size() > kMaxNumberChars) out = out.substr(0, kMaxNumberChars) + kCutMark;
    return out;
}

std::string GermanDate(const std::string& iso) {
    if (iso.size() == 10 && iso[4] == '-' && iso[7] == '-') return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
    return iso;
}

std::string VatCategoryName(const std::string& code) {
    static const std::map<std::string, std::string> names = {
        {"S", "Normalsatz"}, {"Z", "Nullsatz"}, {"E", "steuerbefreit"}, {"AE", "Steuerschuldnerschaft des Leistungsempfängers"},
        {"K", "innergemeinschaftliche Lieferung"}, {"G", "Ausfuhrlieferung"}, {"O", "nicht steuerbar"},
        {"L", "IGIC (Kanaren)"}, {"M", "IPSI (Ceuta/Melilla)"}, {"B", "Split Payment"}};
    return code.empty() ? "" : Lookup(names, code);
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

Object BuildView(const Invoice& inv, const ViewLimits& limits) {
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
                       {"shortId", l.id.size() <= kShortIdBytes ? "1" : ""},
                       {"name", l.itemName},
                       {"description", l.itemDescription},
                       {"note", l.note},
                       {"sellerItemId", l.sellerItemId},
                       {"buyerItemId", l.buyerItemId},
                       {"standardItemId", l.standardItemId.value},
                       {"quantity", GermanNumber(l.quantity)},
                       {"unit", UnitName(l.unit)},
                       {"netPrice", GermanNumber(l.netPrice)},
                       {"priceBase", l.priceBaseQuantity.present() && l.priceBaseQuantity.value != 1.0
                                         ? "je " + GermanNumber(l.priceBaseQuantity) + " " + UnitName(l.priceBaseUnit)
                                         : ""},
                       {"grossPrice", l.grossPrice.present() && l.priceDiscount.present() ? GermanNumber(l.grossPrice) : ""},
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
    // Logistics service charges are charges too, only held apart by the syntax.
    List charges = AllowanceChargeList(inv.allowancesCharges, currency);
    for (Object& logistics : AllowanceChargeList(inv.logisticsCharges, currency)) {
        if (logistics["reason"].text.empty()) logistics["reason"] = "Logistikleistung";
        charges.push_back(std::move(logistics));
    }
    v["allowancesCharges"] = Value::Of(charges);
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
    Fitter(limits).Fit(v);
    return v;
}

}  // namespace sx::render
