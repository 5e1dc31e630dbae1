// Rendering XML invoices to PDF: the template language, the German formats,
// RenderXmlInvoice with its fallback, and every official example rendered.
#include "InvoiceFixtures.h"
#include "PlainText.h"
#include "Std.h"
#include "TestSupport.h"
#include "render/InvoiceView.h"
#include "render/Template.h"
#include "uSoftXpansion.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>

using namespace qdx;
using namespace qdxtest;
namespace render = sx::render;

namespace {

// The data covers what the expander must tell apart: markup characters, a line break, a nested
// object, list items lacking some keys, an empty string and an empty list.
TEST(Template, Language) {
    render::Object data = {
        {"name", "Müller & Söhne <GmbH>"},
        {"empty", ""},
        {"party", render::Value::Of(render::Object{{"city", "Köln"}})},
        {"lines", render::Value::Of(render::List{{{"id", "1"}}, {{"id", "2"}, {"name", "innen"}}})},
        {"none", render::Value::Of(render::List{})},
        {"note", "a\nb"},
    };
    const struct {
        const char* templ;
        const char* expected;
    } cases[] = {
        {"{{name}}", "Müller &amp; Söhne &lt;GmbH&gt;"},
        {"{{note}}", "a<br>b"},
        {"{{party.city}}|{{party.missing}}|{{missing.city}}", "Köln||"},
        {"{{#if name}}ja{{else}}nein{{/if}}", "ja"},
        {"{{#if empty}}ja{{else}}nein{{/if}}", "nein"},
        {"{{#if none}}ja{{/if}}", ""},
        {"{{#each lines}}[{{id}}:{{name}}]{{/each}}", "[1:Müller &amp; Söhne &lt;GmbH&gt;][2:innen]"},
        {"{{#each lines}}{{#if name}}{{id}}{{/if}}{{/each}}", "12"},
        {"{{! Kommentar }}x", "x"},
    };
    // Values are HTML-escaped and line breaks become <br>. A missing key at any depth gives
    // nothing. An empty string or list is false in #if. Inside #each, a key the item lacks is
    // taken from the outer data, so item 1 shows the top-level name.
    for (const auto& c : cases) EXPECT_EQ(render::Expand(c.templ, data), c.expected) << c.templ;
    // Each template throws EInvalidTemplate: an unclosed block, a closing tag with no block, a
    // block closed by the wrong tag, an unterminated tag, and a block helper the language lacks
    // (unless).
    for (const char* broken :
         {"{{#if name}}", "{{/if}}", "{{#each lines}}{{/if}}", "{{name", "{{#unless x}}{{/unless}}"}) {
        EXPECT_THROW(render::Expand(broken, data), render::EInvalidTemplate) << broken;
    }
}

TEST(Template, GermanFormats) {
    // Builds a Decimal with both its text and its parsed value; text that is no number gets the
    // value 0.
    auto d = [](const char* text) {
        sx::model::Decimal v;
        v.text = text;
        v.value = plain::ParseDouble(text).value_or(0);
        return v;
    };
    // Amounts round to two decimals, with dots between thousands: 1234567.891 gives 1.234.567,89.
    EXPECT_EQ(render::GermanAmount(d("1234.5")), "1.234,50");
    EXPECT_EQ(render::GermanAmount(d("1234567.891")), "1.234.567,89");
    EXPECT_EQ(render::GermanAmount(d("-12")), "-12,00");
    // A negative amount that rounds to zero loses its sign. Rounding up may carry into a new
    // thousands group, as 999.999 gives 1.000,00.
    EXPECT_EQ(render::GermanAmount(d("-0.004")), "0,00");
    EXPECT_EQ(render::GermanAmount(d("999.999")), "1.000,00");
    // Quantities, prices and rates: the document's digits, at least two decimals.
    const struct {
        const char* text;
        const char* shown;
    } numbers[] = {
        {"0.02580", "0,0258"}, {"0.00030", "0,0003"},
        {"0.0055", "0,0055"},  {"804878.94", "804.878,94"},
        {"1.5", "1,50"},       {"2", "2,00"},
        {"0.125", "0,125"},    {"19", "19,00"},
        {"+12.3400", "12,34"}, {"-3.10", "-3,10"},
        {"-0.000", "0,00"},    {"007.5", "7,50"},
        {".5", "0,50"},        {"1234567.123456789", "1.234.567,123456789"},
    };
    // GermanNumber keeps the document's digits past two decimals and cuts trailing zeros down to
    // at least two. It drops a leading plus and leading zeros: 0.02580 gives 0,0258, 2 gives 2,00,
    // 007.5 gives 7,50, and -0.000 gives 0,00 without a sign.
    for (const auto& n : numbers) EXPECT_EQ(render::GermanNumber(d(n.text)), n.shown) << n.text;
    // Only the text is set; the value stays at its default, and text that does not read as a
    // number is shown unchanged.
    sx::model::Decimal odd;
    odd.text = "12,5 kg";
    EXPECT_EQ(render::GermanNumber(odd), "12,5 kg") << "what is no number stays as it is";
    // A full date is reordered to day.month.year; anything shorter stays as written.
    EXPECT_EQ(render::GermanDate("2024-03-07"), "07.03.2024");
    EXPECT_EQ(render::GermanDate("2024-03"), "2024-03");
}

// A rendering lays out no more than its limits: long values end in the cut
// mark, long lists in an item that counts what is left out.
TEST(Template, ViewLimits) {
    // An invoice over each limit: a 50-character number, 400-character payment terms, three notes,
    // and five lines with two attributes each.
    sx::model::Invoice inv;
    inv.number = std::string(50, 'N');
    inv.paymentTerms = std::string(400, 'z');
    for (int i = 0; i < 5; ++i) {
        sx::model::Line l;
        l.id = std::to_string(i + 1);
        l.itemName = "Artikel " + std::to_string(i + 1);
        l.period = {"2016-01-01", "2016-12-31", true};
        l.attributes = {{"Farbe", "rot"}, {"Größe", "XL"}};
        inv.lines.push_back(l);
    }
    inv.period = {"2016-01-01", "2016-12-31", true};
    inv.notes = {{"", "äöü" + std::string(400, 'x')}, {"", "a\nb\nc"}, {"", "dritte"}};
    // Short fields are cut at 20 characters and long ones, such as payment terms and notes, at
    // 300. The row limit is shared over notes, lines and their attributes.
    const render::ViewLimits limits{.fieldChars = 20, .longFieldChars = 300, .listChars = 700, .listRows = 7};
    const render::Object v = render::BuildView(inv, limits);
    const std::string cut = render::kCutMark;

    // The cut mark follows the kept characters, so a cut field is longer than its limit by the
    // mark's length.
    EXPECT_EQ(v.at("number").text, std::string(20, 'N') + cut);
    EXPECT_EQ(v.at("paymentTerms").text, std::string(300, 'z') + cut);
    const render::List& notes = *v.at("notes").list;
    ASSERT_EQ(notes.size(), 3u);
    // äöü are three characters but six bytes in UTF-8. With 297 x they make up the 300 characters
    // kept.
    EXPECT_EQ(notes[0].at("text").text, "äöü" + std::string(297, 'x') + cut) << "cut between characters, not bytes";
    EXPECT_EQ(notes[1].at("text").text, "a\nb\nc") << "a line break costs a line, and there is room";
    EXPECT_EQ(notes[2].at("text").text, "dritte");
    // Three rows went to the notes; four are left for the lines and their
    // attributes: the first line with both, the second without any.
    const render::List& lines = *v.at("lines").list;
    // Two item lines plus the closing item: 5 lines minus the 2 shown leaves the 3 that the
    // closing item counts.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].at("name").text, "Artikel 2");
    EXPECT_EQ(lines[0].at("attributes").list->size(), 2u);
    const render::List& attributes = *lines[1].at("attributes").list;
    ASSERT_EQ(attributes.size(), 1u);
    // The second line's two attributes give way to one item that counts them.
    EXPECT_EQ(attributes[0].at("name").text, cut + " – 2 weitere Einträge nicht dargestellt");
    // The value key exists but is false, so a template's #if on it shows nothing.
    EXPECT_TRUE(attributes[0].count("value") == 1 && !attributes[0].at("value").truthy());
    const render::Object& closing = lines[2];
    EXPECT_EQ(closing.at("name").text, cut + " – 3 weitere Einträge nicht dargestellt");
    // The closing item has every name of an item, empty: the invoice's own
    // period must not show up in it.
    for (const auto& [key, value] : closing) {
        if (key != "name") {
            EXPECT_FALSE(value.truthy()) << key;
        }
    }
    // #each takes a missing key from the outer data, so a closing item without period would print
    // the invoice's period. An empty "[]" shows that its own empty period is used.
    EXPECT_NE(render::Expand("{{#each lines}}[{{period}}]{{/each}}", v).find("[]"), std::string::npos);
}

// Extracted text with every run of whitespace squeezed to one blank, so values broken over lines
// or columns match as single-spaced text.
std::string PdfText(const fs::path& pdf) {
    // "-" makes pdftotext write to standard output.
    const ProcessResult r = RunProgram("/usr/bin/pdftotext", {pdf.string(), "-"});
    std::string text = std::regex_replace(r.out, std::regex("\\s+"), " ");
    return text;
}

std::string Squeeze(const std::string& s) { return std::regex_replace(s, std::regex("\\s+"), " "); }

// The words of `expected` appear in this order; text laid out in columns may
// wrap a long name and put the neighbouring column's words in between.
bool ContainsWords(const std::string& text, const std::string& expected) {
    std::istringstream words(expected);
    size_t pos = 0;
    for (std::string w; words >> w;) {
        pos = text.find(w, pos);
        if (pos == std::string::npos) return false;
        pos += w.size();
    }
    return true;
}

// The text of the PDF laid out as on the page; pages end in a form feed.
std::string PdfLayoutText(const fs::path& pdf) {
    return RunProgram("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"}).out;
}

