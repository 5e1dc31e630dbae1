// Breaks a PDF/A-3 hybrid invoice on purpose, one way per copy, for what a
// PDF/A test corpus lacks: each mutant is written to OUT-DIR as
// <name>--<mutation>.pdf and named on standard output with the clause the
// check should report ("-": the mutant must stay conformant).
//
//   mutate-pdfa IN.pdf OUT-DIR
//
// Mutations: rewritten (QPDF writes the file anew; control), no-output-intent,
// unembedded-font, widths, javascript, launch-link, link-without-flags,
// xmp-type, xmp-undescribed, attachment (a plain-text file, associated;
// control), attachment-unassociated.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The first font of the pages that has an embedded program, with its descriptor.
QPDFObjectHandle EmbeddedFont(QPDF& pdf) {
    // Pages are walked in document order, and each page's font keys in the sorted order getKeys
    // returns. Despite the comment above, the font dictionary itself is returned, not its
    // descriptor. An uninitialized handle means no font had an embedded program.
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle fonts = page.getAttribute("/Resources", false).getKey("/Font");
        if (!fonts.isDictionary()) continue;
        for (const std::string& key : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(key);
            QPDFObjectHandle d = font.getKey("/FontDescriptor");
            QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
            // A composite font has no descriptor of its own, so the descriptor of its first
            // descendant font is used.
            if (!d.isDictionary() && descendants.isArray() && descendants.getArrayNItems() > 0) {
                d = descendants.getArrayItem(0).getKey("/FontDescriptor");
            }
            if (!d.isDictionary()) continue;
            for (const char* f : {"/FontFile", "/FontFile2", "/FontFile3"}) {
                if (d.hasKey(f)) return font;
            }
        }
    }
    return {};
}

// Repeats the descriptor lookup of EmbeddedFont, including the fallback to the first descendant
// font. This way unembedded-font strips the same dictionary that EmbeddedFont tested.
QPDFObjectHandle DescriptorOf(QPDFObjectHandle font) {
    QPDFObjectHandle d = font.getKey("/FontDescriptor");
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!d.isDictionary() && descendants.isArray() && descendants.getArrayNItems() > 0)
        d = descendants.getArrayItem(0).getKey("/FontDescriptor");
    return d;
}

