/*
 * Builds test PDFs in memory with QPDF and zlib. MakeHybridPdf assembles a page, an output intent
 * over a hand-made ICC profile, an XMP packet and the embedded XML as HybridOptions ask. Write
 * then serializes the result with a fixed ID and optional object streams or encryption.
 * DeflateWithPadding makes zlib data that inflates far beyond its stored size.
 * MakePaddedStructurePdf uses it in a file it writes out by hand, and MakeHeavyContentPdf uses it
 * for a page's content, next to other costly page layouts.
 */
#include "PdfFixtures.h"

#include "StreamEncodings.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <zlib.h>

#include <map>
#include <stdexcept>
#include <vector>

namespace qdxtest {

namespace {

// A page: a bar painted in DeviceRGB and, with `text`, a line in Helvetica
// (a font PDF/A wants embedded).
void AddPage(QPDF& pdf, bool text) {
    std::string content = "q 0.1 0.2 0.5 rg 72 760 200 24 re f Q\n";
    if (text) content += "BT 0 0 0 rg /F1 18 Tf 72 720 Td (Rechnung 4711) Tj ET\n";
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, content);
    // The page is A4 in points. The /Font dictionary starts empty, so the text branch only adds
    // /F1, and a page without text still has one.
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << >> >> >>"));
    if (text) {
        QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    }
    page.replaceKey("/Contents", contents);
    QPDFPageDocumentHelper(pdf).addPage(page, false);
}

// Writes the low `bytes` bytes of value, most significant first, and drops any higher ones: 0x0233
// with 2 bytes gives 0x02 0x33.
void PutBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An s15Fixed16Number.
void PutFixed(std::string& out, double v) {
    // Scales by 65536, rounds half away from zero and keeps the 32-bit two's complement pattern.
    // For example, 0.9642 gives 63189.81, which rounds to 63190, bytes 00 00 F6 D6.
    PutBigEndian(out, static_cast<uint32_t>(static_cast<int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5))), 4);
}

// Joins up to three rdf:Description blocks: the PDF/A identification when pdfaPart is set
// (conformance always B), the extension schema for the fx prefix, and the invoice properties when
// xmpNamespace is set. Option values are spliced in as given, so each must already be valid inside
// XML text or an attribute.
std::string Xmp(const HybridOptions& o) {
    std::string x =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    if (!o.pdfaPart.empty()) {
        x += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
             "<pdfaid:part>" +
             o.pdfaPart + "</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>\n";
    }
    if (o.withExtensionSchema) {
        x +=
            "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
            "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
            "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
            "<pdfaSchema:schema>Factur-X PDFA Extension Schema</pdfaSchema:schema>"
            "<pdfaSchema:namespaceURI>" +
            o.xmpNamespace +
            "</pdfaSchema:namespaceURI>"
            "<pdfaSchema:prefix>fx</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq>";
        // With describeProperties off, the schema names only DocumentFileName while the properties
        // block still writes all four, so the schema covers less than the packet uses.
        const std::vector<std::string> described =
            o.describeProperties
                ? std::vector<std::string>{"DocumentFileName", "DocumentType", "Version", "ConformanceLevel"}
                : std::vector<std::string>{"DocumentFileName"};
        for (const std::string& p : described) {
            x += "<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>" + p +
                 "</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType>"
                 "<pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>" +
                 p + " of the invoice</pdfaProperty:description></rdf:li>";
        }
        x += "</rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>\n";
    }
    if (!o.xmpNamespace.empty()) {
        if (o.propertiesAsAttributes) {
            x += "<rdf:Description rdf:about=\"\" xmlns:fx=\"" + o.xmpNamespace + "\" fx:DocumentType=\"" +
                 o.documentType + "\" fx:DocumentFileName=\"" + o.documentFileName + "\" fx:Version=\"" + o.version +
                 "\" fx:ConformanceLevel=\"" + o.conformanceLevel + "\"/>\n";
        } else {
            x += "<rdf:Description rdf:about=\"\" xmlns:fx=\"" + o.xmpNamespace + "\"><fx:DocumentType>" +
                 o.documentType + "</fx:DocumentType><fx:DocumentFileName>" + o.documentFileName +
                 "</fx:DocumentFileName><fx:Version>" + o.version + "</fx:Version><fx:ConformanceLevel>" +
                 o.conformanceLevel + "</fx:ConformanceLevel></rdf:Description>\n";
        }
    }
    // xmpExtra lands inside rdf:RDF after the generated blocks, so it must be complete elements
    // itself.
    x += o.xmpExtra;
    x += "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return x;
}

