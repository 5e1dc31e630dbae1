// The rule families of the PDF/A check, each over the whole document.
#pragma once

#include "pdfa/Context.h"

#include <vector>

namespace sx::pdfa {

// 6.1: header, trailer, cross-reference table, strings, streams, names,
// indirect objects, permissions and implementation limits, read from the
// file's bytes and from every object QPDF found.
void CheckFileStructure(Context& c);
// 6.1.13 on one name (with or without its slash).
void CheckNameLength(Context& c, const std::string& name, const std::string& what);

// 6.2 to 6.5, 6.8 and 6.9: the document's pages and what they use (content
// streams, resources, fonts, images, annotations), its forms, actions,
// embedded files and optional content; collects the metadata streams of
// the objects it visits for 6.6.
void CheckDocument(Context& c, std::vector<QPDFObjectHandle>& metadataStreams);

// 6.2.8.3 on an image whose last filter is JPXDecode (others: nothing).
void CheckJpx(Context& c, QPDFObjectHandle image, const std::string& what);

}  // namespace sx::pdfa
