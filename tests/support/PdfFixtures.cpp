#include "PdfFixtures.h"

#include "StreamEncodings.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <zlib.h>

#include <map>
#include <stdexcept>

namespace qdxtest {

namespace {

void AddPage(QPDF& pdf) {
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, "BT /F1 18 Tf 72 720 Td (Rechnung 4711) Tj ET");
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents", contents);
    QPDFPageDocumentHelper(pdf).addPage(page, false);
}

std::string Xmp(const HybridOptions& o) {
    std::string x = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    if (!o.pdfaPart.empty()) {
        x += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
             "<pdfaid:part>" + o.pdfaPart + "</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>\n";
    }
    if (o.withExtensionSchema) {
        x += "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
             "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
             "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
             "<pdfaSchema:schema>Factur-X PDFA Extension Schema</pdfaSchema:schema>"
             "<pdfaSchema:namespaceURI>" + o.xmpNamespace + "</pdfaSchema:namespaceURI>"
             "<pdfaSchema:prefix>fx</pdfaSchema:prefix></rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>\n";
    }
    if (!o.xmpNamespace.empty()) {
        if (o.propertiesAsAttributes) {
            x += "<rdf:Description rdf:about=\"\" xmlns:fx=\"" + o.xmpNamespace + "\" fx:DocumentType=\"" + o.documentType +
                 "\" fx:DocumentFileName=\"" + o.documentFileName + "\" fx:Version=\"" + o.version +
                 "\" fx:ConformanceLevel=\"" + o.conformanceLevel + "\"/>\n";
        } else {
            x += "<rdf:Description rdf:about=\"\" xmlns:fx=\"" + o.xmpNamespace + "\"><fx:DocumentType>" + o.documentType +
                 "</fx:DocumentType><fx:DocumentFileName>" + o.documentFileName + "</fx:DocumentFileName><fx:Version>" +
                 o.version + "</fx:Version><fx:ConformanceLevel>" + o.conformanceLevel +
                 "</fx:ConformanceLevel></rdf:Description>\n";
        }
    }
    x += "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return x;
}

std::string Write(QPDF& pdf, const HybridOptions* o) {
    QPDFWriter w(pdf);
    w.setOutputMemory();
    w.setStaticID(true);
    // Streams stay as they are filtered: the writer would decode and deflate them anew.
    if (o != nullptr && !o->embeddedFilter.empty()) w.setDecodeLevel(qpdf_dl_none);
    if (o != nullptr && o->objectStreams) w.setObjectStreamMode(qpdf_o_generate);
    if (o != nullptr && (o->encrypt || !o->userPassword.empty())) {
        w.setR6EncryptionParameters(o->userPassword.c_str(), "owner-secret", true, true, true, true, true, true,
                                    qpdf_r3p_full, true);
    }
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

std::string MakePlainPdf() {
    QPDF pdf;
    pdf.emptyPDF();
    AddPage(pdf);
    return Write(pdf, nullptr);
}

std::string MakeHybridPdf(const HybridOptions& o) {
    QPDF pdf;
    pdf.emptyPDF();
    AddPage(pdf);
    QPDFObjectHandle root = pdf.getRoot();
    if (o.withXmp) {
        QPDFObjectHandle meta = QPDFObjectHandle::newStream(&pdf, Xmp(o));
        meta.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        meta.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        root.replaceKey("/Metadata", meta);
    }
    if (o.visualizationMark) {
        QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString("QDX-Rechnungsdarstellung"));
        info.replaceKey("/QDXInvoiceVisualization", QPDFObjectHandle::newBool(true));
        pdf.getTrailer().replaceKey("/Info", info);
    }
    if (o.embed) {
        QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, o.xml);
        if (!o.embeddedFilter.empty()) {
            QPDFObjectHandle filter = QPDFObjectHandle::parse(o.embeddedFilter);
            std::vector<std::string> names;
            if (filter.isName()) names.push_back(filter.getName());
            for (int i = 0; filter.isArray() && i < filter.getArrayNItems(); ++i) names.push_back(filter.getArrayItem(i).getName());
            file.replaceStreamData(EncodedFor(o.xml, names), filter, QPDFObjectHandle::newNull());
        }
        file.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
        if (!o.subtype.empty()) file.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/" + o.subtype));
        QPDFObjectHandle spec = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        spec.replaceKey("/Type", QPDFObjectHandle::newName("/Filespec"));
        spec.replaceKey("/F", QPDFObjectHandle::newString(o.embeddedName));
        spec.replaceKey("/UF", QPDFObjectHandle::newUnicodeString(o.embeddedName));
        QPDFObjectHandle ef = QPDFObjectHandle::newDictionary();
        ef.replaceKey("/F", file);
        ef.replaceKey("/UF", file);
        spec.replaceKey("/EF", ef);
        if (!o.relationship.empty()) spec.replaceKey("/AFRelationship", QPDFObjectHandle::newName("/" + o.relationship));
        QPDFObjectHandle names = QPDFObjectHandle::newArray();
        names.appendItem(QPDFObjectHandle::newString(o.embeddedName));
        names.appendItem(spec);
        QPDFObjectHandle leaf = QPDFObjectHandle::newDictionary();
        leaf.replaceKey("/Names", names);
        QPDFObjectHandle embeddedFiles;
        if (o.namesAsTree) {
            QPDFObjectHandle kid = pdf.makeIndirectObject(leaf);
            QPDFObjectHandle limits = QPDFObjectHandle::newArray();
            limits.appendItem(QPDFObjectHandle::newString(o.embeddedName));
            limits.appendItem(QPDFObjectHandle::newString(o.embeddedName));
            kid.replaceKey("/Limits", limits);
            embeddedFiles = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle kids = QPDFObjectHandle::newArray();
            kids.appendItem(kid);
            embeddedFiles.replaceKey("/Kids", kids);
        } else {
            embeddedFiles = leaf;
        }
        QPDFObjectHandle nameDict = QPDFObjectHandle::newDictionary();
        nameDict.replaceKey("/EmbeddedFiles", embeddedFiles);
        root.replaceKey("/Names", nameDict);
        if (o.inDocumentAF) {
            QPDFObjectHandle af = QPDFObjectHandle::newArray();
            af.appendItem(spec);
            root.replaceKey("/AF", af);
        }
    }
    return Write(pdf, &o);
}

