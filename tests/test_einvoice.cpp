// The e-invoice checks through the loaded toolkit module, on the official
// examples, real hybrid PDFs and PDFs built here with QPDF.
#include "Base64.h"
#include "HostileInputs.h"
#include "InvoiceFixtures.h"
#include "Locale.h"
#include "OfficialVerdicts.h"
#include "PdfFixtures.h"
#include "Std.h"
#include "TestSupport.h"
#include "uSoftXpansion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <sstream>

#include <iconv.h>
#include <sys/stat.h>
#include <algorithm>
#include <clocale>
#include <fstream>
#include <functional>
#include <map>
#include <set>

using namespace qdx;
using namespace qdxtest;

namespace {

class EInvoiceTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the PDF module's directory is set before
    // any CheckEInvoice call; the empty last part gives the directory path a trailing separator.
    static void SetUpTestSuite() { einv::InitPdfXpansion(BuildDir() / "app" / "lib" / "softXpansion" / ""); }
    // Each test ends by dropping the objects its last check left behind, so the next test's
    // checker starts with nothing from this one.
    void TearDown() override { checker.ReleaseCheckObjects(); }

    // Every call writes to the same r.xml and overwrites the previous content, so a test that
    // later calls checker.Check on r.xml judges the last document passed here; einv::Number turns
    // the result into a plain int for comparison with the numbers in the tables.
    int CheckXml(const std::string& xml) {
        WriteFile(dir / "r.xml", xml);
        return einv::Number(checker.CheckXmlInvoice((dir / "r.xml").string()));
    }
    // The same for r.pdf: its full path is what the German findings of unreadable or refused PDFs
    // are expected to name.
    int CheckPdf(const std::string& pdf) {
        WriteFile(dir / "r.pdf", pdf);
        return einv::Number(checker.CheckEInvoice((dir / "r.pdf").string()));
    }
    // Fresh map each time, so comparing it with an expected map also fails on keys that the last
    // check added but the test did not list.
    std::map<std::string, std::string> Summary() {
        std::map<std::string, std::string> summary;
        checker.GetInvoiceSummary(summary);
        return summary;
    }
    // Reads from the shared example data, so only tests that start with REQUIRE_SHARED may call
    // it.
    static std::string Example(const std::string& relative) { return ReadFile(SharedEInvoiceDir() / relative); }

    // One checker and one temporary directory per test, since gtest builds a new fixture object
    // for each test.
    einv::Checker checker;
    TempDir dir;
};

// GTEST_SKIP returns from the test body, so this has to be the first statement of a test; the
// message names the directory that was looked for.
#define REQUIRE_SHARED() \
    if (!HaveSharedData()) GTEST_SKIP() << "no shared example data at " << SharedEInvoiceDir()

// What each specification identifier of the official examples is read as,
// per syntax: the standard and the status text of an example that passes.
struct ExampleExpectation {
    // The specification identifier exactly as it stands in the XML.
    const char* id;
    // True for UBL, false for CII: the same identifier can appear once per syntax with different
    // expectations.
    bool ubl;
    // The number InvoiceData->Standard() must report after the check.
    uint32_t standard;
    // InvoiceStatusText expected only when the official verdict says the file is valid.
    const char* status;
};
// Besides exact matches, any identifier starting with this text followed by "#" is also read as
// XRechnung 3.0.
constexpr const char* kXr30 = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
// Searched in order and the first match wins; the two entries for kXr30 differ only in syntax, so
// the ubl flag decides between them.
const ExampleExpectation kExampleExpectations[] = {
    {"urn:cen.eu:en16931:2017", false, 5, "valid, Status 5"},
    {"urn:cen.eu:en16931:2017", true, 80, "UBL syntax (5)"},
    {"urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0", true, 70, "UBL syntax (5)"},
    {kXr30, false, 10, "XRechnung 3.0 - Standard"},
    {kXr30, true, 60, "UBL syntax (5)"},
    {"urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", false, 1, "ZUGFeRD 1.0 - Standard"},
};

// The expectation for an identifier; an XRechnung 3.0 identifier with an
// extension or a CVD suffix counts as XRechnung 3.0.
const ExampleExpectation* ExpectationFor(const std::string& id, bool ubl) {
    // A match needs the same syntax and either the exact identifier or, only for the kXr30 entry,
    // the kXr30 text plus "#" at position 0 (rfind with start 0 is a starts-with test); for
    // example kXr30 + "#x" with ubl false gives standard 10.
    for (const auto& e : kExampleExpectations) {
        if (e.ubl == ubl &&
            (id == e.id || (std::string_view(e.id) == kXr30 && id.rfind(std::string(kXr30) + "#", 0) == 0)))
            return &e;
    }
    // An identifier without a table row; the caller asserts on this and names the identifier.
    return nullptr;
}

// Returns the text between the identifier's opening tag and the next '<'. CII is tried first: it
// anchors on the guideline context element and takes the first <ram:ID> after it; UBL anchors on
// <cbc:CustomizationID> itself; empty when neither anchor exists.
std::string SpecificationIdOf(const std::string& xml) {
    for (const char* tag : {"<ram:ID>", "<cbc:CustomizationID>"}) {
        // For CII the anchor is the context parameter, not the tag, because <ram:ID> also occurs
        // elsewhere in the invoice, for example as the invoice number.
        const size_t ctx = xml.find(tag == std::string("<ram:ID>") ? "GuidelineSpecifiedDocumentContextParameter"
                                                                   : "<cbc:CustomizationID>");
        if (ctx == std::string::npos) continue;
        // The value starts right after the matched opening tag.
        const size_t start = xml.find(tag, ctx) + std::string(tag).size();
        // Length is the distance to the next '<', that is the closing tag, so surrounding
        // whitespace inside the element stays part of the identifier.
        return xml.substr(start, xml.find('<', start) - start);
    }
    return {};
}

// Every XML under examples must be read as an invoice (result 2) of the standard its identifier
// calls for, while the status text is only compared for files the official verdicts call valid.
TEST_F(EInvoiceTest, EveryOfficialExampleIsAReadableInvoiceOfItsStandard) {
    REQUIRE_SHARED();
    // The official verdicts: a file without fatal findings must pass our rules too.
    std::map<std::string, bool> officiallyValid;
    // A file counts as officially valid only when its schema check passed and its list of fatal
    // findings is empty.
    for (const OfficialCase& c : OfficialExamples())
        officiallyValid[c.file] = c.verdict["xsd_ok"].get<bool>() && c.verdict["fatal"].empty();
    int checked = 0;
    // Walks the whole example tree, including files of both syntaxes in subfolders.
    for (const auto& entry : fs::recursive_directory_iterator(SharedEInvoiceDir() / "examples")) {
        // The extension is upper-cased so that ".xml" and ".XML" are both checked.
        const std::string ext = UpperAscii(entry.path().extension().string());
        if (ext != ".XML") continue;
        const std::string file = entry.path().string();
        const std::string xml = ReadFile(entry.path());
        // The syntax is told by the presence of the UBL schema namespace anywhere in the text;
        // everything else is treated as CII.
        const bool ubl = xml.find("urn:oasis:names:specification:ubl:schema:xsd:") != std::string::npos;
        SCOPED_TRACE(file);
        const ExampleExpectation* expected = ExpectationFor(SpecificationIdOf(xml), ubl);
        // ASSERT ends the test at the first identifier missing from the table instead of piling up
        // follow-on failures.
        ASSERT_NE(expected, nullptr) << "an identifier without an expectation: " << SpecificationIdOf(xml);
        // Result 2 is expected whether or not the file is valid: the result says the invoice was
        // read, the status says how it was judged.
        EXPECT_EQ(einv::Number(checker.CheckXmlInvoice(file)), 2) << checker.InvoiceStatusText;
        EXPECT_EQ(checker.InvoiceData->Standard(), expected->standard);
        const std::string relative = fs::relative(entry.path(), SharedEInvoiceDir()).string();
        // operator[] inserts false for a file that has no verdict, so such a file is checked for
        // result and standard only.
        if (officiallyValid[relative]) {
            // A valid UBL invoice reports status 15, a valid CII invoice status 100.
            EXPECT_EQ(checker.InvoiceStatus, ubl ? 15u : 100u);
            EXPECT_EQ(checker.InvoiceStatusText, expected->status);
        }
        ++checked;
    }
    // A floor on the count keeps a missing or emptied example folder from passing with no files
    // checked.
    EXPECT_GE(checked, 140);
}

// The summary is compared as a whole map, so a key added, left out or formatted differently makes
// the test fail.
TEST_F(EInvoiceTest, SummaryOfExamplesFieldByField) {
    REQUIRE_SHARED();
    const std::map<std::string, std::string> example1 = {
        {"CustomerId", "10202"},        {"DocumentType", "Rechnung"},  {"GrandTotalAmount", "250.33"},
        {"Iban", "NL57RABO0107307510"}, {"InvoiceDate", "2015-01-09"}, {"InvoiceId", "12115118"},
        {"Receiver", "ODIN 59"},        {"Sender", "De Koksmaat"},     {"SenderVatId", "NL8200.98.395.B.01"}};
    // The same invoice in both syntaxes gives the same summary.
    for (const char* file : {"examples/en16931/cii/CII_example1.xml", "examples/en16931/ubl/ubl-tc434-example1.xml"}) {
        SCOPED_TRACE(file);
        // Both files are the same invoice, one per syntax; the loop expects the identical summary
        // from each.
        ASSERT_EQ(einv::Number(checker.CheckXmlInvoice((SharedEInvoiceDir() / file).string())), 2);
        EXPECT_EQ(Summary(), example1);
    }
    // UBL tells an IBAN by its form: another account identifier is no IBAN.
    std::string ubl = Example("examples/en16931/ubl/ubl-tc434-example1.xml");
    // The 20 characters "NL57 RABO 0107307510" (4+1+4+1+10) are replaced by text that is not
    // IBAN-shaped, leaving the rest of the invoice unchanged.
    ubl.replace(ubl.find("NL57 RABO 0107307510"), 20, "Konto 0107307510");
    ASSERT_EQ(CheckXml(ubl), 2);
    // Everything but the IBAN must stay as in the first example.
    auto withoutIban = example1;
    withoutIban.erase("Iban");
    EXPECT_EQ(Summary(), withoutIban);
    // A credit note from the test files: its document type is read as Gutschrift and the UBL
    // status text is unchanged.
    ASSERT_EQ(einv::Number(checker.CheckXmlInvoice(
                  (SharedEInvoiceDir() / "examples/en16931/testfiles/CreditNote-Max_content.xml").string())),
              2);
    const auto credit = Summary();
    EXPECT_EQ(credit.at("DocumentType"), "Gutschrift");
    EXPECT_EQ(checker.InvoiceStatusText, "UBL syntax (5)");
}

