// The rule engine: its expression language on small documents, and the
// official rule sets against the official verdicts of the shared examples
// and unit tests, rule id by rule id.
#include "InvoiceFixtures.h"
#include "OfficialVerdicts.h"
#include "TestSupport.h"
#include "rules/OfficialRules.h"
#include "schematron/RuleSet.h"
#include "xml/XmlDoc.h"
#include "xpath/XPath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>

using namespace qdxtest;
using namespace sx::xpath;

namespace {

const std::map<std::string, std::string> kNs = {
    {"r", "urn:test"}, {"xs", "http://www.w3.org/2001/XMLSchema"}, {"u", "utils"}};

class NoGlobals : public GlobalScope {
public:
    int FindGlobal(const std::string&) const override { return -1; }
    const std::string* FindConstant(const std::string&) const override { return nullptr; }
    const Sequence& Global(int, Context&) const override { throw std::logic_error("no globals"); }
    bool InCodeList(const std::string&, const std::string&) const override { return false; }
};

constexpr const char* kDoc = R"(<?xml version="1.0"?>
<r:inv xmlns:r="urn:test" lang="de">
  <r:id>  INV-1  </r:id>
  <r:line no="1"><r:amount currency="EUR">10.10</r:amount><r:qty>2</r:qty></r:line>
  <r:line no="2"><r:amount currency="EUR">20.20</r:amount><r:qty>3.5</r:qty></r:line>
  <r:line no="3"><r:amount currency="USD">0.005</r:amount></r:line>
  <r:date>2024-02-29</r:date>
  <r:bad>2023-02-29</r:bad>
  <r:note>#SKONTO#TAGE=14#PROZENT=2.00#
second line</r:note>
  <r:big>86419752308642.05</r:big>
  <r:flag>fals<![CDATA[e]]></r:flag>
  <r:split>1<!-- a comment -->2</r:split>
</r:inv>)";

// Evaluates an expression on kDoc with the root element as context and
// returns the string values of the result joined by '|'.
std::string Eval(const std::string& expr) {
    NoGlobals globals;
    CompileScope scope(kNs, &globals);
    Expression e = Expression::Compile(expr, scope);
    // Numbered after compiling: the names the expression tests are known then.
    auto doc = sx::xml::Parse(kDoc);
    Document d(doc.get());
    std::vector<Sequence> frame(static_cast<size_t>(scope.FrameSize()));
    Context ctx;
    ctx.node = reinterpret_cast<Node>(xmlDocGetRootElement(doc.get()));
    ctx.current = ctx.node;
    ctx.frame = &frame;
    ctx.doc = &d;
    ctx.globals = &globals;
    Sequence out;
    e.Evaluate(ctx, out);
    std::string s;
    for (size_t i = 0; i < out.size(); ++i) s += (i ? "|" : "") + StringOf(out[i]);
    return s;
}

