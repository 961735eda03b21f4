// The Certs page and the Tools page's Fingerprint, Secure Wipe and Hex tools
// in real frames.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "actions/checksum.h"
#include "actions/fingerprint.h"
#include "base/text.h"
#include "gui/pages/pages.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Folder;
using testing::Harness;
using testing::last_log;

// With no certificate path, the Enter chord only sets the status; the empty log shows that a
// missing input is not logged as a run.
TEST(CertsPage, InspectsInEitherModeWithItsLabels) {
    const std::string root = "/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "ca-certificates is not installed";
    Harness h;
    h.app->tab = Tab::Certs;
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(h.app->status->message, "Certificate file required");
    EXPECT_TRUE(h.app->log.empty());

    h.app->cert_path = root;
    // Inspect mode starts the output with the subject line. The bundled root's subject fixes its
    // first characters.
    h.click("Inspect");
    EXPECT_TRUE(
        h.app->cert_output.view().starts_with("Subject:    C=US, O=Internet Security Research Group"));
    EXPECT_EQ(last_log(h), "Cert Inspect — OK");
    // Picking the Expiry Only chip switches the mode. The Enter chord then reruns the inspection
    // in that mode, and the log names it "Cert Expiry".
    h.click("chip:Expiry Only");
    h.chord(ImGuiKey_Enter);
    // The two dates, then the status line against the clock.
    EXPECT_TRUE(h.app->cert_output.view().starts_with(
        "Not Before: Thu, 04 Jun 2015 11:04:38 +0000\nNot After:  Mon, 04 Jun 2035 11:04:38 +0000\n✅ Valid for "))
        << h.app->cert_output.view();
    EXPECT_EQ(last_log(h), "Cert Expiry — OK");

    h.app->cert_path = " " + root;  // used exactly as typed
    h.click("Inspect");
    // A failed read clears the previous output rather than leaving the expiry text in place.
    EXPECT_TRUE(h.app->cert_output.empty());
    EXPECT_EQ(h.app->status->message,
              "Failed to read certificate ' " + root + "': No such file or directory");
    // The log still says "Cert Expiry" because the chip picked earlier is still selected; clicking
    // Inspect runs whichever mode is active.
    EXPECT_EQ(last_log(h),
              "Cert Expiry — FAILED: Failed to read certificate ' " + root + "': No such file or directory");
}

// The Fingerprint and Secure Wipe tools run on workers: a click, then frames
// until the page has collected the result.
void click_and_wait(Harness& h, const std::string& button, const PageJob& job) {
    // Only the wait is asserted, so a job that never finishes stops the calling test here instead
    // of letting later checks read stale output.
    h.click(button);
    // frames_until keeps drawing frames until the job reports it is no longer busy.
    ASSERT_TRUE(h.frames_until([&] { return !job.busy(); })) << button << " never finished";
}

