/*
 * Implements the shared helpers for error lines, lenient UTF-8/UTF-16 conversion, version numbers,
 * the process-wide start-up values, and text, wildcard and shared-permission file utilities.
 * NextCodePoint and AppendUtf8 underlie both the conversions and the user-name cleaning.
 * ScrambleText relies on those conversions round-tripping lone surrogates exactly. Start-up values
 * live in file-level globals that InitStartupValues fills once, and Startup and the header's
 * accessors fall back to it on first use. The shared folder and file modes are derived from the
 * current umask, read without changing it where the kernel allows.
 */
#include "Std.h"

#include "BuildConfig.h"
#include "PlainText.h"

#include <fnmatch.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <system_error>
#include <vector>

namespace qdx {

// The program's own error types are checked first so they report their own type name, while
// filesystem errors and allocation failures get fixed names and anything else is labelled
// Exception; example: an ERunError with message "x" gives "ERunError: x".
std::string ErrorLine(const std::exception& e) {
    if (auto* own = dynamic_cast<const EQdxError*>(&e)) {
        return std::string(own->typeName()) + ": " + own->what();
    }
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        return std::string("EFileError: ") + e.what();
    }
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        return std::string("EOutOfMemory: ") + e.what();
    }
    return std::string("Exception: ") + e.what();
}

// ---- UTF helpers -----------------------------------------------------------

namespace {

// Decodes one code point; returns U+FFFD and advances one byte on bad input.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    // cont returns the six payload bits of the continuation byte k places on, or -1 when it lies
    // past the end or is not of the form 10xxxxxx; every failed form falls through to U+FFFD
    // consuming only the lead byte, so the following bytes are decoded afresh.
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) -> int {
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // Lead bytes C0 and C1 are excluded because they could only encode values below 0x80, which
    // would be overlong.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        int c1 = cont(1);
        if (c1 >= 0) {
            i += 2;
            return char32_t(((b0 & 0x1F) << 6) | c1);
        }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        int c1 = cont(1), c2 = cont(2);
        if (c1 >= 0 && c2 >= 0) {
            char32_t cp = char32_t(((b0 & 0x0F) << 12) | (c1 << 6) | c2);
            // Values below 0x800 are overlong three-byte forms; E0 A0 80 decodes to exactly 0x800
            // and is the smallest accepted.
            if (cp >= 0x800) {
                i += 3;
                return cp;
            }  // surrogates pass: keeps scrambled keys lossless
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        int c1 = cont(1), c2 = cont(2), c3 = cont(3);
        if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
            char32_t cp = char32_t(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3);
            // Rejects four-byte overlongs and values past U+10FFFF; F4 90 80 80 decodes to
            // 0x110000 and fails.
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                i += 4;
                return cp;
            }
        }
    }
    ++i;
    return 0xFFFD;
}

// Writes the shortest form without validation, so surrogate values get their three-byte form; the
// values passed in come from NextCodePoint or from UTF-16 units and pairs and so never exceed
// 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::vector<char32_t> CodePoints(std::string_view s) {
    std::vector<char32_t> cps;
    // One slot per byte is an upper bound, since each decode step consumes at least one byte.
    cps.reserve(s.size());
    for (size_t i = 0; i < s.size();) cps.push_back(NextCodePoint(s, i));
    return cps;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = NextCodePoint(s, i);
        // Example: U+1F600 minus 0x10000 is 0xF600, giving the high unit 0xD800+0x3D = 0xD83D and
        // the low unit 0xDC00+0x200 = 0xDE00; decoded surrogates are below 0x10000 and stay single
        // units.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // Only a high surrogate directly followed by a low one is combined, and the second unit is
        // then skipped.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        // A lone surrogate is written as its three-byte form so that the
        // round trip through UTF-8 stays exact.
        AppendUtf8(out, cp);
    }
    return out;
}

// Returns a view into the caller's buffer, valid only while it lives; empty or all-blank input
// gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

// ---- versions --------------------------------------------------------------

