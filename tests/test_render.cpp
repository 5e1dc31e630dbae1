// Rendering XML invoices to PDF: the template language, the German formats,
// RenderXmlInvoice with its fallback, and every official example rendered.
#include "InvoiceFixtures.h"
#include "Std.h"
#include "TestSupport.h"
#include "render/InvoiceView.h"
#include "render/Template.h"
#include "uSoftXpansion.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace qdx;
using namespace qdxtest;
namespace render = sx::render;

namespace {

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
    for (const auto& c : cases) EXPECT_EQ(render::Expand(c.templ, data), c.expected) << c.templ;
    for (const char* broken : {"{{#if name}}", "{{/if}}", "{{#each lines}}{{/if}}", "{{name", "{{#unless x}}{{/unless}}"}) {
        EXPECT_THROW(render::Expand(broken, data), render::EInvalidTemplate) << broken;
    }
}

TEST(Template, GermanFormats) {
    auto d = [](const char* text) {
        sx::model::Decimal v;
        v.text = text;
        v.value = std::stod(text);
        return v;
    };
    EXPECT_EQ(render::GermanAmount(d("1234.5")), "1.234,50");
    EXPECT_EQ(render::GermanAmount(d("1234567.891")), "1.234.567,89");
    EXPECT_EQ(render::GermanAmount(d("-12")), "-12,00");
    EXPECT_EQ(render::GermanAmount(d("-0.004")), "0,00");
    EXPECT_EQ(render::GermanAmount(d("999.999")), "1.000,00");
    EXPECT_EQ(render::GermanNumber(d("1.5")), "1,5");
    EXPECT_EQ(render::GermanNumber(d("2")), "2");
    EXPECT_EQ(render::GermanNumber(d("0.125")), "0,125");
    EXPECT_EQ(render::GermanDate("2024-03-07"), "07.03.2024");
    EXPECT_EQ(render::GermanDate("2024-03"), "2024-03");
}

std::string PdfText(const fs::path& pdf) {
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

class RenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { einv::InitPdfXpansion(ToolkitDir()); }
    static fs::path ToolkitDir() { return BuildDir() / "app" / "lib" / "softXpansion" / ""; }
    // The test program does not live in the application directory: name the toolkit folder.
    static void Render(const fs::path& xml, const fs::path& pdf) {
        einv::RenderXmlInvoice(xml.string(), pdf.string(), ToolkitDir());
    }
    TempDir dir;
};

TEST_F(RenderTest, EveryOfficialExampleRendersReadably) {
    if (!HaveSharedData()) GTEST_SKIP() << "no shared example data";
    int rendered = 0;
    for (const auto& entry : fs::recursive_directory_iterator(SharedEInvoiceDir() / "examples")) {
        if (UpperAscii(entry.path().extension().string()) != ".XML") continue;
        const std::string file = entry.path().string();
        SCOPED_TRACE(file);
        ASSERT_EQ(einv::CheckXmlInvoice(file), 2);
        const sx::model::Invoice& inv = *einv::InvoiceData->Model();
        const fs::path out = dir / "pdf.pdf";
        Render(file, out);
        const std::string text = PdfText(out);
        EXPECT_EQ(text.find("Keine Darstellung"), std::string::npos) << "fallback used";
        for (const std::string& expected : {inv.number, inv.seller.name, inv.buyer.name,
                                            render::GermanAmount(inv.totals.taxInclusive)}) {
            EXPECT_TRUE(ContainsWords(text, expected)) << "missing: " << expected;
        }
        if (!inv.paymentMeans.empty() && !inv.paymentMeans[0].iban.empty()) {
            EXPECT_NE(text.find(Squeeze(inv.paymentMeans[0].iban)), std::string::npos) << "IBAN";
        }
        einv::ReleaseCheckObjects();
        ++rendered;
    }
    EXPECT_GE(rendered, 140);
}

TEST_F(RenderTest, RenderingReplacesThePreviousFileAndIsMarked) {
    WriteFile(dir / "a.xml", MakeCii({.number = "ERSTE-1"}));
    WriteFile(dir / "b.xml", MakeCii({.number = "ZWEITE-2"}));
    const fs::path out = dir / "pdf.pdf";
    Render(dir / "a.xml", out);
    EXPECT_NE(PdfText(out).find("ERSTE-1"), std::string::npos);
    Render(dir / "b.xml", out);
    const std::string text = PdfText(out);
    EXPECT_NE(text.find("ZWEITE-2"), std::string::npos);
    EXPECT_EQ(text.find("ERSTE-1"), std::string::npos);
    EXPECT_NE(text.find("119,00 EUR"), std::string::npos);
    EXPECT_NE(text.find("DE02 1203 0000 0000 2020 51"), std::string::npos);

    // Fed back into the PDF check, a rendering is recognised as such.
    EXPECT_EQ(einv::CheckEInvoice(out.string()), 5);
    EXPECT_EQ(einv::InvoiceStatus, 9u);
    EXPECT_EQ(einv::InvoiceStatusText,
              "PDF contains visualization of XML invoice, it is not e-invoice (for opening PDF/A based invoices)");
    einv::ReleaseCheckObjects();
}

