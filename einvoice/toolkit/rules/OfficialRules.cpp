/*
 * Chooses the official rule sets a document answers to and turns their violations into findings.
 * SpecificationIdentifierOf reads BT-24 from the parsed tree. OfficialRuleSetsFor maps syntax,
 * that identifier and PDF origin to set names. RunOfficialRules loads each set, gathers all
 * violations in one list, orders them by line, drops repeats and converts the rest. When an
 * XRechnung set runs, a filter drops the EN 16931 violations that XRechnung overrules before they
 * are counted.
 */
#include "rules/OfficialRules.h"

#include "PlainText.h"
#include "schematron/RuleSet.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

namespace sx::rules {

namespace {

const char* LocalNameOf(const xmlNode* n) { return n->name != nullptr ? reinterpret_cast<const char*>(n->name) : ""; }

// Takes the node's whole text content, which is its descendants' text joined, and strips
// plain::IsSpace characters from both ends: "  urn:x \n" gives "urn:x". The libxml buffer is freed
// before returning.
std::string Trimmed(const xmlNode* n) {
    xmlChar* raw = xmlNodeGetContent(n);
    std::string s = raw != nullptr ? reinterpret_cast<const char*>(raw) : "";
    xmlFree(raw);
    const auto blank = [](unsigned char c) { return plain::IsSpace(static_cast<char>(c)); };
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t start = 0;
    while (start < s.size() && blank(static_cast<unsigned char>(s[start]))) ++start;
    return s.substr(start);
}

// Depth-first in document order; true when `found` was set.
bool FindIdentifier(const xmlNode* node, std::string& found) {
    for (const xmlNode* c = node; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        // Names are compared by local name only. A context parameter whose ID children are all
        // empty does not end the search: the walk goes on into its children and later siblings.
        if (std::strcmp(LocalNameOf(c), "GuidelineSpecifiedDocumentContextParameter") == 0) {
            for (const xmlNode* id = c->children; id != nullptr; id = id->next) {
                if (id->type != XML_ELEMENT_NODE || std::strcmp(LocalNameOf(id), "ID") != 0) continue;
                std::string text = Trimmed(id);
                if (!text.empty()) {
                    found = std::move(text);
                    return true;
                }
            }
        }
        if (std::strcmp(LocalNameOf(c), "CustomizationID") == 0) {
            std::string text = Trimmed(c);
            if (!text.empty()) {
                found = std::move(text);
                return true;
            }
        }
        // Descending before moving on to the next sibling makes the first hit the first in
        // document order.
        if (FindIdentifier(c->children, found)) return true;
    }
    return false;
}

std::string Lower(std::string s) {
    for (char& ch : s) ch = plain::ToLower(ch);
    return s;
}

// Returns an empty string for a null or non-element node and for a missing attribute. Every
// whitespace character is removed, not just the ends, so " XR01 " compares equal to "XR01".
std::string AttributeOf(const xmlNode* node, const char* name) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE) return {};
    xmlChar* raw = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string s = raw != nullptr ? reinterpret_cast<const char*>(raw) : "";
    xmlFree(raw);
    const auto blank = [](unsigned char c) { return plain::IsSpace(static_cast<char>(c)); };
    s.erase(std::remove_if(s.begin(), s.end(), [&](char c) { return blank(static_cast<unsigned char>(c)); }), s.end());
    return s;
}

// EN 16931 findings that XRechnung's configuration overrules with its own
// code lists and its extension.
bool GivesWayToXRechnung(const schematron::Violation& v, bool extension) {
    // Only violations from sets whose name starts with EN16931 can be overruled; XRechnung's own
    // findings always stay.
    if (v.ruleSet.rfind("EN16931", 0) != 0) return false;
    if (v.ruleId == "BR-CL-13") return AttributeOf(v.node, "listID") == "CVD";
    if (v.ruleId == "BR-CL-10" || v.ruleId == "BR-CL-11" || v.ruleId == "BR-CL-21" || v.ruleId == "BR-CL-25" ||
        v.ruleId == "BR-CL-26") {
        static const std::set<std::string> xrSchemes = {"XR01", "XR02", "XR03"};
        return xrSchemes.count(AttributeOf(v.node, "schemeID")) > 0;
    }
    // BR-CO-16 is dropped for every extension document, whatever node raised it.
    if (v.ruleId == "BR-CO-16") return extension;
    return false;
}

}  // namespace

