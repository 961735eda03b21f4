#include "platform/dialogs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;

namespace tessara {
namespace {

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

// Runs the helper and returns its exit status and standard output.
DialogResult run_dialog(const std::string& program, const std::vector<std::string>& args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return {DialogResult::Kind::Unavailable, {}, "File dialog failed to start"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return {DialogResult::Kind::Unavailable, {}, "File dialog failed to start"};
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, std::size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};  // cancelled or closed
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (output.empty()) return {};
    return {DialogResult::Kind::Chosen, output, {}};
}

class NativeDialogs final : public FileDialogs {
public:
    DialogResult open_file() override { return run(false); }
    DialogResult save_file() override { return run(true); }

private:
    DialogResult run(bool save) {
        if (std::string zenity = find_in_path("zenity"); !zenity.empty()) {
            if (save) return run_dialog(zenity, {"--file-selection", "--save"});
            return run_dialog(zenity, {"--file-selection"});
        }
        if (std::string kdialog = find_in_path("kdialog"); !kdialog.empty()) {
            return run_dialog(kdialog, {save ? "--getsavefilename" : "--getopenfilename"});
        }
        return {DialogResult::Kind::Unavailable,
                {},
                "No file dialog available (install zenity or kdialog); type the path instead"};
    }
};

}  // namespace

std::unique_ptr<FileDialogs> make_native_dialogs() { return std::make_unique<NativeDialogs>(); }

}  // namespace tessara
