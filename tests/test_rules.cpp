// The rule engine against the official unit tests and examples.
#include "HostileInputs.h"
#include "InvoiceFixtures.h"
#include "OfficialVerdicts.h"
#include "TestSupport.h"
#include "rules/OfficialRules.h"
#include "xml/XmlAnalysis.h"
#include "xpath/Value.h"
#include "xpath/XPathRegex.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

using namespace qdxtest;

namespace {

// Only the findings of the analysis are used. File reading and analysis errors are left to
// AnalyzeXml.
std::vector<sx::Finding> FindingsOf(const fs::path& file) { return sx::xml::AnalyzeXml(ReadFile(file)).findings; }

// For each expectation, agreement means the rule fired when the type is not "success" and stayed
// silent when it is. The integer test agree * 100 >= total * 98 avoids floating point; for
// example, 490 of 500 passes and 489 does not.
TEST(Rules, OfficialUnitTestsAgreeInAtLeast98Percent) {
    // The official cases come from shared data that may be missing on a machine; the test is then
    // skipped, not failed.
    if (!HaveSharedData()) GTEST_SKIP() << "no shared data";
    int total = 0, agree = 0;
    for (const OfficialCase& test : OfficialUnitTests()) {
        std::set<std::string> fired;
        for (const auto& f : FindingsOf(test.path)) fired.insert(f.rule);
        for (const auto& e : test.expect) {
            const bool shouldFire = e["type"] != "success";
            ++total;
            if (fired.count(e["rule"].get<std::string>()) == (shouldFire ? 1u : 0u)) ++agree;
            // No rule may fire where the official tests expect silence.
            if (!shouldFire) {
                EXPECT_FALSE(fired.count(e["rule"].get<std::string>())) << test.file << " " << e["rule"];
            }
        }
    }
    EXPECT_GE(agree * 100, total * 98) << agree << " of " << total;
}

TEST(Rules, ExamplesHaveNoErrorsAndTheOfficialWarnings) {
    if (!HaveSharedData()) GTEST_SKIP() << "no shared data";
    int checked = 0;
    for (const OfficialCase& example : OfficialExamples()) {
        // Every example is a valid invoice of its standard: the four XRechnung
        // instances that plain EN 16931 rejects (XRechnung-only codes, the
        // third-party payments of the extension) pass under the XRechnung rules.
        if (!example.verdict["xsd_ok"].get<bool>()) continue;
        std::set<std::string> warnings;
        for (const auto& f : FindingsOf(example.path)) {
            EXPECT_NE(f.severity, sx::Severity::Error) << example.file << ": " << f.rule << " " << f.message;
            // BR-DE- warnings are left out because the official verdict runs no XRechnung rules.
            // Errors of any rule are failures.
            if (f.severity == sx::Severity::Warning && f.rule.rfind("BR-DE-", 0) != 0) warnings.insert(f.rule);
        }
        // The warnings are those of the official verdict (which runs no XRechnung rules).
        const auto official = example.verdict["warning"].get<std::set<std::string>>();
        EXPECT_EQ(warnings, official) << example.file;
        ++checked;
    }
    // Pins the number of examples checked, so a lost or newly skipped example shows up.
    EXPECT_EQ(checked, 149);
}

TEST(Rules, CiiMappingOfTheCoreRules) {
    // CII versions of cases the unit tests hold for UBL.
    const struct {
        std::string from, to;
        const char* rule;
    } cases[] = {
        {"<ram:ID>R-2024-001</ram:ID>", "", "BR-02"},
        {"<ram:Name>Lieferant GmbH</ram:Name>", "", "BR-06"},
        {"<ram:GrandTotalAmount>119.00</ram:GrandTotalAmount>", "<ram:GrandTotalAmount>118.00</ram:GrandTotalAmount>",
         "BR-CO-15"},
        {"<ram:CalculatedAmount>19.00</ram:CalculatedAmount>", "<ram:CalculatedAmount>21.00</ram:CalculatedAmount>",
         "BR-CO-17"},
        {"<ram:LineTotalAmount>100.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>",
         "<ram:LineTotalAmount>90.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>",
         "BR-CO-10"},
        {"<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>",
         "<ram:InvoiceCurrencyCode>EURO</ram:InvoiceCurrencyCode>", "BR-CL-04"},
        // The first rate in the document is the line's.
        {"<ram:RateApplicablePercent>19</ram:RateApplicablePercent>",
         "<ram:RateApplicablePercent>0</ram:RateApplicablePercent>", "BR-S-05"},
    };
    // The fixture must raise nothing by itself; otherwise a case could pass on an unrelated
    // finding.
    const std::string valid = MakeCii();
    for (const auto& f : sx::xml::AnalyzeXml(valid).findings)
        ADD_FAILURE() << "valid fixture: " << f.rule << " " << f.message;
    for (const auto& c : cases) {
        std::string xml = valid;
        // ASSERT stops the test when the snippet is not in the fixture, rather than replacing at
        // npos.
        const size_t at = xml.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.rule;
        // An empty `to` deletes the element, which is how BR-02 and BR-06 lose their value.
        xml.replace(at, c.from.size(), c.to);
        std::set<std::string> fired;
        for (const auto& f : sx::xml::AnalyzeXml(xml).findings) fired.insert(f.rule);
        EXPECT_TRUE(fired.count(c.rule)) << c.rule;
    }
}

}  // namespace