TEST(XPathSubset, ValuesAsTheReferenceProcessorComputesThem) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // exact decimals, not binary floating point
        {"xs:decimal('0.1') + xs:decimal('0.2') = xs:decimal('0.3')", "true"},
        {"sum(r:line/r:amount/xs:decimal(.))", "30.305"},
        {"round(xs:decimal('2.5'))", "3"},
        {"round(xs:decimal('-2.5'))", "-2"},
        {"round(xs:decimal('30.305') * 100) div 100", "30.31"},
        {"1 div 3", "0.333333333333333333"},
        {"2 div 3", "0.666666666666666667"},
        {"7 idiv 2", "3"},
        {"-7 mod 3", "-1"},
        {"xs:decimal('1.50') = 1.5", "true"},
        // untyped values: compared as numbers against numbers, as strings against strings
        {"r:line[1]/r:qty = 2", "true"},
        {"r:line[1]/r:qty = '2.0'", "false"},
        {"r:line/r:qty > 3", "true"},
        {"sum(r:line/r:qty)", "5.5"},
        {"r:line/@currency", ""},
        {"r:line/r:amount/@currency = 'USD'", "true"},
        {"count(r:line[r:amount/@currency = 'EUR'])", "2"},
        // strings
        {"normalize-space(r:id)", "INV-1"},
        {"string-length('Grüße')", "5"},
        {"substring('12345', 1.5, 2.6)", "234"},
        {"substring('12345', 0, 3)", "12"},
        {"substring-after(r:line[3]/r:amount, '.')", "005"},
        {"string-length(substring-after(r:line[3]/r:amount, '.')) <= 2", "false"},
        {"upper-case('abc-ä')", "ABC-Ä"},
        {"translate('a-b-c', '-', '')", "abc"},
        {"concat('a', (), 'b')", "ab"},
        {"string-join(r:line/@no, ',')", "1,2,3"},
        {"tokenize('a b  c', '\\s+')", "a|b|c"},
        {"tokenize(r:note, '\\r?\\n')[1]", "#SKONTO#TAGE=14#PROZENT=2.00#"},
        {"matches(r:note, '^#SKONTO#TAGE=[0-9]+#PROZENT=[0-9]+\\.[0-9]{2}#$')", "false"},
        {"matches(tokenize(r:note, '\\n')[1], '^#SKONTO#TAGE=[0-9]+#PROZENT=[0-9]+\\.[0-9]{2}#$')", "true"},
        {"replace('DE 12 34', '\\s', '')", "DE1234"},
        {"contains(' S Z E ', concat(' ', 'Z', ' '))", "true"},
        {"contains(' S Z E ', concat(' ', 'Z E', ' '))", "true"},
        {"contains(' S Z E ', concat(' ', 'X', ' '))", "false"},
        {"ends-with(name(r:id), 'id')", "true"},
        {"local-name()", "inv"},
        {"distinct-values(r:line/r:amount/@currency)", "EUR|USD"},
        {"string-to-codepoints('AB')", "65|66"},
        // casts and dates
        {"xs:date(r:date) < xs:date('2024-03-01')", "true"},
        {"r:bad castable as xs:date", "false"},
        {"'1' cast as xs:boolean", "true"},
        {"'abc' castable as xs:decimal", "false"},
        {"number('x') = number('x')", "false"},
        // sequences, quantifiers, conditionals
        {"for $l in r:line return $l/@no * 2", "2|4|6"},
        {"every $a in r:line/r:amount satisfies $a/@currency = 'EUR'", "false"},
        {"some $a in r:line/r:amount satisfies $a/@currency = 'USD'", "true"},
        {"if (r:line[3]/r:qty) then 'yes' else 'no'", "no"},
        {"(1 to 3)[. > 1]", "2|3"},
        // axes and positions
        {"r:line[last()]/@no", "3"},
        {"r:line[position() = 2]/@no", "2"},
        {"r:line[2]/preceding-sibling::r:line/@no", "1"},
        {"r:line[1]/following-sibling::r:line[1]/@no", "2"},
        {"count(r:line/r:amount/ancestor::*)", "4"},
        {"count(//r:amount | //r:qty)", "5"},
        {"(//r:amount)[2]/../@no", "2"},
        {"count(r:line[r:qty][1])", "1"},
        {"exists(r:line/r:qty[. = 3.5])", "true"},
        // xs:decimal keeps every digit it is written with; only xs:double rounds
        {"xs:decimal('12345678901234567890.12') * xs:decimal('98765432109876543210.5')",
         "1219326311370217952255488492415065996030.26"},
        {"xs:decimal('12345678901234567890') div 3", "4115226300411522630"},
        {"xs:decimal('19999999999999999.99') * (xs:decimal('12345678901234567.891') div 7)",
         "35273368289241622528077601569664.90872714285714285714"},
        {"xs:decimal('99999999999999999999.99') + xs:decimal('0.01')", "100000000000000000000"},
        {"xs:decimal('0.000000000000000000000000000000000000001') < xs:decimal('100000000000000000000000000000000000000000')",
         "true"},
        {"xs:decimal('123456789012345678901234567890') idiv 7", "17636684144620811271604938270"},
        {"xs:decimal('123456789012345678901234567890.5') mod 7", "0.5"},
        {"floor(xs:decimal('-123456789012345678901234567890.5'))", "-123456789012345678901234567891"},
        {"ceiling(xs:decimal('0.000000000000000000000000000000000000000001'))", "1"},
        {"floor(xs:decimal('-0.000000000000000000000000000000000000000001'))", "-1"},
        {"ceiling(xs:decimal('-12345678901234567890123456789012345678901.5'))",
         "-12345678901234567890123456789012345678901"},
        {"round(xs:decimal('123456789012345678901234567890.5'))", "123456789012345678901234567891"},
        {"xs:decimal('86419752308642.05') = 86419752308642.05", "true"},
        // an untyped amount in arithmetic is a double: 14 digits and two decimals still round-trip
        {"r:big = round(r:big * 100) div 100", "true"},
        {"round(r:big * 100)", "8.641975230864205E15"},
        {"round(4503599627370497.0e0)", "4.503599627370497E15"},
        {"round(-2.5e0)", "-2"},
        {"round(0.49999999999999994e0)", "0"},
        // adjacent text and CDATA are one text node; a comment separates two
        {"count(r:flag/text())", "1"},
        {"r:flag/text() = 'false'", "true"},
        {"xs:boolean(r:flag)", "false"},
        {"count(r:split/text())", "2"},
        {"string(r:split)", "12"},
        // XRechnung's helpers
        {"u:slack(10.00, 10.01, 0.02)", "true"},
        {"u:slack(10.00, 10.03, 0.02)", "false"},
        {"u:decimalOrZero(r:line[3]/r:qty)", "0"},
    };
    for (const auto& [expr, expected] : cases) {
        EXPECT_EQ(Eval(expr), expected) << expr;
    }
}

