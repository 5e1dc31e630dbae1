// Writes the hostile inputs of the e-invoice checker into a folder: long
// values, elements with many attributes, PDFs whose object or cross-reference
// stream inflates to gigabytes, PDFs with a huge array of small objects. With --seeds only the small ones (fuzz seeds).
//
//   make-hostile-inputs [--seeds] FOLDER
#include "HostileInputs.h"
#include "InvoiceFixtures.h"
#include "PdfFixtures.h"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace qdxtest;

namespace {

void Write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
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
    for (const auto& [name, which] : {std::pair{"object-stream", PaddedStream::ObjectStream}, {"xref-stream", PaddedStream::XrefStream}}) {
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
    return 0;
}