// Every sample hybrid PDF is expected to be a valid e-invoice (result 4), except the listed ones
// whose code-list values are now retired and the one with an unassociated attachment.
TEST_F(EInvoiceTest, EveryHybridPdfIsAValidEInvoice) {
    REQUIRE_SHARED();
    // A few sample hybrids use codes that today's code lists have retired;
    // they are invalid now, and the findings name the rule and the code.
    const std::map<std::string, std::pair<std::string, std::string>> retired = {
        {"zugferd_2p0_EXTENDED_Warenrechnung.pdf", {"FX-SCH-A-001084", "in Attribut unitCode an ram:PackageQuantity"}},
        {"zugferd_2p0_EXTENDED_Rechnungskorrektur.pdf", {"FX-SCH-A-001084", "Code „BO“ in Attribut unitCode"}},
        {"zugferd_2p0_EXTENDED_InnergemeinschLieferungMehrereBestellungen.pdf",
         {"FX-SCH-A-000704", "Code „9958“ in Attribut schemeID"}},
        {"zugferd_2p0_EXTENDED_Fremdwaehrung.pdf", {"FX-SCH-A-001137", "Code „ADZ“"}},
        {"zugferd_2p0_EN16931_ElektronischeAdresse.pdf", {"FX-SCH-A-000571", "Code „9958“ in Attribut schemeID"}},
        {"zugferd_2p0_EN16931_RechnungsUebertragung.pdf", {"FX-SCH-A-000571", "Code „9958“ in Attribut schemeID"}},
    };
    // One sample carries a second attachment that no /AF array names: it is
    // not PDF/A-3 (6.8), and its invoice is checked all the same.
    const std::string unassociated = "zugferd_2p0_EN16931_Reisekostenabrechnung.pdf";
    // checked counts the valid hybrids, invalid the retired and unassociated ones; both feed the
    // final counts.
    int checked = 0, invalid = 0;
    for (const auto& entry : fs::recursive_directory_iterator(SharedEInvoiceDir() / "hybrids")) {
        if (UpperAscii(entry.path().extension().string()) != ".PDF") continue;
        const std::string file = entry.path().string();
        SCOPED_TRACE(file);
        // Handled before the retired table, with result 5 and exactly one error finding: the 6.8
        // attachment rule naming the file.
        if (entry.path().filename() == unassociated) {
            ++invalid;
            EXPECT_EQ(einv::Number(checker.CheckEInvoice(file)), 5);
            EXPECT_EQ(checker.InvoiceStatusText, "non-conform to PDF/A-3");
            std::vector<std::string> errors;
            for (const auto& f : checker.InvoiceDocument->Findings()) {
                if (f.severity == sx::Severity::Error) errors.push_back(f.rule + " " + f.message);
            }
            EXPECT_EQ(
                errors,
                std::vector<std::string>{
                    "6.8 Die eingebettete Datei „Hotelrechung-Immo.pdf“ ist keinem Objekt des Dokuments zugeordnet (/AF)"});
            continue;
        }
        // Keyed by file name only, so the same sample in another folder would also be taken as
        // retired.
        const auto it = retired.find(entry.path().filename().string());
        if (it != retired.end()) {
            ++invalid;
            EXPECT_EQ(einv::Number(checker.CheckEInvoice(file)), 5);
            EXPECT_EQ(checker.InvoiceStatusText, "invoice XML is non-conform or declares other profile");
            bool named = false;
            for (const auto& f : checker.InvoiceDocument->Findings()) {
                // The wanted finding must carry the rule, be an error, contain the quoted part of
                // the message and point to a line greater than 0, that is into the XML.
                named = named || (f.rule == it->second.first && f.severity == sx::Severity::Error &&
                                  f.message.find(it->second.second) != std::string::npos && f.line > 0);
            }
            EXPECT_TRUE(named) << it->second.first;
            continue;
        }
        // Any other hybrid must pass; the expected status text depends on whether its path
        // contains the ZUGFeRDv1 folder name.
        EXPECT_EQ(einv::Number(checker.CheckEInvoice(file)), 4) << checker.InvoiceStatusText;
        const bool v1 = file.find("ZUGFeRDv1") != std::string::npos;
        EXPECT_EQ(checker.InvoiceStatusText, v1 ? "ZUGFeRD 1.0 - Standard" : "ZUGFeRD 2.0 - Standard");
        const auto summary = Summary();
        // Only the presence of these four keys is checked here, since their values differ from
        // sample to sample.
        for (const char* key : {"InvoiceId", "InvoiceDate", "GrandTotalAmount", "Sender"}) {
            EXPECT_TRUE(summary.count(key)) << key;
        }
        ++checked;
    }
    // Seven invalid samples are the six retired ones plus the unassociated one; the floor on the
    // total keeps an emptied folder from passing.
    EXPECT_GE(checked + invalid, 40);
    EXPECT_EQ(invalid, 7);

    // One hybrid is compared field by field, including the tax number that no example above
    // carries.
    ASSERT_EQ(einv::Number(checker.CheckEInvoice(
                  (SharedEInvoiceDir() / "hybrids/ZUGFeRDv2/correct/intarsys/EN16931/zugferd_2p0_EN16931_Einfach.pdf")
                      .string())),
              4);
    const std::map<std::string, std::string> einfach = {
        {"CustomerId", "GE2020211"},   {"DocumentType", "Rechnung"},   {"GrandTotalAmount", "529.87"},
        {"InvoiceDate", "2018-03-05"}, {"InvoiceId", "471102"},        {"Receiver", "Kunden AG Mitte"},
        {"Sender", "Lieferant GmbH"},  {"SenderVatId", "DE123456789"}, {"TaxNumber", "201/113/40209"}};
    EXPECT_EQ(Summary(), einfach);
}

// ZUGFeRD 1.0 as other producers write it: the release candidate's XMP
// namespace around a proper 1.0 invoice is accepted with a warning, and the
// invoice answers to what ZUGFeRD 1.0 itself demands (no currency code or
// taxable total required where the amounts carry their currency).
TEST_F(EInvoiceTest, Zugferd1HybridsAsOtherProducersWriteThem) {
    // The extracted 1.0 invoice is wrapped again by MakeHybridPdf with different XMP namespaces,
    // so only the metadata differs between the first two cases.
    REQUIRE_SHARED();
    const fs::path source = SharedEInvoiceDir() / "hybrids/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_BASIC_Einfach.pdf";
    // qpdf's --show-attachment writes the named attachment's bytes to standard output, which
    // becomes the XML used below.
    const ProcessResult extracted =
        RunProgram("/usr/bin/qpdf", {"--show-attachment=ZUGFeRD-invoice.xml", source.string()});
    ASSERT_NE(extracted.out.find("CrossIndustryDocument"), std::string::npos);
    // The lean variant drops the currency code and the taxable total by their exact text; if the
    // sample wrote them differently, Replaced would leave the XML unchanged.
    const std::string lean =
        Replaced(Replaced(extracted.out, "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>", ""),
                 "<ram:TaxBasisTotalAmount currencyID=\"EUR\">198.00</ram:TaxBasisTotalAmount>", "");
    // xml is a reference to strings declared above, which live until the end of the test and so
    // outlive the loop.
    const struct {
        const char* name;
        const char* xmpNamespace;
        const std::string& xml;
        bool warned;
    } cases[] = {
        {"1.0 namespace", "urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#", extracted.out, false},
        {"release candidate namespace", "urn:ferd:pdfa:invoice:rc#", extracted.out, true},
        {"without currency code and taxable total", "urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#", lean, false},
    };
    // Each case must give result 4 and no error finding; a warning from rule ZF-XMP mentioning
    // "rc#" must appear exactly when warned is set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HybridOptions o;
        o.xml = c.xml;
        o.xmpNamespace = c.xmpNamespace;
        // The file name in the XMP and the attachment's name are set the same, so only the
        // namespace and the XML change between cases.
        o.documentFileName = o.embeddedName = "ZUGFeRD-invoice.xml";
        o.conformanceLevel = "BASIC";
        EXPECT_EQ(CheckPdf(MakeHybridPdf(o)), 4) << checker.InvoiceStatusText;
        EXPECT_EQ(checker.InvoiceStatusText, "ZUGFeRD 1.0 - Standard");
        bool warned = false;
        for (const auto& f : checker.InvoiceDocument->Findings()) {
            // Checked for every finding, so any error in any of the three cases fails the test.
            EXPECT_NE(f.severity, sx::Severity::Error) << f.rule << " " << f.message;
            warned = warned || (f.rule == "ZF-XMP" && f.severity == sx::Severity::Warning &&
                                f.message.find("rc#") != std::string::npos);
        }
        EXPECT_EQ(warned, c.warned);
    }
}

