// End-to-end tests of the tess binary: each case runs it with a fixed argument
// list, feeds its standard input through a pipe and looks at standard output,
// standard error and the exit status. Every run starts a new session without a
// controlling terminal, so nothing can ever prompt on the terminal running the
// tests; the prompt itself is tried on a pseudo-terminal made for the purpose.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../common/migration_export.h"
#include "../faults/disks.h"

// The address sanitizer reserves terabytes of shadow memory up front: a child
// under an address-space limit cannot even start.
#if defined(__SANITIZE_ADDRESS__)
#define TESS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESS_UNDER_ASAN 1
#endif
#endif
#ifndef TESS_UNDER_ASAN
#define TESS_UNDER_ASAN 0
#endif

extern char** environ;

namespace {

constexpr char kTess[] = TESS_BINARY;
constexpr char kOpenssl[] = "/usr/bin/openssl";
constexpr char kPassphrase[] = "Correct Horse 9";
constexpr char kPassphraseVar[] = "TESS_TEST_PASSPHRASE";
constexpr char kValid[] = "✅ VALID — Signature verified\n";
constexpr char kInvalid[] = "❌ INVALID — Signature mismatch\n";
// Only a guard against a hung child; no assertion depends on timing.
constexpr int kHangGuardMs = 120000;

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
    std::string terminal;  // everything the pseudo-terminal showed
};

struct TerminalStep {
    std::string expect;  // wait for this on the terminal...
    std::string reply;   // ...then type this
};

struct Spawn {
    std::string input;
    bool null_stdin = false;
    std::map<std::string, std::optional<std::string>> env;  // nullopt removes the variable
    bool terminal = false;                                  // give the child a controlling pseudo-terminal
    bool stdin_is_terminal = false;                         // and make it standard input too
    std::vector<TerminalStep> script;
    std::size_t address_space = 0;  // a limit on the child's memory, in bytes (0: none)
    uid_t user = 0;                 // run as this user (and its own group) when the tests run as root
};

// Another user cannot reach into a clone kept in root's home folder (0700
// there): what that user runs, and the files it reads, are copied once into
// a folder everyone can enter.
class ReachableCopies {
public:
    ~ReachableCopies() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    std::string of(const std::string& file) {
        if (dir_.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "tess-reachable-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
                ADD_FAILURE() << "a folder for other users: " << std::strerror(errno);
                return file;
            }
            dir_ = pattern;
        }
        std::string& copy = copies_[file];
        if (copy.empty()) {
            copy = (dir_ /
                    (std::to_string(copies_.size()) + "-" + std::filesystem::path(file).filename().string()))
                       .string();
            std::filesystem::copy_file(file, copy);
            std::filesystem::permissions(copy, std::filesystem::perms(0755));
        }
        return copy;
    }

private:
    std::filesystem::path dir_;
    std::map<std::string, std::string> copies_;
};

std::string reachable_copy(const std::string& file) {
    static ReachableCopies copies;
    return copies.of(file);
}

// A preloaded library, and a leak checker's suppressions file named in
// LSAN_OPTIONS, are read by the child too.
void make_reachable(std::map<std::string, std::string>& env) {
    if (auto preload = env.find("LD_PRELOAD"); preload != env.end())
        preload->second = reachable_copy(preload->second);
    auto lsan = env.find("LSAN_OPTIONS");
    if (lsan == env.end()) return;
    std::string& options = lsan->second;
    const std::string key = "suppressions=";
    const auto at = options.find(key);
    if (at == std::string::npos) return;
    const auto from = at + key.size();
    const auto to = std::min(options.find(':', from), options.size());
    options.replace(from, to - from, reachable_copy(options.substr(from, to - from)));
}

int close_quietly(int& fd) {
    int rc = fd >= 0 ? ::close(fd) : 0;
    fd = -1;
    return rc;
}

Outcome spawn(const std::string& given_program, const std::vector<std::string>& args, const Spawn& how = {}) {
    // A child that exits without reading its input must not take the test runner with it.
    ::signal(SIGPIPE, SIG_IGN);
    const bool other_user = how.user != 0 && ::geteuid() == 0;
    const std::string program = other_user ? reachable_copy(given_program) : given_program;
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> env_map;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        if (eq != std::string_view::npos) env_map[std::string(text.substr(0, eq))] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : how.env) {
        if (value)
            env_map[name] = *value;
        else
            env_map.erase(name);
    }
    if (other_user) make_reachable(env_map);
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env_map) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return {};
    }
    int master = -1;
    int slave = -1;
    std::string slave_name;
    if (how.terminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
            return {};
        }
        slave_name = ::ptsname(master);
        // Held open here so the master never sees a hang-up before the child opens its side.
        slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }

    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();  // no controlling terminal unless we open one below
        ::signal(SIGPIPE, SIG_DFL);
        int tty = how.terminal ? ::open(slave_name.c_str(), O_RDWR) : -1;
        int stdin_fd = how.null_stdin ? ::open("/dev/null", O_RDONLY) : how.stdin_is_terminal ? tty : in[0];
        ::dup2(stdin_fd, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (tty > 2) ::close(tty);
        if (other_user) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(how.user) != 0 || ::setuid(how.user) != 0)
                ::_exit(126);
            // The test runner's folder may be out of that user's reach too.
            if (::chdir("/") != 0) ::_exit(126);
        }
        if (how.address_space != 0) {
            const rlimit limit{how.address_space, how.address_space};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    close_quietly(in[0]);
    close_quietly(out[1]);
    close_quietly(err[1]);
    int in_fd = in[1], out_fd = out[0], err_fd = err[0];
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);

    Outcome run;
    std::size_t fed = 0;
    if (how.input.empty() || how.null_stdin) close_quietly(in_fd);
    std::size_t step = 0, scan_from = 0;
    char buffer[65536];
    while (out_fd >= 0 || err_fd >= 0) {
        std::vector<pollfd> fds;
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
        if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
        if (master >= 0) fds.push_back({master, POLLIN, 0});
        int ready = ::poll(fds.data(), fds.size(), kHangGuardMs);
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << program << " did not finish; terminal so far: " << run.terminal;
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            ::kill(pid, SIGKILL);
            break;
        }
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == in_fd) {
                ssize_t put = ::write(in_fd, how.input.data() + fed, how.input.size() - fed);
                if (put > 0) fed += std::size_t(put);
                if ((put < 0 && errno != EAGAIN) || fed == how.input.size()) close_quietly(in_fd);
                continue;
            }
            ssize_t got = ::read(p.fd, buffer, sizeof buffer);
            if (p.fd == master) {
                if (got <= 0) {
                    close_quietly(master);
                    continue;
                }
                run.terminal.append(buffer, std::size_t(got));
                while (step < how.script.size()) {
                    auto at = run.terminal.find(how.script[step].expect, scan_from);
                    if (at == std::string::npos) break;
                    scan_from = at + how.script[step].expect.size();
                    const std::string& reply = how.script[step].reply;
                    if (::write(master, reply.data(), reply.size()) != ssize_t(reply.size())) {
                        ADD_FAILURE() << "typing on the terminal failed";
                    }
                    ++step;
                }
                continue;
            }
            std::string& sink = p.fd == out_fd ? run.out : run.err;
            int& fd = p.fd == out_fd ? out_fd : err_fd;
            if (got > 0)
                sink.append(buffer, std::size_t(got));
            else if (got == 0 || errno != EINTR)
                close_quietly(fd);
        }
    }
    close_quietly(in_fd);
    close_quietly(out_fd);
    close_quietly(err_fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    close_quietly(master);
    close_quietly(slave);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

Outcome tess(const std::vector<std::string>& args, const Spawn& how = {}) { return spawn(kTess, args, how); }

Spawn with_input(std::string input) {
    Spawn how;
    how.input = std::move(input);
    return how;
}

// The passphrase in an environment variable, the text on standard input.
Spawn with_passphrase(std::string input = {}, std::string passphrase = kPassphrase) {
    Spawn how = with_input(std::move(input));
    how.env[kPassphraseVar] = std::move(passphrase);
    return how;
}

std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const std::vector<std::string> kPassEnv = {"--passphrase-env", kPassphraseVar};

std::string describe(const std::vector<std::string>& args) {
    std::string out = "tess";
    for (const std::string& arg : args) out += " [" + arg + "]";
    return out;
}

// A failure: one line on standard error, nothing on standard output.
void expect_failure(const Outcome& run, int exit_code, const std::string& err, const std::string& context) {
    SCOPED_TRACE(context);
    EXPECT_EQ(run.exit_code, exit_code);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.out, "");
}

void expect_usage_error(const Outcome& run, const std::string& fragment, const std::string& context) {
    SCOPED_TRACE(context);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("tess: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_NE(run.err.find(fragment), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage: tess"), std::string::npos) << run.err;
}

