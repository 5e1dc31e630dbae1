/*
 * Checks a ZUGFeRD 1.0 invoice model against a fixed table of rules. Each entry pairs a rule id
 * with a check function, and ValidateZugferd1 runs the entries in table order. The shared Check
 * object carries the current id, so every error a check appends is tagged with it.
 */
#include "rules/Rules.h"

#include <cmath>

namespace sx::rules {

using namespace sx::model;

namespace {

// The rule field is rewritten before each check; Require appends "<what> fehlt" when the value is
// absent.
struct Check {
    const Invoice& inv;
    std::vector<Finding>& out;
    const char* rule = "";
    void Error(const std::string& message) const { out.push_back({rule, Severity::Error, message, ""}); }
    void Require(bool present, const std::string& what) const {
        if (!present) Error(what + " fehlt");
    }
};

double Or0(const Decimal& d) { return d.present() ? d.value : 0.0; }
double Round2(double v) { return std::round(v * 100.0) / 100.0; }
// ZUGFeRD 1.0 allows a difference of a cent.
bool Same(double a, double b) { return std::fabs(Round2(a) - Round2(b)) < 0.0101; }

struct Rule {
    const char* id;
    void (*check)(const Check&);
};

const Rule kRules[] = {
    {"BR-01", [](const Check& c) { c.Require(!c.inv.specificationId.empty(), "Spezifikationskennung (BT-24)"); }},
    {"BR-02", [](const Check& c) { c.Require(!c.inv.number.empty(), "Rechnungsnummer (BT-1)"); }},
    {"BR-03", [](const Check& c) { c.Require(!c.inv.issueDate.empty(), "Rechnungsdatum (BT-2)"); }},
    {"BR-04", [](const Check& c) { c.Require(!c.inv.typeCode.empty(), "Rechnungsart (BT-3)"); }},
    {"BR-06", [](const Check& c) { c.Require(!c.inv.seller.name.empty(), "Name des Verkäufers (BT-27)"); }},
    {"BR-07", [](const Check& c) { c.Require(!c.inv.buyer.name.empty(), "Name des Käufers (BT-44)"); }},
    {"BR-14",
     [](const Check& c) { c.Require(c.inv.totals.taxInclusive.present(), "Gesamtbetrag mit Umsatzsteuer (BT-112)"); }},
    {"BR-CO-15",
     [](const Check& c) {
         const Totals& t = c.inv.totals;
         if (!t.taxExclusive.present() || !t.taxInclusive.present()) return;
         // Nothing is checked unless both amounts are present. More than one tax total in the
         // invoice currency fails outright. Otherwise 100 net plus 19 tax must give 119 gross, and
         // an absent tax total counts as 0.
         if (t.taxTotalsInCurrency > 1 || !Same(t.taxExclusive.value + Or0(t.taxTotal), t.taxInclusive.value)) {
             c.Error("Gesamtbetrag mit Umsatzsteuer (BT-112) ist nicht Nettobetrag + Umsatzsteuer");
         }
     }},
};

}  // namespace

std::vector<Finding> ValidateZugferd1(const Invoice& invoice) {
    std::vector<Finding> findings;
    Check check{invoice, findings};
    for (const Rule& rule : kRules) {
        check.rule = rule.id;
        rule.check(check);
    }
    return findings;
}

}  // namespace sx::rules
