// Writes the hostile inputs of the e-invoice checker into a folder: long
// values, elements with many attributes, PDFs whose object or cross-reference
// stream inflates to gigabytes, PDFs with a huge array of small objects,
// damaged or conflicting embedded-file lists, oversized metadata and an XML
// file twice the size cap. With --seeds only the small ones (fuzz seeds).
//
//   make-hostile-inputs [--seeds] FOLDER
#include "HostileInputs.h"
#include "InvoiceFixtures.h"
#include "PdfFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <vector>

using namespace qdxtest;

namespace {

void Write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A valid hybrid changed by `edit`, written anew.
std::string Edited(const std::string& hybrid, const std::function<void(QPDF&)>& edit) {
    QPDF pdf;
    pdf.processMemoryFile("hybrid.pdf", hybrid.data(), hybrid.size());
    edit(pdf);
    QPDFWriter w(pdf);
    w.setOutputMemory();
    w.setNewlineBeforeEndstream(true);
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

QPDFObjectHandle EmbeddedFiles(QPDF& pdf) { return pdf.getRoot().getKey("/Names").getKey("/EmbeddedFiles"); }

// `count` entries that are no file specification before the invoice: QPDF
// warns of each.
std::string NullEntries(const std::string& hybrid, int count) {
    return Edited(hybrid, [&](QPDF& pdf) {
        QPDFObjectHandle tree = EmbeddedFiles(pdf);
        std::vector<QPDFObjectHandle> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(QPDFObjectHandle::newString("a" + std::to_string(1000000 + i)));
            items.push_back(QPDFObjectHandle::newNull());
        }
        for (const QPDFObjectHandle& item : tree.getKey("/Names").getArrayAsVector()) items.push_back(item);
        tree.replaceKey("/Names", QPDFObjectHandle::newArray(items));
    });
}

// A name tree whose root has `fanOut` kids that are all the same node, which
// again has `fanOut` kids that are all the same leaf (the invoice).
std::string RepeatedKids(const std::string& hybrid, int fanOut) {
    return Edited(hybrid, [&](QPDF& pdf) {
        QPDFObjectHandle tree = EmbeddedFiles(pdf);
        QPDFObjectHandle leaf = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        leaf.replaceKey("/Names", tree.getKey("/Names"));
        leaf.replaceKey("/Limits", QPDFObjectHandle::parse("[(factur-x.xml) (factur-x.xml)]"));
        QPDFObjectHandle middle = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        QPDFObjectHandle leaves = QPDFObjectHandle::newArray();
        for (int i = 0; i < fanOut; ++i) leaves.appendItem(leaf);
        middle.replaceKey("/Kids", leaves);
        middle.replaceKey("/Limits", QPDFObjectHandle::parse("[(factur-x.xml) (factur-x.xml)]"));
        QPDFObjectHandle middles = QPDFObjectHandle::newArray();
        for (int i = 0; i < fanOut; ++i) middles.appendItem(middle);
        tree.removeKey("/Names");
        tree.replaceKey("/Kids", middles);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const bool seeds = argc == 3 && std::string(argv[1]) == "--seeds";
    if (argc != 2 && !seeds) {
        std::cerr << "usage: make-hostile-inputs [--seeds] FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[argc - 1];
    std::filesystem::create_directories(folder);
    for (const NamedInput& xml : LongValueInvoices()) Write(folder / (xml.name + ".xml"), xml.bytes);
    for (const NamedInput& pdf : LongValueHybridPdfs()) Write(folder / (pdf.name + ".pdf"), pdf.bytes);
    if (seeds) return 0;

    Write(folder / "attributes-100k.xml", ManyAttributesXml(100000));
    Write(folder / "attributes-400k.xml", ManyAttributesXml(400000));
    // Just under 64 MB of elements with 1,000 attributes each.
    Write(folder / "attributes-1000-each.xml", ManyAttributesXml(1000, 8000));
    Write(folder / "dense-array-10mb.pdf", DenseArrayPdf(10u << 20));
    Write(folder / "dense-array-60mb.pdf", DenseArrayPdf(60u << 20));
    const std::string invoice = MakeHybridPdf({.xml = MakeCii()});
    for (const auto& [name, which] :
         {std::pair{"object-stream", PaddedStream::ObjectStream}, {"xref-stream", PaddedStream::XrefStream}}) {
        for (unsigned gigabytes : {1u, 4u}) {
            Write(folder / (std::string(name) + "-" + std::to_string(gigabytes) + "gb.pdf"),
                  MakePaddedStructurePdf(invoice, which, uint64_t{gigabytes} << 30));
        }
    }
    // Pages that keep the PDF/A check busy.
    Write(folder / "content-inflating-1gb.pdf", MakeHeavyContentPdf(HeavyContent::Inflating, uint64_t{1} << 30));
    Write(folder / "content-15mb-operators.pdf", MakeHeavyContentPdf(HeavyContent::ManyOperators, 15u << 20));
    Write(folder / "pages-50000-shared.pdf", MakeHeavyContentPdf(HeavyContent::ManyPages, 50000));
    Write(folder / "forms-ring-200.pdf", MakeHeavyContentPdf(HeavyContent::FormRing, 200));
    // Damaged, conflicting or oversized parts of a hybrid.
    Write(folder / "nametree-null-64000.pdf", NullEntries(invoice, 64000));
    Write(folder / "nametree-repeated-kids-1000.pdf", RepeatedKids(invoice, 1000));
    Write(folder / "two-invoices.pdf", MakeHybridPdf({.xml = MakeCii(), .otherAttachment = "FACTUR-X.XML"}));
    Write(folder / "xmp-17mb.pdf",
          MakeHybridPdf({.xml = MakeCii(), .xmpExtra = "<!-- " + std::string(17u << 20, 'x') + " -->"}));
    Write(folder / "xml-130mb.xml", MakeCii() + "<!--" + std::string(130u << 20, 'x') + "-->");
    return 0;
}
