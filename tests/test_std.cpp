/*
 * Tests the shared helpers: reading, comparing and printing version numbers, the values worked out
 * at startup, small text helpers, error messages, and which files count as documents. Most tests
 * are tables of inputs and expected results, checked in a loop. Each check streams its input into
 * the failure message, so a failing row names itself. The file tests each build their own
 * temporary directory.
 */
#include "BuildConfig.h"
#include "Documents.h"
#include "SafeText.h"
#include "Std.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <climits>

using namespace qdx;

namespace {

// Builds a version from its four 16-bit parts, first to last, so the tables below stay short.
VersionNumber V(uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return VersionNumber{a, b, c, d}; }

// Each dot-separated part must fit in 32 bits and is then cut to its low 16 bits: 70000 - 65536 =
// 4464, and -1 becomes 65535. A part may carry a sign or a hex prefix ($, x, 0x, X). Missing parts
// are zero, a fifth part is dropped and a trailing dot is accepted. An empty inner part, a letter,
// a bare prefix, a trailing blank or a carriage return makes the whole text invalid.
TEST(Version, ParseTable) {
    const VersionNumber invalid = VersionNumber::Invalid();
    const struct {
        const char* text;
        VersionNumber expected;
    } cases[] = {
        {"4.0.0.0", V(4, 0, 0, 0)},
        {"4.1", V(4, 1, 0, 0)},
        {"4.1.", V(4, 1, 0, 0)},
        {"4.0.0.1.7", V(4, 0, 0, 1)},
        {"4.70000", V(4, 4464, 0, 0)},  // low 16 bits
        {" 4.1", V(4, 1, 0, 0)},  // leading blanks are allowed
        {"+3", V(3, 0, 0, 0)},
        {"-1.0", V(65535, 0, 0, 0)},
        {"$FF.1", V(255, 1, 0, 0)},
        {"x10.0x1A.X2", V(16, 26, 2, 0)},
        {"", invalid},
        {"4..1", invalid},
        {"a.1", invalid},
        {"4 .1", invalid},  // trailing blank
        {"4.1\r", invalid},
        {"x", invalid},
        {"0x", invalid},
        {"99999999999", invalid},  // beyond 32 bits
        {"<!doctype html>", invalid},
    };
    // The text is printed in quotes so a failing row shows its blanks and control characters.
    for (const auto& c : cases) EXPECT_EQ(ParseVersion(c.text), c.expected) << '"' << c.text << '"';
}

// The result is the difference of the first pair of parts that differ, not just its sign, as the
// rows returning 1 and 3 pin down.
TEST(Version, CompareUsesSigned32BitDifferences) {
    EXPECT_EQ(CompareVersion(V(4, 0, 0, 0), V(4, 0, 0, 0)), 0);
    EXPECT_LT(CompareVersion(V(4, 0, 0, 0), V(4, 0, 0, 1)), 0);
    // The second part decides here, so the larger later parts of the right side never count.
    EXPECT_GT(CompareVersion(V(4, 1, 0, 0), V(4, 0, 9, 9)), 0);
    // 4.2 against 4.1: the second parts differ by 2 - 1 = 1.
    EXPECT_EQ(CompareVersion(V(4, 2, 0, 0), V(4, 1, 0, 0)), 1);
    // Only the last part differs: 5 - 2 = 3.
    EXPECT_EQ(CompareVersion(V(4, 0, 0, 5), V(4, 0, 0, 2)), 3);
    // The invalid version reads as -1: older than every ordinary version.
    EXPECT_LT(CompareVersion(VersionNumber::Invalid(), V(4, 0, 0, 0)), 0);
    EXPECT_GT(CompareVersion(V(4, 0, 0, 0), VersionNumber::Invalid()), 0);
    // Above 32767 the signed difference wraps.
    EXPECT_LT(CompareVersion(V(32768, 0, 0, 0), V(0, 0, 0, 0)), 0);
}

TEST(Version, FormatTable) {
    EXPECT_EQ(FormatVersion(V(4, 0, 0, 0), 4), "4.0.0");
    EXPECT_EQ(FormatVersion(V(4, 1, 0, 3), 4), "4.1.0.3");
    EXPECT_EQ(FormatVersion(V(4, 2, 0, 0), 2), "4.2");
    EXPECT_EQ(FormatVersion(V(4, 0, 0, 0), 2), "4");
    EXPECT_EQ(FormatVersion(V(4, 0, 5, 0), 3), "4.0.5");
    EXPECT_EQ(FormatVersion(V(0, 0, 0, 0), 1), "0");
    EXPECT_EQ(FormatVersion(VersionNumber::Invalid(), 4), "-");
    EXPECT_EQ(FormatOwnVersion(4), "4.0.0");
}

// Blanks and & become underscores, other forbidden signs such as / and * are dropped, and letters
// of any script stay. Only the last 15 kept characters remain, so 20 letters keep "f" onward. When
// nothing is left, the name becomes "-privat-".
TEST(StartupValues, UserNameCleaning) {
    const struct {
        const char* logon;
        const char* expected;
    } cases[] = {
        {"Max Mustermann", "Max_Mustermann"},
        {"A&B", "A_B"},
        {"Jörg", "Jörg"},
        {"abcdefghijklmnopqrst", "fghijklmnopqrst"},  // 20 allowed characters: the last 15
        {"a/b*c", "abc"},
        {"///", "-privat-"},
        {"", "-privat-"},
        {"€/€", "-privat-"},  // a currency sign is not a letter
        {"!#$%'()-.:@\\^{}_`", "$%'()-.:@\\^{}_`"},  // 17 allowed characters: the last 15
        {"日本語", "日本語"},
    };
    // The logon name is streamed so a failing row names its input.
    for (const auto& c : cases) EXPECT_EQ(CleanUserName(c.logon), c.expected) << c.logon;
}

// The program name is the executable's name in capitals, and appDir is the folder holding the
// executable, ending in a slash.
TEST(StartupValues, ComputedFromTheRunningProgram) {
    const auto& s = InitStartupValues();
    EXPECT_EQ(s.programName, "TEST_STD");
    EXPECT_EQ(s.appDir.string().back(), '/');
    // Joining appDir with the binary's name must give an existing path, so appDir is the running
    // program's folder.
    EXPECT_TRUE(std::filesystem::exists(s.appDir / "test_std"));
    EXPECT_EQ(s.ownVersion, V(4, 0, 0, 0));
    EXPECT_FALSE(s.userName.empty());
    EXPECT_GT(s.programFileTime, 0);
}

// The arguments are the text to find, its replacement and the text to search.
TEST(TextUtilities, ReplaceText) {
    EXPECT_EQ(ReplaceText("ab", "x", "abab"), "xx");
    // Matches are taken left to right without overlap: "aaa" gives "b" for the first two
    // characters, and the third "a" stays.
    EXPECT_EQ(ReplaceText("aa", "b", "aaa"), "ba");  // left to right, no overlap
    // An empty search text leaves the input unchanged.
    EXPECT_EQ(ReplaceText("", "x", "abc"), "abc");
    EXPECT_EQ(ReplaceText("A", "x", "a"), "a");  // case-sensitive
    // Only the carriage return is replaced; the line feed after it stays.
    EXPECT_EQ(ReplaceText("\r", " \\ ", "a\r\nb"), "a \\ \nb");
}

// The separator appears only when both sides are non-empty.
TEST(TextUtilities, JoinNonEmpty) {
    EXPECT_EQ(JoinNonEmpty("a", ", ", "b"), "a, b");
    EXPECT_EQ(JoinNonEmpty("", ", ", "b"), "b");
    EXPECT_EQ(JoinNonEmpty("a", ", ", ""), "a");
}

// The round trip covers plain ASCII, Latin letters, a character outside the basic plane (a
// surrogate pair in UTF-16) and the empty text.
TEST(TextUtilities, ScrambleIsItsOwnInverseOnUtf16Units) {
    for (std::string text : {"5f0c2d1e-8a47-4b3c", "Straße Ä", "emoji 😀 ok", ""}) {
        EXPECT_EQ(ScrambleText(ScrambleText(text)), text);
    }
    // The test uses the configured byte symbolically, so it does not depend on its value.
    const int byte = QDX_SCRAMBLE_BYTE;
    // One unit per character, only the low byte changes.
    const std::u16string units = Utf8ToUtf16(ScrambleText("A\u00C4"));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0], char16_t('A' ^ byte));
    EXPECT_EQ(units[1], char16_t(0xC4 ^ byte));
    char hex[8];
    // With the second argument true, the scrambled text is printed as "#$" and two hex digits per
    // byte, here for the one byte of "A".
    std::snprintf(hex, sizeof hex, "#$%02X", ('A' ^ byte) & 0xFF);
    EXPECT_EQ(ScrambleText("A", true), hex);
}

