// XML Schema validation of CII and UBL invoices: the verdict equals the
// official one (xmllint --schema on the same schemas) on every shared example
// and unit test, findings read in German with the line, and the schema loader
// reads nothing but the shipped schema files.
#include "InvoiceFixtures.h"
#include "OfficialVerdicts.h"
#include "TestSupport.h"
#include "xml/SchemaValidator.h"
#include "xml/XmlAnalysis.h"
#include "xml/XmlDoc.h"

#include <gtest/gtest.h>
#include <libxml/parserInternals.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

using namespace qdxtest;
using sx::xml::Schema;

namespace {

// A small schema-valid UBL invoice, one element per line.
const std::string kMiniUbl = R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
 <cbc:CustomizationID>urn:cen.eu:en16931:2017</cbc:CustomizationID>
 <cbc:ID>R-2024-001</cbc:ID>
 <cbc:IssueDate>2024-03-07</cbc:IssueDate>
 <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
 <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
 <cac:AccountingSupplierParty><cac:Party>
  <cac:PartyName><cbc:Name>Lieferant GmbH</cbc:Name></cac:PartyName>
 </cac:Party></cac:AccountingSupplierParty>
 <cac:AccountingCustomerParty><cac:Party>
  <cac:PartyName><cbc:Name>Kunde AG</cbc:Name></cac:PartyName>
 </cac:Party></cac:AccountingCustomerParty>
 <cac:LegalMonetaryTotal>
  <cbc:LineExtensionAmount currencyID="EUR">100.00</cbc:LineExtensionAmount>
  <cbc:PayableAmount currencyID="EUR">119.00</cbc:PayableAmount>
 </cac:LegalMonetaryTotal>
 <cac:InvoiceLine>
  <cbc:ID>1</cbc:ID>
  <cbc:InvoicedQuantity unitCode="HUR">1</cbc:InvoicedQuantity>
  <cbc:LineExtensionAmount currencyID="EUR">100.00</cbc:LineExtensionAmount>
  <cac:Item><cbc:Name>Beratung</cbc:Name></cac:Item>
 </cac:InvoiceLine>
</Invoice>
)";

// Replaces every occurrence and resumes the search just past the inserted text, so a replacement
// that contains `from` is not scanned again; for example ReplacedAll("aa", "a", "ab") finds 0,
// makes "aba", searches again from 2, makes "abab", then searches from 4 and stops.
std::string ReplacedAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The same invoice as a UBL credit note.
std::string MiniCreditNote() {
    // Only the default namespace ends in "xsd:Invoice-2"; the cac and cbc namespace URIs do not
    // contain it, so they stay as they are.
    std::string s = ReplacedAll(kMiniUbl, "xsd:Invoice-2", "xsd:CreditNote-2");
    // The root start and end tags each occur once, so a single replacement is enough for each.
    s = Replaced(Replaced(s, "<Invoice ", "<CreditNote "), "</Invoice>", "</CreditNote>");
    // The start tag and its value are changed first, so the code becomes 381; the remaining
    // closing tag is then renamed. Running the plain rename first would leave no
    // "InvoiceTypeCode>380" to find, and the code would stay 380.
    s = ReplacedAll(Replaced(s, "InvoiceTypeCode>380", "CreditNoteTypeCode>381"), "InvoiceTypeCode>",
                    "CreditNoteTypeCode>");
    // Renames the line element and its quantity in both start and end tags.
    return ReplacedAll(ReplacedAll(s, "InvoiceLine>", "CreditNoteLine>"), "InvoicedQuantity", "CreditedQuantity");
}

