#include "HostileInputs.h"

#include "InvoiceFixtures.h"
#include "PdfFixtures.h"

namespace qdxtest {

namespace {

MiniCii XRechnung() {
    MiniCii c;
    c.specificationId = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
    return c;
}

}  // namespace

std::vector<NamedInput> LongValueInvoices() {
    MiniCii vat = XRechnung(), email = XRechnung(), terms = XRechnung();
    vat.sellerTaxRegistrations = {{"VA", "DE" + std::string(40000, 'X')}};
    email.sellerEmail = std::string(40000, 'a') + "@" + std::string(20000, 'b') + ".example";
    terms.paymentTerms = "#SKONTO#TAGE=" + std::string(60000, '7') + "#PROZENT=2.00#";
    return {{"long-vat-id", MakeCii(vat)}, {"long-email", MakeCii(email)}, {"long-discount-terms", MakeCii(terms)}};
}

std::vector<NamedInput> LongValueHybridPdfs() {
    std::vector<NamedInput> out;
    for (NamedInput& xml : LongValueInvoices()) {
        HybridOptions o;
        o.xml = xml.bytes;
        o.conformanceLevel = "XRECHNUNG";
        out.push_back({xml.name, MakeHybridPdf(o)});
    }
    return out;
}

std::string ManyAttributesXml(size_t attributes, size_t elements) {
    std::string element = "<e";
    for (size_t i = 0; i < attributes; ++i) element += " a" + std::to_string(i) + "=\"\"";
    element += "/>";
    std::string xml = "<?xml version=\"1.0\"?>\n<r>";
    xml.reserve(xml.size() + element.size() * elements + 8);
    for (size_t i = 0; i < elements; ++i) xml += element;
    return xml + "</r>";
}

}  // namespace qdxtest