// The title gets a semicolon and a carriage return, the message gets a closing full stop, and
// ErrorLine puts the exception class name in front.
TEST(TextUtilities, RaiseProgramErrorBuildsTheMessage) {
    try {
        RaiseProgramError(kProgramErrorTitle, "Etwas fehlt");
        // Reached only if no exception was thrown.
        FAIL();
    } catch (const ERunError& e) {
        EXPECT_STREQ(e.what(), "Programmfehler;\rEtwas fehlt.");
        EXPECT_EQ(ErrorLine(e), "ERunError: Programmfehler;\rEtwas fehlt.");
    }
}

// Matching ignores case and skips folders whose names fit. "name.*" also matches a file without an
// extension. A pattern in a missing folder matches nothing.
TEST(FileUtilities, AnyFileMatchesIgnoresFoldersAndCase) {
    qdxtest::TempDir dir;
    const std::string folder = dir.path().string();
    EXPECT_FALSE(AnyFileMatches(folder + "/*.pdf"));
    std::filesystem::create_directory(dir / "sub.pdf");
    EXPECT_FALSE(AnyFileMatches(folder + "/*.pdf"));
    qdxtest::WriteFile(dir / "A.PDF", "x");
    EXPECT_TRUE(AnyFileMatches(folder + "/*.pdf"));
    EXPECT_FALSE(AnyFileMatches(folder + "/*.xml"));
    qdxtest::WriteFile(dir / "noext", "x");
    EXPECT_TRUE(AnyFileMatches(folder + "/noext.*"));
    EXPECT_TRUE(AnyFileMatches(folder + "/*.*"));
    EXPECT_FALSE(AnyFileMatches(folder + "/missing/*.*"));
}