class TempDir {
public:
    // base: where the folder is made (a tmpfs, where syncs cost nothing).
    explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / "tess-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

unsigned file_mode(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

std::string hex_to_bytes(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string strip_newline(std::string text) {
    if (text.ends_with('\n')) text.pop_back();
    return text;
}

// Text with a NUL, a lone continuation byte, an overlong form and a final CR LF:
// none of it may be cleaned up on the way through.
const std::string kBinaryPlaintext = std::string("caf\xc3\xa9 \x00\xff\x80\xc0\xaf\tend\r\n", 17);

// --- Help, version and usage errors ----------------------------------------

TEST(TessHelp, HelpGoesToStandardOutputWithExitZero) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"help"},
        {"help", "keygen"},
        {"help", "hex", "decode"},
        {"encrypt", "--help"},
        {"hex", "--help"},
        {"hex", "decode", "--help"},
        {"keygen", "rsa", "--bits", "2k", "--help"},  // asking for help beats a bad value
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(describe(args));
        Outcome run = tess(args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.out.starts_with("Usage: tess")) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(TessHelp, CommandHelpNamesItsOptions) {
    Outcome run = tess({"encrypt", "--help"});
    for (const char* option :
         {"--cipher", "aes-256-gcm", "chacha20-poly1305", "--passphrase-file", "--passphrase-env"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(TessHelp, VersionIsPrinted) {
    Outcome run = tess({"--version"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "tess 1.0.0\n");
    EXPECT_EQ(run.err, "");
}

TEST(TessUsage, BadCommandLinesAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {{}, "missing command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"hex"}, "missing hex command"},
        {{"hex", "reverse", "abc"}, "unknown hex command 'reverse'"},
        // Secrets are never arguments.
        {{"encrypt", "--passphrase", "hunter2hunter2", "text"}, "unknown option '--passphrase'"},
        {{"encrypt", "--passphrase=hunter2hunter2", "text"}, "unknown option '--passphrase'"},
        {{"strength", "hunter2hunter2"}, "unexpected argument (not shown"},
        {{"encrypt", "one", "two", "--passphrase-env", "X"}, "unexpected argument (not shown"},
        {{"hex", "encode", "one", "two"}, "unexpected argument 'two'"},
        {{"encrypt", "-x", "text"}, "unknown option (not shown"},
        {{"hex", "encode", "-x"}, "unknown option '-x'"},
        {{"encrypt", "--cipher", "des", "text"},
         "invalid value (not shown, in case it is a secret) for --cipher"},
        {{"encrypt", "text", "--cipher"}, "option --cipher needs a value"},
        {{"encrypt", "--passphrase-env", "--cipher", "aes-256-gcm", "x"},
         "option --passphrase-env needs a value"},
        {{"encrypt", "--cipher", "aes-256-gcm", "--cipher", "aes-256-gcm", "x"}, "given twice"},
        {{"encrypt", "x", "--passphrase-file", "a", "--passphrase-env", "B"}, "give the passphrase once"},
        {{"sign", "--algo", "dsa", "--key", "k", "data"}, "invalid value 'dsa' for --algo"},
        {{"keygen"}, "missing KIND"},
        {{"keygen", "dsa"}, "unknown key kind 'dsa'"},
        {{"keygen", "aes-256", "extra"}, "unexpected argument 'extra'"},
        {{"keygen", "rsa", "--force=yes"}, "option --force takes no value"},
        // Numbers are strict decimal.
        {{"keygen", "rsa", "--bits", "2k"}, "invalid number '2k' for --bits"},
        {{"keygen", "rsa", "--bits", ""}, "invalid number '' for --bits"},
        {{"keygen", "rsa", "--bits", "+2048"}, "invalid number '+2048' for --bits"},
        {{"keygen", "rsa", "--bits", " 2048"}, "invalid number ' 2048' for --bits"},
        {{"keygen", "hex", "--bytes", "-1"}, "invalid number '-1' for --bytes"},
        {{"keygen", "hex", "--bytes", "0x10"}, "invalid number '0x10' for --bytes"},
        {{"keygen", "password", "--length", "18446744073709551616"},
         "invalid number '18446744073709551616' for --length (too large)"},
        {{"keygen", "hex", "--bytes", "99999999999999999999"},
         "invalid number '99999999999999999999' for --bytes (too large)"},
        {{"keygen", "password", "--length", "1e3"}, "invalid number '1e3' for --length"},
        // Options belong to their kinds.
        {{"keygen", "aes-256", "--bits", "4096"}, "--bits applies to rsa only"},
        {{"keygen", "hex", "--length", "8"}, "--length applies to password only"},
        {{"keygen", "aes-128", "--private", "a", "--public", "b"},
         "--private applies to rsa and ed25519 only"},
        {{"keygen", "ed25519", "--private", "a"}, "--private and --public go together"},
        {{"keygen", "ed25519", "--force"}, "--force applies only when writing"},
        {{"keygen", "ed25519", "--private", "same", "--public", "same"}, "different files"},
    };
    for (const Case& c : cases) expect_usage_error(tess(c.args), c.fragment, describe(c.args));
}

// A secret typed where it does not belong must not end up on the screen.
TEST(TessUsage, CommandsTakingASecretNeverRepeatTheirArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"encrypt", "text", "MySecret1!"},
        {"decrypt", "-MySecret1!"},
        {"strength", "MySecret1!"},
        {"encrypt", "--cipher", "MySecret1!"},
        {"strength", "--passphrase-env", "P", "MySecret1!"},
    };
    for (const auto& args : cases) {
        Outcome run = tess(args);
        SCOPED_TRACE(describe(args));
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err.find("MySecret1!"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage: tess"), std::string::npos) << run.err;
    }
}

TEST(TessUsage, StandardInputCarriesTheTextOrTheSecretNeverBoth) {
    const std::vector<std::vector<std::string>> cases = {
        {"encrypt", "--passphrase-file", "-"},
        {"encrypt", "-", "--passphrase-file", "-"},
        {"decrypt", "--passphrase-file", "-"},
        // Other names of the same file are the same file.
        {"encrypt", "--passphrase-file", "/dev/stdin"},
        {"decrypt", "--passphrase-file", "/proc/self/fd/0"},
    };
    for (const auto& args : cases) {
        expect_usage_error(tess(args, with_input("Correct Horse 9\nsecret text")),
                           "standard input cannot carry both", describe(args));
    }
    // With the text as an argument, /dev/stdin is read like "-".
    Outcome from_stdin = tess({"strength", "--passphrase-file", "/dev/stdin"}, with_input("correct horse\n"));
    EXPECT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    EXPECT_TRUE(from_stdin.out.starts_with("GOOD\n")) << from_stdin.out;
}

TEST(TessHelp, HelpOfHelp) {
    Outcome run = tess({"help", "help"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.starts_with("Usage: tess help [COMMAND]\n")) << run.out;
    EXPECT_EQ(run.err, "");
}

// --- Missing inputs and engine errors ---------------------------------------

TEST(TessErrors, MissingInputsUseTheWindowTexts) {
    struct Case {
        std::vector<std::string> args;
        Spawn how;
        std::string err;
    };
    TempDir dir;
    const std::string empty_file = dir.file("empty");
    write_file(empty_file, "");
    const std::string newline_file = dir.file("newline");
    write_file(newline_file, "\r\nsecond line\n");
    const std::vector<Case> cases = {
        // No file, no variable and no terminal to ask on.
        {{"encrypt", "text"}, {}, "tess: Passphrase required\n"},
        {{"decrypt", "AAAA"}, {}, "tess: Passphrase required\n"},
        {{"strength"}, {}, "tess: Passphrase required\n"},
        // The passphrase is looked at before the input, as in the window.
        {{"encrypt"}, with_input(""), "tess: Passphrase required\n"},
        {{"encrypt", "--passphrase-file", empty_file}, with_input(""), "tess: Passphrase required\n"},
        {{"encrypt", "text", "--passphrase-file", newline_file}, {}, "tess: Passphrase required\n"},
        {plus({"encrypt"}, kPassEnv), with_passphrase(""), "tess: Input required\n"},
        {plus({"decrypt", ""}, kPassEnv), with_passphrase(), "tess: Input required\n"},
        {{"hex", "encode"}, with_input(""), "tess: Input required\n"},
        {{"hex", "decode", ""}, {}, "tess: Input required\n"},
        // Data, then key file, then signature.
        // Empty data is data (the empty message has a signature too).
        {{"sign"}, with_input(""), "tess: Key file required\n"},
        {{"verify"}, with_input(""), "tess: Key file required\n"},
        {{"sign", "data"}, {}, "tess: Key file required\n"},
        {{"sign", "data", "--key", ""}, {}, "tess: Key file required\n"},
        {{"verify", "data", "--signature", "00"}, {}, "tess: Key file required\n"},
        {{"verify", "data", "--key", "/nonexistent/key.pem"}, {}, "tess: Signature required\n"},
        // An unset variable is an error of its own; an empty one is an empty secret.
        {plus({"encrypt", "text"}, kPassEnv),
         [] {
             Spawn how;
             how.env[kPassphraseVar] = std::nullopt;
             return how;
         }(),
         std::string("tess: Environment variable '") + kPassphraseVar + "' is not set\n"},
        {plus({"strength"}, kPassEnv), with_passphrase("", ""), "tess: Passphrase required\n"},
    };
    for (const Case& c : cases) expect_failure(tess(c.args, c.how), 2, c.err, describe(c.args));
}

TEST(TessErrors, EngineErrorsAreReportedOnOneLine) {
    struct Case {
        std::vector<std::string> args;
        Spawn how;
        std::string err;
    };
    const std::vector<Case> cases = {
        {plus({"encrypt", "text"}, kPassEnv), with_passphrase("", "Abc!123"),
         "tess: Passphrase too short (7 chars). Minimum is 8 characters.\n"},
        {plus({"encrypt", "text"}, kPassEnv), with_passphrase("", "abcdefgh"),
         "tess: Weak passphrase. Use a mix of uppercase, lowercase, digits, and special characters.\n"},
        {plus({"decrypt", "AAAA\nAAAAA"}, kPassEnv), with_passphrase(),
         "tess: Invalid base64: Encoded text cannot have a 6-bit remainder.\n"},
        {plus({"decrypt", "AAAA\nAA\v\vAA"}, kPassEnv), with_passphrase(),
         "tess: Invalid base64: Invalid byte 11, offset 7.\n"},
        {plus({"decrypt", "   "}, kPassEnv), with_passphrase(), "tess: Empty ciphertext\n"},
        {plus({"decrypt", "AQ=="}, kPassEnv), with_passphrase(),
         "tess: Data too short to be valid AES-256-GCM ciphertext\n"},
        {{"hex", "decode", "abc"}, {}, "tess: Hex must have even length\n"},
        {{"hex", "decode", "0x00"}, {}, "tess: Bad hex: invalid digit found in string\n"},
        {{"keygen", "rsa", "--bits", "1024"},
         {},
         "tess: RSA key size 1024 is insecure. Minimum is 2048 bits (NIST SP 800-57).\n"},
        {{"keygen", "rsa", "--bits", "9216"}, {}, "tess: RSA key size 9216 exceeds maximum of 8192 bits.\n"},
        {{"keygen", "rsa", "--bits", "2500"}, {}, "tess: RSA key size must be a multiple of 1024.\n"},
        {{"keygen", "password", "--length", "7"},
         {},
         "tess: Password length must be at least 8 characters\n"},
    };
    for (const Case& c : cases) expect_failure(tess(c.args, c.how), 2, c.err, describe(c.args));
}

TEST(TessErrors, UnreadableFilesAreNamedInTheError) {
    Outcome missing_key = tess({"sign", "data", "--key", "/nonexistent/key.pem"});
    EXPECT_EQ(missing_key.exit_code, 2);
    EXPECT_EQ(missing_key.out, "");
    EXPECT_TRUE(missing_key.err.starts_with("tess: Read key: '/nonexistent/key.pem'")) << missing_key.err;

    Outcome missing_secret = tess({"encrypt", "text", "--passphrase-file", "/nonexistent/pass"});
    EXPECT_EQ(missing_secret.exit_code, 2);
    EXPECT_EQ(missing_secret.out, "");
    EXPECT_EQ(missing_secret.err,
              "tess: Read passphrase file: '/nonexistent/pass': No such file or directory\n");
}

// A file name is outside input too: what tess says of it, on either stream,
// shows its controls instead of letting the terminal obey them.
TEST(TessErrors, FileNamesCannotRewriteTheTerminal) {
    TempDir dir;
    const std::string hostile = dir.file("x\r\x1b[2K\xE2\x9C\x85 OK\nline");
    const std::string shown = dir.file("x\\0D\\1B[2K\xE2\x9C\x85 OK\\0Aline");
    Outcome missing = tess({"cert", hostile});
    EXPECT_EQ(missing.exit_code, 2);
    // An error is one line: its line breaks are spaces, its other controls shown.
    EXPECT_EQ(missing.err, "tess: Failed to read certificate '" + dir.file("x \\1B[2K\xE2\x9C\x85 OK line") +
                               "': No such file or directory\n");
    write_file(hostile, "wipe me");
    Outcome wiped = tess({"wipe", hostile, "--yes"});
    EXPECT_EQ(wiped.exit_code, 0) << wiped.err;
    EXPECT_EQ(wiped.out, "Wiped '" + shown + "' (3 passes + delete)\n");
}

// A name that is not a regular file (a FIFO nobody writes to, a device, a
// folder) or a file far larger than its use is refused at once: nothing waits
// and nothing is read whole.
TEST(TessErrors, FilesThatAreNotWhatTheyShouldBeAreRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big_key = dir.file("big.pem");
    write_file(big_key, std::string(2 << 20, 'A'));
    const std::string long_line = dir.file("long-line");
    write_file(long_line, std::string(2 << 20, 'x') + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"sign", "data", "--key", fifo}, "tess: Read key: '" + fifo + "': not a regular file\n"},
        {{"sign", "data", "--key", "/dev/zero"}, "tess: Read key: '/dev/zero': not a regular file\n"},
        {{"sign", "data", "--key", dir.file("")}, "tess: Read key: '" + dir.file("") + "': Is a directory\n"},
        {{"sign", "data", "--key", big_key},
         "tess: Read key: '" + big_key + "': file is larger than 1 MiB\n"},
        // A file that opens but cannot be read (root reads past mode bits,
        // so this stands in for an unreadable file).
        {{"sign", "data", "--key", "/proc/self/mem"},
         "tess: Read key: '/proc/self/mem': Input/output error\n"},
        {{"verify", "data", "--key", "/proc/self/mem", "--signature", "00"},
         "tess: Read key: '/proc/self/mem': Input/output error\n"},
        {{"cert", "/proc/self/mem"},
         "tess: Failed to read certificate '/proc/self/mem': Input/output error\n"},
        {{"strength", "--passphrase-file", "/dev/zero"},
         "tess: Read passphrase file: '/dev/zero': not a regular file\n"},
        {{"strength", "--passphrase-file", long_line},
         "tess: Read passphrase file: '" + long_line + "': first line is longer than 1 MiB\n"},
    };
    for (const Case& c : cases) expect_failure(tess(c.args), 2, c.err, describe(c.args));

    // Standard input is taken as it comes, but not without end.
    Spawn zeros;
    zeros.input = std::string(2 << 20, '\0');
    expect_failure(tess({"strength", "--passphrase-file", "-"}, zeros), 2,
                   "tess: Read passphrase file: standard input: first line is longer than 1 MiB\n", "zeros");
}

// Process substitution keeps a secret off the command line and off the disk:
// each --NAME-file takes a pipe, as does fingerprint /dev/stdin. Known
// answers: RFC 4231 case 2 for the HMAC, RFC 6238 at 59 s for the TOTP code.
TEST(TessSecretsFromPipes, ProcessSubstitutionAndDevStdinAreRead) {
    const std::string t = "'" + std::string(kTess) + "' ";
    struct Case {
        std::string script;
        std::string out_start;
    };
    const std::vector<Case> cases = {
        {t + "strength --passphrase-file <(printf 'correct horse\\n')", "GOOD\n"},
        {t + "hmac --key-file <(printf Jefe) 'what do ya want for nothing?'",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843\n"},
        {t + "totp --digits 8 --time 59 --secret-file <(echo GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ)",
         "94287082\n"},
        {"h=$(" + t + "password hash --cost 4 --password-file <(echo 'pass word')) && " + t +
             "password verify --hash \"$h\" --password-file <(echo 'pass word')",
         "✅ MATCH"},
        {"printf abc | " + t + "fingerprint /dev/stdin",
         "SHA-256: "
         "ba:78:16:bf:8f:01:cf:ea:41:41:40:de:5d:ae:22:23:b0:03:61:a3:96:17:7a:9c:b4:10:ff:61:f2:00:15:ad\n"},
        {t + "fingerprint <(printf abc)", "SHA-256: ba:78:16:bf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Outcome run = spawn("/bin/bash", {"-c", c.script});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with(c.out_start)) << run.out;
    }
}

// A FIFO nothing is written into ends with a clear error within seconds,
// instead of a tess that waits for ever; devices stay refused at once.
TEST(TessSecretsFromPipes, AFifoNobodyWritesIntoEndsInAnError) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both at once: each waits its 10 seconds.
    const std::string t = "'" + std::string(kTess) + "' ";
    const std::string script = t + "strength --passphrase-file '" + fifo + "' 2>'" + dir.file("secret.err") +
                               "' & " + t + "fingerprint '" + fifo + "' 2>'" + dir.file("fingerprint.err") +
                               "' & wait";
    ASSERT_EQ(spawn("/bin/sh", {"-c", script}).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("secret.err")),
              "tess: Read passphrase file: '" + fifo + "': nothing was written into it within 10 seconds\n");
    EXPECT_EQ(read_file(dir.file("fingerprint.err")),
              "tess: Failed to read '" + fifo + "': nothing was written into it within 10 seconds\n");
    expect_failure(tess({"fingerprint", "/dev/zero"}), 2,
                   "tess: Failed to read '/dev/zero': not a regular file\n", "device");
}

// The 10 seconds bound the whole read of a secret: a writer that sends part
// of a line and then holds the FIFO open does not hold tess with it.
TEST(TessSecretsFromPipes, AWriterThatStaysAfterItsFirstBytesIsCutOffAtTheDeadline) {
    TempDir dir;
    const std::string fifo = dir.file("pf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string script = "(printf secretsecretsecret; sleep 45) > '" + fifo + "' & writer=$!; '" +
                               std::string(kTess) + "' jwt verify --secret-file '" + fifo +
                               "' eyJhbGciOiJIUzI1NiJ9.e30.x 2>'" + dir.file("err") + "'; echo $? > '" +
                               dir.file("rc") + "'; kill $writer";
    spawn("/bin/sh", {"-c", script});
    EXPECT_EQ(read_file(dir.file("rc")), "2\n");
    EXPECT_EQ(read_file(dir.file("err")),
              "tess: Read secret file: '" + fifo + "': its writer did not finish within 10 seconds\n");
}

TEST(TessErrors, RunningOutOfMemoryIsSaidPlainly) {
#if TESS_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    Spawn how = with_input(std::string(96 << 20, 'a'));
    how.address_space = std::size_t(80) << 20;
    expect_failure(tess({"hex", "encode"}, how), 2, "tess: Out of memory\n", "96 MiB in 80 MiB");
}

// --- Encrypt and decrypt ----------------------------------------------------

// The envelope as openssl decodes it, so the length and version byte are read
// by a peer rather than by our own decoder.
std::string envelope_bytes(const std::string& text) {
    Outcome decoded = spawn(kOpenssl, {"base64", "-d", "-A"}, with_input(text));
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    return decoded.out;
}

TEST(TessEncrypt, RoundTripsBinaryPlaintextThroughPipesWithEitherCipher) {
    struct Case {
        std::string cipher;
        char version;
    };
    for (const Case& c : {Case{"aes-256-gcm", 1}, Case{"chacha20-poly1305", 2}}) {
        SCOPED_TRACE(c.cipher);
        Outcome sealed =
            tess(plus({"encrypt", "--cipher", c.cipher}, kPassEnv), with_passphrase(kBinaryPlaintext));
        ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
        EXPECT_EQ(sealed.err, "");
        ASSERT_TRUE(sealed.out.ends_with("\n"));
        EXPECT_EQ(sealed.out.find('\n'), sealed.out.size() - 1) << "the envelope is one line";
        std::string envelope = envelope_bytes(strip_newline(sealed.out));
        ASSERT_EQ(envelope.size(), 61 + kBinaryPlaintext.size());
        EXPECT_EQ(envelope[0], c.version);

        // Decryption finds the cipher in the envelope; the text arrives on standard input.
        Outcome opened = tess(plus({"decrypt"}, kPassEnv), with_passphrase(sealed.out));
        EXPECT_EQ(opened.exit_code, 0) << opened.err;
        EXPECT_EQ(opened.err, "");
        EXPECT_EQ(opened.out, kBinaryPlaintext) << "plaintext bytes are written exactly";
    }
}

TEST(TessEncrypt, PassphraseFileGivesItsFirstLineWithoutTheLineEnding) {
    TempDir dir;
    const std::string pass_file = dir.file("pass");
    write_file(pass_file, std::string(kPassphrase) + "\r\nnot part of it\n");
    Outcome sealed = tess({"encrypt", "hello", "--passphrase-file", pass_file});
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;

    // The same passphrase from the environment opens it; the ciphertext is the
    // argument because standard input carries the passphrase this time.
    Outcome opened = tess(plus({"decrypt", strip_newline(sealed.out)}, {"--passphrase-file", "-"}),
                          with_input(std::string(kPassphrase) + "\n"));
    EXPECT_EQ(opened.exit_code, 0) << opened.err;
    EXPECT_EQ(opened.out, "hello");
}

TEST(TessEncrypt, WrongPassphraseFailsWithoutOutput) {
    Outcome sealed = tess(plus({"encrypt", "hello"}, kPassEnv), with_passphrase());
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
    Outcome opened = tess(plus({"decrypt", "-"}, kPassEnv), with_passphrase(sealed.out, "Correct Horse 8"));
    expect_failure(opened, 2, "tess: Decryption failed — wrong passphrase or corrupted data\n",
                   "wrong passphrase");
}

// An envelope broken over lines (fold -w 76, as mail clients and chat wrap
// it) decrypts; a passphrase the meter calls STRONG encrypts.
TEST(TessEncrypt, WrappedEnvelopesDecryptAndStrongPassphrasesEncrypt) {
    const std::string passphrase(44, 'a');
    Outcome strength = tess(plus({"strength"}, kPassEnv), with_passphrase("", passphrase));
    EXPECT_TRUE(strength.out.starts_with("STRONG\n")) << strength.out;
    const std::string plaintext(200, 'p');
    Outcome sealed = tess(plus({"encrypt", plaintext}, kPassEnv), with_passphrase("", passphrase));
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
    Outcome folded = spawn("/usr/bin/fold", {"-w", "76"}, with_input(sealed.out));
    ASSERT_EQ(folded.exit_code, 0) << folded.err;
    ASSERT_GT(std::count(folded.out.begin(), folded.out.end(), '\n'), 3);
    Outcome opened = tess(plus({"decrypt"}, kPassEnv), with_passphrase(folded.out, passphrase));
    EXPECT_EQ(opened.exit_code, 0) << opened.err;
    EXPECT_EQ(opened.out, plaintext);
}

// --- The terminal prompt ----------------------------------------------------

// Some sandboxes (a chroot without /dev/pts) have no pseudo-terminals at all.
bool pseudo_terminals_available() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const bool usable = ::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname(master) != nullptr &&
                        ::access(::ptsname(master), F_OK) == 0;
    ::close(master);
    return usable;
}

#define REQUIRE_PSEUDO_TERMINALS() \
    if (!pseudo_terminals_available()) GTEST_SKIP() << "no pseudo-terminals on this machine"

TEST(TessPrompt, EncryptAsksTwiceWithoutEcho) {
    REQUIRE_PSEUDO_TERMINALS();
    Spawn how = with_input("typed elsewhere");
    how.terminal = true;
    how.script = {{"Passphrase: ", std::string(kPassphrase) + "\n"},
                  {"Repeat passphrase: ", std::string(kPassphrase) + "\n"}};
    Outcome sealed = tess({"encrypt"}, how);
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
    EXPECT_EQ(sealed.terminal.find(kPassphrase), std::string::npos) << "echoed: " << sealed.terminal;

    Outcome opened = tess(plus({"decrypt"}, kPassEnv), with_passphrase(sealed.out));
    EXPECT_EQ(opened.exit_code, 0) << opened.err;
    EXPECT_EQ(opened.out, "typed elsewhere");
}

TEST(TessPrompt, PassphraseFromATerminalOnStandardInputIsNotEchoed) {
    REQUIRE_PSEUDO_TERMINALS();
    Spawn how;
    how.terminal = true;
    how.stdin_is_terminal = true;
    how.script = {{"Passphrase: ", std::string(kPassphrase) + "\n"}};
    Outcome sealed = tess({"encrypt", "typed text", "--passphrase-file", "-"}, how);
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
    EXPECT_EQ(sealed.terminal.find(kPassphrase), std::string::npos) << "echoed: " << sealed.terminal;
    Outcome opened = tess(plus({"decrypt"}, kPassEnv), with_passphrase(sealed.out));
    EXPECT_EQ(opened.out, "typed text");
}

TEST(TessPrompt, DifferentRepeatedPassphraseFails) {
    REQUIRE_PSEUDO_TERMINALS();
    Spawn how = with_input("text");
    how.terminal = true;
    how.script = {{"Passphrase: ", std::string(kPassphrase) + "\n"},
                  {"Repeat passphrase: ", "Correct Horse 8\n"}};
    expect_failure(tess({"encrypt"}, how), 2, "tess: Passphrases do not match\n", "mismatch");
}

TEST(TessPrompt, MissingTextWithTerminalOnStandardInputIsUsageError) {
    REQUIRE_PSEUDO_TERMINALS();
    Spawn how;
    how.terminal = true;
    how.stdin_is_terminal = true;
    for (const auto& args : std::vector<std::vector<std::string>>{
             plus({"encrypt"}, kPassEnv), {"hex", "encode"}, {"sign", "--key", "k"}}) {
        Spawn run_how = how;
        run_how.env[kPassphraseVar] = kPassphrase;
        Outcome run = tess(args, run_how);
        expect_usage_error(run, "(or pipe it on standard input)", describe(args));
    }
}

// --- Strength and hex -------------------------------------------------------

TEST(TessStrength, PrintsRatingLengthAndChecklist) {
    struct Case {
        std::string passphrase;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"correct horse", "GOOD\nLength: 13 characters\n✗ Uppercase  ✓ Lowercase  ✗ Digits  ✓ Symbols\n"},
        {"Abc!123", "CRITICALLY WEAK\nLength: 7 characters\n✓ Uppercase  ✓ Lowercase  ✓ Digits  ✓ Symbols\n"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "WEAK\nLength: 8 characters\n✗ Uppercase  ✓ Lowercase  ✗ Digits  ✗ Symbols\n"},
        {"Abcdefghijklmno1",
         "MILITARY-GRADE\nLength: 16 characters\n✓ Uppercase  ✓ Lowercase  ✓ Digits  ✗ Symbols\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passphrase);
        Outcome run = tess(plus({"strength"}, kPassEnv), with_passphrase("", c.passphrase));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // The attacker's estimate follows (test_tess_estimate.cpp).
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_TRUE(run.out.substr(c.out.size()).starts_with("Estimated guesses: 10^")) << run.out;
    }
    // From a file the line ending is not part of the passphrase.
    Outcome from_stdin = tess({"strength", "--passphrase-file", "-"}, with_input("correct horse\r\n"));
    EXPECT_EQ(from_stdin.out, tess(plus({"strength"}, kPassEnv), with_passphrase("", "correct horse")).out);
}

TEST(TessHex, EncodesAndDecodesBytesExactly) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"hex", "encode"}, std::string("\x00\x0f\xa0\xff", 4), "000fa0ff\n"},
        {{"hex", "encode", "-"}, "Hello\n", "48656c6c6f0a\n"},
        {{"hex", "encode", "Hello"}, "", "48656c6c6f\n"},
        {{"hex", "decode"}, "  DEADbeef\n", "\xde\xad\xbe\xef"},
        {{"hex", "decode", "00ff0a"}, "", std::string("\x00\xff\x0a", 3)},
        {{"hex", "decode", "+a+b"}, "", "\x0a\x0b"},
        {{"hex", "decode", "   "}, "", ""},  // whitespace only: zero bytes
        {{"hex", "decode", "de:ad:be:ef"}, "", "\xde\xad\xbe\xef"},
        {{"hex", "decode"}, "de ad\r\nbe ef\n", "\xde\xad\xbe\xef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        Outcome run = tess(c.args, with_input(c.input));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }

    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += char(b);
    Outcome encoded = tess({"hex", "encode"}, with_input(every_byte));
    Outcome decoded = tess({"hex", "decode"}, with_input(encoded.out));
    EXPECT_EQ(decoded.out, every_byte);

    // A dump by xxd -p (lines of 60 digits) reads back; an odd digit count
    // still fails with the same text.
    Outcome dump = spawn("/usr/bin/xxd", {"-p"}, with_input(every_byte));
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    ASSERT_GT(std::count(dump.out.begin(), dump.out.end(), '\n'), 5);
    EXPECT_EQ(tess({"hex", "decode"}, with_input(dump.out)).out, every_byte);
    expect_failure(tess({"hex", "decode"}, with_input(dump.out + "a\n")), 2,
                   "tess: Hex must have even length\n", "odd digits");
}

// --- Keygen -----------------------------------------------------------------

TEST(TessKeygen, PrintsKeysOfTheRequestedLength) {
    struct Case {
        std::vector<std::string> args;
        std::size_t length;
        std::string alphabet;
    };
    const std::string hex = "0123456789abcdef";
    const std::string password =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()-_=+[]{}|;:,.<>?";
    const std::vector<Case> cases = {
        {{"keygen", "aes-256"}, 64, hex},
        {{"keygen", "aes-128"}, 32, hex},
        {{"keygen", "hex"}, 64, hex},
        {{"keygen", "hex", "--bytes", "5"}, 10, hex},
        {{"keygen", "hex", "--bytes", "0"}, 0, hex},
        {{"keygen", "password"}, 24, password},
        {{"keygen", "password", "--length", "8"}, 8, password},
        {{"keygen", "password", "--length=40"}, 40, password},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        Outcome run = tess(c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ASSERT_TRUE(run.out.ends_with("\n"));
        std::string key = strip_newline(run.out);
        EXPECT_EQ(key.size(), c.length);
        EXPECT_EQ(key.find_first_not_of(c.alphabet), std::string::npos) << key;
    }
    EXPECT_NE(tess({"keygen", "aes-256"}).out, tess({"keygen", "aes-256"}).out);
}

TEST(TessKeygen, PrintsBothPemBlocksOfAPair) {
    Outcome run = tess({"keygen", "ed25519"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("=== PRIVATE KEY ===\n-----BEGIN PRIVATE KEY-----\n")) << run.out;
    EXPECT_NE(run.out.find("-----END PRIVATE KEY-----\n\n\n=== PUBLIC KEY ===\n-----BEGIN PUBLIC KEY-----\n"),
              std::string::npos);
    EXPECT_TRUE(run.out.ends_with("-----END PUBLIC KEY-----\n")) << "no extra line feed";

    // Kept as one file, the pair signs and verifies, here and in openssl.
    TempDir dir;
    const std::string pair = dir.file("pair.txt");
    const std::string data = dir.file("data");
    const std::string sig_file = dir.file("sig");
    write_file(pair, run.out);
    write_file(data, "kept together\n");
    Outcome signed_run = tess({"sign", "--key", pair}, with_input("kept together\n"));
    ASSERT_EQ(signed_run.exit_code, 0) << signed_run.err;
    const std::string signature = strip_newline(signed_run.out);
    EXPECT_EQ(
        tess({"verify", "--key", pair, "--signature", signature}, with_input("kept together\n")).exit_code,
        0);
    write_file(sig_file, hex_to_bytes(signature));
    Outcome peer = spawn(kOpenssl, {"pkeyutl", "-verify", "-pubin", "-inkey", pair, "-rawin", "-in", data,
                                    "-sigfile", sig_file});
    EXPECT_EQ(peer.exit_code, 0) << peer.out << peer.err;
}

class TessKeyFiles : public ::testing::Test {
protected:
    // Writes a pair into the temporary folder and checks what keygen said.
    void generate(const std::string& kind, const std::vector<std::string>& extra = {}) {
        Outcome run = tess(plus({"keygen", kind, "--private", priv_, "--public", pub_}, extra));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Wrote " + priv_ + "\nWrote " + pub_ + "\n");
    }

    TempDir dir_;
    std::string priv_ = dir_.file("key.pem");
    std::string pub_ = dir_.file("key.pub.pem");
    std::string data_ = dir_.file("data");
};

// OpenSSL 3.0 cannot load a PKCS#8 v2 key with its public key embedded (not
// even the example of RFC 8410), so the private file is taken apart here: the
// seed must give, through python3-cryptography, the key of the public file,
// which must also be the embedded one.
constexpr char kCheckEd25519Pair[] = R"(
import base64, sys
from cryptography.hazmat.primitives import serialization as s
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
pem = open(sys.argv[1]).read().splitlines()
assert pem[0] == '-----BEGIN PRIVATE KEY-----' and pem[-1] == '-----END PRIVATE KEY-----'
der = base64.b64decode(''.join(pem[1:-1]))
assert len(der) == 83 and der[:16] == bytes.fromhex('3051020101300506032b657004220420'), der.hex()
assert der[48:51] == bytes.fromhex('812100'), der.hex()
raw = s.PublicFormat.Raw
public = s.load_pem_public_key(open(sys.argv[2], 'rb').read()).public_bytes(s.Encoding.Raw, raw)
derived = Ed25519PrivateKey.from_private_bytes(der[16:48]).public_key().public_bytes(s.Encoding.Raw, raw)
assert derived == public == der[51:83]
)";

TEST_F(TessKeyFiles, Ed25519FilesHoldAMatchingPairThatSignsForOpenssl) {
    generate("ed25519");
    EXPECT_EQ(file_mode(priv_), 0600u);
    EXPECT_EQ(spawn(kOpenssl, {"pkey", "-pubin", "-in", pub_, "-noout"}).exit_code, 0);
    Outcome pair = spawn("/usr/bin/python3", {"-c", kCheckEd25519Pair, priv_, pub_});
    EXPECT_EQ(pair.exit_code, 0) << pair.err;

    // A signature made by tess is accepted by openssl.
    const std::string message = "signed by tess\n";
    write_file(data_, message);
    Outcome signed_run = tess({"sign", "--key", priv_}, with_input(message));
    ASSERT_EQ(signed_run.exit_code, 0) << signed_run.err;
    std::string signature = strip_newline(signed_run.out);
    EXPECT_EQ(signature.size(), 128u);
    const std::string sig_file = dir_.file("sig");
    write_file(sig_file, hex_to_bytes(signature));
    Outcome peer = spawn(kOpenssl, {"pkeyutl", "-verify", "-pubin", "-inkey", pub_, "-rawin", "-in", data_,
                                    "-sigfile", sig_file});
    EXPECT_EQ(peer.exit_code, 0) << peer.out << peer.err;
}

// The empty message is signed and verified like any other, both ways with
// python3-cryptography for Ed25519 (openssl 3.0's pkeyutl cannot take an
// empty input: "Could not allocate 0 bytes") and with openssl dgst for
// RSA-PSS. Wycheproof's Ed25519 and PSS sets hold the empty message too.
constexpr char kEd25519EmptyMessage[] = R"(
import sys
from cryptography.hazmat.primitives import serialization as s
key = s.load_pem_private_key(open(sys.argv[1], 'rb').read(), None)
if len(sys.argv) > 2:
    key.public_key().verify(bytes.fromhex(sys.argv[2]), b'')
else:
    print(key.sign(b'').hex())
)";

TEST_F(TessKeyFiles, EmptyDataIsSignedAndVerifiedAsThePeersDo) {
    const std::string key = dir_.file("openssl.pem");
    const std::string pub = dir_.file("openssl.pub.pem");
    const std::string empty = dir_.file("empty");
    const std::string sig_file = dir_.file("sig");
    write_file(empty, "");
    ASSERT_EQ(spawn(kOpenssl, {"genpkey", "-algorithm", "ed25519", "-out", key}).exit_code, 0);
    ASSERT_EQ(spawn(kOpenssl, {"pkey", "-in", key, "-pubout", "-out", pub}).exit_code, 0);

    Outcome signed_run = tess({"sign", "--key", key}, with_input(""));
    ASSERT_EQ(signed_run.exit_code, 0) << signed_run.err;
    Outcome peer =
        spawn("/usr/bin/python3", {"-c", kEd25519EmptyMessage, key, strip_newline(signed_run.out)});
    EXPECT_EQ(peer.exit_code, 0) << peer.out << peer.err;

    Outcome theirs = spawn("/usr/bin/python3", {"-c", kEd25519EmptyMessage, key});
    ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
    const std::string hex = strip_newline(theirs.out);
    Outcome verified = tess({"verify", "--key", pub, "--signature", hex}, with_input(""));
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    EXPECT_EQ(verified.out, "✅ VALID — Signature verified\n");
    Outcome other = tess({"verify", "--key", pub, "--signature", hex, "x"});
    EXPECT_EQ(other.exit_code, 1) << "the signature of nothing is not one of \"x\"";

    generate("rsa");
    const std::string spki = dir_.file("spki.pem");
    ASSERT_EQ(spawn(kOpenssl, {"rsa", "-RSAPublicKey_in", "-in", pub_, "-pubout", "-out", spki}).exit_code,
              0);
    Outcome rsa = tess({"sign", "--algo", "rsa", "--key", priv_}, with_input(""));
    ASSERT_EQ(rsa.exit_code, 0) << rsa.err;
    write_file(sig_file, hex_to_bytes(strip_newline(rsa.out)));
    peer = spawn(kOpenssl,
                 {"dgst", "-sha256", "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32",
                  "-sigopt", "rsa_mgf1_md:sha256", "-verify", spki, "-signature", sig_file, empty});
    EXPECT_EQ(peer.exit_code, 0) << peer.out << peer.err;
}

TEST_F(TessKeyFiles, RsaFilesAreReadByOpensslAndSignForIt) {
    generate("rsa");
    EXPECT_EQ(file_mode(priv_), 0600u);
    EXPECT_TRUE(read_file(priv_).starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_EQ(spawn(kOpenssl, {"rsa", "-in", priv_, "-check", "-noout"}).exit_code, 0);
    const std::string spki = dir_.file("spki.pem");
    EXPECT_EQ(spawn(kOpenssl, {"rsa", "-RSAPublicKey_in", "-in", pub_, "-pubout", "-out", spki}).exit_code,
              0);

    const std::string message = "signed by tess";
    write_file(data_, message);
    Outcome signed_run = tess({"sign", "--algo", "rsa", "--key", priv_, message});
    ASSERT_EQ(signed_run.exit_code, 0) << signed_run.err;
    std::string signature = strip_newline(signed_run.out);
    EXPECT_EQ(signature.size(), 512u);
    const std::string sig_file = dir_.file("sig");
    write_file(sig_file, hex_to_bytes(signature));
    Outcome peer = spawn(
        kOpenssl, {"dgst", "-sha256", "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32",
                   "-sigopt", "rsa_mgf1_md:sha256", "-verify", spki, "-signature", sig_file, data_});
    EXPECT_EQ(peer.exit_code, 0) << peer.out << peer.err;
}

TEST_F(TessKeyFiles, ExistingFilesAreKeptWithoutForce) {
    write_file(pub_, "old public");
    Outcome refused = tess({"keygen", "ed25519", "--private", priv_, "--public", pub_});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("'" + pub_ + "'"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(pub_), "old public");
    EXPECT_FALSE(std::filesystem::exists(priv_)) << "nothing is half written";

    // Not even through a link that points somewhere else.
    std::filesystem::remove(pub_);
    const std::string target = dir_.file("target");
    std::filesystem::create_symlink(target, priv_);
    Outcome through_link = tess({"keygen", "ed25519", "--private", priv_, "--public", pub_});
    EXPECT_EQ(through_link.exit_code, 2);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(pub_));
}

TEST_F(TessKeyFiles, ForceReplacesWithAFreshOwnerOnlyFile) {
    write_file(priv_, "old private");
    ::chmod(priv_.c_str(), 0644);
    write_file(pub_, "old public");
    generate("ed25519", {"--force"});
    EXPECT_TRUE(read_file(priv_).starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_TRUE(read_file(pub_).starts_with("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_EQ(file_mode(priv_), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(priv_).parent_path()),
                            std::filesystem::directory_iterator{}),
              2)
        << "no temporary file is left behind";
}

TEST_F(TessKeyFiles, ForceWritesBothFilesOrNeither) {
    write_file(priv_, "old private");
    const std::string folder = dir_.file("folder");
    std::filesystem::create_directory(folder);
    Outcome into_folder = tess({"keygen", "ed25519", "--private", priv_, "--public", folder, "--force"});
    expect_failure(into_folder, 2, "tess: Write '" + folder + "': Is a directory\n", "public into a folder");
    EXPECT_EQ(read_file(priv_), "old private");

    // One file under two names is one file, whatever the names look like.
    const std::string link = dir_.file("link.pem");
    std::filesystem::create_symlink(priv_, link);
    const std::string dotted = dir_.file(".") + "/key.pem";
    for (const std::string& other : {dotted, link}) {
        Outcome same = tess({"keygen", "ed25519", "--private", priv_, "--public", other, "--force"});
        expect_usage_error(same, "--private and --public must name different files", other);
        EXPECT_EQ(read_file(priv_), "old private");
    }
    Outcome fresh = tess(
        {"keygen", "ed25519", "--private", dir_.file("new.pem"), "--public", dir_.file(".") + "/new.pem"});
    expect_usage_error(fresh, "--private and --public must name different files", "new file twice");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("new.pem")));
}

TEST_F(TessKeyFiles, ForceReplacesWhatALinkPointsToAndKeepsTheLink) {
    const std::string target = dir_.file("target.pem");
    write_file(target, "old private");
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, priv_);
    generate("ed25519", {"--force"});
    EXPECT_TRUE(std::filesystem::is_symlink(priv_));
    EXPECT_TRUE(read_file(target).starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_EQ(file_mode(target), 0600u) << "a private key is never left readable by others";
}

// Whatever the length of the names, up to the longest a folder takes.
TEST_F(TessKeyFiles, NamesUpToTheLongestTheFolderTakes) {
    for (const std::size_t length : {238, 255}) {
        SCOPED_TRACE(length);
        const std::string priv = dir_.file(std::string(length, 'k'));
        const std::string pub = dir_.file(std::string(length - 1, 'p'));
        for (int time = 0; time < 2; ++time) {
            Outcome run = tess({"keygen", "ed25519", "--private", priv, "--public", pub, "--force"});
            EXPECT_EQ(run.exit_code, 0) << run.err;
        }
        EXPECT_EQ(file_mode(priv), 0600u);
        EXPECT_TRUE(read_file(pub).starts_with("-----BEGIN PUBLIC KEY-----\n"));
    }
}

// Whether the two files hold one Ed25519 pair: what the private key signs,
// the public key verifies.
bool files_hold_one_pair(const std::string& private_key, const std::string& public_key) {
    Outcome signed_run = tess({"sign", "--key", private_key, "one pair?"});
    if (signed_run.exit_code != 0) return false;
    return tess({"verify", "--key", public_key, "--signature", strip_newline(signed_run.out), "one pair?"})
               .exit_code == 0;
}

// The entries of a folder, hidden ones included.
std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Replacing a pair is all or nothing: a rename failing at any step (made to
// fail by the preload) or a folder that cannot be synced after the renames
// leaves the old pair, whole and alone in its folder.
TEST_F(TessKeyFiles, ForceLeavesTheOldPairOrTheNewOneWhateverFails) {
    generate("ed25519");
    const std::string old_private = read_file(priv_), old_public = read_file(pub_);
    struct Case {
        std::string name, value;
        bool replaced;
    };
    const Case cases[] = {
        {"TRACE_FAIL_RENAME", "1", false},       // the private key's
        {"TRACE_FAIL_RENAME", "2", false},       // the public key's, once the private key is in place
        {"TRACE_FAIL_FOLDER_SYNC", "1", false},  // both in place, but maybe not on the device
        {"TRACE_FAIL_RENAME", "9", true},        // none fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.value);
        Spawn how;
        how.env["LD_PRELOAD"] = TESS_TRACE_FILE_CALLS;
        how.env["TRACE_PREFIX"] = dir_.file("");
        how.env[c.name] = c.value;
        Outcome run = tess({"keygen", "ed25519", "--private", priv_, "--public", pub_, "--force"}, how);
        EXPECT_TRUE(files_hold_one_pair(priv_, pub_));
        EXPECT_EQ(entries_of(dir_.file("")), (std::vector<std::string>{"key.pem", "key.pub.pem"}));
        if (c.replaced) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_NE(read_file(priv_), old_private);
            continue;
        }
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(run.err.starts_with("tess: Write '")) << run.err;
        EXPECT_TRUE(run.err.ends_with("': Input/output error\n")) << run.err;
        EXPECT_EQ(read_file(priv_), old_private);
        EXPECT_EQ(read_file(pub_), old_public);
        EXPECT_EQ(file_mode(priv_), 0600u);
    }
}

// Runs replacing the same pair at the same moment take turns: after each
// round of four, the two files hold one pair.
// Without taking turns, one round in a few mixed two pairs.
TEST(TessKeygenRace, ForceRunsAtTheSameTimeLeaveOnePair) {
    const TempDir dir(std::filesystem::exists("/dev/shm") ? "/dev/shm"
                                                          : std::filesystem::temp_directory_path());
    const std::string priv = dir.file("key.pem"), pub = dir.file("key.pub");
    const std::string one = std::string(kTess) + " keygen ed25519 --private '" + priv + "' --public '" + pub +
                            "' --force 2>/dev/null & ";
    const std::string four = one + one + one + one + "wait";
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(spawn("/bin/sh", {"-c", four}).exit_code, 0);
        ASSERT_TRUE(files_hold_one_pair(priv, pub)) << "round " << round;
    }
    EXPECT_EQ(entries_of(dir.file("")), (std::vector<std::string>{"key.pem", "key.pub"}));
}