// ---- values of any length, documents of any shape -------------------------

namespace {

using sx::xpath::Regex;

// Each document answers to the rule sets the official artefacts choose for
// its identifier and container, with their severities: a rule that its
// profile does not carry is never raised.
TEST(Rules, EachProfileAnswersToItsOwnRuleSets) {
    const std::string en = "urn:cen.eu:en16931:2017";
    const std::string basicWl = "urn:factur-x.eu:1p0:basicwl";
    const std::string extended = "urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended";
    const std::string xrechnung = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
    const std::string noTerms =
        "<ram:SpecifiedTradePaymentTerms><ram:Description>Zahlbar innerhalb von 14 Tagen</ram:Description></ram:SpecifiedTradePaymentTerms>";
    const std::string basis = "<ram:BasisAmount>100.00</ram:BasisAmount>";
    const struct {
        std::string id;
        bool fromPdf;
        std::string from, to;
        const char* rule;
        const char* severity;  // nullptr: not raised
    } cases[] = {
        // Payment terms or a due date for an amount due: EXTENDED carries BR-CO-25, EN 16931 1.3.16 does not.
        {extended, false, noTerms, "", "BR-CO-25", "error"},
        {en, false, noTerms, "", "BR-CO-25", nullptr},
        {en, true, noTerms, "", "BR-CO-25", nullptr},
        // The VAT category's taxable amount against the lines: not in BASIC WL, which carries no lines.
        {en, false, basis, "<ram:BasisAmount>90.00</ram:BasisAmount>", "BR-S-08", "error"},
        {basicWl, false, basis, "<ram:BasisAmount>90.00</ram:BasisAmount>", "BR-S-08", nullptr},
        // XRechnung's own rules with their severities, beside EN 16931.
        {xrechnung, false, "<ram:TypeCode>380</ram:TypeCode>", "<ram:TypeCode>386</ram:TypeCode>", "BR-DE-17",
         "warning"},
        {xrechnung, false, "<ram:BuyerReference>04011000-12345-67</ram:BuyerReference>", "", "BR-DE-15", "error"},
        {en, false, "<ram:BuyerReference>04011000-12345-67</ram:BuyerReference>", "", "BR-DE-15", nullptr},
        // Electronic addresses: PEPPOL rules that XRechnung carries.
        {xrechnung, false,
         "<ram:URIUniversalCommunication><ram:URIID schemeID=\"EM\">rechnung@lieferant.example</ram:URIID></ram:URIUniversalCommunication>",
         "", "PEPPOL-EN16931-R020", "error"},
        {en, false,
         "<ram:URIUniversalCommunication><ram:URIID schemeID=\"EM\">rechnung@lieferant.example</ram:URIID></ram:URIUniversalCommunication>",
         "", "PEPPOL-EN16931-R020", nullptr},
        {xrechnung, false, "<ram:BICID>BYLADEM1001</ram:BICID>", "<ram:BICID></ram:BICID>", "PEPPOL-EN16931-R008",
         "error"},
        // An empty element after a filled one of the same name (the engine once judged it by its name).
        {xrechnung, false, "<ram:Name>Kunde AG</ram:Name>", "<ram:Name></ram:Name>", "PEPPOL-EN16931-R008", "error"},
    };
    // Each case builds a minimal CII invoice for its identifier, applies the replacement, and
    // records the severity under which the named rule fired. An empty string means it did not
    // fire.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + c.id + (c.fromPdf ? " (PDF)" : ""));
        qdxtest::MiniCii mini;
        mini.specificationId = c.id;
        std::string xml = MakeCii(mini);
        const size_t at = xml.find(c.from);
        ASSERT_NE(at, std::string::npos);
        xml.replace(at, c.from.size(), c.to);
        // The second argument marks the invoice as taken from a PDF. For the plain EN 16931
        // identifier, this switches the rule set to FX-EN16931, as the table below shows.
        const auto a = sx::xml::AnalyzeXml(xml, c.fromPdf);
        std::string severity;
        for (const auto& f : a.findings) {
            if (f.rule == c.rule) severity = sx::SeverityName(f.severity);
        }
        EXPECT_EQ(severity, c.severity ? c.severity : "");
    }
    // The rule sets themselves, as the official artefacts choose them.
    using sx::rules::Syntax;
    // An empty identifier falls back to EN16931-CII. A PEPPOL identifier gets only EN16931-UBL.
    // The upper-case URN chooses the same set as its lower-case form.
    const struct {
        Syntax syntax;
        std::string id;
        bool fromPdf;
        std::vector<std::string> sets;
    } choices[] = {
        {Syntax::Cii, xrechnung, false, {"EN16931-CII", "XRECHNUNG-CII"}},
        {Syntax::Cii, xrechnung, true, {"EN16931-CII", "XRECHNUNG-CII"}},
        {Syntax::Ubl,
         "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0",
         false,
         {"EN16931-UBL", "XRECHNUNG-UBL"}},
        {Syntax::Ubl,
         "urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0",
         false,
         {"EN16931-UBL"}},
        {Syntax::Cii, en, false, {"EN16931-CII"}},
        {Syntax::Cii, en, true, {"FX-EN16931"}},
        {Syntax::Cii, "", false, {"EN16931-CII"}},
        {Syntax::Cii, "urn:factur-x.eu:1p0:minimum", false, {"FX-MINIMUM"}},
        {Syntax::Cii, "urn:zugferd.de:2p0:basicwl", false, {"FX-BASIC-WL"}},
        {Syntax::Cii, "urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", false, {"FX-BASIC"}},
        {Syntax::Cii, extended, false, {"FX-EXTENDED"}},
        {Syntax::Cii, "URN:FACTUR-X.EU:1P0:EN16931", true, {"FX-EN16931"}},
    };
    for (const auto& c : choices) EXPECT_EQ(sx::rules::OfficialRuleSetsFor(c.syntax, c.id, c.fromPdf), c.sets) << c.id;
}

