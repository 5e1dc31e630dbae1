// The rule engine against the official unit tests and examples.
#include "InvoiceFixtures.h"
#include "TestSupport.h"
#include "xml/XmlAnalysis.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

using namespace qdxtest;

namespace {

std::vector<sx::Finding> FindingsOf(const fs::path& file) {
    return sx::xml::AnalyzeXml(ReadFile(file)).findings;
}

TEST(Rules, OfficialUnitTestsAgreeInAtLeast98Percent) {
    if (!HaveSharedData()) GTEST_SKIP() << "no shared data";
    std::ifstream in(SharedEInvoiceDir() / "unit-tests" / "manifest.json");
    const auto manifest = nlohmann::json::parse(in);
    int total = 0, agree = 0;
    std::vector<std::string> differences;
    for (const auto& test : manifest) {
        std::set<std::string> fired;
        for (const auto& f : FindingsOf(SharedEInvoiceDir() / "unit-tests" / test["file"].get<std::string>())) fired.insert(f.rule);
        for (const auto& e : test["expect"]) {
            const bool shouldFire = e["type"] != "success";
            ++total;
            if (fired.count(e["rule"].get<std::string>()) == (shouldFire ? 1u : 0u)) ++agree;
            else differences.push_back(test["file"].get<std::string>() + " " + e["rule"].get<std::string>());
        }
    }
    EXPECT_GE(agree * 100, total * 98) << agree << " of " << total;
    // No rule may fire where the official tests expect silence.
    for (const auto& test : manifest) {
        std::set<std::string> fired;
        for (const auto& f : FindingsOf(SharedEInvoiceDir() / "unit-tests" / test["file"].get<std::string>())) fired.insert(f.rule);
        for (const auto& e : test["expect"]) {
            if (e["type"] == "success") {
                EXPECT_FALSE(fired.count(e["rule"].get<std::string>())) << test["file"] << " " << e["rule"];
            }
        }
    }
}

TEST(Rules, ExamplesHaveNoErrorsAndTheOfficialWarnings) {
    if (!HaveSharedData()) GTEST_SKIP() << "no shared data";
    std::ifstream oracle(SharedEInvoiceDir() / "expected" / "oracle.jsonl");
    int checked = 0;
    for (std::string line; std::getline(oracle, line);) {
        const auto j = nlohmann::json::parse(line);
        // Every example is a valid invoice of its standard: the four XRechnung
        // instances that plain EN 16931 rejects (XRechnung-only codes, the
        // third-party payments of the extension) pass under the XRechnung rules.
        if (!j["xsd_ok"].get<bool>()) continue;
        std::set<std::string> warnings;
        for (const auto& f : FindingsOf(SharedEInvoiceDir() / j["file"].get<std::string>())) {
            EXPECT_NE(f.severity, "error") << j["file"] << ": " << f.rule << " " << f.message;
            if (f.severity == "warning" && f.rule.rfind("BR-DE-", 0) != 0) warnings.insert(f.rule);
        }
        // The warnings are those of the official verdict (which runs no XRechnung rules).
        const auto official = j["warning"].get<std::set<std::string>>();
        EXPECT_EQ(warnings, official) << j["file"];
        ++checked;
    }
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
        {"<ram:GrandTotalAmount>119.00</ram:GrandTotalAmount>", "<ram:GrandTotalAmount>118.00</ram:GrandTotalAmount>", "BR-CO-15"},
        {"<ram:CalculatedAmount>19.00</ram:CalculatedAmount>", "<ram:CalculatedAmount>21.00</ram:CalculatedAmount>", "BR-CO-17"},
        {"<ram:LineTotalAmount>100.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>",
         "<ram:LineTotalAmount>90.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>", "BR-CO-10"},
        {"<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>", "<ram:InvoiceCurrencyCode>EURO</ram:InvoiceCurrencyCode>", "BR-CL-04"},
        {"<ram:SpecifiedTradePaymentTerms><ram:Description>Zahlbar innerhalb von 14 Tagen</ram:Description></ram:SpecifiedTradePaymentTerms>", "", "BR-CO-25"},
        // The first rate in the document is the line's.
        {"<ram:RateApplicablePercent>19</ram:RateApplicablePercent>", "<ram:RateApplicablePercent>0</ram:RateApplicablePercent>", "BR-S-05"},
    };
    const std::string valid = MakeCii();
    for (const auto& f : sx::xml::AnalyzeXml(valid).findings) ADD_FAILURE() << "valid fixture: " << f.rule << " " << f.message;
    for (const auto& c : cases) {
        std::string xml = valid;
        const size_t at = xml.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.rule;
        xml.replace(at, c.from.size(), c.to);
        std::set<std::string> fired;
        for (const auto& f : sx::xml::AnalyzeXml(xml).findings) fired.insert(f.rule);
        EXPECT_TRUE(fired.count(c.rule)) << c.rule;
    }
}

}  // namespace
