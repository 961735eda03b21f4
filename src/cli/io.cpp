#include "cli/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "base/text.h"

namespace tessara::cli {

namespace {

// The terminal state to put back when a signal ends the process in the middle
// of a no-echo prompt; otherwise the user's shell is left without echo.
int g_tty_fd = -1;
termios g_tty_saved{};
constexpr std::array<int, 4> kRestoreSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_tty_and_reraise(int sig) {
    if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSANOW, &g_tty_saved);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0) return;
        g_tty_fd = fd_;
        g_tty_saved = saved_;
        struct sigaction handler {};
        handler.sa_handler = restore_tty_and_reraise;
        sigemptyset(&handler.sa_mask);
        for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
            sigaction(kRestoreSignals[i], &handler, &previous_[i]);
        }
        termios quiet = saved_;
        quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK);
        quiet.c_lflag |= ECHONL;  // the Enter key still moves to the next line
        quiet.c_iflag |= ICRNL;   // and ends the line even on a terminal set up otherwise
        // TCSANOW, not TCSAFLUSH: a line typed ahead of the prompt is kept.
        active_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
    ~EchoOff() {
        if (g_tty_fd < 0) return;
        if (active_) tcsetattr(fd_, TCSANOW, &saved_);
        for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
            sigaction(kRestoreSignals[i], &previous_[i], nullptr);
        }
        g_tty_fd = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    std::array<struct sigaction, kRestoreSignals.size()> previous_{};
    bool active_ = false;
};

// One line from the terminal, without its line ending; the prompt goes to
// out_fd (none when it is negative).
Result<SecretString> read_tty_line(int fd, int out_fd, std::string_view prompt) {
    EchoOff quiet(fd);
    if (out_fd >= 0) {
        if (auto written = write_all(out_fd, prompt); !written) return written.failure();
    }
    SecretString line;
    char c = 0;
    for (;;) {
        ssize_t got = ::read(fd, &c, 1);
        if (got < 0) {
            if (errno == EINTR) continue;
            return system_failure(errno).prefixed("Read from terminal: ");
        }
        if (got == 0 || c == '\n') break;
        line.append(std::string_view(&c, 1));
    }
    c = 0;
    if (line.view().ends_with('\r')) line.resize(line.size() - 1);
    return line;
}

// Text on standard input: enough for any text a person encrypts or signs,
// small enough that a device named by mistake does not fill the memory.
constexpr std::size_t kMaxTextInput = std::size_t(1) << 30;
// A secret's line: no passphrase or key is longer.
constexpr std::size_t kMaxSecretLine = kMiB;

// Whether the secret's file is standard input: "-", or another name of the
// same file (/dev/stdin, /proc/self/fd/0).
bool secret_reads_stdin(std::string_view file) {
    if (file == "-") return true;
    const auto named = identity_of(std::string(file));
    const auto input = identity_of(STDIN_FILENO);
    return named && input && *named == *input;
}