// Only the first occurrence is replaced. A missing pattern throws, so a change in the fixture
// invoice fails loudly instead of testing the unchanged invoice.
std::string Replace(std::string xml, const std::string& from, const std::string& to) {
    const size_t at = xml.find(from);
    if (at == std::string::npos) throw std::runtime_error("not in the invoice: " + from);
    return xml.replace(at, from.size(), to);
}

// `text` put in before the first `anchor` of the invoice.
std::string Insert(const std::string& xml, const std::string& anchor, const std::string& text) {
    return Replace(xml, anchor, text + anchor);
}

// The line of the laid-out text that holds `word`.
std::string LineWith(const std::string& text, const std::string& word) {
    // Returns the first line holding word, or an empty string when none does.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(word) != std::string::npos) return line;
    }
    return {};
}

class RenderTest : public ::testing::Test {
protected:
    // Loads the rendering toolkit once for the suite, from the build's toolkit folder.
    static void SetUpTestSuite() { einv::InitPdfXpansion(ToolkitDir()); }
    // The trailing empty part adds a closing separator, so the folder path ends in a slash.
    static fs::path ToolkitDir() { return BuildDir() / "app" / "lib" / "softXpansion" / ""; }
    // The test program does not live in the application directory: name the toolkit folder.
    static void Render(const fs::path& xml, const fs::path& pdf) {
        einv::RenderXmlInvoice(xml.string(), pdf.string(), ToolkitDir());
    }
    // Each test gets a new fixture, and with it a fresh checker and temporary folder.
    einv::Checker checker;
    TempDir dir;
};

TEST_F(RenderTest, EveryOfficialExampleRendersReadably) {
    if (!HaveSharedData()) GTEST_SKIP() << "no shared example data";
    int rendered = 0;
    for (const auto& entry : fs::recursive_directory_iterator(SharedEInvoiceDir() / "examples")) {
        // Extensions are compared in upper case, so .xml and .XML both count.
        if (UpperAscii(entry.path().extension().string()) != ".XML") continue;
        const std::string file = entry.path().string();
        SCOPED_TRACE(file);
        // The check must return 2 for each example before it is rendered.
        ASSERT_EQ(einv::Number(checker.CheckXmlInvoice(file)), 2);
        // The model the check built supplies the values to look for; it is read before
        // ReleaseCheckObjects.
        const sx::model::Invoice& inv = *checker.InvoiceData->Model();
        const fs::path out = dir / "pdf.pdf";
        Render(file, out);
        const std::string text = PdfText(out);
        EXPECT_EQ(text.find("Keine Darstellung"), std::string::npos) << "fallback used";
        for (const std::string& expected :
             {inv.number, inv.seller.name, inv.buyer.name, render::GermanAmount(inv.totals.taxInclusive)}) {
            EXPECT_TRUE(ContainsWords(text, expected)) << "missing: " << expected;
        }
        if (!inv.paymentMeans.empty() && !inv.paymentMeans[0].iban.empty()) {
            // The IBAN is searched with its whitespace squeezed, as it stands in the extracted
            // text.
            EXPECT_NE(text.find(Squeeze(inv.paymentMeans[0].iban)), std::string::npos) << "IBAN";
        }
        // Frees the check's objects before the next example is checked.
        checker.ReleaseCheckObjects();
        ++rendered;
    }
    // A floor on the count keeps a mostly empty examples folder from passing.
    EXPECT_GE(rendered, 140);
}

TEST_F(RenderTest, RenderingReplacesThePreviousFileAndIsMarked) {
    WriteFile(dir / "a.xml", MakeCii({.number = "ERSTE-1"}));
    WriteFile(dir / "b.xml", MakeCii({.number = "ZWEITE-2"}));
    const fs::path out = dir / "pdf.pdf";
    // Both renderings go to the same path; the second must leave nothing of the first.
    Render(dir / "a.xml", out);
    EXPECT_NE(PdfText(out).find("ERSTE-1"), std::string::npos);
    Render(dir / "b.xml", out);
    const std::string text = PdfText(out);
    EXPECT_NE(text.find("ZWEITE-2"), std::string::npos);
    EXPECT_EQ(text.find("ERSTE-1"), std::string::npos);
    // The fixture invoice's gross total and its IBAN, set in groups of four.
    EXPECT_NE(text.find("119,00 EUR"), std::string::npos);
    EXPECT_NE(text.find("DE02 1203 0000 0000 2020 51"), std::string::npos);

    // Fed back into the PDF check, a rendering is recognised as such.
    EXPECT_EQ(einv::Number(checker.CheckEInvoice(out.string())), 5);
    EXPECT_EQ(checker.InvoiceStatus, 9u);
    EXPECT_EQ(checker.InvoiceStatusText,
              "PDF contains visualization of XML invoice, it is not e-invoice (for opening PDF/A based invoices)");
    checker.ReleaseCheckObjects();
}

