#include "PdfFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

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

}  // namespace qdxtest
