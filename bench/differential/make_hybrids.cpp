// Builds hybrid invoice PDFs (PDF/A-3b: an sRGB output intent, a page painted without text, XMP with
// pdfaid part 3, the invoice properties extension schema and the invoice properties, the XML embedded as
// associated file) from a plan with one hybrid per line. Each line holds tab-separated key=value columns:
//   xml=PATH out=PATH ns=XMP-NAMESPACE prefix=fx|zf name=ATTACHMENT-NAME version=1.0 level=CONFORMANCE-LEVEL
//   schema=EXTENSION-SCHEMA-NAME attrs=1|0 (properties as attributes or elements) tree=1|0 (EmbeddedFiles as
//   /Kids tree or flat /Names) rel=AFRelationship subtype=MIME-TYPE filter=PDF-FILTERS (the embedded file stored
//   with these filters, e.g. "/RunLengthDecode" or "[ /AHx /Fl ]"; default: deflated by the writer)
// Other keys are ignored. Prints how many hybrids were written; exit code 1 when a line failed.
//
//   make_hybrids PLAN.tsv

#include "PdfFixtures.h"
#include "StreamEncodings.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Row = std::map<std::string, std::string>;

// Only an absent key gets the fallback; a key given with an empty value returns "". Build relies
// on this: "rel=" omits /AFRelationship, while no rel column at all gives /Alternative.
std::string Get(const Row& row, const std::string& key, const std::string& fallback = "") {
    auto it = row.find(key);
    return it == row.end() ? fallback : it->second;
}

// Escapes &, <, > and the double quote. The double quote matters because the properties at the
// attrs=1 branch are written as double-quoted attribute values.
std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws on a missing or unreadable file. main catches this per plan line, counts the line as
    // failed and goes on.
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The property block of the extension schema: the four invoice properties as producers declare them.
std::string ExtensionProperty(const std::string& name, const std::string& description) {
    return "<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>" + name +
           "</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType>"
           "<pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>" +
           description + "</pdfaProperty:description></rdf:li>";
}

// The packet holds four descriptions in order: the PDF/A identification, the dc title, the
// extension schema that declares the four properties, and the invoice property values in namespace
// ns under prefix p.
std::string Xmp(const Row& r) {
    const std::string ns = XmlEscape(Get(r, "ns"));
    const std::string p = Get(r, "prefix", "fx");
    const std::string type = "INVOICE";
    const std::string file = XmlEscape(Get(r, "name"));
    const std::string version = XmlEscape(Get(r, "version", "1.0"));
    const std::string level = XmlEscape(Get(r, "level"));
    // The xpacket header here and the trailer at the end wrap the whole RDF block.
    std::string x =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    // Part 3 with conformance B is what marks the file as PDF/A-3b.
    x += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
         "<pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Rechnung</rdf:li></rdf:Alt></dc:title></rdf:Description>\n";
    // The extension schema declares the same namespace URI and prefix that the property
    // description below uses, so each property in it is described. The schema name falls back to a
    // default when the plan omits it.
    x +=
        "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
        "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
        "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
        "<pdfaSchema:schema>" +
        XmlEscape(Get(r, "schema", "Factur-X PDFA Extension Schema")) +
        "</pdfaSchema:schema>"
        "<pdfaSchema:namespaceURI>" +
        ns +
        "</pdfaSchema:namespaceURI>"
        "<pdfaSchema:prefix>" +
        p + "</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq>" +
        ExtensionProperty("DocumentFileName", "name of the embedded XML invoice file") +
        ExtensionProperty("DocumentType", "INVOICE") +
        ExtensionProperty("Version", "The actual version of the standard applying to the embedded XML invoice") +
        ExtensionProperty("ConformanceLevel", "The conformance level of the embedded XML invoice") +
        "</rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>\n";
    // Only the value "1" (also the default) writes the properties as attributes; any other value,
    // such as "0", writes them as child elements.
    if (Get(r, "attrs", "1") == "1") {
        x += "<rdf:Description rdf:about=\"\" xmlns:" + p + "=\"" + ns + "\" " + p + ":DocumentType=\"" + type + "\" " +
             p + ":DocumentFileName=\"" + file + "\" " + p + ":Version=\"" + version + "\" " + p +
             ":ConformanceLevel=\"" + level + "\"/>\n";
    } else {
        x += "<rdf:Description rdf:about=\"\" xmlns:" + p + "=\"" + ns + "\"><" + p + ":DocumentType>" + type + "</" +
             p + ":DocumentType><" + p + ":DocumentFileName>" + file + "</" + p + ":DocumentFileName><" + p +
             ":Version>" + version + "</" + p + ":Version><" + p + ":ConformanceLevel>" + level + "</" + p +
             ":ConformanceLevel></rdf:Description>\n";
    }
    x += "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return x;
}

