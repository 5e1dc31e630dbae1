// Validation of the invoice model: one table of rules, each with the
// business rule's identifier, the profiles it applies to and its check.
#pragma once

#include "../base/Finding.h"
#include "../base/Profiles.h"
#include "../model/Invoice.h"

#include <vector>

namespace sx::rules {

using sx::Profile;

std::vector<Finding> Validate(const model::Invoice& invoice, Profile profile);

}  // namespace sx::rules