namespace {

// Runs `input` through the deflater with `flush`, appending the output to `out`.
void Deflate(z_stream& z, const char* input, size_t size, int flush, std::string& out) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    z.avail_in = static_cast<uInt>(size);
    char buffer[1 << 16];
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in != 0);
}

void PutBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string DeflateWithPadding(const std::string& prefix, char fill, uint64_t padding) {
    // The padding is one block that repeats the fill byte from a window full
    // of it, written once and then copied: every copy decodes alike.
    constexpr size_t kWindow = 1 << 16, kBlock = 1 << 20;
    const std::string window(kWindow, fill), block(kBlock, fill);
    const uint64_t lead = std::min<uint64_t>(padding, kWindow);
    std::string out;
    z_stream head{};
    deflateInit2(&head, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    std::string first = prefix + window.substr(0, lead);
    Deflate(head, first.data(), first.size(), padding > lead ? Z_SYNC_FLUSH : Z_FINISH, out);
    deflateEnd(&head);
    uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(first.data()), static_cast<uInt>(first.size()));
    if (padding == lead) return out;

    z_stream raw{};
    deflateInit2(&raw, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string ignored, repeated, rest;
    Deflate(raw, window.data(), window.size(), Z_SYNC_FLUSH, ignored);
    Deflate(raw, block.data(), block.size(), Z_SYNC_FLUSH, repeated);
    const uint64_t copies = (padding - lead) / kBlock;
    const size_t remainder = static_cast<size_t>((padding - lead) % kBlock);
    if (remainder > 0) Deflate(raw, block.data(), remainder, Z_SYNC_FLUSH, rest);
    deflateEnd(&raw);
    const uLong blockAdler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()), kBlock);
    out.reserve(out.size() + repeated.size() * copies + rest.size() + 6);
    for (uint64_t i = 0; i < copies; ++i) {
        out += repeated;
        adler = adler32_combine(adler, blockAdler, static_cast<z_off_t>(kBlock));
    }
    out += rest;
    adler = adler32_combine(adler, adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(remainder)),
                            static_cast<z_off_t>(remainder));
    out += std::string("\x03\x00", 2);   // an empty last block
    PutBigEndian(out, adler, 4);
    return out;
}