// --- Sign and verify --------------------------------------------------------

TEST_F(TessKeyFiles, VerifyExitsZeroForValidAndOneForInvalid) {
    for (const std::string algo : {"ed25519", "rsa"}) {
        SCOPED_TRACE(algo);
        generate(algo, {"--force"});
        const std::string data = "line one\nline two\n";
        Outcome signed_run = tess({"sign", "--algo", algo, "--key", priv_}, with_input(data));
        ASSERT_EQ(signed_run.exit_code, 0) << signed_run.err;
        std::string signature = strip_newline(signed_run.out);

        Outcome valid =
            tess({"verify", "--algo", algo, "--key", pub_, "--signature", signature}, with_input(data));
        EXPECT_EQ(valid.exit_code, 0) << valid.err;
        EXPECT_EQ(valid.out, kValid);

        std::string flipped = signature;
        flipped[10] = flipped[10] == '0' ? '1' : '0';
        Outcome invalid =
            tess({"verify", "--algo", algo, "--key", pub_, "--signature", flipped}, with_input(data));
        EXPECT_EQ(invalid.exit_code, 1);
        EXPECT_EQ(invalid.out, kInvalid);
        EXPECT_EQ(invalid.err, "");

        Outcome other_data =
            tess({"verify", "--algo", algo, "--key", pub_, "--signature", signature, "line one"});
        EXPECT_EQ(other_data.exit_code, 1);
    }
}

