/*
 * Runs an external file chooser (zenity, else kdialog) as a child process and collects the path it
 * prints, without blocking the frame loop. start launches it with its output on a non-blocking
 * pipe and XDG_DATA_HOME pointed at a temporary folder. poll is then called each frame: it reads
 * what is available and reaps the child once its output ends. A failure to start becomes an
 * Unavailable answer kept in ready_ and handed out by the next poll. Destruction ends a running
 * child and removes the folder.
 */
#include "platform/dialogs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace tessara {
namespace {

// Returns the first executable match in PATH order, or an empty string. Empty PATH entries are
// skipped, so "/a::/b" checks /a/zenity, then /b/zenity.
std::string find_in_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        if (dir.empty()) continue;
        std::string candidate = std::string(dir) + "/" + std::string(program);
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

DialogResult unavailable(std::string message) {
    return {DialogResult::Kind::Unavailable, {}, std::move(message)};
}

// A folder of the process's own for one dialog's data, under the session's
// runtime folder where there is one (memory, the user's alone), removed with
// everything in it when the dialog has ended.
class PrivateDataFolder {
public:
    // Tries XDG_RUNTIME_DIR, TMPDIR, then /tmp, skipping unset or empty ones. If mkdtemp fails
    // everywhere, path_ stays empty, which spawn treats as a failure to start.
    PrivateDataFolder() {
        for (const char* base : {static_cast<const char*>(std::getenv("XDG_RUNTIME_DIR")),
                                 static_cast<const char*>(std::getenv("TMPDIR")), "/tmp"}) {
            if (base == nullptr || *base == '\0') continue;
            std::string pattern = std::string(base) + "/tessara-dialog-XXXXXX";
            if (::mkdtemp(pattern.data()) != nullptr) {
                path_ = std::move(pattern);
                return;
            }
        }
    }
    ~PrivateDataFolder() { remove(); }
    PrivateDataFolder(const PrivateDataFolder&) = delete;
    PrivateDataFolder& operator=(const PrivateDataFolder&) = delete;
    const std::string& path() const { return path_; }
    // Clearing path_ makes a later call, such as the destructor's, do nothing. Errors while
    // removing are ignored.
    void remove() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }

private:
    std::string path_;
};

// The helper program, running beside the window. Its standard output is a
// non-blocking pipe, read as far as it goes at each poll; the answer is
// whole once the program has ended.
class NativeDialogs final : public FileDialogs {
public:
    // Only a running child needs cleanup. It is asked to end, then waited for so it leaves no
    // zombie, with the wait retried when a signal interrupts it.
    ~NativeDialogs() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        close(out_);
        data_.reset();
    }

    bool start(DialogKind kind) override {
        // Only one dialog at a time: this refuses while a child runs or an unread answer waits.
        // Otherwise it returns true even when no helper exists, because the Unavailable answer
        // then arrives through poll.
        if (is_open()) return false;
        const bool save = kind == DialogKind::Save;
        if (std::string zenity = find_in_path("zenity"); !zenity.empty()) {
            // zenity replaces nothing without asking only when told so.
            spawn(zenity, save ? std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite"}
                               : std::vector<std::string>{"--file-selection"});
            // Records whether the helper itself asked before replacing a file; this is passed on
            // as the result's last field.
            confirms_replace_ = save;
        } else if (std::string kdialog = find_in_path("kdialog"); !kdialog.empty()) {
            spawn(kdialog, {save ? "--getsavefilename" : "--getopenfilename"});
            confirms_replace_ = false;
        } else {
            ready_ =
                unavailable("No file dialog available (install zenity or kdialog); type the path instead");
        }
        return true;
    }

    // Pending ready answer first; then the pipe is read until it would block (try again next
    // frame) or reaches end of file. Output closing does not mean the child has exited, so
    // drained_ lets later polls go straight to the non-blocking wait.
    std::optional<DialogResult> poll() override {
        if (ready_) return std::exchange(ready_, std::nullopt);
        if (pid_ <= 0) return std::nullopt;
        if (!drained_) {
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(out_, buffer, sizeof buffer);
                if (n > 0) {
                    output_.append(buffer, std::size_t(n));
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    return std::nullopt;  // still open
                } else {
                    drained_ = true;  // the end of its output, or an error reading it
                    break;
                }
            }
        }
        int status = 0;
        pid_t ended;
        while ((ended = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (ended == 0) return std::nullopt;  // output closed, not ended yet
        close(out_);
        out_ = -1;
        pid_ = -1;
        data_.reset();
        std::string output = std::exchange(output_, {});
        // A failed wait, death by a signal or a nonzero exit all give a default result, treated as
        // cancelled.
        if (ended < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return DialogResult{};  // cancelled
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        if (output.empty()) return DialogResult{};
        return DialogResult{DialogResult::Kind::Chosen, std::move(output), {}, confirms_replace_};
    }

    bool is_open() const override { return pid_ > 0 || ready_.has_value(); }

private:
    // On any failure, sets ready_ and leaves pid_ at -1, so is_open stays true until poll hands
    // out the message.
    void spawn(const std::string& program, const std::vector<std::string>& args) {
        int out[2];
        // O_CLOEXEC keeps both pipe ends out of the child; dup2 gives it the write end as its
        // output without that flag.
        if (pipe2(out, O_CLOEXEC) != 0) {
            ready_ = unavailable("File dialog failed to start");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The environment as it is, but for the data folder.
        data_.emplace();
        if (data_->path().empty()) {
            close(out[0]);
            close(out[1]);
            posix_spawn_file_actions_destroy(&actions);
            data_.reset();
            ready_ = unavailable("File dialog failed to start: no private folder for it");
            return;
        }
        const std::string data_home = "XDG_DATA_HOME=" + data_->path();
        std::vector<char*> env;
        // 14 is the length of "XDG_DATA_HOME=", so only that variable is dropped; the child gets
        // the private folder in its place.
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) env.push_back(*e);
        }
        env.push_back(const_cast<char*>(data_home.c_str()));
        env.push_back(nullptr);
        pid_t pid = 0;
        // Uses the full path from find_in_path, so no PATH search happens here.
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent must close its write end, or read would never see end of file and poll would
        // never finish.
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            data_.reset();
            ready_ = unavailable("File dialog failed to start");
            return;
        }
        // Set here, not at pipe2: the child's end stays blocking, as programs expect.
        fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
        pid_ = pid;
        out_ = out[0];
        drained_ = false;
        output_.clear();
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool drained_ = false;
    std::string output_;
    std::optional<DialogResult> ready_;  // an answer known without a program
    // Lives as long as the child and is removed once poll reaps it.
    std::optional<PrivateDataFolder> data_;
    bool confirms_replace_ = false;
};

}  // namespace

std::unique_ptr<FileDialogs> make_native_dialogs() { return std::make_unique<NativeDialogs>(); }

}  // namespace tessara