TEST_F(RenderTest, FallbackDocumentWhenNoRenderingCanBeMade) {
    // A toolkit folder of our own: the fallback document, and a template only when wanted.
    const fs::path folder = dir / "sx";
    // A folder holding only the fallback PDF, so no template can be found there.
    fs::create_directory(folder);
    fs::copy_file(ToolkitDir() / "viz-error.pdf", folder / "viz-error.pdf");
    const std::string fallback = ReadFile(folder / "viz-error.pdf");
    WriteFile(dir / "r.xml", MakeCii());
    WriteFile(
        dir / "order.xml",
        "<rsm:SCRDMCCBDACIOMessageStructure xmlns:rsm=\"urn:un:unece:uncefact:data:standard:SCRDMCCBDACIOMessageStructure:100\"/>");
    const fs::path out = dir / "pdf.pdf";

    // Each case first writes "alt" to the target, so the comparison shows that the fallback
    // replaced it.
    WriteFile(out, "alt");
    einv::RenderXmlInvoice((dir / "r.xml").string(), out.string(), folder / "");
    EXPECT_EQ(ReadFile(out), fallback) << "no template";

    // With the template present, only the input decides: first an order message, then a file that
    // does not exist.
    fs::copy_file(ToolkitDir() / "act.invtpl", folder / "act.invtpl");
    WriteFile(out, "alt");
    einv::RenderXmlInvoice((dir / "order.xml").string(), out.string(), folder / "");
    EXPECT_EQ(ReadFile(out), fallback) << "an order imports with status 7";
    WriteFile(out, "alt");
    einv::RenderXmlInvoice((dir / "fehlt.xml").string(), out.string(), folder / "");
    EXPECT_EQ(ReadFile(out), fallback) << "no XML file";

    // Without the fallback document the target keeps what it held.
    fs::remove(folder / "viz-error.pdf");
    // Without viz-error.pdf, an existing target keeps "alt" and a missing one stays missing.
    WriteFile(out, "alt");
    einv::RenderXmlInvoice((dir / "order.xml").string(), out.string(), folder / "");
    EXPECT_EQ(ReadFile(out), "alt");
    fs::remove(out);
    einv::RenderXmlInvoice((dir / "order.xml").string(), out.string(), folder / "");
    EXPECT_FALSE(fs::exists(out));

    // The shipped fallback itself carries the notice that no rendering was possible.
    EXPECT_NE(PdfText(ToolkitDir() / "viz-error.pdf").find("Keine Darstellung möglich"), std::string::npos);
}

TEST_F(RenderTest, ABrokenTemplateIsAnErrorAndKeepsTheTarget) {
    const fs::path folder = dir / "sx";
    fs::create_directory(folder);
    fs::copy_file(ToolkitDir() / "viz-error.pdf", folder / "viz-error.pdf");
    // The each block is never closed, so expanding the template throws.
    WriteFile(folder / "act.invtpl", "<html>{{#each lines}}</html>");
    WriteFile(dir / "r.xml", MakeCii());
    WriteFile(dir / "pdf.pdf", "alt");
    // The error reaches the caller as ESxError, and neither a rendering nor the fallback replaces
    // the target.
    EXPECT_THROW(einv::RenderXmlInvoice((dir / "r.xml").string(), (dir / "pdf.pdf").string(), folder / ""),
                 sx::ESxError);
    EXPECT_EQ(ReadFile(dir / "pdf.pdf"), "alt");
}

TEST_F(RenderTest, EditedTemplateChangesTheLayout) {
    const fs::path folder = dir / "sx";
    fs::create_directory(folder);
    // A template in the folder replaces the built-in layout. The number and the buyer come from
    // the fixture invoice.
    WriteFile(folder / "act.invtpl",
              "<html><body><p>Eigene Vorlage für {{number}} an {{buyer.name}}</p></body></html>");
    WriteFile(dir / "r.xml", MakeCii());
    einv::RenderXmlInvoice((dir / "r.xml").string(), (dir / "pdf.pdf").string(), folder / "");
    EXPECT_NE(PdfText(dir / "pdf.pdf").find("Eigene Vorlage für R-2024-001 an Kunde AG"), std::string::npos);
}

TEST_F(RenderTest, LongInvoicesFlowOverPagesWithRepeatedHeaders) {
    std::string xml = MakeCii();
    // The fixture's single line item, from its opening tag to the end of its 39-character closing
    // tag.
    const size_t start = xml.find("<ram:IncludedSupplyChainTradeLineItem>");
    const size_t end = xml.find("</ram:IncludedSupplyChainTradeLineItem>") + 39;
    const std::string line = xml.substr(start, end - start);
    std::string many;
    for (int i = 0; i < 120; ++i) many += line;
    // 120 copies of the line fill several pages.
    xml.replace(start, end - start, many);
    WriteFile(dir / "r.xml", xml);
    Render(dir / "r.xml", dir / "pdf.pdf");
    const std::string text = PdfText(dir / "pdf.pdf");
    size_t headers = 0;
    // Counts every occurrence by searching again one character after the last hit.
    for (size_t p = text.find("Artikel / Leistung"); p != std::string::npos; p = text.find("Artikel / Leistung", p + 1))
        ++headers;
    EXPECT_GE(headers, 3u) << "the table header repeats on every page";
    const ProcessResult info = RunProgram("/usr/bin/pdfinfo", {(dir / "pdf.pdf").string()});
    std::smatch pages;
    // pdfinfo reports the page count on a "Pages:" line.
    ASSERT_TRUE(std::regex_search(info.out, pages, std::regex("Pages:\\s+(\\d+)")));
    EXPECT_GE(plain::ParseInt<int>(pages[1].str()).value_or(0), 3);
}

TEST_F(RenderTest, PricesQuantitiesAndRatesKeepTheirPrecisionAndStayWhole) {
    std::string xml = MakeCii();
    // A distinct line id marks the row to read back. The price and quantity get more than two
    // decimals, and the unit becomes KWH.
    xml = Replace(xml, "<ram:LineID>1</ram:LineID>", "<ram:LineID>Zeitschrift [...]</ram:LineID>");
    xml = Replace(xml, "<ram:ChargeAmount>100.00</ram:ChargeAmount>", "<ram:ChargeAmount>0.02580</ram:ChargeAmount>");
    xml = Replace(xml, "<ram:BilledQuantity unitCode=\"HUR\">1</ram:BilledQuantity>",
                  "<ram:BilledQuantity unitCode=\"KWH\">804878.94</ram:BilledQuantity>");
    WriteFile(dir / "r.xml", xml);
    Render(dir / "r.xml", dir / "pdf.pdf");
    const std::string line = LineWith(PdfLayoutText(dir / "pdf.pdf"), "Zeitschrift");
    // The whole row sits on one laid-out line: the quantity with its unit symbol, the price with
    // all its digits, the VAT rate and the line amount.
    for (const char* shown : {"Zeitschrift", "804.878,94 kWh", "0,0258", "19,00 %", "100,00"}) {
        EXPECT_NE(line.find(shown), std::string::npos) << shown << " in: " << line;
    }

    // The rest needs the shared example data.
    if (!HaveSharedData()) return;
    const fs::path energy =
        SharedEInvoiceDir() / "examples/xrechnung-testsuite/business-cases/standard/03.04a-INVOICE_uncefact.xml";
    Render(energy, dir / "energy.pdf");
    const std::string text = PdfLayoutText(dir / "energy.pdf");
    for (const char* price : {"0,0258", "0,01146", "0,0003", "0,0008", "0,0055", "29,51"}) {
        // Each price must be followed by the rate of its own row, so a price is neither rounded to
        // two digits nor parted from its row.
        EXPECT_NE(text.find(" " + std::string(price) + " 19,00 %"), std::string::npos) << price;
    }
    EXPECT_NE(LineWith(text, "Energiepreis").find("804.878,94 kWh"), std::string::npos);
}

TEST_F(RenderTest, LabelsStandApartFromTheirValues) {
    std::string xml = MakeCii();
    // Adds a billing period, and with it one more label and value in the header.
    xml = Insert(
        xml, "<ram:SpecifiedTradePaymentTerms>",
        "<ram:BillingSpecifiedPeriod><ram:StartDateTime><udt:DateTimeString format=\"102\">20160101</udt:DateTimeString>"
        "</ram:StartDateTime><ram:EndDateTime><udt:DateTimeString format=\"102\">20161231</udt:DateTimeString>"
        "</ram:EndDateTime></ram:BillingSpecifiedPeriod>");
    WriteFile(dir / "r.xml", xml);
    Render(dir / "r.xml", dir / "pdf.pdf");
    // Word boxes in points: the next word on the same line begins at least
    // about a blank's width after a label.
    const std::string boxes = RunProgram("/usr/bin/pdftotext", {"-bbox", (dir / "pdf.pdf").string(), "-"}).out;
    // Captures xMin, yMin, xMax and the word's text; yMax is matched but not kept.
    const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
    struct Box {
        double xMin, yMin, xMax;
        std::string text;
    };
    std::vector<Box> words;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
        // A coordinate that fails to parse counts as 0.
        const auto coordinate = [&](int i) { return plain::ParseDouble((*it)[i].str()).value_or(0); };
        words.push_back({coordinate(1), coordinate(2), coordinate(3), (*it)[4]});
    }
    int labels = 0;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        // A label is a word ending in a colon whose next word starts within half a point of the
        // same height, i.e. on the same line.
        if (words[i].text.empty() || words[i].text.back() != ':' || std::abs(words[i + 1].yMin - words[i].yMin) > 0.5)
            continue;
        ++labels;
        // A label ending at x 120.0 needs its value to start at 122.5 or later.
        EXPECT_GE(words[i + 1].xMin - words[i].xMax, 2.5) << words[i].text << " " << words[i + 1].text;
    }
    // At least eight labels must be found, so the check cannot pass with none.
    EXPECT_GE(labels, 8);
    // The period shows both dates in German form, joined by a dash.
    EXPECT_NE(LineWith(PdfLayoutText(dir / "pdf.pdf"), "Leistungszeitraum:").find("01.01.2016 – 31.12.2016"),
              std::string::npos);
}

