/*
 * Runs programs of the build as child processes and gathers their standard output and exit codes;
 * it also manages throwaway folders and files for tests. Spawn and SpawnUnder hand a pipe's write
 * end to the child as standard output, and Collect or RunProgram read it to the end and reap the
 * child. StartListener reads only the first "port=N" line of a service. TestService and TestProxy
 * stop their child with SIGTERM when destroyed. AppFolder copies the console program into its own
 * temporary folder and writes a settings file beside it.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include "Data.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace qdxtest {

fs::path BuildDir() { return QDX_TEST_BUILD_DIR; }
fs::path CertDir() { return BuildDir() / "test-certs"; }
fs::path ConsoleProgram() { return BuildDir() / "app" / "QDXAPIClientConsole"; }
fs::path TestServiceProgram() { return BuildDir() / "bin" / "qdx-testservice"; }
fs::path TestProxyProgram() { return BuildDir() / "bin" / "qdx-testproxy"; }

std::string DefaultApiKey() { return qdx::DecodeStoredKey(QDX_TEST_DEFAULT_APIKEY_STORED); }

// mkdtemp replaces the XXXXXX in place, so the created name is read back from `pattern`. A failure
// throws instead of leaving an empty path.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qdxtest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// Every call takes an error_code so the destructor never throws. A failed listing ends the loop,
// and remove_all still runs.
TempDir::~TempDir() {
    std::error_code ec;
    // Folders a test made read-only must become writable to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Rights are added before the iterator descends into the entry, so a folder of mode 0
        // becomes listable and its contents deletable.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checking the stream state after the write catches both a failed open and a short write.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> ReadLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // CR LF line ends give the same lines as LF. A file that cannot be opened gives an empty
        // list.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

namespace {

std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited variables whose name `extra` also sets are dropped, so each name appears once
        // and `extra` wins. An entry without '=' is compared whole. An empty value still sets the
        // name, as "NAME=".
        if (!extra.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

int Spawn(const fs::path& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& extraEnv, int& stdoutRead) {
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child, except the copy that dup2 puts on its standard
    // output. Because the parent closes its write end after the start, the reader sees end of file
    // when the child exits.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The test service's request notes are only wanted when asked for.
    if (extraEnv.count("QDX_QUIET_STDERR") && !std::getenv("QDX_TEST_VERBOSE")) {
        // Standard error is discarded only when the caller asks for it and the test process has no
        // QDX_TEST_VERBOSE.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv and envp point into argStrings and envStrings, which live until posix_spawn returns.
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = Environment(extraEnv);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        // posix_spawn reports its error as the return value, not in errno.
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
    }
    stdoutRead = pipeFds[0];
    return pid;
}

// Starts the program in a child prepared as `conditions` ask; its standard
// output goes into the returned pipe.
int SpawnUnder(const fs::path& program, const std::vector<std::string>& args, const RunConditions& conditions,
               int& stdoutRead) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = Environment(conditions.env);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv and envp are built before fork, so the child only has to make the few system calls up
    // to exec.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        ::dup2(pipeFds[1], STDOUT_FILENO);
        // With the limit set, a write past fileSizeLimit bytes raises SIGXFSZ. Where that signal
        // is ignored, the write fails with EFBIG.
        if (conditions.fileSizeLimit != 0) {
            const rlimit limit{conditions.fileSizeLimit, conditions.fileSizeLimit};
            // Exit code 126 marks a condition that could not be set up, and 127 a failed exec. The
            // caller sees these as ordinary exit codes.
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        // Other users have neither capability to begin with, so only root drops them. After that,
        // root must obey file mode bits like any other user.
        if (conditions.withoutFileOverride && ::geteuid() == 0) {
            // Root keeps after exec only what the bounding set allows.
            if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) {
                ::_exit(126);
            }
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The pipe's read end stays with the caller, who must pass it to Collect so that it is closed
    // and the child reaped.
    stdoutRead = pipeFds[0];
    return pid;
}

ProcessResult Collect(int pid, int fd, size_t closeAfterLines) {
    ProcessResult result;
    char buffer[4096];
    size_t lines = 0;
    // Reading stops at end of file, at a read error other than EINTR, or at the closeAfterLines-th
    // newline; bytes after that newline in the same buffer are not kept. Closing the pipe early
    // leaves the child writing into a pipe with no reader, as with head -n N.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            result.out += buffer[i];
            if (buffer[i] == '\n' && ++lines == closeAfterLines) break;
        }
        if (closeAfterLines != 0 && lines >= closeAfterLines) break;
    }
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus its number, as shells do: SIGPIPE (13) gives
    // 141.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Starts a program that listens on a loopback port and says "port=N" on
// its first line; returns its process id and sets `port`.
int StartListener(const fs::path& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, int& port) {
    int fd = -1;
    const int pid = Spawn(program, args, env, fd);
    std::string out;
    char c;
    // Bytes are read one at a time until the first newline, and poll bounds each wait to 10 s. If
    // the child prints nothing, exits or says something else, the loop ends without the port line.
    pollfd p{fd, POLLIN, 0};
    while (out.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0 && ::read(fd, &c, 1) == 1) out += c;
    ::close(fd);
    // Anything but a line starting with "port=" kills and reaps the child before throwing, so no
    // listener is left behind.
    if (out.rfind("port=", 0) != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error(program.filename().string() + " did not start: " + out);
    }
    // stoi reads the digits after "port=" and stops at the newline.
    port = std::stoi(out.substr(5));
    return pid;
}

void StopListener(int pid) {
    // A pid of -1 means no listener was started, and nothing is signalled.
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace

ProcessResult RunProgram(const fs::path& program, const std::vector<std::string>& args,
                         const RunConditions& conditions) {
    int fd = -1;
    const int pid = SpawnUnder(program, args, conditions, fd);
    return Collect(pid, fd, conditions.closeOutputAfterLines);
}

// Unlike the RunConditions form, this one starts the program through posix_spawn, can discard
// standard error on request and always reads to end of file.
ProcessResult RunProgram(const fs::path& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extraEnv) {
    int fd = -1;
    const int pid = Spawn(program, args, extraEnv, fd);
    ProcessResult result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TestService::TestService() : TestService(Options{}) {}

// store_ is a member constructed before this body runs, so the folder given as --store exists when
// the service starts. "--port 0" leaves the choice of a free port to the service, which reports it
// on its first line.
TestService::TestService(Options options) {
    std::vector<std::string> args = {"--cert",  (CertDir() / (options.cert + ".pem")).string(),
                                     "--key",   (CertDir() / (options.cert + ".key")).string(),
                                     "--store", store_.path().string(),
                                     "--port",  "0"};
    // The built-in key is added unless the options turn it off. extraArgs follow, so a test can
    // add further switches such as --upload-fault.
    if (options.acceptBuiltInKey) args.insert(args.end(), {"--api-key", DefaultApiKey()});
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    pid_ = StartListener(TestServiceProgram(), args, {{"QDX_QUIET_STDERR", "1"}}, port_);
}

TestService::~TestService() { StopListener(pid_); }

std::vector<std::string> TestService::received() const {
    const fs::path index = store_.path() / "received.jsonl";
    // Until the service has received something there is no index file, and the result is an empty
    // list.
    return fs::exists(index) ? ReadLines(index) : std::vector<std::string>{};
}

AppFolder::AppFolder(const std::string& host, const std::string& identifier,
                     const std::map<std::string, std::string>& serviceKeys) {
    // Each folder holds its own copy of the console, so its settings file and logs lie beside that
    // copy.
    fs::copy_file(ConsoleProgram(), console());
    const fs::path settings = dir_.path() / std::string(qdx::kSettingsFileName);
    {
        // The block ends `daten` before the settings file is loaded again and edited below.
        qdx::TDaten daten(dir_.path());
        daten.BetriebsKey = identifier;
        daten.PfadAusINI = (dir_.path() / "docs").string();
        daten.WriteINI(settings);
    }
    qdx::IniFile ini = qdx::IniFile::Load(settings);
    ini.WriteString(qdx::kServiceSection, "Host", host);
    ini.WriteString(qdx::kServiceSection, "CAFile", (CertDir() / "ca.pem").string());
    // Tests write their documents a moment before the run: no quiet period
    // unless a test asks for one.
    ini.WriteString(qdx::kServiceSection, "Ruhezeit", "0");
    // serviceKeys are written last, so a Ruhezeit given there replaces the 0 written above.
    for (const auto& [k, v] : serviceKeys) ini.WriteString(qdx::kServiceSection, k, v);
    ini.Save(settings);
}

ProcessResult AppFolder::Run(const std::vector<std::string>& args) const { return RunProgram(console(), args); }

ProcessResult AppFolder::Run(const std::vector<std::string>& args, const RunConditions& conditions) const {
    return RunProgram(console(), args, conditions);
}

TestProxy::TestProxy(std::vector<std::string> args) { pid_ = StartListener(TestProxyProgram(), args, {}, port_); }

TestProxy::~TestProxy() { StopListener(pid_); }

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    // A missing `from` is recorded as a test failure without stopping the test, and `s` comes back
    // unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

}  // namespace qdxtest