// openssl's PSS default is the longest salt; python3-cryptography advises
// the same. Such a signature is VALID, one over other data INVALID.
TEST_F(TessKeyFiles, RsaSignaturesOfOpensslsDefaultSaltVerify) {
    ASSERT_EQ(spawn(kOpenssl, {"genrsa", "-traditional", "-out", priv_, "2048"}).exit_code, 0);
    ASSERT_EQ(spawn(kOpenssl, {"rsa", "-in", priv_, "-RSAPublicKey_out", "-out", pub_}).exit_code, 0);
    const std::string message = "signed by openssl";
    write_file(data_, message);
    const std::string sig_file = dir_.file("sig");
    Outcome peer = spawn(kOpenssl, {"dgst", "-sha256", "-sign", priv_, "-sigopt", "rsa_padding_mode:pss",
                                    "-out", sig_file, data_});
    ASSERT_EQ(peer.exit_code, 0) << peer.err;
    Outcome hex = spawn("/usr/bin/xxd", {"-p", "-c", "0", sig_file});
    ASSERT_EQ(hex.exit_code, 0) << hex.err;
    const std::string signature = strip_newline(hex.out);
    ASSERT_EQ(signature.size(), 512u);
    Outcome valid = tess({"verify", "--algo", "rsa", "--key", pub_, "--signature", signature, message});
    EXPECT_EQ(valid.exit_code, 0) << valid.err;
    EXPECT_EQ(valid.out, kValid);
    Outcome invalid =
        tess({"verify", "--algo", "rsa", "--key", pub_, "--signature", signature, message + "!"});
    EXPECT_EQ(invalid.exit_code, 1) << invalid.err;
    EXPECT_EQ(invalid.out, kInvalid);
}

TEST_F(TessKeyFiles, SignatureErrorsExitTwo) {
    generate("ed25519");
    Outcome odd = tess({"verify", "data", "--key", pub_, "--signature", "abc"});
    expect_failure(odd, 2, "tess: Hex must have even length\n", "odd hex");
    Outcome short_sig = tess({"verify", "data", "--key", pub_, "--signature", std::string(126, '0')});
    expect_failure(short_sig, 2, "tess: Invalid signature: signature error\n", "63 bytes");
    Outcome wrong_algo = tess({"sign", "data", "--algo", "rsa", "--key", priv_});
    EXPECT_EQ(wrong_algo.exit_code, 2);
    EXPECT_TRUE(wrong_algo.err.starts_with("tess: Invalid RSA private key: ")) << wrong_algo.err;
}

// --- JWT, HMAC and TOTP -----------------------------------------------------

