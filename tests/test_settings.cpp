/*
 * Tests the INI reader and writer and the settings object TDaten built on it. IniFile matches
 * section and key names without regard to case and trims values. On write it keeps every other
 * byte of the file, including a byte order mark and UTF-16, and saves without leaving a temporary
 * file while keeping the file's mode. TDaten reads QDXAPIClient.INI from the folder it is given,
 * decodes the stored keys, falls back to defaults for missing entries, and writes back through
 * WriteINI. The fixture fixes HOME so that default folders can be predicted, and further tests
 * cover host checking, the quiet setting and refusing unusual settings files.
 */
#include "BuildConfig.h"
#include "Data.h"
#include "IniFile.h"
#include "TestSupport.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace qdx;
using qdxtest::ReadFile;
using qdxtest::TempDir;
namespace fs = std::filesystem;
using qdxtest::WriteFile;

namespace {

// CRLF lines, a comment line, a lower-case section and key, and a value with spaces around it: the
// reading and writing tests depend on each of these.
const char* const kSample =
    "; Einstellungen des Uploaders\r\n"
    "[Andere]\r\n"
    "Eins=1\r\n"
    "\r\n"
    "[einstellungen]\r\n"
    "apikey = alt \r\n"
    "Bezeichnung=Filiale Nord\r\n"
    "Extra=bleibt\r\n"
    "\r\n"
    "[Zuletzt]\r\n"
    "Zwei=2\r\n";

TEST(IniFile, NamesMatchWithoutCaseAndValuesAreTrimmed) {
    const IniFile ini = IniFile::FromText(kSample);
    // " alt " comes back as "alt", and "[einstellungen]"/"apikey" are found under other spellings
    // of their names.
    EXPECT_EQ(ini.Value("EINSTELLUNGEN", "APIKey"), "alt");
    EXPECT_EQ(ini.Value("Einstellungen", "bezeichnung"), "Filiale Nord");
    // Eins lives in [Andere], so keys are looked up only within their own section.
    EXPECT_EQ(ini.Value("Einstellungen", "Eins"), std::nullopt);  // other section
    EXPECT_EQ(ini.ReadString("Einstellungen", "PDF_Verzeichnis", "fallback"), "fallback");
    EXPECT_EQ(IniFile::FromText("[A]\nK=v\n").Value("a", "k"), "v");  // LF-only lines
}

TEST(IniFile, WritingKeepsEverythingElse) {
    IniFile ini = IniFile::FromText(kSample);
    // The existing "apikey" keeps its spelling and position, but the spaces around '=' are
    // dropped. A new key goes after the last key of its section, before the blank line, and a new
    // section is added at the end after a blank line, all with the file's CRLF endings.
    ini.WriteString("Einstellungen", "APIKey", "neu");
    ini.WriteString("Einstellungen", "PDF_Verzeichnis", "/daten/belege");
    ini.WriteString("Neu", "Schluessel", "Wert");
    EXPECT_EQ(ini.Bytes(),
              "; Einstellungen des Uploaders\r\n"
              "[Andere]\r\n"
              "Eins=1\r\n"
              "\r\n"
              "[einstellungen]\r\n"
              "apikey=neu\r\n"
              "Bezeichnung=Filiale Nord\r\n"
              "Extra=bleibt\r\n"
              "PDF_Verzeichnis=/daten/belege\r\n"
              "\r\n"
              "[Zuletzt]\r\n"
              "Zwei=2\r\n"
              "\r\n"
              "[Neu]\r\n"
              "Schluessel=Wert\r\n");
}

TEST(IniFile, AValueCannotBreakOutOfItsLine) {
    IniFile ini;
    // Line breaks in a value become spaces, one per character: "\r\n" gives two and "\n" gives
    // one. So the injected key and section stay inside the value, as the expected "Nord
    // APIKey=fremd [Dienst]" shows.
    ini.WriteString("Einstellungen", "Bezeichnung", "Nord\r\nAPIKey=fremd\n[Dienst]");
    const IniFile again = IniFile::FromText(ini.Bytes());
    EXPECT_EQ(again.Value("Einstellungen", "APIKey"), std::nullopt);
    EXPECT_EQ(again.Value("Dienst", "Host"), std::nullopt);
    EXPECT_EQ(again.Value("Einstellungen", "Bezeichnung"), "Nord  APIKey=fremd [Dienst]");
}

TEST(IniFile, ByteOrderMarkIsKept) {
    // A UTF-8 mark survives reading and writing unchanged, and values are returned without it.
    const std::string utf8 = "\xEF\xBB\xBF[Einstellungen]\r\nBezeichnung=B\xC3\xBCro\r\n";
    IniFile a = IniFile::FromText(utf8);
    EXPECT_EQ(a.Value("Einstellungen", "Bezeichnung"), "B\xC3\xBCro");
    EXPECT_EQ(a.Bytes(), utf8);

    // UTF-16 little endian with its mark: read, changed and written back as such.
    const std::string utf16 = std::string("\xFF\xFE[\0A\0]\0\r\0\n\0K\0=\0\xFC\0\r\0\n\0", 22);
    // The explicit length 22 is needed because of the embedded NULs: a 2-byte mark plus 10
    // characters of 2 bytes each. The value comes back converted to UTF-8.
    IniFile b = IniFile::FromText(utf16);
    EXPECT_EQ(b.Value("A", "K"), "\xC3\xBC");
    EXPECT_EQ(b.Bytes(), utf16);
    // Replacing ü with x keeps the UTF-16 encoding, the mark and the length.
    b.WriteString("A", "K", "x");
    EXPECT_EQ(b.Bytes(), std::string("\xFF\xFE[\0A\0]\0\r\0\n\0K\0=\0x\0\r\0\n\0", 22));
}

TEST(IniFile, SaveReplacesTheFileWholeOrNotAtAll) {
    TempDir dir;
    const auto file = dir / "s.ini";
    WriteFile(file, "[A]\r\nK=1\r\n");
    ::chmod(file.c_str(), 0640);
    IniFile ini = IniFile::Load(file);
    ini.WriteString("A", "K", "2");
    ini.Save(file);
    EXPECT_EQ(ReadFile(file), "[A]\r\nK=2\r\n");
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Exactly one entry in the folder means the save left no temporary file beside s.ini.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

    // Saving into a folder that does not exist throws EFileError and creates no folder.
    EXPECT_THROW(ini.Save(dir / "missing" / "s.ini"), EFileError);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(IniFile, FindNameNoCase) {
    TempDir dir;
    // With no match the requested name is returned as given; once a file exists under another
    // spelling, that spelling is returned.
    EXPECT_EQ(FindNameNoCase(dir.path(), "QDXAPICLIENT.INI"), dir / "QDXAPICLIENT.INI");
    WriteFile(dir / "QDXAPIClient.INI", "");
    EXPECT_EQ(FindNameNoCase(dir.path(), "QDXAPICLIENT.INI"), dir / "QDXAPIClient.INI");
}

class SettingsTest : public ::testing::Test {
protected:
    // setenv changes the whole test process, so every SettingsTest sees the same HOME. Removing
    // XDG_CONFIG_HOME makes the default folder depend on HOME alone.
    void SetUp() override {
        ::setenv("HOME", "/home/anna", 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    TempDir dir;
    std::filesystem::path settings() const { return dir / "QDXAPIClient.INI"; }
};

TEST_F(SettingsTest, DefaultsWhenTheFileIsMissing) {
    // An empty folder gives built-in defaults. Construction creates the logs subfolder but never
    // creates the settings file.
    TDaten daten(dir.path());
    EXPECT_EQ(daten.ApiKey, DecodeStoredKey(QDX_DEFAULT_APIKEY_STORED));
    EXPECT_EQ(daten.BetriebsKey, DecodeStoredKey(QDX_DEFAULT_BKEY_STORED));
    EXPECT_EQ(daten.Bezeichnung, "");
    // No user-dirs file exists under this HOME, so the default is HOME plus /Dokumente.
    EXPECT_EQ(daten.PfadAusINI, "/home/anna/Dokumente");
    EXPECT_EQ(daten.ServiceHost, QDX_SERVICE_HOST);
    EXPECT_EQ(daten.CAFile, "");
    EXPECT_EQ(daten.TimeoutSeconds, 120);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));
    EXPECT_FALSE(std::filesystem::exists(settings())) << "reading never writes";
}

TEST_F(SettingsTest, StoredFormIsScrambledUtf8InBase64) {
    // Reference vectors of the stored form under the configured scramble byte 0x5A.
    ASSERT_EQ(QDX_SCRAMBLE_BYTE, 0x5A);
    EXPECT_EQ(EncodeStoredKey("firma-4711"), "PDMoNzt3bm1raw==");
    EXPECT_EQ(EncodeStoredKey("NaN"), "FDsU");
    EXPECT_EQ(EncodeStoredKey(""), "");
    // The round trip also covers multi-byte UTF-8, including a 4-byte character.
    for (std::string plain : {"firma-4711", "Bäckerei Müller & Söhne", "😀"}) {
        EXPECT_EQ(DecodeStoredKey(EncodeStoredKey(plain)), plain);
    }
    // Text that is not base64 throws instead of decoding to something.
    EXPECT_THROW(DecodeStoredKey("kein base64!"), EConvertError);
}

TEST_F(SettingsTest, ReadsTheStoredValues) {
    WriteFile(settings(),
              "[Einstellungen]\r\nBKey=PDMoNzt3bm1raw==\r\nBezeichnung=Filiale Nord\r\nPDF_Verzeichnis=\r\n"
              "[Dienst]\r\nHost=127.0.0.1:8443\r\nCAFile=/etc/qdx/ca.pem\r\nTimeout=30\r\n");
    TDaten daten(dir.path());
    EXPECT_EQ(daten.BetriebsKey, "firma-4711");
    EXPECT_EQ(daten.Bezeichnung, "Filiale Nord");
    // A key that is present but empty keeps the empty value instead of falling back to the default
    // folder.
    EXPECT_EQ(daten.PfadAusINI, "") << "an empty value is not the default";
    EXPECT_EQ(daten.ServiceHost, "127.0.0.1:8443");
    EXPECT_EQ(daten.CAFile, "/etc/qdx/ca.pem");
    EXPECT_EQ(daten.TimeoutSeconds, 30);
    EXPECT_EQ(daten.UploadAddress(), "https://127.0.0.1:8443/datenservice/qdxapi/index.php");
    EXPECT_EQ(daten.UpdateCheckAddress(), "https://127.0.0.1:8443/services/oup-check.php");
    EXPECT_EQ(daten.DownloadAddress(), "https://127.0.0.1:8443/services/downloads/Ordana-Upload_Setup.exe");
}

// The default folder: the documents folder the desktop names when it exists,
// else Dokumente in the home folder.
TEST_F(SettingsTest, TheDefaultFolderIsTheUsersDocumentsFolder) {
    // A fresh HOME lets each case write its own user-dirs.dirs. Only "Eigene Belege" exists as a
    // folder; "gibt-es-nicht" is never created.
    TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    fs::create_directories(home / ".config");
    fs::create_directories(home / "Eigene Belege");
    const struct {
        const char* userDirs;  // nullptr: no user-dirs.dirs
        std::string expected;
    } cases[] = {
        {nullptr, home.path().string() + "/Dokumente"},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Eigene Belege\"\n",
         home.path().string() + "/Eigene Belege"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/gibt-es-nicht\"\n", home.path().string() + "/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home.path().string() + "/Dokumente"},
        {"# XDG_DOCUMENTS_DIR=\"/tmp\"\n", home.path().string() + "/Dokumente"},
    };
    // The file is removed first so that one case's file cannot carry over into the next. A missing
    // folder, a value that names HOME itself, and a commented-out line all fall back to Dokumente.
    for (const auto& c : cases) {
        fs::remove(home / ".config" / "user-dirs.dirs");
        if (c.userDirs != nullptr) WriteFile(home / ".config" / "user-dirs.dirs", c.userDirs);
        TDaten daten(dir.path());
        EXPECT_EQ(daten.PfadAusINI, c.expected) << (c.userDirs ? c.userDirs : "none");
    }
}

TEST_F(SettingsTest, AKeyThatIsNotInStoredFormStopsTheCreation) {
    // A BKey that is not in stored form makes the constructor throw, so no TDaten is created.
    WriteFile(settings(), "[Einstellungen]\r\nBKey=firma-4711\r\n");
    EXPECT_THROW(TDaten daten(dir.path()), EConvertError);
}

TEST_F(SettingsTest, WriteIniRoundTripStoresTheKeyInUse) {
    WriteFile(settings(), "\xEF\xBB\xBF[Andere]\r\nX=1\r\n[EINSTELLUNGEN]\r\nbkey=FDsU\r\nFremd=ja\r\n");
    {
        TDaten daten(dir.path());
        daten.ApiKey = "11111111-2222-3333-4444-555555555555";
        daten.BetriebsKey = "firma-4711";
        daten.Bezeichnung = "Filiale Süd";
        daten.PfadAusINI = "/srv/belege";
        // WriteINI keeps the mark, the other section, the upper-case section name, "bkey" in place
        // and the unknown Fremd. It appends APIKey, Bezeichnung and PDF_Verzeichnis after the
        // existing keys.
        daten.WriteINI(settings());
    }
    EXPECT_EQ(ReadFile(settings()),
              "\xEF\xBB\xBF[Andere]\r\nX=1\r\n[EINSTELLUNGEN]\r\nbkey=PDMoNzt3bm1raw==\r\nFremd=ja\r\n"
              "APIKey=" +
                  EncodeStoredKey("11111111-2222-3333-4444-555555555555") +
                  "\r\nBezeichnung=Filiale Süd\r\nPDF_Verzeichnis=/srv/belege\r\n");
    TDaten again(dir.path());
    EXPECT_EQ(again.ApiKey, "11111111-2222-3333-4444-555555555555") << "the key entered is the key used";
    EXPECT_EQ(again.BetriebsKey, "firma-4711");
    EXPECT_EQ(again.Bezeichnung, "Filiale Süd");
    EXPECT_EQ(again.PfadAusINI, "/srv/belege");
}

// A key that is not in use ("NaN": rejected, or the service out of reach)
// never replaces the stored one; a file without a key gets the built-in one.
TEST_F(SettingsTest, AKeyNotInUseLeavesTheStoredOne) {
    // Case one already stores a key under APIKey; case two has no APIKey at all.
    const std::string stored = EncodeStoredKey("11111111-2222-3333-4444-555555555555");
    const struct {
        const char* file;
        std::string expected;
    } cases[] = {
        {"[Einstellungen]\r\nAPIKey=", stored},
        {"[Einstellungen]\r\nBKey=FDsU\r\n", QDX_DEFAULT_APIKEY_STORED},
    };
    for (const auto& c : cases) {
        // Only the first case gets the stored key and its CRLF appended, which completes its
        // "APIKey=" line.
        WriteFile(settings(), std::string(c.file) + (c.expected == stored ? stored + "\r\n" : ""));
        TDaten daten(dir.path());
        // With ApiKey "NaN", WriteINI keeps the stored key, or writes the built-in stored form
        // when there is none, while PDF_Verzeichnis is still written.
        daten.ApiKey = "NaN";
        daten.PfadAusINI = "/srv/belege";
        daten.WriteINI(settings());
        EXPECT_EQ(IniFile::Load(settings()).ReadString(kSettingsSection, "APIKey", ""), c.expected) << c.file;
        EXPECT_EQ(IniFile::Load(settings()).ReadString(kSettingsSection, "PDF_Verzeichnis", ""), "/srv/belege");
    }
}

TEST_F(SettingsTest, ANewFileGetsTheKeysInOrder) {
    TDaten daten(dir.path());
    daten.BetriebsKey = "firma-4711";
    daten.WriteINI(settings());
    // A new file gets the keys in a fixed order: APIKey, BKey, Bezeichnung, PDF_Verzeichnis. The
    // built-in key is written in its stored form as it is.
    EXPECT_EQ(ReadFile(settings()),
              "[Einstellungen]\r\nAPIKey=" QDX_DEFAULT_APIKEY_STORED
              "\r\nBKey=PDMoNzt3bm1raw==\r\nBezeichnung=\r\nPDF_Verzeichnis=/home/anna/Dokumente\r\n");
}

TEST_F(SettingsTest, ANewSettingsFileIsWritableForTheGroupAnExistingOneKeepsItsRights) {
    // Under umask 077 a plain create would give 0600, so the expected 0660 shows that group read
    // and write are set explicitly. The umask is restored before any assertion can end the test.
    const mode_t old = ::umask(077);
    {
        TDaten daten(dir.path());
        daten.WriteINI(settings());
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(settings().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << "group read and write whatever the umask; others as the umask says";
    // After the mode is narrowed to 0640, the rewrite keeps 0640 instead of widening it back to
    // 0660.
    ASSERT_EQ(::chmod(settings().c_str(), 0640), 0);
    TDaten again(dir.path());
    again.Bezeichnung = "Filiale Ost";
    again.WriteINI(settings());
    ASSERT_EQ(::stat(settings().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(again.Bezeichnung, TDaten(dir.path()).Bezeichnung);
}

// The settings file is a regular file of at most 1 MB: a link, a FIFO or a
// larger file is refused at once and names itself.
TEST_F(SettingsTest, OnlyASmallRegularSettingsFileIsRead) {
    // A link is refused even when its target is a valid settings file. Reading /dev/zero or a FIFO
    // could block or never end, and the size limit is 1048576 bytes.
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* error;
    } cases[] = {
        {"link to another settings file",
         [](const std::filesystem::path& f) {
             WriteFile(f.string() + ".echt", "[Einstellungen]\r\nBezeichnung=echt\r\n");
             std::filesystem::create_symlink(f.string() + ".echt", f);
         },
         "ist keine gewöhnliche Datei und wird nicht benutzt"},
        {"link to /dev/zero", [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); },
         "ist keine gewöhnliche Datei und wird nicht benutzt"},
        {"FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0666), 0); },
         "ist keine gewöhnliche Datei und wird nicht benutzt"},
        {"1 MB and one byte", [](const std::filesystem::path& f) { WriteFile(f, std::string(1024 * 1024 + 1, '\n')); },
         "ist größer als 1024 KB und wird nicht gelesen"},
    };
    for (const auto& c : cases) {
        TempDir app;
        const auto file = app / "QDXAPIClient.INI";
        c.make(file);
        // Construction must throw; returning normally is recorded as a failure for that case.
        try {
            TDaten daten(app.path());
            ADD_FAILURE() << c.name << ": read";
        } catch (const EFileError& e) {
            // The message is "Einstellungsdatei", the full path, and then the case's text.
            EXPECT_EQ(std::string(e.what()), "Einstellungsdatei " + file.string() + " " + c.error) << c.name;
        }
    }
    TempDir app;
    // The header and line ends add 31 bytes to the 1048536 x's, which gives 1048567 bytes, 9 under
    // the limit, so this file is read.
    WriteFile(app / "QDXAPIClient.INI",
              "[Einstellungen]\r\nBezeichnung=" + std::string(1024 * 1024 - 40, 'x') + "\r\n");
    EXPECT_EQ(TDaten(app.path()).Bezeichnung.size(), 1024u * 1024 - 40) << "1 MB is read";
}

TEST(HostSetting, NamesAndAddressesWithAPortOnly) {
    // Accepted: names, an IPv4 address with a port, bracketed IPv6 with or without a port, an
    // underscore, and a single label.
    for (const char* good : {"dienst.example.de", "dienst.example.de:443", "127.0.0.1:8443", "[::1]:443", "[::1]",
                             "api_test.intern", "localhost"}) {
        EXPECT_NO_THROW(CheckHostSetting(good)) << good;
    }
    // Refused: user info, a scheme, a path, a port above 65535, an empty port, a space, a query,
    // an unclosed bracket, a leading hyphen, and a fragment.
    for (const char* bad : {"anna:geheim@dienst.example.de", "https://dienst.example.de", "dienst.example.de/pfad",
                            "dienst.example.de:99999", "dienst.example.de:", "dienst example.de", "dienst.example.de?x",
                            "[::1", "-dienst.example.de", "dienst.example.de:443#x"}) {
        try {
            CheckHostSetting(bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const EConvertError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Die Einstellung Host im Abschnitt [Dienst] ", 0), 0u) << message;
            // The message has a fixed prefix and never repeats the rejected value, so a password
            // written into Host does not reach the message.
            EXPECT_EQ(message.find("geheim"), std::string::npos) << "the value is never repeated";
        }
    }
}

TEST(StoredKeys, AKeyWithAControlCharacterIsRefused) {
    // CR/LF, NUL, ESC, TAB and DEL each make decoding throw when a setting name is given; accented
    // letters still pass.
    for (const std::string& plain : {std::string("a\r\nX-Evil: 1"), std::string("a\0b", 3), std::string("\x1b[2J"),
                                     std::string("tab\there"), std::string("del\x7f")}) {
        EXPECT_THROW(DecodeStoredKey(EncodeStoredKey(plain), "BKey"), EConvertError) << plain;
    }
    EXPECT_EQ(DecodeStoredKey(EncodeStoredKey("Bäckerei Müller & Söhne")), "Bäckerei Müller & Söhne");
}

TEST(QuietSetting, DefaultRangeAndNotes) {
    std::string note;
    // An empty value gives 10 seconds; 0 and 3600 are both inside the range and leave the note
    // empty.
    EXPECT_EQ(ReadQuietSetting("", &note), 10);
    EXPECT_EQ(ReadQuietSetting("0", &note), 0);
    EXPECT_EQ(ReadQuietSetting("3600", &note), 3600);
    EXPECT_EQ(note, "");
    // Out-of-range values are clamped to the nearer bound (-1 becomes 0) with a note, while a
    // non-number gives the default of 10 with a note.
    EXPECT_EQ(ReadQuietSetting("-1", &note), 0);
    EXPECT_EQ(
        note,
        "Die Einstellung Ruhezeit=-1 im Abschnitt [Dienst] liegt außerhalb von 0 bis 3600 Sekunden; es gelten 0 Sekunden");
    EXPECT_EQ(ReadQuietSetting("zehn", &note), 10);
    EXPECT_EQ(note, "Die Einstellung Ruhezeit=zehn im Abschnitt [Dienst] ist keine ganze Zahl; es gelten 10 Sekunden");
}

// An installation whose folder belongs to root and leaves only its data files
// to the group: a member of the group saves the settings in place.
TEST_F(SettingsTest, AGroupMemberSavesTheSettingsInAFolderOnlyRootMayChange) {
    // The test forks a child that drops to group 64500 and user 64501. The folder belongs to root
    // with mode 0755, so the member cannot create files in it, and only the 0664 group-owned file
    // is writable.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a member of the group";
    const gid_t group = 64500;
    const uid_t member = 64501;
    ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    WriteFile(settings(), "[Einstellungen]\r\nBezeichnung=alt\r\nFremd=bleibt\r\n");
    ASSERT_EQ(::chown(settings().c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(settings().c_str(), 0664), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // setgroups and setgid must run before setuid, because after setuid the child can no
        // longer change groups. Exit code 10 means dropping rights failed, and 11 means TDaten
        // threw.
        if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(member) != 0) ::_exit(10);
        try {
            TDaten daten(dir.path());
            daten.Bezeichnung = "neu vom Mitglied";
            daten.WriteINI(settings());
        } catch (...) {
            ::_exit(11);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const IniFile saved = IniFile::Load(settings());
    EXPECT_EQ(saved.ReadString(kSettingsSection, "Bezeichnung", ""), "neu vom Mitglied");
    EXPECT_EQ(saved.ReadString(kSettingsSection, "Fremd", ""), "bleibt");
    struct stat st {};
    ASSERT_EQ(::stat(settings().c_str(), &st), 0);
    // The file is still owned by root, which shows it was rewritten in place rather than replaced
    // by a file the member created.
    EXPECT_EQ(st.st_uid, 0u) << "the same file, rewritten in place";
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QDXAPIClient.INI"})) << "no temporary file left";
}

}  // namespace