// The delivery place has a line of its own only when one is given; a
// delivery date alone stands in the header.
TEST_F(RenderTest, DeliveryPlaceOnlyWhenGiven) {
    const std::string withDate = MakeCii();
    // The same invoice with a ship-to party named.
    const std::string withPlace =
        Insert(withDate, "<ram:ActualDeliverySupplyChainEvent>",
               "<ram:ShipToTradeParty><ram:Name>Lager Nord</ram:Name></ram:ShipToTradeParty>");
    for (const auto& [xml, place] : {std::pair{withDate, false}, std::pair{withPlace, true}}) {
        WriteFile(dir / "r.xml", xml);
        Render(dir / "r.xml", dir / "pdf.pdf");
        const std::string text = PdfLayoutText(dir / "pdf.pdf");
        // The delivery date stands in the header in both variants.
        EXPECT_NE(LineWith(text, "Lieferdatum:").find("07.03.2024"), std::string::npos) << text;
        EXPECT_EQ(text.find("Lieferung an:") != std::string::npos, place) << text;
        if (place) {
            EXPECT_NE(LineWith(text, "Lieferung an:").find("Lager Nord"), std::string::npos) << text;
        }
    }
}

TEST_F(RenderTest, ChargesShowVatNamesAndLogisticsServiceCharges) {
    std::string xml = MakeCii();
    // An allowance of 10.00 at 19 % and a logistics service charge of 5.80 at 7 %, with a reason
    // and a description.
    xml = Insert(
        xml, "<ram:SpecifiedTradePaymentTerms>",
        "<ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>false</udt:Indicator></ram:ChargeIndicator>"
        "<ram:ActualAmount>10.00</ram:ActualAmount><ram:Reason>Treuerabatt</ram:Reason><ram:CategoryTradeTax>"
        "<ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent>"
        "</ram:CategoryTradeTax></ram:SpecifiedTradeAllowanceCharge>"
        "<ram:SpecifiedLogisticsServiceCharge><ram:Description>Versandkosten</ram:Description>"
        "<ram:AppliedAmount>5.80</ram:AppliedAmount><ram:AppliedTradeTax><ram:TypeCode>VAT</ram:TypeCode>"
        "<ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>7</ram:RateApplicablePercent></ram:AppliedTradeTax>"
        "</ram:SpecifiedLogisticsServiceCharge>");
    WriteFile(dir / "r.xml", xml);
    Render(dir / "r.xml", dir / "pdf.pdf");
    const std::string text = PdfLayoutText(dir / "pdf.pdf");
    // The allowance reads as Nachlass with a minus sign and the charge as Zuschlag. Category S
    // appears by its German name, never as the bare "S 19".
    EXPECT_TRUE(ContainsWords(LineWith(text, "Treuerabatt"), "Nachlass Treuerabatt Normalsatz 19,00 % − 10,00"));
    EXPECT_TRUE(ContainsWords(LineWith(text, "Versandkosten"), "Zuschlag Versandkosten Normalsatz 7,00 % 5,80"));
    EXPECT_EQ(text.find("S 19"), std::string::npos);

    // ZUGFeRD 1.0 names the same element in its own schema.
    if (!HaveSharedData()) return;
    // A ZUGFeRD 1.0 hybrid whose XML names the logistics charge in that version's schema.
    const fs::path hybrid = SharedEInvoiceDir() / "hybrids/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_COMFORT_Rabatte.pdf";
    // qpdf prints the attachment's bytes on standard output, which become the XML to render.
    const ProcessResult xml1 = RunProgram("/usr/bin/qpdf", {"--show-attachment=ZUGFeRD-invoice.xml", hybrid.string()});
    ASSERT_EQ(xml1.exitCode, 0);
    WriteFile(dir / "zf1.xml", xml1.out);
    Render(dir / "zf1.xml", dir / "zf1.pdf");
    EXPECT_TRUE(ContainsWords(LineWith(PdfLayoutText(dir / "zf1.pdf"), "Versandkosten"),
                              "Zuschlag Versandkosten Normalsatz 7,00 % 5,80"));
}

// Wherever the page break falls, the VAT breakdown and the totals are not
// cut apart: the invoice grows line by line past a page's worth.
TEST_F(RenderTest, VatBreakdownAndTotalsStayOnOnePage) {
    std::string vat;
    // Twelve VAT categories at 1.5 % to 12.5 % make the breakdown tall enough for the page break
    // to fall near it.
    for (int rate = 1; rate <= 12; ++rate) {
        vat +=
            "<ram:ApplicableTradeTax><ram:CalculatedAmount>0.00</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode>"
            "<ram:BasisAmount>0.00</ram:BasisAmount><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>" +
            std::to_string(rate) + ".5</ram:RateApplicablePercent></ram:ApplicableTradeTax>";
    }
    const std::string base = Insert(MakeCii(), "<ram:SpecifiedTradePaymentTerms>", vat);
    const size_t start = base.find("<ram:IncludedSupplyChainTradeLineItem>");
    const size_t end = base.find("</ram:IncludedSupplyChainTradeLineItem>") + 39;
    const std::string line = base.substr(start, end - start);
    int split = 0;
    // Eleven sizes from 30 to 90 lines move the page break through the block.
    for (int lines = 30; lines <= 90; lines += 6) {
        std::string many;
        for (int i = 0; i < lines; ++i) many += line;
        WriteFile(dir / "r.xml", std::string(base).replace(start, end - start, many));
        Render(dir / "r.xml", dir / "pdf.pdf");
        const std::string text = PdfLayoutText(dir / "pdf.pdf");
        SCOPED_TRACE(std::to_string(lines) + " lines");
        // "Kategorie" heads the VAT table. It may occur only once, so the table never continues on
        // a second page.
        const size_t header = text.find("Kategorie");
        ASSERT_NE(header, std::string::npos);
        EXPECT_EQ(text.find("Kategorie", header + 1), std::string::npos) << "the VAT table is in one piece";
        // The page holding the table starts after the last form feed before its header, or at the
        // start of the text.
        const size_t pageStart = text.rfind('\f', header) == std::string::npos ? 0 : text.rfind('\f', header);
        // With no later form feed, the length is so large that substr runs to the end of the text.
        const std::string page = text.substr(pageStart, text.find('\f', header) - pageStart);
        for (const char* part : {"12,5", "Summe Positionen", "Gesamtbetrag", "Zahlbetrag"}) {
            EXPECT_NE(page.find(part), std::string::npos) << part << " is on the page of the VAT table";
        }
        // Counts layouts where the block stands on a later page without the items table.
        if (pageStart > 0 && page.find("Artikel / Leistung") == std::string::npos) ++split;
    }
    // At least one size must push the block onto a page of its own, so the keep-together rule is
    // really exercised.
    EXPECT_GT(split, 0) << "some of the invoices put the block on a page of its own";
}