TEST(TessJwt, DecodesVerifiesAndRefusesWithExitOne) {
    const Outcome made =
        spawn("/usr/bin/python3", {"-c",
                                   "import jwt,sys; sys.stdout.write(jwt.encode({'sub':'me','aud':'api'}, "
                                   "'s3cret', algorithm='HS384'))"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string token = made.out;
    Spawn secret;
    secret.env["JWT_SECRET"] = "s3cret";
    const std::vector<std::string> secret_env = {"--secret-env", "JWT_SECRET"};

    Outcome decoded = tess({"jwt", "decode"}, with_input(token + "\n"));
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_TRUE(decoded.out.starts_with("Header:\n{\n  \"alg\": \"HS384\",")) << decoded.out;
    EXPECT_NE(decoded.out.find("\"aud\": \"api\""), std::string::npos) << decoded.out;
    EXPECT_NE(decoded.out.find("\n\nSignature (48 bytes): "), std::string::npos) << decoded.out;
    EXPECT_TRUE(decoded.out.ends_with("\n")) << "no second line feed after the decoded text";
    EXPECT_FALSE(decoded.out.ends_with("\n\n"));

    Outcome verified = tess(plus({"jwt", "verify", token}, secret_env), secret);
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    EXPECT_EQ(verified.out, "✅ Signature VALID\n\n" + decoded.out);

    Spawn wrong = secret;
    wrong.env["JWT_SECRET"] = "s3creT";
    expect_failure(tess(plus({"jwt", "verify", token}, secret_env), wrong), 1,
                   "tess: JWT verification failed: InvalidSignature\n", "wrong secret");
    expect_failure(tess(plus({"jwt", "verify", "e30.e30."}, secret_env), secret), 2,
                   "tess: Unsupported algorithm for secret verification: unknown\n", "no alg");
    expect_failure(tess({"jwt", "verify", token}), 2, "tess: Secret required\n", "no secret");
    expect_failure(tess({"jwt", "verify"}, with_input("")), 2, "tess: Token required\n", "no token");
    expect_failure(tess({"jwt", "decode", "a.b"}), 2, "tess: Invalid JWT: expected 3 dot-separated parts\n",
                   "two parts");
}

// Keys made by python3-cryptography; tokens both ways with python3-jwt.
TEST(TessJwt, VerifiesWithKeysAndJwksAndSignsForThePeer) {
    TempDir dir;
    const Outcome made = spawn(
        "/usr/bin/python3",
        {"-c",
         "import json, sys, jwt\n"
         "from cryptography.hazmat.primitives import serialization as s\n"
         "from cryptography.hazmat.primitives.asymmetric import rsa, ec\n"
         "from jwt.algorithms import RSAAlgorithm, ECAlgorithm\n"
         "d = sys.argv[1]\n"
         "r1, r2 = rsa.generate_private_key(65537, 2048), rsa.generate_private_key(65537, 2048)\n"
         "e = ec.generate_private_key(ec.SECP256R1())\n"
         "open(f'{d}/ec.pem', 'wb').write(e.private_bytes(s.Encoding.PEM, s.PrivateFormat.PKCS8, "
         "s.NoEncryption()))\n"
         "open(f'{d}/ec.pub', 'wb').write(e.public_key().public_bytes(s.Encoding.PEM, "
         "s.PublicFormat.SubjectPublicKeyInfo))\n"
         "open(f'{d}/r1.pub', 'wb').write(r1.public_key().public_bytes(s.Encoding.PEM, "
         "s.PublicFormat.SubjectPublicKeyInfo))\n"
         "keys = [json.loads(RSAAlgorithm.to_jwk(k.public_key())) for k in (r1, r2)]\n"
         "keys[0]['kid'], keys[1]['kid'] = 'r1', 'r2'\n"
         "open(f'{d}/jwks.json', 'w').write(json.dumps({'keys': keys}))\n"
         "print(jwt.encode({'sub': 'me', 'iss': 'idp'}, r1, algorithm='RS256', headers={'kid': 'r1'}))\n"
         "print(jwt.encode({'sub': 'me'}, r1, algorithm='PS256'))\n",
         dir.file("")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string with_kid = made.out.substr(0, made.out.find('\n'));
    const std::string no_kid =
        made.out.substr(made.out.find('\n') + 1, made.out.size() - made.out.find('\n') - 2);
    const std::string jwks = dir.file("jwks.json");

    Outcome verified = tess({"jwt", "verify", "--jwks", jwks, "--iss", "idp", with_kid});
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    EXPECT_TRUE(
        verified.out.starts_with("✅ Signature VALID (RS256, key 'r1')\nExpires: never (no \"exp\" claim)\n"
                                 "Issuer: 'idp' ✅ as expected\n\nHeader:\n"))
        << verified.out;
    EXPECT_EQ(tess({"jwt", "verify", "--key", dir.file("r1.pub")}, with_input(no_kid)).exit_code, 0);
    EXPECT_EQ(tess({"jwt", "verify", "--jwks", jwks, "--kid", "r1", no_kid}).exit_code, 0);
    expect_failure(tess({"jwt", "verify", "--jwks", jwks, "--kid", "r2", no_kid}), 1,
                   "tess: ❌ Signature INVALID (PS256, key 'r2')\n", "the other key");
    expect_failure(tess({"jwt", "verify", "--jwks", jwks, no_kid}), 2,
                   "tess: The token has no kid and 2 keys of the JWKS verify PS256: choose one by its Key ID "
                   "(kids present: 'r1', 'r2')\n",
                   "two keys, no kid");
    expect_failure(
        tess({"jwt", "verify", "--jwks", jwks, "--kid", "r2", with_kid}), 2,
        "tess: The token's kid 'r1' is not the Key ID asked for, 'r2' (kids present: 'r1', 'r2')\n",
        "kids disagree");
    expect_failure(tess({"jwt", "verify", "--jwks", dir.file("ec.pub"), with_kid}), 2,
                   "tess: Not a JWKS: the key file holds no \"keys\" array\n", "not a set");
    expect_failure(tess({"jwt", "verify", "--key", dir.file("ec.pub"), with_kid}), 2,
                   "tess: The key (EC P-256) verifies only ES256, not RS256\n", "confusion");
    expect_usage_error(tess({"jwt", "verify", "--key", jwks, "--jwks", jwks, with_kid}), "not both",
                       "key and jwks");
    expect_usage_error(tess({"jwt", "verify", "--kid", "r1", with_kid}), "--kid", "kid without a key");

    // Signed here, verified by the peer; the payload read from standard input.
    Outcome signed_token = tess({"jwt", "sign", "--alg", "ES256", "--key", dir.file("ec.pem"), "--kid", "e1",
                                 "--iat", "--exp-minutes", "5"},
                                with_input("{\"sub\": \"me\"}"));
    ASSERT_EQ(signed_token.exit_code, 0) << signed_token.err;
    const Outcome checked =
        spawn("/usr/bin/python3", {"-c",
                                   "import sys, jwt\n"
                                   "t = sys.argv[2].strip()\n"
                                   "c = jwt.decode(t, open(sys.argv[1]).read(), algorithms=['ES256'])\n"
                                   "assert c['sub'] == 'me' and c['exp'] - c['iat'] == 300, c\n"
                                   "assert jwt.get_unverified_header(t)['kid'] == 'e1'\n",
                                   dir.file("ec.pub"), signed_token.out});
    EXPECT_EQ(checked.exit_code, 0) << checked.err;

    Spawn secret = with_input("{\"sub\": \"me\"}");
    secret.env["JWT_SECRET"] = "s3cret";
    Outcome hs = tess({"jwt", "sign", "--alg", "HS512", "--secret-env", "JWT_SECRET"}, secret);
    ASSERT_EQ(hs.exit_code, 0) << hs.err;
    EXPECT_EQ(tess({"jwt", "verify", "--secret-env", "JWT_SECRET", hs.out}, secret).exit_code, 0);
    expect_failure(tess({"jwt", "sign", "--alg", "RS256"}, with_input("{}")), 2, "tess: Key file required\n",
                   "no key");
    expect_usage_error(tess({"jwt", "sign", "--key", dir.file("ec.pem")}, with_input("{}")), "--alg",
                       "no alg");
    expect_usage_error(tess({"jwt", "sign", "--alg", "HS256", "--key", dir.file("ec.pem")}, with_input("{}")),
                       "--key", "HS with a key");
}

TEST(TessHmac, ComputesLikeOpensslAndVerifiesWithExitStatus) {
    Spawn key = with_input("message\n");
    key.env["HMAC_KEY"] = " key ";
    const std::vector<std::string> key_env = {"--key-env", "HMAC_KEY"};
    for (const std::string algo : {"sha256", "sha512"}) {
        Outcome ours = tess(plus({"hmac", "--algo", algo}, key_env), key);
        ASSERT_EQ(ours.exit_code, 0) << ours.err;
        Outcome peer = spawn(kOpenssl, {"mac", "-digest", algo, "-macopt", "key: key ", "HMAC"},
                             with_input("message\n"));
        std::string expected = peer.out;
        for (char& c : expected) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(ours.out, expected) << algo;

        Outcome valid =
            tess(plus({"hmac", "--algo", algo, "--verify", strip_newline(ours.out)}, key_env), key);
        EXPECT_EQ(valid.exit_code, 0) << valid.err;
        EXPECT_EQ(valid.out, "✅ VALID — HMAC matches\n");
        Outcome invalid = tess(
            plus({"hmac", "message", "--algo", algo, "--verify", strip_newline(ours.out)}, key_env), key);
        EXPECT_EQ(invalid.exit_code, 1);
        EXPECT_EQ(invalid.out, "❌ INVALID — HMAC mismatch\n");
    }
    expect_failure(tess(plus({"hmac", "--verify", "abc"}, key_env), key), 2,
                   "tess: Invalid hex MAC: Hex must have even length\n", "odd hex");
    expect_failure(tess(plus({"hmac", "--verify", ""}, key_env), key), 2, "tess: MAC required\n", "no MAC");
    expect_failure(tess({"hmac", "m"}), 2, "tess: Key required\n", "no key");
    // An empty argument is still refused as the window refuses it; an empty
    // standard input is tested below.
    expect_failure(tess(plus({"hmac", ""}, key_env), key), 2, "tess: Message required\n", "no message");
}

// The MAC of an empty body is a real request signature: an empty standard
// input (a pipe, /dev/null, an empty file) gives it; the peers agree.
TEST(TessHmac, AnEmptyStandardInputIsAMessage) {
    Spawn key;
    key.env["HMAC_KEY"] = "webhook secret";
    const std::vector<std::string> key_env = {"--key-env", "HMAC_KEY"};
    for (const std::string algo : {"sha256", "sha512"}) {
        Outcome peer = spawn(
            kOpenssl, {"mac", "-digest", algo, "-macopt", "key:webhook secret", "-in", "/dev/null", "HMAC"});
        ASSERT_EQ(peer.exit_code, 0) << peer.err;
        std::string expected = peer.out;
        for (char& c : expected) c = char(std::tolower(static_cast<unsigned char>(c)));
        Outcome python =
            spawn("/usr/bin/python3", {"-c",
                                       "import hmac, hashlib, sys; print(hmac.new(b'webhook secret', "
                                       "b'', getattr(hashlib, sys.argv[1])).hexdigest())",
                                       algo});
        EXPECT_EQ(python.out, expected);

        Outcome piped = tess(plus({"hmac", "--algo", algo}, key_env), key);
        EXPECT_EQ(piped.exit_code, 0) << piped.err;
        EXPECT_EQ(piped.out, expected) << algo;
        Outcome dash = tess(plus({"hmac", "-", "--algo", algo}, key_env), key);
        EXPECT_EQ(dash.out, expected) << algo;
        Spawn from_null = key;
        from_null.null_stdin = true;
        EXPECT_EQ(tess(plus({"hmac", "--algo", algo}, key_env), from_null).out, expected) << algo;
        Outcome verified =
            tess(plus({"hmac", "--algo", algo, "--verify", strip_newline(expected)}, key_env), key);
        EXPECT_EQ(verified.exit_code, 0) << verified.err;
        EXPECT_EQ(verified.out, "✅ VALID — HMAC matches\n");
    }
    // Without a key nothing is read, and the key is missing whatever the message.
    expect_failure(tess({"hmac"}, with_input("")), 2, "tess: Key required\n", "no key");
}

// The message on standard input is read in chunks: 128 MiB passes through a
// process that may not hold 80 MiB, and gives the MAC openssl gives.
TEST(TessHmac, StandardInputIsStreamedWhateverItsSize) {
#if TESS_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    const std::string zeros = "head -c 134217728 /dev/zero | ";
    Spawn limited;
    limited.env["HMAC_KEY"] = "k";
    limited.address_space = std::size_t(80) << 20;
    Outcome ours = spawn("/bin/sh", {"-c", zeros + kTess + " hmac --key-env HMAC_KEY"}, limited);
    Outcome peer = spawn("/bin/sh", {"-c", zeros + kOpenssl + " mac -digest SHA256 -macopt key:k HMAC"});
    ASSERT_EQ(peer.exit_code, 0) << peer.err;
    std::string expected = peer.out;
    for (char& c : expected) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ours.exit_code, 0) << ours.err;
    EXPECT_EQ(ours.out, expected);
    Outcome checked = spawn(
        "/bin/sh", {"-c", zeros + kTess + " hmac --key-env HMAC_KEY --verify " + strip_newline(expected)},
        limited);
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
    EXPECT_EQ(checked.out, "✅ VALID — HMAC matches\n");
}

TEST(TessTotp, CodesAtAFixedInstantMatchTheRfcAndOathtool) {
    Spawn secret;
    secret.env["TOTP_SECRET"] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const std::vector<std::string> secret_env = {"--secret-env", "TOTP_SECRET"};
    Outcome rfc = tess(plus({"totp", "--digits", "8", "--time", "1111111109"}, secret_env), secret);
    EXPECT_EQ(rfc.exit_code, 0) << rfc.err;
    EXPECT_EQ(rfc.out, "07081804\n");
    EXPECT_EQ(rfc.err, "") << "no countdown when standard error is not a terminal";

    Outcome ours = tess(
        plus({"totp", "--period", "60", "--algo", "sha256", "--time", "1765790000"}, secret_env), secret);
    Outcome peer = spawn("/usr/bin/oathtool", {"--totp=sha256", "-b", "-s", "60s", "-N", "@1765790000",
                                               "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"});
    EXPECT_EQ(ours.out, peer.out);

    Outcome now = tess(plus({"totp"}, secret_env), secret);
    EXPECT_EQ(now.exit_code, 0) << now.err;
    EXPECT_EQ(now.out.size(), 7u);

    Spawn lower;
    lower.env["TOTP_SECRET"] = "gezdgnbv";
    expect_failure(tess(plus({"totp"}, secret_env), lower), 2,
                   "tess: Invalid TOTP secret: Could not decode base32 secret.\n", "lower case");
    expect_failure(tess({"totp"}), 2, "tess: Secret required\n", "no secret");
    expect_usage_error(tess(plus({"totp", "--digits", "7"}, secret_env), secret), "--digits", "seven digits");
    expect_usage_error(tess(plus({"totp", "--time", "-1"}, secret_env), secret), "--time", "before 1970");
}

TEST(TessTotp, AnOtpauthLinkBringsItsParametersAndOptionsGivenWin) {
    const std::vector<std::string> link_env = {"--secret-env", "TOTP_LINK"};
    auto with_link = [](const std::string& link) {
        Spawn s;
        s.env["TOTP_LINK"] = link;
        return s;
    };
    // RFC 6238's SHA-1 row for 1111111109, its 8 digits asked for by the link.
    Outcome rfc = tess(plus({"totp", "--time", "1111111109"}, link_env),
                       with_link("otpauth://totp/RFC:6238?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8"));
    EXPECT_EQ(rfc.exit_code, 0) << rfc.err;
    EXPECT_EQ(rfc.out, "07081804\n");

    const Spawn link = with_link(
        "otpauth://totp/ACME%20Co:john.doe@email.com?secret=hxdmvjecjjwsrb3hwizr4ifugftmxboz%3D%3D%3D%3D"
        "&issuer=ACME%20Co&algorithm=SHA256&digits=8&period=60");
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> oathtool;
    } cases[] = {
        {{}, {"--totp=sha256", "-d", "8", "-s", "60s"}},
        {{"--digits", "6"}, {"--totp=sha256", "-d", "6", "-s", "60s"}},
        {{"--period", "30", "--algo", "sha1"}, {"--totp", "-d", "8", "-s", "30s"}},
    };
    for (const auto& c : cases) {
        Outcome ours = tess(plus(plus({"totp", "--time", "1765790000"}, c.options), link_env), link);
        Outcome peer =
            spawn("/usr/bin/oathtool",
                  plus(c.oathtool, {"-b", "-N", "@1765790000", "HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ"}));
        EXPECT_EQ(ours.exit_code, 0) << ours.err;
        EXPECT_EQ(ours.out, peer.out) << c.options.size();
    }

    expect_failure(tess(plus({"totp"}, link_env),
                        with_link("otpauth://totp/x?secret=HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ&digits=7")),
                   2, "tess: Invalid otpauth link: digits must be 6 or 8 (got 7)\n",
                   "seven digits in the link");
    // An hotp link gives the code of its counter unless --counter says otherwise.
    const Spawn hotp = with_link("otpauth://hotp/x?secret=HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ&counter=1");
    for (const std::string counter : {"", "5"}) {
        Outcome ours = tess(plus(counter.empty() ? std::vector<std::string>{"totp", "--digits", "8"}
                                                 : std::vector<std::string>{"totp", "--counter", counter},
                                 link_env),
                            hotp);
        Outcome peer = spawn("/usr/bin/oathtool", {"--hotp", "-b", "-d", counter.empty() ? "8" : "6", "-c",
                                                   counter.empty() ? "1" : counter, "HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ"});
        EXPECT_EQ(ours.exit_code, 0) << ours.err;
        EXPECT_EQ(ours.out, peer.out) << counter;
    }
    expect_failure(tess(plus({"totp"}, link_env), with_link("otpauth://totp/x?issuer=Example")), 2,
                   "tess: Invalid otpauth link: no secret\n", "no secret");
}

TEST(TessTotp, HotpAndSha512AgreeWithOathtool) {
    Spawn secret;
    secret.env["TOTP_SECRET"] = "JBSWY3DPEHPK3PXP";
    const std::vector<std::string> secret_env = {"--secret-env", "TOTP_SECRET"};
    for (const std::string counter : {"0", "1", "99", "18446744073709551615"}) {
        Outcome ours = tess(plus({"totp", "--hotp", "--counter", counter, "--digits", "8"}, secret_env), secret);
        Outcome peer = spawn("/usr/bin/oathtool", {"--hotp", "-b", "-d", "8", "-c", counter, "JBSWY3DPEHPK3PXP"});
        EXPECT_EQ(ours.exit_code, 0) << ours.err;
        EXPECT_EQ(ours.out, peer.out) << counter;
    }
    Outcome ours = tess(plus({"totp", "--algo", "sha512", "--time", "1765790000"}, secret_env), secret);
    Outcome peer = spawn("/usr/bin/oathtool", {"--totp=sha512", "-b", "-N", "@1765790000", "JBSWY3DPEHPK3PXP"});
    EXPECT_EQ(ours.out, peer.out);
    expect_usage_error(tess(plus({"totp", "--hotp"}, secret_env), secret), "--counter", "no counter");
    expect_usage_error(tess(plus({"totp", "--counter", "3"}, secret_env), secret), "--hotp", "counter alone");
    expect_usage_error(tess(plus({"totp", "--hotp", "--counter", "3", "--time", "5"}, secret_env), secret),
                       "--time", "time with hotp");
    Spawn one_char;
    one_char.env["TOTP_SECRET"] = "A";
    expect_failure(tess(plus({"totp"}, secret_env), one_char), 2,
                   "tess: Invalid TOTP secret: it decodes to no bytes.\n", "no key bytes");
}

// A migration export with one account that cannot be used (MD5) lists it in
// its place, saying why; the other gives oathtool's code by --index.
TEST(TessTotp, OneUnusableAccountOfAnExportLeavesTheOthers) {
    TempDir dir;
    const Outcome link = spawn("/usr/bin/python3", {"-c", tessara::testing_data::kMigrationExportScript});
    ASSERT_EQ(link.exit_code, 0) << link.err;
    ASSERT_EQ(spawn("/usr/bin/qrencode", {"-o", dir.file("m.png"), strip_newline(link.out)}).exit_code, 0);
    const std::string why =
        "Account 1 (Legacy — old · TOTP) cannot be used: it uses MD5, which is not supported";
    Outcome listed = tess({"totp", "--scan", dir.file("m.png")});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, "# " + why +
                              "\notpauth://totp/ACME:alice?secret=JBSWY3DPEHPK3PXP&issuer=ACME&algorithm=SHA1"
                              "&digits=6&period=30\n");
    Outcome good = tess({"totp", "--scan", dir.file("m.png"), "--index", "2", "--time", "1765790000"});
    Outcome peer = spawn("/usr/bin/oathtool", {"--totp", "-b", "-N", "@1765790000", "JBSWY3DPEHPK3PXP"});
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(good.out, peer.out);
    expect_failure(tess({"totp", "--scan", dir.file("m.png"), "--index", "1"}), 2, "tess: " + why + "\n",
                   "md5");
}

TEST(TessTotp, ScanReadsTheCodesOfAnImageAndQrDrawsOne) {
    TempDir dir;
    const std::string totp = "otpauth://totp/ACME:alice?secret=JBSWY3DPEHPK3PXP&issuer=ACME&algorithm=SHA1&digits=6&period=30";
    const std::string hotp = "otpauth://hotp/Bank:dave?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=SHA1&digits=6&counter=7";
    ASSERT_EQ(spawn("/usr/bin/qrencode", {"-o", dir.file("a.png"), totp}).exit_code, 0);
    ASSERT_EQ(spawn("/usr/bin/qrencode", {"-o", dir.file("b.png"), hotp}).exit_code, 0);
    ASSERT_EQ(spawn("/usr/bin/qrencode", {"-o", dir.file("c.png"), "just some text"}).exit_code, 0);
    ASSERT_EQ(spawn("/usr/bin/convert", {dir.file("a.png"), dir.file("b.png"), "+append", dir.file("ab.png")})
                  .exit_code,
              0);
    write_file(dir.file("text.png"), "hello");

    Outcome one = tess({"totp", "--scan", dir.file("a.png"), "--time", "59"});
    Outcome peer = spawn("/usr/bin/oathtool", {"--totp", "-b", "-N", "@59", "JBSWY3DPEHPK3PXP"});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.out, peer.out);

    Outcome both = tess({"totp", "--scan", dir.file("ab.png")});
    EXPECT_EQ(both.exit_code, 0) << both.err;
    // Links come out whole: the label's issuer is named as a parameter too.
    EXPECT_EQ(both.out, totp + "\n" +
                            "otpauth://hotp/Bank:dave?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Bank&algorithm=SHA1"
                            "&digits=6&counter=7\n");
    Outcome second = tess({"totp", "--scan", dir.file("ab.png"), "--index", "2"});
    EXPECT_EQ(second.out, "162583\n");  // RFC 4226 appendix D, counter 7

    expect_failure(tess({"totp", "--scan", dir.file("ab.png"), "--index", "3"}), 2,
                   "tess: There is no account 3: the image holds 2 accounts\n", "index past the end");
    expect_failure(tess({"totp", "--scan", dir.file("c.png")}), 2,
                   "tess: This QR code holds no one-time-code link\n", "other text");
    expect_failure(tess({"totp", "--scan", dir.file("text.png")}), 2, "tess: Not a PNG or JPEG image\n",
                   "not an image");
    expect_usage_error(tess({"totp", "--index", "1"}), "--scan", "index alone");

    // --qr draws what qrencode draws; --qr-png writes what zbarimg reads.
    Spawn secret;
    secret.env["TOTP_SECRET"] = "JBSWY3DPEHPK3PXP";
    Outcome drawn = tess({"totp", "--secret-env", "TOTP_SECRET", "--qr", "--algo", "sha256"}, secret);
    const std::string link = "otpauth://totp/?secret=JBSWY3DPEHPK3PXP&algorithm=SHA256&digits=6&period=30";
    Outcome qrencode = spawn("/usr/bin/qrencode", {"-8", "-l", "M", "-t", "UTF8", link});
    EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
    EXPECT_EQ(drawn.out, qrencode.out);
    Outcome png = tess({"totp", "--secret-env", "TOTP_SECRET", "--qr-png", dir.file("ours.png")}, secret);
    EXPECT_EQ(png.exit_code, 0) << png.err;
    EXPECT_EQ(png.err, "Wrote " + dir.file("ours.png") + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("ours.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Outcome read = spawn("/usr/bin/zbarimg", {"-q", "--raw", dir.file("ours.png")});
    EXPECT_EQ(read.out, "otpauth://totp/?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=6&period=30\n");
}

// --qr-png writes as keygen writes: an existing name (a symbolic link
// included, whose target is never touched) is kept without --force, and a
// failure names the path.
TEST(TessTotp, QrPngKeepsWhatExistsUnlessForced) {
    TempDir dir;
    Spawn secret;
    secret.env["TOTP_SECRET"] = "JBSWY3DPEHPK3PXP";
    const auto qr_png = [&](const std::string& path, bool force = false) {
        std::vector<std::string> args = {"totp", "--secret-env", "TOTP_SECRET", "--qr-png", path};
        if (force) args.push_back("--force");
        return tess(args, secret);
    };
    const std::string existing = dir.file("existing.png");
    const std::string target = dir.file("target.txt");
    const std::string link = dir.file("link.png");
    write_file(existing, "old");
    write_file(target, "the link's target");
    ::chmod(target.c_str(), 0644);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling.png").c_str()), 0);
    for (const std::string& path : {existing, link, dir.file("dangling.png")}) {
        expect_failure(qr_png(path), 2,
                       "tess: Refusing to replace '" + path + "' (pass --force to replace it): File exists\n",
                       path);
    }
    EXPECT_EQ(read_file(existing), "old");
    EXPECT_EQ(read_file(target), "the link's target");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

    expect_failure(qr_png(dir.file("")), 2, "tess: Write '" + dir.file("") + "': Is a directory\n",
                   "a folder");
    expect_usage_error(tess({"totp", "--secret-env", "TOTP_SECRET", "--force"}, secret), "--qr-png",
                       "force alone");

    Outcome forced = qr_png(existing, true);
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    Outcome read = spawn("/usr/bin/zbarimg", {"-q", "--raw", existing});
    EXPECT_EQ(read.out, "otpauth://totp/?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=6&period=30\n");
}

// --- Passwords --------------------------------------------------------------

TEST(TessPassword, HashesVerifyHereAndInThePeers) {
    Spawn pw;
    pw.env["TESS_PW"] = "correct horse";
    const std::vector<std::string> pw_env = {"--password-env", "TESS_PW"};
    Outcome bcrypt = tess(plus({"password", "hash", "--cost", "4"}, pw_env), pw);
    ASSERT_EQ(bcrypt.exit_code, 0) << bcrypt.err;
    const std::string bcrypt_hash = strip_newline(bcrypt.out);
    EXPECT_TRUE(bcrypt_hash.starts_with("$2b$04$")) << bcrypt_hash;
    Outcome argon = tess(plus({"password", "hash", "--algo", "argon2id"}, pw_env), pw);
    ASSERT_EQ(argon.exit_code, 0) << argon.err;
    const std::string argon_hash = strip_newline(argon.out);
    EXPECT_EQ(argon_hash.size(), 97u);

    EXPECT_EQ(spawn("/usr/bin/python3",
                    {"-c", "import bcrypt,sys; print(bcrypt.checkpw(b'correct horse', sys.argv[1].encode()))",
                     bcrypt_hash})
                  .out,
              "True\n");
    EXPECT_EQ(
        spawn("/usr/bin/python3",
              {"-c", "import argon2,sys; print(argon2.PasswordHasher().verify(sys.argv[1], 'correct horse'))",
               argon_hash})
            .out,
        "True\n");

    // The scheme comes from the hash unless --algo says otherwise.
    for (const std::string& hash : {bcrypt_hash, argon_hash}) {
        Outcome match = tess(plus({"password", "verify", "--hash", hash}, pw_env), pw);
        EXPECT_EQ(match.exit_code, 0) << match.err;
        EXPECT_EQ(match.out, "✅ MATCH — Password verified\n");
        Spawn wrong = pw;
        wrong.env["TESS_PW"] = "correct horsE";
        Outcome no_match = tess(plus({"password", "verify", "--hash", hash}, pw_env), wrong);
        EXPECT_EQ(no_match.exit_code, 1);
        EXPECT_EQ(no_match.out, "❌ NO MATCH\n");
    }
    expect_failure(
        tess(plus({"password", "verify", "--hash", argon_hash, "--algo", "bcrypt"}, pw_env), pw), 2,
        "tess: Bcrypt verify failed: not a bcrypt hash (it starts with $2a$, $2b$, $2x$ or $2y$)\n",
        "argon2 hash as bcrypt");
}

TEST(TessPassword, MissingInputsAndCostsAreSaid) {
    Spawn pw;
    pw.env["TESS_PW"] = "pw";
    const std::vector<std::string> pw_env = {"--password-env", "TESS_PW"};
    expect_failure(tess({"password", "hash"}), 2, "tess: Password required\n", "no password");
    expect_failure(tess(plus({"password", "verify"}, pw_env), pw), 2, "tess: Hash required\n", "no hash");
    expect_failure(tess(plus({"password", "hash", "--cost", "3"}, pw_env), pw), 2,
                   "tess: Bcrypt cost must be between 4 and 31 (got 3)\n", "cost 3");
    expect_failure(tess(plus({"password", "hash", "--cost", "4294967296"}, pw_env), pw), 2,
                   "tess: Bcrypt cost must be between 4 and 31 (got 4294967296)\n", "cost beyond 32 bits");
    expect_usage_error(tess(plus({"password", "hash", "--algo", "argon2id", "--cost", "4"}, pw_env), pw),
                       "--cost applies to bcrypt only", "cost for argon2id");
    expect_usage_error(tess(plus({"password", "hash", "--cost", "+4"}, pw_env), pw), "invalid number", "+4");
}

// A stored hash asking for more memory than there is: no match, at once.
TEST(TessPassword, AbsurdMemoryInAStoredHashIsNoMatch) {
#if TESS_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    Spawn pw;
    pw.env["TESS_PW"] = "pw";
    pw.address_space = std::size_t(1) << 30;
    Outcome run = tess({"password", "verify", "--password-env", "TESS_PW", "--hash",
                        "$argon2id$v=19$m=4294967295,t=1,p=1$c2FsdHNhbHQ$AAAAAAAAAAAAAAAAAAAAAA"},
                       pw);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.out, "❌ NO MATCH\n");
}

// --- Certificates, fingerprints and wipes -----------------------------------

TEST(TessCert, ReportsPemAndDerAlike) {
    const std::string root = "/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "ca-certificates is not installed";
    TempDir dir;
    ASSERT_EQ(
        spawn(kOpenssl, {"x509", "-in", root, "-outform", "DER", "-out", dir.file("root.der")}).exit_code, 0);
    Outcome pem = tess({"cert", root});
    EXPECT_EQ(pem.exit_code, 0) << pem.err;
    EXPECT_TRUE(
        pem.out.starts_with("Subject:    C=US, O=Internet Security Research Group, CN=ISRG Root X1\n"));
    EXPECT_EQ(tess({"cert", dir.file("root.der")}).out, pem.out);
    Outcome expiry = tess({"cert", "--expiry", root});
    // The two dates, then where the clock stands.
    EXPECT_TRUE(expiry.out.starts_with(
        "Not Before: Thu, 04 Jun 2015 11:04:38 +0000\nNot After:  Mon, 04 Jun 2035 11:04:38 +0000\n✅ Valid for "))
        << expiry.out;
    EXPECT_EQ(std::count(expiry.out.begin(), expiry.out.end(), '\n'), 3);
    expect_failure(
        tess({"cert", dir.file("missing")}), 2,
        "tess: Failed to read certificate '" + dir.file("missing") + "': No such file or directory\n",
        "missing");
    expect_usage_error(tess({"cert"}), "missing PATH", "no path");
}

// "tess cert -" reads the certificate from standard input, PEM or DER, as
// openssl hands it over in a pipe.
TEST(TessCert, AHyphenReadsStandardInput) {
    const std::string root = "/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "ca-certificates is not installed";
    Outcome pem = spawn(kOpenssl, {"x509", "-in", root});
    Outcome der = spawn(kOpenssl, {"x509", "-in", root, "-outform", "DER"});
    ASSERT_EQ(pem.exit_code, 0) << pem.err;
    ASSERT_EQ(der.exit_code, 0) << der.err;
    for (const bool expiry : {false, true}) {
        std::vector<std::string> args = {"cert"};
        if (expiry) args.push_back("--expiry");
        Outcome from_file = tess(plus(args, {root}));
        ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
        for (const Outcome* input : {&pem, &der}) {
            Outcome piped = tess(plus(args, {"-"}), with_input(input->out));
            EXPECT_EQ(piped.exit_code, 0) << piped.err;
            EXPECT_EQ(piped.out, from_file.out);
            EXPECT_EQ(piped.err, "");
        }
    }
    Outcome garbage = tess({"cert", "-"}, with_input("hello"));
    EXPECT_EQ(garbage.exit_code, 2);
    EXPECT_TRUE(garbage.err.starts_with("tess: Failed to parse certificate: ")) << garbage.err;
    Spawn nothing;
    nothing.null_stdin = true;
    Outcome empty = tess({"cert", "-"}, nothing);
    EXPECT_EQ(empty.exit_code, 2);
    EXPECT_TRUE(empty.err.starts_with("tess: Failed to parse certificate: ")) << empty.err;
    expect_failure(tess({"cert", "-"}, with_input(std::string(17 << 20, 'x'))), 2,
                   "tess: Failed to read certificate from standard input: input is larger than 16 MiB\n",
                   "too large");
    // ./- is still a file of that name.
    TempDir dir;
    std::filesystem::copy_file(root, dir.file("-"));
    Spawn in_dir;
    in_dir.null_stdin = true;
    Outcome named =
        spawn("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" cert ./-", "sh", dir.file(""), kTess}, in_dir);
    EXPECT_EQ(named.exit_code, 0) << named.err;
    EXPECT_EQ(named.out, tess({"cert", root}).out);
}

// The workbench's options: chains, key matches, requests and PKCS#12 files,
// with their exit statuses (1 for a negative verdict, 2 for what cannot be read).
TEST(TessCert, ChainsMatchesRequestsAndPkcs12) {
    TempDir dir;
    ASSERT_EQ(spawn("/bin/sh", {std::string(TESSARA_TEST_DATA) + "/make_chains.sh", dir.file("")}).exit_code, 0);
    auto in = [&](const std::string& name) { return dir.file(name); };
    ASSERT_EQ(spawn(kOpenssl, {"pkcs12", "-export", "-in", in("leaf.pem"), "-inkey", in("leaf.key"), "-certfile",
                               in("chain2.pem"), "-passout", "pass:p12 pw", "-out", in("leaf.p12")})
                  .exit_code,
              0);
    ASSERT_EQ(spawn(kOpenssl, {"req", "-new", "-key", in("leaf.key"), "-subj", "/CN=req", "-out", in("req.pem")})
                  .exit_code,
              0);
    write_file(in("pw"), "p12 pw\n");
    Spawn password_env;
    password_env.env["TESS_P12"] = "p12 pw";
    password_env.null_stdin = true;
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string fragment;  // in standard output, or in standard error when failing with 2
        Spawn how = {};
    } cases[] = {
        {{"--chain", "--roots", in("root.pem"), in("chain2.pem")}, 0,
         "✅ Chain verified: leaf.example → Example Intermediate → Example Root\n"},
        {{"--chain", "--roots", in("root.pem"), "--host", "leaf.example", in("chain.pem")}, 0, "✅ Chain verified"},
        {{"--chain", "--roots", in("root.pem"), "--host", "a.example", in("chain2.pem")}, 1,
         "❌ Chain not verified: host name 'a.example' not in the certificate\n"},
        {{"--chain", "--roots", in("root.pem"), in("noca_chain.pem")}, 1,
         "❌ Chain not verified: certificate 2 (Plain Intermediate): not a CA certificate"},
        {{"--chain", in("chain2.pem")}, 1, "❌ Chain not verified: no trusted root for 'Example Intermediate'\n"},
        {{"--chain", "--roots", in("missing"), in("chain2.pem")}, 2, "tess: Failed to read roots '"},
        {{"--match-key", in("leaf.key"), in("chain.pem")}, 0, "✅ The key belongs to this certificate\n"},
        {{"--match-key", in("int.key"), in("leaf.pem")}, 1, "❌ It does not\n"},
        {{"--request", in("req.pem")}, 0, "✅ The request's self-signature holds\n"},
        {{"--all", in("chain.pem")}, 0, "Certificate 3 of 3\nSubject:    CN=Example Root\n"},
        {{in("chain.pem")}, 0, "This file holds 3 certificates; Chain shows them all.\n"},
        {{in("req.pem")}, 2, "tess: Failed to parse certificate: the file holds a certificate request, not a certificate\n"},
        {{"--p12", "--password-file", in("pw"), in("leaf.p12")}, 0, "🔑 A private key is inside (not shown)\n"},
        {{"--p12", "--password-env", "TESS_P12", in("leaf.p12")}, 0, "Certificate 3 of 3\n", password_env},
        {{"--p12", "--password-file", in("req.pem"), in("leaf.p12")}, 2, "tess: Wrong PKCS#12 password\n"},
        {{"--p12", "--password-file", in("pw"), "-"}, 0, "Certificate 1 of 3 (leaf)\n",
         with_input(read_file(in("leaf.p12")))},
        {{"--chain", "--roots", in("root.pem"), "-"}, 0, "✅ Chain verified", with_input(read_file(in("chain.pem")))},
        {{"--chain", "--all", in("chain.pem")}, 2, "tess: choose one of --expiry, --all, --chain"},
        {{"--host", "a.example", in("chain.pem")}, 2, "tess: --roots and --host go with --chain"},
        {{"--password-file", in("pw"), in("chain.pem")}, 2, "tess: --password-file and --password-env go with --p12"},
        {{"--p12", "--password-file", "-", "-"}, 2, "tess: standard input cannot carry both"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(plus({"cert"}, c.args)));
        const Outcome run = tess(plus({"cert"}, c.args), c.how);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
        if (c.exit_code == 2) {
            EXPECT_TRUE(run.err.starts_with(c.fragment)) << run.err;
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_NE(run.out.find(c.fragment), std::string::npos) << run.out;
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(TessFingerprint, FilesStreamsAndTextsButNeverAPathAsText) {
    TempDir dir;
    write_file(dir.file("data"), std::string(200000, 'q'));
    Outcome sum = spawn("/usr/bin/sha256sum", {dir.file("data")});
    std::string expected = "SHA-256: ";
    for (std::size_t i = 0; i < 64; i += 2) expected += (i ? ":" : "") + sum.out.substr(i, 2);
    EXPECT_EQ(tess({"fingerprint", dir.file("data")}).out, expected + "\n");
    EXPECT_EQ(tess({"fingerprint", "-"}, with_input(std::string(200000, 'q'))).out, expected + "\n");
    EXPECT_EQ(tess({"fingerprint"}, with_input(std::string(200000, 'q'))).out, expected + "\n");
    EXPECT_EQ(
        tess({"fingerprint", "--text", "abc"}).out,
        "SHA-256: "
        "ba:78:16:bf:8f:01:cf:ea:41:41:40:de:5d:ae:22:23:b0:03:61:a3:96:17:7a:9c:b4:10:ff:61:f2:00:15:ad\n");
    expect_failure(tess({"fingerprint", "abc"}), 2, "tess: Failed to read 'abc': No such file or directory\n",
                   "text");
    expect_failure(tess({"fingerprint", dir.file("")}), 2,
                   "tess: Failed to read '" + dir.file("") + "': Is a directory\n", "folder");
    expect_failure(tess({"fingerprint", "/proc/self/mem"}), 2,
                   "tess: Failed to read '/proc/self/mem': Input/output error\n", "unreadable");
    expect_usage_error(tess({"fingerprint", "x", "--text", "y"}), "not both", "both");
}

// Other digests, one line per file; --expect gives MATCH (0), MISMATCH (1),
// or an unreadable value (2).
TEST(TessFingerprint, AlgorithmsAndExpectedValues) {
    TempDir dir;
    write_file(dir.file("a"), "abc");
    write_file(dir.file("b"), "abd");
    const std::string abc512 =
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
        "2a9ac94fa54ca49f";
    const std::string abc256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(tess({"fingerprint", "--algo", "md5", dir.file("a")}).out,
              "MD5: 90:01:50:98:3c:d2:4f:b0:d6:96:3f:7d:28:e1:7f:72\n");
    EXPECT_EQ(tess({"fingerprint", "--algo", "md5", dir.file("a"), dir.file("b")}).out,
              "MD5: 90:01:50:98:3c:d2:4f:b0:d6:96:3f:7d:28:e1:7f:72  " + dir.file("a") +
                  "\nMD5: 49:11:e5:16:e5:aa:21:d3:27:51:2e:0c:8b:19:76:16  " + dir.file("b") + "\n");
    Outcome match = tess({"fingerprint", "--expect", abc512, dir.file("a")});
    EXPECT_EQ(match.exit_code, 0);
    EXPECT_TRUE(match.out.ends_with("\n✅ MATCH — SHA-512\n")) << match.out;
    Outcome sri = tess({"fingerprint", "--text", "abc", "--expect",
                        "sha384-ywB1P0WjXou1oD1pmsZQBycsMqsO3tFjGotgWkP_W-2AhgcroefMI1i67KE0yCWn"});
    // SRI is standard Base64: the URL-safe letters make it unreadable.
    EXPECT_EQ(sri.exit_code, 2) << sri.out;
    Outcome sri_ok = tess({"fingerprint", "--text", "abc", "--expect",
                           "sha384-ywB1P0WjXou1oD1pmsZQBycsMqsO3tFjGotgWkP/W+2AhgcroefMI1i67KE0yCWn"});
    EXPECT_EQ(sri_ok.exit_code, 0) << sri_ok.err;
    EXPECT_TRUE(sri_ok.out.ends_with("✅ MATCH — SHA-384\n")) << sri_ok.out;
    Outcome mismatch = tess({"fingerprint", "--expect", "SHA256 (a) = " + abc256, dir.file("b")});
    EXPECT_EQ(mismatch.exit_code, 1);
    EXPECT_NE(mismatch.out.find("\n❌ MISMATCH\nComputed: "), std::string::npos) << mismatch.out;
    Outcome both = tess({"fingerprint", "--expect", abc256, dir.file("a"), dir.file("b")});
    EXPECT_EQ(both.exit_code, 1);
    EXPECT_EQ(both.out, dir.file("a") + ": ✅ MATCH — SHA-256\n" + dir.file("b") + ": ❌ MISMATCH\n");
    expect_failure(tess({"fingerprint", "--expect", "not a digest", dir.file("a")}), 2,
                   "tess: Expected checksum not recognised: give hex, Base64, an SRI string (sha384-…) or a "
                   "checksum line\n",
                   "unreadable");
    // 64 digits are SHA3-256 when that is chosen.
    Outcome sha3 = tess({"fingerprint", "--algo", "sha3-256", "--text", "abc", "--expect",
                         "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"});
    EXPECT_EQ(sha3.exit_code, 0);
    EXPECT_TRUE(sha3.out.ends_with("✅ MATCH — SHA3-256\n"));
}

// Lists we write pass sha256sum -c; lists the coreutils write pass ours,
// with the same lines and exit codes.
TEST(TessChecksum, AgreesWithSha256sum) {
    TempDir dir;
    write_file(dir.file("one"), "1");
    write_file(dir.file("two words"), "2");
    write_file(dir.file("back\\slash"), "3");
    const auto in_dir = [&](const std::string& command) {
        return spawn("/bin/sh", {"-c", "cd \"$1\" && " + command, "sh", dir.file("")});
    };
    const std::string t = std::string("\"") + kTess + "\" ";
    for (const std::string algo : {"sha256", "sha512", "blake2b", "md5"}) {
        const std::string tool = algo == "blake2b" ? "b2sum" : algo + "sum";
        Outcome made = in_dir(t + "checksum --algo " + algo + " one 'two words' 'back\\slash' > LIST && " + tool +
                              " -c --strict LIST");
        EXPECT_EQ(made.exit_code, 0) << algo << made.out << made.err;
        EXPECT_EQ(made.out, "one: OK\ntwo words: OK\nback\\slash: OK\n");
        for (const std::string flags : {"", "--tag"}) {
            // 128 digits in a list named for nothing are SHA-512 unless --algo says.
            Outcome theirs = in_dir(tool + " " + flags + " one 'two words' 'back\\slash' > THEIRS && " + t +
                                    "checksum -c THEIRS --algo " + algo);
            EXPECT_EQ(theirs.exit_code, 0) << tool << flags << theirs.err;
            EXPECT_EQ(theirs.out, "one: OK\ntwo words: OK\nback\\slash: OK\n");
        }
    }
    // A failure, a missing file, --quiet and --ignore-missing, as sha256sum has them.
    in_dir("sha256sum one 'two words' > SHA256SUMS && echo gone-file-line >/dev/null");
    write_file(dir.file("SHA256SUMS"), read_file(dir.file("SHA256SUMS")) +
                                           "0000000000000000000000000000000000000000000000000000000000000000  gone\n");
    write_file(dir.file("one"), "changed");
    for (const std::string flags : {"", "--quiet", "--ignore-missing", "--quiet --ignore-missing"}) {
        SCOPED_TRACE(flags);
        Outcome ours = in_dir(t + "checksum -c " + flags + " SHA256SUMS");
        Outcome theirs = in_dir("sha256sum -c " + flags + " SHA256SUMS");
        EXPECT_EQ(ours.exit_code, theirs.exit_code);
        EXPECT_EQ(ours.out, theirs.out);
    }
    Outcome summary = in_dir(t + "checksum -c SHA256SUMS");
    EXPECT_NE(summary.err.find("tess: 1 OK, 1 FAILED, 1 missing\n"), std::string::npos) << summary.err;
    expect_failure(in_dir(t + "checksum -c nothing-here"), 2,
                   "tess: Failed to read 'nothing-here': No such file or directory\n", "no list");
    expect_usage_error(tess({"checksum", "--quiet", "x"}), "--check", "quiet without check");
}

// A digest that fails is an error, never a fingerprint of what was fed so far.
TEST(TessFingerprint, AFailingDigestIsAnErrorNotAFingerprint) {
    TempDir dir;
    write_file(dir.file("data"), std::string(200000, 'q'));
    Spawn how = with_input("piped");
    how.env["LD_PRELOAD"] = TESS_FAIL_DIGEST;
    how.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"fingerprint", "--text", "abc"}, {"fingerprint", dir.file("data")}, {"fingerprint", "-"}}) {
        Outcome run = tess(args, how);
        SCOPED_TRACE(describe(args));
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("tess: SHA-256 failed: ")) << run.err;
    }
}

