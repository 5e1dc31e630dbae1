// Coverage of the official rule sets: per rule set, how many of the rules
// that ../shared/oracle/rules.tsv lists (fatal and warning) our rule data
// carries with the same severity, whether every rule and message compiles,
// and the ids that are missing.
//
//   rule-coverage [RULES.tsv]     (default: $QDX_SHARED_DIR/oracle/rules.tsv,
//                                  else ../shared/oracle/rules.tsv)
#include "rules/OfficialRules.h"
#include "schematron/RuleSet.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

// Our rule data counts a rule as fatal when its flag is empty, "fatal" or "error", and as a
// warning for any other flag; the TSV side only counts the exact text "fatal" as fatal.
bool FatalFlag(const std::string& flag) { return flag.empty() || flag == "fatal" || flag == "error"; }

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path tsv;
    // The path comes from the first argument if one is given, then from QDX_SHARED_DIR, and only
    // then from the relative default, so that default depends on the working directory.
    if (argc > 1) {
        tsv = argv[1];
    } else if (const char* shared = std::getenv("QDX_SHARED_DIR")) {
        tsv = std::filesystem::path(shared) / "oracle" / "rules.tsv";
    } else {
        tsv = "../shared/oracle/rules.tsv";
    }
    std::ifstream in(tsv);
    if (!in) {
        std::fprintf(stderr, "rule-coverage: %s not readable\n", tsv.c_str());
        return 2;
    }
    // Keyed by rule set name (the second element of each RuleSetsByStylesheet pair); index 0 of
    // both arrays holds fatal counts and index 1 holds warning counts.
    struct Count {
        int listed[2] = {0, 0}, implemented[2] = {0, 0};  // [0] fatal, [1] warning
        std::set<std::string> missing;
    };
    std::map<std::string, Count> counts;
    std::map<std::string, std::map<std::string, std::string>> ours;  // set -> id -> flag
    std::map<std::string, std::string> problems;
    for (const auto& [_, name] : sx::rules::RuleSetsByStylesheet()) {
        // If Load or CompileAll throws, nothing from that set reaches ours, so each TSV id of that
        // set counts as missing and the exception text is shown in problems.
        try {
            auto rs = sx::schematron::RuleSet::Load(name);
            rs->CompileAll();
            for (const auto& [id, flag] : rs->RuleIds()) ours[name][id] = flag;
            // Message problems are noted while the rule ids are kept, so the ids still count as
            // implemented.
            if (!rs->MessageProblems().empty())
                problems[name] = std::to_string(rs->MessageProblems().size()) + " messages";
        } catch (const std::exception& e) {
            problems[name] = e.what();
        }
    }
    std::string line;
    while (std::getline(in, line)) {
        // Columns are stylesheet key, rule id and severity. If there is no third tab, c is npos
        // and the severity runs to the end of the line: "X\tR1\tfatal" gives a=1, b=4 and severity
        // "fatal".
        const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
        // Skips lines with fewer than two tabs, and the header row whose first field is exactly
        // "ruleset".
        if (a == std::string::npos || b == std::string::npos || line.compare(0, a, "ruleset") == 0) continue;
        const auto set = sx::rules::RuleSetsByStylesheet().find(line.substr(0, a));
        if (set == sx::rules::RuleSetsByStylesheet().end()) continue;
        const std::string id = line.substr(a + 1, b - a - 1);
        const bool fatal = line.substr(b + 1, c - b - 1) == "fatal";
        Count& n = counts[set->second];
        ++n.listed[fatal ? 0 : 1];
        const auto& mine = ours[set->second];
        const auto it = mine.find(id);
        // An id found with the other severity still lands in missing. A duplicate TSV row raises
        // listed twice, but missing keeps the id only once.
        if (it != mine.end() && FatalFlag(it->second) == fatal) ++n.implemented[fatal ? 0 : 1];
        else n.missing.insert(id);
    }
    std::printf("%-14s %17s %17s  %s\n", "rule set", "fatal impl/listed", "warning impl/list",
                "not compiled / missing");
    int missing = 0;
    // Only sets that have rows in the TSV are printed; a set with a load problem and no rows is
    // neither shown nor counted.
    for (const auto& [name, n] : counts) {
        std::string rest = problems.count(name) ? problems[name] : "";
        for (const auto& id : n.missing) rest += (rest.empty() ? "" : " ") + id;
        std::printf("%-14s %8d / %-6d %8d / %-6d  %s\n", name.c_str(), n.implemented[0], n.listed[0], n.implemented[1],
                    n.listed[1], rest.empty() ? "-" : rest.c_str());
        // The exit code adds each missing id and one more for a set with problems: 2 missing ids
        // plus message problems make 3, so the exit code is 1.
        missing += static_cast<int>(n.missing.size()) + (problems.count(name) ? 1 : 0);
    }
    return missing == 0 ? 0 : 1;
}