TEST_F(RenderTest, FallbackDocumentWhenNoRenderingCanBeMade) {
    // A toolkit folder of our own: the fallback document, and a template only when wanted.
    const fs::path folder = dir / "sx";
    fs::create_directory(folder);
    fs::copy_file(ToolkitDir() / "viz-error.pdf", folder / "viz-error.pdf");
    const std::string fallback = ReadFile(folder / "viz-error.pdf");
    WriteFile(dir / "r.xml", MakeCii());
    WriteFile(dir / "order.xml",
              "<rsm:SCRDMCCBDACIOMessageStructure xmlns:rsm=\"urn:un:unece:uncefact:data:standard:SCRDMCCBDACIOMessageStructure:100\"/>");
    const fs::path out = dir / "pdf.pdf";

    WriteFile(out, "alt");
    einv::RenderXmlInvoice((dir / "r.xml").string(), out.string(), folder / "");
    EXPECT_EQ(ReadFile(out), fallback) << "no template";

    fs::copy_file(ToolkitDir() / "act.invtpl", folder / "act.invtpl");
    WriteFile(out, "alt");
    einv::RenderXmlInvoice((dir / "order.xml").string(), out.string(), folder / "");
    EXPECT_EQ(ReadFile(out), fallback) << "an order imports with status 7";
    WriteFile(out, "alt");
    einv::RenderXmlInvoice((dir / "fehlt.xml").string(), out.string(), folder / "");
    EXPECT_EQ(ReadFile(out), fallback) << "no XML file";

    // Without the fallback document the target keeps what it held.
    fs::remove(folder / "viz-error.pdf");
    WriteFile(out, "alt");
    einv::RenderXmlInvoice((dir / "order.xml").string(), out.string(), folder / "");
    EXPECT_EQ(ReadFile(out), "alt");
    fs::remove(out);
    einv::RenderXmlInvoice((dir / "order.xml").string(), out.string(), folder / "");
    EXPECT_FALSE(fs::exists(out));

    EXPECT_NE(PdfText(ToolkitDir() / "viz-error.pdf").find("Keine Darstellung möglich"), std::string::npos);
}

TEST_F(RenderTest, ABrokenTemplateIsAnErrorAndKeepsTheTarget) {
    const fs::path folder = dir / "sx";
    fs::create_directory(folder);
    fs::copy_file(ToolkitDir() / "viz-error.pdf", folder / "viz-error.pdf");
    WriteFile(folder / "act.invtpl", "<html>{{#each lines}}</html>");
    WriteFile(dir / "r.xml", MakeCii());
    WriteFile(dir / "pdf.pdf", "alt");
    EXPECT_THROW(einv::RenderXmlInvoice((dir / "r.xml").string(), (dir / "pdf.pdf").string(), folder / ""), sx::ESxError);
    EXPECT_EQ(ReadFile(dir / "pdf.pdf"), "alt");
}

TEST_F(RenderTest, EditedTemplateChangesTheLayout) {
    const fs::path folder = dir / "sx";
    fs::create_directory(folder);
    WriteFile(folder / "act.invtpl", "<html><body><p>Eigene Vorlage für {{number}} an {{buyer.name}}</p></body></html>");
    WriteFile(dir / "r.xml", MakeCii());
    einv::RenderXmlInvoice((dir / "r.xml").string(), (dir / "pdf.pdf").string(), folder / "");
    EXPECT_NE(PdfText(dir / "pdf.pdf").find("Eigene Vorlage für R-2024-001 an Kunde AG"), std::string::npos);
}

TEST_F(RenderTest, LongInvoicesFlowOverPagesWithRepeatedHeaders) {
    std::string xml = MakeCii();
    const size_t start = xml.find("<ram:IncludedSupplyChainTradeLineItem>");
    const size_t end = xml.find("</ram:IncludedSupplyChainTradeLineItem>") + 39;
    const std::string line = xml.substr(start, end - start);
    std::string many;
    for (int i = 0; i < 120; ++i) many += line;
    xml.replace(start, end - start, many);
    WriteFile(dir / "r.xml", xml);
    Render(dir / "r.xml", dir / "pdf.pdf");
    const std::string text = PdfText(dir / "pdf.pdf");
    size_t headers = 0;
    for (size_t p = text.find("Artikel / Leistung"); p != std::string::npos; p = text.find("Artikel / Leistung", p + 1)) ++headers;
    EXPECT_GE(headers, 3u) << "the table header repeats on every page";
    const ProcessResult info = RunProgram("/usr/bin/pdfinfo", {(dir / "pdf.pdf").string()});
    std::smatch pages;
    ASSERT_TRUE(std::regex_search(info.out, pages, std::regex("Pages:\\s+(\\d+)")));
    EXPECT_GE(std::stoi(pages[1]), 3);
}

}  // namespace
