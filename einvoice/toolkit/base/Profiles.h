// The profile an invoice's specification identifier (BT-24) names: the
// Factur-X / ZUGFeRD 2.x profiles, XRechnung, other EN 16931 documents and
// ZUGFeRD 1.0. The metadata of a hybrid PDF must declare the same profile.
#pragma once

namespace sx {

enum class Profile { Minimum, BasicWL, Basic, Comfort, Extended, XRechnung, Other, Zugferd1 };

}  // namespace sx