// A page painted in DeviceRGB (which the output intent allows), without
// text: PDF/A would want any font embedded.
void AddPage(QPDF& pdf) {
    // The content stream fills one rectangle with an rg colour between q and Q. There are no text
    // operators, so the page needs no font resources.
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, "q 0.1 0.2 0.5 rg 72 760 200 24 re f Q\n");
    QPDFObjectHandle page =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << >> >>"));
    page.replaceKey("/Contents", contents);
    // Passing false appends the page at the end; in this new document it is the only page.
    QPDFPageDocumentHelper(pdf).addPage(page, false);
}

// The document is assembled as page, output intent, XMP metadata, embedded file stream, file
// specification, EmbeddedFiles name tree, catalog /AF and Info dictionary. After that it is
// written with a fixed ID.
void Build(const Row& r) {
    const std::string xml = ReadFile(Get(r, "xml"));
    const std::string name = Get(r, "name", "factur-x.xml");
    QPDF pdf;
    pdf.emptyPDF();
    AddPage(pdf);
    qdxtest::AddRgbOutputIntent(pdf);
    QPDFObjectHandle root = pdf.getRoot();

    QPDFObjectHandle meta = QPDFObjectHandle::newStream(&pdf, Xmp(r));
    // The metadata stream gets /Type /Metadata and /Subtype /XML before the catalog refers to it.
    meta.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    meta.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", meta);

    QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, xml);
    const std::string filters = Get(r, "filter");
    if (!filters.empty()) {
        // The filter value is parsed as a PDF object: either one name such as /RunLengthDecode or
        // an array such as [ /AHx /Fl ]. Its names are collected in order, and the XML is stored
        // already encoded by EncodedFor under that same /Filter, with null decode parameters.
        QPDFObjectHandle filter = QPDFObjectHandle::parse(filters);
        std::vector<std::string> chain;
        if (filter.isName()) chain.push_back(filter.getName());
        for (int i = 0; filter.isArray() && i < filter.getArrayNItems(); ++i)
            chain.push_back(filter.getArrayItem(i).getName());
        file.replaceStreamData(qdxtest::EncodedFor(xml, chain), filter, QPDFObjectHandle::newNull());
    }
    file.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
    const std::string subtype = Get(r, "subtype", "text/xml");
    if (!subtype.empty()) file.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/" + subtype));
    QPDFObjectHandle params = QPDFObjectHandle::newDictionary();
    // /Size is the length of the plain XML, not of the encoded bytes. For example, a 12,345-byte
    // invoice records 12345 whatever filter is used.
    params.replaceKey("/Size", QPDFObjectHandle::newInteger(static_cast<long long>(xml.size())));
    // A fixed modification date string keeps the output the same from run to run.
    params.replaceKey("/ModDate", QPDFObjectHandle::newString("D:20240101120000+01'00'"));
    file.getDict().replaceKey("/Params", params);

    // The file specification is made an indirect object because both the name tree and the catalog
    // /AF array refer to it.
    QPDFObjectHandle spec = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    spec.replaceKey("/Type", QPDFObjectHandle::newName("/Filespec"));
    spec.replaceKey("/F", QPDFObjectHandle::newString(name));
    spec.replaceKey("/UF", QPDFObjectHandle::newUnicodeString(name));
    spec.replaceKey("/Desc", QPDFObjectHandle::newUnicodeString("Rechnungsdaten"));
    QPDFObjectHandle ef = QPDFObjectHandle::newDictionary();
    ef.replaceKey("/F", file);
    // /F and /UF in /EF point to the one stream, just as /F and /UF above carry the same name.
    ef.replaceKey("/UF", file);
    spec.replaceKey("/EF", ef);
    const std::string rel = Get(r, "rel", "Alternative");
    if (!rel.empty()) spec.replaceKey("/AFRelationship", QPDFObjectHandle::newName("/" + rel));

    // The flat /Names array holds a single key/value pair: the attachment name, then its file
    // specification.
    QPDFObjectHandle names = QPDFObjectHandle::newArray();
    names.appendItem(QPDFObjectHandle::newUnicodeString(name));
    names.appendItem(spec);
    QPDFObjectHandle embedded;
    // With tree=1 the root has only /Kids, holding one indirect leaf whose /Limits are [name name]
    // because it contains the single key. Otherwise the pair sits directly in the root's /Names.
    if (Get(r, "tree", "0") == "1") {
        QPDFObjectHandle kid = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        kid.replaceKey("/Names", names);
        QPDFObjectHandle limits = QPDFObjectHandle::newArray();
        limits.appendItem(QPDFObjectHandle::newUnicodeString(name));
        limits.appendItem(QPDFObjectHandle::newUnicodeString(name));
        kid.replaceKey("/Limits", limits);
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        kids.appendItem(kid);
        embedded = QPDFObjectHandle::newDictionary();
        embedded.replaceKey("/Kids", kids);
    } else {
        embedded = QPDFObjectHandle::newDictionary();
        embedded.replaceKey("/Names", names);
    }
    QPDFObjectHandle nameDict = QPDFObjectHandle::newDictionary();
    nameDict.replaceKey("/EmbeddedFiles", embedded);
    // Replaces the catalog's /Names; the document was created empty, so nothing is lost.
    root.replaceKey("/Names", nameDict);
    QPDFObjectHandle af = QPDFObjectHandle::newArray();
    af.appendItem(spec);
    root.replaceKey("/AF", af);

    QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString("qdx differential harness"));
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Rechnung"));
    pdf.getTrailer().replaceKey("/Info", info);

    const std::string out = Get(r, "out");
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    QPDFWriter w(pdf, out.c_str());
    // A static ID keeps the file identifier fixed, so writing the same plan line twice gives
    // identical bytes.
    w.setStaticID(true);
    if (!filters.empty()) w.setDecodeLevel(qpdf_dl_none);  // the embedded file keeps its filters
    // Puts an end-of-line marker before every endstream keyword, as PDF/A expects.
    w.setNewlineBeforeEndstream(true);
    w.write();
}

