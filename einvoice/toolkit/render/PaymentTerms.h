// Payment terms as sentences a reader can act on: XRechnung's coded
// discount and penalty terms ("#SKONTO#TAGE=7#PROZENT=2.00#") and the
// EXTENDED profile's terms (due date, partial amount, discount, penalty)
// written out in German; free text stays as it is.
#pragma once

#include "model/Invoice.h"

#include <string>
#include <vector>

namespace sx::render {

// One sentence (or line) per term, in the invoice's order.
std::vector<std::string> PaymentTermSentences(const model::Invoice& invoice);

}  // namespace sx::render