// 1-based line of the first occurrence of `text`.
int LineOf(const std::string& doc, const std::string& text) {
    // A missing text is reported as a test failure that names the text.
    const size_t at = doc.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    // Counts the newlines before the match and adds one; text that starts the third line has two
    // newlines before it, giving 3.
    return 1 + static_cast<int>(std::count(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Parses and validates against the schema the document selects; an input that does not parse
// records a test failure and yields a default SchemaCheck.
sx::xml::SchemaCheck Check(const std::string& bytes) {
    sx::xml::DocPtr doc = sx::xml::Parse(bytes);
    if (!doc) {
        ADD_FAILURE() << "not well-formed";
        return {};
    }
    return sx::xml::ValidateSchema(doc.get());
}

// The schema verdict on a file as the official pipeline has it: a file that
// does not parse is not schema-valid.
bool SchemaValid(const fs::path& file) {
    // A file that does not parse counts as not schema-valid.
    sx::xml::DocPtr doc = sx::xml::Parse(ReadFile(file));
    if (!doc) return false;
    const sx::xml::SchemaCheck check = sx::xml::ValidateSchema(doc.get());
    // Both flags are required, so a document for which no schema applies (checked false) also
    // counts as not schema-valid.
    return check.checked && check.valid;
}

// Each fixture must map to its own schema and pass it with no findings.
TEST(Schema, FixturesAreSchemaValidAndPickTheirSchema) {
    // One row per fixture: a trace label, the XML and the schema SchemaFor must choose.
    const struct {
        const char* name;
        std::string xml;
        Schema schema;
    } cases[] = {
        {"CII", MakeCii(), Schema::CiiD16B},
        {"UBL Invoice", kMiniUbl, Schema::UblInvoice},
        {"UBL CreditNote", MiniCreditNote(), Schema::UblCreditNote},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sx::xml::DocPtr doc = sx::xml::Parse(c.xml);
        ASSERT_TRUE(doc);
        // The one-argument ValidateSchema below is expected to use this same choice.
        EXPECT_EQ(sx::xml::SchemaFor(doc.get()), c.schema);
        const sx::xml::SchemaCheck check = sx::xml::ValidateSchema(doc.get());
        EXPECT_TRUE(check.checked);
        EXPECT_TRUE(check.valid);
        // The message after << is built only when the check fails, that is when findings is
        // non-empty, so front() is not reached on an empty list.
        EXPECT_TRUE(check.findings.empty()) << check.findings.front().message;
    }
    // A credit note is no invoice: the schema is chosen by the root, not the content.
    sx::xml::DocPtr creditNote = sx::xml::Parse(MiniCreditNote());
    // An explicit schema overrides the one the root selects, so the credit note is judged against
    // the invoice schema and fails.
    EXPECT_FALSE(sx::xml::ValidateSchema(creditNote.get(), Schema::UblInvoice).valid);
}

// A ZUGFeRD 1 root maps to Schema::None, and validation then neither checks nor reports anything.
TEST(Schema, Zugferd1HasNoSchemaHere) {
    const std::string zf1 = R"(<?xml version="1.0"?>
<rsm:CrossIndustryDocument xmlns:rsm="urn:ferd:CrossIndustryDocument:invoice:1p0"><rsm:Anything/></rsm:CrossIndustryDocument>)";
    sx::xml::DocPtr doc = sx::xml::Parse(zf1);
    ASSERT_TRUE(doc);
    EXPECT_EQ(sx::xml::SchemaFor(doc.get()), Schema::None);
    const sx::xml::SchemaCheck check = sx::xml::ValidateSchema(doc.get());
    // Unchecked is not invalid: no finding is produced for a format without a schema.
    EXPECT_FALSE(check.checked);
    EXPECT_TRUE(check.findings.empty());
}

// Typical schema errors, made from valid invoices: the German text, the line
// and the place of the first finding.
TEST(Schema, FindingsNameTheFaultInGermanWithTheLine) {
    const std::string cii = MakeCii();
    const std::string ubl = kMiniUbl;
    // One row per fault: a trace label, the broken XML, the text that locates the expected line,
    // and the expected start of the message.
    const struct {
        const char* name;
        std::string xml;
        std::string lineOf;  // text on the line the finding must name
        std::string message;  // without the line
    } cases[] = {
        {"element out of order",
         Replaced(cii, "<ram:ID>R-2024-001</ram:ID><ram:TypeCode>380</ram:TypeCode>",
                  "<ram:TypeCode>380</ram:TypeCode><ram:ID>R-2024-001</ram:ID>"),
         "<rsm:ExchangedDocument>", "Element ram:TypeCode ist an dieser Stelle nicht erlaubt; erwartet: ram:ID"},
        {"missing mandatory group at the end",
         Replaced(Replaced(cii, "<ram:ApplicableHeaderTradeSettlement>", "<!--"),
                  "</ram:ApplicableHeaderTradeSettlement>", "-->"),
         "<rsm:SupplyChainTradeTransaction>",
         "Pflichtelement ram:ApplicableHeaderTradeSettlement fehlt in rsm:SupplyChainTradeTransaction"},
        {"missing mandatory group in between",
         Replaced(Replaced(cii, "<rsm:ExchangedDocumentContext>", "<!--"), "</rsm:ExchangedDocumentContext>", "-->"),
         "<rsm:ExchangedDocument>",
         "Element rsm:ExchangedDocument ist an dieser Stelle nicht erlaubt; erwartet: rsm:ExchangedDocumentContext"},
        {"text in an amount", Replaced(cii, "<ram:GrandTotalAmount>119.00<", "<ram:GrandTotalAmount>abc<"),
         "<ram:GrandTotalAmount>",
         "Wert \"abc\" ist kein gültiger Wert für den Typ decimal (Element ram:GrandTotalAmount"},
        {"unknown element", Replaced(cii, "<ram:LineID>1</ram:LineID>", "<ram:LineID>1</ram:LineID><ram:Foo/>"),
         "<ram:Foo/>",
         "Element ram:Foo ist an dieser Stelle nicht erlaubt; erwartet: ram:ParentLineID, ram:LineStatusCode, "
         "ram:LineStatusReasonCode, ram:IncludedNote"},
        {"unknown attribute", Replaced(cii, "<ram:TypeCode>380<", "<ram:TypeCode foo=\"1\">380<"), "<ram:TypeCode foo",
         "Attribut foo ist an Element ram:TypeCode nicht erlaubt"},
        {"text where only elements belong", Replaced(cii, "<ram:SellerTradeParty>", "<ram:SellerTradeParty>Lieferant"),
         "<ram:SellerTradeParty>", "Element ram:SellerTradeParty darf keinen Text enthalten, nur Unterelemente"},
        {"element inside a value",
         Replaced(cii, "<ram:ID>R-2024-001</ram:ID>", "<ram:ID>R-2024-001<ram:Name/></ram:ID>"), "<ram:ID>R-2024-001<",
         "Element ram:ID darf nur einen Wert enthalten, keine Unterelemente"},
        {"UBL missing attribute", Replaced(ubl, "<cbc:PayableAmount currencyID=\"EUR\">", "<cbc:PayableAmount>"),
         "<cbc:PayableAmount>", "Pflichtattribut currencyID fehlt an Element cbc:PayableAmount"},
        {"UBL date in another format", Replaced(ubl, "2024-03-07", "07.03.2024"), "<cbc:IssueDate>",
         "Wert \"07.03.2024\" ist kein gültiger Wert für den Typ date (Element cbc:IssueDate"},
        {"UBL quantity in words",
         Replaced(ubl, "<cbc:InvoicedQuantity unitCode=\"HUR\">1<", "<cbc:InvoicedQuantity unitCode=\"HUR\">eins<"),
         "<cbc:InvoicedQuantity",
         "Wert \"eins\" ist kein gültiger Wert für den Typ decimal (Element cbc:InvoicedQuantity"},
        {"UBL mandatory child missing", Replaced(ubl, "<cac:Item><cbc:Name>Beratung</cbc:Name></cac:Item>", ""),
         "<cac:InvoiceLine>",
         "In cac:InvoiceLine fehlt ein Pflichtelement; erwartet: unter anderem cbc:TaxPointDate, "
         "cbc:AccountingCostCode, cbc:AccountingCost, cbc:PaymentPurposeCode, cbc:FreeOfChargeIndicator, "
         "cac:InvoicePeriod, cac:OrderLineReference, cac:DespatchLineReference, cac:ReceiptLineReference, "
         "cac:BillingReference (Zeile"},
        {"UBL mandatory child missing after the optional ones",
         Replaced(ubl, "<cbc:PayableAmount currencyID=\"EUR\">119.00</cbc:PayableAmount>", ""),
         "<cac:LegalMonetaryTotal>",
         "In cac:LegalMonetaryTotal fehlt ein Pflichtelement; erwartet: cbc:TaxExclusiveAmount, "
         "cbc:TaxInclusiveAmount, cbc:AllowanceTotalAmount, cbc:ChargeTotalAmount, cbc:PrepaidAmount, "
         "cbc:PayableRoundingAmount, cbc:PayableAmount (Zeile"},
    };
    // Only the first finding is compared in each case; later ones may follow from the first fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sx::xml::SchemaCheck check = Check(c.xml);
        EXPECT_TRUE(check.checked);
        EXPECT_FALSE(check.valid);
        ASSERT_FALSE(check.findings.empty());
        const sx::Finding& f = check.findings.front();
        // The expected line is where the given text first occurs; in the ordering cases this is
        // the line of an enclosing or following element, not necessarily the line of the element
        // that was moved.
        const int line = LineOf(c.xml, c.lineOf);
        EXPECT_EQ(f.rule, "XSD");
        EXPECT_EQ(f.severity, sx::Severity::Error);
        EXPECT_EQ(f.line, line);
        // rfind with position 0 is a prefix test, because the message goes on after the given
        // text, for example with the line.
        EXPECT_EQ(f.message.rfind(c.message, 0), 0u) << f.message;
        // The line also appears inside the message as "Zeile N)", which is what the text output
        // shows to a reader.
        EXPECT_NE(f.message.find("Zeile " + std::to_string(line) + ")"), std::string::npos) << f.message;
        // The place is an absolute path beginning at the root.
        EXPECT_EQ(f.path.rfind("/", 0), 0u) << f.path;
    }
}

// A schema error makes the whole analysis "XML invalid" and comes first among the findings, with
// its line.
TEST(Schema, AnalysisCountsSchemaErrorsAsErrorsFirst) {
    // "1.19,00" is not a decimal, so the amount fails its type.
    const std::string bad = Replaced(MakeCii(), "<ram:GrandTotalAmount>119.00<", "<ram:GrandTotalAmount>1.19,00<");
    const sx::xml::XmlAnalysis a = sx::xml::AnalyzeXml(bad);
    EXPECT_EQ(a.status, sx::einv_status_err_xml_inv);
    ASSERT_FALSE(a.findings.empty());
    EXPECT_EQ(a.findings.front().rule, "XSD");
    EXPECT_EQ(a.findings.front().line, LineOf(bad, "<ram:GrandTotalAmount>"));

    // A valid invoice must yield status valid and no XSD finding at all.
    const sx::xml::XmlAnalysis good = sx::xml::AnalyzeXml(MakeCii());
    EXPECT_EQ(good.status, sx::einv_status_valid);
    for (const auto& f : good.findings) EXPECT_NE(f.rule, "XSD") << f.message;

    // The first "<cbc:ID>1</cbc:ID>" is the invoice line's ID; the invoice's own ID has a
    // different value, so removing this one drops a mandatory element of the line.
    const sx::xml::XmlAnalysis ubl = sx::xml::AnalyzeXml(Replaced(kMiniUbl, "<cbc:ID>1</cbc:ID>", ""));
    EXPECT_EQ(ubl.status, sx::einv_status_err_xml_inv);
    ASSERT_FALSE(ubl.findings.empty());
    EXPECT_EQ(ubl.findings.front().rule, "XSD");
}

// 35 faulty notes give 35 errors; only kMaxSchemaFindings of them are listed, plus one summary
// finding, and "15 weitere" follows from a limit of 20, since 35 - 20 = 15.
TEST(Schema, ListsTheFirstTwentyErrorsAndCountsTheRest) {
    std::string notes;
    // Each note has a valid content followed by an unknown element, which is one schema error per
    // note, each on its own line.
    for (int i = 0; i < 35; ++i)
        notes += "<ram:IncludedNote><ram:Content>x</ram:Content><ram:Bad/></ram:IncludedNote>\n";
    // The newline after the insertion point makes the first note begin on a line of its own, so
    // its line can be found with LineOf.
    const std::string xml = Replaced(MakeCii(), "</ram:IssueDateTime>", "</ram:IssueDateTime>\n" + notes);
    const sx::xml::SchemaCheck check = Check(xml);
    EXPECT_FALSE(check.valid);
    EXPECT_EQ(check.errorCount, 35u);
    ASSERT_EQ(check.findings.size(), sx::xml::kMaxSchemaFindings + 1);
    EXPECT_EQ(check.findings[0].line, LineOf(xml, "<ram:IncludedNote>"));
    // One note per line, so the twentieth finding lies 19 lines after the first.
    EXPECT_EQ(check.findings[19].line, check.findings[0].line + 19);
    EXPECT_EQ(check.findings.back().rule, "XSD");
    // The summary is the last entry and carries the XSD rule like the others.
    EXPECT_EQ(check.findings.back().message, "… und 15 weitere Schemafehler");
}

// 70000 blank lines put the faulty amount beyond 65535, the largest value a 16-bit line field can
// hold; the finding must still give the exact line.
TEST(Schema, LinesBeyond65535AreCountedRight) {
    const std::string xml =
        Replaced(MakeCii(), "<ram:GrandTotalAmount>119.00<", std::string(70000, '\n') + "<ram:GrandTotalAmount>abc<");
    const sx::xml::SchemaCheck check = Check(xml);
    ASSERT_FALSE(check.findings.empty());
    EXPECT_EQ(check.findings.front().line, LineOf(xml, "<ram:GrandTotalAmount>"));
    // Makes sure the fault really lies beyond the 16-bit range.
    EXPECT_GT(check.findings.front().line, 70000);
}

// Compiled once, shared by threads that validate at the same time.
TEST(Schema, ThreadsValidateConcurrently) {
    const std::string good[] = {MakeCii(), kMiniUbl, MiniCreditNote()};
    // "gestern" is not a date, so this invoice must fail.
    const std::string bad = Replaced(kMiniUbl, "2024-03-07", "gestern");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Every fourth round (i = 3, 7, 11, ...) takes the bad invoice; the others rotate
                // through the good ones by (t + i) % 3, so thread 0 takes good[1] at i = 4.
                const std::string& xml = (i % 4 == 3) ? bad : good[(t + i) % 3];
                sx::xml::DocPtr doc = sx::xml::Parse(xml);
                const bool valid = sx::xml::ValidateSchema(doc.get()).valid;
                // The bad document is recognised by its address, not by its content, because xml
                // refers either to bad or to an element of good.
                if (valid != (&xml != &bad)) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- the official verdict (xmllint --schema on the same schemas) ---------------

// The schema verdict of every case of a list is the official one; `count` cases.
void ExpectOfficialSchemaVerdicts(const std::vector<OfficialCase>& cases, size_t count) {
    for (const OfficialCase& c : cases) EXPECT_EQ(SchemaValid(c.path), c.verdict["xsd_ok"].get<bool>()) << c.file;
    EXPECT_EQ(cases.size(), count);
}

TEST(Schema, EveryUnitTestHasTheOfficialSchemaVerdict) {
    if (!HaveSharedData()) GTEST_SKIP() << "no shared data";
    // The number of unit tests in the shared data with an official verdict.
    ExpectOfficialSchemaVerdicts(OfficialUnitTests(), 1140u);
}

TEST(Schema, EveryExampleHasTheOfficialSchemaVerdict) {
    if (!HaveSharedData()) GTEST_SKIP() << "no shared data";
    // The number of shared examples with an official verdict.
    ExpectOfficialSchemaVerdicts(OfficialExamples(), 149u);
}

// Mutants of valid invoices (elements removed, doubled, swapped, values and
// attributes changed), judged by xmllint --schema on the unchanged shipped
// schema files and by the toolkit: both verdicts must agree on every one.
class Mutator {
public:
    // A fixed seed gives the same sequence of mutants on every run.
    explicit Mutator(unsigned seed) : random_(seed) {}

    // Parses the input, picks one element below the root at random and changes it according to
    // kind % 8, then serialises the tree again; the root itself is never picked.
    std::string Mutate(const std::string& xml, int kind) {
        sx::xml::DocPtr doc = sx::xml::Parse(xml);
        std::vector<xmlNode*> elements;
        Collect(xmlDocGetRootElement(doc.get()), elements);
        // A root without child elements leaves nothing to change, so the input is returned
        // unchanged.
        if (elements.empty()) return xml;
        xmlNode* e = elements[Pick(elements.size())];
        switch (kind % 8) {
            case 0:  // remove
                xmlUnlinkNode(e);
                // The node is unlinked first so that freeing it does not leave its parent pointing
                // at it.
                xmlFreeNode(e);
                break;
            case 1:  // twice
                // The third argument 1 copies the whole subtree, and the copy is placed right
                // after the original.
                xmlAddNextSibling(e, xmlDocCopyNode(e, doc.get(), 1));
                break;
            case 2:  // swapped with the next element
                // Text and comment siblings are skipped; if no later element exists, nothing
                // changes.
                for (xmlNode* n = e->next; n != nullptr; n = n->next) {
                    if (n->type == XML_ELEMENT_NODE) {
                        xmlUnlinkNode(n);
                        // Placing the next element before e swaps the two.
                        xmlAddPrevSibling(e, n);
                        break;
                    }
                }
                break;
            case 3:  // a word where a value was
                // A leaf loses its value; an element with children gets an unknown child in its
                // own namespace.
                if (IsLeaf(e)) xmlNodeSetContent(e, BAD_CAST "abc");
                else xmlNewChild(e, e->ns, BAD_CAST "Unbekannt", nullptr);
                break;
            case 4:  // an attribute more
                // Adds foo, or overwrites it if it is already there.
                xmlSetProp(e, BAD_CAST "foo", BAD_CAST "1");
                break;
            case 5:  // the attributes gone
                while (e->properties != nullptr) xmlRemoveProp(e->properties);
                break;
            case 6:  // empty
                // A leaf becomes empty; an element with children gets text mixed into its element
                // content.
                if (IsLeaf(e)) xmlNodeSetContent(e, BAD_CAST "");
                else xmlAddChild(e, xmlNewText(BAD_CAST "Text"));
                break;
            case 7:  // moved to the end of its parent
                // Only element parents are used; if e is already the last child, the document
                // stays as it was.
                if (e->parent != nullptr && e->parent->type == XML_ELEMENT_NODE) {
                    xmlNode* parent = e->parent;
                    xmlUnlinkNode(e);
                    xmlAddChild(parent, e);
                }
                break;
        }
        xmlChar* out = nullptr;
        int size = 0;
        // libxml2 allocates the serialised buffer, so it is released with xmlFree once it has been
        // copied into the string.
        xmlDocDumpMemory(doc.get(), &out, &size);
        std::string result(reinterpret_cast<const char*>(out), static_cast<size_t>(size));
        xmlFree(out);
        return result;
    }

private:
    // An element counts as a leaf when it has no child element; text and comments do not change
    // that.
    static bool IsLeaf(const xmlNode* e) {
        for (const xmlNode* c = e->children; c != nullptr; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) return false;
        }
        return true;
    }
    // Depth-first in document order, children after their parent; the starting node itself is not
    // added.
    static void Collect(xmlNode* parent, std::vector<xmlNode*>& out) {
        for (xmlNode* c = parent->children; c != nullptr; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            out.push_back(c);
            Collect(c, out);
        }
    }
    // Uniform over [0, n - 1]; n is never zero here because Mutate returns early on an empty list.
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    std::mt19937 random_;
};

// Each mutant gets our verdict and the xmllint verdict, and the two must be equal.
TEST(Schema, VerdictEqualsXmllintOnMutants) {
    const fs::path xmllint = "/usr/bin/xmllint";
    ASSERT_TRUE(fs::exists(xmllint)) << "xmllint missing: scripts/install-deps.sh installs libxml2-utils";
    // The three built-in fixtures are always used; each of the four shared examples is added only
    // if it exists.
    std::vector<std::string> seeds = {MakeCii(), kMiniUbl, MiniCreditNote()};
    if (HaveSharedData()) {
        for (const char* example :
             {"examples/en16931/cii/CII_example1.xml", "examples/en16931/ubl/ubl-tc434-example1.xml",
              "examples/en16931/ubl/ubl-tc434-creditnote1.xml", "examples/en16931/cii/CII_business_example_Z.xml"}) {
            if (fs::exists(SharedEInvoiceDir() / example)) seeds.push_back(ReadFile(SharedEInvoiceDir() / example));
        }
    }
    TempDir tmp;
    // A fixed seed makes the mutants, and so any disagreement, reproducible.
    Mutator mutator(20240307);
    std::map<Schema, std::vector<std::string>> files;
    std::map<std::string, bool> ours;
    int n = 0;
    for (const std::string& seed : seeds) {
        // 64 mutants per seed, so each of the 8 kinds is applied 8 times, to randomly picked
        // elements.
        for (int kind = 0; kind < 8 * 8; ++kind) {
            const std::string xml = mutator.Mutate(seed, kind);
            sx::xml::DocPtr doc = sx::xml::Parse(xml);
            // Mutants are serialised from a parsed tree, so each one must parse again.
            ASSERT_TRUE(doc);
            const fs::path file = tmp / ("m" + std::to_string(n++) + ".xml");
            WriteFile(file, xml);
            // Files are grouped by schema, so that each schema needs only one xmllint run over all
            // of its files.
            files[sx::xml::SchemaFor(doc.get())].push_back(file.string());
            const sx::xml::SchemaCheck check = sx::xml::ValidateSchema(doc.get());
            ours[file.string()] = check.valid;
            // A valid verdict must come with no findings, and an invalid one with at least one.
            EXPECT_EQ(check.valid, check.findings.empty()) << file;
        }
    }
    const fs::path schemas = BuildDir() / "app" / "lib" / "softXpansion" / "schemas";
    size_t compared = 0, invalid = 0;
    for (const auto& [schema, list] : files) {
        // A None group would have no schema file to hand to xmllint.
        ASSERT_NE(schema, Schema::None);
        // The shell merges stderr into stdout and then replaces itself with xmllint, taking $0 as
        // the program and the remaining arguments as its own; the per-file verdict lines are read
        // from the merged output.
        std::vector<std::string> args = {"-c",
                                         "exec 2>&1; exec \"$0\" \"$@\"",
                                         xmllint.string(),
                                         "--noout",
                                         "--schema",
                                         (schemas / sx::xml::SchemaEntry(schema)).string()};
        args.insert(args.end(), list.begin(), list.end());
        const ProcessResult r = RunProgram("/bin/sh", args);
        for (const std::string& file : list) {
            // Each file must appear with exactly one of the two verdict lines; a file with neither
            // or both stops the test.
            const bool validates = r.out.find(file + " validates\n") != std::string::npos;
            const bool fails = r.out.find(file + " fails to validate\n") != std::string::npos;
            ASSERT_NE(validates, fails) << file;
            EXPECT_EQ(ours[file], validates) << file;
            ++compared;
            invalid += fails ? 1 : 0;
        }
    }
    // Every mutant written must also have been compared.
    EXPECT_EQ(compared, ours.size());
    EXPECT_GT(invalid, compared / 2);  // the mutants mostly break the schema
    EXPECT_LT(invalid, compared);  // and not all of them
}

// ---- what the schema loader may read ---------------------------------------------

TEST(Schema, LoaderOpensOnlyFilesInsideTheSchemasFolder) {
    // The folder is resolved to its canonical form, so the allowed paths below are written the way
    // the loader sees them.
    const fs::path schemas = fs::canonical(BuildDir() / "app" / "lib" / "softXpansion" / "schemas");
    const fs::path entry = schemas / sx::xml::SchemaEntry(Schema::CiiD16B);
    TempDir tmp;
    // A copy with the same content outside the folder: only its location decides that it is
    // refused.
    WriteFile(tmp / "outside.xsd", ReadFile(entry));
    const std::string allowed[] = {entry.string(), "file://" + entry.string()};
    // Refused: a copy outside, ".." escapes out of the folder, the folder itself, a system file, a
    // network URL, a relative path and an empty string.
    const std::string refused[] = {
        (tmp / "outside.xsd").string(),
        (schemas / ".." / "act.invtpl").string(),
        (schemas / "cii-d16b" / ".." / ".." / "act.invtpl").string(),
        schemas.string(),
        "/etc/passwd",
        "http://127.0.0.1:9/schema.xsd",
        "cii-d16b/uncoupled/data/standard/CrossIndustryInvoice_100pD16B.xsd",  // relative: no base to trust
        "",
    };
    // OpenSchemaFile takes a parser context; one context is used for all calls and freed at the
    // end.
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    for (const auto& url : allowed) {
        xmlParserInputPtr input = sx::xml::OpenSchemaFile(url.c_str(), ctxt);
        EXPECT_NE(input, nullptr) << url;
        // Any stream that was opened is freed, so the allowed cases leak nothing.
        if (input != nullptr) xmlFreeInputStream(input);
    }
    for (const auto& url : refused) EXPECT_EQ(sx::xml::OpenSchemaFile(url.c_str(), ctxt), nullptr) << url;
    xmlFreeParserCtxt(ctxt);
}

// A toolkit folder whose schemas point elsewhere: the check fails with a
// finding instead of reading what lies outside. Run as einvoice-check with
// SX_DATA_DIR, so that the folder is the process's own.
TEST(Schema, SchemasCannotPullInFilesFromOutside) {
    // Each case builds a private toolkit folder from the shipped schemas and rules, changes it,
    // and runs the check tool against it.
    const fs::path shipped = BuildDir() / "app" / "lib" / "softXpansion" / "schemas";
    const std::string qdt = "CrossIndustryInvoice_QualifiedDataType_100pD16B.xsd";
    const std::string standard = "schemas/cii-d16b/uncoupled/data/standard/";
    const struct {
        const char* name;
        std::function<void(const fs::path& root)> change;
        bool loads;
    } cases[] = {
        {"unchanged copy in a folder with a blank", [](const fs::path&) {}, true},
        {"import from outside the folder",
         [&](const fs::path& root) {
             // The standard folder lies five levels below the root
             // (schemas/cii-d16b/uncoupled/data/standard), so five ".." steps lead to
             // root/outside, where a real copy of the imported schema is waiting.
             const fs::path main = root / standard / "CrossIndustryInvoice_100pD16B.xsd";
             WriteFile(main, ReplacedAll(ReadFile(main), "schemaLocation=\"" + qdt + "\"",
                                         "schemaLocation=\"../../../../../outside/" + qdt + "\""));
         },
         false},
        {"import over the network",
         [&](const fs::path& root) {
             const fs::path main = root / standard / "CrossIndustryInvoice_100pD16B.xsd";
             // The import now points at a network address instead of the local file.
             WriteFile(main, ReplacedAll(ReadFile(main), "schemaLocation=\"" + qdt + "\"",
                                         "schemaLocation=\"http://127.0.0.1:9/" + qdt + "\""));
         },
         false},
        {"link to a file outside the folder",
         [&](const fs::path& root) {
             // The path inside the folder stays the same, but it becomes a symlink whose target
             // lies in root/outside.
             fs::remove(root / standard / qdt);
             fs::create_symlink(root / "outside" / qdt, root / standard / qdt);
         },
         false},
    };
    TempDir tmp;
    const fs::path invoice = tmp / "rechnung.xml";
    WriteFile(invoice, MakeCii());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = tmp / ("toolkit " + std::to_string(n++));
        // root/outside holds a copy of the imported schema, so every redirected import reaches a
        // real file and only its location decides the outcome.
        fs::create_directories(root / "outside");
        fs::copy(shipped, root / "schemas", fs::copy_options::recursive);
        fs::copy(shipped.parent_path() / "rules", root / "rules", fs::copy_options::recursive);
        fs::copy_file(shipped / "cii-d16b/uncoupled/data/standard" / qdt, root / "outside" / qdt);
        c.change(root);
        // SX_DATA_DIR makes the tool use this toolkit folder instead of the shipped one.
        const ProcessResult r = RunProgram(BuildDir() / "app" / "einvoice-check", {"--json", invoice.string()},
                                           {{"SX_DATA_DIR", root.string()}});
        const auto out = nlohmann::json::parse(r.out);
        bool schemaFailed = false;
        // A schema that fails to load is reported as an XSD finding saying that it "could not be
        // loaded".
        for (const auto& f : out["findings"]) {
            if (f["rule"] == "XSD" &&
                f["message"].get<std::string>().find("konnte nicht geladen werden") != std::string::npos) {
                schemaFailed = true;
            }
        }
        EXPECT_EQ(schemaFailed, !c.loads) << r.out;
        // A failed load must also set the overall status to "not conform"; an unchanged copy must
        // not.
        EXPECT_EQ(out["status"] == "XML structure is not conform", !c.loads) << r.out;
    }
}