// Each field is split at its first '=', fields with no '=' are dropped, and a repeated key keeps
// its last value. For example, "xml=a.xml\tjunk\tout=b=c.pdf" gives xml → a.xml and out → b=c.pdf.
Row ParseLine(const std::string& line) {
    Row row;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        const size_t eq = field.find('=');
        if (eq != std::string::npos) row[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 marks a usage error or an unreadable plan. That is apart from code 1, which
    // marks a plan line that failed.
    if (argc != 2) {
        std::cerr << "usage: make_hybrids PLAN.tsv\n";
        return 2;
    }
    std::ifstream plan(argv[1]);
    if (!plan) {
        std::cerr << "make_hybrids: cannot read " << argv[1] << "\n";
        return 2;
    }
    int written = 0;
    int failed = 0;
    std::string line;
    while (std::getline(plan, line)) {
        // Blank lines and lines starting with '#' are skipped without counting.
        if (line.empty() || line[0] == '#') continue;
        const Row row = ParseLine(line);
        // A failing line is reported under its out path and counted; the remaining lines still
        // run.
        try {
            Build(row);
            ++written;
        } catch (const std::exception& e) {
            std::cerr << "make_hybrids: " << Get(row, "out") << ": " << e.what() << "\n";
            ++failed;
        }
    }
    // Prints for example "3 hybrids written, 1 failed"; the failure part appears only when a line
    // failed.
    std::cout << written << " hybrids written" << (failed ? ", " + std::to_string(failed) + " failed" : "") << "\n";
    return failed ? 1 : 0;
}
