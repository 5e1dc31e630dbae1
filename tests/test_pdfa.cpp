// The PDF/A check on its own: XMP value types, file-structure rules on
// bytes changed by hand, and agreement with the shared PDF/A test corpus.
#include "InvoiceFixtures.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdf/PdfAnalysis.h"
#include "pdf/PdfReader.h"
#include "pdfa/XmpTypes.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <regex>

using namespace qdxtest;

namespace {

// The PDF/A corpus is a sibling folder named pdfa next to the shared e-invoice data.
fs::path SharedPdfaDir() { return SharedEInvoiceDir().parent_path() / "pdfa"; }

class PdfaTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first test. It makes CheckPdfa use the reader and PDF/A check
    // linked into the test program.
    static void SetUpTestSuite() { sx::pdf::UseLinkedReader(sx_read_pdf, sx_check_pdfa); }

    // The rules of all Error findings, warnings left out. As a set, each rule counts once however
    // many findings name it, and an empty set means no errors.
    static std::set<std::string> ErrorRules(const sx::pdfa::Verdict& v) {
        std::set<std::string> rules;
        for (const auto& f : v.findings) {
            if (f.severity == sx::Severity::Error) rules.insert(f.rule);
        }
        return rules;
    }

    // A document changed through QPDF, written out again.
    static std::string Written(QPDF& pdf) {
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    }
};

// Exact forms per XMP simple type. Boolean is case-sensitive; Integer allows a sign but no point
// or fraction; Real needs no digit before the point; Rational needs a slash; Date allows shortened
// forms and one time zone but nothing after it.
TEST(XmpValueTypes, SimpleValues) {
    using T = sx::pdfa::XmpType::Simple;
    const struct {
        T type;
        const char* value;
        bool ok;
    } cases[] = {
        {T::Boolean, "True", true},
        {T::Boolean, "False", true},
        {T::Boolean, "true", false},
        {T::Boolean, "FALSE", false},
        {T::Integer, "48000", true},
        {T::Integer, "+52", true},
        {T::Integer, "-150", true},
        {T::Integer, "48000.0", false},
        {T::Integer, "1/2", false},
        {T::Integer, "", false},
        {T::Real, "12.2630", true},
        {T::Real, "-90", true},
        {T::Real, ".5", true},
        {T::Real, "13/1", false},
        {T::Real, "audio: 10.0", false},
        {T::Rational, "187820/65536", true},
        {T::Rational, "0/3", true},
        {T::Rational, "2.5", false},
        {T::Date, "1997", true},
        {T::Date, "1997-07", true},
        {T::Date, "1997-07-16", true},
        {T::Date, "1997-07-16T19:20+01:00", true},
        {T::Date, "1997-07-16T19:20:25.45-01:00", true},
        {T::Date, "1997-07-16T19:20:12Z", true},
        {T::Date, "2016-02-01T13:19:21", true},
        {T::Date, "1997-07-16T19:20:15.45Z+01:00", false},
        {T::Date, "Date: 2016-02-01", false},
        {T::Date, "2016-02-01TIME13:19:21+01:00", false},
        {T::Text, "anything at all", true},
    };
    // The type is printed as its number, so a failing case shows which enum value was used.
    for (const auto& c : cases) {
        EXPECT_EQ(sx::pdfa::IsSimpleValue(c.type, c.value), c.ok) << static_cast<int>(c.type) << " " << c.value;
    }
}

TEST(XmpValueTypes, TypesAsSchemasWriteThem) {
    // Types are parsed as schemas write them: a container word (Seq, Bag, Lang Alt, also in lower
    // case), an optional Closed Choice of, then a simple or structured type name.
    const auto& schemas = sx::pdfa::XmpSchemas::Predefined();
    sx::pdfa::XmpType t;
    using S = sx::pdfa::XmpType::Shape;
    // ResourceEvent is a structure type, so a Seq of it has Struct items.
    ASSERT_TRUE(schemas.ParseType("Seq ResourceEvent", t));
    EXPECT_EQ(t.shape, S::Seq);
    EXPECT_EQ(t.itemShape, S::Struct);
    ASSERT_TRUE(schemas.ParseType("Closed Choice of Integer", t));
    EXPECT_EQ(t.shape, S::Simple);
    EXPECT_EQ(t.simple, sx::pdfa::XmpType::Simple::Integer);
    ASSERT_TRUE(schemas.ParseType("Lang Alt", t));
    EXPECT_EQ(t.shape, S::LangAlt);
    ASSERT_TRUE(schemas.ParseType("bag ProperName", t));
    EXPECT_EQ(t.shape, S::Bag);
    EXPECT_FALSE(schemas.ParseType("NoSuchType", t));
    // PropertyType returns a pointer to the declared type text, or nullptr for a property the
    // schema does not define.
    EXPECT_EQ(*schemas.PropertyType("http://purl.org/dc/elements/1.1/", "creator"), "Seq ProperName");
    EXPECT_EQ(schemas.PropertyType("http://purl.org/dc/elements/1.1/", "nosuch"), nullptr);
}

