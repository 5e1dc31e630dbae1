// Rule sets: the official validation rules as data (one file per rule set,
// written by scripts/import-official-rules.py), compiled once per process
// and run over a parsed invoice. A rule set is a list of patterns; a pattern
// is a list of rules (context pattern, local values, asserts and reports);
// every element and attribute of the document is offered to each pattern,
// whose first rule that matches it fires, as the official artefacts run.
#pragma once

#include "xpath/XPath.h"

#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sx::schematron {

struct Violation {
    std::string ruleId;
    std::string ruleSet;
    std::string flag;  // as the rule gives it ("fatal", "warning", "" ...)
    bool fatal = false;  // counts as an error
    bool report = false;  // a report (true test) rather than a failed assert
    long line = 0;  // line of the context node, 0 when unknown
    std::string location;  // path of the context node
    const xmlNode* node = nullptr;  // the context node (valid while the document lives)
    std::string message;  // German, values filled in, without the line
    bool evaluationError = false;  // the test could not be evaluated
};

class RuleSet {
public:
    // The rule set of that name from the toolkit folder (rules/NAME.sxr),
    // compiled on first use; throws std::runtime_error when it is missing
    // or does not compile.
    static std::shared_ptr<const RuleSet> Load(const std::string& name);
    // From text (tests); code lists and messages from the toolkit folder.
    static std::shared_ptr<const RuleSet> FromText(const std::string& text);

    // Rule bodies and messages are compiled when first needed; this compiles
    // all of them now and throws on the first that does not compile.
    void CompileAll() const;

    // What a run keeps of an assert that fails many times: the first
    // `perAssertion` failures in full (path, line, message), the rest
    // counted into one closing violation of the same rule ("… und N weitere
    // Funde der Regel …"), so that a document of many failing elements costs
    // no more than its size. `overruled` drops a failure before it is
    // counted (a finding another rule set decides); it sees rule, rule set,
    // flag and node only.
    struct Limits {
        size_t perAssertion = 100;
        std::function<bool(const Violation&)> overruled;
    };
    // Runs every rule over the document and appends what fails.
    void Run(xmlDoc* doc, std::vector<Violation>& out) const;
    void Run(xmlDoc* doc, std::vector<Violation>& out, const Limits& limits) const;

    const std::string& Name() const;
    // Every assert and report id with its flag, in file order (coverage).
    std::vector<std::pair<std::string, std::string>> RuleIds() const;
    // Message templates that could not be compiled (kept as plain text).
    const std::vector<std::string>& MessageProblems() const;

    RuleSet();
    ~RuleSet();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// German number format of a numeric text: "1234.5" -> "1.234,50" (at least
// two decimals, all given decimals kept); other text is returned as it is.
std::string GermanNumber(const std::string& text);

}  // namespace sx::schematron