// Each case changes one thing in a valid Factur-X hybrid and expects the document status, the
// result and, where given, the status text.
TEST_F(EInvoiceTest, PdfStatusesByWhatTheFileIs) {
    const std::string valid = MakeCii();
    std::string broken = valid;
    // Removes the 27 characters of the invoice number element (8 + 10 + 9), which the "invoice
    // without number" case embeds.
    broken.replace(broken.find("<ram:ID>R-2024-001</ram:ID>"), 27, "");
    MiniCii ublLike;
    // Without shared data the UBL string stays empty and the UBL hybrid at the end is skipped.
    const std::string ubl = HaveSharedData()
                                ? ReadFile(SharedEInvoiceDir() / "examples/en16931/ubl/ubl-tc434-example1.xml")
                                : std::string();

    // status is compared with InvoiceStatus, result with the number CheckEInvoice returns.
    struct Case {
        const char* name;
        std::function<void(HybridOptions&)> change;
        uint32_t status;
        int result;
        std::string text;  // empty: not compared
    };
    // Grouped by the status they lead to: encryption 2, missing XMP 4, PDF/A identification 3, XMP
    // content 5, missing attachment 6, attachment properties 7, profile 8, XML parsing 10 to 13,
    // visualisation 9.
    const std::vector<Case> cases = {
        {"valid Factur-X", [](HybridOptions&) {}, 100, 4, "ZUGFeRD 2.x or Factur-X - Standard"},
        {"properties as elements, names as a tree",
         [](HybridOptions& o) {
             o.propertiesAsAttributes = false;
             o.namesAsTree = true;
         },
         100, 4, ""},
        {"object streams, cross-reference stream with predictor", [](HybridOptions& o) { o.objectStreams = true; }, 100,
         4, ""},
        {"ZUGFeRD 2.0 metadata",
         [](HybridOptions& o) {
             o.xmpNamespace = "urn:zugferd:pdfa:CrossIndustryDocument:invoice:2p0#";
             o.documentFileName = o.embeddedName = "zugferd-invoice.xml";
         },
         100, 4, "ZUGFeRD 2.0 - Standard"},
        {"encrypted", [](HybridOptions& o) { o.encrypt = true; }, 2, 1, "encrypted PDF (not allowed for invoices)"},
        {"encrypted with a user password", [](HybridOptions& o) { o.userPassword = "geheim"; }, 2, 1,
         "encrypted PDF (not allowed for invoices)"},
        {"no XMP metadata", [](HybridOptions& o) { o.withXmp = false; }, 4, 1, "no metadata found"},
        {"PDF/A-1", [](HybridOptions& o) { o.pdfaPart = "1"; }, 3, 5, "non-conform to PDF/A-3"},
        {"no PDF/A identification", [](HybridOptions& o) { o.pdfaPart = ""; }, 3, 5, "non-conform to PDF/A-3"},
        {"extension schema missing", [](HybridOptions& o) { o.withExtensionSchema = false; }, 5, 5,
         "metadata is non-conform to PDF/A-3"},
        {"unknown conformance level", [](HybridOptions& o) { o.conformanceLevel = "GOLD"; }, 5, 5, ""},
        {"document type not INVOICE", [](HybridOptions& o) { o.documentType = "ORDER"; }, 5, 5, ""},
        {"no invoice properties", [](HybridOptions& o) { o.xmpNamespace = ""; }, 5, 5, ""},
        {"nothing embedded", [](HybridOptions& o) { o.embed = false; }, 6, 1, "no embedded invoice found"},
        {"embedded under another name", [](HybridOptions& o) { o.embeddedName = "rechnung.xml"; }, 6, 1, ""},
        {"not an associated file", [](HybridOptions& o) { o.inDocumentAF = false; }, 7, 5,
         "invoice not embedded correctly"},
        {"no relationship", [](HybridOptions& o) { o.relationship = ""; }, 7, 5, ""},
        {"wrong relationship", [](HybridOptions& o) { o.relationship = "Unspecified"; }, 7, 5, ""},
        {"no MIME type", [](HybridOptions& o) { o.subtype = ""; }, 7, 5, ""},
        {"other MIME type", [](HybridOptions& o) { o.subtype = "application/pdf"; }, 7, 5, ""},
        {"other profile than declared", [](HybridOptions& o) { o.conformanceLevel = "BASIC"; }, 8, 5,
         "invoice XML is non-conform or declares other profile"},
        {"invoice without number", [&](HybridOptions& o) { o.xml = broken; }, 8, 5, ""},
        {"embedded file not XML", [](HybridOptions& o) { o.xml = "Rechnung als Text"; }, 10, 5, "not XML"},
        {"embedded XML of a foreign root", [](HybridOptions& o) { o.xml = "<rechnung/>"; }, 12, 5, "XML root error"},
        {"unknown profile", [](HybridOptions& o) { o.xml = MakeCii({.specificationId = "urn:example:profil"}); }, 13, 5,
         "unknown profile"},
        {"visualisation of an XML invoice", [](HybridOptions& o) { o.visualizationMark = true; }, 9, 5,
         "PDF contains visualization of XML invoice, it is not e-invoice (for opening PDF/A based invoices)"},
    };
    // Every case starts from default options with the valid CII, so each change is tested on its
    // own.
    for (const auto& c : cases) {
        HybridOptions options;
        options.xml = valid;
        c.change(options);
        const int result = CheckPdf(MakeHybridPdf(options));
        // For result 4 the table's 100 is accepted without reading InvoiceStatus; for other
        // results the checker's status must match.
        const uint32_t documentStatus = result == 4 ? 100u : checker.InvoiceStatus;
        EXPECT_EQ(documentStatus, c.status) << c.name << ": " << checker.InvoiceStatusText;
        EXPECT_EQ(result, c.result) << c.name;
        if (!c.text.empty()) {
            EXPECT_EQ(checker.InvoiceStatusText, c.text) << c.name;
        }
    }
    // A UBL invoice can also be embedded in a hybrid and passes with the UBL status text.
    if (!ubl.empty()) {
        HybridOptions options;
        options.xml = ubl;
        EXPECT_EQ(CheckPdf(MakeHybridPdf(options)), 4);
        EXPECT_EQ(checker.InvoiceStatusText, "UBL syntax (5)");
    }
}

// Text, random-looking bytes after a PDF header, a truncated hybrid, a readable PDF without
// invoice metadata and a missing file all give result 1.
TEST_F(EInvoiceTest, FilesThatAreNoInvoicePdf) {
    EXPECT_EQ(CheckPdf("Dies ist kein PDF"), 1);
    EXPECT_EQ(checker.InvoiceStatusText, "no valid PDF file");
    std::string garbage = "%PDF-1.7\n";
    // A fixed byte sequence with values 0 to 250 (i = 1 gives 7919 % 251 = 138), so the input is
    // the same on every run.
    for (int i = 0; i < 20000; ++i) garbage += char((i * 7919) % 251);
    EXPECT_EQ(CheckPdf(garbage), 1);
    const std::string whole = MakeHybridPdf({.xml = MakeCii()});
    // The first half of a valid hybrid: the header is right, the cross-reference data and trailer
    // are gone.
    EXPECT_EQ(CheckPdf(whole.substr(0, whole.size() / 2)), 1);
    // A readable PDF that is no invoice still ends at result 1, with a status that says what is
    // missing.
    EXPECT_EQ(CheckPdf(MakePlainPdf()), 1);
    EXPECT_EQ(checker.InvoiceStatusText, "no metadata found");
    EXPECT_EQ(einv::Number(checker.CheckEInvoice((dir / "gibt-es-nicht.pdf").string())), 1);
}

