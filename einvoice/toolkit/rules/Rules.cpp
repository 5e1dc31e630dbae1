#include "Rules.h"

#include "../base/Regex.h"
#include "../base/TextForms.h"
#include "CodeLists.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace sx::rules {

using namespace sx::model;

namespace {

struct Context {
    const Invoice& inv;
    Profile profile;
    std::vector<Finding>& out;
    const char* rule = "";
    bool strict = true;   // EN 16931 arithmetic to the cent; ZUGFeRD 1.0 allows a cent
    void Error(const std::string& message, const std::string& path = {}) const { out.push_back({rule, Severity::Error, message, path}); }
    void Warning(const std::string& message, const std::string& path = {}) const {
        out.push_back({rule, Severity::Warning, message, path});
    }
};

enum Scope : unsigned {
    kMinimum = 1u << 0, kBasicWL = 1u << 1, kBasic = 1u << 2, kComfort = 1u << 3,
    kExtended = 1u << 4, kXRechnung = 1u << 5, kOther = 1u << 6, kZugferd1 = 1u << 7,
    kEN = 0x7F,                    // every profile of EN 16931 and its extensions
    kAll = kEN | kZugferd1,
    kWithAddresses = kEN & ~kMinimum,
    kWithLines = kEN & ~(kMinimum | kBasicWL),
    // EXTENDED profiles extend EN 16931 (further code values, logistics
    // charges and line constructs the model does not carry): the code lists
    // and the allowance/charge sums are not held against them.
    kStrictEN = kEN & ~kExtended,
    kXR = kXRechnung,
    kPayable = kEN & ~kMinimum,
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

double Round2(double v) { return std::round(v * 100.0) / 100.0; }
double Or0(const Decimal& d) { return d.present() ? d.value : 0.0; }
// Equal to the cent (strict) or within a cent (lenient profiles).
bool Same(const Context& c, double a, double b) { return std::fabs(Round2(a) - Round2(b)) < (c.strict ? 0.001 : 0.0101); }

// Every amount of the invoice (totals, VAT breakdown, allowances and
// charges, line amounts); with `prices` the line prices too.
void ForEachAmount(const Invoice& inv, bool prices, const std::function<void(const Decimal&)>& visit) {
    const Totals& t = inv.totals;
    for (const Decimal* d : {&t.lineTotal, &t.allowanceTotal, &t.chargeTotal, &t.taxExclusive, &t.taxTotal,
                             &t.taxTotalAccounting, &t.taxInclusive, &t.prepaid, &t.rounding, &t.payable}) {
        visit(*d);
    }
    for (const auto& v : inv.vat) visit(v.taxable), visit(v.tax);
    for (const auto& ac : inv.allowancesCharges) visit(ac.amount), visit(ac.base);
    for (const auto& l : inv.lines) {
        visit(l.netAmount);
        if (prices) visit(l.netPrice), visit(l.grossPrice);
        for (const auto& ac : l.allowancesCharges) visit(ac.amount), visit(ac.base);
    }
}

std::string LinePath(size_t i) { return "BG-25[" + std::to_string(i + 1) + "]"; }

bool HasVatId(const Party& p) {
    for (const auto& r : p.taxRegistrations) {
        if (r.scheme == "VA" && !r.id.empty()) return true;
    }
    return false;
}
bool HasTaxRegistration(const Party& p) {
    for (const auto& r : p.taxRegistrations) {
        if (r.scheme != "VA" && !r.id.empty()) return true;
    }
    return false;
}

// ---- the VAT category rules, one pattern for all categories ----------------

struct Category {
    const char* code;     // UNCL 5305
    const char* prefix;   // rule prefix, e.g. "BR-S"
    const char* name;     // German
    enum Rate { Positive, Zero, None, NonNegative } rate;
    enum Ids { SellerVat, SellerAndBuyer, SellerVatAndBuyerVat, SellerVatOnly, NoVatIds } ids;
    bool exemptionRequired;     // E, AE, K, G, O need a reason; S, Z, L, M must not have one
    bool oneBreakdown;          // exactly one breakdown of the category
    bool perRate;               // breakdowns per rate (S, L, M)
};

const Category kCategories[] = {
    {"S", "BR-S", "Normalsatz", Category::Positive, Category::SellerVat, false, false, true},
    {"Z", "BR-Z", "Nullsatz", Category::Zero, Category::SellerVat, false, true, false},
    {"E", "BR-E", "steuerbefreit", Category::Zero, Category::SellerVat, true, true, false},
    {"AE", "BR-AE", "Steuerschuldnerschaft des Leistungsempfängers", Category::Zero, Category::SellerAndBuyer, true, true, false},
    {"K", "BR-IC", "innergemeinschaftliche Lieferung", Category::Zero, Category::SellerVatAndBuyerVat, true, true, false},
    {"G", "BR-G", "Ausfuhr", Category::Zero, Category::SellerVatOnly, true, true, false},
    {"O", "BR-O", "nicht steuerbar", Category::None, Category::NoVatIds, true, true, false},
    {"L", "BR-AF", "IGIC", Category::NonNegative, Category::SellerVat, false, false, true},
    {"M", "BR-AG", "IPSI", Category::NonNegative, Category::SellerVat, false, false, true},
};

std::string Id(const Category& cat, int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s-%02d", cat.prefix, n);
    return buf;
}

void Emit(std::vector<Finding>& out, const std::string& rule, const std::string& message, const std::string& path = {}) {
    out.push_back({rule, Severity::Error, message, path});
}

bool IdsOk(const Category& cat, const Invoice& inv) {
    const bool sellerVat = HasVatId(inv.seller) || HasVatId(inv.taxRepresentative);
    const bool sellerAny = sellerVat || HasTaxRegistration(inv.seller);
    switch (cat.ids) {
        case Category::SellerVat: return sellerAny;
        case Category::SellerAndBuyer: return sellerAny && (HasVatId(inv.buyer) || inv.buyer.legalId.present());
        case Category::SellerVatAndBuyerVat: return sellerVat && HasVatId(inv.buyer);
        case Category::SellerVatOnly: return sellerVat;
        case Category::NoVatIds: return !HasVatId(inv.seller) && !HasVatId(inv.taxRepresentative) && !HasVatId(inv.buyer);
    }
    return true;
}

bool RateOk(const Category& cat, const Decimal& rate) {
    switch (cat.rate) {
        case Category::Positive: return rate.present() && rate.value > 0;
        case Category::Zero: return rate.present() && rate.value == 0;
        case Category::None: return !rate.present();
        case Category::NonNegative: return rate.present() && rate.value >= 0;
    }
    return true;
}

void CheckCategory(const Category& cat, const Invoice& inv, std::vector<Finding>& out, bool checkSums) {
    bool used = false;
    for (const auto& l : inv.lines) used = used || l.vatCategory == cat.code;
    for (const auto& ac : inv.allowancesCharges) used = used || ac.vatCategory == cat.code;
    int breakdowns = 0;
    for (const auto& v : inv.vat) breakdowns += v.category == cat.code;
    const std::string name = std::string("\"") + cat.code + "\" (" + cat.name + ")";

    if (used && (cat.oneBreakdown ? breakdowns != 1 : breakdowns == 0)) {
        Emit(out, Id(cat, 1), std::string(cat.oneBreakdown ? "Genau eine" : "Mindestens eine") +
                                  " Umsatzsteueraufschlüsselung der Kategorie " + name + " muss vorhanden sein");
    }
    const bool idsOk = IdsOk(cat, inv);
    const char* idText = cat.ids == Category::NoVatIds ? "Bei Kategorie " : "Für die Kategorie ";
    const std::string idMessage =
        cat.ids == Category::NoVatIds
            ? std::string(idText) + name + " darf keine Umsatzsteuer-Identifikationsnummer angegeben sein"
            : std::string(idText) + name + " fehlen die nötigen Steuerkennungen von Verkäufer oder Käufer";
    for (size_t i = 0; i < inv.lines.size(); ++i) {
        const Line& l = inv.lines[i];
        if (l.vatCategory != cat.code) continue;
        if (!idsOk) Emit(out, Id(cat, 2), idMessage, LinePath(i));
        if (!RateOk(cat, l.vatRate)) Emit(out, Id(cat, 5), "Position mit Kategorie " + name + ": Steuersatz unzulässig", LinePath(i));
    }
    for (size_t i = 0; i < inv.allowancesCharges.size(); ++i) {
        const AllowanceCharge& ac = inv.allowancesCharges[i];
        if (ac.vatCategory != cat.code) continue;
        const std::string path = (ac.charge ? "BG-21[" : "BG-20[") + std::to_string(i + 1) + "]";
        if (!idsOk) Emit(out, Id(cat, ac.charge ? 4 : 3), idMessage, path);
        if (!RateOk(cat, ac.vatRate)) {
            Emit(out, Id(cat, ac.charge ? 7 : 6), std::string(ac.charge ? "Zuschlag" : "Nachlass") + " mit Kategorie " + name + ": Steuersatz unzulässig", path);
        }
    }
    for (size_t b = 0; b < inv.vat.size(); ++b) {
        const VatBreakdown& v = inv.vat[b];
        if (v.category != cat.code) continue;
        const std::string path = "BG-23[" + std::to_string(b + 1) + "]";
        // Taxable amount: lines minus allowances plus charges of the category (and rate).
        auto matches = [&](const std::string& category, const Decimal& rate) {
            if (category != cat.code) return false;
            if (!cat.perRate) return true;
            return rate.present() && v.rate.present() && std::fabs(rate.value - v.rate.value) < 1e-9;
        };
        double expected = 0;
        for (const auto& l : inv.lines) {
            if (matches(l.vatCategory, l.vatRate)) expected += Or0(l.netAmount);
        }
        for (const auto& ac : inv.allowancesCharges) {
            if (matches(ac.vatCategory, ac.vatRate)) expected += ac.charge ? Or0(ac.amount) : -Or0(ac.amount);
        }
        if (checkSums && std::fabs(Round2(expected) - Round2(Or0(v.taxable))) >= 0.001) {
            Emit(out, Id(cat, 8), "Steuerbemessungsgrundlage der Kategorie " + name + " stimmt nicht mit den Positionen, Nachlässen und Zuschlägen überein", path);
        }
        // Tax amount.
        bool taxOk;
        if (cat.rate == Category::Positive || cat.rate == Category::NonNegative) {
            const double computed = Round2(std::fabs(Or0(v.taxable)) * Or0(v.rate) / 100.0);
            taxOk = std::fabs(std::fabs(Or0(v.tax)) - computed) <= 1.0 + 1e-9;
        } else {
            taxOk = v.tax.present() && v.tax.value == 0;
        }
        if (!taxOk) Emit(out, Id(cat, 9), "Steuerbetrag der Kategorie " + name + " ist falsch", path);
        const bool hasExemption = !v.exemptionReason.empty() || !v.exemptionCode.empty();
        if (cat.exemptionRequired != hasExemption) {
            Emit(out, Id(cat, 10), cat.exemptionRequired ? "Für die Kategorie " + name + " fehlt der Befreiungsgrund"
                                                         : "Für die Kategorie " + name + " ist kein Befreiungsgrund zulässig", path);
        }
    }
    // Category-specific extras.
    const std::string code = cat.code;
    if (code == "K" && breakdowns > 0) {
        if (inv.delivery.date.empty() && !inv.period.present()) {
            Emit(out, "BR-IC-11", "Bei innergemeinschaftlicher Lieferung fehlen Lieferdatum oder Abrechnungszeitraum");
        }
        if (inv.delivery.address.country.empty()) {
            Emit(out, "BR-IC-12", "Bei innergemeinschaftlicher Lieferung fehlt das Land der Lieferanschrift");
        }
    }
    if (code == "O" && breakdowns > 0) {
        for (const auto& v : inv.vat) {
            if (v.category != "O") {
                Emit(out, "BR-O-11", "Neben der Kategorie \"O\" ist keine andere Umsatzsteueraufschlüsselung zulässig");
                break;
            }
        }
        for (size_t i = 0; i < inv.lines.size(); ++i) {
            if (inv.lines[i].vatCategory != "O") Emit(out, "BR-O-12", "Neben der Kategorie \"O\" sind keine Positionen anderer Kategorien zulässig", LinePath(i));
        }
        for (const auto& ac : inv.allowancesCharges) {
            if (ac.vatCategory != "O") Emit(out, ac.charge ? "BR-O-14" : "BR-O-13", "Neben der Kategorie \"O\" sind keine Nachlässe oder Zuschläge anderer Kategorien zulässig");
        }
    }
}

// Two letters A-Z in front, and no line break anywhere after them.
bool StartsWithTwoCapitals(const std::string& id) {
    auto capital = [](char ch) { return ch >= 'A' && ch <= 'Z'; };
    return id.size() >= 2 && capital(id[0]) && capital(id[1]) && id.find_first_of("\r\n", 2) == std::string::npos;
}

// ---- XRechnung (the German CIUS) -----------------------------------------

bool ValidIban(std::string iban) {
    iban.erase(std::remove(iban.begin(), iban.end(), ' '), iban.end());
    if (iban.size() < 15 || iban.size() > 34) return false;
    const std::string moved = iban.substr(4) + iban.substr(0, 4);
    int remainder = 0;
    for (char ch : moved) {
        int value;
        if (ch >= '0' && ch <= '9') value = ch - '0';
        else if (ch >= 'A' && ch <= 'Z') value = ch - 'A' + 10;
        else return false;
        remainder = (value >= 10 ? remainder * 100 + value : remainder * 10 + value) % 97;
    }
    return remainder == 1;
}

void CheckXRechnung(const Context& c) {
    const Invoice& inv = c.inv;
    auto err = [&](const char* rule, const std::string& m, const std::string& path = {}) { c.out.push_back({rule, Severity::Error, m, path}); };
    auto warn = [&](const char* rule, const std::string& m, const std::string& path = {}) { c.out.push_back({rule, Severity::Warning, m, path}); };
    if (inv.paymentMeans.empty()) err("BR-DE-1", "Eine XRechnung braucht Zahlungsanweisungen (BG-16)");
    const Contact& contact = inv.seller.contact;
    if (!contact.present()) err("BR-DE-2", "Die Kontaktangaben des Verkäufers (BG-6) fehlen");
    if (inv.seller.address.city.empty()) err("BR-DE-3", "Der Ort des Verkäufers (BT-37) fehlt");
    if (inv.seller.address.postcode.empty()) err("BR-DE-4", "Die Postleitzahl des Verkäufers (BT-38) fehlt");
    if (contact.name.empty()) err("BR-DE-5", "Der Kontakt des Verkäufers (BT-41) fehlt");
    if (contact.phone.empty()) err("BR-DE-6", "Die Telefonnummer des Verkäufers (BT-42) fehlt");
    if (contact.email.empty()) err("BR-DE-7", "Die E-Mail-Adresse des Verkäufers (BT-43) fehlt");
    if (inv.buyer.address.city.empty()) err("BR-DE-8", "Der Ort des Käufers (BT-52) fehlt");
    if (inv.buyer.address.postcode.empty()) err("BR-DE-9", "Die Postleitzahl des Käufers (BT-53) fehlt");
    if (inv.delivery.addressGiven) {
        if (inv.delivery.address.city.empty()) err("BR-DE-10", "Der Ort der Lieferanschrift (BT-77) fehlt");
        if (inv.delivery.address.postcode.empty()) err("BR-DE-11", "Die Postleitzahl der Lieferanschrift (BT-78) fehlt");
    }
    for (size_t i = 0; i < inv.vat.size(); ++i) {
        if (!inv.vat[i].rate.present()) err("BR-DE-14", "Der Steuersatz (BT-119) fehlt", "BG-23[" + std::to_string(i + 1) + "]");
    }
    if (inv.buyerReference.empty()) err("BR-DE-15", "Die Käuferreferenz / Leitweg-ID (BT-10) fehlt");
    bool taxable = false;
    for (const auto& l : inv.lines) taxable = taxable || (!l.vatCategory.empty() && l.vatCategory != "O");
    for (const auto& ac : inv.allowancesCharges) taxable = taxable || (!ac.vatCategory.empty() && ac.vatCategory != "O");
    if (taxable && !HasVatId(inv.seller) && !HasTaxRegistration(inv.seller) && !inv.taxRepresentative.given) {
        err("BR-DE-16", "Umsatzsteuer-Identifikationsnummer, Steuernummer des Verkäufers oder ein Steuervertreter fehlen");
    }
    static const std::set<std::string> types = {"326", "380", "384", "389", "381", "875", "876", "877"};
    if (!inv.typeCode.empty() && !types.count(inv.typeCode)) err("BR-DE-17", "Rechnungsart \"" + inv.typeCode + "\" ist in einer XRechnung nicht zulässig");
    // Discount terms: "#SKONTO#TAGE=7#PROZENT=2.00#" with an optional "BASISBETRAG=...#".
    static const base::Regex skonto(R"(#(SKONTO|VERZUG)#TAGE=[0-9]+#PROZENT=-?[0-9]+\.[0-9]{2}#(BASISBETRAG=-?[0-9]+\.[0-9]{2}#)?)");
    size_t start = 0;
    const std::string& terms = inv.paymentTerms;
    while (start <= terms.size() && !terms.empty()) {
        size_t end = terms.find('\n', start);
        if (end == std::string::npos) end = terms.size();
        std::string line = terms.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        line = first == std::string::npos ? std::string() : line.substr(first);
        if (!line.empty() && line[0] == '#' && !skonto.Matches(line)) {
            err("BR-DE-18", "Skonto-Angabe in den Zahlungsbedingungen hat nicht die Form #SKONTO#TAGE=n#PROZENT=n.nn#: \"" + line + "\"");
        }
        start = end + 1;
    }
    std::set<std::string> fileNames;
    for (const auto& a : inv.attachments) {
        if (a.filename.empty()) continue;
        if (!fileNames.insert(a.filename).second) err("BR-DE-22", "Der Dateiname der Anlage \"" + a.filename + "\" kommt mehrfach vor");
    }
    for (size_t i = 0; i < inv.paymentMeans.size(); ++i) {
        const PaymentMeans& m = inv.paymentMeans[i];
        const std::string p = "BG-16[" + std::to_string(i + 1) + "]";
        const bool directDebit = !m.mandateId.empty() || !m.debitedAccount.empty();
        if (m.typeCode == "30" || m.typeCode == "58") {
            if (!m.creditTransfer) err("BR-DE-23-a", "Bei Überweisung fehlen die Kontoangaben (BG-17)", p);
            if (m.card || directDebit) err("BR-DE-23-b", "Bei Überweisung sind keine Karten- oder Lastschriftangaben zulässig", p);
            if (m.typeCode == "58" && !m.iban.empty() && !ValidIban(m.iban)) warn("BR-DE-19", "Die IBAN \"" + m.iban + "\" ist ungültig", p);
        }
        if (m.typeCode == "48" || m.typeCode == "54" || m.typeCode == "55") {
            if (!m.card) err("BR-DE-24-a", "Bei Kartenzahlung fehlen die Kartenangaben (BG-18)", p);
            if (m.creditTransfer || directDebit) err("BR-DE-24-b", "Bei Kartenzahlung sind keine Konto- oder Lastschriftangaben zulässig", p);
        }
        if (m.typeCode == "59") {
            if (!directDebit) err("BR-DE-25-a", "Bei Lastschrift fehlen die Lastschriftangaben (BG-19)", p);
            if (m.creditTransfer || m.card) err("BR-DE-25-b", "Bei Lastschrift sind keine Konto- oder Kartenangaben zulässig", p);
            if (inv.creditorId.empty()) err("BR-DE-30", "Bei Lastschrift fehlt die Gläubiger-ID (BT-90)", p);
            if (m.debitedAccount.empty()) err("BR-DE-31", "Bei Lastschrift fehlt das belastete Konto (BT-91)", p);
            else if (!ValidIban(m.debitedAccount)) warn("BR-DE-20", "Die IBAN des belasteten Kontos ist ungültig", p);
        }
    }
    if (inv.typeCode == "384" && inv.precedingInvoices.empty()) warn("BR-DE-26", "Eine korrigierte Rechnung sollte die vorausgegangene Rechnung (BG-3) nennen");
    int digits = 0;
    for (char ch : contact.phone) digits += ch >= '0' && ch <= '9';
    if (!contact.phone.empty() && digits < 3) warn("BR-DE-27", "Die Telefonnummer des Verkäufers sollte mindestens drei Ziffern enthalten");
    static const base::Regex email(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
    if (!contact.email.empty() && !email.Matches(contact.email)) warn("BR-DE-28", "Die E-Mail-Adresse des Verkäufers ist ungültig");
}

// ---- cardinalities and data types of the UBL syntax -----------------------

void CheckUblSyntax(const Context& c) {
    const Invoice& inv = c.inv;
    if (inv.syntax != Syntax::UBL_Invoice && inv.syntax != Syntax::UBL_CreditNote) return;
    auto err = [&](const char* rule, const std::string& m) { c.out.push_back({rule, Severity::Error, m, ""}); };
    auto vatIds = [](const Party& p) {
        int n = 0;
        for (const auto& r : p.taxRegistrations) n += r.scheme == "VA";
        return n;
    };
    if (vatIds(inv.seller) > 1) err("UBL-SR-12", "Die Umsatzsteuer-Identifikationsnummer des Verkäufers darf nur einmal vorkommen");
    if (vatIds(inv.buyer) > 1) err("UBL-SR-18", "Die Umsatzsteuer-Identifikationsnummer des Käufers darf nur einmal vorkommen");
    if (inv.seller.taxRegistrations.size() > 2) err("UBL-SR-42", "Der Verkäufer darf höchstens zwei Steuerregistrierungen haben");
    std::set<std::string> remittances, codes;
    for (const auto& m : inv.paymentMeans) {
        if (!m.remittance.empty()) remittances.insert(m.remittance);
        if (!m.typeCode.empty()) codes.insert(m.typeCode);
    }
    if (remittances.size() > 1) err("UBL-SR-44", "Es darf nur einen Verwendungszweck (BT-83) geben");
    if (codes.size() > 1) err("UBL-SR-47", "Mehrere Zahlungsarten müssen denselben Code haben");
    // Amounts with at most two decimals (prices excepted).
    bool tooPrecise = false;
    ForEachAmount(inv, false, [&](const Decimal& d) {
        const size_t dot = d.text.find('.');
        tooPrecise = tooPrecise || (d.present() && dot != std::string::npos && d.text.size() - dot - 1 > 2);
    });
    if (tooPrecise) err("UBL-DT-01", "Beträge dürfen höchstens zwei Nachkommastellen haben");
    for (const auto& a : inv.attachments) {
        if (a.binary && a.mimeCode.empty()) err("UBL-DT-06", "Eingebettete Anlage ohne Medientyp (mimeCode)");
        if (a.binary && a.filename.empty()) err("UBL-DT-07", "Eingebettete Anlage ohne Dateinamen (filename)");
    }
}

// ---- the rule table ------------------------------------------------------

void Require(const Context& c, bool present, const std::string& what, const std::string& path = {}) {
    if (!present) c.Error(what + " fehlt", path);
}

const std::vector<Rule>& Table() {
    static const std::vector<Rule> rules = {
        {"BR-01", kAll, [](const Context& c) { Require(c, !c.inv.specificationId.empty(), "Spezifikationskennung (BT-24)"); }},
        {"BR-02", kAll, [](const Context& c) { Require(c, !c.inv.number.empty(), "Rechnungsnummer (BT-1)"); }},
        {"BR-03", kAll, [](const Context& c) { Require(c, !c.inv.issueDate.empty(), "Rechnungsdatum (BT-2)"); }},
        {"BR-04", kAll, [](const Context& c) { Require(c, !c.inv.typeCode.empty(), "Rechnungsart (BT-3)"); }},
        {"BR-05", kEN, [](const Context& c) { Require(c, !c.inv.currency.empty(), "Währung (BT-5)"); }},
        {"BR-06", kAll, [](const Context& c) { Require(c, !c.inv.seller.name.empty(), "Name des Verkäufers (BT-27)"); }},
        {"BR-07", kAll, [](const Context& c) { Require(c, !c.inv.buyer.name.empty(), "Name des Käufers (BT-44)"); }},
        {"BR-08", kWithAddresses, [](const Context& c) { Require(c, c.inv.seller.addressGiven, "Anschrift des Verkäufers (BG-5)"); }},
        {"BR-09", kWithAddresses, [](const Context& c) { Require(c, !c.inv.seller.address.country.empty(), "Land des Verkäufers (BT-40)"); }},
        {"BR-10", kWithAddresses, [](const Context& c) { Require(c, c.inv.buyer.addressGiven, "Anschrift des Käufers (BG-8)"); }},
        {"BR-11", kWithAddresses, [](const Context& c) { Require(c, !c.inv.buyer.address.country.empty(), "Land des Käufers (BT-55)"); }},
        {"BR-12", kWithLines, [](const Context& c) { Require(c, c.inv.totals.lineTotal.present(), "Summe der Positionen (BT-106)"); }},
        {"BR-13", kEN, [](const Context& c) { Require(c, c.inv.totals.taxExclusive.present(), "Gesamtbetrag ohne Umsatzsteuer (BT-109)"); }},
        {"BR-14", kAll, [](const Context& c) { Require(c, c.inv.totals.taxInclusive.present(), "Gesamtbetrag mit Umsatzsteuer (BT-112)"); }},
        {"BR-15", kEN, [](const Context& c) { Require(c, c.inv.totals.payable.present(), "Zahlbetrag (BT-115)"); }},
        {"BR-16", kWithLines, [](const Context& c) {
             if (c.inv.lines.empty()) c.Error("Die Rechnung enthält keine Position (BG-25)");
         }},
        {"BR-17", kEN, [](const Context& c) {
             if (c.inv.payee.given) Require(c, !c.inv.payee.name.empty(), "Name des Zahlungsempfängers (BT-59)");
         }},
        {"BR-18", kEN, [](const Context& c) {
             if (c.inv.taxRepresentative.given) Require(c, !c.inv.taxRepresentative.name.empty(), "Name des Steuervertreters (BT-62)");
         }},
        {"BR-19", kEN, [](const Context& c) {
             if (c.inv.taxRepresentative.given) Require(c, c.inv.taxRepresentative.addressGiven, "Anschrift des Steuervertreters (BG-12)");
         }},
        {"BR-20", kEN, [](const Context& c) {
             if (c.inv.taxRepresentative.addressGiven) Require(c, !c.inv.taxRepresentative.address.country.empty(), "Land des Steuervertreters (BT-69)");
         }},
        {"BR-56", kEN, [](const Context& c) {
             if (c.inv.taxRepresentative.given) Require(c, HasVatId(c.inv.taxRepresentative), "Umsatzsteuer-Identifikationsnummer des Steuervertreters (BT-63)");
         }},
        {"BR-LINES", kWithLines, [](const Context& c) {
             // BR-21 to BR-28 and BR-30, BR-41 to BR-44, BR-54, BR-64, BR-65, BR-CO-04, BR-CO-20, BR-CO-23, BR-CO-24.
             for (size_t i = 0; i < c.inv.lines.size(); ++i) {
                 const Line& l = c.inv.lines[i];
                 const std::string p = LinePath(i);
                 auto err = [&](const char* rule, const std::string& m) { c.out.push_back({rule, Severity::Error, m, p}); };
                 if (l.id.empty()) err("BR-21", "Positionsnummer (BT-126) fehlt");
                 if (!l.quantity.present()) err("BR-22", "Menge (BT-129) fehlt");
                 if (l.unit.empty()) err("BR-23", "Mengeneinheit (BT-130) fehlt");
                 if (!l.netAmount.present()) err("BR-24", "Nettobetrag der Position (BT-131) fehlt");
                 if (l.itemName.empty()) err("BR-25", "Artikelname (BT-153) fehlt");
                 if (!l.netPrice.present()) err("BR-26", "Nettopreis (BT-146) fehlt");
                 if (l.netPrice.present() && l.netPrice.value < 0) err("BR-27", "Nettopreis (BT-146) ist negativ");
                 if (l.grossPrice.present() && l.grossPrice.value < 0) err("BR-28", "Bruttopreis (BT-148) ist negativ");
                 if (!l.period.start.empty() && !l.period.end.empty() && l.period.end < l.period.start) err("BR-30", "Ende des Abrechnungszeitraums liegt vor dem Beginn");
                 if (l.period.given && l.period.start.empty() && l.period.end.empty()) err("BR-CO-20", "Abrechnungszeitraum der Position ohne Beginn und Ende");
                 if (l.vatCategory.empty()) err("BR-CO-04", "Umsatzsteuerkategorie der Position (BT-151) fehlt");
                 for (const auto& ac : l.allowancesCharges) {
                     if (!ac.amount.present()) err(ac.charge ? "BR-43" : "BR-41", std::string(ac.charge ? "Zuschlag" : "Nachlass") + " der Position ohne Betrag");
                     if (ac.reason.empty() && ac.reasonCode.empty()) {
                         err(ac.charge ? "BR-44" : "BR-42", std::string(ac.charge ? "Zuschlag" : "Nachlass") + " der Position ohne Grund");
                         err(ac.charge ? "BR-CO-24" : "BR-CO-23", std::string(ac.charge ? "Zuschlag" : "Nachlass") + " der Position ohne Grund oder Code");
                     }
                 }
                 for (const auto& a : l.attributes) {
                     if (a.name.empty() || a.value.empty()) err("BR-54", "Artikelattribut ohne Name oder Wert");
                 }
                 if (l.standardItemId.present() && l.standardItemId.scheme.empty()) err("BR-64", "Kennung des Artikels ohne Schema");
                 for (const auto& cl : l.classifications) {
                     if (cl.present() && cl.scheme.empty()) err("BR-65", "Artikelklassifizierung ohne Schema");
                 }
             }
         }},
        {"BR-29", kEN, [](const Context& c) {
             const Period& p = c.inv.period;
             if (!p.start.empty() && !p.end.empty() && p.end < p.start) c.Error("Ende des Abrechnungszeitraums (BT-74) liegt vor dem Beginn (BT-73)");
             if (p.given && p.start.empty() && p.end.empty()) c.out.push_back({"BR-CO-19", Severity::Error, "Abrechnungszeitraum (BG-14) ohne Beginn und Ende", ""});
         }},
        {"BR-ALLOWANCES", kEN, [](const Context& c) {
             for (size_t i = 0; i < c.inv.allowancesCharges.size(); ++i) {
                 const AllowanceCharge& ac = c.inv.allowancesCharges[i];
                 const std::string p = (ac.charge ? "BG-21[" : "BG-20[") + std::to_string(i + 1) + "]";
                 auto err = [&](const char* rule, const std::string& m) { c.out.push_back({rule, Severity::Error, m, p}); };
                 if (!ac.amount.present()) err(ac.charge ? "BR-36" : "BR-31", "Betrag fehlt");
                 if (ac.vatCategory.empty()) err(ac.charge ? "BR-37" : "BR-32", "Umsatzsteuerkategorie fehlt");
                 if (ac.reason.empty() && ac.reasonCode.empty()) {
                     err(ac.charge ? "BR-38" : "BR-33", "Grund fehlt");
                     err(ac.charge ? "BR-CO-22" : "BR-CO-21", "Grund oder Code fehlt");
                 }
             }
         }},
        {"BR-VAT", kWithAddresses, [](const Context& c) {
             for (size_t i = 0; i < c.inv.vat.size(); ++i) {
                 const VatBreakdown& v = c.inv.vat[i];
                 const std::string p = "BG-23[" + std::to_string(i + 1) + "]";
                 auto err = [&](const char* rule, const std::string& m) { c.out.push_back({rule, Severity::Error, m, p}); };
                 if (!v.taxable.present()) err("BR-45", "Steuerbemessungsgrundlage (BT-116) fehlt");
                 if (!v.tax.present()) err("BR-46", "Steuerbetrag (BT-117) fehlt");
                 if (v.category.empty()) err("BR-47", "Umsatzsteuerkategorie (BT-118) fehlt");
                 if (!v.rate.present() && v.category != "O") err("BR-48", "Steuersatz (BT-119) fehlt");
                 if (v.rate.present() && v.rate.value != 0 && v.taxable.present() && v.tax.present()) {
                     // Within one unit of taxable × rate (rounded to the cent): the
                     // official UBL artefact excludes the bound, the CII one includes it.
                     const bool ubl = c.inv.syntax == Syntax::UBL_Invoice || c.inv.syntax == Syntax::UBL_CreditNote;
                     const double computed = Round2(v.taxable.value * v.rate.value / 100.0);
                     const double deviation = ubl ? std::fabs(std::fabs(v.tax.value) - std::fabs(computed)) : std::fabs(v.tax.value - computed);
                     if (ubl ? deviation >= 1.0 - 1e-9 : deviation > 1.0 + 1e-9) err("BR-CO-17", "Steuerbetrag weicht von Bemessungsgrundlage × Steuersatz ab");
                 } else if (v.tax.present() && std::round(v.tax.value) != 0 && (!v.rate.present() || std::round(v.rate.value) == 0)) {
                     err("BR-CO-17", "Steuerbetrag muss bei Steuersatz 0 null sein");
                 }
             }
         }},
        {"BR-PAYMENT", kEN, [](const Context& c) {
             for (size_t i = 0; i < c.inv.paymentMeans.size(); ++i) {
                 const PaymentMeans& m = c.inv.paymentMeans[i];
                 const std::string p = "BG-16[" + std::to_string(i + 1) + "]";
                 auto err = [&](const char* rule, const std::string& msg) { c.out.push_back({rule, Severity::Error, msg, p}); };
                 if (m.typeCode.empty()) err("BR-49", "Zahlungsart (BT-81) fehlt");
                 if (m.creditTransfer && m.iban.empty()) err("BR-50", "Kennung des Zahlungskontos (BT-84) fehlt");
                 if ((m.typeCode == "30" || m.typeCode == "58") && m.iban.empty()) err("BR-61", "Bei Überweisung fehlt die Kontokennung (BT-84)");
                 if (m.card && m.cardNumber.size() > 10) {
                     c.out.push_back({"BR-51", Severity::Warning, "Die Kartennummer (BT-87) sollte höchstens die ersten 6 und letzten 4 Ziffern enthalten", p});
                 }
             }
         }},
        {"BR-52", kEN, [](const Context& c) {
             for (const auto& a : c.inv.attachments) {
                 if (a.id.empty()) c.Error("Kennung der rechnungsbegründenden Unterlage (BT-122) fehlt");
             }
         }},
        {"BR-53", kEN, [](const Context& c) {
             const Invoice& inv = c.inv;
             if (!inv.taxCurrency.empty() && inv.taxCurrency != inv.currency) {
                 Require(c, inv.totals.taxTotalAccounting.present(), "Umsatzsteuerbetrag in Abrechnungswährung (BT-111)");
             }
         }},
        {"BR-55", kEN, [](const Context& c) {
             for (const auto& p : c.inv.precedingInvoices) {
                 if (p.id.empty()) c.Error("Nummer der vorausgegangenen Rechnung (BT-25) fehlt");
             }
         }},
        {"BR-57", kEN, [](const Context& c) {
             if (c.inv.delivery.addressGiven) Require(c, !c.inv.delivery.address.country.empty(), "Land der Lieferanschrift (BT-80)");
         }},
        {"BR-62", kEN, [](const Context& c) {
             if (c.inv.seller.electronicAddress.present()) Require(c, !c.inv.seller.electronicAddress.scheme.empty(), "Schema der elektronischen Adresse des Verkäufers (BT-34-1)");
         }},
        {"BR-63", kEN, [](const Context& c) {
             if (c.inv.buyer.electronicAddress.present()) Require(c, !c.inv.buyer.electronicAddress.scheme.empty(), "Schema der elektronischen Adresse des Käufers (BT-49-1)");
         }},
        {"BR-CO-03", kEN, [](const Context& c) {
             if (!c.inv.taxPointDate.empty() && !c.inv.taxPointCode.empty()) c.Error("Steuerdatum (BT-7) und Code für das Steuerdatum (BT-8) schließen einander aus");
         }},
        {"BR-CO-09", kEN, [](const Context& c) {
             for (const Party* p : {&c.inv.seller, &c.inv.taxRepresentative, &c.inv.buyer}) {
                 for (const auto& r : p->taxRegistrations) {
                     if (r.scheme == "VA" && !r.id.empty() && !(StartsWithTwoCapitals(r.id) && (Countries().contains(r.id.substr(0, 2)) || r.id.substr(0, 2) == "EL"))) {
                         c.Error("Umsatzsteuer-Identifikationsnummer \"" + r.id + "\" beginnt nicht mit einem Ländercode");
                     }
                 }
             }
         }},
        {"BR-CO-10", kWithLines, [](const Context& c) {
             if (!c.inv.totals.lineTotal.present()) return;
             double sum = 0;
             for (const auto& l : c.inv.lines) sum += Or0(l.netAmount);
             if (!Same(c, sum, c.inv.totals.lineTotal.value)) c.Error("Summe der Positionen (BT-106) ist nicht die Summe der Nettobeträge");
         }},
        {"BR-CO-11", kStrictEN, [](const Context& c) {
             double sum = 0;
             bool any = false;
             for (const auto& ac : c.inv.allowancesCharges) {
                 if (!ac.charge) sum += Or0(ac.amount), any = true;
             }
             const Decimal& t = c.inv.totals.allowanceTotal;
             if ((t.present() && !Same(c, sum, t.value)) || (!t.present() && any)) c.Error("Summe der Nachlässe (BT-107) stimmt nicht mit den Nachlässen überein");
         }},
        {"BR-CO-12", kStrictEN, [](const Context& c) {
             double sum = 0;
             bool any = false;
             for (const auto& ac : c.inv.allowancesCharges) {
                 if (ac.charge) sum += Or0(ac.amount), any = true;
             }
             const Decimal& t = c.inv.totals.chargeTotal;
             if ((t.present() && !Same(c, sum, t.value)) || (!t.present() && any)) c.Error("Summe der Zuschläge (BT-108) stimmt nicht mit den Zuschlägen überein");
         }},
        {"BR-CO-13", kEN, [](const Context& c) {
             const Totals& t = c.inv.totals;
             if (!t.taxExclusive.present()) return;
             if (!t.lineTotal.present() && c.profile != Profile::Minimum && c.profile != Profile::BasicWL) return;
             if (!Same(c, Or0(t.lineTotal) - Or0(t.allowanceTotal) + Or0(t.chargeTotal), t.taxExclusive.value)) {
                 if (t.lineTotal.present()) c.Error("Gesamtbetrag ohne Umsatzsteuer (BT-109) ist nicht Positionssumme - Nachlässe + Zuschläge");
             }
         }},
        {"BR-CO-14", kWithAddresses, [](const Context& c) {
             const Totals& t = c.inv.totals;
             if (c.inv.vat.empty() || !t.taxTotal.present()) return;
             double sum = 0;
             for (const auto& v : c.inv.vat) sum += Or0(v.tax);
             if (!Same(c, sum, t.taxTotal.value)) c.Error("Umsatzsteuerbetrag (BT-110) ist nicht die Summe der Aufschlüsselung");
         }},
        {"BR-CO-15", kAll, [](const Context& c) {
             const Totals& t = c.inv.totals;
             if (!t.taxExclusive.present() || !t.taxInclusive.present()) return;
             if (t.taxTotalsInCurrency > 1 || !Same(c, t.taxExclusive.value + Or0(t.taxTotal), t.taxInclusive.value)) {
                 c.Error("Gesamtbetrag mit Umsatzsteuer (BT-112) ist nicht Nettobetrag + Umsatzsteuer");
             }
         }},
        {"BR-CO-16", kEN, [](const Context& c) {
             const Totals& t = c.inv.totals;
             if (!t.taxInclusive.present() || !t.payable.present()) return;
             // The XRechnung extension adds payments by third parties to the amount due.
             const bool extension = c.inv.specificationId.find("#conformant#urn:xeinkauf.de:kosit:extension:xrechnung") != std::string::npos;
             const double thirdParty = extension ? Or0(t.thirdPartyPaid) : 0.0;
             if (!Same(c, t.taxInclusive.value - Or0(t.prepaid) + Or0(t.rounding) + thirdParty, t.payable.value)) {
                 c.Error("Zahlbetrag (BT-115) ist nicht Gesamtbetrag - Vorauszahlung + Rundung");
             }
         }},
        {"BR-CO-18", kWithAddresses, [](const Context& c) {
             if (c.inv.vat.empty()) c.Error("Die Umsatzsteueraufschlüsselung (BG-23) fehlt");
         }},
        {"BR-CO-25", kPayable, [](const Context& c) {
             // Credit notes in UBL are exempt since EN 16931 1.3.
             if (c.inv.syntax == Syntax::UBL_CreditNote) return;
             if (c.inv.totals.payable.present() && c.inv.totals.payable.value > 0 && c.inv.dueDate.empty() && c.inv.paymentTerms.empty()) {
                 c.Error("Bei positivem Zahlbetrag fehlen Fälligkeitsdatum (BT-9) oder Zahlungsbedingungen (BT-20)");
             }
         }},
        {"BR-CO-26", kEN, [](const Context& c) {
             const Party& s = c.inv.seller;
             if (s.ids.empty() && !s.legalId.present() && !HasVatId(s)) {
                 c.Error("Der Verkäufer braucht eine Kennung (BT-29), eine Registernummer (BT-30) oder eine Umsatzsteuer-Identifikationsnummer (BT-31)");
             }
         }},
        {"BR-CAT", kWithAddresses, [](const Context& c) {
             for (const Category& cat : kCategories) CheckCategory(cat, c.inv, c.out, c.profile != Profile::Extended);
         }},
        {"BR-DT", kEN, [](const Context& c) {
             // Dates as the schemas type them.
             for (const auto& [date, what] : std::initializer_list<std::pair<const std::string*, const char*>>{
                      {&c.inv.issueDate, "Rechnungsdatum (BT-2)"}, {&c.inv.dueDate, "Fälligkeitsdatum (BT-9)"},
                      {&c.inv.taxPointDate, "Steuerdatum (BT-7)"}, {&c.inv.delivery.date, "Lieferdatum (BT-72)"},
                      {&c.inv.period.start, "BT-73"}, {&c.inv.period.end, "BT-74"}}) {
                 if (!date->empty() && !base::IsIsoDate(*date)) c.out.push_back({"UBL-DT-DATE", Severity::Error, std::string(what) + ": Datum \"" + *date + "\" ungültig", ""});
             }
         }},
        {"BR-DEC", kEN, [](const Context& c) {
             // Amounts with at most two decimals (BR-DEC-*), and numbers that are numbers.
             auto check = [&](const Decimal& d, const char* rule, const char* what) {
                 if (!d.present()) return;
                 if (!base::IsDecimal(d.text)) {
                     c.out.push_back({"UBL-DT-NUM", Severity::Error, std::string(what) + " ist keine Zahl: \"" + d.text + "\"", ""});
                     return;
                 }
                 const size_t dot = d.text.find('.');
                 if (dot != std::string::npos && d.text.size() - dot - 1 > 2) c.out.push_back({rule, Severity::Error, std::string(what) + " hat mehr als zwei Nachkommastellen", ""});
             };
             const Totals& t = c.inv.totals;
             check(t.lineTotal, "BR-DEC-09", "BT-106");
             check(t.allowanceTotal, "BR-DEC-10", "BT-107");
             check(t.chargeTotal, "BR-DEC-11", "BT-108");
             check(t.taxExclusive, "BR-DEC-12", "BT-109");
             check(t.taxTotal, "BR-DEC-13", "BT-110");
             check(t.taxTotalAccounting, "BR-DEC-15", "BT-111");
             check(t.taxInclusive, "BR-DEC-14", "BT-112");
             check(t.prepaid, "BR-DEC-16", "BT-113");
             check(t.rounding, "BR-DEC-17", "BT-114");
             check(t.payable, "BR-DEC-18", "BT-115");
             for (const auto& ac : c.inv.allowancesCharges) {
                 check(ac.amount, ac.charge ? "BR-DEC-05" : "BR-DEC-01", ac.charge ? "BT-99" : "BT-92");
                 check(ac.base, ac.charge ? "BR-DEC-06" : "BR-DEC-02", ac.charge ? "BT-100" : "BT-93");
             }
             for (const auto& v : c.inv.vat) {
                 check(v.taxable, "BR-DEC-19", "BT-116");
                 check(v.tax, "BR-DEC-20", "BT-117");
             }
             for (const auto& l : c.inv.lines) {
                 check(l.netAmount, "BR-DEC-23", "BT-131");
                 for (const auto& ac : l.allowancesCharges) {
                     check(ac.amount, ac.charge ? "BR-DEC-27" : "BR-DEC-24", ac.charge ? "BT-141" : "BT-136");
                     check(ac.base, ac.charge ? "BR-DEC-28" : "BR-DEC-25", ac.charge ? "BT-142" : "BT-137");
                 }
             }
         }},
        {"BR-CL", kStrictEN, [](const Context& c) {
             auto err = [&](const char* rule, const std::string& value, const char* what) {
                 c.out.push_back({rule, Severity::Error, std::string(what) + ": Code \"" + value + "\" ist nicht zulässig", ""});
             };
             const Invoice& inv = c.inv;
             if (!inv.typeCode.empty() && !InvoiceTypeCodes().contains(inv.typeCode)) err("BR-CL-01", inv.typeCode, "Rechnungsart (BT-3)");
             if (!inv.currency.empty() && !Currencies().contains(inv.currency)) err("BR-CL-04", inv.currency, "Währung (BT-5)");
             if (!inv.taxCurrency.empty() && !Currencies().contains(inv.taxCurrency)) err("BR-CL-05", inv.taxCurrency, "Steuerwährung (BT-6)");
             // UBL codes BT-8 with UNTDID 2005, CII with UNTDID 2475.
             const bool ubl = inv.syntax == Syntax::UBL_Invoice || inv.syntax == Syntax::UBL_CreditNote;
             const std::set<std::string> taxPointCodes = ubl ? std::set<std::string>{"3", "35", "432"} : std::set<std::string>{"5", "29", "72"};
             if (!inv.taxPointCode.empty() && !taxPointCodes.count(inv.taxPointCode)) {
                 err("BR-CL-06", inv.taxPointCode, "Code des Steuerdatums (BT-8)");
             }
             for (const Party* p : {&inv.seller, &inv.buyer, &inv.taxRepresentative}) {
                 if (!p->address.country.empty() && !Countries().contains(p->address.country)) err("BR-CL-14", p->address.country, "Land");
             }
             if (!inv.delivery.address.country.empty() && !Countries().contains(inv.delivery.address.country)) err("BR-CL-14", inv.delivery.address.country, "Land der Lieferanschrift");
             for (const auto& m : inv.paymentMeans) {
                 if (!m.typeCode.empty() && !PaymentMeansCodes().contains(m.typeCode)) err("BR-CL-16", m.typeCode, "Zahlungsart (BT-81)");
             }
             auto category = [&](const std::string& code) {
                 if (!code.empty() && !VatCategories().contains(code)) err("BR-CL-17", code, "Umsatzsteuerkategorie");
             };
             for (const auto& v : inv.vat) category(v.category);
             for (const auto& l : inv.lines) {
                 if (!l.vatCategory.empty() && !VatCategories().contains(l.vatCategory)) err("BR-CL-18", l.vatCategory, "Umsatzsteuerkategorie der Position");
                 if (!l.originCountry.empty() && !Countries().contains(l.originCountry)) err("BR-CL-15", l.originCountry, "Herkunftsland (BT-159)");
                 for (const auto& ac : l.allowancesCharges) {
                     if (!ac.reasonCode.empty() && !(ac.charge ? ChargeReasons() : AllowanceReasons()).contains(ac.reasonCode)) {
                         err(ac.charge ? "BR-CL-20" : "BR-CL-19", ac.reasonCode, "Grund (Code)");
                     }
                 }
             }
             for (const auto& ac : inv.allowancesCharges) {
                 category(ac.vatCategory);
                 if (!ac.reasonCode.empty() && !(ac.charge ? ChargeReasons() : AllowanceReasons()).contains(ac.reasonCode)) {
                     err(ac.charge ? "BR-CL-20" : "BR-CL-19", ac.reasonCode, "Grund (Code)");
                 }
             }
             for (const auto& a : inv.attachments) {
                 if (!a.mimeCode.empty() && !MimeCodes().contains(a.mimeCode)) err("BR-CL-24", a.mimeCode, "Medientyp der Anlage");
             }
             // The currency of every amount.
             std::set<std::string> badCurrencies;
             ForEachAmount(inv, true, [&](const Decimal& d) {
                 if (!d.currency.empty() && !Currencies().contains(d.currency)) badCurrencies.insert(d.currency);
             });
             for (const auto& code : badCurrencies) err("BR-CL-03", code, "Währung eines Betrags");
         }},
        {"BR-DE", kXR, [](const Context& c) { CheckXRechnung(c); }},
        {"SYNTAX", kEN, [](const Context& c) {
             for (const auto& [rule, message] : c.inv.syntaxRemarks) c.out.push_back({rule, Severity::Warning, message, ""});
         }},
        {"UBL-SR", kEN, [](const Context& c) { CheckUblSyntax(c); }},
    };
    return rules;
}

}  // namespace

std::vector<Finding> Validate(const Invoice& invoice, Profile profile) {
    std::vector<Finding> findings;
    Context context{invoice, profile, findings};
    context.strict = profile != Profile::Zugferd1;
    for (const Rule& rule : Table()) {
        if ((rule.scope & Bit(profile)) == 0) continue;
        context.rule = rule.id;
        rule.check(context);
    }
    return findings;
}

}  // namespace sx::rules