TEST_F(RenderTest, LongValuesAreCutVisibly) {
    std::string xml = MakeCii();
    // A 300000-character note and a 50000-character item name, both far past their limits.
    xml = Insert(xml, "</rsm:ExchangedDocument>",
                 "<ram:IncludedNote><ram:Content>" + std::string(300000, 'x') + "</ram:Content></ram:IncludedNote>");
    xml = Replace(xml, "<ram:Name>Beratung</ram:Name>", "<ram:Name>" + std::string(50000, 'y') + "</ram:Name>");
    WriteFile(dir / "r.xml", xml);
    Render(dir / "r.xml", dir / "pdf.pdf");
    const std::string text = PdfText(dir / "pdf.pdf");
    size_t cuts = 0;
    for (size_t p = text.find(render::kCutMark); p != std::string::npos; p = text.find(render::kCutMark, p + 1)) ++cuts;
    // Each of the two values is cut once and shows the cut mark once.
    EXPECT_EQ(cuts, 2u);
    const auto letters = [&](char c) { return std::count(text.begin(), text.end(), c); };
    // The note keeps between 9000 and 10010 x; the item name keeps at most 1000 y.
    EXPECT_GT(letters('x'), 9000);
    EXPECT_LE(letters('x'), 10010);
    EXPECT_LE(letters('y'), 1000);
    // Cutting keeps the rest of the invoice, here its total.
    EXPECT_NE(text.find("119,00"), std::string::npos) << "the rest of the invoice is there";
}

// Under a file-size limit the rendering cannot be written: the program says
// so and leaves no earlier rendering in place that could pass for this one.
TEST_F(RenderTest, ARenderingThatCannotBeWrittenFailsAndLeavesNoOldOne) {
    WriteFile(dir / "a.xml", MakeCii({.number = "ERSTE-1"}));
    WriteFile(dir / "b.xml", MakeCii({.number = "ZWEITE-2"}));
    const fs::path out = dir / "pdf.pdf";
    // An earlier rendering at the target, to see what becomes of it.
    Render(dir / "a.xml", out);
    ASSERT_NE(PdfText(out).find("ERSTE-1"), std::string::npos);

    const std::string program = (BuildDir() / "app" / "einvoice-check").string();
    const std::string target = out.string(), xml = (dir / "b.xml").string();
    // The program runs in a child process, so the file-size limit applies only there.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Files up to 4 KB, SIGXFSZ at its default (ending the process): the
        // program itself ignores it and gets EFBIG instead.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
        // The child's output goes to /dev/null and stays out of the test's own output.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(program.c_str(), program.c_str(), "--render", target.c_str(), xml.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A normal exit, rather than an end by SIGXFSZ, shows that the program handled the failed
    // write itself.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "a rendering that was not written is an error";
    // The old rendering is removed rather than left to pass for the new one.
    EXPECT_FALSE(fs::exists(out)) << "the earlier rendering is gone";
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // Temporary files begin with a dot; none may remain in the folder.
        EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary file left: " << entry.path();
    }

    // Without the limit the same call renders the new invoice.
    EXPECT_EQ(RunProgram(program, {"--render", target, xml}).exitCode, 0);
    // The same target now holds the new invoice.
    EXPECT_NE(PdfText(out).find("ZWEITE-2"), std::string::npos);
}