// File-structure rules on a conformant PDF changed byte by byte.
TEST_F(PdfaTest, FileStructureChangedByHand) {
    // The baseline must be free of errors, so each changed copy shows the one rule its change
    // breaks.
    const std::string good = MakeHybridPdf({.xml = MakeCii()});
    ASSERT_EQ(ErrorRules(sx::pdf::CheckPdfa(good)), std::set<std::string>{});
    // Changes only the first occurrence. A missing pattern fails the test and returns the file
    // unchanged, which then lacks the expected rule too.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string pdf = good;
        const size_t at = pdf.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) pdf.replace(at, from.size(), to);
        return pdf;
    };
    // Each replacement keeps the byte length; "/Type /Metadata" and "/Type <4D657>  " are both 15
    // bytes. The cross-reference offsets stay right, so no other structure rule is hit. Appending
    // after %%EOF moves nothing either.
    const struct {
        const char* name;
        std::string pdf;
        const char* rule;
    } cases[] = {
        {"header PDF-2.0", replaced("%PDF-1.", "%PDF-2."), "6.1.2"},
        {"no binary comment", replaced("\n%\xbf\xf7\xa2\xfe\n", "\n%abcd\n"), "6.1.2"},
        {"data after %%EOF", good + "Nachtrag", "6.1.3"},
        {"odd hexadecimal string", replaced("/Type /Metadata", "/Type <4D657>  "), "6.1.6"},
        {"file identifier missing", replaced("/ID [<", "/XD [<"), "6.1.3"},
        {"endstream without end of line", replaced("\nendstream", " endstream"), "6.1.7.1"},
        {"object number not alone on its line", replaced("\n2 0 obj", " 2 0 obj"), "6.1.9"},
    };
    // Only checks that the expected rule is among the errors; other rules may fire as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rules = ErrorRules(sx::pdf::CheckPdfa(c.pdf));
        EXPECT_TRUE(rules.count(c.rule)) << ::testing::PrintToString(rules);
    }
}

