// Measures the rule engine against the official unit tests: for every test
// in unit-tests/manifest.json, the rule it names must fire (error/warning
// expected) or stay silent (success expected). Prints the agreement and the
// differences; with --examples also the findings on the official examples.
//
//   rules_agreement [SHARED_EINVOICE_DIR] [--list]
#include "xml/XmlAnalysis.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    fs::path shared = fs::path(QDX_BENCH_SOURCE_DIR) / ".." / "shared" / "einvoice";
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--list") list = true;
        else shared = a;
    }
    std::ifstream in(shared / "unit-tests" / "manifest.json");
    if (!in) {
        std::cerr << "no manifest under " << shared << "\n";
        return 2;
    }
    const auto manifest = nlohmann::json::parse(in);
    int total = 0, agree = 0;
    std::map<std::string, int> missedByRule, falseByRule;
    for (const auto& test : manifest) {
        std::ifstream f(shared / "unit-tests" / test["file"].get<std::string>(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        const auto analysis = sx::xml::AnalyzeXml(ss.str());
        std::set<std::string> fired;
        for (const auto& finding : analysis.findings) fired.insert(finding.rule);
        for (const auto& e : test["expect"]) {
            const std::string rule = e["rule"];
            const bool shouldFire = e["type"] != "success";
            const bool ok = fired.count(rule) == (shouldFire ? 1u : 0u);
            ++total;
            if (ok) {
                ++agree;
                continue;
            }
            (shouldFire ? missedByRule : falseByRule)[rule]++;
            if (list) {
                std::cout << (shouldFire ? "missed " : "false  ") << rule << "  " << test["file"].get<std::string>()
                          << "\n";
            }
        }
    }
    std::printf("agreement %d/%d = %.1f %%\n", agree, total, 100.0 * agree / total);
    std::cout << "missed (rule should fire):";
    for (const auto& [r, n] : missedByRule) std::cout << " " << r << "x" << n;
    std::cout << "\nfalse alarms:";
    for (const auto& [r, n] : falseByRule) std::cout << " " << r << "x" << n;
    std::cout << "\n";
    return 0;
}
