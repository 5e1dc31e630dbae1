// ZUGFeRD 1.0 predates EN 16931 and has no official rule set here: its
// invoices answer to the EN 16931 rules that ZUGFeRD 1.0 itself demands
// (header, parties, totals), checked on the invoice model.
#pragma once

#include "base/Finding.h"
#include "model/Invoice.h"

#include <vector>

namespace sx::rules {

std::vector<Finding> ValidateZugferd1(const model::Invoice& invoice);

}  // namespace sx::rules