// A broken output intent profile is a fault of the output intent (6.2.3),
// not of a colour space; DeviceRGB on the page then has no output intent.
TEST_F(PdfaTest, OutputIntentProfileBrokenIsNamedUnderOutputIntent) {
    // A valid RGB ICC profile. By the ICC header layout, the file signature sits at byte 36 and
    // the major version at byte 8.
    const std::string profile = MakeRgbIccProfile();
    ASSERT_EQ(profile.substr(36, 4), "acsp");
    const struct {
        const char* name;
        size_t offset;
        std::string bytes;
    } cases[] = {
        {"no profile signature", 36, "xxxx"},
        {"version 5", 8, std::string(1, '\x05')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string broken = profile;
        // Overwrites in place, keeping the profile's length.
        broken.replace(c.offset, c.bytes.size(), c.bytes);
        QPDF pdf;
        std::string data = MakeHybridPdf({.xml = MakeCii()});
        pdf.processMemoryFile("hybrid", data.data(), data.size());
        QPDFObjectHandle intents = pdf.getRoot().getKey("/OutputIntents");
        ASSERT_TRUE(intents.isArray());
        // A null filter and null parms store the broken profile unencoded in place of the original
        // one.
        intents.getArrayItem(0)
            .getKey("/DestOutputProfile")
            .replaceStreamData(broken, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        const auto rules = ErrorRules(sx::pdf::CheckPdfa(Written(pdf)));
        EXPECT_TRUE(rules.count("6.2.3")) << ::testing::PrintToString(rules);
        EXPECT_FALSE(rules.count("6.2.4.2")) << ::testing::PrintToString(rules);
    }
}

// A file specification written directly into the document's /AF array is
// associated like one referenced there.
TEST_F(PdfaTest, FileSpecificationWrittenIntoTheAssociatedFiles) {
    const std::string hybrid = MakeHybridPdf({.xml = MakeCii()});
    QPDF pdf;
    pdf.processMemoryFile("hybrid", hybrid.data(), hybrid.size());
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle af = root.getKey("/AF");
    ASSERT_TRUE(af.isArray());
    // The first /AF entry starts as a reference to an indirect file specification.
    ASSERT_TRUE(af.getArrayItem(0).isIndirect());
    // A shallow copy puts the dictionary itself into the array in place of the reference.
    af.setArrayItem(0, af.getArrayItem(0).shallowCopy());
    // Without the name dictionary, the file specification cannot be reached through the document's
    // embedded-file names; the copy in /AF must carry it.
    root.removeKey("/Names");
    const std::string written = Written(pdf);
    // QPDF writes streams in its own way (6.1.7.1); only 6.8 matters here.
    const auto rules = ErrorRules(sx::pdf::CheckPdfa(written));
    EXPECT_FALSE(rules.count("6.8")) << ::testing::PrintToString(rules);
}

// A page without resources whose /Parent chain runs in a circle that misses
// the page: the search for inherited resources ends.
TEST_F(PdfaTest, ParentChainInACircleEnds) {
    const std::string hybrid = MakeHybridPdf({.xml = MakeCii()});
    QPDF pdf;
    pdf.processMemoryFile("hybrid", hybrid.data(), hybrid.size());
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    // Without its own /Resources, the page's resources must be looked up through its /Parent
    // chain.
    page.removeKey("/Resources");
    QPDFObjectHandle a = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle b = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    // a and b point at each other and the page points at a. The chain runs a, b, a, ... and never
    // reaches the page or a node without a parent.
    a.replaceKey("/Parent", b);
    b.replaceKey("/Parent", a);
    page.replaceKey("/Parent", a);
    const sx::pdfa::Verdict v = sx::pdf::CheckPdfa(Written(pdf));
    // A search that never ended would keep the test from finishing; checked says a verdict was
    // reached.
    EXPECT_TRUE(v.checked);
}

// PDF/A-2 allows embedded files only when they are PDF/A-1 or -2 themselves;
// PDF/A-3 allows any file that is associated and has its relationship.
TEST_F(PdfaTest, EmbeddedFilesByPart) {
    // Part 2 of the same hybrid: its embedded invoice XML is no PDF/A file, so 6.8 is the only
    // error.
    const sx::pdfa::Verdict two = sx::pdf::CheckPdfa(MakeHybridPdf({.xml = MakeCii(), .pdfaPart = "2"}));
    EXPECT_EQ(two.judgedAs, "2b");
    EXPECT_EQ(ErrorRules(two), std::set<std::string>{"6.8"});
    const sx::pdfa::Verdict three = sx::pdf::CheckPdfa(MakeHybridPdf({.xml = MakeCii()}));
    EXPECT_EQ(three.judgedAs, "3b");
    EXPECT_TRUE(three.Conform());
    // An empty relationship leaves the associated file without one, which 6.8 rejects under part
    // 3.
    const sx::pdfa::Verdict noRelationship = sx::pdf::CheckPdfa(MakeHybridPdf({.xml = MakeCii(), .relationship = ""}));
    EXPECT_EQ(ErrorRules(noRelationship), std::set<std::string>{"6.8"});
}

// The shared corpus: each file's name says whether a conforming checker lets
// it pass, its folder which clause it tests.
TEST_F(PdfaTest, AgreesWithTheTestCorpus) {
    // Without the corpus the test is skipped, not failed.
    if (!fs::is_directory(SharedPdfaDir())) GTEST_SKIP() << "no PDF/A corpus at " << SharedPdfaDir();
    // A path part that begins with a dotted clause number and a blank gives that number, e.g.
    // "6.1.3 x" gives 6.1.3. "6 x" does not match, as at least one dot is required.
    const std::regex clausePattern(R"(^(\d+(?:\.\d+)+)\s)");
    int files = 0, agree = 0;
    std::vector<std::string> wrong, foreign;
    for (const auto& entry : fs::recursive_directory_iterator(SharedPdfaDir())) {
        const std::string name = entry.path().filename().string();
        // Only PDF files whose names hold -pass- or -fail- take part.
        if (entry.path().extension() != ".pdf" ||
            (name.find("-pass-") == std::string::npos && name.find("-fail-") == std::string::npos))
            continue;
        const bool pass = name.find("-pass-") != std::string::npos;
        std::string clause;
        // Parts are read from the corpus folder downward, so the deepest part with a clause number
        // sets the clause.
        for (const auto& part : fs::relative(entry.path(), SharedPdfaDir())) {
            std::smatch m;
            const std::string p = part.string();
            if (std::regex_search(p, m, clausePattern)) clause = m[1];
        }
        const sx::pdfa::Verdict v = sx::pdf::CheckPdfa(ReadFile(entry.path()), entry.path().string());
        ++files;
        // Conform must match what the file name promises. Every mismatch is listed by its path
        // relative to the corpus.
        if (v.Conform() == pass) ++agree;
        else wrong.push_back(fs::relative(entry.path(), SharedPdfaDir()).string());
        // Files meant to fail stop here. For files meant to pass, every error rule must lie within
        // the folder's clause.
        if (!pass) continue;
        for (const std::string& rule : ErrorRules(v)) {
            if (rule != clause && rule.rfind(clause + ".", 0) != 0 && clause.rfind(rule + ".", 0) != 0) {
                foreign.push_back(name + ": " + rule);
            }
        }
    }
    // More than 900 files guards against a partly copied corpus passing on a handful of files.
    ASSERT_GT(files, 900);
    // At least 98 % must agree. With 950 files, 931 agreeing passes (93100 ≥ 93100) and 930 does
    // not.
    EXPECT_GE(agree * 100, files * 98) << agree << " of " << files
                                       << "; disagreements: " << ::testing::PrintToString(wrong);
    EXPECT_TRUE(foreign.empty()) << ::testing::PrintToString(foreign);
}

}  // namespace