std::string MakePaddedStructurePdf(const std::string& data, PaddedStream which, uint64_t inflated) {
    QPDF pdf;
    pdf.processMemoryFile("fixture.pdf", data.data(), data.size());
    std::map<int, QPDFObjectHandle> objects;
    int last = 0;
    for (QPDFObjectHandle& o : pdf.getAllObjects()) {
        if (o.getObjGen().getGen() != 0) throw std::runtime_error("fixture with object generations");
        objects[o.getObjectID()] = o;
        last = std::max(last, o.getObjectID());
    }
    const int objectStream = last + 1, xrefStream = last + 2;

    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    struct Entry {
        int type = 0;
        uint64_t field2 = 0;
        uint64_t field3 = 0;
    };
    std::vector<Entry> entries(static_cast<size_t>(xrefStream) + 1);
    entries[0] = {0, 0, 65535};
    std::string header, body;
    int inStream = 0;
    for (auto& [id, o] : objects) {
        if (o.isStream()) {
            auto raw = o.getRawStreamData();
            QPDFObjectHandle dict = o.getDict();
            dict.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(raw->getSize())));
            entries[static_cast<size_t>(id)] = {1, out.size(), 0};
            out += std::to_string(id) + " 0 obj\n" + dict.unparse() + "\nstream\n" +
                   std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()) + "\nendstream\nendobj\n";
        } else if (which == PaddedStream::ObjectStream) {
            entries[static_cast<size_t>(id)] = {2, static_cast<uint64_t>(objectStream), static_cast<uint64_t>(inStream++)};
            header += std::to_string(id) + " " + std::to_string(body.size()) + " ";
            body += o.unparseResolved() + "\n";
        } else {
            entries[static_cast<size_t>(id)] = {1, out.size(), 0};
            out += std::to_string(id) + " 0 obj\n" + o.unparseResolved() + "\nendobj\n";
        }
    }
    if (which == PaddedStream::ObjectStream) {
        const std::string packed = DeflateWithPadding(header + body, ' ', inflated);
        entries[static_cast<size_t>(objectStream)] = {1, out.size(), 0};
        out += std::to_string(objectStream) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(inStream) + " /First " +
               std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
               " >>\nstream\n" + packed + "\nendstream\nendobj\n";
    }
    entries[static_cast<size_t>(xrefStream)] = {1, out.size(), 0};
    std::string table;
    for (const Entry& e : entries) {
        PutBigEndian(table, static_cast<uint64_t>(e.type), 1);
        PutBigEndian(table, e.field2, 4);
        PutBigEndian(table, e.field3, 2);
    }
    QPDFObjectHandle trailer = pdf.getTrailer();
    std::string keys = "/Root " + trailer.getKey("/Root").unparse();
    if (trailer.hasKey("/Info")) keys += " /Info " + trailer.getKey("/Info").unparse();
    if (trailer.hasKey("/ID")) keys += " /ID " + trailer.getKey("/ID").unparse();
    std::string filter;
    if (which == PaddedStream::XrefStream) {
        table = DeflateWithPadding(table, '\0', inflated);
        filter = " /Filter /FlateDecode";
    }
    out += std::to_string(xrefStream) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefStream + 1) +
           " /W [1 4 2] " + keys + filter + " /Length " + std::to_string(table.size()) + " >>\nstream\n" + table +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(entries[static_cast<size_t>(xrefStream)].field2) + "\n%%EOF\n";
    return out;
}

}  // namespace qdxtest
