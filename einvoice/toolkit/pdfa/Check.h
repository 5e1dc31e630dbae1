// The PDF/A check of a document QPDF has opened: ISO 19005-2 and -3 at
// level b, clause by clause (file structure, graphics, fonts, annotations,
// forms, actions, metadata, embedded files, optional content). The caller
// opens the document once and keeps QPDF's decoders bounded (see
// pdf/BoundedDecoding.h); the check reads every stream through `streamData`.
#pragma once

#include "pdfa/Verdict.h"
#include "xml/XmlDoc.h"

#include <qpdf/QPDF.hh>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sx::pdfa {

struct Input {
    std::string_view bytes;  // the file as read; must outlive the check
    // Decoded data of a stream, at most `limit` bytes; false when the
    // stream cannot be decoded within the limit.
    std::function<bool(QPDFObjectHandle stream, std::string& out, size_t limit)> streamData;
};

inline constexpr size_t kMaxMetadataBytes = 16u << 20;

// The document catalog's XMP metadata, read and parsed once for the check
// and for whoever else reads the metadata (the hybrid check).
struct CatalogMetadata {
    bool present = false;  // a /Metadata stream in the catalog
    bool readable = false;  // its data could be decoded within the limit
    std::string bytes;
    xml::DocPtr doc;  // null when not well-formed XML
};

class Checker {
public:
    Checker(QPDF& pdf, Input input);
    ~Checker();
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    const CatalogMetadata& Metadata();
    // Judges the document as level b of `part`; Part::None: of the part it
    // claims (PDF/A-2 and -3; other claims are not judged).
    Verdict Run(Part part = Part::None);

private:
    QPDF& pdf_;
    Input input_;
    std::unique_ptr<CatalogMetadata> metadata_;
};

}  // namespace sx::pdfa