TEST(ToolsPage, FingerprintHashesFilesAndTextsAndSaysWhenAFileCannotBeRead) {
    Folder folder;
    Harness h;
    h.app->tab = Tab::Tools;
    h.click("chip:Fingerprint");
    // Compute with an empty input is refused before any job starts.
    h.click("Compute");
    EXPECT_EQ(h.app->status->message, "Input required");

    const std::string file = folder.write("data", "file content");
    // The trailing line break does not stop the path from being treated as a file: the output
    // matches the file's contents, not the typed text.
    h.app->fingerprint_input = file + "\n";
    click_and_wait(h, "Compute", h.app->fingerprint_job);
    EXPECT_EQ(h.app->fingerprint_output.view(), fingerprint_text(as_bytes("file content")).value());
    EXPECT_EQ(h.app->status->message, "SHA-256 of the file");
    EXPECT_EQ(last_log(h), "Fingerprint — OK");

    // A mistyped path is hashed as the text it is, and the status says so.
    h.app->fingerprint_input = "abc";
    click_and_wait(h, "Compute", h.app->fingerprint_job);
    EXPECT_EQ(h.app->fingerprint_output.view(), fingerprint_text(as_bytes("abc")).value());
    EXPECT_EQ(h.app->status->message, "SHA-256 of the text (no file by that name)");
    EXPECT_FALSE(h.app->status->is_error);
    EXPECT_EQ(last_log(h), "Fingerprint — OK");

    // This path exists, but reading it fails. A file that exists and cannot be read is an error,
    // not text to hash, so the output stays empty.
    h.app->fingerprint_input = "/proc/self/mem";
    click_and_wait(h, "Compute", h.app->fingerprint_job);
    EXPECT_TRUE(h.app->fingerprint_output.empty());
    EXPECT_EQ(h.app->status->message, "Failed to read '/proc/self/mem': Input/output error");
    EXPECT_TRUE(h.app->status->is_error);
    EXPECT_EQ(last_log(h), "Fingerprint — FAILED: Failed to read '/proc/self/mem': Input/output error");

    h.chord(ImGuiKey_Enter);
    // Three entries: the two OKs and the one failure. The first Compute, refused for empty input,
    // was never logged.
    EXPECT_EQ(h.app->log.size(), 3u) << "Ctrl+Enter runs nothing on the Tools page";
}

TEST(ToolsPage, SecureWipeNeedsAPathAndTheBoxAndUnticksItOnlyAfterSuccess) {
    Folder folder;
    Harness h;
    h.app->tab = Tab::Tools;
    h.click("chip:Secure Wipe");
    // The file is written before any click so that each refused click can be checked by the file
    // still existing.
    const std::string file = folder.write("doomed", std::string(70000, 'd'));

    // Nothing runs here, so there is no job to wait on. The unchanged file and the empty log are
    // the evidence.
    h.click("Secure Wipe");
    EXPECT_TRUE(std::filesystem::exists(file)) << "no path, no box: the button does nothing";
    h.app->wipe_path = file;
    h.click("Secure Wipe");
    EXPECT_TRUE(std::filesystem::exists(file)) << "no box: the button does nothing";
    EXPECT_TRUE(h.app->log.empty());

    // The tick box is reached by its label, the same way as the buttons.
    h.click("wipe confirmed");
    ASSERT_TRUE(h.app->wipe_confirmed);
    // A folder fails the regular-file check on the worker. Because the wipe failed, the
    // confirmation is kept for the next try.
    h.app->wipe_path = folder.path;  // a folder: refused, the box stays ticked
    click_and_wait(h, "Secure Wipe", h.app->wipe_job);
    EXPECT_EQ(h.app->status->message, "'" + folder.path + "' is not a regular file");
    EXPECT_EQ(last_log(h), "Secure Wipe — FAILED: '" + folder.path + "' is not a regular file");
    EXPECT_TRUE(h.app->wipe_confirmed);

    h.app->wipe_path = file;
    click_and_wait(h, "Secure Wipe", h.app->wipe_job);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The output reports the path and the fixed pattern of three overwrite passes followed by
    // deletion.
    EXPECT_EQ(h.app->wipe_output.view(), "Wiped '" + file + "' (3 passes + delete)");
    EXPECT_EQ(h.app->status->message, "File wiped");
    EXPECT_FALSE(h.app->status->is_error);
    EXPECT_EQ(last_log(h), "Secure Wipe '" + file + "' — OK");
    EXPECT_FALSE(h.app->wipe_confirmed) << "every wipe needs its own confirmation";
}