TEST(XPathSubset, DynamicErrorsAreRaisedNotGuessed) {
    for (const std::string expr : {"xs:decimal(r:id)", "xs:decimal(r:line/r:amount)", "r:id = 1", "1 div 0", "'a' = 1",
                                   "r:bad cast as xs:date", "matches('a', '(')"}) {
        EXPECT_THROW(Eval(expr), XPathError) << expr;
    }
}

// A rule's variable that cannot be evaluated (an empty quantity cast to a
// decimal) fails only the tests that use it; the official stylesheets
// evaluate variables lazily, so the other tests of the rule judge as usual.
TEST(RuleEngine, AVariableWithoutValueFailsOnlyTheTestsThatUseIt) {
    const auto rules = sx::schematron::RuleSet::FromText(
        "ruleset\tT\n"
        "ns\txs\thttp://www.w3.org/2001/XMLSchema\n"
        "pattern\tP\n"
        "rule\t1\tLine\n"
        "let\tquantity\txs:decimal(Quantity)\n"
        "assert\tUSES\tfatal\t$quantity > 0\t\n"
        "assert\tPLAIN-OK\tfatal\texists(Quantity)\t\n"
        "assert\tPLAIN-FAILS\tfatal\texists(Price)\t\n");
    auto doc = sx::xml::Parse(
        "<Invoice><Line><Quantity></Quantity></Line><Line><Quantity>3</Quantity><Price>1</Price></Line></Invoice>");
    ASSERT_TRUE(doc);
    std::vector<sx::schematron::Violation> out;
    rules->Run(doc.get(), out);
    std::vector<std::pair<std::string, bool>> got;  // id, could not be evaluated
    for (const auto& v : out) got.emplace_back(v.ruleId, v.evaluationError);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"USES", true}, {"PLAIN-FAILS", false}}));
}

