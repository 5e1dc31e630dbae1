// The official validation rules a document answers to, chosen the way the
// official artefacts choose them (syntax, specification identifier BT-24,
// container), run by our own schematron engine and turned into findings.
#pragma once

#include "base/Finding.h"

#include <libxml/tree.h>

#include <map>
#include <string>
#include <vector>

namespace sx::rules {

enum class Syntax { Cii, Ubl };

// The first specification identifier in document order: the ID of a
// GuidelineSpecifiedDocumentContextParameter (CII) or a CustomizationID
// (UBL), trimmed; empty when there is none.
std::string SpecificationIdentifierOf(const xmlDoc* doc);

// Names of the rule sets (toolkit folder rules/NAME.sxr) for a document:
// - an XRechnung identifier: EN 16931 and XRechnung of the syntax;
// - UBL otherwise: EN 16931;
// - CII from a PDF, or naming a Factur-X / ZUGFeRD 2.x profile: the
//   profile's Factur-X schematron (EN16931 for any other identifier);
// - any other CII: EN 16931.
std::vector<std::string> OfficialRuleSetsFor(Syntax syntax, const std::string& identifier, bool fromPdf);

// Our rule set for each official stylesheet it is made from, the
// stylesheets named as the official rule list names them
// ("en16931-1.3.16/EN16931-CII-validation" -> "EN16931-CII").
const std::map<std::string, std::string>& RuleSetsByStylesheet();

// Runs the rule sets over the document and appends one finding per failed
// rule: fatal rules as errors, the others as warnings, in document order.
// Where XRechnung runs, the EN 16931 findings that XRechnung's own code
// lists and extension overrule are left out (CVD item classification,
// identifier schemes XR01-XR03, BR-CO-16 for extension documents).
// Throws std::runtime_error when a rule set is missing or broken.
void RunOfficialRules(xmlDoc* doc, const std::vector<std::string>& sets, std::vector<Finding>& findings);

}  // namespace sx::rules