TEST(ToolsPage, HexEncodesAndDecodesIntoTheResultBox) {
    Harness h;
    h.app->tab = Tab::Tools;
    h.click("chip:Hex");
    // An empty input is refused with a status only, as the empty log confirms.
    h.click("Convert");
    EXPECT_EQ(h.app->status->message, "Input required");
    EXPECT_TRUE(h.app->log.empty());

    h.app->hex_input = "Hi é";
    h.click("Convert");
    // Encoding works on the UTF-8 bytes. "H"=48, "i"=69, space=20, and "é" takes two bytes, c3 a9,
    // giving five bytes and ten lowercase digits.
    EXPECT_EQ(h.app->hex_output.view(), "486920c3a9");
    EXPECT_EQ(last_log(h), "Hex Encode — OK");

    h.click("chip:Decode");
    // Surrounding spaces are ignored, so " 48 " decodes to the single byte 48, which is "H".
    h.app->hex_input = " 48 ";
    h.click("Convert");
    EXPECT_EQ(h.app->hex_output.view(), "H");
    h.app->hex_input = "41ff42";
    h.click("Convert");
    // The byte ff is not valid UTF-8, so the result shows it as U+FFFD between "A" and "B". The
    // decode still logs OK.
    EXPECT_EQ(h.app->hex_output.view(), "A\uFFFDB");
    EXPECT_EQ(last_log(h), "Hex Decode — OK");
    h.app->hex_input = "abc";
    h.click("Convert");
    EXPECT_EQ(h.app->status->message, "Hex must have even length");
    EXPECT_EQ(last_log(h), "Hex Decode — FAILED: Hex must have even length");
    EXPECT_TRUE(h.app->hex_output.empty());
}

// Hex as dumps and fingerprints write it: bytes set apart by spaces, colons
// or line breaks; an odd number of digits still fails.
TEST(ToolsPage, HexDecodeReadsSeparatedBytes) {
    Harness h;
    h.app->tab = Tab::Tools;
    h.click("chip:Hex");
    h.click("chip:Decode");
    // Colons, spaces, and CR/LF line breaks are each skipped between byte pairs. All three
    // spellings decode to the same three bytes.
    for (const char* input : {"48:69:21", "48 69 21", "4869\r\n21\n"}) {
        h.app->hex_input = input;
        h.click("Convert");
        EXPECT_EQ(h.app->hex_output.view(), "Hi!") << input;
        EXPECT_EQ(last_log(h), "Hex Decode — OK");
    }
    // Without separators this is five digits. The last byte has only one digit, so the even-length
    // rule rejects it.
    h.app->hex_input = "48:69:2";
    h.click("Convert");
    EXPECT_EQ(h.app->status->message, "Hex must have even length");
    EXPECT_TRUE(h.app->hex_output.empty());
}

}  // namespace
}  // namespace tessara

