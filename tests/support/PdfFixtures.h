// Builds hybrid invoice PDFs for tests with QPDF: a one-page base document,
// XMP metadata with the invoice properties, the embedded XML as associated
// file, and switches that break each of these on purpose.
#pragma once

#include <cstdint>
#include <string>

namespace qdxtest {

struct HybridOptions {
    std::string xml{};                                 // embedded invoice
    bool withXmp = true;
    std::string pdfaPart = "3";
    bool withExtensionSchema = true;
    std::string xmpNamespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";
    std::string documentType = "INVOICE";
    std::string documentFileName = "factur-x.xml";
    std::string version = "1.0";
    std::string conformanceLevel = "EN 16931";
    bool propertiesAsAttributes = true;
    bool embed = true;
    std::string embeddedName = "factur-x.xml";
    std::string embeddedFilter{};                      // PDF filters the XML is stored with, e.g. "[ /AHx /RL ]"
    bool inDocumentAF = true;
    std::string relationship = "Alternative";          // empty: no /AFRelationship
    std::string subtype = "text/xml";                  // empty: no /Subtype
    bool namesAsTree = false;                          // /Kids instead of a flat /Names array
    std::string userPassword{};                        // encrypt when set or when `encrypt`
    bool encrypt = false;
    bool visualizationMark = false;
    bool objectStreams = false;                        // objects in object streams, a cross-reference stream
};

std::string MakeHybridPdf(const HybridOptions& options);

// A plain one-page PDF without metadata.
std::string MakePlainPdf();

// zlib data of `prefix` followed by `padding` bytes `fill`, made without ever
// holding the padding: about a thousandth of the padding in size.
std::string DeflateWithPadding(const std::string& prefix, char fill, uint64_t padding);

// `pdf` written anew by hand: its objects other than streams in one object
// stream, a cross-reference stream; the chosen one of the two padded after
// its real content so that it inflates to `inflated` bytes more. The document
// stays what it was (a valid invoice stays valid).
enum class PaddedStream { ObjectStream, XrefStream };
std::string MakePaddedStructurePdf(const std::string& pdf, PaddedStream which, uint64_t inflated);

}  // namespace qdxtest