class TessWipe : public ::testing::Test {
protected:
    // The file calls a wipe made, one per line, seen by the tracing preload.
    // fail_write: the number of the first write that fails with EIO.
    Outcome traced_wipe(const std::string& path, bool deny_write = false, int fail_write = 0) {
        std::filesystem::remove(trace_);
        Spawn how;
        how.env["LD_PRELOAD"] = TESS_TRACE_FILE_CALLS;
        how.env["TRACE_PREFIX"] = dir_.file("");
        how.env["TRACE_OUT"] = trace_;
        if (deny_write) how.env["TRACE_DENY_WRITE"] = "1";
        if (fail_write > 0) how.env["TRACE_FAIL_WRITE"] = std::to_string(fail_write);
        return tess({"wipe", path, "--yes"}, how);
    }
    std::string trace() const { return std::filesystem::exists(trace_) ? read_file(trace_) : ""; }

    TempDir dir_;
    TempDir trace_dir_;
    std::string trace_ = trace_dir_.file("trace");
};

TEST_F(TessWipe, ThreePassesInChunksOneSyncThenTruncateAndDelete) {
    for (const std::size_t size : {std::size_t(100000), std::size_t(65536)}) {
        const std::string file = dir_.file("secret");
        write_file(file, std::string(size, 's'));
        Outcome run = traced_wipe(file);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "Wiped '" + file + "' (3 passes + delete)\n");
        EXPECT_FALSE(std::filesystem::exists(file));
        const std::string chunks = size == 65536 ? "write 65536 %s\n" : "write 65536 %s\nwrite 34464 %s\n";
        std::string expected = "open " + file + " write\n";
        for (const char* kind : {"zeros", "ones", "mixed"}) {
            char pass[128];
            std::snprintf(pass, sizeof pass, chunks.c_str(), kind, kind);
            expected += std::string("seek 0 0\n") + pass;
        }
        expected += "sync\ntruncate 0\nclose\nunlink " + file + "\n";
        EXPECT_EQ(trace(), expected) << size;
    }
}