namespace tessara {
namespace {

using testing::Folder;
using testing::Harness;
using testing::last_log;

// The chip follows the expected value, and the verdict is drawn with the
// values one above the other.
TEST(FingerprintTool, ExpectedValuesPickTheAlgorithmAndGiveAVerdict) {
    Harness h;
    h.app->tab = Tab::Tools;
    h.click("chip:Fingerprint");
    h.app->fingerprint_input = "abc";
    // The algorithm chip writes straight into fingerprint_algo, which the assertion below reads
    // back.
    h.click("chip:SHA3-512");
    EXPECT_EQ(h.app->fingerprint_algo, DigestAlgo::Sha3_512);
    // With no expected value there is nothing to compare, so no comparison item is drawn.
    EXPECT_FALSE(h.has_item("comparison"));
    click_and_wait(h, "Compute", h.app->fingerprint_job);
    // The output names the algorithm and writes the digest as colon-separated byte pairs.
    EXPECT_TRUE(h.app->fingerprint_output.view().starts_with("SHA3-512: b7:51:85:0b"));
    EXPECT_EQ(h.app->status->message, "SHA3-512 of the text (no file by that name)");

    // SHA-512 of "abc", pasted: 128 digits fit SHA3-512, the chosen chip.
    const std::string abc512 =
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
        "2a9ac94fa54ca49f";
    // The pasted line carries its own "SHA512 (abc) = " tag. The verdict below names SHA-512 even
    // though fingerprint_algo was just set to SHA-256, so the expected value decides which
    // algorithm is checked.
    h.app->fingerprint_expected = "SHA512 (abc) = " + abc512;
    h.app->fingerprint_algo = DigestAlgo::Sha256;
    click_and_wait(h, "Compute", h.app->fingerprint_job);
    EXPECT_TRUE(h.app->fingerprint_output.view().ends_with("\n✅ MATCH — SHA-512"));
    EXPECT_TRUE(h.has_item("verdict"));
    // On a match only the verdict is drawn; the side-by-side comparison appears only for a
    // mismatch.
    EXPECT_FALSE(h.has_item("comparison"));
    EXPECT_EQ(last_log(h), "Fingerprint — OK");

    // Replacing the first digit with "0" keeps the length at 128 but changes the value, which
    // forces a mismatch.
    h.app->fingerprint_expected = "0" + abc512.substr(1);
    h.app->fingerprint_algo = DigestAlgo::Sha512;
    click_and_wait(h, "Compute", h.app->fingerprint_job);
    // A mismatch lists the computed value under the verdict, the layout the comparison item draws.
    EXPECT_NE(h.app->fingerprint_output.view().find("❌ MISMATCH\nComputed: "), std::string_view::npos);
    EXPECT_TRUE(h.has_item("comparison"));
    EXPECT_EQ(h.app->status->message, "Checksum does not match");

    // A value that reads as no checksum at all makes the status an error, unlike the mismatch
    // above.
    h.app->fingerprint_expected = "not a checksum";
    click_and_wait(h, "Compute", h.app->fingerprint_job);
    EXPECT_TRUE(h.app->status->is_error);
}

TEST(FingerprintTool, VerifiesAListIntoATableAndMakesOne) {
    Folder folder;
    folder.write("a.iso", "abc");
    folder.write("b.iso", "changed");
    Harness h;
    h.app->tab = Tab::Tools;
    h.click("chip:Fingerprint");
    // Making a list and verifying one are modes of the same tool, and each has its own output
    // field.
    h.click("chip:Make a SUMS file");
    h.app->sums_folder = folder.path;
    h.click("chip:SHA-512");
    click_and_wait(h, "Make list", h.app->make_sums_job);
    const std::string made(h.app->sums_list.view());
    // Each line of the list holds a digest, two spaces, and the file name relative to the folder.
    EXPECT_NE(made.find("  a.iso\n"), std::string::npos);
    // The status counts the listed files and names the algorithm from the chip clicked before Make
    // list.
    EXPECT_EQ(h.app->status->message, "2 files, SHA-512");

    h.click("chip:Verify a checksum file");
    // All three lines give the same digest. The summary below expects one OK, so only a.iso's
    // contents match it, b.iso's differ, and c.iso does not exist.
    folder.write("SHA256SUMS", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  a.iso\n"
                               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  b.iso\n"
                               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  c.iso\n");
    // Dropping a file onto the Tools page fills the path field of the mode currently shown.
    tools_drop(*h.app, folder.file("SHA256SUMS"));
    EXPECT_EQ(h.app->sums_path, folder.file("SHA256SUMS"));
    click_and_wait(h, "Verify", h.app->sums_job);
    ASSERT_TRUE(h.app->sums_report);
    // Each line lands in exactly one of three groups: OK, FAILED, or missing.
    EXPECT_EQ(h.app->sums_report->summary(), "1 OK, 1 FAILED, 1 missing");
    EXPECT_EQ(h.app->status->message, "1 OK, 1 FAILED, 1 missing");
    EXPECT_TRUE(h.has_item("sums table"));
    // Each mode keeps its own result: Save in Make saves the list, not the verification.
    EXPECT_EQ(tools_output(*h.app), &h.app->sums_output);
    h.click("chip:Make a SUMS file");
    EXPECT_EQ(tools_output(*h.app), &h.app->sums_list);
    EXPECT_EQ(h.app->sums_list.view(), made);
    // A verification with any failed or missing line is logged as FAILED with the summary as its
    // reason.
    EXPECT_EQ(last_log(h), "Verify checksum file '" + folder.file("SHA256SUMS") + "' — FAILED: 1 OK, 1 FAILED, 1 missing");
}

}  // namespace
}  // namespace tessara