namespace {

// Integer conversion as the version parser needs it: leading blanks, an
// optional sign, decimal digits, or hex digits after "$", "x" or "0x".
bool TryParseInt(std::string_view t, int32_t& value) {
    // Digits accumulate in 64 bits and are checked after each step, so overflow is caught before
    // the next multiply. Decimal allows 2147483647, or 2147483648 when negative. Hex allows up to
    // 0xFFFFFFFF, which wraps into a negative int32. Trailing blanks fail as non-digits.
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < t.size() && t[i] == '$') {
        hex = true;
        ++i;
    } else if (i < t.size() && (t[i] == 'x' || t[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Rejects an empty part and a sign or hex prefix with no digits after it.
    if (i >= t.size()) return false;
    uint64_t acc = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        acc = acc * (hex ? 16 : 10) + uint64_t(digit);
        if (hex ? acc > 0xFFFFFFFFull : acc > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
    }
    uint32_t bits = static_cast<uint32_t>(acc);
    // Negation is done by two's complement on the unsigned bits, so -2147483648 needs no signed
    // overflow; "-1" gives bits 0xFFFFFFFF.
    if (negative) bits = ~bits + 1u;
    value = static_cast<int32_t>(bits);
    return true;
}

// Packs two 16-bit fields into one word so a single subtraction orders major and minor together,
// then release and build.
uint32_t High(const VersionNumber& v) { return (uint32_t(v.major) << 16) | v.minor; }
uint32_t Low(const VersionNumber& v) { return (uint32_t(v.release) << 16) | v.build; }

}  // namespace

VersionNumber ParseVersion(std::string_view text) {
    uint16_t parts[4] = {0, 0, 0, 0};
    int index = 0;
    std::string_view rest = text;
    do {
        const size_t dot = rest.find('.');
        std::string_view part;
        if (dot == std::string_view::npos) {
            part = rest.substr(0, 254);
            rest.remove_prefix(std::min<size_t>(rest.size(), 255));
        } else {
            part = rest.substr(0, dot);
            rest.remove_prefix(dot + 1);
        }
        int32_t value = 0;
        if (!TryParseInt(part, value)) return VersionNumber::Invalid();
        parts[index++] = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
    } while (index < 4 && !rest.empty());
    return VersionNumber{parts[0], parts[1], parts[2], parts[3]};
}

// Example: 1.3 against 1.2 gives 1, and 1.2 against 1.3 wraps to 0xFFFFFFFF, which reads as -1;
// the low word is only compared when the high words are equal.
int32_t CompareVersion(const VersionNumber& a, const VersionNumber& b) {
    const uint32_t dh = High(a) - High(b);
    if (dh != 0) return static_cast<int32_t>(dh);
    return static_cast<int32_t>(Low(a) - Low(b));
}

std::string FormatVersion(const VersionNumber& v, int parts) {
    if (v.isInvalid()) return "-";
    parts = std::clamp(parts, 1, 4);
    const uint16_t values[4] = {v.major, v.minor, v.release, v.build};
    std::string text = plain::Digits(values[0]);
    for (int i = 1; i < parts; ++i) {
        if (i == parts - 1 && values[i] == 0) break;
        text += '.';
        text += plain::Digits(values[i]);
    }
    return text;
}

// Goes through OwnVersion and Startup, so it fills the start-up values if nothing has yet.
std::string FormatOwnVersion(int parts) { return FormatVersion(OwnVersion(), parts); }

// ---- start-up values -------------------------------------------------------

namespace {

bool g_console = false;
// Becomes true only after every field of g_startup is filled, and both InitStartupValues and
// Startup test it before reading.
bool g_started = false;
StartupValues g_startup;

// Letters and digits by Unicode category: the C.UTF-8 locale classifies the
// whole repertoire independent of the user's locale.
bool IsUnicodeAlnum(char32_t cp) {
    // The locale object is created on the first call and kept for the process; if C.UTF-8 cannot
    // be created, only ASCII letters and digits count.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (cp < 0x80 || utf8 == locale_t(nullptr)) {
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    }
    return iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

// Looks up the effective user with a 4096-byte buffer, then falls back to $USER, then to an empty
// string that InitStartupValues maps to the placeholder name.
std::string LogonName() {
    std::vector<char> buffer(4096);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_name != nullptr) {
        return result->pw_name;
    }
    if (const char* env = std::getenv("USER")) return env;
    return {};
}

}  // namespace

std::string CleanUserName(std::string_view logonName) {
    static constexpr std::u32string_view allowed = U"!#$%&'()-.:@\\^{}_`";
    std::vector<char32_t> kept;
    for (char32_t cp : CodePoints(logonName)) {
        // & is in the allowed list but is replaced first, so it never survives; blanks become
        // underscores rather than being dropped.
        if (cp == U'&' || cp == U' ') cp = U'_';
        if (IsUnicodeAlnum(cp) || allowed.find(cp) != std::u32string_view::npos) kept.push_back(cp);
    }
    if (kept.empty()) return "-privat-";
    // Counts code points, not bytes, and keeps the tail; a 20-letter name keeps letters 6 to 20.
    const size_t start = kept.size() > 15 ? kept.size() - 15 : 0;
    std::string out;
    for (size_t i = start; i < kept.size(); ++i) AppendUtf8(out, kept[i]);
    return out;
}

const StartupValues& InitStartupValues() {
    if (g_started) return g_startup;
    // The user's locale decides the date separator and the time format.
    std::setlocale(LC_ALL, "");

    std::error_code ec;
    // If /proc/self/exe cannot be read, the path falls back to "program" in the working directory,
    // making appDir the working directory and programName "PROGRAM".
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) program = std::filesystem::current_path() / "program";
    // Appending an empty component gives the folder path its trailing separator.
    g_startup.appDir = program.parent_path() / "";
    g_startup.programName = UpperAscii(program.stem().string());
    g_startup.ownVersion = VersionNumber{QDX_VERSION_MAJOR, QDX_VERSION_MINOR, QDX_VERSION_RELEASE, QDX_VERSION_BUILD};
    struct stat st {};
    // A failed stat leaves programFileTime at 0.
    if (::stat(program.c_str(), &st) == 0) g_startup.programFileTime = st.st_mtime;
    const std::string logon = LogonName();
    g_startup.userName = logon.empty() ? "-privat-" : CleanUserName(logon);
    g_started = true;
    return g_startup;
}