// The check tool must pass the line through both outputs: as a field in the JSON and as "Zeile N)"
// in the text.
TEST(Schema, CheckToolPrintsTheLine) {
    TempDir tmp;
    const std::string xml = Replaced(MakeCii(), "<ram:GrandTotalAmount>119.00<", "<ram:GrandTotalAmount>abc<");
    WriteFile(tmp / "rechnung.xml", xml);
    const ProcessResult r =
        RunProgram(BuildDir() / "app" / "einvoice-check", {"--json", (tmp / "rechnung.xml").string()});
    const auto out = nlohmann::json::parse(r.out);
    ASSERT_FALSE(out["findings"].empty()) << r.out;
    EXPECT_EQ(out["findings"][0]["rule"], "XSD");
    // The JSON line matches the line of the faulty amount in the file.
    EXPECT_EQ(out["findings"][0]["line"], LineOf(xml, "<ram:GrandTotalAmount>"));
    // Without --json the tool prints text, which must contain the same line.
    const ProcessResult text = RunProgram(BuildDir() / "app" / "einvoice-check", {(tmp / "rechnung.xml").string()});
    EXPECT_NE(text.out.find("Zeile " + std::to_string(LineOf(xml, "<ram:GrandTotalAmount>")) + ")"), std::string::npos)
        << text.out;
}

}  // namespace
