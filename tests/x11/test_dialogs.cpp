// The file dialogs with the real zenity under an X server of its own
// (tests/x11/with_xvfb.sh starts one), driven by xdotool: the chosen file
// leaves no line in the user's recently-used.xbel, the dialog's own data
// folder is gone once it has closed, and Save asks before it replaces a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "../engine/peer_process.h"
#include "platform/dialogs.h"

namespace tessara {
namespace {

namespace fs = std::filesystem;

bool have(const char* program) {
    return peer::run({"/bin/sh", "-c", std::string("command -v ") + program}).exit_code == 0;
}

// HOME and the temporary folder of the dialog's own, put back afterwards.
struct Environment {
    fs::path root = fs::temp_directory_path() / ("tessara-dialogs-" + std::to_string(::getpid()));
    fs::path home = root / "home";
    fs::path tmp = root / "tmp";
    std::optional<std::string> old_home, old_tmp, old_runtime, old_data;
    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void put(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    Environment()
        : old_home(get("HOME")),
          old_tmp(get("TMPDIR")),
          old_runtime(get("XDG_RUNTIME_DIR")),
          old_data(get("XDG_DATA_HOME")) {
        fs::create_directories(home);
        fs::create_directories(tmp);
        setenv("HOME", home.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_DATA_HOME");
    }
    ~Environment() {
        put("HOME", old_home);
        put("TMPDIR", old_tmp);
        put("XDG_RUNTIME_DIR", old_runtime);
        put("XDG_DATA_HOME", old_data);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Keys for the dialog once its window is there.
void keys_for_dialog(const std::vector<std::string>& actions) {
    peer::run({"xdotool", "search", "--sync", "--onlyvisible", "--class", "zenity"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    for (const std::string& action : actions) {
        if (action.starts_with("/")) {
            // Pasted rather than typed: xdotool's typing drops a key now and then.
            peer::run({"/bin/sh", "-c", "printf %s \"$0\" | xclip -selection clipboard -i >/dev/null 2>&1",
                       action});
            peer::run({"xdotool", "key", "ctrl+a", "ctrl+v"});
        } else {
            peer::run({"xdotool", "key", action});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
}

std::optional<DialogResult> answer_within(FileDialogs& dialogs, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (auto answer = dialogs.poll()) return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

TEST(ZenityDialogs, ASavedFileLeavesNoRecordAndAnExistingOneIsReplacedOnlyWhenConfirmed) {
    if (!have("zenity") || !have("xdotool") || !have("xclip"))
        GTEST_SKIP() << "zenity, xdotool and xclip are needed";
    Environment env;
    auto dialogs = make_native_dialogs();

    const std::string chosen = (env.home / "secret.txt").string();
    ASSERT_TRUE(dialogs->start(DialogKind::Save));
    std::thread typing(keys_for_dialog, std::vector<std::string>{chosen, "Return"});
    const auto answer = answer_within(*dialogs, std::chrono::seconds(30));
    typing.join();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, DialogResult::Kind::Chosen) << answer->message;
    EXPECT_EQ(answer->path, chosen);
    EXPECT_TRUE(answer->replace_confirmed);
    EXPECT_FALSE(fs::exists(env.home / ".local/share/recently-used.xbel"));
    EXPECT_TRUE(fs::is_empty(env.tmp)) << "the dialog's data folder is removed";

    // An existing name: zenity asks, and Escape there and in the dialog
    // leaves the file alone.
    std::ofstream(env.home / "existing.txt") << "old";
    ASSERT_TRUE(dialogs->start(DialogKind::Save));
    std::thread asking(keys_for_dialog,
                       std::vector<std::string>{(env.home / "existing.txt").string(), "Return"});
    asking.join();
    EXPECT_FALSE(dialogs->poll()) << "the dialog waits for the answer to its question";
    std::thread cancelling(keys_for_dialog, std::vector<std::string>{"Escape", "Escape"});
    const auto cancelled = answer_within(*dialogs, std::chrono::seconds(30));
    cancelling.join();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->kind, DialogResult::Kind::Cancelled);
    EXPECT_FALSE(fs::exists(env.home / ".local/share/recently-used.xbel"));
    EXPECT_TRUE(fs::is_empty(env.tmp));
}

}  // namespace
}  // namespace tessara