// Falls back to InitStartupValues, so the first call of either one fills the values.
const StartupValues& Startup() { return g_started ? g_startup : InitStartupValues(); }

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void SetConsoleProgram(bool console) { g_console = console; }
bool IsConsoleProgram() { return g_console; }

// ---- text and file utilities ----------------------------------------------

std::string ReplaceText(std::string_view oldText, std::string_view newText, std::string_view source) {
    // An empty search text would match at every position without advancing, so the source is
    // returned unchanged. Matches do not overlap: replacing "aa" in "aaa" replaces once and keeps
    // the final "a".
    if (oldText.empty()) return std::string(source);
    std::string out;
    out.reserve(source.size());
    size_t pos = 0;
    for (size_t hit; (hit = source.find(oldText, pos)) != std::string_view::npos; pos = hit + oldText.size()) {
        out.append(source.substr(pos, hit - pos));
        out.append(newText);
    }
    out.append(source.substr(pos));
    return out;
}

std::string JoinNonEmpty(std::string_view a, std::string_view separator, std::string_view b) {
    std::string out(a);
    // Example: ("a", ", ", "") gives "a", and ("a", ", ", "b") gives "a, b".
    if (!a.empty() && !b.empty()) out.append(separator);
    out.append(b);
    return out;
}

bool AnyFileMatches(const std::string& pattern) {
    namespace fs = std::filesystem;
    // The part up to and including the last slash is the folder and the rest is the mask; with no
    // slash the working directory is searched.
    const size_t slash = pattern.find_last_of('/');
    const fs::path folder = slash == std::string::npos ? fs::path(".") : fs::path(pattern.substr(0, slash + 1));
    std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    // "name.*" also matches a name without extension, as "*.*" matches all.
    std::string bare;
    // Example: "report.*" also tries "report", so a file without extension matches too.
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0) bare = mask.substr(0, mask.size() - 2);
    std::error_code ec;
    // Any error opening or advancing the directory ends the search with false; an entry whose type
    // cannot be read counts as a non-folder and is matched.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0 ||
            (!bare.empty() && fnmatch(bare.c_str(), name.c_str(), FNM_CASEFOLD) == 0)) {
            return true;
        }
    }
    return false;
}

namespace {

mode_t CurrentUmask() {
    // Read where the kernel offers it: setting the umask to look at it would
    // change it for other threads for a moment.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            // Lines are read until the Umask field parses; if it never does, the code falls
            // through to the set-and-restore path.
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    // Here the umask can only be read by setting it, so it is restored at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Example with umask 022: a file gets 0644|0660 = 0664 and a folder 0755|02770 = 02775; with umask
// 077 they get 0660 and 02770.
mode_t SharedFileMode() { return (0666 & ~CurrentUmask()) | 0660; }
mode_t SharedFolderMode() { return (0777 & ~CurrentUmask()) | 02770; }

}  // namespace

// Walks up from folder and collects every path that stat cannot find, stopping at the first
// existing ancestor or the root, then creates them top down.
bool CreateSharedFolders(const std::filesystem::path& folder, std::error_code& ec) {
    ec.clear();
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // mkdir's mode is filtered by the umask, so the forced group rights are applied afterwards
        // by chmod; EEXIST is tolerated so a folder created meanwhile elsewhere does not count as
        // an error.
        if (::mkdir(it->c_str(), 0777) == 0) {
            ::chmod(it->c_str(), SharedFolderMode());
        } else if (errno != EEXIST) {
            ec.assign(errno, std::generic_category());
            return false;
        }
    }
    std::error_code typeError;
    // Catches a path that exists but is not a folder, including an EEXIST that came from a file.
    if (!std::filesystem::is_directory(folder, typeError)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

void ShareNewFile(int fd) { ::fchmod(fd, SharedFileMode()); }

void ShareNewFile(const std::filesystem::path& file) { ::chmod(file.c_str(), SharedFileMode()); }

void RaiseProgramError(std::string_view title, std::string_view text) {
    std::string message(title);
    message += ";\r";
    message += text;
    message += '.';
    throw ERunError(message);
}

// XORs UTF-16 code units rather than UTF-8 bytes and converts back, which depends on lone
// surrogates round-tripping exactly. The hex form writes two digits taken from the low 8 bits of
// each unit, so a unit that is 0x41 after the XOR becomes "#$41".
std::string ScrambleText(std::string_view text, bool hexForm) {
    static constexpr char16_t kScrambleByte = QDX_SCRAMBLE_BYTE;
    std::u16string units = Utf8ToUtf16(text);
    for (char16_t& u : units) u = char16_t(u ^ kScrambleByte);
    if (!hexForm) return Utf16ToUtf8(units);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char16_t u : units) {
        out += "#$";
        out += digits[(u >> 4) & 0xF];
        out += digits[u & 0xF];
    }
    return out;
}

}  // namespace qdx
