// The TOTP page's HOTP and SHA-512 settings, its scans of image files and
// its QR code, which goes on Hide, after a minute and when the page is left.
#include <sys/stat.h>

#include <sstream>

#include "../common/migration_export.h"
#include "../engine/peer_process.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Folder;
using testing::Harness;

constexpr char kRfcSecret[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // RFC 4226's "12345678901234567890"
constexpr char kHotpLink[] = "otpauth://hotp/Bank:dave?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=7";
constexpr char kTotpLink[] = "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME";

// Frames until the page's scan job has ended and its answer is taken.
bool scanned(Harness& h) {
    // A scan counts as done only when the job is idle and its answer has been consumed. Checking
    // busy() alone could return before the page applies the result.
    return h.frames_until([&] { return !h.app->totp_scan_job.busy() && !h.app->totp_scan; });
}

struct Page {
    Harness h;
    Folder folder;
    Page() {
        // With a fixed clock of 59 and a 30 s step, t=59 falls in step 1 with one second left,
        // which is why the tests expect "Expires in 1s".
        h.gui.clock = [] { return Result<std::int64_t>(59); };
        h.app->tab = Tab::Totp;
    }
    std::string code() const { return std::string(h.app->totp_output.view()); }
    // Returns the path of a PNG that holds one QR code per text. Each text is rendered at scale 5
    // to name+i+".png". With more than one text, the parts are joined left to right on a white
    // background into the file named by name. For example, "two.png" with two texts gives
    // "two.png0.png" and "two.png1.png", joined into "two.png".
    std::string qr_file(const std::string& name, const std::vector<std::string>& texts) {
        std::vector<std::string> parts;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            parts.push_back(folder.file(name + std::to_string(i) + ".png"));
            // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns
            // a value. A failed render surfaces later when the scan fails.
            EXPECT_EQ(peer::run({"/usr/bin/qrencode", "-s", "5", "-o", parts.back(), texts[i]}).exit_code, 0);
        }
        // A single code needs no joining, so its part file is returned as it is.
        if (parts.size() == 1) return parts.front();
        std::vector<std::string> argv = {"/usr/bin/convert"};
        argv.insert(argv.end(), parts.begin(), parts.end());
        argv.insert(argv.end(), {"-background", "white", "+append", folder.file(name)});
        EXPECT_EQ(peer::run(argv).exit_code, 0);
        return folder.file(name);
    }
};

TEST(TotpQrPage, HotpCountsOnWithNextAndShowsNoCountdown) {
    Page p;
    Harness& h = p.h;
    h.app->totp_secret = kRfcSecret;
    // Choosing HOTP replaces the countdown with a Counter field, whose empty value counts as 0
    // here.
    h.click("chip:HOTP");
    ASSERT_TRUE(h.has_item("Counter"));
    h.click("Generate Code");
    // Counter 0 with this secret gives 755224.
    EXPECT_EQ(p.code(), "755224");
    EXPECT_EQ(last_log(h), "HOTP (SHA-1) — OK");
    EXPECT_FALSE(h.has_item("Expires in 1s"));
    // Next both advances the counter and generates the code for the new value.
    h.click("Next");
    EXPECT_EQ(h.app->totp_counter, "1");
    EXPECT_EQ(p.code(), "287082");
    // The counter is a text field, so non-digits are caught at Generate and the old code is
    // cleared.
    h.app->totp_counter = "x";
    h.click("Generate Code");
    EXPECT_EQ(h.app->status->message, "Invalid counter: digits 0 to 9 only");
    EXPECT_TRUE(p.code().empty());

    // An hotp link sets the chip and the counter.
    h.click("chip:TOTP");
    EXPECT_FALSE(h.has_item("Counter"));
    h.click("Secret (Base32)");
    ImGui::SetClipboardText(kHotpLink);
    // The link is pasted into the focused secret field. Its "hotp" type and counter=7 override the
    // TOTP chip clicked just before.
    h.chord(ImGuiKey_A);
    h.chord(ImGuiKey_V);
    EXPECT_EQ(h.app->totp_kind, OtpKind::Hotp);
    EXPECT_EQ(h.app->totp_counter, "7");
    h.click("Generate Code");
    EXPECT_EQ(p.code(), "162583");
    // The caption joins the link's label prefix and account name with a dash.
    EXPECT_EQ(h.app->totp_caption, "Bank — dave");
}

// A code is shown only under the type that made it, both ways.
TEST(TotpQrPage, SwitchingTheTypeTakesTheShownCodeAway) {
    Page p;
    Harness& h = p.h;
    h.app->totp_secret = kRfcSecret;
    h.click("Generate Code");
    ASSERT_FALSE(p.code().empty());
    ASSERT_TRUE(h.has_item("Expires in 1s"));
    h.click("chip:HOTP");
    // One more frame lets the page drop a code whose type no longer matches the chip.
    h.frame();
    EXPECT_TRUE(p.code().empty());
    EXPECT_FALSE(h.has_item("Expires in 1s"));
    EXPECT_FALSE(h.app->status) << "nor its \"Done\"";
    // The code box itself goes away, not just its text.
    EXPECT_FALSE(h.has_item("totp_code_box"));
    h.click("Generate Code");
    EXPECT_EQ(p.code(), "755224");
    h.click("chip:TOTP");
    h.frame();
    EXPECT_TRUE(p.code().empty());
}

