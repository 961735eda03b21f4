// File work beside the frames: the native file dialog runs while the window
// draws, a fingerprint of a large file and a wipe run as jobs with progress
// and Cancel, and each Tools sub-tool keeps its own fields.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../engine/peer_process.h"
#include "actions/fingerprint.h"
#include "base/text.h"
#include "harness.h"
#include "platform/dialogs.h"
#include "platform/files.h"

namespace tessara {
namespace {

using testing::Folder;
using testing::Harness;
using testing::last_log;

// The fingerprint coreutils gives, in the page's form.
std::string sha256sum(const std::string& path) {
    // peer::run runs coreutils' sha256sum, and the first 64 characters of its output are the hex
    // digest.
    const std::string hex = peer::run({"sha256sum", path}).out.substr(0, 64);
    std::string out = "SHA-256: ";
    // Joins each pair of hex digits with colons: "ab12cd" becomes "ab:12:cd", after the "SHA-256:
    // " prefix.
    for (std::size_t i = 0; i < hex.size(); i += 2) out += (i ? ":" : "") + hex.substr(i, 2);
    return out;
}

// A stand-in for zenity that answers only once the test lets it.
struct SlowDialogProgram {
    // The script is written here. The folder is put first on PATH, so the native dialogs start
    // this zenity.
    Folder folder;
    // PATH as it was, put back by the destructor; when PATH is unset, a plain default is kept
    // instead so setenv still gets a string.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    explicit SlowDialogProgram(const std::string& answer, int exit_code = 0) {
        const std::string script = folder.file("zenity");
        // The script polls for a "release" file every 0.02 s, at most 1000 times (about 20 s). It
        // then prints the answer and exits with exit_code, so the test decides when the dialog
        // "closes".
        std::ofstream(script) << "#!/bin/sh\n"
                              << "i=0\n"
                              << "while [ ! -e '" << folder.file("release") << "' ] && [ $i -lt 1000 ]; do\n"
                              << "  sleep 0.02; i=$((i+1))\n"
                              << "done\n"
                              << "printf '%s\\n' '" << answer << "'\n"
                              << "exit " << exit_code << "\n";
        // Without the execute bits the dialog could not start the script.
        chmod(script.c_str(), 0755);
        // PATH is replaced whole by the folder plus the system directories, not prefixed to the
        // old value.
        setenv("PATH", (folder.path + ":/usr/bin:/bin").c_str(), 1);
    }
    ~SlowDialogProgram() { setenv("PATH", old_path.c_str(), 1); }
    // Creating the file ends the script's wait loop.
    void release() const { std::ofstream(folder.file("release")) << ""; }
};

TEST(FileDialogs, TheWindowDrawsWhileTheDialogIsOpenAndItsAnswerFillsTheField) {
    SlowDialogProgram program("/keys/chosen.pem");
    auto native = make_native_dialogs();
    Harness h;
    // Points the page at the process-backed dialogs for this test only.
    h.gui.dialogs = native.get();
    h.app->tab = Tab::Certs;
    h.app->cert_path = "typed";
    h.click("Browse");
    // Browse returns while the dialog process is still waiting, so the click never blocks on it.
    ASSERT_TRUE(native->is_open());

    // The dialog is open, and frames keep coming: each one returns at once.
    const int timed_before = h.repainter->timed.load();
    for (int i = 0; i < 20; ++i) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(native->is_open());
    EXPECT_EQ(h.app->cert_path, "typed");
    // Each of the 20 frames asked for a timed repaint no more than 0.1 s ahead, so the window
    // polls the dialog again without any input.
    EXPECT_GE(h.repainter->timed.load(), timed_before + 20) << "each frame asks for the one that looks again";
    EXPECT_LE(h.repainter->last_delay, 0.1);

    // One dialog at a time.
    h.app->cert_output = "a report";
    // Save and Browse both refuse while a dialog is open, and they say so in the status.
    h.click("Save");
    EXPECT_EQ(h.app->status->message, "A file dialog is already open");
    h.click("Browse");
    EXPECT_EQ(h.app->status->message, "A file dialog is already open");

    program.release();
    // After the release, some later frame polls the answer and writes it into cert_path; nothing
    // is logged for a dialog.
    ASSERT_TRUE(h.frames_until([&] { return h.app->cert_path == "/keys/chosen.pem"; }));
    EXPECT_FALSE(native->is_open());
    EXPECT_TRUE(h.app->log.empty());
}

TEST(FileDialogs, ACancelledDialogLeavesTheFieldAndASaveWritesWhatWasClickedFor) {
    Folder out;
    Harness h;
    {
        // Exit code 1 with an answer printed: the field still keeps "typed", so the non-zero exit
        // counts as a cancel and the output is ignored.
        SlowDialogProgram cancelled("ignored", 1);
        auto native = make_native_dialogs();
        h.gui.dialogs = native.get();
        h.app->tab = Tab::Certs;
        h.app->cert_path = "typed";
        h.click("Browse");
        cancelled.release();
        // Waits for the process to end and for app.dialog to clear, so the next dialog is not
        // refused as already open.
        ASSERT_TRUE(h.frames_until([&] { return !native->is_open() && !h.app->dialog; }));
        EXPECT_EQ(h.app->cert_path, "typed");
    }
    SlowDialogProgram saving(out.file("saved.txt"));
    auto native = make_native_dialogs();
    h.gui.dialogs = native.get();
    h.app->cert_output = "the report Save was clicked for";
    h.click("Save");
    // The report is taken when Save is clicked. Changing cert_output while the dialog is open must
    // not change what is written.
    h.app->cert_output = "a later report";
    saving.release();
    ASSERT_TRUE(h.frames_until([&] { return !h.app->dialog; }));
    EXPECT_EQ(h.app->status->message, "Saved to " + out.file("saved.txt"));
    std::ifstream in(out.file("saved.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the report Save was clicked for");
}

// A stand-in zenity that tells what it was given and records a recently
// used file where GTK keeps that list, as the real one does.
TEST(FileDialogs, TheDialogAsksBeforeReplacingAndItsRecordOfFilesGoesWithIt) {
    // This zenity writes its arguments and XDG_DATA_HOME to files in bin. It creates
    // recently-used.xbel under XDG_DATA_HOME (or HOME's .local/share when that is unset) and
    // answers at once.
    Folder home;
    Folder bin;
    const std::string script = bin.file("zenity");
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$@\" > '" << bin.file("args") << "'\n"
                          << "printf '%s' \"$XDG_DATA_HOME\" > '" << bin.file("data_home") << "'\n"
                          << "d=${XDG_DATA_HOME:-$HOME/.local/share}; mkdir -p \"$d\"\n"
                          << "printf '<xbel/>' > \"$d/recently-used.xbel\"\n"
                          << "printf '%s\\n' '" << home.file("saved.txt") << "'\n";
    ::chmod(script.c_str(), 0755);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("PATH", (bin.path + ":/usr/bin:/bin").c_str(), 1);
    // HOME is a temporary folder, so a file written to the default place would land where the test
    // can look for it.
    setenv("HOME", home.path.c_str(), 1);
    auto native = make_native_dialogs();
    // Driven without a Harness: start, then poll every 10 ms, at most 500 times (about 5 s).
    ASSERT_TRUE(native->start(DialogKind::Save));
    std::optional<DialogResult> answer;
    for (int i = 0; i < 500 && !answer; ++i) {
        answer = native->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Put back before the assertions, so a failing ASSERT cannot leave PATH and HOME changed.
    setenv("PATH", old_path.c_str(), 1);
    setenv("HOME", old_home.c_str(), 1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->path, home.file("saved.txt"));
    // The dialog was given --confirm-overwrite, so the result records that replacing was already
    // agreed to.
    EXPECT_TRUE(answer->replace_confirmed);
    std::ifstream args(bin.file("args"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(args), {}),
              "--file-selection\n--save\n--confirm-overwrite\n");
    std::ifstream data_home_file(bin.file("data_home"));
    const std::string data_home(std::istreambuf_iterator<char>(data_home_file), {});
    // The dialog got an XDG_DATA_HOME of its own, gone once it closed. Its recently-used record
    // went with it, and nothing reached HOME.
    EXPECT_FALSE(data_home.empty());
    EXPECT_FALSE(std::filesystem::exists(data_home)) << "removed with the dialog";
    EXPECT_FALSE(std::filesystem::exists(home.file(".local/share/recently-used.xbel")));
}

// Where the dialog did not ask (kdialog), an existing file is kept.
TEST(FileDialogs, ASaveOntoAnExistingFileReplacesItOnlyWhenTheDialogAsked) {
    Folder out;
    testing::ScriptedDialogs dialogs;
    Harness h;
    h.gui.dialogs = &dialogs;
    h.app->tab = Tab::Certs;
    std::ofstream(out.file("kept.txt")) << "old";
    const auto content = [&](const std::string& name) {
        std::ifstream in(out.file(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Both answers name the same existing file. The first was not asked about replacing; the
    // second was.
    DialogResult unasked{DialogResult::Kind::Chosen, out.file("kept.txt"), {}, false};
    DialogResult asked = unasked;
    asked.replace_confirmed = true;
    dialogs.answers = {unasked, asked};
    h.app->cert_output = "new";
    // h.frame() lets the page take the scripted answer. Unconfirmed, the existing file keeps "old"
    // and the status says why.
    h.click("Save");
    h.frame();
    EXPECT_EQ(content("kept.txt"), "old");
    EXPECT_EQ(h.app->status->message,
              "Save failed: " + out.file("kept.txt") + " exists and was kept; choose another name");
    // The second, confirmed answer replaces the file.
    h.click("Save");
    h.frame();
    EXPECT_EQ(content("kept.txt"), "new");
    EXPECT_EQ(h.app->status->message, "Saved to " + out.file("kept.txt"));
}

TEST(FileDialogs, ClosingTheWindowClosesAnOpenDialog) {
    // The script waits for a release that never comes, so the dialog stays open and the second
    // start is refused.
    SlowDialogProgram program("never");
    auto native = make_native_dialogs();
    ASSERT_TRUE(native->start(DialogKind::Open));
    EXPECT_FALSE(native->start(DialogKind::Save)) << "one at a time";
    native.reset();  // returns: the program was ended, not waited for
}

// A browsed path replaces the one the box was ticked for: the box unticks.
TEST(FileDialogs, ABrowsedPathWithdrawsTheWipeConfirmation) {
    Harness h;
    h.app->tab = Tab::Tools;
    h.app->tool_kind = Tool::SecureWipe;
    h.app->wipe_path = "/tmp/one";
    h.app->wipe_confirmed = true;
    // The same path as the ticked one: the confirmation stands.
    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, "/tmp/one", {}});
    h.click("Browse");
    EXPECT_TRUE(h.app->wipe_confirmed) << "the same file";
    // A different path withdraws the confirmation, so a wipe cannot run on a file that was never
    // ticked.
    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, "/tmp/other", {}});
    h.click("Browse");
    EXPECT_EQ(h.app->wipe_path, "/tmp/other");
    EXPECT_FALSE(h.app->wipe_confirmed);
}

// Runs the held job on a thread of its own and draws frames until it is
// collected; how many frames saw it part-way, and how many of those drew the
// progress bar.
struct FramesBeside {
    // Frames begun with the job busy, past its first report and short of its total.
    int part_way = 0;
    // Those of the part_way frames that drew the "progress" item.
    int with_bar = 0;
};
FramesBeside run_beside_frames(Harness& h, testing::HeldWorkers& held, const PageJob& job) {
    FramesBeside seen;
    // A frame counts when the job was already part-way as it began drawing:
    // the worker moves on during the frame, and one that learnt the size only
    // after the frame drew had nothing to draw a bar of yet.
    std::uint64_t done_before = 0;
    // The tasks run on a second thread, so frames on this thread race the worker as in the running
    // app.
    std::thread worker([&] { held.run_all(); });
    h.frames_until([&] {
        const std::uint64_t done = job.progress->done();
        // done_before > 0 means an earlier frame already saw progress, so the total was known
        // before this frame drew. done < total leaves out the last report.
        if (job.busy() && done_before > 0 && done < job.progress->total()) {
            ++seen.part_way;
            if (h.has_item("progress")) ++seen.with_bar;
        }
        done_before = done;
        return !job.busy();
    });
    // frames_until ended once the job was no longer busy, so the worker's result is already
    // collected before the join.
    worker.join();
    return seen;
}

TEST(ToolsJobs, ALargeFingerprintRunsBesideTheFramesWithProgressAndCancel) {
    Folder folder;
    const std::string big = folder.file("disc.img");
    std::ofstream(big) << "a disc image";
    std::filesystem::resize_file(big, 128 * kMiB);  // sparse: quick to make, read in full
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Tools;
    h.click("chip:Fingerprint");
    h.app->fingerprint_input = big;
    // Holding the worker keeps the job queued, so the spinner, the Cancel button and the disabled
    // Compute can be checked before any reading.
    h.click("Compute");
    ASSERT_EQ(held->tasks.size(), 1u);
    EXPECT_TRUE(h.has_item("spinner"));
    EXPECT_TRUE(h.has_item("Cancel"));
    h.click("Compute");
    EXPECT_EQ(held->tasks.size(), 1u) << "Compute is disabled while the job runs";

    const FramesBeside seen = run_beside_frames(h, *held, h.app->fingerprint_job);
    // A 128 MiB read gives at least three part-way frames, and each of them drew the bar.
    EXPECT_GE(seen.part_way, 3) << "frames kept coming while the file was read";
    EXPECT_EQ(seen.with_bar, seen.part_way);
    // The page's text must match coreutils' digest, formatted by sha256sum above.
    EXPECT_EQ(h.app->fingerprint_output.view(), sha256sum(big));
    EXPECT_EQ(h.app->status->message, "SHA-256 of the file");
    EXPECT_EQ(last_log(h), "Fingerprint — OK");
    EXPECT_FALSE(h.has_item("Cancel"));

    // Cancel: the worker stops at its next chunk, and nothing is shown.
    h.click("Compute");
    // run_all left the held list empty, so the new task is again the only one.
    ASSERT_EQ(held->tasks.size(), 1u);
    h.click("Cancel");
    EXPECT_TRUE(h.has_item("Cancelling…"));
    held->run_all();
    h.frames(2);
    EXPECT_TRUE(h.app->fingerprint_output.empty());
    EXPECT_EQ(h.app->status->message, "Cancelled after reading 64 KiB of 128.0 MiB");
    // Not an error: a cancelled fingerprint changed nothing.
    EXPECT_FALSE(h.app->status->is_error);
    EXPECT_EQ(last_log(h), "Fingerprint — Cancelled after reading 64 KiB of 128.0 MiB");
    EXPECT_FALSE(h.has_item("spinner"));
}

TEST(ToolsJobs, AWipeRunsBesideTheFramesAndACancelledOneSaysWhatItLeft) {
    Folder folder;
    const std::string doomed = folder.file("doomed");
    // 24 MiB of 'd'. Three passes over it make the 72.0 MiB total that the message reports.
    const std::string content(24 * kMiB, 'd');
    std::ofstream(doomed, std::ios::binary) << content;
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Tools;
    h.click("chip:Secure Wipe");
    h.app->wipe_path = doomed;
    // Ticks the confirmation. It stays ticked after the cancel below and is cleared only once a
    // wipe finishes.
    h.click("wipe confirmed");

    // Cancelled before its first write ends: it stops after that write.
    h.click("Secure Wipe");
    ASSERT_EQ(held->tasks.size(), 1u);
    h.click("Cancel");
    held->run_all();
    h.frames(2);
    const std::string left = "Cancelled after writing 64 KiB of 72.0 MiB (pass 1 of 3): '" + doomed +
                             "' is left in place, but its content is no longer the original";
    EXPECT_EQ(h.app->status->message, left);
    EXPECT_TRUE(h.app->status->is_error) << "the file is damaged: said in red";
    EXPECT_EQ(last_log(h), "Secure Wipe — " + left);
    EXPECT_TRUE(h.app->wipe_output.empty());
    EXPECT_TRUE(h.app->wipe_confirmed);
    std::ifstream in(doomed, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), {});
    // Only the first 64 KiB were overwritten, with zero bytes; the size and the rest of the
    // content are unchanged.
    ASSERT_EQ(now.size(), content.size()) << "left in place, whole in size";
    EXPECT_EQ(now.substr(0, 65536), std::string(65536, '\0'));
    EXPECT_EQ(now.substr(65536), content.substr(65536));

    // Run to the end beside the frames.
    h.click("Secure Wipe");
    ASSERT_EQ(held->tasks.size(), 1u);
    const FramesBeside seen = run_beside_frames(h, *held, h.app->wipe_job);
    EXPECT_GE(seen.part_way, 3) << "frames kept coming while the file was written";
    EXPECT_EQ(seen.with_bar, seen.part_way);
    EXPECT_FALSE(std::filesystem::exists(doomed));
    EXPECT_EQ(h.app->wipe_output.view(), "Wiped '" + doomed + "' (3 passes + delete)");
    EXPECT_EQ(h.app->status->message, "File wiped");
    EXPECT_EQ(last_log(h), "Secure Wipe '" + doomed + "' — OK");
    // The confirmation goes with the wiped file.
    EXPECT_FALSE(h.app->wipe_confirmed);
}

TEST(ToolsJobs, SmallFilesShowNoProgressBar) {
    Folder folder;
    const std::string small = folder.file("small");
    std::ofstream(small) << std::string(kMiB, 's');
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Tools;
    h.app->tool_kind = Tool::Fingerprint;
    h.app->fingerprint_input = small;
    h.click("Compute");
    // Swaps the held task for one that only reports half-way progress, so the job stays busy and
    // never finishes.
    held->tasks[0] = [job = &h.app->fingerprint_job] {
        job->progress->report(kMiB / 2, kMiB);  // as the engine would, half-way
    };
    held->run_all();
    EXPECT_TRUE(h.app->fingerprint_job.busy());
    // A 1 MiB file counts as small: no bar is drawn even half-way through.
    EXPECT_FALSE(h.has_item("progress"));
}

// The clipboard clear keeps its time while a job runs.
TEST(ToolsJobs, ACopiedSecretStillLeavesTheClipboardWhileAJobRuns) {
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Keys;
    h.click("Generate");
    h.click("Copy");
    ASSERT_EQ(std::string(ImGui::GetClipboardText()), std::string(h.app->keys_output.view()));
    h.app->tab = Tab::Tools;
    h.app->tool_kind = Tool::Fingerprint;
    h.app->fingerprint_input = "/etc/hostname";
    h.click("Compute");
    ASSERT_TRUE(h.app->fingerprint_job.busy());
    // frame_after moves the frame clock forward. The copied key must be gone by then, although the
    // held fingerprint job is still busy.
    h.frame_after(31);
    EXPECT_STREQ(ImGui::GetClipboardText(), "");
    EXPECT_TRUE(h.app->fingerprint_job.busy());
}

// Each sub-tool has its own input, output and status: switching never shows
// another one's text.
TEST(ToolsPage, EachSubToolKeepsItsOwnInputAndOutput) {
    Harness h;
    h.app->tab = Tab::Tools;
    h.click("Passphrase");
    ImGui::SetClipboardText("my secret passphrase");
    // Ctrl+V pastes into the Passphrase field just clicked, which is tool_input.
    h.chord(ImGuiKey_V);
    ASSERT_EQ(h.app->tool_input.view(), "my secret passphrase");

    h.click("chip:Fingerprint");
    EXPECT_TRUE(h.app->fingerprint_input.empty()) << "the passphrase is not in the Fingerprint field";
    h.app->fingerprint_input = "abc";
    h.click("Compute");
    ASSERT_TRUE(h.frames_until([&] { return !h.app->fingerprint_job.busy(); }));
    // The expected text is computed with fingerprint_text on the same three bytes.
    const std::string fingerprint = fingerprint_text(as_bytes("abc")).value();
    ASSERT_EQ(h.app->fingerprint_output.view(), fingerprint);

    h.click("chip:Hex");
    EXPECT_FALSE(h.app->status.has_value()) << "the fingerprint's status stays with it";
    EXPECT_FALSE(h.has_item("Copy")) << "no result yet";
    EXPECT_TRUE(h.app->hex_input.empty());
    h.app->hex_input = "hi";
    h.click("Convert");
    EXPECT_EQ(h.app->hex_output.view(), "6869");

    h.click("chip:Secure Wipe");
    EXPECT_TRUE(h.app->wipe_path.empty());
    EXPECT_FALSE(h.app->status.has_value());
    EXPECT_TRUE(h.app->wipe_output.empty());

    // Back on Fingerprint, its own input and output are as they were left.
    h.click("chip:Fingerprint");
    EXPECT_EQ(h.app->fingerprint_output.view(), fingerprint);
    EXPECT_EQ(h.app->fingerprint_input.view(), "abc");
    h.chord(ImGuiKey_L);  // empties the shown sub-tool's result only
    EXPECT_TRUE(h.app->fingerprint_output.empty());
    EXPECT_EQ(h.app->hex_output.view(), "6869");
    EXPECT_EQ(h.app->tool_input.view(), "my secret passphrase");
}

}  // namespace
}  // namespace tessara
