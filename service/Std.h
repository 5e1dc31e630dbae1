// Start-up values and small utilities shared by both programs.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace qdx {

// Base of the program's own error types: a type name for the console's
// error line plus the message.
class EQdxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* typeName() const noexcept = 0;
};

// General program error (raised through RaiseProgramError).
class ERunError : public EQdxError {
public:
    using EQdxError::EQdxError;
    const char* typeName() const noexcept override { return "ERunError"; }
};

// A file could not be read or written.
class EFileError : public EQdxError {
public:
    using EQdxError::EQdxError;
    const char* typeName() const noexcept override { return "EFileError"; }
};

// Type name and message of any exception, for the error line "Type: message".
std::string ErrorLine(const std::exception& e);

// ---- version numbers -------------------------------------------------------

struct VersionNumber {
    uint16_t major = 0xFFFF, minor = 0xFFFF, release = 0xFFFF, build = 0xFFFF;

    static constexpr VersionNumber Invalid() { return {}; }
    bool isInvalid() const { return major == 0xFFFF && minor == 0xFFFF && release == 0xFFFF && build == 0xFFFF; }
    friend bool operator==(const VersionNumber&, const VersionNumber&) = default;
};

VersionNumber ParseVersion(std::string_view text);
int32_t CompareVersion(const VersionNumber& a, const VersionNumber& b);
std::string FormatVersion(const VersionNumber& v, int parts);
std::string FormatOwnVersion(int parts);

// ---- start-up values -------------------------------------------------------

struct StartupValues {
    std::filesystem::path appDir;  // folder of the program file, ends with '/'
    std::string programName;  // file name without extension, ASCII upper-cased
    VersionNumber ownVersion;
    std::time_t programFileTime = 0;
    std::string userName;  // cleaned, never empty
};

// Computes the start-up values once (locale, program path, user name).
// Later calls return the values of the first one.
const StartupValues& InitStartupValues();
const StartupValues& Startup();  // InitStartupValues() must have run

// Convenience accessors.
inline const std::filesystem::path& AppDir() { return Startup().appDir; }
inline const std::string& ProgramName() { return Startup().programName; }
inline const VersionNumber& OwnVersion() { return Startup().ownVersion; }
inline const std::string& UserName() { return Startup().userName; }

// The cleaning of a logon name: "&" and blanks become "_", characters other
// than letters, digits and the 18 allowed punctuation characters are dropped,
// an empty result is "-privat-", more than 15 characters keep the last 15.
std::string CleanUserName(std::string_view logonName);

// A program that writes past the file-size limit (ulimit -f) gets an error
// (EFBIG) it reports and cleans up after, instead of being ended by SIGXFSZ
// with a half-written file left behind. Called first thing by every program.
void IgnoreFileSizeSignal();

// Whether this program prints service messages (set by console programs).
void SetConsoleProgram(bool console);
bool IsConsoleProgram();

// ---- text and file utilities ----------------------------------------------

std::string ReplaceText(std::string_view oldText, std::string_view newText, std::string_view source);
std::string JoinNonEmpty(std::string_view a, std::string_view separator, std::string_view b);

// True when the pattern (folder + file-name wildcard, "*.*" matches every
// name, letters compared without case) finds an entry that is not a folder.
bool AnyFileMatches(const std::string& pattern);

// ---- files shared by the users of one installation --------------------------
// Everything the programs create beside themselves is shared by the members of
// the installation's group: a new folder gets read, write and search rights
// and the set-group-ID bit for the group (files inside take the folder's
// group), a new file read and write rights for the group, whatever the umask
// says; the rights of others follow the umask. Existing entries keep theirs.

// Creates `folder` and its missing parents as shared folders. False (with
// `ec` set) when a folder cannot be created.
bool CreateSharedFolders(const std::filesystem::path& folder, std::error_code& ec);
// Gives a file the process has just created the shared rights.
void ShareNewFile(int fd);
void ShareNewFile(const std::filesystem::path& file);

// Raises ERunError with the message title + ";" + CR + text + ".".
[[noreturn]] void RaiseProgramError(std::string_view title, std::string_view text);
inline constexpr std::string_view kProgramErrorTitle = "Programmfehler";

// XOR of each UTF-16 code unit's low byte with a fixed byte. Its own inverse.
// With hexForm each unit becomes "#$" and two upper-case hex digits.
std::string ScrambleText(std::string_view text, bool hexForm = false);

// UTF-8 <-> UTF-16 (invalid UTF-8 bytes become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// The text without leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view s);

// ASCII upper-casing (letters a-z only).
std::string UpperAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace qdx
