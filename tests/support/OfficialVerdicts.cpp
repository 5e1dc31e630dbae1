/*
 * Reads the official verdicts from the shared e-invoice directory into OfficialCase values.
 * Examples come as one JSON object per line, each its own verdict with an empty expect; unit tests
 * come as one JSON array whose entries carry oracle and expect.
 */
#include "OfficialVerdicts.h"

#include "InvoiceFixtures.h"

#include <fstream>

namespace qdxtest {

std::vector<OfficialCase> OfficialExamples() {
    std::vector<OfficialCase> cases;
    std::ifstream in(SharedEInvoiceDir() / "expected" / "oracle.jsonl");
    for (std::string line; std::getline(in, line);) {
        // Blank lines are skipped, not parsed.
        if (line.empty()) continue;
        auto j = nlohmann::json::parse(line);
        const std::string file = j["file"].get<std::string>();
        cases.push_back({SharedEInvoiceDir() / file, file, std::move(j), nlohmann::json::array()});
    }
    return cases;
}

std::vector<OfficialCase> OfficialUnitTests() {
    std::vector<OfficialCase> cases;
    std::ifstream in(SharedEInvoiceDir() / "unit-tests" / "manifest.json");
    for (const auto& test : nlohmann::json::parse(in)) {
        const std::string file = test["file"].get<std::string>();
        cases.push_back({SharedEInvoiceDir() / "unit-tests" / file, file, test["oracle"], test["expect"]});
    }
    return cases;
}

}  // namespace qdxtest
