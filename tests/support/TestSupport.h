// Helpers for tests that use real processes, folders and the HTTPS test service.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qdxtest {

namespace fs = std::filesystem;

// Paths filled in by the build.
fs::path BuildDir();
fs::path CertDir();  // made once by the test fixture
fs::path ConsoleProgram();
fs::path TestServiceProgram();
fs::path TestProxyProgram();

// The API key the test service accepts: the built-in default key.
std::string DefaultApiKey();

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

void WriteFile(const fs::path& file, const std::string& bytes);
std::string ReadFile(const fs::path& file);
std::vector<std::string> ReadLines(const fs::path& file);  // lines without their line end

struct ProcessResult {
    int exitCode = -1;
    std::string out;
};

// Runs a program with arguments (no shell) and collects its standard output.
ProcessResult RunProgram(const fs::path& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extraEnv = {});

// How a program runs in conditions of a real office.
struct RunConditions {
    std::map<std::string, std::string> env = {};
    // The reader of standard output goes away after this many lines (as
    // "| head -n N" does); 0: everything is read.
    size_t closeOutputAfterLines = 0;
    // RLIMIT_FSIZE in bytes for the program (a full disk for every file it
    // writes beyond that size); 0: no limit.
    unsigned long fileSizeLimit = 0;
    // Without the right to read and write files regardless of their rights,
    // as any user but root runs (a test run by root drops it).
    bool withoutFileOverride = false;
};
ProcessResult RunProgram(const fs::path& program, const std::vector<std::string>& args,
                         const RunConditions& conditions);

// The HTTPS test service as a child process on a free loopback port.
class TestService {
public:
    struct Options {
        std::string cert = "server";  // certificate name in CertDir()
        std::vector<std::string> extraArgs = {};
        bool acceptBuiltInKey = true;  // false: only the keys of extraArgs' --api-key
    };
    TestService();
    explicit TestService(Options options);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    const fs::path& store() const { return store_.path(); }
    // The lines of the service's index of received documents (JSON objects).
    std::vector<std::string> received() const;

private:
    TempDir store_;
    int pid_ = -1;
    int port_ = 0;
};

// The CONNECT proxy for tests (qdx-testproxy) on a free loopback port.
class TestProxy {
public:
    explicit TestProxy(std::vector<std::string> args = {});
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;
    // The value for https_proxy.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int pid_ = -1;
    int port_ = 0;
};

// An application folder: a copy of the console program and a settings file
// that points at the given host, trusts the test CA and has no quiet period
// (Ruhezeit=0) unless `serviceKeys` set one.
class AppFolder {
public:
    explicit AppFolder(const std::string& host, const std::string& identifier = "firma-4711",
                       const std::map<std::string, std::string>& serviceKeys = {});
    const fs::path& path() const { return dir_.path(); }
    fs::path console() const { return dir_.path() / "QDXAPIClientConsole"; }
    fs::path log() const { return dir_.path() / "logs" / "uploader.LOG"; }
    ProcessResult Run(const std::vector<std::string>& args) const;
    ProcessResult Run(const std::vector<std::string>& args, const RunConditions& conditions) const;

private:
    TempDir dir_;
};

// `s` with the first `from` replaced by `to`; a test failure when `from` is
// not in `s`.
std::string Replaced(std::string s, const std::string& from, const std::string& to);

}  // namespace qdxtest