bool AddToXmp(QPDF& pdf, const std::string& description) {
    QPDFObjectHandle meta = pdf.getRoot().getKey("/Metadata");
    if (!meta.isStream()) return false;
    // The stream is read decoded, then written back with null filter and parameters, so the edited
    // XMP is stored unfiltered.
    std::shared_ptr<Buffer> data = meta.getStreamData(qpdf_dl_generalized);
    std::string xmp(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // The new description goes just before the last </rdf:RDF>. Without that closing tag nothing
    // changes, and false makes the mutation not apply.
    const size_t end = xmp.rfind("</rdf:RDF>");
    if (end == std::string::npos) return false;
    xmp.insert(end, description);
    meta.replaceStreamData(xmp, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return true;
}

void AddLink(QPDF& pdf, const std::string& annotation) {
    // Links go on the first page; at(0) throws on a document with no pages, which main counts as a
    // failed mutation.
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
    QPDFObjectHandle p = page.getObjectHandle();
    // A missing /Annots entry, or one that is not an array, is replaced by an empty array before
    // the link is appended.
    if (!p.getKey("/Annots").isArray()) p.replaceKey("/Annots", QPDFObjectHandle::newArray());
    p.getKey("/Annots").appendItem(pdf.makeIndirectObject(QPDFObjectHandle::parse(annotation)));
}

// Returns false, leaving the document unchanged, when the catalog has no /Names dictionary or no
// EmbeddedFiles dictionary under it.
bool AddAttachment(QPDF& pdf, bool associated) {
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle names = root.getKey("/Names");
    if (!names.isDictionary()) return false;
    QPDFObjectHandle files = names.getKey("/EmbeddedFiles");
    if (!files.isDictionary()) return false;
    QPDFObjectHandle data = QPDFObjectHandle::newStream(&pdf, "Lieferschein 4711\n");
    data.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
    data.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/text/plain"));
    QPDFObjectHandle spec = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Filespec /F (zz-lieferschein.txt) /UF (zz-lieferschein.txt) /AFRelationship /Supplement >>"));
    QPDFObjectHandle ef = QPDFObjectHandle::newDictionary();
    ef.replaceKey("/F", data);
    spec.replaceKey("/EF", ef);
    // A new leaf at the end of the tree: "zz-" sorts after the invoice's name.
    QPDFObjectHandle leaf = QPDFObjectHandle::parse(
        "<< /Names [ (zz-lieferschein.txt) null ] /Limits [ (zz-lieferschein.txt) (zz-lieferschein.txt) ] >>");
    // The null placeholder in the parsed leaf is swapped for the real file specification.
    leaf.getKey("/Names").setArrayItem(1, spec);
    // A flat tree gets the pair appended to its /Names, and a tree with /Kids gets the new
    // indirect leaf appended. A tree with neither is left alone and the mutation does not apply.
    if (files.getKey("/Names").isArray()) {
        files.getKey("/Names").appendItem(QPDFObjectHandle::newString("zz-lieferschein.txt"));
        files.getKey("/Names").appendItem(spec);
    } else if (files.getKey("/Kids").isArray()) {
        files.getKey("/Kids").appendItem(pdf.makeIndirectObject(leaf));
    } else {
        return false;
    }
    // Only the associated variant lists the file in the catalog /AF, creating the array when
    // absent. The unassociated variant leaves it reachable through the name tree alone, which is
    // the case listed under 6.8.
    if (associated) {
        if (!root.getKey("/AF").isArray()) root.replaceKey("/AF", QPDFObjectHandle::newArray());
        root.getKey("/AF").appendItem(spec);
    }
    return true;
}

// name goes into the output file name and the report line; clause is the expected finding, "-"
// when the mutant must stay conformant.
struct Mutation {
    const char* name;
    const char* clause;
    std::function<bool(QPDF&)> apply;  // false: not applicable to this file
};

const std::vector<Mutation>& Mutations() {
    static const std::vector<Mutation> all = {
        {"rewritten", "-", [](QPDF&) { return true; }},
        {"no-output-intent", "6.2.4.3",
         [](QPDF& pdf) {
             // A file with no output intents yields no mutant for this entry.
             if (!pdf.getRoot().hasKey("/OutputIntents")) return false;
             pdf.getRoot().removeKey("/OutputIntents");
             return true;
         }},
        {"unembedded-font", "6.2.11.4.1",
         [](QPDF& pdf) {
             QPDFObjectHandle font = EmbeddedFont(pdf);
             if (!font.isInitialized()) return false;
             QPDFObjectHandle d = DescriptorOf(font);
             // All three font-file keys are removed, so no embedded program is left whichever one
             // was present.
             for (const char* f : {"/FontFile", "/FontFile2", "/FontFile3"}) d.removeKey(f);
             return true;
         }},
        {"widths", "6.2.11.5",
         [](QPDF& pdf) {
             QPDFObjectHandle font = EmbeddedFont(pdf);
             if (!font.isInitialized()) return false;
             QPDFObjectHandle w = font.getKey("/Widths");
             // A simple font gets 150 added to each numeric width, for example 500 becoming 650.0
             // as a real with one decimal. Otherwise the font is taken as composite: /W is removed
             // and /DW set to 1777, so every glyph gets that default width.
             if (w.isArray()) {
                 for (int i = 0; i < w.getArrayNItems(); ++i) {
                     if (w.getArrayItem(i).isNumber())
                         w.setArrayItem(i, QPDFObjectHandle::newReal(w.getArrayItem(i).getNumericValue() + 150, 1));
                 }
                 return true;
             }
             QPDFObjectHandle cid = font.getKey("/DescendantFonts").getArrayItem(0);
             cid.replaceKey("/DW", QPDFObjectHandle::newInteger(1777));
             cid.removeKey("/W");
             return true;
         }},
        {"javascript", "6.5.1",
         [](QPDF& pdf) {
             // Sets a JavaScript action as the document's open action; the parentheses inside the
             // script are escaped for the PDF string.
             pdf.getRoot().replaceKey("/OpenAction",
                                      pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                          "<< /Type /Action /S /JavaScript /JS (app.alert\\('Zahlen!'\\)) >>")));
             return true;
         }},
        {"launch-link", "6.5.1",
         [](QPDF& pdf) {
             // This link keeps /F 4 and a zero border, so the Launch action is the only thing that
             // differs from a plain link.
             AddLink(
                 pdf,
                 "<< /Type /Annot /Subtype /Link /Rect [10 10 20 20] /F 4 /Border [0 0 0] /A << /S /Launch /F (zahlung.exe) >> >>");
             return true;
         }},
        {"link-without-flags", "6.3.2",
         [](QPDF& pdf) {
             // This link has no /F entry at all, so no annotation flags are set; its URI action
             // itself is ordinary.
             AddLink(
                 pdf,
                 "<< /Type /Annot /Subtype /Link /Rect [10 10 20 20] /Border [0 0 0] /A << /S /URI /URI (https://example.org/) >> >>");
             return true;
         }},
        {"xmp-type", "6.6.2.3.1",
         [](QPDF& pdf) {
             // Adds a page-count property whose value is not an integer.
             return AddToXmp(
                 pdf,
                 "<rdf:Description rdf:about=\"\" xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\" xmpTPg:NPages=\"zwei\"/>\n");
         }},
        {"xmp-undescribed", "6.6.2.3.2",
         [](QPDF& pdf) {
             // Adds a property in a namespace for which the XMP declares no extension schema.
             return AddToXmp(pdf,
                             "<rdf:Description rdf:about=\"\" xmlns:qdx=\"urn:qdx:test#\" qdx:Quelle=\"Test\"/>\n");
         }},
        {"attachment", "-", [](QPDF& pdf) { return AddAttachment(pdf, true); }},
        {"attachment-unassociated", "6.8", [](QPDF& pdf) { return AddAttachment(pdf, false); }},
    };
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mutate-pdfa IN.pdf OUT-DIR\n";
        return 2;
    }
    const fs::path in = argv[1], out = argv[2];
    fs::create_directories(out);
    int failed = 0;
    // Each mutation reloads the input into a fresh QPDF object, so mutations never build on one
    // another.
    for (const Mutation& m : Mutations()) {
        try {
            QPDF pdf;
            pdf.processFile(in.c_str());
            // A mutation that does not apply writes no file and no line, and it does not count as
            // a failure.
            if (!m.apply(pdf)) continue;
            // For example, IN.pdf named invoice.pdf and the widths mutation give
            // OUT-DIR/invoice--widths.pdf.
            const fs::path target = out / (in.stem().string() + "--" + m.name + ".pdf");
            QPDFWriter w(pdf, target.c_str());
            w.setNewlineBeforeEndstream(true);
            w.write();
            // Writes one tab-separated line per mutant: path, mutation name and expected clause.
            std::cout << target.string() << "\t" << m.name << "\t" << m.clause << "\n";
        } catch (const std::exception& e) {
            std::cerr << "mutate-pdfa: " << in.string() << " " << m.name << ": " << e.what() << "\n";
            ++failed;
        }
    }
    // Exit code 1 means some mutation threw; exit code 2 is kept for a wrong argument count.
    return failed ? 1 : 0;
}