// One rule for the console's scan, the progress count, the preview's list
// and the kind a file is checked as.
TEST(FileUtilities, WhatCountsAsADocument) {
    // The extension decides regardless of case and only the last one counts. A hidden file or a
    // bare ".pdf" still counts, and a dot in a folder name does not.
    const struct {
        const char* name;
        DocumentKind kind;
    } names[] = {
        {"a.pdf", DocumentKind::Pdf},
        {"A.PDF", DocumentKind::Pdf},
        {"b.Xml", DocumentKind::Xml},
        {".versteckt.xml", DocumentKind::Xml},
        {".pdf", DocumentKind::Pdf},
        {"a.pdf.txt", DocumentKind::None},
        {"a.pdfx", DocumentKind::None},
        {"pdf", DocumentKind::None},
        {"", DocumentKind::None},
        {"/ordner.xml/datei", DocumentKind::None},
        {"/ordner/datei.XML", DocumentKind::Xml},
    };
    for (const auto& n : names) EXPECT_EQ(DocumentKindOf(n.name), n.kind) << n.name;

    qdxtest::TempDir dir;
    // An empty folder, a missing folder and an empty path all give an empty list rather than an
    // error.
    EXPECT_TRUE(DocumentsIn(dir.path().string()).empty());
    EXPECT_TRUE(DocumentsIn((dir / "fehlt").string()).empty());
    EXPECT_TRUE(DocumentsIn("").empty());
    std::filesystem::create_directory(dir / "ordner.pdf");
    // A link to a folder is left out like the folder itself.
    std::filesystem::create_directory_symlink(dir / "ordner.pdf", dir / "verweis.pdf");
    qdxtest::WriteFile(dir / "notiz.txt", "x");
    qdxtest::WriteFile(dir / "A.PDF", "x");
    qdxtest::WriteFile(dir / ".versteckt.xml", "x");
    // A dangling link still counts, because it does not lead to a folder and its name has a
    // document extension.
    std::filesystem::create_symlink(dir / "gibt-es-nicht.pdf", dir / "weg.xml");
    auto found = DocumentsIn(dir.path().string());
    // The listing order is not fixed, so the result is sorted before comparing.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{".versteckt.xml", "A.PDF", "weg.xml"}));
}

TEST(TextUtilities, ControlCharactersBecomeVisibleEscapes) {
    const struct {
        std::string text;
        std::string name;  // as a name on one line
        std::string lines;  // as text of several lines
    } cases[] = {
        {"Beleg März.pdf", "Beleg März.pdf", "Beleg März.pdf"},
        {"\x1b[31mrot\x1b[0m", "\\x1B[31mrot\\x1B[0m", "\\x1B[31mrot\\x1B[0m"},
        {"a\r\nb\tc", "a\\x0D\\x0Ab\\x09c", "a\r\nb\tc"},
        {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
        {"del\x7f", "del\\x7F", "del\\x7F"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\u009B2J", "csi\\u009B2J"},
        {"\xe2\x80\xae"
         "fdp.exe",
         "\\u202Efdp.exe", "\\u202Efdp.exe"},
        {"roh\xff\xfe", "roh\\xFF\\xFE", "roh\\xFF\\xFE"},
        {"😀", "😀", "😀"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownName(c.text), c.name) << c.text;
        EXPECT_EQ(ShownText(c.text), c.lines) << c.text;
    }
}

}  // namespace
