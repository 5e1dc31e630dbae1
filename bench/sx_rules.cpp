// Runs official rule sets over XML files and prints, per file, one JSON line
// with the fatal and warning rule ids raised (for comparing the engine with
// the official verdicts):
//   sx-rules RULESET[+RULESET...] FILE...
#include "schematron/RuleSet.h"
#include "xml/XmlDoc.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace {

// Escapes quotes and backslashes and turns control bytes below 0x20 into spaces; bytes from 0x80
// up pass through, so UTF-8 stays intact. For example, a"b becomes "a\"b".
std::string Json(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\', o += c;
        else if (static_cast<unsigned char>(c) < 0x20) o += ' ';
        else o += c;
    }
    return o + "\"";
}

// The result starts as "[", so a size above 1 means an item is already written and a comma goes
// before the next one: {"a","b"} gives ["a","b"]. The set is already sorted and free of
// duplicates.
std::string List(const std::set<std::string>& s) {
    std::string o = "[";
    for (const auto& x : s) o += (o.size() > 1 ? "," : "") + Json(x);
    return o + "]";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: sx-rules RULESET[+RULESET...] FILE...\n";
        return 2;
    }
    std::vector<std::shared_ptr<const sx::schematron::RuleSet>> sets;
    // The first argument is split at '+'. If any set fails to load, the program exits with 2
    // before it reads a single file.
    std::stringstream names(argv[1]);
    std::string name;
    // Taken before loading, so SX_TIMING reports only the load time and no file time.
    const auto t0 = std::chrono::steady_clock::now();
    try {
        while (std::getline(names, name, '+')) sets.push_back(sx::schematron::RuleSet::Load(name));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    const bool verbose = std::getenv("SX_VERBOSE") != nullptr;
    if (std::getenv("SX_TIMING") != nullptr) {
        std::cerr << "load " << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count()
                  << " ms\n";
    }
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream b;
        b << in.rdbuf();
        auto doc = sx::xml::Parse(b.str());
        if (!doc) {
            std::cout << "{\"file\":" << Json(argv[i]) << ",\"error\":\"not parsed\"}\n";
            continue;
        }
        std::set<std::string> fatal, warning, errors;
        std::vector<sx::schematron::Violation> out;
        // All sets append to one list, so an id raised by several sets, or several times, appears
        // once per severity.
        for (const auto& rs : sets) rs->Run(doc.get(), out);
        for (const auto& v : out) {
            (v.fatal ? fatal : warning).insert(v.ruleId.empty() ? "(no id)" : v.ruleId);
            if (v.evaluationError) errors.insert(v.ruleId + ": " + v.message);
            if (verbose) std::cerr << argv[i] << ":" << v.line << " [" << v.ruleId << "] " << v.message << "\n";
        }
        std::cout << "{\"file\":" << Json(argv[i]) << ",\"fatal\":" << List(fatal) << ",\"warning\":" << List(warning)
                  << ",\"errors\":" << List(errors) << "}\n";
    }
    // Returns 0 even when files did not parse; those only show as "error" lines.
    return 0;
}