std::string Write(QPDF& pdf, const HybridOptions* o) {
    QPDFWriter w(pdf);
    w.setOutputMemory();
    // A fixed /ID replaces a generated one, so the ID is the same on every run.
    w.setStaticID(true);
    // Streams stay as they are filtered: the writer would decode and deflate them anew.
    if (o != nullptr && !o->embeddedFilter.empty()) w.setDecodeLevel(qpdf_dl_none);
    w.setNewlineBeforeEndstream(true);  // PDF/A wants an end of line before endstream
    // Packs non-stream objects into object streams and writes a cross-reference stream instead of
    // a table.
    if (o != nullptr && o->objectStreams) w.setObjectStreamMode(qpdf_o_generate);
    // encrypt alone leaves the user password empty, so the file opens without one yet is still
    // encrypted. R6 means AES-256, with every listed permission allowed.
    if (o != nullptr && (o->encrypt || !o->userPassword.empty())) {
        w.setR6EncryptionParameters(o->userPassword.c_str(), "owner-secret", true, true, true, true, true, true,
                                    qpdf_r3p_full, true);
    }
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

// Text is drawn, so the page uses the unembedded Helvetica; no output intent, XMP or attachment is
// added.
std::string MakePlainPdf() {
    QPDF pdf;
    pdf.emptyPDF();
    AddPage(pdf, true);
    return Write(pdf, nullptr);
}

void AddRgbOutputIntent(QPDF& pdf) {
    QPDFObjectHandle profile = QPDFObjectHandle::newStream(&pdf, MakeRgbIccProfile());
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
    QPDFObjectHandle intent = QPDFObjectHandle::parse(
        "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) /Info (sRGB IEC61966-2.1) >>");
    intent.replaceKey("/DestOutputProfile", profile);
    QPDFObjectHandle intents = QPDFObjectHandle::newArray();
    intents.appendItem(pdf.makeIndirectObject(intent));
    // Replaces any existing /OutputIntents with an array holding only this intent.
    pdf.getRoot().replaceKey("/OutputIntents", intents);
}

// Lays out a 128-byte header, a 4-byte tag count, 12 bytes per tag (signature, offset, size) and
// then the tag data back to back. With nine tags the table ends at 240, where desc starts. The
// data sums to 252 bytes, for 492 in all. Each tag's data is a multiple of 4 bytes, so every
// offset stays aligned.
std::string MakeRgbIccProfile() {
    struct Tag {
        const char* signature;
        std::string data;
    };
    auto xyz = [](double x, double y, double z) {
        std::string d = "XYZ ";
        d.append(4, '\0');
        PutFixed(d, x);
        PutFixed(d, y);
        PutFixed(d, z);
        return d;
    };
    // A curve with a single entry holds a gamma rather than a table; the tag is 16 bytes.
    std::string curve = "curv";
    curve.append(4, '\0');
    PutBigEndian(curve, 1, 4);
    PutBigEndian(curve, 0x0233, 2);  // gamma 2.2 as u8Fixed8
    curve.append(2, '\0');
    const std::string name = "Test RGB";
    std::string desc = "desc";
    desc.append(4, '\0');
    PutBigEndian(desc, name.size() + 1, 4);
    desc += name;
    desc += '\0';
    desc.append(4 + 4 + 2 + 1 + 67, '\0');  // no Unicode and no ScriptCode description
    while (desc.size() % 4) desc += '\0';
    std::string copyright = "text";
    copyright.append(4, '\0');
    copyright += "No copyright";
    // Always appends 1 to 4 zero bytes, so the text ends in a NUL even when already aligned: 20
    // bytes here become 24.
    copyright += std::string(4 - copyright.size() % 4, '\0');
    const std::vector<Tag> tags = {
        {"desc", desc},
        {"cprt", copyright},
        {"wtpt", xyz(0.9642, 1.0, 0.8249)},
        {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
        {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
        {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
    };
    std::string table, data;
    size_t offset = 128 + 4 + 12 * tags.size();
    for (const Tag& t : tags) {
        table += t.signature;
        // Each offset is where that tag's data will start: 240 for desc, 340 for cprt after desc's
        // 100 bytes.
        PutBigEndian(table, offset + data.size(), 4);
        PutBigEndian(table, t.data.size(), 4);
        data += t.data;
    }
    std::string header;
    // The header's first field is the whole profile's size, 492 bytes here.
    PutBigEndian(header, 128 + 4 + table.size() + data.size(), 4);
    header.append(4, '\0');
    PutBigEndian(header, 0x02100000, 4);
    header += "mntrRGB XYZ ";
    for (int v : {2024, 1, 1, 0, 0, 0}) PutBigEndian(header, v, 2);
    header += "acsp";
    header.resize(68, '\0');  // platform, flags, device, rendering intent: none given
    // The profile connection space's illuminant, the same XYZ as the wtpt tag.
    PutFixed(header, 0.9642);
    PutFixed(header, 1.0);
    PutFixed(header, 0.8249);
    header.resize(128, '\0');
    std::string profile = header;
    PutBigEndian(profile, tags.size(), 4);
    return profile + table + data;
}

// Steps run in order: page, output intent, open action, XMP, info dictionary, then the embedded
// file with its name tree and /AF. Write applies the options for filters, object streams and
// encryption last.
std::string MakeHybridPdf(const HybridOptions& o) {
    QPDF pdf;
    pdf.emptyPDF();
    AddPage(pdf, o.unembeddedFont);
    QPDFObjectHandle root = pdf.getRoot();
    if (o.outputIntent) AddRgbOutputIntent(pdf);
    if (!o.openActionJavaScript.empty()) {
        QPDFObjectHandle action = QPDFObjectHandle::parse("<< /Type /Action /S /JavaScript >>");
        action.replaceKey("/JS", QPDFObjectHandle::newString(o.openActionJavaScript));
        root.replaceKey("/OpenAction", pdf.makeIndirectObject(action));
    }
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
        // The filter option is parsed as a PDF object. A name, or an array of names, is collected
        // in order; anything else gives no names. replaceStreamData stores the encoded bytes as
        // already filtered under that /Filter with no /DecodeParms, and Write leaves them as
        // stored.
        if (!o.embeddedFilter.empty()) {
            QPDFObjectHandle filter = QPDFObjectHandle::parse(o.embeddedFilter);
            std::vector<std::string> names;
            if (filter.isName()) names.push_back(filter.getName());
            for (int i = 0; filter.isArray() && i < filter.getArrayNItems(); ++i)
                names.push_back(filter.getArrayItem(i).getName());
            file.replaceStreamData(EncodedFor(o.xml, names), filter, QPDFObjectHandle::newNull());
        }
        file.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
        if (!o.subtype.empty()) file.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/" + o.subtype));
        QPDFObjectHandle spec = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        spec.replaceKey("/Type", QPDFObjectHandle::newName("/Filespec"));
        // /F and /UF carry the same name, and /EF's /F and /UF both point at the one XML stream.
        spec.replaceKey("/F", QPDFObjectHandle::newString(o.embeddedName));
        spec.replaceKey("/UF", QPDFObjectHandle::newUnicodeString(o.embeddedName));
        QPDFObjectHandle ef = QPDFObjectHandle::newDictionary();
        ef.replaceKey("/F", file);
        ef.replaceKey("/UF", file);
        spec.replaceKey("/EF", ef);
        if (!o.relationship.empty())
            spec.replaceKey("/AFRelationship", QPDFObjectHandle::newName("/" + o.relationship));
        QPDFObjectHandle names = QPDFObjectHandle::newArray();
        names.appendItem(QPDFObjectHandle::newString(o.embeddedName));
        names.appendItem(spec);
        QPDFObjectHandle other;
        if (!o.otherAttachment.empty()) {
            QPDFObjectHandle data = QPDFObjectHandle::newStream(&pdf, "Lieferschein 4711\n");
            data.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
            data.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/text/plain"));
            other =
                pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Filespec /AFRelationship /Supplement >>"));
            other.replaceKey("/F", QPDFObjectHandle::newString(o.otherAttachment));
            other.replaceKey("/UF", QPDFObjectHandle::newUnicodeString(o.otherAttachment));
            QPDFObjectHandle otherEf = QPDFObjectHandle::newDictionary();
            otherEf.replaceKey("/F", data);
            other.replaceKey("/EF", otherEf);
            // Names sorted: the invoice's name is compared with the other's.
            if (o.otherAttachment < o.embeddedName) {
                // Keys must come in sorted order, so the array is rebuilt with the second name
                // first. std::string compares bytes, so "Z.txt" sorts before "a.xml". Equal names
                // fall to the else branch and give a duplicate key.
                names = QPDFObjectHandle::newArray();
                names.appendItem(QPDFObjectHandle::newString(o.otherAttachment));
                names.appendItem(other);
                names.appendItem(QPDFObjectHandle::newString(o.embeddedName));
                names.appendItem(spec);
            } else {
                names.appendItem(QPDFObjectHandle::newString(o.otherAttachment));
                names.appendItem(other);
            }
        }
        QPDFObjectHandle leaf = QPDFObjectHandle::newDictionary();
        leaf.replaceKey("/Names", names);
        QPDFObjectHandle embeddedFiles;
        if (o.namesAsTree) {
            // The leaf becomes one indirect kid whose /Limits are the invoice name twice, under a
            // root holding only /Kids.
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
        QPDFObjectHandle af = QPDFObjectHandle::newArray();
        // The invoice's spec joins /AF only with inDocumentAF, and the second file only when it
        // exists and is associated. An empty array is left out.
        if (o.inDocumentAF) af.appendItem(spec);
        if (other.isInitialized() && o.otherAttachmentAssociated) af.appendItem(other);
        if (af.getArrayNItems() > 0) root.replaceKey("/AF", af);
    }
    return Write(pdf, &o);
}

namespace {

// Runs `input` through the deflater with `flush`, appending the output to `out`.
void Deflate(z_stream& z, const char* input, size_t size, int flush, std::string& out) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    z.avail_in = static_cast<uInt>(size);
    char buffer[1 << 16];
    // Repeats while the 64 KiB buffer came back full or input remains, so every byte the flush
    // produces is appended.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in != 0);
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
    // When padding remains, a sync flush leaves the stream open and byte-aligned with no trailer,
    // so raw deflate data can follow it.
    Deflate(head, first.data(), first.size(), padding > lead ? Z_SYNC_FLUSH : Z_FINISH, out);
    deflateEnd(&head);
    uLong adler =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(first.data()), static_cast<uInt>(first.size()));
    // Up to 64 KiB of padding, the zlib stream is already complete.
    if (padding == lead) return out;

    z_stream raw{};
    // Negative windowBits gives raw deflate without header or trailer, so its output continues the
    // first stream.
    deflateInit2(&raw, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string ignored, repeated, rest;
    // Primes the compressor with a full window of fill and discards that output, so the block
    // after it is compressed against fill bytes only. The decoder's last 64 KiB after the first
    // part are fill as well, so each copy of the compressed block decodes to the same 1 MiB
    // wherever it is placed.
    Deflate(raw, window.data(), window.size(), Z_SYNC_FLUSH, ignored);
    Deflate(raw, block.data(), block.size(), Z_SYNC_FLUSH, repeated);
    // Example: padding 2,200,000 leaves 2,134,464 after the 65,536-byte lead, which is 2 copies of
    // 1,048,576 plus a remainder of 37,312.
    const uint64_t copies = (padding - lead) / kBlock;
    const size_t remainder = static_cast<size_t>((padding - lead) % kBlock);
    if (remainder > 0) Deflate(raw, block.data(), remainder, Z_SYNC_FLUSH, rest);
    deflateEnd(&raw);
    const uLong blockAdler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()), kBlock);
    out.reserve(out.size() + repeated.size() * copies + rest.size() + 6);
    for (uint64_t i = 0; i < copies; ++i) {
        out += repeated;
        // Extends the checksum as if another block of fill followed, without hashing the data
        // again.
        adler = adler32_combine(adler, blockAdler, static_cast<z_off_t>(kBlock));
    }
    out += rest;
    // With no remainder, this combines the empty checksum over length 0 and leaves adler
    // unchanged.
    adler = adler32_combine(
        adler,
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(remainder)),
        static_cast<z_off_t>(remainder));
    out += std::string("\x03\x00", 2);  // an empty last block
    // The zlib trailer: Adler-32 of all inflated bytes, big-endian.
    PutBigEndian(out, adler, 4);
    return out;
}

// Reparses the bytes and writes every object out again under generation 0, in ascending number
// order. It then adds an object stream (number last+1, ObjectStream only) and the cross-reference
// stream (last+2). Streams stay top-level with their stored bytes; other objects go into the
// object stream or stay top-level, depending on `which`.
std::string MakePaddedStructurePdf(const std::string& data, PaddedStream which, uint64_t inflated) {
    QPDF pdf;
    pdf.processMemoryFile("fixture.pdf", data.data(), data.size());
    std::map<int, QPDFObjectHandle> objects;
    int last = 0;
    for (QPDFObjectHandle& o : pdf.getAllObjects()) {
        // A nonzero generation is refused because every object is rewritten as "id 0 obj" and
        // object-stream rows carry no generation.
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
    // One row per number up to the xref stream's own. Numbers the document does not use keep type
    // 0 (free) rows.
    std::vector<Entry> entries(static_cast<size_t>(xrefStream) + 1);
    entries[0] = {0, 0, 65535};
    std::string header, body;
    int inStream = 0;
    for (auto& [id, o] : objects) {
        if (o.isStream()) {
            auto raw = o.getRawStreamData();
            QPDFObjectHandle dict = o.getDict();
            // /Length is set to the stored size because the raw, still filtered bytes are copied
            // unchanged.
            dict.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(raw->getSize())));
            entries[static_cast<size_t>(id)] = {1, out.size(), 0};
            out += std::to_string(id) + " 0 obj\n" + dict.unparse() + "\nstream\n" +
                   std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()) +
                   "\nendstream\nendobj\n";
        } else if (which == PaddedStream::ObjectStream) {
            entries[static_cast<size_t>(id)] = {2, static_cast<uint64_t>(objectStream),
                                                static_cast<uint64_t>(inStream++)};
            // The header pairs each number with its offset from the start of the body, which
            // /First locates. unparseResolved writes the object's value rather than a reference.
            header += std::to_string(id) + " " + std::to_string(body.size()) + " ";
            body += o.unparseResolved() + "\n";
        } else {
            entries[static_cast<size_t>(id)] = {1, out.size(), 0};
            out += std::to_string(id) + " 0 obj\n" + o.unparseResolved() + "\nendobj\n";
        }
    }
    if (which == PaddedStream::ObjectStream) {
        // Blanks pad after the last object, so the objects parse as before.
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
        // The table gets zero bytes after its real rows, which decode as further all-zero rows.
        table = DeflateWithPadding(table, '\0', inflated);
        filter = " /Filter /FlateDecode";
    }
    // startxref gives the xref stream's offset, the same value as its own row.
    out += std::to_string(xrefStream) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefStream + 1) +
           " /W [1 4 2] " + keys + filter + " /Length " + std::to_string(table.size()) + " >>\nstream\n" + table +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(entries[static_cast<size_t>(xrefStream)].field2) +
           "\n%%EOF\n";
    return out;
}