// An assert that fails on every one of many siblings keeps its first
// failures in full and counts the rest into one closing violation; a
// failure another rule set overrules is dropped before it is counted, so
// those after the limit still come through.
TEST(RuleEngine, ManyFailuresOfOneAssertAreCountedNotKept) {
    const auto rules = sx::schematron::RuleSet::FromText(
        "ruleset\tT\n"
        "pattern\tP\n"
        "rule\t1\tNote\n"
        "assert\tEMPTY\tfatal\tstring-length(.) > 0\t\n");
    std::string xml = "<Invoice>";
    for (int i = 0; i < 250; ++i) xml += i % 2 == 0 ? "<Note/>\n" : "<Note kind=\"ok\"/>\n";
    xml += "</Invoice>";
    auto doc = sx::xml::Parse(xml);
    ASSERT_TRUE(doc);
    struct Case {
        const char* name;
        bool dropOk;
        size_t kept;
        std::string closing;
    };
    const Case cases[] = {
        {"all failures", false, 100, "… und 150 weitere Funde der Regel EMPTY"},
        {"overruled ones dropped first", true, 100, "… und 25 weitere Funde der Regel EMPTY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sx::schematron::RuleSet::Limits limits;
        if (c.dropOk) {
            limits.overruled = [](const sx::schematron::Violation& v) {
                return xmlHasProp(v.node, BAD_CAST "kind") != nullptr;
            };
        }
        std::vector<sx::schematron::Violation> out;
        rules->Run(doc.get(), out, limits);
        ASSERT_EQ(out.size(), c.kept + 1);
        EXPECT_EQ(out[0].location, "/Invoice[1]/Note[1]");
        EXPECT_EQ(out[1].location, c.dropOk ? "/Invoice[1]/Note[3]" : "/Invoice[1]/Note[2]");
        EXPECT_EQ(out.back().message, c.closing);
        EXPECT_TRUE(out.back().fatal);
        EXPECT_EQ(out.back().line, c.dropOk ? 249 : 250);  // the line of the last failure counted
    }
}

TEST(XPathSubset, SyntaxErrorsAreStaticErrors) {
    for (const std::string expr : {"r:line[", "count(", "$undefined", "r:x::y", "unknown-function(1)", "nope:a"}) {
        EXPECT_THROW(Eval(expr), XPathError) << expr;
    }
}

TEST(XPathSubset, LongValuesDoNotExhaustTheStack) {
    // A regular expression over a very long value runs within its limits.
    const std::string longDigits(200000, '7');
    EXPECT_EQ(Eval("matches('#SKONTO#TAGE=" + longDigits +
                   "#PROZENT=2.00#', '^#SKONTO#TAGE=[0-9]+#PROZENT=[0-9]+\\.[0-9]{2}#$')"),
              "true");
    EXPECT_EQ(Eval("string-length('" + longDigits + "')"), "200000");
}

// ---- the official rule sets ------------------------------------------------------------

std::set<std::string> Strings(const nlohmann::json& a) {
    std::set<std::string> s;
    for (const auto& x : a) s.insert(x.get<std::string>());
    return s;
}

struct Raised {
    std::set<std::string> fatal, warning;
    int evaluationErrors = 0;
};

Raised RunRuleSets(const std::vector<std::string>& sets, const fs::path& file) {
    auto doc = sx::xml::Parse(ReadFile(file));
    Raised r;
    if (!doc) {
        r.fatal.insert("(not parsed)");
        return r;
    }
    std::vector<sx::schematron::Violation> out;
    for (const auto& name : sets) sx::schematron::RuleSet::Load(name)->Run(doc.get(), out);
    for (const auto& v : out) {
        (v.fatal ? r.fatal : r.warning).insert(v.ruleId.empty() ? "(no id)" : v.ruleId);
        r.evaluationErrors += v.evaluationError;
    }
    return r;
}

// The EN 16931 rule set of its syntax raises exactly the official fatal
// findings and warnings on each case; `checked` cases at least. The
// examples are evaluated without any error of evaluation.
void ExpectOfficialFindings(const std::vector<OfficialCase>& cases, size_t checked, bool withoutEvaluationErrors) {
    for (const OfficialCase& c : cases) {
        const Raised r = RunRuleSets({c.ubl() ? "EN16931-UBL" : "EN16931-CII"}, c.path);
        EXPECT_EQ(r.fatal, Strings(c.verdict["fatal"])) << c.file;
        EXPECT_EQ(r.warning, Strings(c.verdict["warning"])) << c.file;
        if (withoutEvaluationErrors) {
            EXPECT_EQ(r.evaluationErrors, 0) << c.file;
        }
    }
    EXPECT_GE(cases.size(), checked);
}

TEST(OfficialRuleSets, ExamplesGetExactlyTheOfficialFindings) {
    if (!HaveSharedData()) GTEST_SKIP() << "no shared data";
    ExpectOfficialFindings(OfficialExamples(), 149, true);
}

TEST(OfficialRuleSets, UnitTestsGetExactlyTheOfficialFindings) {
    if (!HaveSharedData()) GTEST_SKIP() << "no shared data";
    ExpectOfficialFindings(OfficialUnitTests(), 1140, false);
}

// Every fatal rule the official artefacts list is carried by our rule data,
// compiles, and has a message that compiles.
TEST(OfficialRuleSets, EveryListedFatalRuleIsImplemented) {
    const fs::path tsv = SharedEInvoiceDir().parent_path() / "oracle" / "rules.tsv";
    if (!fs::exists(tsv)) GTEST_SKIP() << "no rule list";
    // Rules we leave out, each with its reason. None today.
    const std::map<std::string, std::string> leftOut = {};
    const auto& setOf = sx::rules::RuleSetsByStylesheet();
    std::map<std::string, std::map<std::string, std::string>> ours;  // set -> id -> flag
    for (const auto& [_, name] : setOf) {
        auto rs = sx::schematron::RuleSet::Load(name);
        ASSERT_NO_THROW(rs->CompileAll()) << name;
        EXPECT_TRUE(rs->MessageProblems().empty()) << name << ": " << rs->MessageProblems().front();
        for (const auto& [id, flag] : rs->RuleIds()) ours[name][id] = flag;
    }
    int fatal = 0;
    for (const std::string& line : ReadLines(tsv)) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
        if (a == std::string::npos || line.compare(0, a, "ruleset") == 0) continue;
        const std::string set = setOf.at(line.substr(0, a)), id = line.substr(a + 1, b - a - 1),
                          severity = line.substr(b + 1, c - b - 1);
        if (severity != "fatal" || leftOut.count(id)) continue;
        ++fatal;
        ASSERT_TRUE(ours[set].count(id)) << set << " " << id << " is listed but not implemented";
        const std::string& flag = ours[set][id];
        EXPECT_TRUE(flag.empty() || flag == "fatal" || flag == "error") << set << " " << id << " has flag " << flag;
    }
    EXPECT_GT(fatal, 700);
}

}  // namespace
