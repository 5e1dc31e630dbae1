// The official verdicts on the shared documents: the examples
// (expected/oracle.jsonl) and the unit tests (unit-tests/manifest.json).
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace qdxtest {

struct OfficialCase {
    std::filesystem::path path;  // the document
    std::string file;  // as the list names it
    nlohmann::json verdict;  // xsd_ok, syntax, fatal, warning
    nlohmann::json expect;  // a unit test's expectations per rule (empty for an example)
    bool ubl() const { return verdict["syntax"] == "UBL"; }
};

std::vector<OfficialCase> OfficialExamples();
std::vector<OfficialCase> OfficialUnitTests();

}  // namespace qdxtest
