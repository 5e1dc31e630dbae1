// Validation of the invoice model: one table of rules, each with the
// business rule's identifier, the profiles it applies to and its check.
#pragma once

#include "../api/EInvoiceApi.h"
#include "../model/Invoice.h"

#include <vector>

namespace sx::rules {

// What a profile requires: MINIMUM and BASIC WL carry no lines, MINIMUM
// not even addresses or a VAT breakdown. ZUGFeRD 1.0 predates EN 16931: its
// documents answer only to the rules the two share (header, totals).
enum class Profile { Minimum, BasicWL, Basic, Comfort, Extended, XRechnung, Other, Zugferd1 };

std::vector<Finding> Validate(const model::Invoice& invoice, Profile profile);

// Count of findings with severity "error".
size_t ErrorCount(const std::vector<Finding>& findings);

}  // namespace sx::rules
