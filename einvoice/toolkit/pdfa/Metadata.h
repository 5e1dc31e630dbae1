// 6.6 Metadata: the XMP packets of the document, their properties' value
// types, the extension schemas that describe other properties, and the
// PDF/A identification.
#pragma once

#include "pdfa/Context.h"

#include <string>
#include <vector>

namespace sx::pdfa {

// The PDF/A part and conformance level the catalog's metadata claim.
struct Claim {
    std::string part;  // "3"; empty when not given
    std::string conformance;  // "B"
    std::string prefix;  // the prefix the packet uses for the identification
};

Claim ReadClaim(const CatalogMetadata& metadata);

// Checks the catalog's metadata and the metadata streams of other objects
// (pages, images, fonts, ...) met during the check.
void CheckMetadata(Context& c, const CatalogMetadata& catalog, const Claim& claim,
                   const std::vector<QPDFObjectHandle>& otherStreams);

}  // namespace sx::pdfa