TEST_F(TessWipe, AnEmptyFileIsDeletedUnopened) {
    const std::string file = dir_.file("empty");
    write_file(file, "");
    Outcome run = traced_wipe(file);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Wiped '" + file + "' (3 passes + delete)\n");
    EXPECT_EQ(trace(), "unlink " + file + "\n");
}

// A disk that fails in the middle of the second pass: the wipe stops there
// and says so, and the file is neither cut nor deleted, so it can be wiped
// again (or otherwise dealt with) once the disk is mended.
TEST_F(TessWipe, AWriteErrorStopsTheWipeAndKeepsTheFile) {
    const std::string file = dir_.file("data");
    write_file(file, std::string(100000, 'x'));
    expect_failure(traced_wipe(file, false, 4), 2, "tess: Write failed: Input/output error\n", "EIO");
    EXPECT_EQ(std::filesystem::file_size(file), 100000u);
    EXPECT_EQ(trace(), "open " + file + " write\nseek 0 0\nwrite 65536 zeros\nwrite 34464 zeros\n" +
                           "seek 0 0\nwrite 65536 ones\nwrite 34464 failed\nclose\n");
}

TEST_F(TessWipe, WhatCannotBeWipedIsLeftAsItWas) {
    const std::string folder = dir_.file("folder");
    std::filesystem::create_directory(folder);
    expect_failure(traced_wipe(folder), 2, "tess: '" + folder + "' is not a regular file\n", "folder");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // A FIFO without a writer, and a link to one, fail at once instead of waiting.
    const std::string fifo = dir_.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir_.file("link");
    std::filesystem::create_symlink(fifo, link);
    expect_failure(traced_wipe(fifo), 2, "tess: '" + fifo + "' is not a regular file\n", fifo);
    expect_failure(traced_wipe(link), 2,
                   "tess: '" + link + "' is a symbolic link; wipe the file it points to by its own name\n",
                   link);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const std::string missing = dir_.file("missing");
    expect_failure(traced_wipe(missing), 2,
                   "tess: Cannot access '" + missing + "': No such file or directory\n", "missing");

    // Read-only: as root, who may write anything, the preload refuses the open.
    const std::string kept = dir_.file("read-only");
    write_file(kept, "keep me");
    ::chmod(kept.c_str(), 0444);
    expect_failure(traced_wipe(kept, ::geteuid() == 0), 2,
                   "tess: Cannot open '" + kept + "' for writing: Permission denied\n", "read-only");
    EXPECT_EQ(read_file(kept), "keep me");
    EXPECT_EQ(trace().find("write "), std::string::npos) << trace();

    expect_failure(tess({"wipe", kept}), 2, "tess: Confirmation required: pass --yes\n", "no --yes");
    EXPECT_EQ(read_file(kept), "keep me");
}