// The rule engine's regular expressions: whole values (anchored) and
// searches of any length, and a runaway match ends at its limit.
TEST(Regex, MatchesWholeValuesOfAnyLengthWithinLimits) {
    // Failed means that Search threw XPathError instead of answering.
    enum class Outcome { NoMatch, Match, Failed };
    const Regex skonto(
        R"(^#(SKONTO|VERZUG)#TAGE=[0-9]+#PROZENT=-?[0-9]+\.[0-9]{2}#(BASISBETRAG=-?[0-9]+\.[0-9]{2}#)?$)", "");
    const Regex email(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)", "");
    const Regex search("b+", "");
    // Catastrophic backtracking: the match limit ends it.
    const Regex nested("^(a|aa)+$", "");
    // A million characters makes sure whole values of that length are matched or rejected, not cut
    // short.
    const std::string digits(1'000'000, '7'), letters(1'000'000, 'a');
    const struct {
        const Regex& regex;
        std::string subject;
        Outcome expected;
    } cases[] = {
        {skonto, "#SKONTO#TAGE=14#PROZENT=2.00#", Outcome::Match},
        {skonto, "#SKONTO#TAGE=14#PROZENT=2.00#BASISBETRAG=100.00#", Outcome::Match},
        {skonto, "#SKONTO#TAGE=" + digits + "#PROZENT=2.00#", Outcome::Match},
        {skonto, "#SKONTO#TAGE=" + digits + "#PROZENT=2.0#", Outcome::NoMatch},
        {skonto, "x#SKONTO#TAGE=14#PROZENT=2.00#", Outcome::NoMatch},  // whole value only
        {email, "rechnung@lieferant.example", Outcome::Match},
        {email, letters + "@" + letters + ".example", Outcome::Match},
        {email, letters + "@" + letters, Outcome::NoMatch},
        {email, "a b@c.d", Outcome::NoMatch},
        {email, "", Outcome::NoMatch},
        {search, "aaabaaa", Outcome::Match},
        {search, letters, Outcome::NoMatch},
        {nested, std::string(40, 'a') + "!", Outcome::Failed},
    };
    for (const auto& c : cases) {
        // Stays Failed when Search throws, because the assignment never happens.
        Outcome seen = Outcome::Failed;
        try {
            seen = c.regex.Search(c.subject) ? Outcome::Match : Outcome::NoMatch;
        } catch (const sx::xpath::XPathError&) {}
        EXPECT_EQ(seen, c.expected) << c.subject.substr(0, 60);
    }
    // A pattern that does not compile throws as soon as it is constructed.
    EXPECT_THROW(Regex("(unclosed", ""), sx::xpath::XPathError);
}