TEST(TotpQrPage, Sha512IsAThirdHashChip) {
    Page p;
    Harness& h = p.h;
    h.app->totp_secret =
        "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA";
    // Eight digits and SHA-512, the third hash after SHA-1 and SHA-256. The code is taken at the
    // fixed time 59.
    h.click("chip:8");
    h.click("chip:SHA-512");
    h.click("Generate Code");
    EXPECT_EQ(p.code(), "90693936");
    EXPECT_EQ(last_log(h), "TOTP (SHA-512) — OK");
    EXPECT_TRUE(h.has_item("Expires in 1s"));
}

TEST(TotpQrPage, ADroppedImageFillsThePageOrListsItsAccounts) {
    Page p;
    Harness& h = p.h;
    drop_files(*h.app, std::vector<std::string>{p.qr_file("one.png", {kTotpLink})});
    ASSERT_TRUE(scanned(h));
    EXPECT_EQ(h.app->totp_secret.view(),
              "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME&algorithm=SHA1&digits=6&period=30");
    // A single account is applied and its code generated at once. oathtool, at the same time 59,
    // gives the reference value.
    EXPECT_EQ(p.code(), peer::run({"/usr/bin/oathtool", "--totp", "-b", "-N", "@59", "JBFHX9CSUMMI2IFV"})
                            .out.substr(0, 6));
    // The scan's entry is second to last because the code generated from it is logged after it.
    // The first 11 characters of each entry are skipped before comparing.
    EXPECT_EQ(h.app->log.at(h.app->log.size() - 2).text.substr(11), "QR scan (file) — OK: 1 account");

    const std::string two = p.qr_file("two.png", {kTotpLink, kHotpLink});
    // The queued answer is what the file dialog opened by "Scan image…" returns.
    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, two, ""});
    h.click("Scan image…");
    ASSERT_TRUE(scanned(h));
    ASSERT_EQ(h.app->totp_accounts.size(), 2u);
    EXPECT_EQ(h.app->status->message, "Found 2 accounts: pick one");
    // Each account is a button with a visible number and label. The "##account1" suffix keeps the
    // ImGui ID unique without showing it.
    h.click("2. Bank — dave · HOTP##account1");
    EXPECT_TRUE(h.app->totp_accounts.empty());
    EXPECT_EQ(h.app->totp_kind, OtpKind::Hotp);
    EXPECT_EQ(p.code(), "162583");

    // A code holding something else says so without showing it.
    drop_files(*h.app, std::vector<std::string>{p.qr_file("wifi.png", {"WIFI:S:home;T:WPA;P:hunter2;;"})});
    ASSERT_TRUE(scanned(h));
    EXPECT_EQ(h.app->status->message, "This QR code holds no one-time-code link");
    EXPECT_EQ(last_log(h), "QR scan (file) — FAILED: This QR code holds no one-time-code link");
    // A file that is not an image fails at decoding, before any QR search.
    drop_files(*h.app, std::vector<std::string>{p.folder.write("notes.txt", "hello")});
    ASSERT_TRUE(scanned(h));
    EXPECT_EQ(h.app->status->message, "Not a PNG or JPEG image");
}

// An export with an account that cannot be used lists it in its place,
// saying why; picking it says so and keeps the list, the other one works.
TEST(TotpQrPage, AnUnusableAccountOfAnExportIsListedAndTheOthersPicked) {
    Page p;
    Harness& h = p.h;
    // The export link comes from a Python script, and a failure prints the script's stderr.
    const auto link = peer::run({"/usr/bin/python3", "-c", testing_data::kMigrationExportScript});
    ASSERT_EQ(link.exit_code, 0) << link.err;
    drop_files(*h.app, std::vector<std::string>{p.qr_file("export.png", {link.out})});
    ASSERT_TRUE(scanned(h));
    ASSERT_EQ(h.app->totp_accounts.size(), 2u);
    const std::string bad =
        "1. Legacy — old · TOTP — cannot be used: it uses MD5, which is not supported##account0";
    ASSERT_TRUE(h.has_item(bad));
    h.click(bad);
    EXPECT_EQ(h.app->status->message,
              "Account 1 (Legacy — old · TOTP) cannot be used: it uses MD5, which is not supported");
    // Picking it leaves the list so the usable account can still be chosen.
    EXPECT_EQ(h.app->totp_accounts.size(), 2u) << "the list stays";
    h.click("2. ACME — alice · TOTP##account1");
    EXPECT_TRUE(h.app->totp_accounts.empty());
    EXPECT_EQ(
        p.code(),
        peer::run({"/usr/bin/oathtool", "--totp", "-b", "-N", "@59", "JBFHX9CSUMMI2IFV"}).out.substr(0, 6));
}

