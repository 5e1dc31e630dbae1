#include "Rules.h"

#include "../xml/Values.h"

#include <cmath>
#include <functional>
#include <regex>

namespace sx::rules {

using namespace sx::model;

namespace {

struct Context {
    const Invoice& inv;
    Profile profile;
    std::vector<Finding>& out;
    const char* rule = "";
    void Error(const std::string& message, const std::string& path = {}) const {
        out.push_back({rule, "error", message, path});
    }
    void Warning(const std::string& message, const std::string& path = {}) const {
        out.push_back({rule, "warning", message, path});
    }
};

enum Scope : unsigned {
    kMinimum = 1u << 0, kBasicWL = 1u << 1, kBasic = 1u << 2, kComfort = 1u << 3,
    kExtended = 1u << 4, kXRechnung = 1u << 5, kOther = 1u << 6, kZugferd1 = 1u << 7,
    kEN = 0x7F,                    // every profile of EN 16931 and its extensions
    kAll = kEN | kZugferd1,
    kWithAddresses = kEN & ~kMinimum,
    kWithLines = kEN & ~(kMinimum | kBasicWL),
};

unsigned Bit(Profile p) {
    switch (p) {
        case Profile::Minimum: return kMinimum;
        case Profile::BasicWL: return kBasicWL;
        case Profile::Basic: return kBasic;
        case Profile::Comfort: return kComfort;
        case Profile::Extended: return kExtended;
        case Profile::XRechnung: return kXRechnung;
        case Profile::Other: return kOther;
        case Profile::Zugferd1: return kZugferd1;
    }
    return kOther;
}

struct Rule {
    const char* id;
    unsigned scope;
    std::function<void(const Context&)> check;
};

// Amounts agree when they differ by less than a cent after rounding.
bool Same(double a, double b) { return std::fabs(a - b) < 0.0101; }
double Round2(double v) { return std::round(v * 100.0) / 100.0; }
double Or0(const Decimal& d) { return d.present() ? d.value : 0.0; }

void Require(const Context& c, const std::string& value, const std::string& what) {
    if (value.empty()) c.Error(what + " fehlt");
}

void CheckDecimal(const Context& c, const Decimal& d, const std::string& what) {
    if (d.present() && !xml::IsDecimal(d.text)) c.Error(what + " ist keine Zahl: \"" + d.text + "\"");
}

void CheckCountry(const Context& c, const std::string& country, const std::string& what) {
    static const std::regex code("[A-Z]{2}");
    if (!country.empty() && !std::regex_match(country, code)) c.Error(what + ": Ländercode \"" + country + "\" ungültig");
}

void CheckVatCategory(const Context& c, const std::string& category, const std::string& what) {
    static const std::regex code("S|Z|E|AE|K|G|O|L|M|B");
    if (!category.empty() && !std::regex_match(category, code)) {
        c.Error(what + ": Umsatzsteuerkategorie \"" + category + "\" ungültig");
    }
}

void CheckDate(const Context& c, const std::string& date, const std::string& what) {
    if (!date.empty() && !xml::IsIsoDate(date)) c.Error(what + ": Datum \"" + date + "\" ungültig");
}

const std::vector<Rule>& Table() {
    static const std::vector<Rule> rules = {
        {"BR-01", kAll, [](const Context& c) { Require(c, c.inv.specificationId, "Spezifikationskennung (BT-24)"); }},
        {"BR-02", kAll, [](const Context& c) { Require(c, c.inv.number, "Rechnungsnummer (BT-1)"); }},
        {"BR-03", kAll, [](const Context& c) {
             Require(c, c.inv.issueDate, "Rechnungsdatum (BT-2)");
             CheckDate(c, c.inv.issueDate, "Rechnungsdatum (BT-2)");
         }},
        {"BR-04", kAll, [](const Context& c) {
             static const std::regex code("[0-9]{1,3}");
             Require(c, c.inv.typeCode, "Rechnungsart (BT-3)");
             if (!c.inv.typeCode.empty() && !std::regex_match(c.inv.typeCode, code)) {
                 c.Error("Rechnungsart (BT-3) \"" + c.inv.typeCode + "\" ist kein Code");
             }
         }},
        {"BR-05", kAll, [](const Context& c) {
             static const std::regex code("[A-Z]{3}");
             Require(c, c.inv.currency, "Währung (BT-5)");
             if (!c.inv.currency.empty() && !std::regex_match(c.inv.currency, code)) {
                 c.Error("Währung (BT-5) \"" + c.inv.currency + "\" ist kein Währungscode");
             }
             if (!c.inv.taxCurrency.empty() && !std::regex_match(c.inv.taxCurrency, code)) {
                 c.Error("Steuerwährung (BT-6) \"" + c.inv.taxCurrency + "\" ist kein Währungscode");
             }
         }},
        {"BR-06", kAll, [](const Context& c) { Require(c, c.inv.seller.name, "Name des Verkäufers (BT-27)"); }},
        {"BR-07", kAll, [](const Context& c) { Require(c, c.inv.buyer.name, "Name des Käufers (BT-44)"); }},
        {"BR-09", kWithAddresses, [](const Context& c) {
             Require(c, c.inv.seller.address.country, "Land des Verkäufers (BT-40)");
             CheckCountry(c, c.inv.seller.address.country, "Verkäufer");
         }},
        {"BR-11", kWithAddresses, [](const Context& c) {
             Require(c, c.inv.buyer.address.country, "Land des Käufers (BT-55)");
             CheckCountry(c, c.inv.buyer.address.country, "Käufer");
         }},
        {"BR-CL-14", kEN, [](const Context& c) {
             CheckCountry(c, c.inv.delivery.address.country, "Lieferanschrift");
             CheckCountry(c, c.inv.taxRepresentative.address.country, "Steuervertreter");
         }},
        {"BR-DT", kEN, [](const Context& c) {
             CheckDate(c, c.inv.dueDate, "Fälligkeitsdatum (BT-9)");
             CheckDate(c, c.inv.taxPointDate, "Steuerdatum (BT-7)");
             CheckDate(c, c.inv.delivery.date, "Lieferdatum (BT-72)");
             CheckDate(c, c.inv.period.start, "Abrechnungszeitraum (BT-73)");
             CheckDate(c, c.inv.period.end, "Abrechnungszeitraum (BT-74)");
         }},
        {"BR-DEC", kAll, [](const Context& c) {
             const Totals& t = c.inv.totals;
             for (const auto& [d, what] : std::initializer_list<std::pair<const Decimal*, const char*>>{
                      {&t.lineTotal, "BT-106"}, {&t.allowanceTotal, "BT-107"}, {&t.chargeTotal, "BT-108"},
                      {&t.taxExclusive, "BT-109"}, {&t.taxTotal, "BT-110"}, {&t.taxInclusive, "BT-112"},
                      {&t.prepaid, "BT-113"}, {&t.rounding, "BT-114"}, {&t.payable, "BT-115"}}) {
                 CheckDecimal(c, *d, what);
             }
             for (const auto& v : c.inv.vat) {
                 CheckDecimal(c, v.taxable, "BT-116");
                 CheckDecimal(c, v.tax, "BT-117");
                 CheckDecimal(c, v.rate, "BT-119");
             }
             for (const auto& l : c.inv.lines) {
                 CheckDecimal(c, l.quantity, "BT-129 Position " + l.id);
                 CheckDecimal(c, l.netAmount, "BT-131 Position " + l.id);
                 CheckDecimal(c, l.netPrice, "BT-146 Position " + l.id);
             }
         }},
        {"BR-12", kWithLines, [](const Context& c) { Require(c, c.inv.totals.lineTotal.text, "Summe der Positionen (BT-106)"); }},
        {"BR-13", kAll, [](const Context& c) { Require(c, c.inv.totals.taxExclusive.text, "Gesamtbetrag ohne Umsatzsteuer (BT-109)"); }},
        {"BR-14", kAll, [](const Context& c) { Require(c, c.inv.totals.taxInclusive.text, "Gesamtbetrag mit Umsatzsteuer (BT-112)"); }},
        {"BR-15", kEN, [](const Context& c) { Require(c, c.inv.totals.payable.text, "Zahlbetrag (BT-115)"); }},
        {"BR-16", kWithLines, [](const Context& c) {
             if (c.inv.lines.empty()) c.Error("Die Rechnung enthält keine Position (BG-25)");
         }},
        {"BR-21", kWithLines, [](const Context& c) {
             for (size_t i = 0; i < c.inv.lines.size(); ++i) {
                 const Line& l = c.inv.lines[i];
                 const std::string where = "Position " + (l.id.empty() ? std::to_string(i + 1) : l.id);
                 if (l.id.empty()) c.Error(where + ": Positionsnummer (BT-126) fehlt");
                 if (!l.quantity.present()) c.Error(where + ": Menge (BT-129) fehlt");
                 if (!l.netAmount.present()) c.Error(where + ": Nettobetrag (BT-131) fehlt");
                 if (l.itemName.empty()) c.Error(where + ": Artikelname (BT-153) fehlt");
                 if (!l.netPrice.present()) c.Error(where + ": Nettopreis (BT-146) fehlt");
                 CheckVatCategory(c, l.vatCategory, where);
             }
         }},
        {"BR-CO-10", kWithLines, [](const Context& c) {
             if (!c.inv.totals.lineTotal.present() || c.inv.lines.empty()) return;
             double sum = 0;
             for (const auto& l : c.inv.lines) sum += Round2(Or0(l.netAmount));
             if (!Same(Round2(sum), c.inv.totals.lineTotal.value)) {
                 c.Error("Summe der Positionen " + c.inv.totals.lineTotal.text + " weicht von der Summe der Nettobeträge ab");
             }
         }},
        {"BR-CO-11", kEN, [](const Context& c) {
             double allowances = 0, charges = 0;
             bool anyAllowance = false, anyCharge = false;
             for (const auto& ac : c.inv.allowancesCharges) {
                 (ac.charge ? charges : allowances) += Or0(ac.amount);
                 (ac.charge ? anyCharge : anyAllowance) = true;
             }
             const Totals& t = c.inv.totals;
             if (anyAllowance && t.allowanceTotal.present() && !Same(allowances, t.allowanceTotal.value)) {
                 c.Error("Summe der Nachlässe (BT-107) stimmt nicht mit den Nachlässen überein");
             }
             if (anyCharge && t.chargeTotal.present() && !Same(charges, t.chargeTotal.value)) {
                 c.Error("Summe der Zuschläge (BT-108) stimmt nicht mit den Zuschlägen überein");
             }
         }},
        {"BR-CO-13", kEN, [](const Context& c) {
             const Totals& t = c.inv.totals;
             if (!t.lineTotal.present() || !t.taxExclusive.present()) return;
             if (!Same(Or0(t.lineTotal) - Or0(t.allowanceTotal) + Or0(t.chargeTotal), t.taxExclusive.value)) {
                 c.Error("Gesamtbetrag ohne Umsatzsteuer (BT-109) ist nicht Positionssumme - Nachlässe + Zuschläge");
             }
         }},
        {"BR-CO-14", kWithAddresses, [](const Context& c) {
             const Totals& t = c.inv.totals;
             if (!t.taxTotal.present() || c.inv.vat.empty()) return;
             double sum = 0;
             for (const auto& v : c.inv.vat) sum += Or0(v.tax);
             if (!Same(sum, t.taxTotal.value)) c.Error("Umsatzsteuerbetrag (BT-110) ist nicht die Summe der Aufschlüsselung");
         }},
        {"BR-CO-15", kAll, [](const Context& c) {
             const Totals& t = c.inv.totals;
             if (!t.taxExclusive.present() || !t.taxInclusive.present()) return;
             if (!Same(t.taxExclusive.value + Or0(t.taxTotal), t.taxInclusive.value)) {
                 c.Error("Gesamtbetrag mit Umsatzsteuer (BT-112) ist nicht Nettobetrag + Umsatzsteuer");
             }
         }},
        {"BR-CO-16", kEN, [](const Context& c) {
             const Totals& t = c.inv.totals;
             if (!t.taxInclusive.present() || !t.payable.present()) return;
             if (!Same(t.taxInclusive.value - Or0(t.prepaid) + Or0(t.rounding), t.payable.value)) {
                 c.Error("Zahlbetrag (BT-115) ist nicht Gesamtbetrag - Vorauszahlung + Rundung");
             }
         }},
        {"BR-CO-18", kWithAddresses, [](const Context& c) {
             if (c.inv.vat.empty()) c.Error("Die Umsatzsteueraufschlüsselung (BG-23) fehlt");
             for (const auto& v : c.inv.vat) CheckVatCategory(c, v.category, "Umsatzsteueraufschlüsselung");
         }},
    };
    return rules;
}

}  // namespace

std::vector<Finding> Validate(const Invoice& invoice, Profile profile) {
    std::vector<Finding> findings;
    Context context{invoice, profile, findings};
    for (const Rule& rule : Table()) {
        if ((rule.scope & Bit(profile)) == 0) continue;
        context.rule = rule.id;
        rule.check(context);
    }
    return findings;
}

size_t ErrorCount(const std::vector<Finding>& findings) {
    size_t n = 0;
    for (const auto& f : findings) n += f.severity == "error";
    return n;
}

}  // namespace sx::rules