// What a reader may act on: the account is labelled by what it is, coded
// payment terms read as sentences, several terms keep their due dates, an
// amount has one sign and zero totals no row, the delivery address is whole.
TEST_F(RenderTest, WhatAReaderMayActOnIsShownRightly) {
    // One rendering, the word sequences its text must hold, and the strings it must not hold.
    struct Case {
        const char* name;
        std::string xml;
        std::vector<std::pair<std::string, std::string>> lines;  // the second follows the first, word by word
        std::vector<std::string> absent;
    };
    const std::string base = MakeCii();
    // A delivery party with an id and scheme, three address lines, postcode, city, region and a
    // country code.
    const std::string delivery =
        "<ram:ShipToTradeParty><ram:ID schemeID=\"0088\">4000001000005</ram:ID><ram:Name>Lager Nord</ram:Name><ram:PostalTradeAddress>"
        "<ram:PostcodeCode>12045</ram:PostcodeCode><ram:LineOne>Deliverystreet 2</ram:LineOne><ram:LineTwo>Tor 4</ram:LineTwo>"
        "<ram:LineThree>Rampe B</ram:LineThree><ram:CityName>Hägersten</ram:CityName><ram:CountryID>SE</ram:CountryID>"
        "<ram:CountrySubDivisionName>Stockholm</ram:CountrySubDivisionName></ram:PostalTradeAddress></ram:ShipToTradeParty>";
    // Three terms: two with due dates, and a discount agreement of 3 % on 119.00 within 10 days.
    const std::string terms =
        "<ram:SpecifiedTradePaymentTerms><ram:Description>Zahlbar mit 2% Skonto bis</ram:Description><ram:DueDateDateTime>"
        "<udt:DateTimeString format=\"102\">20240314</udt:DateTimeString></ram:DueDateDateTime></ram:SpecifiedTradePaymentTerms>"
        "<ram:SpecifiedTradePaymentTerms><ram:Description>Zahlbar ohne Abzug bis</ram:Description><ram:DueDateDateTime>"
        "<udt:DateTimeString format=\"102\">20240406</udt:DateTimeString></ram:DueDateDateTime></ram:SpecifiedTradePaymentTerms>"
        "<ram:SpecifiedTradePaymentTerms><ram:Description>Skontovereinbarung</ram:Description><ram:ApplicableTradePaymentDiscountTerms>"
        "<ram:BasisPeriodMeasure unitCode=\"DAY\">10</ram:BasisPeriodMeasure><ram:BasisAmount>119.00</ram:BasisAmount>"
        "<ram:CalculationPercent>3.00</ram:CalculationPercent></ram:ApplicableTradePaymentDiscountTerms></ram:SpecifiedTradePaymentTerms>";
    // An allowance with a negative amount, a reason and reason code 95.
    const std::string allowance =
        "<ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>false</udt:Indicator></ram:ChargeIndicator>"
        "<ram:ActualAmount>-1912.00</ram:ActualAmount><ram:Reason>Gegenbuchung</ram:Reason><ram:ReasonCode>95</ram:ReasonCode>"
        "<ram:CategoryTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode>"
        "<ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:CategoryTradeTax></ram:SpecifiedTradeAllowanceCharge>";
    // Worked values: 2 % of 119,00 is 2,38, 5 % of 10,10 is 0,505 and rounds up to 0,51, and 3 %
    // of 119,00 is 3,57. The negative allowance shows as 1.912,00 with a single sign, and country
    // code SE is written out as Schweden.
    const Case cases[] = {
        {"an account that is no IBAN",
         MakeCii({.iban = "12345678", .bic = "SE:BANKGIRO", .accountIdElement = "ProprietaryID"}),
         {{"Konto:", "12345678"}, {"Zahlungsdienstleister:", "SE:BANKGIRO"}},
         {"IBAN"}},
        {"an IBAN", base, {{"IBAN:", "DE02 1203 0000 0000 2020 51"}, {"BIC:", "BYLADEM1001"}}, {"Konto:"}},
        {"XRechnung discount terms",
         MakeCii({.paymentTerms = "#SKONTO#TAGE=7#PROZENT=2.00#BASISBETRAG=119.00#\n"}),
         {{"2,00 % Skonto bei Zahlung innerhalb von 7 Tagen", "(bis 14.03.2024): 2,38 EUR auf 119,00 EUR"}},
         {"#SKONTO#"}},
        {"a discount of exactly half a cent rounds up",
         MakeCii({.paymentTerms = "#SKONTO#TAGE=7#PROZENT=5#BASISBETRAG=10.10#\n"}),
         {{"5 % Skonto bei Zahlung innerhalb von 7 Tagen", "(bis 14.03.2024): 0,51 EUR auf 10,10 EUR"}},
         {"0,50 EUR"}},
        {"several terms keep their due dates",
         Replace(
             base,
             "<ram:SpecifiedTradePaymentTerms><ram:Description>Zahlbar innerhalb von 14 Tagen</ram:Description></ram:SpecifiedTradePaymentTerms>",
             terms),
         {{"Zahlbar mit 2% Skonto bis", "14.03.2024"},
          {"Zahlbar ohne Abzug bis", "06.04.2024"},
          {"Skontovereinbarung –",
           "3,00 % Skonto bei Zahlung innerhalb von 10 Tagen (bis 17.03.2024): 3,57 EUR auf 119,00 EUR"}},
         {}},
        {"one sign, no zero rows",
         Insert(Insert(base, "<ram:SpecifiedTradePaymentTerms>", allowance), "<ram:GrandTotalAmount>",
                "<ram:AllowanceTotalAmount>0.00</ram:AllowanceTotalAmount>"),
         {{"Gegenbuchung – Rabatt (95)", "Normalsatz (S) 19,00 % 1.912,00"}},
         {"− -", "Nachlässe 0,00"}},
        {"the whole delivery address",
         Insert(base, "<ram:ActualDeliverySupplyChainEvent>", delivery),
         {{"Lieferung an:", "Lager Nord, Deliverystreet 2, Tor 4, Rampe B, 12045 Hägersten, Stockholm, Schweden"},
          {"Lieferort", "4000001000005 (0088 – GLN (GS1 Global Location Number))"}},
         {", ,", "(4000001000005) ,"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "r.xml", c.xml);
        Render(dir / "r.xml", dir / "pdf.pdf");
        const std::string text = PdfText(dir / "pdf.pdf");
        // Each pair must appear word by word, in order, in the squeezed text, the first part
        // before the second.
        for (const auto& [first, second] : c.lines) {
            EXPECT_TRUE(ContainsWords(text, first + " " + second)) << first << " / " << second << " in:\n" << text;
        }
        // Strings that must not appear, such as a raw coded term, a doubled sign or an empty
        // address part.
        for (const std::string& absent : c.absent)
            EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in:\n" << text;
    }
}

// The text of a rendering comes out whole in reading order: a line never
// ends in a hyphen (text extraction takes it for hyphenation and drops it),
// line ids stay whole and apart from the item's text, a long unit name does
// not squeeze the item column, a long attachment id is not cut apart.
TEST_F(RenderTest, TextComesOutWholeInReadingOrder) {
    struct Case {
        const char* name;
        std::string xml;
        std::vector<std::string> shown;  // in the text, blanks squeezed
        std::string layoutLine;  // one line of the laid-out text holds this
    };
    const std::string base = MakeCii();
    std::string hyphens;
    // Hyphens inside and between words, repeated so the name wraps several times in its cell.
    for (int i = 0; i < 8; ++i) hyphens += "Standard - Rohr-Leitung DN 12-25 ";
    const std::string attachment =
        "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>843312_2021-09-30_HU_E-INVOICE_21-620198615-006.pdf</ram:IssuerAssignedID>"
        "<ram:TypeCode>916</ram:TypeCode><ram:Name>Rechnung als PDF</ram:Name></ram:AdditionalReferencedDocument>";
    // The first case drops the final blank that Squeeze leaves from the name's trailing space.
    const Case cases[] = {
        {"hyphens where the item name wraps",
         Replace(base, "<ram:Name>Beratung</ram:Name>", "<ram:Name>" + hyphens + "</ram:Name>"),
         {Squeeze(hyphens).substr(0, Squeeze(hyphens).size() - 1)},
         ""},
        {"a line id wider than its column",
         Replace(base, "<ram:LineID>1</ram:LineID>", "<ram:LineID>TEST_POSITION_01</ram:LineID>"),
         {"TEST_POSITION_01"},
         ""},
        {"a line id of single characters",
         Replace(base, "<ram:LineID>1</ram:LineID>", "<ram:LineID>1 2</ram:LineID>"),
         {"1 2"},
         ""},
        {"a line id of words",
         Replace(base, "<ram:LineID>1</ram:LineID>", "<ram:LineID>Seminar: 12</ram:LineID>"),
         {"Pos. Seminar: 12"},
         ""},
        {"a long unit name",
         Replace(Replace(base, "unitCode=\"HUR\"", "unitCode=\"KW\""), "<ram:Name>Beratung</ram:Name>",
                 "<ram:Name>Getransporteerde kWh’s</ram:Name>"),
         {"Kilogramm je Millimeter"},
         "Getransporteerde kWh’s"},
        {"a long attachment id",
         Insert(base, "</ram:ApplicableHeaderTradeAgreement>", attachment),
         {"843312_2021-09-30_HU_E-INVOICE_21-620198615-006.pdf", "Rechnung als PDF"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "r.xml", c.xml);
        Render(dir / "r.xml", dir / "pdf.pdf");
        const std::string text = PdfText(dir / "pdf.pdf");
        std::string flat = text;
        // All blanks removed, to find a value without blanks that wraps inside its cell.
        flat.erase(std::remove(flat.begin(), flat.end(), ' '), flat.end());
        for (const std::string& shown : c.shown) {
            std::string shownFlat = shown;
            shownFlat.erase(std::remove(shownFlat.begin(), shownFlat.end(), ' '), shownFlat.end());
            // Words of one value stay in order and whole; a value without blanks may wrap in its cell.
            EXPECT_TRUE(text.find(shown) != std::string::npos ||
                        (shown.find(' ') == std::string::npos && flat.find(shownFlat) != std::string::npos))
                << shown << " in:\n"
                << text;
        }
        // The long unit name must not push the item name onto two lines of the laid-out text.
        if (!c.layoutLine.empty()) {
            EXPECT_FALSE(LineWith(PdfLayoutText(dir / "pdf.pdf"), c.layoutLine).empty())
                << PdfLayoutText(dir / "pdf.pdf");
        }
    }
}

// Values that text extraction once parted: a sub-line's wrapped name set
// beside a smaller mark, a delivery address cut by a page break. Each comes
// out whole, its words in order without others between them.
TEST_F(RenderTest, ValuesComeOutWholeWhereTheyWrap) {
    // UBL examples from the shared test suite.
    const fs::path cases = SharedEInvoiceDir() / "examples/xrechnung-testsuite/business-cases";
    struct Case {
        const char* name;
        fs::path xml;
        std::vector<std::string> whole;
    };
    const Case all[] = {
        {"sub-lines",
         cases / "extension/04.03a-INVOICE_ubl.xml",
         {"Ortbetonstützwand Los 15/16 bahnrechts, km 5,910..", "Asphaltfläche aufnehmen",
          "Steinkorbverkleidung / Betonwand", "Zulage für Mehrpreis Wunschlieferant Fa. Rieger ..",
          "*** Nachtragsposition zum Nachtrag 1 Bauausführungsvermessung"}},
        {"delivery address at a page break",
         cases / "standard/03.07a-INVOICE_ubl.xml",
         {"[Deliver to party name], [Deliver to street], 4. OG, More Details, 98765 [Deliver to city]"}},
    };
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        Render(c.xml, dir / "pdf.pdf");
        const std::string text = PdfText(dir / "pdf.pdf");
        // Each listed value must appear exactly as written in the squeezed text.
        for (const std::string& value : c.whole)
            EXPECT_NE(text.find(value), std::string::npos) << value << " in:\n" << text;
    }
}

// A table row that a page break would cut starts on the next page: every
// item's name and its last detail stand on one page.
TEST_F(RenderTest, ARowCutByAPageBreakStartsOnTheNextPage) {
    const std::string base = MakeCii();
    const size_t begin = base.find("<ram:IncludedSupplyChainTradeLineItem>");
    const std::string endTag = "</ram:IncludedSupplyChainTradeLineItem>";
    const size_t end = base.find(endTag) + endTag.size();
    const std::string item = base.substr(begin, end - begin);
    std::string items;
    // Forty items, each with seller and buyer ids, an origin country and an order line reference,
    // so each row takes several lines.
    for (int i = 1; i <= 40; ++i) {
        const std::string n = std::to_string(i);
        std::string one = Replace(item, "<ram:LineID>1</ram:LineID>", "<ram:LineID>" + n + "</ram:LineID>");
        one = Replace(one, "<ram:Name>Beratung</ram:Name>",
                      "<ram:SellerAssignedID>A" + n + "</ram:SellerAssignedID><ram:BuyerAssignedID>K" + n +
                          "</ram:BuyerAssignedID><ram:Name>Posten " + n +
                          "</ram:Name>"
                          "<ram:OriginTradeCountry><ram:ID>AT</ram:ID></ram:OriginTradeCountry>");
        items += Replace(one, "</ram:SpecifiedLineTradeAgreement>",
                         "<ram:BuyerOrderReferencedDocument><ram:LineID>BZ" + n +
                             "</ram:LineID></ram:BuyerOrderReferencedDocument></ram:SpecifiedLineTradeAgreement>");
    }
    WriteFile(dir / "r.xml", base.substr(0, begin) + items + base.substr(end));
    Render(dir / "r.xml", dir / "pdf.pdf");
    const std::string text = PdfLayoutText(dir / "pdf.pdf");
    std::vector<std::string> pages;
    // Splits the laid-out text into pages at each form feed.
    for (size_t from = 0, ff; from < text.size(); from = ff + 1) {
        ff = text.find('\f', from);
        if (ff == std::string::npos) ff = text.size();
        pages.push_back(text.substr(from, ff - from));
    }
    ASSERT_GE(pages.size(), 3u) << "the items fill more than two pages";
    const auto pageOf = [&](const std::string& words) {
        for (size_t p = 0; p < pages.size(); ++p) {
            // The word boundary keeps "Posten 1" from matching "Posten 12"; -1 means the words are
            // on no page.
            if (std::regex_search(pages[p], std::regex(words + "\\b"))) return static_cast<int>(p);
        }
        return -1;
    };
    for (int i = 1; i <= 40; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_NE(pageOf("Posten " + n), -1) << n;
        // An item's name and its order line reference, its last detail, must lie on the same page.
        EXPECT_EQ(pageOf("Posten " + n), pageOf("Bestellposition BZ" + n)) << "item " << n;
    }
}

// Every allowance and charge on a price is shown (EXTENDED may give several),
// each by what it is.
TEST_F(RenderTest, EveryPriceAdjustmentIsShown) {
    // Two %s in the element. The first Replace fills the indicator and the second the amount, each
    // taking the first %s left.
    const std::string ac =
        "<ram:AppliedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>%s</udt:Indicator></ram:ChargeIndicator>"
        "<ram:ActualAmount>%s</ram:ActualAmount></ram:AppliedTradeAllowanceCharge>";
    const auto adjustment = [&](const std::string& indicator, const std::string& amount) {
        return Replace(Replace(ac, "%s", indicator), "%s", amount);
    };
    // A gross price of 100.25 with allowances of 0.30 and 0.20 and a charge of 0.25, placed before
    // the net price.
    const std::string xml = Replace(
        MakeCii(), "<ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice>",
        "<ram:SpecifiedLineTradeAgreement><ram:GrossPriceProductTradePrice><ram:ChargeAmount>100.25</ram:ChargeAmount>" +
            adjustment("false", "0.30") + adjustment("false", "0.20") + adjustment("true", "0.25") +
            "</ram:GrossPriceProductTradePrice><ram:NetPriceProductTradePrice>");
    WriteFile(dir / "r.xml", xml);
    Render(dir / "r.xml", dir / "pdf.pdf");
    const std::string text = PdfText(dir / "pdf.pdf");
    for (const char* shown : {"Listenpreis 100,25", "Rabatt 0,30", "Rabatt 0,20", "Zuschlag 0,25"}) {
        EXPECT_TRUE(ContainsWords(text, shown)) << shown << " in:\n" << text;
    }
}

// A direct debit names the account it debits, with or without a mandate.
TEST_F(RenderTest, DebitedAccountWithoutMandate) {
    std::string xml = MakeCii();
    // Type code 59 and a debtor account, with no mandate reference added.
    xml = Replace(xml, "<ram:TypeCode>58</ram:TypeCode>", "<ram:TypeCode>59</ram:TypeCode>");
    xml = Replace(
        xml, "<ram:PayeePartyCreditorFinancialAccount>",
        "<ram:PayerPartyDebtorFinancialAccount><ram:IBANID>DE79000000001234567890</ram:IBANID></ram:PayerPartyDebtorFinancialAccount>"
        "<ram:PayeePartyCreditorFinancialAccount>");
    WriteFile(dir / "r.xml", xml);
    Render(dir / "r.xml", dir / "pdf.pdf");
    EXPECT_TRUE(ContainsWords(PdfText(dir / "pdf.pdf"), "Belastetes Konto: DE79000000001234567890"))
        << PdfText(dir / "pdf.pdf");
}

// Codes come with their German names from the shipped code lists, and the
// terms that used to be left out are there.
TEST_F(RenderTest, CodesHaveTheirMeaningAndEveryTermIsShown) {
    std::string xml = MakeCii();
    // C62 must be shown by its name from the unit code list.
    xml = Replace(xml, "unitCode=\"HUR\"", "unitCode=\"C62\"");
    xml = Insert(
        xml, "</ram:SpecifiedTradeProduct>",
        "<ram:DesignatedProductClassification><ram:ClassCode listID=\"STI\">72200000</ram:ClassCode></ram:DesignatedProductClassification>"
        "<ram:OriginTradeCountry><ram:ID>AT</ram:ID></ram:OriginTradeCountry>");
    xml = Insert(
        xml, "<ram:SpecifiedTradeSettlementLineMonetarySummation>",
        "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>OBJ-4711</ram:IssuerAssignedID><ram:TypeCode>130</ram:TypeCode>"
        "<ram:ReferenceTypeCode>AOU</ram:ReferenceTypeCode></ram:AdditionalReferencedDocument>"
        "<ram:ReceivableSpecifiedTradeAccountingAccount><ram:ID>KST-815</ram:ID></ram:ReceivableSpecifiedTradeAccountingAccount>");
    xml = Replace(
        xml, "<ram:CityName>Berlin</ram:CityName>",
        "<ram:CityName>Berlin</ram:CityName><ram:CountrySubDivisionName>Land Berlin</ram:CountrySubDivisionName>");
    xml = Insert(
        xml, "</ram:ApplicableHeaderTradeAgreement>",
        "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>ROOM-12</ram:IssuerAssignedID><ram:TypeCode>130</ram:TypeCode>"
        "</ram:AdditionalReferencedDocument><ram:AdditionalReferencedDocument><ram:IssuerAssignedID>ROOM-14</ram:IssuerAssignedID>"
        "<ram:TypeCode>130</ram:TypeCode></ram:AdditionalReferencedDocument>");
    xml = Replace(xml, "<ram:SellerTradeParty><ram:Name>Lieferant GmbH</ram:Name>",
                  "<ram:SellerTradeParty><ram:ID>LIEF-99</ram:ID><ram:Name>Lieferant GmbH</ram:Name>");
    // The tax entry gains a due-date type code; the match spans the newline and space between the
    // tax entry and the payment terms.
    xml = Replace(
        xml,
        "<ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>\n <ram:SpecifiedTradePaymentTerms>",
        "<ram:RateApplicablePercent>19</ram:RateApplicablePercent><ram:DueDateTypeCode>5</ram:DueDateTypeCode></ram:ApplicableTradeTax>\n <ram:SpecifiedTradePaymentTerms>");
    WriteFile(dir / "r.xml", xml);
    Render(dir / "r.xml", dir / "pdf.pdf");
    const std::string text = PdfText(dir / "pdf.pdf");
    for (const char* shown :
         {"Stück", "Deutschland", "SEPA-Überweisung (58)", "Normalsatz (S)", "Handelsrechnung (380)", "Euro (EUR)",
          "Herkunftsland Österreich", "72200000 (STI – CPV (Gemeinsames Vokabular für öffentliche Aufträge))",
          "OBJ-4711", "Kontierung KST-815", "Land Berlin", "LIEF-99", "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0",
          "einkauf@kunde.example (EM – E-Mail-Adresse)", "Steuerdatum nach: Rechnungsdatum (5)",
          "Abrechnungsobjekt: ROOM-12, ROOM-14"}) {
        // ContainsWords lets other text lie between the words of each expected value.
        EXPECT_TRUE(ContainsWords(text, shown)) << shown << " in:\n" << text;
    }
    // No raw unit code may appear anywhere in the text.
    EXPECT_EQ(text.find("C62"), std::string::npos) << "a unit reads as its name";
}

// Every page has the running foot with the seller and "Seite x von y";
// pages after the first repeat invoice number and buyer at the head; the
// last page holds more than the foot.
TEST_F(RenderTest, RunningHeadAndFootOnEveryPage) {
    // A seller VAT id, which appears in the foot of every page.
    std::string xml = MakeCii({.sellerTaxRegistrations = {{"VA", "DE123456789"}}});
    const size_t start = xml.find("<ram:IncludedSupplyChainTradeLineItem>");
    const size_t end = xml.find("</ram:IncludedSupplyChainTradeLineItem>") + 39;
    const std::string line = xml.substr(start, end - start);
    // Three sizes; for more than one line, at least two pages are required.
    for (int lines : {1, 40, 75}) {
        SCOPED_TRACE(std::to_string(lines) + " lines");
        std::string many;
        for (int i = 0; i < lines; ++i) many += line;
        WriteFile(dir / "r.xml", std::string(xml).replace(start, end - start, many));
        Render(dir / "r.xml", dir / "pdf.pdf");
        const std::string text = PdfLayoutText(dir / "pdf.pdf");
        std::vector<std::string> pages;
        for (size_t from = 0; from < text.size();) {
            const size_t ff = text.find('\f', from);
            // The text after the last form feed becomes one more part.
            pages.push_back(text.substr(from, ff == std::string::npos ? std::string::npos : ff - from));
            if (ff == std::string::npos) break;
            from = ff + 1;
        }
        while (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
        ASSERT_FALSE(pages.empty());
        const size_t n = pages.size();
        if (lines > 1) {
            EXPECT_GE(n, 2u);
        }
        for (size_t i = 0; i < n; ++i) {
            const std::string& page = pages[i];
            // The second of three pages, for example, must say "Seite 2 von 3".
            EXPECT_NE(page.find("Seite " + std::to_string(i + 1) + " von " + std::to_string(n)), std::string::npos)
                << page;
            // The foot line holds both the seller's VAT id and its name.
            EXPECT_NE(LineWith(page, "USt-IdNr. DE123456789").find("Lieferant GmbH"), std::string::npos) << page;
            if (i > 0) {
                // From page 2 on, the head repeats the invoice number and the buyer on one line.
                EXPECT_NE(LineWith(page, "R-2024-001").find("Kunde AG"), std::string::npos) << "head of page " << i + 1;
            }
            // More than the foot: a page holds lines of the invoice itself.
            size_t bodyLines = 0;
            std::istringstream in(page);
            for (std::string l; std::getline(in, l);) {
                // Lines of the foot, the page number and the rendering notice are left out of the
                // count.
                if (l.find_first_not_of(' ') != std::string::npos && l.find("Seite ") == std::string::npos &&
                    l.find("Lieferant GmbH ·") == std::string::npos &&
                    l.find("Darstellung einer") == std::string::npos) {
                    ++bodyLines;
                }
            }
            EXPECT_GE(bodyLines, 3u) << "page " << i + 1 << ":\n" << page;
        }
        // The last page carries the note that the XML data is authoritative.
        EXPECT_NE(pages.back().find("Maßgeblich sind die XML-Daten"), std::string::npos);
    }
}

// The same rendering under every locale: numbers are never formatted
// through the C library's locale.
TEST_F(RenderTest, SameRenderingUnderEveryLocale) {
    // A 2.5 % charge whose amount 30.865 lies exactly on a half cent, a basis with three decimals,
    // and discount terms at 2.50 %.
    std::string xml = Insert(
        MakeCii({.paymentTerms = "#SKONTO#TAGE=7#PROZENT=2.50#BASISBETRAG=1234.56#"}),
        "<ram:SpecifiedTradePaymentTerms>",
        "<ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>true</udt:Indicator></ram:ChargeIndicator>"
        "<ram:CalculationPercent>2.5</ram:CalculationPercent><ram:BasisAmount>1234.567</ram:BasisAmount>"
        "<ram:ActualAmount>30.865</ram:ActualAmount><ram:Reason>Fracht</ram:Reason><ram:CategoryTradeTax>"
        "<ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent>"
        "</ram:CategoryTradeTax></ram:SpecifiedTradeAllowanceCharge>");
    WriteFile(dir / "r.xml", xml);
    const std::string program = (BuildDir() / "app" / "einvoice-check").string();
    std::string first;
    // Two locales with a decimal comma, then the C locale; the program is started anew under each
    // through LC_ALL.
    for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        const fs::path out = dir / (std::string(locale) + ".pdf");
        ASSERT_EQ(RunProgram(program, {"--render", out.string(), (dir / "r.xml").string()},
                             std::map<std::string, std::string>{{"LC_ALL", locale}})
                      .exitCode,
                  0);
        const std::string text = PdfLayoutText(out);
        // 30.865 rounds to 30,87 and the three-decimal basis to 1.234,57, the same under every
        // locale.
        EXPECT_NE(text.find("30,87"), std::string::npos) << text;
        EXPECT_NE(text.find("1.234,57 EUR"), std::string::npos) << text;
        EXPECT_NE(text.find("2,50 % Skonto"), std::string::npos) << text;
        // The first locale's text is the reference; each later one must match it exactly.
        if (first.empty()) first = text;
        else EXPECT_EQ(text, first);
    }
}

}  // namespace

