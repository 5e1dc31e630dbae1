// Builds hybrid invoice PDFs for tests with QPDF: a one-page PDF/A-3b base
// document (an sRGB output intent, a page painted in DeviceRGB), XMP metadata
// with the invoice properties and the extension schema that describes them,
// the embedded XML as associated file, and switches that break each of these
// on purpose.
#pragma once

#include <cstdint>
#include <string>

class QPDF;

namespace qdxtest {

struct HybridOptions {
    std::string xml{};  // embedded invoice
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
    std::string embeddedFilter{};  // PDF filters the XML is stored with, e.g. "[ /AHx /RL ]"
    bool inDocumentAF = true;
    std::string relationship = "Alternative";  // empty: no /AFRelationship
    std::string subtype = "text/xml";  // empty: no /Subtype
    bool namesAsTree = false;  // /Kids instead of a flat /Names array
    std::string userPassword{};  // encrypt when set or when `encrypt`
    bool encrypt = false;
    bool visualizationMark = false;
    bool objectStreams = false;  // objects in object streams, a cross-reference stream
    // PDF/A on purpose broken:
    bool outputIntent = true;  // false: no output intent, so DeviceRGB is not allowed
    bool unembeddedFont = false;  // page text in Helvetica, not embedded
    bool describeProperties = true;  // false: the extension schema lists other properties than used
    std::string openActionJavaScript{};  // a JavaScript action opens the document
    std::string xmpExtra{};  // more rdf:Description elements in the XMP
    std::string otherAttachment{};  // name of a second embedded file (plain text)
    bool otherAttachmentAssociated = true;  // the second file in the document's /AF
};

// A small ICC profile (version 2, display class, RGB with sRGB's primaries and gamma 2.2).
std::string MakeRgbIccProfile();
// Makes that profile the document's PDF/A output intent.
void AddRgbOutputIntent(QPDF& pdf);

std::string MakeHybridPdf(const HybridOptions& options);

// A plain one-page PDF without metadata (text in Helvetica, not embedded).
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

// Hybrids (otherwise valid) whose pages keep the PDF/A check busy: a content
// stream that inflates to `inflated` bytes of blanks after a bar; 15 MB of
// small path operators; `pages` pages that share their content; forms that
// draw each other in a ring.
enum class HeavyContent { Inflating, ManyOperators, ManyPages, FormRing };
std::string MakeHeavyContentPdf(HeavyContent kind, uint64_t amount);

}  // namespace qdxtest