TEST(Rules, LongValuesAreCheckedWithoutHarm) {
    // Each once took the stack of a recursive matcher.
    for (const NamedInput& input : LongValueInvoices()) {
        const auto a = sx::xml::AnalyzeXml(input.bytes);
        // Each hostile invoice must still come out valid, with no finding at all.
        EXPECT_EQ(a.status, sx::einv_status_valid) << input.name;
        for (const auto& f : a.findings)
            ADD_FAILURE() << input.name << ": " << f.rule << " " << f.message.substr(0, 80);
    }
    // The rules still judge such values.
    MiniCii terms, vat, email;
    // All three use the XRechnung identifier, so the BR-DE rules are part of their rule sets.
    for (MiniCii* c : {&terms, &vat, &email})
        c->specificationId = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
    // Sixty thousand digits of days, and "PROZENT=2" without the two decimals the skonto pattern
    // demands.
    terms.paymentTerms = "#SKONTO#TAGE=" + std::string(60000, '7') + "#PROZENT=2#";
    vat.sellerTaxRegistrations = {{"VA", "de" + std::string(40000, 'X')}};
    email.sellerEmail = std::string(40000, 'a') + "@" + std::string(20000, 'b');
    const struct {
        const MiniCii& invoice;
        const char* rule;
    } faulty[] = {{terms, "BR-DE-18"}, {vat, "BR-CO-09"}, {email, "BR-DE-28"}};
    // Despite their length, each faulty value must still raise its rule.
    for (const auto& c : faulty) {
        std::set<std::string> fired;
        for (const auto& f : sx::xml::AnalyzeXml(MakeCii(c.invoice)).findings) fired.insert(f.rule);
        EXPECT_TRUE(fired.count(c.rule)) << c.rule;
    }
}

TEST(XmlLimits, ElementsWithTooManyAttributesAreRefusedBeforeParsing) {
    std::string namespaces = MakeCii();
    std::string declarations;
    // Forty extra namespace declarations go into the root element before xmlns:rsm. They must
    // count as neither refused attributes nor invalidity, as checked after the loop.
    for (int i = 0; i < 40; ++i)
        declarations += " xmlns:n" + std::to_string(i) + "=\"urn:example:" + std::to_string(i) + "\"";
    namespaces.insert(namespaces.find(" xmlns:rsm="), declarations);
    const struct {
        const char* name;
        std::string xml;
        bool refused;
    } cases[] = {
        {"1,000 attributes", ManyAttributesXml(1000), false},
        {"1,001 attributes", ManyAttributesXml(1001), true},
        {"100,000 attributes", ManyAttributesXml(100000), true},
        {"30 elements of 1,000 attributes", ManyAttributesXml(1000, 30), false},
        {"301 elements of 1,000 attributes", ManyAttributesXml(1000, 301), true},
        {"many elements of 64 attributes", ManyAttributesXml(64, 5000), false},
        {"quotes and markup in values",
         "<r a='>' b=\"'=\"><!-- <e " + std::string(2000, '=') + "> --><![CDATA[<e " + std::string(2000, '=') +
             ">]]></r>",
         false},
        {"an invoice with 40 more namespace declarations", namespaces, false},
    };
    for (const auto& c : cases) {
        const auto a = sx::xml::AnalyzeXml(c.xml);
        const std::string message = a.findings.empty() ? std::string() : a.findings.front().message;
        // A refusal is the not-XML status together with a first finding that mentions attributes.
        // Other failures do not count as refusal.
        const bool refused = a.status == sx::einv_status_not_xml && message.find("Attribut") != std::string::npos;
        EXPECT_EQ(refused, c.refused) << c.name << ": " << a.status << " " << message;
    }
    // The invoice with the extra declarations must also stay fully valid.
    EXPECT_EQ(sx::xml::AnalyzeXml(namespaces).status, sx::einv_status_valid);
}

}  // namespace
