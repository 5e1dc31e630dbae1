// What an invoice profile requires: MINIMUM and BASIC WL carry no lines,
// MINIMUM not even addresses or a VAT breakdown. ZUGFeRD 1.0 predates
// EN 16931: its documents answer only to the rules the two share.
#pragma once

namespace sx {

enum class Profile { Minimum, BasicWL, Basic, Comfort, Extended, XRechnung, Other, Zugferd1 };

}  // namespace sx