std::string SpecificationIdentifierOf(const xmlDoc* doc) {
    std::string found;
    if (doc != nullptr) FindIdentifier(xmlDocGetRootElement(const_cast<xmlDoc*>(doc)), found);
    return found;
}

std::vector<std::string> OfficialRuleSetsFor(Syntax syntax, const std::string& identifier, bool fromPdf) {
    const std::string id = Lower(identifier);
    const bool xrechnung = id.find("xrechnung") != std::string::npos;
    if (syntax == Syntax::Ubl) {
        if (xrechnung) return {"EN16931-UBL", "XRECHNUNG-UBL"};
        return {"EN16931-UBL"};
    }
    if (xrechnung) return {"EN16931-CII", "XRECHNUNG-CII"};
    // Order matters here. "basic" is a substring of "basicwl", so BASIC-WL is tested first, and an
    // identifier naming both "extended" and "minimum" resolves to EXTENDED. An identifier ending
    // in "basicwl" gives FX-BASIC-WL.
    const char* profile = id.find("extended") != std::string::npos  ? "EXTENDED"
                          : id.find("minimum") != std::string::npos ? "MINIMUM"
                          : id.find("basicwl") != std::string::npos ? "BASIC-WL"
                          : id.find("basic") != std::string::npos   ? "BASIC"
                                                                    : "EN16931";
    // An EN16931 profile still goes to FX-EN16931 when the XML came from a PDF. Only a plain CII
    // file naming no other profile gets EN16931-CII.
    if (fromPdf || std::strcmp(profile, "EN16931") != 0) return {std::string("FX-") + profile};
    return {"EN16931-CII"};
}

const std::map<std::string, std::string>& RuleSetsByStylesheet() {
    static const std::map<std::string, std::string> sets = {
        {"en16931-1.3.16/EN16931-CII-validation", "EN16931-CII"},
        {"en16931-1.3.16/EN16931-UBL-validation", "EN16931-UBL"},
        {"facturx-1.07/FACTUR-X_MINIMUM", "FX-MINIMUM"},
        {"facturx-1.07/FACTUR-X_BASIC-WL", "FX-BASIC-WL"},
        {"facturx-1.07/FACTUR-X_BASIC", "FX-BASIC"},
        {"facturx-1.07/FACTUR-X_EN16931", "FX-EN16931"},
        {"facturx-1.07/FACTUR-X_EXTENDED", "FX-EXTENDED"},
        {"xrechnung-3.0.2/XRechnung-CII-validation", "XRECHNUNG-CII"},
        {"xrechnung-3.0.2/XRechnung-UBL-validation", "XRECHNUNG-UBL"}};
    return sets;
}

void RunOfficialRules(xmlDoc* doc, const std::vector<std::string>& sets, std::vector<Finding>& findings) {
    std::vector<schematron::Violation> violations;
    bool xrechnung = false;
    for (const auto& name : sets) xrechnung = xrechnung || name.rfind("XRECHNUNG", 0) == 0;
    const bool extension = xrechnung && Lower(SpecificationIdentifierOf(doc)).find("extension") != std::string::npos;
    schematron::RuleSet::Limits limits;
    if (xrechnung)
        limits.overruled = [extension](const schematron::Violation& v) { return GivesWayToXRechnung(v, extension); };
    // Sets run one after another into the same vector. Load may throw for a missing or broken set
    // before anything is appended to findings.
    for (const auto& name : sets) schematron::RuleSet::Load(name)->Run(doc, violations, limits);
    // A stable sort keeps, for equal lines, the order of the set list and of each set's own run.
    std::stable_sort(violations.begin(), violations.end(),
                     [](const schematron::Violation& a, const schematron::Violation& b) { return a.line < b.line; });
    // The key is rule, line and message, so one failure raised by both EN 16931 and XRechnung sets
    // is reported once. An empty rule id is keyed and reported as PROFIL.
    std::set<std::tuple<std::string, long, std::string>> seen;
    for (const auto& v : violations) {
        const std::string rule = v.ruleId.empty() ? "PROFIL" : v.ruleId;
        if (!seen.emplace(rule, v.line, v.message).second) continue;
        Finding f{rule, v.fatal ? Severity::Error : Severity::Warning, v.message, v.location};
        f.line = static_cast<int>(v.line);
        findings.push_back(std::move(f));
    }
}

}  // namespace sx::rules