// A scan runs beside the frames: they go on while it works, and its answer
// fills the page when it comes. Of two scans, only the newest is shown.
TEST(TotpQrPage, AScanIsAJobAndTheWindowDrawsMeanwhile) {
    Page p;
    Harness& h = p.h;
    // Workers are held, so jobs queue without running until run_all. This lets the test watch
    // frames while a scan is pending.
    auto held = h.hold_workers();
    const std::string one = p.qr_file("one.png", {kTotpLink});
    const std::string other = p.qr_file("other.png", {kHotpLink});
    drop_files(*h.app, std::vector<std::string>{one});
    h.frames(3);
    EXPECT_EQ(h.app->status->message, "Scanning…");
    EXPECT_TRUE(h.app->totp_scan_job.busy());
    EXPECT_TRUE(h.app->totp_secret.empty());
    // A second drop while the first scan is still pending queues a newer request.
    drop_files(*h.app, std::vector<std::string>{other});
    h.frames(2);
    // Both scans finish here. The page applies only the newer answer, which is the HOTP account.
    held->run_all();
    h.frames(2);
    EXPECT_FALSE(h.app->totp_scan_job.busy());
    EXPECT_EQ(h.app->totp_kind, OtpKind::Hotp) << "the newest scan's account";
    EXPECT_EQ(p.code(), "162583");
    bool older_logged = false;
    // The older answer is still logged, marked as not shown.
    for (const auto& line : h.app->log)
        older_logged |=
            line.text.find("QR scan (file) — OK (earlier request, not shown)") != std::string::npos;
    EXPECT_TRUE(older_logged);
}

TEST(TotpQrPage, AnImageOnTheClipboardIsScanned) {
    Page p;
    Harness& h = p.h;
    // With no clipboard reader installed, the scan stops before any image work.
    h.click("Scan clipboard");
    EXPECT_EQ(h.app->status->message, "No clipboard to read");
    const std::string png = p.qr_file("clip.png", {kHotpLink});
    // The reader returns the PNG file's raw bytes as if they had come from the clipboard.
    h.gui.read_clipboard_png = [&] {
        std::ifstream in(png, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return Result<SecretString>(SecretString(bytes.str()));
    };
    h.click("Scan clipboard");
    EXPECT_EQ(p.code(), "162583");
    // As with a dropped file, the scan entry sits just before the entry for the code it produced.
    EXPECT_EQ(h.app->log.at(h.app->log.size() - 2).text.substr(11), "QR scan (clipboard) — OK: 1 account");
    h.gui.read_clipboard_png = [] { return Result<SecretString>(fail("the clipboard holds no PNG image")); };
    h.click("Scan clipboard");
    // The reader's own error is kept after a fixed prefix.
    EXPECT_EQ(h.app->status->message, "Could not read an image: the clipboard holds no PNG image");
}

TEST(TotpQrPage, TheQrCodeGoesOnHideAfterAMinuteAndWhenThePageIsLeft) {
    Page p;
    Harness& h = p.h;
    h.click("Show QR");
    EXPECT_EQ(h.app->status->message, "Secret required");
    h.app->totp_secret = kTotpLink;
    h.click("Show QR");
    ASSERT_TRUE(h.app->totp_qr.has_value());
    EXPECT_TRUE(h.has_item("totp_qr"));
    EXPECT_EQ(last_log(h), "Show QR — OK");

    // Save: a PNG only the owner reads, which zbarimg reads back.
    const std::string saved = p.folder.file("code.png");
    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, saved, ""});
    h.click("Save PNG");
    h.frames(2);
    struct stat st {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    // Only the owner's read and write bits are set: 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto read = peer::run({"/usr/bin/zbarimg", "-q", "--raw", saved});
    // zbarimg reads the full link back, with the defaults filled in, as shown on screen.
    EXPECT_EQ(read.out,
              "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME&algorithm=SHA1&digits=6&period=30\n");

    h.click("Hide QR");
    EXPECT_FALSE(h.app->totp_qr.has_value());

    // An HOTP link needs a counter that reads.
    h.app->totp_kind = OtpKind::Hotp;
    h.app->totp_counter = "x";
    h.click("Show QR");
    EXPECT_FALSE(h.app->totp_qr.has_value());
    EXPECT_EQ(h.app->status->message, "Invalid counter: digits 0 to 9 only");
    h.app->totp_kind = OtpKind::Totp;

    h.click("Show QR");
    // The QR is still shown after the first wait and gone after the second, which passes the
    // minute the test name gives as the limit.
    h.frame_after(30);
    EXPECT_TRUE(h.app->totp_qr.has_value());
    h.frame_after(31);
    EXPECT_FALSE(h.app->totp_qr.has_value());

    h.click("Show QR");
    // Drawing one frame on another tab is enough to drop the QR. Returning to the tab does not
    // bring it back.
    h.app->tab = Tab::Jwt;
    h.frame();
    h.app->tab = Tab::Totp;
    h.frame();
    EXPECT_FALSE(h.app->totp_qr.has_value());
}

}  // namespace
}  // namespace tessara