// For an XML file result 2 means invoice data were read, 3 that none could be; the status text
// tells the cases apart within each.
TEST_F(EInvoiceTest, XmlStatuses) {
    const struct {
        const char* name;
        std::string xml;
        int result;
        std::string text;
    } cases[] = {
        {"valid CII", MakeCii(), 2, "valid, Status 5"},
        {"XRechnung 3.0",
         MakeCii({.specificationId = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0"}), 2,
         "XRechnung 3.0 - Standard"},
        {"Factur-X BASIC", MakeCii({.specificationId = "urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic"}),
         2, "ZUGFeRD 2.x or Factur-X - Standard"},
        {"not XML", "Rechnung", 3, "no valid XML file"},
        {"foreign root", "<Rechnung xmlns=\"urn:example\"/>", 3, "invalid root node name"},
        {"invoice root in a foreign namespace", "<Invoice xmlns=\"urn:example\"/>", 3,
         "XML namespaces are not conform"},
        {"CII order",
         "<rsm:SCRDMCCBDACIOMessageStructure xmlns:rsm=\"urn:un:unece:uncefact:data:standard:SCRDMCCBDACIOMessageStructure:100\"/>",
         3, "invalid root node name"},
        // Both still carry invoice data: the result follows the description.
        {"unknown profile", MakeCii({.specificationId = "urn:example:profil"}), 2, "unknown profile identificator"},
        {"totals that do not add up", MakeCii({.grandTotal = "118.00"}), 2, "XML structure is not conform"},
    };
    // CheckXml rewrites r.xml for each case; the status text is compared exactly, including the
    // empty-looking valid cases.
    for (const auto& c : cases) {
        EXPECT_EQ(CheckXml(c.xml), c.result) << c.name;
        EXPECT_EQ(checker.InvoiceStatusText, c.text) << c.name;
    }
    std::string foreign = MakeCii();
    // Swaps the 29-character line name element (10 + 8 + 11) for one in a foreign namespace,
    // keeping the value.
    foreign.replace(foreign.find("<ram:Name>Beratung</ram:Name>"), 29,
                    "<x:Name xmlns:x=\"urn:fremd\">Beratung</x:Name>");
    EXPECT_EQ(CheckXml(foreign), 3);
    EXPECT_EQ(checker.InvoiceStatusText, "XML namespaces are not conform");
    // The schema and the rules still judge it, as the official validators do.
    std::set<std::string> rules;
    // Check judges r.xml again, which still holds the document with the foreign element; the set
    // holds exactly the namespace, schema and BR-25 rules.
    for (const auto& f : checker.Check((dir / "r.xml").string(), DocumentKind::Xml).findings) rules.insert(f.rule);
    EXPECT_EQ(rules, (std::set<std::string>{"XML-NS", "XSD", "BR-25"}));
    // A missing XML file gives result 3 with its own status text, not the one for unreadable
    // content.
    EXPECT_EQ(einv::Number(checker.CheckXmlInvoice((dir / "fehlt.xml").string())), 3);
    EXPECT_EQ(checker.InvoiceStatusText, "parsing of XML failed");
}

TEST_F(EInvoiceTest, HostileInputIsRefusedWithoutHarm) {
    // An external entity on a local file: the file's content never appears.
    WriteFile(dir / "geheim.txt", "GEHEIMNIS-4711");
    // A DOCTYPE declares entity x as the local file, and the invoice number uses &x;; everything
    // in the generated invoice before its first "<rsm:" element is cut so the document has a
    // single prolog.
    const std::string xxe = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                            (dir / "geheim.txt").string() + "\">]>" +
                            MakeCii({.number = "&x;"}).substr(MakeCii().find("<rsm:"));
    EXPECT_EQ(CheckXml(xxe), 3);
    // Neither the status text nor any finding may contain the file's marker text, which would mean
    // the entity was resolved.
    EXPECT_EQ(checker.InvoiceStatusText.find("GEHEIMNIS"), std::string::npos);
    for (const auto& f : checker.InvoiceData->Findings()) EXPECT_EQ(f.message.find("GEHEIMNIS"), std::string::npos);

    // Entity lol9 expands to 10^9 copies of "lol", about 3 GB of text from a few hundred bytes.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        // Level 1 refers to the base entity "lol" without a digit; every higher level refers ten
        // times to the level below.
        for (int k = 0; k < 10; ++k) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";
    // Refused as not readable XML instead of being expanded.
    EXPECT_EQ(CheckXml(laughs), 3);
    EXPECT_EQ(checker.InvoiceStatusText, "no valid XML file");

    // A deeply nested document stays within the parser's limits.
    std::string deep;
    // 100000 opening tags and no closing ones: the check must end with result 3 and not run out of
    // stack.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_EQ(CheckXml(deep), 3);

    // An embedded file that inflates to far more than an invoice can be.
    HybridOptions bomb;
    // 80 MiB of spaces are embedded as the invoice; the check must end with result 5 and status
    // "not XML".
    bomb.xml = std::string(80u << 20, ' ');
    EXPECT_EQ(CheckPdf(MakeHybridPdf(bomb)), 5);
    EXPECT_EQ(checker.InvoiceStatusText, "not XML");
}

// A document type declaration is legal XML: one with an empty or internal
// subset is read as any XML processor reads it; what would fetch something
// external, or grow without bound, is refused with a sentence that says so.
TEST_F(EInvoiceTest, DocumentTypeDeclarations) {
    // The invoice number refers to entity nr, which the cases declare in different ways; body
    // starts at the root element, so each case supplies its own prolog.
    const std::string invoice = MakeCii({.number = "R-&nr;"});
    const std::string body = invoice.substr(invoice.find("<rsm:CrossIndustryInvoice"));
    // The same invoice with a literal number for the cases whose entities are not used in the
    // body.
    const std::string plain = MakeCii({.number = "R-1"});
    const std::string plainBody = plain.substr(plain.find("<rsm:CrossIndustryInvoice"));
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Ten levels, each ten times the one before, with nr referring to l9, so reading the invoice
    // number would expand to 10^9 copies of "lol".
    std::string laughs = "<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "<!ENTITY nr \"&l9;\">]>";
    // A readable case names the expected invoice number; a refused case names the one finding's
    // exact message.
    const struct {
        const char* name;
        std::string xml;
        int result;
        std::string number;  // BT-1 as read, for a readable invoice
        std::string refusal;  // the finding's message, for a refused one
    } cases[] = {
        {"empty declaration", head + "<!DOCTYPE rsm:CrossIndustryInvoice>\n" + plainBody, 2, "R-1", ""},
        {"internal subset with declarations and a comment",
         head + "<!DOCTYPE rsm:CrossIndustryInvoice [<!-- Rechnung --><!ELEMENT rsm:CrossIndustryInvoice ANY>]>\n" +
             plainBody,
         2, "R-1", ""},
        {"internal entity in a value", head + "<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY nr \"4711\">]>\n" + body, 2,
         "R-4711", ""},
        {"external entity declared, not used",
         head + "<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n" + plainBody, 2,
         "R-1", ""},
        {"external DTD", head + "<!DOCTYPE rsm:CrossIndustryInvoice SYSTEM \"rechnung.dtd\">\n" + plainBody, 3, "",
         "Dokumenttyp-Deklaration mit externer DTD „rechnung.dtd“ wird nicht geladen; die Datei wird nicht verarbeitet"},
        {"external entity in a value",
         head + "<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY nr SYSTEM \"file:///etc/hostname\">]>\n" + body, 3, "",
         "Dokumenttyp-Deklaration mit externer Entität „nr“ wird nicht geladen; die Datei wird nicht verarbeitet"},
        {"external entity through an internal one",
         head +
             "<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY x SYSTEM \"file:///etc/hostname\"><!ENTITY nr \"a&x;b\">]>\n" +
             body,
         3, "",
         "Dokumenttyp-Deklaration mit externer Entität „x“ wird nicht geladen; die Datei wird nicht verarbeitet"},
        {"external parameter entity",
         head + "<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY % p SYSTEM \"http://example.org/p.dtd\"> %p;]>\n" +
             plainBody,
         3, "",
         "Dokumenttyp-Deklaration mit externer Parameter-Entität „p“ wird nicht geladen; die Datei wird nicht verarbeitet"},
        {"entity that inserts markup", head + "<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY nr \"<x/>\">]>\n" + body, 3,
         "", "Dokumenttyp-Deklaration: die Entität „nr“ fügt Markup ein; die Datei wird nicht verarbeitet"},
        {"entities that grow a billion times", head + laughs + "\n" + body, 3, "",
         "Die Entitäten der Dokumenttyp-Deklaration wachsen über die zulässige Größe; die Datei wird nicht verarbeitet"},
        {"undeclared entity", head + body, 3, "", "Die Datei ist kein wohlgeformtes XML (Zeile 6)"},
    };
    // Check returns the outcome directly, so result, status, summary and findings come from one
    // call.
    for (const auto& c : cases) {
        WriteFile(dir / "r.xml", c.xml);
        const einv::CheckOutcome o = checker.Check((dir / "r.xml").string(), DocumentKind::Xml);
        EXPECT_EQ(einv::Number(o.result), c.result) << c.name << ": " << o.statusText;
        // Readable: the summary's InvoiceId shows how the entity was resolved, and no finding may
        // be an error.
        if (c.result == 2) {
            EXPECT_EQ(o.summary.at("InvoiceId"), c.number) << c.name;
            for (const auto& f : o.findings)
                EXPECT_NE(f.severity, sx::Severity::Error) << c.name << ": " << f.rule << " " << f.message;
        } else {
            // Refused: the status text is the generic one, and exactly one finding from rule "XML"
            // carries the specific reason.
            EXPECT_EQ(o.statusText, "no valid XML file") << c.name;
            ASSERT_EQ(o.findings.size(), 1u) << c.name;
            EXPECT_EQ(o.findings[0].rule, "XML") << c.name;
            EXPECT_EQ(o.findings[0].message, c.refusal) << c.name;
        }
    }
}

// Every encoding XML allows is decoded before the limits count the markup:
// an element with too many attributes is refused whatever its encoding (in
// EBCDIC, '=' is another byte), and an encoding nobody knows is named.
TEST_F(EInvoiceTest, EveryEncodingIsJudgedAsItsText) {
    // Converts UTF-8 into the named encoding with iconv; the output buffer is four times the input
    // plus slack, enough for UTF-32, where each one-byte character becomes four bytes.
    const auto encode = [](const std::string& utf8, const char* to) {
        iconv_t cd = iconv_open(to, "UTF-8");
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
        std::string out(utf8.size() * 4 + 8, '\0');
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = utf8.size();
        char* o = out.data();
        size_t oLeft = out.size();
        // A failed conversion is reported for that encoding; the buffer is then cut to the bytes
        // actually written.
        EXPECT_NE(iconv(cd, &in, &inLeft, &o, &oLeft), static_cast<size_t>(-1)) << to;
        iconv_close(cd);
        out.resize(out.size() - oLeft);
        return out;
    };
    // Replaces the first 16-character encoding="UTF-8" in the declaration with the given name;
    // without one the text is returned unchanged.
    const auto declared = [](std::string xml, const std::string& name) {
        const size_t at = xml.find("encoding=\"UTF-8\"");
        if (at != std::string::npos) xml.replace(at, 16, "encoding=\"" + name + "\"");
        return xml;
    };
    // Non-ASCII letters in the number and in the seller name make a wrong decoding show up as a
    // different invoice number.
    const std::string invoice = Replaced(MakeCii({.number = "R-Ä-1"}), "Lieferant GmbH", "Lieferant Müller GmbH");
    std::string attributes;
    // 1001 attributes a0 to a1000, one more than the limit the expected message names.
    for (int i = 0; i < 1001; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
    // The attributes go on the seller name element, so the crowded document is otherwise the same
    // invoice.
    const std::string crowded = Replaced(invoice, "<ram:Name>Lieferant", "<ram:Name" + attributes + ">Lieferant");
    const std::string tooMany =
        "Ein Element hat 1001 Attribute, mehr als die zulässigen 1000; die Datei wird nicht verarbeitet";
    struct Case {
        const char* name;
        const char* iconvName;  // how the bytes are written
        const char* declaration;  // what the XML declaration says
        std::string bom;
    };
    // Byte-order-specific iconv names write no BOM, so a BOM comes only from the case; the
    // declared name can differ from the iconv name, as UTF-16 for bytes written as UTF-16LE.
    const Case cases[] = {
        {"UTF-8", "UTF-8", "UTF-8", ""},
        {"UTF-16LE with BOM", "UTF-16LE", "UTF-16", "\xFF\xFE"},
        {"UTF-16BE without BOM", "UTF-16BE", "UTF-16", ""},
        {"UTF-32LE with BOM", "UTF-32LE", "UTF-32", std::string("\xFF\xFE\x00\x00", 4)},
        {"UTF-32BE with BOM", "UTF-32BE", "UTF-32", std::string("\x00\x00\xFE\xFF", 4)},
        {"EBCDIC IBM037", "IBM037", "IBM037", ""},
        {"EBCDIC IBM500", "IBM500", "IBM500", ""},
        {"ISO-8859-1", "ISO-8859-1", "ISO-8859-1", ""},
        {"Windows-1252", "WINDOWS-1252", "windows-1252", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& prefix = c.bom;
        // The BOM is put in front of the converted bytes, so it is never converted itself.
        EXPECT_EQ(CheckXml(prefix + encode(declared(invoice, c.declaration), c.iconvName)), 2)
            << checker.InvoiceStatusText;
        const auto summary = Summary();
        // The number is compared as UTF-8 text, so the summary is in UTF-8 whatever the file's
        // encoding.
        EXPECT_EQ(summary.at("InvoiceId"), "R-Ä-1");
        WriteFile(dir / "crowded.xml", prefix + encode(declared(crowded, c.declaration), c.iconvName));
        // The same limit must trigger in every encoding, with exactly one finding and the same
        // message.
        const einv::CheckOutcome o = checker.Check((dir / "crowded.xml").string(), DocumentKind::Xml);
        ASSERT_EQ(o.findings.size(), 1u);
        EXPECT_EQ(o.findings[0].message, tooMany);
    }
    // The bytes stay UTF-8; only the declared name is unknown, and the finding names it.
    WriteFile(dir / "unknown.xml", declared(invoice, "X-UNBEKANNT"));
    const einv::CheckOutcome o = checker.Check((dir / "unknown.xml").string(), DocumentKind::Xml);
    EXPECT_EQ(o.statusText, "no valid XML file");
    ASSERT_EQ(o.findings.size(), 1u);
    EXPECT_EQ(o.findings[0].message,
              "Die Zeichenkodierung „X-UNBEKANNT“ wird nicht unterstützt; die Datei wird nicht verarbeitet");
}

// What a document would take in memory once parsed is judged before
// parsing, by its pieces of markup: 1.3 million empty elements in 5 MB would
// take about half a gigabyte.
TEST_F(EInvoiceTest, MarkupTooBigForMemoryIsRefusedBeforeParsing) {
    // 1.3 million "<a/>" make about 5.2 MB of text inside one root element.
    std::string xml = "<?xml version=\"1.0\"?><r>";
    for (int i = 0; i < 1'300'000; ++i) xml += "<a/>";
    xml += "</r>";
    // Result 3 through the host interface, then the same file through Check for the finding's
    // exact words.
    EXPECT_EQ(CheckXml(xml), 3);
    WriteFile(dir / "big.xml", xml);
    const einv::CheckOutcome o = checker.Check((dir / "big.xml").string(), DocumentKind::Xml);
    ASSERT_EQ(o.findings.size(), 1u);
    // The piece count and the memory estimate are compared as exact text, so a change to how
    // pieces are counted or costed changes this message.
    EXPECT_EQ(o.findings[0].message,
              "Die Datei besteht aus 1300002 Elementen, Attributen und Textstücken; ihre Prüfung bräuchte etwa 401 MB "
              "Speicher, mehr als die zulässigen 384 MB; sie wird nicht verarbeitet");
}

// The embedded invoice reads the same whatever filters the producer stored
// it with, as QPDF itself extracts it.
TEST_F(EInvoiceTest, EmbeddedInvoiceUnderEveryStreamFilter) {
    // Single filters, the abbreviated names /AHx and /RL, and arrays that apply several filters in
    // turn.
    const char* filters[] = {"/FlateDecode",     "/LZWDecode",
                             "/RunLengthDecode", "/ASCII85Decode",
                             "/ASCIIHexDecode",  "[ /ASCII85Decode /FlateDecode ]",
                             "[ /AHx /RL ]",     "[ /FlateDecode /RunLengthDecode ]"};
    // The reference summary comes from the default filter; its result is not checked here.
    CheckPdf(MakeHybridPdf({.xml = MakeCii()}));
    const auto expected = Summary();
    for (const char* filter : filters) {
        // Each filter must give result 4 and the same summary as the reference.
        EXPECT_EQ(CheckPdf(MakeHybridPdf({.xml = MakeCii(), .embeddedFilter = filter})), 4)
            << filter << ": " << checker.InvoiceStatusText;
        EXPECT_EQ(Summary(), expected) << filter;
    }
}

// Each named input must pass with its expected status, XML ones as XRechnung 3.0 and hybrids with
// result 4.
TEST_F(EInvoiceTest, LongValuesAreCheckedWithoutHarm) {
    // Each once overflowed the stack of the rules' pattern matcher.
    for (const NamedInput& xml : LongValueInvoices()) {
        EXPECT_EQ(CheckXml(xml.bytes), 2) << xml.name;
        EXPECT_EQ(checker.InvoiceStatusText, "XRechnung 3.0 - Standard") << xml.name;
    }
    for (const NamedInput& pdf : LongValueHybridPdfs()) {
        EXPECT_EQ(CheckPdf(pdf.bytes), 4) << pdf.name << ": " << checker.InvoiceStatusText;
    }
}

// Padding that inflates by 0 or 100000 bytes is read as before; 1 GiB or 4 GiB more is refused
// with result 1, in an object stream or in a cross-reference stream alike.
TEST_F(EInvoiceTest, StructureStreamsThatInflateBeyondTheLimitsAreRefused) {
    // The same valid hybrid is padded in every case.
    const std::string invoice = MakeHybridPdf({.xml = MakeCii()});
    const struct {
        PaddedStream stream;
        uint64_t inflated;
        int result;
    } cases[] = {
        {PaddedStream::ObjectStream, 0, 4},          {PaddedStream::XrefStream, 100000, 4},
        {PaddedStream::ObjectStream, 1ull << 30, 1}, {PaddedStream::ObjectStream, 4ull << 30, 1},
        {PaddedStream::XrefStream, 1ull << 30, 1},   {PaddedStream::XrefStream, 4ull << 30, 1},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.stream == PaddedStream::ObjectStream ? "object" : "xref") + " stream, " +
                                 std::to_string(c.inflated) + " bytes more";
        const std::string pdf = MakePaddedStructurePdf(invoice, c.stream, c.inflated);
        // The file on disk must stay small, so the padding is compressed: for 1 GiB the bound is
        // 1073741824 / 900 + 20000, about 1.21 MB.
        EXPECT_LT(pdf.size(), c.inflated / 900 + 20000) << name;
        EXPECT_EQ(CheckPdf(pdf), c.result) << name << ": " << checker.InvoiceStatusText;
        // Only refused cases have their status and finding checked.
        if (c.result != 1) continue;
        EXPECT_EQ(checker.InvoiceStatusText, "no valid PDF file") << name;
        const auto findings = checker.InvoiceDocument->Findings();
        ASSERT_EQ(findings.size(), 1u) << name;
        EXPECT_EQ(findings[0].rule, "PDF-LIMIT");
        // The message must begin with the German refusal naming r.pdf; the reason after the colon
        // is not compared.
        EXPECT_EQ(findings[0].message.rfind("Das PDF " + (dir / "r.pdf").string() + " wird nicht geprüft: ", 0), 0u)
            << findings[0].message;
    }
}

TEST_F(EInvoiceTest, PdfThatWouldTakeTooMuchMemoryIsRefused) {
    // 10 MB of "0 " would become about 1.3 GB of QPDF objects.
    EXPECT_EQ(CheckPdf(DenseArrayPdf(10u << 20)), 1);
    EXPECT_EQ(checker.InvoiceStatusText, "no valid PDF file");
    const auto findings = checker.InvoiceDocument->Findings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, "PDF-LIMIT");
    EXPECT_NE(findings[0].message.find("Arbeitsspeicher"), std::string::npos) << findings[0].message;
    // A small one is read (and is no invoice).
    EXPECT_EQ(CheckPdf(DenseArrayPdf(1000)), 1);
    EXPECT_EQ(checker.InvoiceStatusText, "no metadata found");
}

// Directories, FIFOs and missing paths with either extension give "file could not be opened" or
// "parsing of XML failed" and leave no document or data object behind.
TEST_F(EInvoiceTest, OnlyRegularFilesGiveAStream) {
    // A FIFO without a writer once blocked the check for good; a folder was
    // read as a file "too large".
    fs::create_directory(dir / "ordner.pdf");
    fs::create_directory(dir / "ordner.xml");
    // Opening a FIFO for reading without a writer blocks, so the test would hang if the checker
    // opened one as a file.
    ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.xml").c_str(), 0600), 0);
    // "fehlt" is never created and stands for a missing file.
    for (const std::string name : {"ordner", "fifo", "fehlt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(einv::Number(checker.CheckEInvoice((dir / (name + ".pdf")).string())), 1);
        EXPECT_EQ(checker.InvoiceStatusText, "file could not be opened");
        EXPECT_FALSE(checker.InvoiceDocument);
        EXPECT_EQ(einv::Number(checker.CheckXmlInvoice((dir / (name + ".xml")).string())), 3);
        EXPECT_EQ(checker.InvoiceStatusText, "parsing of XML failed");
        EXPECT_FALSE(checker.InvoiceData);
    }
    // Character devices are not regular files either: /dev/null gives result 1 as a PDF, /dev/zero
    // result 3 as XML.
    EXPECT_EQ(einv::Number(checker.CheckEInvoice("/dev/null")), 1);
    EXPECT_EQ(einv::Number(checker.CheckXmlInvoice("/dev/zero")), 3);
}

TEST_F(EInvoiceTest, FindingsBelongToTheFileJustChecked) {
    // What the preview window and einvoice-check read after a check.
    auto findingsOf = [this](bool pdf) {
        if (pdf) return checker.InvoiceDocument ? checker.InvoiceDocument->Findings() : std::vector<sx::Finding>{};
        return checker.InvoiceData ? checker.InvoiceData->Findings() : std::vector<sx::Finding>{};
    };
    // A faulty XML and a hybrid that declares BASIC for an EN 16931 invoice both leave findings
    // after their check.
    const std::string faultyXml = MakeCii({.grandTotal = "118.00"});
    HybridOptions otherProfile;
    otherProfile.xml = MakeCii();
    otherProfile.conformanceLevel = "BASIC";
    const std::string faultyPdf = MakeHybridPdf(otherProfile);
    WriteFile(dir / "a.xml", faultyXml);
    WriteFile(dir / "a.pdf", faultyPdf);
    WriteFile(dir / "text.xml", "keine Rechnung");
    // The first check must leave findings; after the second check only that check's findings may
    // be seen: none for a missing file or a directory, one "XML" finding for plain text.
    const struct {
        std::string first, second;
        bool secondIsPdf;
        std::vector<std::string> rules;  // the findings expected after the second check
    } cases[] = {
        {"a.xml", "fehlt.xml", false, {}}, {"a.xml", "ordner", false, {}},   {"a.xml", "text.xml", false, {"XML"}},
        {"a.pdf", "fehlt.pdf", true, {}},  {"a.xml", "fehlt.pdf", true, {}}, {"a.pdf", "fehlt.xml", false, {}},
    };
    // A directory without extension, checked as XML in the second case.
    fs::create_directory(dir / "ordner");
    for (const auto& c : cases) {
        const bool firstIsPdf = c.first.ends_with(".pdf");
        // InvoiceXmlStream is reset before each check, so neither check begins with a stream left
        // from an earlier one.
        checker.InvoiceXmlStream.reset();
        firstIsPdf ? checker.CheckEInvoice((dir / c.first).string())
                   : checker.CheckXmlInvoice((dir / c.first).string());
        ASSERT_FALSE(findingsOf(firstIsPdf).empty()) << c.first;
        // Released between the two checks, so the second check starts from released objects.
        checker.ReleaseCheckObjects();
        checker.InvoiceXmlStream.reset();
        c.secondIsPdf ? checker.CheckEInvoice((dir / c.second).string())
                      : checker.CheckXmlInvoice((dir / c.second).string());
        std::vector<std::string> rules;
        for (const auto& f : findingsOf(c.secondIsPdf)) rules.push_back(f.rule);
        EXPECT_EQ(rules, c.rules) << c.first << " then " << c.second;
        checker.ReleaseCheckObjects();
    }
}

// Both a truncated hybrid and random bytes give one finding whose message names r.pdf.
TEST_F(EInvoiceTest, UnreadablePdfIsReportedInGermanWithTheCheckedFile) {
    const std::string whole = MakeHybridPdf({.xml = MakeCii()});
    std::string garbage = "%PDF-1.7\n";
    for (int i = 0; i < 20000; ++i) garbage += char((i * 7919) % 251);
    for (const std::string& pdf : {whole.substr(0, whole.size() / 2), garbage}) {
        ASSERT_EQ(CheckPdf(pdf), 1);
        EXPECT_EQ(checker.InvoiceStatusText, "no valid PDF file");
        const auto findings = checker.InvoiceDocument->Findings();
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].message,
                  "Das PDF " + (dir / "r.pdf").string() + " ist nicht lesbar (beschädigt oder unvollständig)");
        // The library's words stay in the diagnostic, naming the same file.
        EXPECT_FALSE(findings[0].detail.empty());
        EXPECT_NE(findings[0].detail.find((dir / "r.pdf").string()), std::string::npos) << findings[0].detail;
        EXPECT_EQ(findings[0].detail.find("invoice.pdf"), std::string::npos) << findings[0].detail;
    }
}

// A hybrid that breaks PDF/A-3b is no valid e-invoice: status 3 ("non-conform
// A hybrid that holds more than one candidate for its invoice, or gives an
// invoice property twice, is judged on the first as before, with a warning
// that names the conflict. Damage QPDF warns of is one counted finding, not
// a flood on standard error.
TEST(EInvoiceCheckTool, ConflictsAndDamageInAHybridAreNamed) {
    TempDir dir;
    const fs::path tool = BuildDir() / "app" / "einvoice-check";
    // A second XMP description that gives the conformance level again with another value.
    const std::string otherLevel =
        "<rdf:Description rdf:about=\"\" xmlns:fx=\"urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#\">"
        "<fx:ConformanceLevel>BASIC</fx:ConformanceLevel></rdf:Description>";
    // Loads a default hybrid from memory into QPDF, lets the caller change the embedded files name
    // tree, and writes the result back to memory.
    auto edited = [](const std::function<void(QPDF&, QPDFObjectHandle tree)>& edit) {
        QPDF pdf;
        const std::string whole = MakeHybridPdf({.xml = MakeCii()});
        pdf.processMemoryFile("h.pdf", whole.data(), whole.size());
        // The edit receives the /EmbeddedFiles node under the catalog's /Names.
        edit(pdf, pdf.getRoot().getKey("/Names").getKey("/EmbeddedFiles"));
        QPDFWriter w(pdf);
        w.setOutputMemory();
        // QPDF's option to put a newline before endstream.
        w.setNewlineBeforeEndstream(true);  // as PDF/A asks
        w.write();
        auto buffer = w.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    };
    // 2,000 name-tree entries before the invoice that are no file specification.
    const std::string damaged = edited([](QPDF&, QPDFObjectHandle tree) {
        QPDFObjectHandle names = tree.getKey("/Names");
        for (int i = 1999; i >= 0; --i) {
            names.insertItem(0, QPDFObjectHandle::newNull());
            names.insertItem(0, QPDFObjectHandle::newString("a" + std::to_string(10000 + i)));
        }
    });
    // Three levels of kids that each repeat one node 200 times: 8 million
    // paths to the same leaf.
    const std::string repeatedKids = edited([](QPDF& pdf, QPDFObjectHandle tree) {
        QPDFObjectHandle node = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        node.replaceKey("/Names", tree.getKey("/Names"));
        for (int level = 0; level < 3; ++level) {
            QPDFObjectHandle kids = QPDFObjectHandle::newArray();
            for (int i = 0; i < 200; ++i) kids.appendItem(node);
            node = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            node.replaceKey("/Kids", kids);
        }
        // The root node loses its own /Names and gets a single kid, the top of the repeated
        // levels.
        tree.removeKey("/Names");
        tree.replaceKey("/Kids", QPDFObjectHandle::newArray({node}));
    });
    // Each finding is given as rule, space and the start or the whole of the message.
    const struct {
        const char* name;
        std::string pdf;
        const char* finding;  // a warning's rule and message
    } cases[] = {
        {"zwei-rechnungen.pdf", MakeHybridPdf({.xml = MakeCii(), .otherAttachment = "FACTUR-X.XML"}),
         "ZF-EMB Das PDF enthält mehrere eingebettete Dateien, die die Rechnung sein können (\u201eFACTUR-X.XML\u201c, \u201efactur-x.xml\u201c); geprüft wird \u201eFACTUR-X.XML\u201c"},
        {"zwei-stufen.pdf", MakeHybridPdf({.xml = MakeCii(), .xmpExtra = otherLevel}),
         "ZF-XMP Die XMP-Metadaten geben die Rechnungsangabe ConformanceLevel mehrmals mit verschiedenen Werten an (\u201eEN 16931\u201c, \u201eBASIC\u201c); es gilt der erste"},
        {"beschaedigt.pdf", damaged, "PDF-WARN Das PDF "},
        {"wiederholte-knoten.pdf", repeatedKids, "PDF-WARN Das PDF "},
    };
    for (const auto& c : cases) {
        WriteFile(dir / c.name, c.pdf);
        const std::string file = (dir / c.name).string();
        // Goes through the shell so that standard error is redirected to "$1.err" next to the
        // file; $0 is the tool and $1 the file.
        const auto run = RunProgram("/bin/sh", {"-c", "\"$0\" --verbose \"$1\" 2>\"$1.err\"", tool.string(), file});
        // The warning must appear in standard output with its rule and text, and standard error
        // must stay empty.
        EXPECT_NE(run.out.find(std::string("[warning] ") + c.finding), std::string::npos) << run.out;
        EXPECT_EQ(ReadFile(file + ".err"), "") << c.name;
    }
    // The damaged one is still a valid invoice; its finding counts the
    // warnings and shows the first ten.
    const auto run = RunProgram(tool, {"--json", "--verbose", (dir / "beschaedigt.pdf").string()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const auto line = nlohmann::json::parse(run.out);
    EXPECT_EQ(line["result"], 4) << run.out;
    ASSERT_EQ(line["findings"].size(), 1u) << run.out;
    EXPECT_NE(line["findings"][0]["message"].get<std::string>().find("beim Lesen gab es 2000 Warnungen"),
              std::string::npos)
        << run.out;
    const std::string detail = line["findings"][0]["detail"];
    // Ten newlines in the detail, with the rest summed up: 2000 - 10 = 1990 further warnings.
    EXPECT_EQ(std::count(detail.begin(), detail.end(), '\n'), 10) << detail;
    EXPECT_NE(detail.find("… und 1990 weitere"), std::string::npos) << detail;

    // Metadata too large to read are there, only not read.
    WriteFile(dir / "xmp-17mb.pdf",
              MakeHybridPdf({.xml = MakeCii(), .xmpExtra = "<!-- " + std::string(17u << 20, 'x') + " -->"}));
    const auto big = nlohmann::json::parse(RunProgram(tool, {"--json", (dir / "xmp-17mb.pdf").string()}).out);
    // Result 5, and the first finding says the metadata could not be read.
    EXPECT_EQ(big["result"], 5) << big.dump();
    ASSERT_FALSE(big["findings"].empty());
    EXPECT_EQ(big["findings"][0]["message"], "Die XMP-Metadaten des PDF sind nicht lesbar oder größer als 16 MB");
}

// to PDF/A-3"), or 5 when only its metadata break the rules; the findings
// name the clause with the values, and the embedded XML is checked all the
// same.
TEST_F(EInvoiceTest, HybridsThatBreakPdfA3) {
    const struct {
        const char* name;
        HybridOptions options;
        int status;
        const char* rule;
        const char* message;  // a part of the finding's text
    } cases[] = {
        {"conformant", {}, 100, nullptr, nullptr},
        {"plain-text second attachment, associated", {.otherAttachment = "lieferschein.txt"}, 100, nullptr, nullptr},
        {"no output intent",
         {.outputIntent = false},
         3,
         "6.2.4.3",
         "DeviceRGB wird auf Seite 1 verwendet, aber das Dokument hat keine PDF/A-Ausgabebedingung"},
        {"font not embedded",
         {.unembeddedFont = true},
         3,
         "6.2.11.4.1",
         "Die Schrift „Helvetica“ auf Seite 1 ist nicht eingebettet"},
        {"JavaScript",
         {.openActionJavaScript = "app.alert('Zahlen!')"},
         3,
         "6.5.1",
         "Die Aktion „JavaScript“ in der Öffnungsaktion des Dokuments ist in PDF/A nicht erlaubt"},
        {"second attachment not associated",
         {.otherAttachment = "lieferschein.txt", .otherAttachmentAssociated = false},
         3,
         "6.8",
         "Die eingebettete Datei „lieferschein.txt“ ist keinem Objekt des Dokuments zugeordnet (/AF)"},
        {"XMP date not a date",
         {.xmpExtra =
              "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreateDate=\"gestern\"/>"},
         5,
         "6.6.2.3.1",
         "Die XMP-Eigenschaft xmp:CreateDate hat nicht den Werttyp Date: „gestern“ ist kein Date"},
        {"XMP title a plain text",
         {.xmpExtra =
              "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Rechnung</dc:title></rdf:Description>"},
         5,
         "6.6.2.3.1",
         "dc:title hat nicht den Werttyp Lang Alt: einfacher Wert statt Lang Alt"},
        {"invoice properties not described",
         {.describeProperties = false},
         5,
         "6.6.2.3.2",
         "Die XMP-Eigenschaft fx:DocumentType (urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#) ist weder vordefiniert noch in einem PDF/A-Erweiterungsschema beschrieben"},
        {"PDF/A-2", {.pdfaPart = "2"}, 3, "6.6.4", "Die XMP-Metadaten geben PDF/A-2 an, geprüft wird PDF/A-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Options are copied so that the invoice can be set without changing the table.
        HybridOptions o = c.options;
        o.xml = MakeCii();
        const int result = CheckPdf(MakeHybridPdf(o));
        EXPECT_EQ(checker.InvoiceStatus, static_cast<uint32_t>(c.status));
        // The conformant cases need result 4 and no error finding, and skip the checks below.
        if (c.status == 100) {
            EXPECT_EQ(result, 4) << checker.InvoiceStatusText;
            for (const auto& f : checker.InvoiceDocument->Findings())
                EXPECT_NE(f.severity, sx::Severity::Error) << f.rule << " " << f.message;
            continue;
        }
        EXPECT_EQ(result, 5);
        // Status 3 and 5 each have their own text; both come with result 5.
        EXPECT_EQ(checker.InvoiceStatusText,
                  c.status == 3 ? "non-conform to PDF/A-3" : "metadata is non-conform to PDF/A-3");
        bool named = false;
        for (const auto& f : checker.InvoiceDocument->Findings()) {
            named = named || (f.rule == c.rule && f.severity == sx::Severity::Error &&
                              f.message.find(c.message) != std::string::npos);
        }
        EXPECT_TRUE(named) << c.rule << " " << c.message;
    }

    // A faulty invoice in a PDF that breaks PDF/A: both stand in the findings.
    CheckPdf(MakeHybridPdf({.xml = MakeCii({.grandTotal = "118.00"}), .outputIntent = false}));
    EXPECT_EQ(checker.InvoiceStatus, 3u);
    std::set<std::string> rules;
    for (const auto& f : checker.InvoiceDocument->Findings()) rules.insert(f.rule);
    EXPECT_TRUE(rules.count("6.2.4.3"));
    EXPECT_TRUE(rules.count("BR-CO-15")) << ::testing::PrintToString(rules);
}

// einvoice-check as a script calls it.
TEST(EInvoiceCheckTool, ExitCodeFindingsAndDiagnostics) {
    TempDir dir;
    const fs::path tool = BuildDir() / "app" / "einvoice-check";
    WriteFile(dir / "gut.xml", MakeCii());
    WriteFile(dir / "fehler.xml", MakeCii({.grandTotal = "118.00"}));  // result 2, error findings
    const std::string whole = MakeHybridPdf({.xml = MakeCii()});
    WriteFile(dir / "gut.pdf", whole);
    WriteFile(dir / "kaputt.pdf", whole.substr(0, whole.size() / 2));
    auto path = [&](const char* name) { return (dir / name).string(); };
    const struct {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{path("gut.xml")}, 0},
        {{path("gut.xml"), path("gut.pdf")}, 0},
        {{"--json", path("gut.xml")}, 0},
        {{path("fehler.xml")}, 1},
        {{path("gut.xml"), path("fehler.xml")}, 1},
        {{path("gut.xml"), path("fehlt.xml")}, 1},
        {{path("kaputt.pdf")}, 1},
        {{}, 2},
        {{"--jsn", path("gut.xml")}, 2},
        {{"--render"}, 2},
        {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        std::string line;
        // The arguments are joined only to name the failing case.
        for (const auto& a : c.args) line += " " + a;
        EXPECT_EQ(RunProgram(tool, c.args).exitCode, c.exit) << line;
    }
    // The help text must document the exit codes, including 2 for a wrong call.
    const std::string help = RunProgram(tool, {"--help"}).out;
    EXPECT_NE(help.find("Exit-Code"), std::string::npos) << help;
    EXPECT_NE(help.find("2  falscher Aufruf"), std::string::npos) << help;

    // A FIFO without a telling extension neither blocks the tool.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A FIFO whose name has no extension must not block the tool, and it exits with 1.
    EXPECT_EQ(RunProgram(tool, {path("fifo")}).exitCode, 1);

    // The second file's line holds its own findings, not the first file's.
    const auto run = RunProgram(tool, {"--json", path("fehler.xml"), path("fehlt.xml"), path("kaputt.pdf")});
    std::vector<nlohmann::json> lines;
    std::istringstream out(run.out);
    for (std::string l; std::getline(out, l);) lines.push_back(nlohmann::json::parse(l));
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_FALSE(lines[0]["findings"].empty());
    EXPECT_EQ(lines[1]["file"], path("fehlt.xml"));
    EXPECT_EQ(lines[1]["result"], 3);
    ASSERT_EQ(lines[1]["findings"].size(), 1u) << lines[1].dump();
    EXPECT_EQ(lines[1]["findings"][0]["message"], "Die Datei gibt es nicht") << lines[1].dump();
    ASSERT_EQ(lines[2]["findings"].size(), 1u);
    EXPECT_FALSE(lines[2]["findings"][0].contains("detail"));

    // --verbose adds the library's words as a diagnostic.
    const auto verbose = nlohmann::json::parse(RunProgram(tool, {"--json", "--verbose", path("kaputt.pdf")}).out);
    // With --verbose the detail names the checked path; the text form prints it after "Diagnose:
    // ".
    EXPECT_NE(verbose["findings"][0]["detail"].get<std::string>().find(path("kaputt.pdf")), std::string::npos);
    EXPECT_NE(RunProgram(tool, {"--verbose", path("kaputt.pdf")}).out.find("Diagnose: "), std::string::npos);
}

// Why a file could not be checked, in German; a name that is no UTF-8 keeps
// its bytes in the JSON line, so that a script finds the file again.
TEST(EInvoiceCheckTool, NamesWhatCouldNotBeReadAndEveryFileName) {
    TempDir dir;
    const fs::path tool = BuildDir() / "app" / "einvoice-check";
    // The byte 0xFC makes the name invalid UTF-8.
    const std::string latin1Name = (dir / "Rechnung M\xfcller.xml").string();
    WriteFile(latin1Name, MakeCii());
    fs::create_directory(dir / "ordner.xml");
    const struct {
        std::string file;
        const char* reason;  // nullptr: a valid invoice
    } cases[] = {
        {(dir / "fehlt.pdf").string(), "Die Datei gibt es nicht"},
        {(dir / "fehlt.xml").string(), "Die Datei gibt es nicht"},
        {(dir / "ordner.xml").string(), "Der Pfad ist ein Verzeichnis, keine Datei"},
        {(dir / "fehlt" / "x.xml").string(), "Die Datei gibt es nicht"},
        {latin1Name, nullptr},
    };
    // Unreadable paths give one "DATEI" finding with the reason; the Latin-1 file is a valid
    // invoice without findings.
    for (const auto& c : cases) {
        const auto run = RunProgram(tool, {"--json", c.file});
        const auto line = nlohmann::json::parse(run.out);
        if (c.reason == nullptr) {
            EXPECT_EQ(line["result"], 2) << run.out;
            EXPECT_TRUE(line["findings"].empty()) << run.out;
        } else {
            ASSERT_EQ(line["findings"].size(), 1u) << run.out;
            EXPECT_EQ(line["findings"][0]["rule"], "DATEI");
            EXPECT_EQ(line["findings"][0]["message"], c.reason) << c.file;
        }
        // Only the name that is not UTF-8 is given as file_base64; decoding it must give back the
        // exact bytes of the path.
        EXPECT_EQ(line.contains("file_base64"), c.file == latin1Name) << run.out;
        if (line.contains("file_base64")) EXPECT_EQ(qdx::Base64Decode(line["file_base64"].get<std::string>()), c.file);
        else EXPECT_EQ(line["file"], c.file);
    }
}

// einvoice-check --pdfa: any PDF against the PDF/A part it claims, one JSON
// line per file, exit code 0 only when every file conforms.
TEST(EInvoiceCheckTool, PdfaMode) {
    TempDir dir;
    const fs::path tool = BuildDir() / "app" / "einvoice-check";
    WriteFile(dir / "a3.pdf", MakeHybridPdf({.xml = MakeCii()}));
    WriteFile(dir / "a2.pdf", MakeHybridPdf({.xml = MakeCii(), .pdfaPart = "2", .embed = false}));
    WriteFile(dir / "ohne-oi.pdf", MakeHybridPdf({.xml = MakeCii(), .outputIntent = false}));
    WriteFile(dir / "a1.pdf", MakeHybridPdf({.xml = MakeCii(), .pdfaPart = "1"}));
    WriteFile(dir / "schlicht.pdf", MakePlainPdf());
    WriteFile(dir / "text.pdf", "kein PDF");
    auto path = [&](const char* name) { return (dir / name).string(); };
    const struct {
        const char* file;
        const char* judged;  // null: none
        bool conform;
        const char* rule;  // a rule among the findings
    } cases[] = {
        {"a3.pdf", "3b", true, nullptr},
        {"a2.pdf", "2b", true, nullptr},
        {"ohne-oi.pdf", "3b", false, "6.2.4.3"},
        {"a1.pdf", nullptr, false, "6.6.4"},
        {"schlicht.pdf", nullptr, false, "6.6.2.1"},
        {"text.pdf", nullptr, false, "6.1.2"},
        {"fehlt.pdf", nullptr, false, "PDF"},
    };
    // All files go into one run, so the lines are expected in the order of the table.
    std::vector<std::string> args = {"--pdfa", "--json"};
    for (const auto& c : cases) args.push_back(path(c.file));
    const ProcessResult run = RunProgram(tool, args);
    // Exit code 1, since some of the files do not conform.
    EXPECT_EQ(run.exitCode, 1);
    std::istringstream out(run.out);
    std::vector<nlohmann::json> lines;
    for (std::string l; std::getline(out, l);) lines.push_back(nlohmann::json::parse(l));
    ASSERT_EQ(lines.size(), std::size(cases)) << run.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& c = cases[i];
        const nlohmann::json& line = lines[i];
        SCOPED_TRACE(c.file);
        EXPECT_EQ(line["file"], path(c.file));
        // pdfa is the part that was judged, or null where nothing could be judged against.
        EXPECT_EQ(line["pdfa"], c.judged ? nlohmann::json(c.judged) : nlohmann::json(nullptr));
        EXPECT_EQ(line["conform"], c.conform);
        // A case without a rule only needs well-formed findings; otherwise one of its findings
        // must carry that rule.
        bool named = c.rule == nullptr;
        for (const auto& f : line["findings"]) {
            EXPECT_TRUE(f.contains("severity") && f.contains("message")) << f.dump();
            named = named || f["rule"] == c.rule;
        }
        EXPECT_TRUE(named) << line.dump();
        if (c.conform) {
            EXPECT_TRUE(line["findings"].empty()) << line.dump();
        }
    }
    // The PDF/A-1 file states 1b as claimed while no part is judged.
    EXPECT_EQ(lines[3]["claimed"], "1b");

    // Exit codes, and the text form.
    EXPECT_EQ(RunProgram(tool, {"--pdfa", path("a3.pdf"), path("a2.pdf")}).exitCode, 0);
    // An option that --pdfa does not take makes the whole call wrong, whatever the files.
    EXPECT_EQ(RunProgram(tool, {"--pdfa", "--render", path("x.pdf"), path("a3.pdf")}).exitCode, 2);
    EXPECT_EQ(RunProgram(tool, {"--pdfa"}).exitCode, 2);
    const ProcessResult text = RunProgram(tool, {"--pdfa", path("a3.pdf"), path("ohne-oi.pdf")});
    EXPECT_NE(text.out.find(path("a3.pdf") + ": PDF/A-3b konform\n"), std::string::npos) << text.out;
    // The text form prints one line per file and indents the findings below a non-conforming one.
    EXPECT_NE(text.out.find(path("ohne-oi.pdf") + ": PDF/A-3b nicht konform\n  [error] 6.2.4.3 DeviceRGB"),
              std::string::npos)
        << text.out;
}

// The toolkit loads its QPDF part with the first PDF: without that module,
// XML invoices are checked as ever and a PDF gets an error that says why.
TEST(EInvoiceCheckTool, WithoutItsPdfPartTheToolkitStillChecksXml) {
    // A copy of the tool and its lib folder without the PDF module, so the module fails to load
    // while the XML part is unchanged.
    TempDir dir;
    const fs::path app = dir / "app";
    fs::create_directories(app);
    fs::copy_file(BuildDir() / "app" / "einvoice-check", app / "einvoice-check");
    fs::copy(BuildDir() / "app" / "lib", app / "lib", fs::copy_options::recursive);
    // ASSERT on remove makes sure the module existed, so the test does not pass because it was
    // never there.
    ASSERT_TRUE(fs::remove(app / "lib" / "softXpansion" / "pdf-xpansion-pdf.so"));
    WriteFile(dir / "r.xml", MakeCii());
    WriteFile(dir / "h.pdf", MakeHybridPdf({.xml = MakeCii()}));
    const ProcessResult r =
        RunProgram(app / "einvoice-check", {"--json", (dir / "r.xml").string(), (dir / "h.pdf").string()});
    std::istringstream out(r.out);
    std::vector<nlohmann::json> lines;
    for (std::string l; std::getline(out, l);) lines.push_back(nlohmann::json::parse(l));
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0]["result"], 2);
    // The XML invoice is still read with result 2; the PDF gets result 5 with a status that says
    // the PDF module could not be loaded.
    EXPECT_EQ(lines[1]["result"], 5);
    EXPECT_NE(lines[1]["status"].get<std::string>().find("PDF-Modul nicht ladbar"), std::string::npos) << r.out;
}

TEST(EInvoiceSummary, FormatInvoiceDate) {
    // The first, second and fourth values become year, month and day; the third does not appear in
    // the text.
    EXPECT_EQ(einv::FormatInvoiceDate({2024, 3, 4, 7, 0, 0, 0, 0}), "2024-03-07");
    // All-zero input still gives the full zero-padded form.
    EXPECT_EQ(einv::FormatInvoiceDate({}), "0000-00-00");
    // A year of more than four digits is written in full, not cut.
    EXPECT_EQ(einv::FormatInvoiceDate({12345, 12, 0, 31, 0, 0, 0, 0}), "12345-12-31");
}

TEST_F(EInvoiceTest, SummaryRules) {
    // A type code maps to Rechnung or Gutschrift; codes without a mapping leave the DocumentType
    // key out.
    const struct {
        std::string typeCode;
        const char* expected;  // null: no pair
    } types[] = {{"380", "Rechnung"}, {"381", "Gutschrift"}, {"389", "Rechnung"}, {"261", "Gutschrift"},
                 {"326", "Rechnung"}, {"0", nullptr},        {"999", nullptr}};
    for (const auto& t : types) {
        CheckXml(MakeCii({.typeCode = t.typeCode}));
        const auto s = Summary();
        if (t.expected) {
            EXPECT_EQ(s.at("DocumentType"), t.expected) << t.typeCode;
        } else {
            EXPECT_FALSE(s.count("DocumentType")) << t.typeCode;
        }
    }

    // Amounts are written with two decimals: 1234.5 gives "1234.50", -12 gives "-12.00".
    CheckXml(MakeCii({.grandTotal = "1234.5"}));
    auto s = Summary();
    EXPECT_EQ(s.at("GrandTotalAmount"), "1234.50");
    EXPECT_EQ(s.at("Iban"), "DE02120300000000202051");
    EXPECT_EQ(s.at("Bic"), "BYLADEM1001");
    EXPECT_EQ(s.at("InvoiceDate"), "2024-03-07");
    EXPECT_EQ(s.at("Receiver"), "Kunde AG");
    EXPECT_EQ(s.at("CustomerId"), "K-77");
    CheckXml(MakeCii({.grandTotal = "-12"}));
    EXPECT_EQ(Summary().at("GrandTotalAmount"), "-12.00");

    // VA then FC: both; a third registration is never looked at; a second
    // of the same kind is left out.
    CheckXml(MakeCii({.sellerTaxRegistrations = {{"VA", "DE1"}, {"FC", "201/1"}, {"VA", "DE3"}}}));
    s = Summary();
    EXPECT_EQ(s.at("SenderVatId"), "DE1");
    EXPECT_EQ(s.at("TaxNumber"), "201/1");
    // Two VA registrations: the first one is kept.
    CheckXml(MakeCii({.sellerTaxRegistrations = {{"VA", "DE1"}, {"VA", "DE2"}}}));
    EXPECT_EQ(Summary().at("SenderVatId"), "DE1");
    // An unknown scheme fills neither key.
    CheckXml(MakeCii({.sellerTaxRegistrations = {{"XX", "1"}}}));
    s = Summary();
    EXPECT_FALSE(s.count("SenderVatId") || s.count("TaxNumber"));

    // An account known only by a proprietary identifier has no IBAN.
    CheckXml(MakeCii({.iban = "4711-0815", .accountIdElement = "ProprietaryID"}));
    s = Summary();
    EXPECT_FALSE(s.count("Iban")) << s["Iban"];
    EXPECT_EQ(s.at("Bic"), "BYLADEM1001");

    // Without payment means and buyer the four keys that come from them are absent, not empty.
    CheckXml(MakeCii({.withPaymentMeans = false, .withBuyer = false}));
    s = Summary();
    for (const char* key : {"Iban", "Bic", "Receiver", "CustomerId"}) EXPECT_FALSE(s.count(key)) << key;
}

// One line per outcome part, so that a difference names what differs.
std::string Describe(const einv::CheckOutcome& o) {
    // One line per part, so a failed string comparison shows the line that differs.
    std::string text = "result " + std::to_string(einv::Number(o.result)) + "\nstatus " + o.statusText + "\n";
    // The standard is written only when the outcome has one.
    if (o.standard) text += "standard " + std::to_string(*o.standard) + "\n";
    for (const auto& [key, value] : o.summary) text += "summary " + key + ": " + value + "\n";
    for (const auto& f : o.findings) {
        // Each finding with its severity name, message, path and line, so a different number in a
        // message shows up.
        text += "finding " + f.rule + " " + std::string(sx::SeverityName(f.severity)) + " " + f.message + " @" +
                f.path + ":" + std::to_string(f.line) + "\n";
    }
    return text;
}

// Every shared example, unit test document and hybrid: the same result,
// status, summary and findings (with their German numbers) under every
// locale. A German desktop once rejected valid invoices because a number
// parser followed the decimal comma.
TEST_F(EInvoiceTest, EveryVerdictIsTheSameUnderEveryLocale) {
    // Collects every file of a known kind from the three shared folders, checks them under each
    // locale and compares with the first locale's description of the same file.
    REQUIRE_SHARED();
    std::vector<fs::path> files;
    for (const char* folder : {"examples", "hybrids", "unit-tests"}) {
        for (const auto& entry : fs::recursive_directory_iterator(SharedEInvoiceDir() / folder)) {
            if (DocumentKindOf(entry.path().string()) != DocumentKind::None) files.push_back(entry.path());
        }
    }
    // Sorted so that the files are checked in the same order under every locale.
    std::sort(files.begin(), files.end());
    // A floor on the count keeps missing shared data from passing with nothing compared.
    ASSERT_GE(files.size(), 400u);
    std::map<fs::path, std::string> first;
    for (const std::string& name : NumberLocales()) {
        ScopedLocale locale(name);
        for (const fs::path& file : files) {
            const std::string seen = Describe(checker.Check(file.string(), DocumentKindOf(file.string())));
            // emplace keeps the first locale's text and reports an existing entry for every later
            // locale.
            const auto [known, added] = first.emplace(file, seen);
            if (!added) {
                EXPECT_EQ(seen, known->second) << file << " under " << name << " against " << NumberLocales()[0];
            }
        }
        // Released after each locale, so no objects from one locale's run are left for the next.
        checker.ReleaseCheckObjects();
    }
}

// Amounts, quantities, rates and dates of a rendering are the same text
// under every locale.
TEST_F(EInvoiceTest, RenderingsAreTheSameUnderEveryLocale) {
    // Each example is rendered to PDF under each locale and its text is extracted with pdftotext;
    // every extraction must equal the first one.
    REQUIRE_SHARED();
    const char* examples[] = {"examples/en16931/cii/CII_example1.xml", "examples/en16931/ubl/ubl-tc434-example2.xml",
                              "examples/en16931/cii/CII_example5.xml"};
    for (const char* example : examples) {
        std::string first;
        for (const std::string& name : NumberLocales()) {
            ScopedLocale locale(name);
            const fs::path pdf = dir / "rendering.pdf";
            einv::RenderXmlInvoice((SharedEInvoiceDir() / example).string(), pdf.string(),
                                   BuildDir() / "app" / "lib" / "softXpansion" / "");
            // pdftotext -layout keeps the column layout, and "-" writes the text to standard
            // output.
            const std::string text = RunProgram("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"}).out;
            // The word Rechnung must appear, so an empty or failed rendering is not compared as
            // equal.
            ASSERT_NE(text.find("Rechnung"), std::string::npos) << example << " under " << name << ":\n" << text;
            if (first.empty()) {
                first = text;
            } else {
                EXPECT_EQ(text, first) << example << " under " << name;
            }
        }
    }
}

TEST_F(EInvoiceTest, AmountsKeepADecimalPointUnderEveryLocale) {
    // Under every locale, 1234.5 gives "1234.50" and -12 gives "-12.00", with a decimal point.
    for (const std::string& name : NumberLocales()) {
        ScopedLocale locale(name);
        CheckXml(MakeCii({.grandTotal = "1234.5"}));
        EXPECT_EQ(Summary().at("GrandTotalAmount"), "1234.50") << name;
        CheckXml(MakeCii({.grandTotal = "-12"}));
        EXPECT_EQ(Summary().at("GrandTotalAmount"), "-12.00") << name;
    }
}

}  // namespace