// The command line says what happened: a placeholder instead of a rendering,
// or nothing written at all, is a failure with a line on standard error; the
// input is never overwritten.
TEST_F(RenderTest, CommandLineReportsWhatWasRendered) {
    const std::string program = (BuildDir() / "app" / "einvoice-check").string();
    WriteFile(dir / "r.xml", MakeCii());
    WriteFile(dir / "kaputt.xml", "kein XML");
    // A minimal PDF file as input, which is not an XML invoice.
    WriteFile(dir / "r.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n");
    const std::string invoice = (dir / "r.xml").string();
    const std::string out = (dir / "out.pdf").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string error;  // a part of the line on standard error
    };
    // Exit code 0 on success and 1 when nothing usable was written; naming the input as output
    // gives 2.
    const Case cases[] = {
        {"an invoice", {out, invoice}, 0, ""},
        {"no XML",
         {out, (dir / "kaputt.xml").string()},
         1,
         "ist keine lesbare XML-Rechnung (CII oder UBL); " + out + " enthält nur den Platzhalter"},
        {"a PDF", {out, (dir / "r.pdf").string()}, 1, "ist keine lesbare XML-Rechnung"},
        {"a missing file", {out, (dir / "fehlt.xml").string()}, 1, "fehlt.xml gibt es nicht"},
        {"a folder that does not exist",
         {(dir / "fehlt" / "out.pdf").string(), invoice},
         1,
         "kann nicht angelegt werden"},
        {"the input as output", {invoice, invoice}, 2, "ist die Eingabedatei; sie wird nicht überschrieben"},
    };
    // The input is read before the cases, to prove afterwards that no case changed it.
    const std::string before = ReadFile(dir / "r.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const fs::path errors = dir / "stderr.txt";
        const ProcessResult r = RunProgram(
            "/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>" + errors.string(), program, args[0], args[1], args[2]});
        EXPECT_EQ(r.exitCode, c.exitCode);
        const std::string err = ReadFile(errors);
        // A successful run writes no line with the program's prefix to standard error.
        if (c.error.empty()) EXPECT_EQ(err.find("einvoice-check:"), std::string::npos) << err;
        else EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
    // The input file is unchanged after every case, including the one naming it as output.
    EXPECT_EQ(ReadFile(dir / "r.xml"), before);
}
