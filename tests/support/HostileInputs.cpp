/*
 * Builds oversized test inputs in memory: CII invoices each carrying one huge field, the same
 * invoices wrapped in hybrid PDFs, a minimal PDF whose catalog holds a giant integer array, and
 * XML with many attributes per element. The invoices start from MakeCii with an XRechnung
 * guideline identifier. The hybrid PDFs reuse each invoice's name and bytes through MakeHybridPdf.
 */
#include "HostileInputs.h"

#include "InvoiceFixtures.h"
#include "PdfFixtures.h"

namespace qdxtest {

namespace {

// Every long-value invoice starts from this base, so only its one oversized field differs from the
// others.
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
    terms.paymentTerms = "#SKONTO#TAGE=" + std::string(60000, '7') + "#PROZENT=2.00#\n";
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

// The loop appends "0 " until the array holds at least bytes characters counting the '[', so it
// may overshoot by one. The xref offsets are taken from the actual string, so the table matches
// the objects.
std::string DenseArrayPdf(size_t bytes) {
    std::string array = "[";
    array.reserve(bytes + 2);
    while (array.size() < bytes) array += "0 ";
    array += "]";
    const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R /Dense " + array + " >>",
                                   "<< /Type /Pages /Kids [] /Count 0 >>"};
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < 2; ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Entry 0 is the required free entry, and each following line is a ten-digit zero-padded byte
    // offset, keeping the fixed-width xref line format.
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    return pdf + "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// One element string is built once and repeated, so the output grows as attributes times elements.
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