// Starts from a default hybrid around a minimal invoice root element, changes only the first page
// and writes with no options. amount means bytes for Inflating and ManyOperators, pages for
// ManyPages and forms for FormRing.
std::string MakeHeavyContentPdf(HeavyContent kind, uint64_t amount) {
    const std::string base = MakeHybridPdf(
        {.xml =
             "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\"/>"});
    QPDF pdf;
    pdf.processMemoryFile("heavy", base.data(), base.size());
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    const std::string bar = "q 0.1 0.2 0.5 rg 72 760 200 24 re f Q\n";
    switch (kind) {
        case HeavyContent::Inflating: {
            QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf);
            contents.replaceStreamData(DeflateWithPadding(bar, ' ', amount), QPDFObjectHandle::newName("/FlateDecode"),
                                       QPDFObjectHandle::newNull());
            page.replaceKey("/Contents", contents);
            break;
        }
        case HeavyContent::ManyOperators: {
            std::string content = "q 0.1 0.2 0.5 RG\n";
            while (content.size() < amount) content += "0 0 m 10 10 l S\n";
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content + "Q\n"));
            break;
        }
        case HeavyContent::ManyPages: {
            QPDFPageDocumentHelper pages(pdf);
            // amount is the total page count including the first, so 0 or 1 adds none. Every copy
            // draws the same content stream.
            for (uint64_t i = 1; i < amount; ++i) {
                QPDFObjectHandle copy = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
                copy.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
                copy.replaceKey("/MediaBox", page.getKey("/MediaBox"));
                copy.replaceKey("/Resources", page.getKey("/Resources"));
                copy.replaceKey("/Contents", page.getKey("/Contents"));
                pages.addPage(QPDFPageObjectHelper(copy), false);
            }
            break;
        }
        case HeavyContent::FormRing: {
            std::vector<QPDFObjectHandle> forms;
            for (uint64_t i = 0; i < amount; ++i) {
                QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, bar + "/Next Do\n");
                form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 595 842]"));
                forms.push_back(form);
            }
            for (uint64_t i = 0; i < amount; ++i) {
                QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
                // Each form draws the next through /Next and the last draws the first, so
                // following Do never ends; with amount 1, the form draws itself.
                xobjects.replaceKey("/Next", forms[(i + 1) % amount]);
                QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/XObject", xobjects);
                forms[i].getDict().replaceKey("/Resources", resources);
            }
            QPDFObjectHandle resources = page.getKey("/Resources");
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Next", forms[0]);
            resources.replaceKey("/XObject", xobjects);
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "/Next Do\n"));
            break;
        }
    }
    return Write(pdf, nullptr);
}

}  // namespace qdxtest
