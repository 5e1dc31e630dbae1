/*
 * Builds lookup tables on first use for the three simple-font encodings, plus one map from glyph
 * name to Unicode value, and answers two queries from them. The tables come from the kGlyphs list
 * and the 52 ASCII letters. GlyphName indexes the code table that the encoding selects.
 * GlyphUnicode drops any suffix after a dot, looks the name up in the map, and otherwise parses
 * the uniXXXX and u-plus-four-to-six-hex-digit forms. Both go through Build, whose function-local
 * static is constructed once and then only read, so every caller shares the same tables.
 */
#include "pdfa/Encodings.h"

#include <array>
#include <charconv>
#include <map>
#include <string>

namespace sx::pdfa {

namespace {

// Glyph names with their Unicode value, and the codes of the three standard
// encodings (0: not in that encoding).
struct Glyph {
    // Points at a string literal with static storage, so the string_view keys that Build stores in
    // the Unicode map stay valid for the life of the program.
    const char* name;
    // Sixteen bits hold only Basic Multilingual Plane values. The .notdef entry carries 0, the
    // same value GlyphUnicode returns for an unknown name, so a caller cannot tell the two apart.
    uint16_t unicode;
    // One byte per code matches the 256-entry arrays in Tables, so Build's indexing with these
    // values cannot leave the array. Because zero marks absence, no glyph can be assigned to code
    // 0 through this list.
    uint8_t standard, winAnsi, macRoman;
};

// Printable ASCII is the same in all three encodings except for the quotes,
// which follow below.
const Glyph kGlyphs[] = {
    {"space", 0x20, 32, 32, 32}, {"exclam", 0x21, 33, 33, 33}, {"quotedbl", 0x22, 34, 34, 34},
    {"numbersign", 0x23, 35, 35, 35}, {"dollar", 0x24, 36, 36, 36}, {"percent", 0x25, 37, 37, 37},
    {"ampersand", 0x26, 38, 38, 38}, {"quoteright", 0x2019, 39, 146, 213}, {"quotesingle", 0x27, 169, 39, 39},
    {"parenleft", 0x28, 40, 40, 40}, {"parenright", 0x29, 41, 41, 41}, {"asterisk", 0x2A, 42, 42, 42},
    {"plus", 0x2B, 43, 43, 43}, {"comma", 0x2C, 44, 44, 44}, {"hyphen", 0x2D, 45, 45, 45},
    {"period", 0x2E, 46, 46, 46}, {"slash", 0x2F, 47, 47, 47}, {"zero", 0x30, 48, 48, 48},
    {"one", 0x31, 49, 49, 49}, {"two", 0x32, 50, 50, 50}, {"three", 0x33, 51, 51, 51},
    {"four", 0x34, 52, 52, 52}, {"five", 0x35, 53, 53, 53}, {"six", 0x36, 54, 54, 54},
    {"seven", 0x37, 55, 55, 55}, {"eight", 0x38, 56, 56, 56}, {"nine", 0x39, 57, 57, 57},
    {"colon", 0x3A, 58, 58, 58}, {"semicolon", 0x3B, 59, 59, 59}, {"less", 0x3C, 60, 60, 60},
    {"equal", 0x3D, 61, 61, 61}, {"greater", 0x3E, 62, 62, 62}, {"question", 0x3F, 63, 63, 63},
    {"at", 0x40, 64, 64, 64}, {"bracketleft", 0x5B, 91, 91, 91}, {"backslash", 0x5C, 92, 92, 92},
    {"bracketright", 0x5D, 93, 93, 93}, {"asciicircum", 0x5E, 94, 94, 94}, {"underscore", 0x5F, 95, 95, 95},
    {"quoteleft", 0x2018, 96, 145, 212}, {"grave", 0x60, 193, 96, 96}, {"braceleft", 0x7B, 123, 123, 123},
    {"bar", 0x7C, 124, 124, 124}, {"braceright", 0x7D, 125, 125, 125}, {"asciitilde", 0x7E, 126, 126, 126},
    {"exclamdown", 0xA1, 161, 161, 193}, {"cent", 0xA2, 162, 162, 162}, {"sterling", 0xA3, 163, 163, 163},
    {"fraction", 0x2044, 164, 0, 218}, {"yen", 0xA5, 165, 165, 180}, {"florin", 0x192, 166, 131, 196},
    {"section", 0xA7, 167, 167, 164}, {"currency", 0xA4, 168, 164, 219}, {"quotedblleft", 0x201C, 170, 147, 210},
    {"guillemotleft", 0xAB, 171, 171, 199}, {"guilsinglleft", 0x2039, 172, 139, 220},
    {"guilsinglright", 0x203A, 173, 155, 221}, {"fi", 0xFB01, 174, 0, 222}, {"fl", 0xFB02, 175, 0, 223},
    {"endash", 0x2013, 177, 150, 208}, {"dagger", 0x2020, 178, 134, 160}, {"daggerdbl", 0x2021, 179, 135, 224},
    {"periodcentered", 0xB7, 180, 183, 225}, {"paragraph", 0xB6, 182, 182, 166}, {"bullet", 0x2022, 183, 149, 165},
    {"quotesinglbase", 0x201A, 184, 130, 226}, {"quotedblbase", 0x201E, 185, 132, 227},
    {"quotedblright", 0x201D, 186, 148, 211}, {"guillemotright", 0xBB, 187, 187, 200},
    {"ellipsis", 0x2026, 188, 133, 201}, {"perthousand", 0x2030, 189, 137, 228}, {"questiondown", 0xBF, 191, 191, 192},
    {"acute", 0xB4, 194, 180, 171}, {"circumflex", 0x2C6, 195, 136, 246}, {"tilde", 0x2DC, 196, 152, 247},
    {"macron", 0xAF, 197, 175, 248}, {"breve", 0x2D8, 198, 0, 249}, {"dotaccent", 0x2D9, 199, 0, 250},
    {"dieresis", 0xA8, 200, 168, 172}, {"ring", 0x2DA, 202, 0, 251}, {"cedilla", 0xB8, 203, 184, 252},
    {"hungarumlaut", 0x2DD, 205, 0, 253}, {"ogonek", 0x2DB, 206, 0, 254}, {"caron", 0x2C7, 207, 0, 255},
    {"emdash", 0x2014, 208, 151, 209}, {"AE", 0xC6, 225, 198, 174}, {"ordfeminine", 0xAA, 227, 170, 187},
    {"Lslash", 0x141, 232, 0, 0}, {"Oslash", 0xD8, 233, 216, 175}, {"OE", 0x152, 234, 140, 206},
    {"ordmasculine", 0xBA, 235, 186, 188}, {"ae", 0xE6, 241, 230, 190}, {"dotlessi", 0x131, 245, 0, 245},
    {"lslash", 0x142, 248, 0, 0}, {"oslash", 0xF8, 249, 248, 191}, {"oe", 0x153, 250, 156, 207},
    {"germandbls", 0xDF, 251, 223, 167}, {"Euro", 0x20AC, 0, 128, 0}, {"trademark", 0x2122, 0, 153, 170},
    {"Scaron", 0x160, 0, 138, 0}, {"scaron", 0x161, 0, 154, 0}, {"Zcaron", 0x17D, 0, 142, 0},
    {"zcaron", 0x17E, 0, 158, 0}, {"Ydieresis", 0x178, 0, 159, 217}, {"brokenbar", 0xA6, 0, 166, 0},
    {"copyright", 0xA9, 0, 169, 169}, {"logicalnot", 0xAC, 0, 172, 194}, {"registered", 0xAE, 0, 174, 168},
    {"degree", 0xB0, 0, 176, 161}, {"plusminus", 0xB1, 0, 177, 177}, {"twosuperior", 0xB2, 0, 178, 0},
    {"threesuperior", 0xB3, 0, 179, 0}, {"mu", 0xB5, 0, 181, 181}, {"onesuperior", 0xB9, 0, 185, 0},
    {"onequarter", 0xBC, 0, 188, 0}, {"onehalf", 0xBD, 0, 189, 0}, {"threequarters", 0xBE, 0, 190, 0},
    {"Agrave", 0xC0, 0, 192, 203}, {"Aacute", 0xC1, 0, 193, 231}, {"Acircumflex", 0xC2, 0, 194, 229},
    {"Atilde", 0xC3, 0, 195, 204}, {"Adieresis", 0xC4, 0, 196, 128}, {"Aring", 0xC5, 0, 197, 129},
    {"Ccedilla", 0xC7, 0, 199, 130}, {"Egrave", 0xC8, 0, 200, 233}, {"Eacute", 0xC9, 0, 201, 131},
    {"Ecircumflex", 0xCA, 0, 202, 230}, {"Edieresis", 0xCB, 0, 203, 232}, {"Igrave", 0xCC, 0, 204, 237},
    {"Iacute", 0xCD, 0, 205, 234}, {"Icircumflex", 0xCE, 0, 206, 235}, {"Idieresis", 0xCF, 0, 207, 236},
    {"Eth", 0xD0, 0, 208, 0}, {"Ntilde", 0xD1, 0, 209, 132}, {"Ograve", 0xD2, 0, 210, 241},
    {"Oacute", 0xD3, 0, 211, 238}, {"Ocircumflex", 0xD4, 0, 212, 239}, {"Otilde", 0xD5, 0, 213, 205},
    {"Odieresis", 0xD6, 0, 214, 133}, {"multiply", 0xD7, 0, 215, 0}, {"Ugrave", 0xD9, 0, 217, 244},
    {"Uacute", 0xDA, 0, 218, 242}, {"Ucircumflex", 0xDB, 0, 219, 243}, {"Udieresis", 0xDC, 0, 220, 134},
    {"Yacute", 0xDD, 0, 221, 0}, {"Thorn", 0xDE, 0, 222, 0}, {"agrave", 0xE0, 0, 224, 136},
    {"aacute", 0xE1, 0, 225, 135}, {"acircumflex", 0xE2, 0, 226, 137}, {"atilde", 0xE3, 0, 227, 139},
    {"adieresis", 0xE4, 0, 228, 138}, {"aring", 0xE5, 0, 229, 140}, {"ccedilla", 0xE7, 0, 231, 141},
    {"egrave", 0xE8, 0, 232, 143}, {"eacute", 0xE9, 0, 233, 142}, {"ecircumflex", 0xEA, 0, 234, 144},
    {"edieresis", 0xEB, 0, 235, 145}, {"igrave", 0xEC, 0, 236, 147}, {"iacute", 0xED, 0, 237, 146},
    {"icircumflex", 0xEE, 0, 238, 148}, {"idieresis", 0xEF, 0, 239, 149}, {"eth", 0xF0, 0, 240, 0},
    {"ntilde", 0xF1, 0, 241, 150}, {"ograve", 0xF2, 0, 242, 152}, {"oacute", 0xF3, 0, 243, 151},
    {"ocircumflex", 0xF4, 0, 244, 153}, {"otilde", 0xF5, 0, 245, 155}, {"odieresis", 0xF6, 0, 246, 154},
    {"divide", 0xF7, 0, 247, 214}, {"ugrave", 0xF9, 0, 249, 157}, {"uacute", 0xFA, 0, 250, 156},
    {"ucircumflex", 0xFB, 0, 251, 158}, {"udieresis", 0xFC, 0, 252, 159}, {"yacute", 0xFD, 0, 253, 0},
    {"thorn", 0xFE, 0, 254, 0}, {"ydieresis", 0xFF, 0, 255, 216}, {"notequal", 0x2260, 0, 0, 173},
    {"infinity", 0x221E, 0, 0, 176}, {"lessequal", 0x2264, 0, 0, 178}, {"greaterequal", 0x2265, 0, 0, 179},
    {"partialdiff", 0x2202, 0, 0, 182}, {"summation", 0x2211, 0, 0, 183}, {"product", 0x220F, 0, 0, 184},
    {"pi", 0x3C0, 0, 0, 185}, {"integral", 0x222B, 0, 0, 186}, {"Omega", 0x2126, 0, 0, 189},
    {"radical", 0x221A, 0, 0, 195}, {"approxequal", 0x2248, 0, 0, 197}, {"Delta", 0x2206, 0, 0, 198},
    {"lozenge", 0x25CA, 0, 0, 215}, {"minus", 0x2212, 0, 0, 0}, {"nbspace", 0xA0, 0, 0, 0},
    {"sfthyphen", 0xAD, 0, 0, 0}, {"periodcentered", 0xB7, 0, 0, 0}, {"Abreve", 0x102, 0, 0, 0},
    {"abreve", 0x103, 0, 0, 0}, {"Amacron", 0x100, 0, 0, 0}, {"amacron", 0x101, 0, 0, 0},
    {"Aogonek", 0x104, 0, 0, 0}, {"aogonek", 0x105, 0, 0, 0}, {"Cacute", 0x106, 0, 0, 0},
    {"cacute", 0x107, 0, 0, 0}, {"Ccaron", 0x10C, 0, 0, 0}, {"ccaron", 0x10D, 0, 0, 0},
    {"Dcaron", 0x10E, 0, 0, 0}, {"dcaron", 0x10F, 0, 0, 0}, {"Dcroat", 0x110, 0, 0, 0},
    {"dcroat", 0x111, 0, 0, 0}, {"Ecaron", 0x11A, 0, 0, 0}, {"ecaron", 0x11B, 0, 0, 0},
    {"Eogonek", 0x118, 0, 0, 0}, {"eogonek", 0x119, 0, 0, 0}, {"Emacron", 0x112, 0, 0, 0},
    {"emacron", 0x113, 0, 0, 0}, {"Edotaccent", 0x116, 0, 0, 0}, {"edotaccent", 0x117, 0, 0, 0},
    {"Gbreve", 0x11E, 0, 0, 0}, {"gbreve", 0x11F, 0, 0, 0}, {"Idotaccent", 0x130, 0, 0, 0},
    {"Imacron", 0x12A, 0, 0, 0}, {"imacron", 0x12B, 0, 0, 0}, {"Iogonek", 0x12E, 0, 0, 0},
    {"iogonek", 0x12F, 0, 0, 0}, {"Lacute", 0x139, 0, 0, 0}, {"lacute", 0x13A, 0, 0, 0},
    {"Lcaron", 0x13D, 0, 0, 0}, {"lcaron", 0x13E, 0, 0, 0}, {"Nacute", 0x143, 0, 0, 0},
    {"nacute", 0x144, 0, 0, 0}, {"Ncaron", 0x147, 0, 0, 0}, {"ncaron", 0x148, 0, 0, 0},
    {"Ohungarumlaut", 0x150, 0, 0, 0}, {"ohungarumlaut", 0x151, 0, 0, 0}, {"Omacron", 0x14C, 0, 0, 0},
    {"omacron", 0x14D, 0, 0, 0}, {"Racute", 0x154, 0, 0, 0}, {"racute", 0x155, 0, 0, 0},
    {"Rcaron", 0x158, 0, 0, 0}, {"rcaron", 0x159, 0, 0, 0}, {"Sacute", 0x15A, 0, 0, 0},
    {"sacute", 0x15B, 0, 0, 0}, {"Scedilla", 0x15E, 0, 0, 0}, {"scedilla", 0x15F, 0, 0, 0},
    {"Tcaron", 0x164, 0, 0, 0}, {"tcaron", 0x165, 0, 0, 0}, {"Uhungarumlaut", 0x170, 0, 0, 0},
    {"uhungarumlaut", 0x171, 0, 0, 0}, {"Umacron", 0x16A, 0, 0, 0}, {"umacron", 0x16B, 0, 0, 0},
    {"Uogonek", 0x172, 0, 0, 0}, {"uogonek", 0x173, 0, 0, 0}, {"Uring", 0x16E, 0, 0, 0},
    {"uring", 0x16F, 0, 0, 0}, {"Zacute", 0x179, 0, 0, 0}, {"zacute", 0x17A, 0, 0, 0},
    {"Zdotaccent", 0x17B, 0, 0, 0}, {"zdotaccent", 0x17C, 0, 0, 0}, {"ff", 0xFB00, 0, 0, 0},
    {"ffi", 0xFB03, 0, 0, 0}, {"ffl", 0xFB04, 0, 0, 0}, {"commaaccent", 0xF6C3, 0, 0, 0},
    {"Tcommaaccent", 0x162, 0, 0, 0}, {"tcommaaccent", 0x163, 0, 0, 0}, {"Scommaaccent", 0x218, 0, 0, 0},
    {"scommaaccent", 0x219, 0, 0, 0}, {"Gcommaaccent", 0x122, 0, 0, 0}, {"gcommaaccent", 0x123, 0, 0, 0},
    {"Kcommaaccent", 0x136, 0, 0, 0}, {"kcommaaccent", 0x137, 0, 0, 0}, {"Lcommaaccent", 0x13B, 0, 0, 0},
    {"lcommaaccent", 0x13C, 0, 0, 0}, {"Ncommaaccent", 0x145, 0, 0, 0}, {"ncommaaccent", 0x146, 0, 0, 0},
    {"Rcommaaccent", 0x156, 0, 0, 0}, {"rcommaaccent", 0x157, 0, 0, 0}, {"Eng", 0x14A, 0, 0, 0},
    {"eng", 0x14B, 0, 0, 0}, {"IJ", 0x132, 0, 0, 0}, {"ij", 0x133, 0, 0, 0}, {"dotlessj", 0x237, 0, 0, 0},
    {"onesuperior", 0xB9, 0, 0, 0}, {"Delta", 0x394, 0, 0, 0}, {"Omega", 0x3A9, 0, 0, 0},
    {"mu", 0x3BC, 0, 0, 0}, {"alpha", 0x3B1, 0, 0, 0}, {"beta", 0x3B2, 0, 0, 0}, {"gamma", 0x3B3, 0, 0, 0},
    {"delta", 0x3B4, 0, 0, 0}, {"epsilon", 0x3B5, 0, 0, 0}, {"lambda", 0x3BB, 0, 0, 0}, {"sigma", 0x3C3, 0, 0, 0},
    {"tau", 0x3C4, 0, 0, 0}, {"phi", 0x3C6, 0, 0, 0}, {"omega", 0x3C9, 0, 0, 0}, {"arrowright", 0x2192, 0, 0, 0},
    {"arrowleft", 0x2190, 0, 0, 0}, {"arrowup", 0x2191, 0, 0, 0}, {"arrowdown", 0x2193, 0, 0, 0},
    {"checkmark", 0x2713, 0, 0, 0}, {"degree", 0xB0, 0, 0, 0}, {"estimated", 0x212E, 0, 0, 0},
    {"franc", 0x20A3, 0, 0, 0}, {"lira", 0x20A4, 0, 0, 0}, {"peseta", 0x20A7, 0, 0, 0},
    {"afii61352", 0x2116, 0, 0, 0}, {"dong", 0x20AB, 0, 0, 0}, {"prime", 0x2032, 0, 0, 0},
    {"second", 0x2033, 0, 0, 0}, {"onethird", 0x2153, 0, 0, 0}, {"twothirds", 0x2154, 0, 0, 0},
    {"oneeighth", 0x215B, 0, 0, 0}, {"threeeighths", 0x215C, 0, 0, 0}, {"fiveeighths", 0x215D, 0, 0, 0},
    {"seveneighths", 0x215E, 0, 0, 0}, {"figuredash", 0x2012, 0, 0, 0}, {"quotereversed", 0x201B, 0, 0, 0},
    {"dagger", 0x2020, 0, 0, 0}, {"Ccircumflex", 0x108, 0, 0, 0}, {"ccircumflex", 0x109, 0, 0, 0},
    {"Gcircumflex", 0x11C, 0, 0, 0}, {"gcircumflex", 0x11D, 0, 0, 0}, {"Hcircumflex", 0x124, 0, 0, 0},
    {"hcircumflex", 0x125, 0, 0, 0}, {"Jcircumflex", 0x134, 0, 0, 0}, {"jcircumflex", 0x135, 0, 0, 0},
    {"Scircumflex", 0x15C, 0, 0, 0}, {"scircumflex", 0x15D, 0, 0, 0}, {"Ubreve", 0x16C, 0, 0, 0},
    {"ubreve", 0x16D, 0, 0, 0}, {"Wcircumflex", 0x174, 0, 0, 0}, {"wcircumflex", 0x175, 0, 0, 0},
    {"Ycircumflex", 0x176, 0, 0, 0}, {"ycircumflex", 0x177, 0, 0, 0}, {"Itilde", 0x128, 0, 0, 0},
    {"itilde", 0x129, 0, 0, 0}, {"Utilde", 0x168, 0, 0, 0}, {"utilde", 0x169, 0, 0, 0},
    {"Gdotaccent", 0x120, 0, 0, 0}, {"gdotaccent", 0x121, 0, 0, 0}, {"Cdotaccent", 0x10A, 0, 0, 0},
    {"cdotaccent", 0x10B, 0, 0, 0}, {"Hbar", 0x126, 0, 0, 0}, {"hbar", 0x127, 0, 0, 0},
    {"Tbar", 0x166, 0, 0, 0}, {"tbar", 0x167, 0, 0, 0}, {"kgreenlandic", 0x138, 0, 0, 0},
    {"Ldot", 0x13F, 0, 0, 0}, {"ldot", 0x140, 0, 0, 0}, {"napostrophe", 0x149, 0, 0, 0},
    {"longs", 0x17F, 0, 0, 0}, {"Obreve", 0x14E, 0, 0, 0}, {"obreve", 0x14F, 0, 0, 0},
    {"Ebreve", 0x114, 0, 0, 0}, {"ebreve", 0x115, 0, 0, 0}, {"Ibreve", 0x12C, 0, 0, 0},
    {"ibreve", 0x12D, 0, 0, 0}, {"Aringacute", 0x1FA, 0, 0, 0}, {"aringacute", 0x1FB, 0, 0, 0},
    {"AEacute", 0x1FC, 0, 0, 0}, {"aeacute", 0x1FD, 0, 0, 0}, {"Oslashacute", 0x1FE, 0, 0, 0},
    {"oslashacute", 0x1FF, 0, 0, 0}, {"ring", 0x2DA, 0, 0, 0}, {".notdef", 0, 0, 0, 0},
};

// The arrays are value-initialised by the braces, so every code that no glyph or letter claims
// stays nullptr; GlyphName hands that null straight back. The map's string_view keys refer to the
// static name literals and copy no text.
struct Tables {
    std::array<const char*, 256> standard{}, winAnsi{}, macRoman{};
    std::map<std::string_view, uint32_t> unicode;
};

// The lambda runs only on the first call, and the language makes that initialisation of a
// function-local static thread-safe. Later calls return the same const object, so the tables are
// never rebuilt or modified.
const Tables& Build() {
    static const Tables tables = [] {
        Tables t;
        // Walks kGlyphs in order. A later entry with the same nonzero code would overwrite an
        // earlier one in that encoding's array, because the arrays are assigned rather than
        // emplaced.
        for (const Glyph& g : kGlyphs) {
            // A zero code is skipped, so a glyph missing from an encoding leaves that slot
            // untouched. For example, Euro (0, 128, 0) fills only winAnsi[128].
            if (g.standard) t.standard[g.standard] = g.name;
            if (g.winAnsi) t.winAnsi[g.winAnsi] = g.name;
            if (g.macRoman) t.macRoman[g.macRoman] = g.name;
            // emplace leaves an existing key alone, so for a name listed twice the first entry's
            // value wins. For example, Delta maps to 0x2206 and mu to 0xB5, and their later lines
            // do not change that.
            t.unicode.emplace(g.name, g.unicode);
        }
        // Letters are the same in all three.
        static const char* const upper[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                            "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
        // Single-letter names are absent from kGlyphs, so the loop below is the only source of
        // letter glyphs in both the code arrays and the Unicode map.
        static const char* const lower[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                            "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
        // The letter code, its Unicode value and its index into upper or lower differ only by the
        // ASCII offset. For example, i = 2 gives code 67, name "C" and Unicode 0x43, and code 99,
        // name "c" and Unicode 0x63.
        for (int i = 0; i < 26; ++i) {
            // Takes the address of each array so that one loop body writes the same letter into
            // all three encodings.
            for (auto* table : {&t.standard, &t.winAnsi, &t.macRoman}) {
                (*table)[65 + i] = upper[i];
                (*table)[97 + i] = lower[i];
            }
            // Letters get their Unicode value from the same 65 + i and 97 + i sums that place them
            // in the arrays, so name, code and value always agree.
            t.unicode.emplace(upper[i], 65 + i);
            t.unicode.emplace(lower[i], 97 + i);
        }
        // These assignments run after the glyph loop, so they win over anything kGlyphs put at
        // these codes. They reuse existing names, so GlyphUnicode resolves winAnsi 160 to 0x20 and
        // 173 to 0x2D.
        t.winAnsi[160] = "space";
        t.winAnsi[173] = "hyphen";
        // MacRoman code 202 likewise maps to the name "space", so its Unicode value through
        // GlyphUnicode is 0x20.
        t.macRoman[202] = "space";
        return t;
    }();
    // The reference points into the function-local static and stays valid until program exit.
    return tables;
}

// Returns true and sets value only when the whole of hex is uppercase hexadecimal digits.
// Lowercase digits, signs, prefixes and the empty view all give false.
bool HexUnicode(std::string_view hex, uint32_t& value) {
    if (hex.empty()) return false;
    for (char c : hex) {
        // The upfront scan makes sure from_chars consumes every character. Without it, from_chars
        // would stop at the first non-digit and still report success for inputs such as "00E9z" or
        // lowercase "00e9".
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    // Callers pass four to six digits, which always fit in uint32_t. For example, "00E9" yields
    // 0xE9, and an errc other than the default value means the parse failed.
    return std::from_chars(hex.data(), hex.data() + hex.size(), value, 16).ec == std::errc();
}

}  // namespace

// The code's full range 0 to 255 indexes the 256-entry arrays, so no bounds check is needed. An
// unused code returns the nullptr left by value-initialisation.
const char* GlyphName(Encoding encoding, unsigned char code) {
    const Tables& t = Build();
    switch (encoding) {
        case Encoding::Standard: return t.standard[code];
        case Encoding::WinAnsi: return t.winAnsi[code];
        case Encoding::MacRoman: return t.macRoman[code];
    }
    // Reached only if encoding holds a value outside the three enumerators, for example one
    // produced by a cast.
    return nullptr;
}

// Tries three steps in order and returns the first hit: the table name (after a dot suffix is
// dropped), then uni plus exactly four hex digits, then u plus four to six hex digits. Any other
// name, including ligature forms such as f_i, yields 0.
uint32_t GlyphUnicode(std::string_view name) {
    // Only the first dot counts, so "a.sc.alt" also reduces to "a" and returns 97.
    const size_t dot = name.find('.');
    // A leading dot is left alone, so ".notdef" is looked up whole and yields its table value 0.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);   // "a.sc"
    const Tables& t = Build();
    auto it = t.unicode.find(name);
    if (it != t.unicode.end()) return it->second;
    uint32_t v = 0;
    // Requires length 7, so "uni00E9" yields 0xE9 while longer uni forms fall through. They are
    // then tried as u-forms, but the 'n' makes them fail the hex check.
    if (name.size() == 7 && name.substr(0, 3) == "uni" && HexUnicode(name.substr(3), v)) return v;
    // Lengths 5 to 7 allow four to six hex digits after 'u'. For example, "u1F600" yields 0x1F600.
    // Names shorter than five characters, such as "u20", return 0.
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && HexUnicode(name.substr(1), v)) return v;
    return 0;
}

}  // namespace sx::pdfa