std::string option_name(std::string_view secret, std::string_view suffix) {
    return std::string(secret) + std::string(suffix);
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void print_error(std::string_view text) {
    std::string line = "tess: ";
    // One line, whatever it quotes: a file name or a value read from a file
    // has its controls shown, so it can neither break the line nor rewrite it.
    std::string flat(text);
    for (char& c : flat) c = (c == '\n' || c == '\r') ? ' ' : c;
    line += visible_controls(flat);
    line += '\n';
    (void)write_all(STDERR_FILENO, line);
}

void print_note(std::string_view text) {
    std::string line(text);
    line += '\n';
    (void)write_all(STDERR_FILENO, line);
}

Result<TextSource> plan_text_input(const Args& args, std::size_t operand_index,
                                   std::initializer_list<std::string_view> secrets) {
    TextSource source;
    auto operand = args.operand(operand_index);
    if (operand && *operand != "-") {
        source.operand = std::string(*operand);
        return source;
    }
    if (!operand && is_terminal(STDIN_FILENO)) {
        return usage_error(args.command(), cat({"missing ", operand_names(args.command()),
                                                " (or pipe it on standard input)"}));
    }
    for (std::string_view secret : secrets) {
        auto file = args.text(option_name(secret, "-file"));
        if (file && secret_reads_stdin(*file)) {
            return usage_error(args.command(), cat({"standard input cannot carry both the ", secret,
                                                    " and the text; give the text as an argument"}));
        }
    }
    source.from_stdin = true;
    return source;
}

Result<SecretString> read_text_input(const TextSource& source) {
    if (source.operand) return SecretString(*source.operand);
    auto text = read_stream(STDIN_FILENO, kMaxTextInput);
    if (!text) return text.failure().prefixed("Read standard input: ");
    return text;
}

Result<SecretString> text_input(const Args& args, std::initializer_list<std::string_view> secrets) {
    auto source = plan_text_input(args, 0, secrets);
    if (!source) return source.failure();
    return read_text_input(source.value());
}

Result<SecretString> read_secret(const Args& args, const SecretSpec& spec) {
    auto file = args.text(option_name(spec.name, "-file"));
    auto env = args.text(option_name(spec.name, "-env"));
    if (file && env) {
        return usage_error(args.command(),
                           cat({"give the ", spec.name, " once: --", option_name(spec.name, "-file"),
                                " or --", option_name(spec.name, "-env")}));
    }
    if (file && secret_reads_stdin(*file)) {
        // Typed at the terminal it must not show, as at the prompt.
        if (is_terminal(STDIN_FILENO)) {
            Fd tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
            return read_tty_line(STDIN_FILENO, tty.get(), spec.prompt);
        }
        auto line = read_first_line(STDIN_FILENO, kMaxSecretLine);
        if (!line) return line.failure().prefixed(cat({"Read ", spec.name, " file: standard input: "}));
        return line;
    }
    if (file) {
        // A pipe too: process substitution keeps a secret off the command
        // line and off the disk.
        auto line = read_first_line(std::string(*file), kMaxSecretLine, Readable::FileOrPipe);
        if (!line) return line.failure().prefixed(cat({"Read ", spec.name, " file: '", *file, "': "}));
        return line;
    }
    if (env) {
        const char* value = std::getenv(std::string(*env).c_str());
        if (value == nullptr) return fail(cat({"Environment variable '", *env, "' is not set"}));
        return SecretString(value);
    }

    Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.get() < 0) return SecretString();
    auto first = read_tty_line(tty.get(), tty.get(), spec.prompt);
    if (!first || spec.repeat.empty()) return first;
    auto second = read_tty_line(tty.get(), tty.get(), spec.repeat);
    if (!second) return second;
    if (first.value().view() != second.value().view()) return fail(std::string(spec.mismatch));
    return first;
}

Error refusal(const std::string& path) {
    return system_failure(EEXIST).prefixed(
        cat({"Refusing to replace '", path, "' (pass --force to replace it): "}));
}

Error write_error(const std::string& path, const Error& error) {
    if (error.kind == ErrorKind::Exists) return refusal(path);
    return error.prefixed(cat({"Write '", path, "': "}));
}

Status check_not_existing(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return refusal(path);
    return ok_status();
}

Spinner::Spinner(std::string_view label) : label_(label) {
    if (is_terminal(STDERR_FILENO)) thread_ = std::thread([this] { spin(); });
}

Spinner::~Spinner() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    (void)write_all(STDERR_FILENO, "\r\033[K");
}

void Spinner::spin() {
    static constexpr std::array<std::string_view, 10> frames = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                                "⠴", "⠦", "⠧", "⠇", "⠏"};
    std::unique_lock lock(mutex_);
    for (std::size_t i = 0; !stop_; ++i) {
        std::string line = cat({"\r", frames[i % frames.size()], " ", label_});
        (void)write_all(STDERR_FILENO, line);
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
    }
}

}  // namespace tessara::cli