// A wipe touches the file it was named and nothing else: not what a link
// points to, not the other names of a file, not a file swapped in between the
// check and the open (by the preload, as another program could), and not a
// file whose folder would keep it after its content is gone. Nothing is
// written in any of these cases.
TEST_F(TessWipe, OnlyTheFileNamedIsTouched) {
    const std::string target = dir_.file("target");
    const std::string path = dir_.file("named");
    const std::string other = dir_.file("other");
    const std::string kept = "must stay as it is";
    struct Case {
        std::string name;
        std::function<void()> set_up;
        std::string before_open;  // what the preload does first
        std::string error;
        std::vector<std::string> intact;  // files that must still hold `kept`
    };
    const std::vector<Case> cases = {
        {"a symbolic link",
         [&] {
             write_file(target, kept);
             std::filesystem::create_symlink(target, path);
         },
         "",
         "'" + path + "' is a symbolic link; wipe the file it points to by its own name",
         {target, path}},
        {"a file with another name",
         [&] {
             write_file(path, kept);
             std::filesystem::create_hard_link(path, other);
         },
         "",
         "'" + path +
             "' has 2 hard links; its other names would keep the emptied file, so nothing was written",
         {path, other}},
        {"a file swapped for another before the open",
         [&] {
             write_file(path, "the file that was checked");
             write_file(other, kept);
         },
         "swap:" + other,
         "'" + path + "' was replaced by another file while it was being checked; nothing was written",
         {path}},
        {"a link put in the file's place before the open",
         [&] {
             write_file(path, "the file that was checked");
             write_file(target, kept);
         },
         "symlink:" + target,
         "'" + path + "' is a symbolic link; wipe the file it points to by its own name",
         {target, path}},
        {"a name given to the file before the open",
         [&] { write_file(path, kept); },
         "link:" + other,
         "'" + path +
             "' has 2 hard links; its other names would keep the emptied file, so nothing was written",
         {path, other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& f : {target, path, other}) std::filesystem::remove(f);
        c.set_up();
        std::filesystem::remove(trace_);
        Spawn how;
        how.env["LD_PRELOAD"] = TESS_TRACE_FILE_CALLS;
        how.env["TRACE_PREFIX"] = dir_.file("");
        how.env["TRACE_OUT"] = trace_;
        if (!c.before_open.empty()) how.env["TRACE_BEFORE_OPEN"] = c.before_open;
        expect_failure(tess({"wipe", path, "--yes"}, how), 2, "tess: " + c.error + "\n", c.name);
        for (const std::string& f : c.intact) EXPECT_EQ(read_file(f), kept) << f;
        EXPECT_EQ(trace().find("write "), std::string::npos) << trace();
        EXPECT_EQ(trace().find("unlink"), std::string::npos) << trace();
        if (!c.before_open.empty())
            EXPECT_NE(trace().find("before open: " + c.before_open + " done"), std::string::npos) << trace();
    }
}

// A folder that would not let the file go: refused before the first pass,
// instead of three passes and then "Failed to delete". Root may delete
// anything, so the wipe runs as an ordinary user where the tests run as root.
TEST_F(TessWipe, AFileItsFolderKeepsIsRefusedBeforeAnythingIsWritten) {
    const uid_t nobody = 65534;
    const bool as_root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir_.file("").c_str(), 0755), 0);
    struct Case {
        std::string folder;
        mode_t mode;
        bool folder_is_the_users;
        std::string reason;
    };
    std::vector<Case> cases = {{dir_.file("read-only"), 0555, true, "Permission denied"}};
    // A shared folder with the sticky bit (as /tmp): another user's file
    // there may be written but not deleted.
    if (as_root) cases.push_back({dir_.file("sticky"), 01777, false, "Operation not permitted"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::filesystem::create_directory(c.folder);
        const std::string file = c.folder + "/data";
        write_file(file, "must stay as it is");
        ::chmod(file.c_str(), 0666);
        if (as_root && c.folder_is_the_users) {
            ASSERT_EQ(::chown(c.folder.c_str(), nobody, nobody), 0);
            ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
        }
        ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
        Spawn how;
        how.user = nobody;
        expect_failure(
            tess({"wipe", file, "--yes"}, how), 2,
            "tess: Cannot delete '" + file + "' from its folder: " + c.reason + "; nothing was written\n",
            c.folder);
        EXPECT_EQ(read_file(file), "must stay as it is");
        ::chmod(c.folder.c_str(), 0755);
    }
}

// --- A random source that fails ---------------------------------------------

TEST(TessRandom, FailingRandomSourceProducesNothing) {
#ifndef TESS_FAIL_GETRANDOM
    GTEST_SKIP() << "built without the fail_getrandom preload library (TESS_FAIL_GETRANDOM)";
#else
    TempDir dir;
    const std::string key = dir.file("key.pem");
    ASSERT_EQ(tess({"keygen", "rsa", "--private", key, "--public", dir.file("key.pub")}).exit_code, 0);
    Spawn how = with_passphrase("secret text");
    how.env["LD_PRELOAD"] = TESS_FAIL_GETRANDOM;
    how.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    struct Case {
        std::vector<std::string> args;
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {plus({"encrypt"}, kPassEnv), "tess: Random source failed: "},
        {{"keygen", "aes-256"}, "tess: Random source failed: "},
        {{"keygen", "hex", "--bytes", "4"}, "tess: Random source failed: "},
        {{"keygen", "password"}, "tess: Random source failed: "},
        {{"keygen", "ed25519"}, "tess: Random source failed: "},
        {{"password", "hash", "--password-env", kPassphraseVar},
         "tess: Bcrypt hash failed: Random source failed: "},
        {{"password", "hash", "--algo", "argon2id", "--password-env", kPassphraseVar},
         "tess: Argon2 hash failed: Random source failed: "},
        // These draw from OpenSSL's generator, which cannot seed itself either.
        {{"keygen", "rsa"}, "tess: RSA key generation failed: "},
        {{"sign", "--algo", "rsa", "--key", key, "data"}, "tess: RSA signing failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        Outcome run = tess(c.args, how);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with(c.error_start)) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
#endif
}

}  // namespace

// Run with small file systems of their own (tests/faults/small_disks.sh).
namespace tessara {
namespace {

TEST(SmallDisks, TessWritesOntoAFullOrReadOnlyDiskFailAndKeepTheOldFile) {
    const auto disks = faults::small_disks();
    if (!disks) GTEST_SKIP() << "run by tests/faults/small_disks.sh";
    const struct {
        std::string dir, error;
    } cases[] = {
        {disks->full, "No space left on device"},
        {disks->readonly, "Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        for (const char* kind : {"ed25519", "rsa"}) {
            Outcome run = tess(
                {"keygen", kind, "--private", c.dir + "/old.txt", "--public", c.dir + "/new.pub", "--force"});
            EXPECT_EQ(run.exit_code, 2);
            EXPECT_TRUE(run.err.starts_with("tess: Write '" + c.dir + "/")) << run.err;
            EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
            EXPECT_EQ(faults::contents(c.dir + "/old.txt"), "old");
            EXPECT_FALSE(std::filesystem::exists(c.dir + "/new.pub"));
        }
    }
    // Nothing else was left behind on the full disk: no staging file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(disks->full)) ++entries;
    EXPECT_EQ(entries, 2u);  // old.txt and the filler
}

}  // namespace
}  // namespace tessara
