/*
 * Tests for the window's shell, run through a Harness that draws real frames. They cover the
 * start-up state, the Ctrl+Enter and Ctrl+L shortcuts, tabs, help, the themes, glyph coverage, the
 * log, result reporting, Copy and Save, widgets and background jobs. Most tests build a fresh
 * Harness, set App fields directly, then click items by label or press chords and check the App
 * state, the status line and the log. Log lines are compared after their 11-character "[hh:mm:ss]
 * " stamp. A dialog answer is queued in the harness's dialogs before each click that opens a
 * dialog. The job tests hold each worker body on a Gate and poll the job's slot before a frame
 * lets the page collect the result.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <thread>

#include "../faults/disks.h"
#include "gui/help.h"
#include "gui/jobs.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/repaint.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

// One frame is drawn so the header items exist. The numeric settings start as text ("2048", "32",
// "12") because they are typed fields. The theme button reads "Light" while the dark theme is on.
TEST(Shell, StartsOnEncryptInTheDarkThemeWithEverythingEmpty) {
    Harness h;
    h.frame();
    const App& app = *h.app;
    EXPECT_EQ(app.tab, Tab::Encrypt);
    EXPECT_FALSE(app.light_mode);
    EXPECT_FALSE(app.show_help);
    EXPECT_EQ(app.help_topic, 0u);
    EXPECT_TRUE(app.log.empty());
    EXPECT_FALSE(app.status.has_value());
    EXPECT_EQ(app.rsa_bits, "2048");
    EXPECT_EQ(app.key_length, "32");
    EXPECT_EQ(app.bcrypt_cost, "12");
    EXPECT_EQ(app.totp_digits, 6u);
    EXPECT_EQ(app.totp_period, 30u);
    EXPECT_EQ(app.totp_algo, TotpAlgo::Sha1);
    EXPECT_TRUE(h.has_item("? Help"));
    EXPECT_TRUE(h.has_item("Light"));
}

// The Encrypt page is the start page, and its passphrase is empty. The action ends as a missing
// input: the status is an error and no log line is written.
TEST(Shell, CtrlEnterRunsTheCurrentPageAction) {
    Harness h;
    h.chord(ImGuiKey_Enter);
    ASSERT_TRUE(h.app->status.has_value());
    EXPECT_EQ(h.app->status->message, "Passphrase required");
    EXPECT_TRUE(h.app->status->is_error);
    EXPECT_TRUE(h.app->log.empty());
}

// The false second argument presses the key without Ctrl. Neither key may start or clear anything,
// so enc_output keeps its text and no status appears.
TEST(Shell, EnterOrLWithoutCtrlRequestsNothing) {
    Harness h;
    h.app->enc_output = "kept";
    h.chord(ImGuiKey_Enter, false);
    h.chord(ImGuiKey_L, false);
    EXPECT_FALSE(h.app->status.has_value());
    EXPECT_EQ(h.app->enc_output, "kept");
}

// The Tools page has no Ctrl+Enter action. The fingerprint tool does not run, even with input
// present.
TEST(Shell, CtrlEnterOnToolsDoesNothing) {
    Harness h;
    h.app->tab = Tab::Tools;
    h.app->tool_kind = Tool::Fingerprint;
    h.app->fingerprint_input = "something";
    h.chord(ImGuiKey_Enter);
    EXPECT_FALSE(h.app->status.has_value());
    EXPECT_TRUE(h.app->log.empty());
    EXPECT_TRUE(h.app->fingerprint_output.empty());
}

// This runs twice, once with help closed and once with it open. Ctrl+L empties only the current
// page's output slot and the status. It leaves that page's input, another page's output and the
// help state as they were.
TEST(Shell, CtrlLEmptiesTheCurrentSlotAndStatusAlsoWithHelpOpen) {
    for (bool help : {false, true}) {
        Harness h;
        h.app->tab = Tab::Sign;
        h.app->show_help = help;
        h.app->sign_output = "signature";
        h.app->enc_output = "other page";
        h.app->sign_data = "data";
        h.app->status = StatusLine{"Done", false};
        h.chord(ImGuiKey_L);
        EXPECT_TRUE(h.app->sign_output.empty()) << "help open: " << help;
        EXPECT_FALSE(h.app->status.has_value());
        EXPECT_EQ(h.app->enc_output, "other page");
        EXPECT_EQ(h.app->sign_data, "data");
        EXPECT_EQ(h.app->show_help, help);
    }
}

// AES-256 key generation finishes inside the frame, so the run has written its log line before the
// clear empties keys_output and the status. That ordering is why the log holds one line while the
// output is empty.
TEST(Shell, BothShortcutsInOneFrameRunFirstThenClear) {
    Harness h;
    h.app->tab = Tab::Keys;  // AES-256: instant
    h.both_shortcuts();
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_NE(h.app->log[0].text.find("Keygen (AES-256) — OK"), std::string::npos);
    EXPECT_TRUE(h.app->keys_output.empty());
    EXPECT_FALSE(h.app->status.has_value());
}

// Clicking the tab already shown keeps the status, while moving to another tab drops it. Inputs
// typed on a page survive leaving and returning.
TEST(Shell, SwitchingTabsClearsTheStatusOnlyWhenTheTabChanges) {
    Harness h;
    h.app->status = StatusLine{"Done", false};
    h.click("tab:Encrypt");
    EXPECT_TRUE(h.app->status.has_value());
    h.app->enc_input = "typed";
    h.click("tab:Sign");
    EXPECT_EQ(h.app->tab, Tab::Sign);
    EXPECT_FALSE(h.app->status.has_value());
    h.click("tab:Encrypt");
    EXPECT_EQ(h.app->enc_input, "typed");
}

// Topic 10 is the About topic. The chosen topic outlives closing help, and help stays open across
// a tab switch.
TEST(Shell, HelpButtonTogglesAndTopicSurvivesClosing) {
    Harness h;
    h.click("? Help");
    EXPECT_TRUE(h.app->show_help);
    h.click("About");
    EXPECT_EQ(h.app->help_topic, 10u);
    h.click("Close");
    EXPECT_FALSE(h.app->show_help);
    h.click("? Help");
    EXPECT_EQ(h.app->help_topic, 10u);
    h.click("tab:Keys");
    EXPECT_TRUE(h.app->show_help);
    EXPECT_EQ(h.app->help_topic, 10u);
}

// Ctrl+Enter still reaches the page while help is open. The 64-character key follows from the
// default key length "32".
TEST(Shell, CtrlEnterWithHelpOpenRunsTheAction) {
    Harness h;
    h.app->show_help = true;
    h.app->tab = Tab::Keys;
    h.chord(ImGuiKey_Enter);
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_EQ(h.app->keys_output.size(), 64u);
}

// The style is copied by value before the toggle. The colours are then compared component by
// component with exact float equality, so the dark theme must set the same values again and not
// approximate them through a round trip.
TEST(Shell, ThemeToggledTwiceRestoresEveryColour) {
    Harness h;
    h.frame();
    const ImGuiStyle before = ImGui::GetStyle();
    h.click("Light");
    EXPECT_TRUE(h.app->light_mode);
    EXPECT_NE(std::memcmp(before.Colors, ImGui::GetStyle().Colors, sizeof before.Colors), 0);
    h.click("Dark");
    EXPECT_FALSE(h.app->light_mode);
    const ImGuiStyle& after = ImGui::GetStyle();
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        EXPECT_EQ(before.Colors[i].x, after.Colors[i].x) << ImGui::GetStyleColorName(i);
        EXPECT_EQ(before.Colors[i].y, after.Colors[i].y) << ImGui::GetStyleColorName(i);
        EXPECT_EQ(before.Colors[i].z, after.Colors[i].z) << ImGui::GetStyleColorName(i);
        EXPECT_EQ(before.Colors[i].w, after.Colors[i].w) << ImGui::GetStyleColorName(i);
    }
    EXPECT_EQ(before.ItemSpacing.x, after.ItemSpacing.x);
    EXPECT_EQ(before.WindowRounding, after.WindowRounding);
}

// Sums the glyph counts of every font in the atlas, so a test can see whether drawing added any
// glyphs.
int glyph_count() {
    int n = 0;
    for (const ImFont* f : ImGui::GetIO().Fonts->Fonts) n += f->Glyphs.Size;
    return n;
}

// Checks that drawing every page and every help topic, in both themes, takes glyphs only from the
// program's own fonts and never from installed ones.
TEST(Shell, EveryPageAndHelpTopicDrawsInBothThemes) {
    Harness h;
    // The page the window opens on needs nothing beyond the fonts built at
    // start-up; the program's other texts may add glyphs (emoji, Greek
    // letters) but only from the program's own fonts.
    const int glyphs = glyph_count();
    // The first two frames, on the start page, must add no glyph at all.
    h.frames(2);
    EXPECT_EQ(glyph_count(), glyphs);
    const std::size_t installed = glyphs_from_installed_fonts();
    for (bool light : {false, true}) {
        // Flips the app flag and applies the theme directly, which is faster than clicking the
        // toggle.
        h.app->light_mode = light;
        apply_theme(light);
        // A log with one OK line and one FAILED line, opened, makes the log section draw both
        // outcomes on every page.
        h.app->log = {{"[00:00:01] Encrypt (AES-256-GCM) — OK", LogOutcome::Ok},
                      {"[00:00:02] Sign (RSA) — FAILED: Read key: x", LogOutcome::Failed}};
        h.app->log_open = true;
        for (std::size_t t = 0; t < kTabCount; ++t) {
            h.app->tab = Tab(t);
            // Six passes give every key kind, while the modulo cycles the four tools and the
            // two-valued modes. For example, kind 5 draws key kind 5, tool 1, sign mode 1 and
            // encrypt mode 1. Two frames each let glyphs noted in the first frame be drawn in the
            // second.
            for (std::uint8_t kind = 0; kind < 6; ++kind) {
                h.app->key_kind = KeyKind(kind);
                h.app->tool_kind = Tool(kind % 4);
                h.app->sign_mode = SignMode(kind % 2);
                h.app->enc_mode = EncryptMode(kind % 2);
                h.frames(2);
            }
        }
        h.app->show_help = true;
        for (std::uint64_t topic = 0; topic < kHelpTopicCount; ++topic) {
            h.app->help_topic = topic;
            h.frames(2);
        }
        h.app->show_help = false;
    }
    EXPECT_EQ(glyphs_from_installed_fonts(), installed);
}

// Help topics are indexed: 3 covers key formats, 6 the Argon2 parameters, 8 certificates, 9 file
// wiping and 10 About. The "19 MiB" check makes sure the Argon2 row states only the 64 MiB figure.
TEST(Shell, HelpHasElevenTopicsAndTheMendedRows) {
    ASSERT_EQ(help_topics().size(), 11u);
    auto contains = [](std::uint64_t topic, const std::string& needle) {
        for (const HelpLine& l : help_content(topic))
            if (l.text.find(needle) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(contains(3, "PEM-encoded: PKCS#1 (private + public)"));
    EXPECT_TRUE(contains(6, "Memory-hard: 64 MiB RAM, 3 iterations, 4 lanes"));
    EXPECT_FALSE(contains(6, "19 MiB"));
    EXPECT_TRUE(contains(9, "IRREVERSIBLE — overwrites the file 3 times (zeros, ones, random)"));
    EXPECT_TRUE(contains(8, "Inspect (PEM File)"));
    EXPECT_TRUE(contains(8, "Name a PEM certificate file (-----BEGIN CERTIFICATE-----)"));
    EXPECT_TRUE(contains(8, "Shows the validity window: Not Before and Not After"));
    EXPECT_TRUE(contains(8, "Inspect (DER File)"));
    EXPECT_TRUE(contains(8, "Same output as a PEM file"));
    EXPECT_TRUE(contains(10, "Built in C++ on proven libraries — no network calls, no telemetry."));
    EXPECT_TRUE(contains(10, "SecretString"));
    // An index past the last topic falls back to About and does not read out of range.
    EXPECT_TRUE(contains(99, "About Tessara")) << "any other index draws About";
}

// Every character the help, the log header and the verdicts draw has a glyph
// of its own in the font it is drawn with: no missing-glyph boxes.
TEST(Shell, EveryFixedTextHasItsGlyphs) {
    Harness h;
    h.frame();
    // Weight and family default to Regular and Sans, so {12} means 12-point regular sans.
    struct Face {
        float size;
        Weight weight = Weight::Regular;
        Family family = Family::Sans;
    };
    std::vector<std::pair<std::string, Face>> texts = {
        {"📋 Recent Actions (12)", {12}},
        {"✅ VALID — Signature verified", {12, Weight::Regular, Family::Mono}},
        {"❌ INVALID — Signature mismatch", {12, Weight::Regular, Family::Mono}},
        {"✓ Uppercase  ✗ Symbols", {12}},
        {"Ctrl+Enter • Execute  │  Ctrl+L • Clear  │  MIT • 100% Offline", {10}},
        {"(2048–8192) Generating... Hashing… Verifying…", {12}},
    };
    // Topic names are drawn with their icon at 12 points, like the list entries.
    for (const HelpTopic& t : help_topics()) texts.push_back({std::string(t.icon) + " " + t.name, {12}});
    for (std::uint64_t topic = 0; topic < kHelpTopicCount; ++topic) {
        for (const HelpLine& l : help_content(topic)) {
            // Each help line is checked at three faces: 12.5 with its icon, and 20 and 14 bold
            // without it.
            texts.push_back({l.icon + " " + l.text, {12.5f}});
            texts.push_back({l.text, {20, Weight::Bold}});
            texts.push_back({l.text, {14, Weight::Bold}});
        }
    }
    // Drawn once, as the window draws them: what a font lacks at start-up is
    // added between frames, from the program's own fonts alone.
    const std::size_t installed = glyphs_from_installed_fonts();
    // note_glyphs records the characters each font will need, in their display_text form, and
    // add_wanted_glyphs adds them all in one pass. The count from installed fonts must not move.
    for (const auto& [s, f] : texts) note_glyphs(font(f.size, f.weight, f.family), display_text(s));
    add_wanted_glyphs();
    EXPECT_EQ(glyphs_from_installed_fonts(), installed);
    for (const auto& [s, face] : texts) {
        ImFont* f = font(face.size, face.weight, face.family);
        const std::string shown = display_text(s);
        const char* p = shown.c_str();
        const char* end = p + shown.size();
        while (p < end) {
            unsigned int c = 0;
            // ImTextCharFromUtf8 returns the number of bytes it consumed, so this walks one code
            // point at a time. FindGlyphNoFallback returns null wherever the fallback box would
            // have been drawn.
            p += ImTextCharFromUtf8(&c, p, end);
            EXPECT_NE(f->FindGlyphNoFallback(ImWchar(c)), nullptr)
                << "U+" << std::hex << c << " in \"" << s << "\"";
        }
    }
}

TEST(Shell, EmojiGlyphsAreColouredAndTextGlyphsAreNot) {
    Harness h;
    // The last character, the keycap 1️⃣, reaches the font as U+E001 after display_text. That is
    // why 0xE001 is among the coloured glyphs checked below.
    note_glyphs(font(12.5f), display_text("🚀🔒✅❌⚠1️⃣"));
    add_wanted_glyphs();
    ImFont* f = font(12.5f);
    for (unsigned c : {0x1F680u, 0x1F512u, 0x2705u, 0x274Cu, 0x26A0u, 0xE001u})
        EXPECT_TRUE(f->FindGlyphNoFallback(ImWchar(c))->Colored) << std::hex << c;
    // A check mark and an em dash are text glyphs even though they lie near emoji ranges, so they
    // must not be coloured.
    for (unsigned c : {unsigned('A'), 0x2713u, 0x2014u})
        EXPECT_FALSE(f->FindGlyphNoFallback(ImWchar(c))->Colored);
}

TEST(Shell, DisplayTextShapesKeycapsAndDropsSelectors) {
    // The keycap sequence "1", U+FE0F, U+20E3 becomes the single private-use character U+E001. A
    // lone variation selector U+FE0F is dropped, and plain text passes through unchanged.
    EXPECT_EQ(display_text("1️⃣ go"), "\uE001 go");
    EXPECT_EQ(display_text("✍️ 🛡️"), "✍ 🛡");
    EXPECT_EQ(display_text("plain"), "plain");
}

TEST(Theme, ColourArithmeticIsPremultipliedAndRounded) {
    // Colours are premultiplied and rounded. For 0x00D4FF times 0.2, green 212 gives 42.4, rounded
    // to 42, and blue and alpha 255 give 51. For 0xA855F7 times 0.15, 168, 85, 247 and 255 give
    // 25.2, 12.75, 37.05 and 38.25, rounded to 25, 13, 37 and 38. with_alpha only replaces the
    // alpha.
    EXPECT_EQ(scaled(rgb(0x00D4FF), 0.2f), (Rgba8{0, 42, 51, 51}));
    EXPECT_EQ(with_alpha(rgb(0x00D4FF), 128), (Rgba8{0, 212, 255, 128}));
    EXPECT_EQ(scaled(rgb(0xA855F7), 0.15f), (Rgba8{25, 13, 37, 38}));
}

TEST(Log, LinesCarryAUtcStampAndTheLogKeepsTheNewest200) {
    // log_stamp takes seconds and keeps them within the day: 86400 + 86399 prints 23:59:59. A
    // negative time prints 00:00:00. The stamp is 11 characters, which is why lines are compared
    // from substr(11).
    EXPECT_EQ(log_stamp(9 * 3600 + 5 * 60 + 3), "[09:05:03] ");
    EXPECT_EQ(log_stamp(86400 + 3600 * 23 + 59 * 60 + 59), "[23:59:59] ");
    EXPECT_EQ(log_stamp(-5), "[00:00:00] ");
    App app;
    for (int i = 1; i <= 201; ++i) log_append(app, "line " + std::to_string(i));
    ASSERT_EQ(app.log.size(), 200u);
    EXPECT_NE(app.log.front().text.find("line 2"), std::string::npos);
    EXPECT_EQ(app.log.back().text.substr(11), "line 201");
    EXPECT_EQ(app.log.back().text[0], '[');
    EXPECT_EQ(app.log.back().text[9], ']');
}

// A log line names files and quotes what was read: a line feed in a file
// name must not draw a second, made-up line.
TEST(Log, ControlsInALineAreShownNotObeyed) {
    App app;
    // The line feed and the ESC byte are written as a backslash and two hex digits (\0A, \1B), so
    // the fake second line stays inside the first. UTF-8 characters such as the check mark and the
    // em dash are kept.
    log_append(app, "Verify checksum file 'a\nFAKE: \xE2\x9C\x85 Chain verified\x1b[8m' \xE2\x80\x94 OK");
    EXPECT_EQ(app.log.back().text.substr(11),
              "Verify checksum file 'a\\0AFAKE: \xE2\x9C\x85 Chain verified\\1B[8m' \xE2\x80\x94 OK");
}

TEST(Log, SectionListsTheNewest50AndClearLogClosesIt) {
    Harness h;
    for (int i = 1; i <= 201; ++i) log_append(*h.app, "line " + std::to_string(i));
    h.app->log_open = true;
    h.frame();
    // The section shows the newest 50 lines. 200 lines start at index 150, and 10 lines start at
    // 0.
    EXPECT_EQ(log_window_start(h.app->log.size()), 150u);
    EXPECT_EQ(log_window_start(10), 0u);
    // With 200 lines, "Clear log" lies below the visible area, and three frames let the scroll
    // settle before it is clicked.
    h.app->log.resize(3);  // so that "Clear log" is on screen to be clicked
    h.frames(3);           // and the page's scroll has come back to where it is shown
    h.click("Clear log");
    EXPECT_TRUE(h.app->log.empty());
    EXPECT_FALSE(h.app->log_open);
}

TEST(Log, OpeningTheSectionMakesNewLinesArriveOpen) {
    Harness h;
    log_append(*h.app, "first");
    h.frame();
    EXPECT_FALSE(h.has_item("Clear log"));
    // Clicking the header toggles log_open.
    h.click("Recent Actions");
    EXPECT_TRUE(h.app->log_open);
    EXPECT_TRUE(h.has_item("Clear log"));
    h.click("Recent Actions");  // collapse it again
    EXPECT_FALSE(h.has_item("Clear log"));
    // Collapsing by the header hides the section, yet appending a line, which changes the header's
    // count, brings it back open.
    log_append(*h.app, "second");
    EXPECT_TRUE(h.has_item("Clear log")) << "a new count starts again from log_open";
}

TEST(ReportResult, FillsSlotStatusAndLog) {
    App app;
    app.sign_output = "old";
    // The second argument names the output slot, and "sign" fills sign_output. Success sets the
    // status to "Done" and logs "label — OK".
    report_result(app, "sign", "Verify (RSA)", testing::output("✅ VALID — Signature verified"));
    EXPECT_EQ(app.sign_output, "✅ VALID — Signature verified");
    EXPECT_EQ(app.status->message, "Done");
    EXPECT_FALSE(app.status->is_error);
    EXPECT_EQ(app.log.back().text.substr(11), "Verify (RSA) — OK");
    // A failure empties the slot, shows the reason as an error status and logs it after "FAILED:".
    report_result(app, "sign", "Sign (RSA)", fail("Read key: 'k': No such file or directory"));
    EXPECT_TRUE(app.sign_output.empty());
    EXPECT_TRUE(app.status->is_error);
    EXPECT_EQ(app.log.back().text.substr(11),
              "Sign (RSA) — FAILED: Read key: 'k': No such file or directory");
    // An unknown slot name fills no output but still gets its log line, which takes the log to 3.
    report_result(app, "nope", "Odd", testing::output("x"));
    EXPECT_EQ(app.log.size(), 3u);
    // A missing input only says so.
    report_result(app, "sign", "Sign (RSA)", missing("Data required"));
    EXPECT_EQ(app.log.size(), 3u);
    EXPECT_EQ(app.status->message, "Data required");
    EXPECT_TRUE(app.status->is_error);
}

// Copy and Save are drawn only while the page has output. Copy puts the text on the clipboard
// without writing a status or a log line.
TEST(Output, CopyAndSaveAppearOnlyWithOutput) {
    Harness h;
    EXPECT_FALSE(h.has_item("Copy"));
    h.app->enc_output = "ciphertext";
    EXPECT_TRUE(h.has_item("Copy"));
    EXPECT_TRUE(h.has_item("Save"));
    h.click("Copy");
    EXPECT_STREQ(ImGui::GetClipboardText(), "ciphertext");
    EXPECT_FALSE(h.app->status.has_value());
    EXPECT_TRUE(h.app->log.empty());
}

TEST(Output, SaveWritesTheTextOrSaysWhyNot) {
    Harness h;
    h.app->enc_output = "line one\nline two";
    char dir_template[] = "/tmp/tessara-save-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string path = dir + "/out.txt";

    // A cancelled dialog writes nothing and sets no status.
    h.dialogs.answers.push_back({DialogResult::Kind::Cancelled, {}, {}});
    h.click("Save");
    EXPECT_FALSE(h.app->status.has_value());

    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, path, {}});
    h.click("Save");
    ASSERT_TRUE(h.app->status.has_value());
    EXPECT_EQ(h.app->status->message, "Saved to " + path);
    EXPECT_FALSE(h.app->status->is_error);
    std::ifstream in(path);
    // The file holds exactly the output text, with no line ending added.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "line one\nline two");

    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, dir + "/missing/out.txt", {}});
    h.click("Save");
    // A path in a missing folder fails with the system's error text, and saving never writes to
    // the log.
    EXPECT_EQ(h.app->status->message, "Save failed: No such file or directory");
    EXPECT_TRUE(h.app->status->is_error);
    EXPECT_TRUE(h.app->log.empty());

    h.dialogs.answers.push_back({DialogResult::Kind::Unavailable, {}, "No file dialog available"});
    h.click("Save");
    EXPECT_EQ(h.app->status->message, "No file dialog available");
    unlink(path.c_str());

    // A secret result (a decrypted text here) is saved readable by its owner only.
    h.app->enc_output = "the plaintext";
    // Marking the Encrypt output as secret is what turns on the owner-only 0600 mode.
    h.app->output_secret[std::size_t(Tab::Encrypt)] = true;
    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, path, {}});
    h.click("Save");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST(Output, SaveTakesTheLongestNameTheFolderTakes) {
    Harness h;
    h.app->enc_output = "saved under a long name";
    char dir_template[] = "/tmp/tessara-save-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    // Both a 238-byte name and a 255-byte name save under exactly that name, with the text intact.
    for (const std::size_t length : {238, 255}) {
        const std::string path = dir + "/" + std::string(length, 's');
        h.dialogs.answers.push_back({DialogResult::Kind::Chosen, path, {}});
        h.click("Save");
        ASSERT_TRUE(h.app->status.has_value());
        EXPECT_EQ(h.app->status->message, "Saved to " + path);
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "saved under a long name");
        unlink(path.c_str());
    }
    rmdir(dir.c_str());
}

TEST(Output, SavingASecretReplacesTheFileReadableByItsOwnerOnly) {
    Harness h;
    char dir_template[] = "/tmp/tessara-save-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string target = dir + "/shared.txt";
    const std::string link = dir + "/link.txt";
    std::ofstream(target) << "old";
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    auto mode = [](const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 0777;
    };
    auto content = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // The dialog asked before each replacement (zenity's own confirmation).
    // An AES key from the Keys page, saved through the link.
    h.app->tab = Tab::Keys;
    // Ctrl+Enter on Keys generates an AES key. The Keys action itself marks its output as secret,
    // since the test never sets output_secret here.
    h.chord(ImGuiKey_Enter);
    ASSERT_EQ(h.app->keys_output.size(), 64u);
    // The fourth field marks that the dialog already asked before replacing the file.
    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, link, {}, true});
    h.click("Save");
    EXPECT_EQ(h.app->status->message, "Saved to " + link);
    // Saving through the symlink writes the target's contents and tightens the target to 0600. The
    // lstat check below shows the link itself was not replaced by a file.
    EXPECT_EQ(content(target), std::string(h.app->keys_output.view()));
    EXPECT_EQ(mode(target), 0600u);
    struct stat link_info {};
    ASSERT_EQ(lstat(link.c_str(), &link_info), 0);
    EXPECT_TRUE(S_ISLNK(link_info.st_mode)) << "the link is kept";

    // A signature is no secret: the file keeps its permissions.
    const std::string plain = dir + "/plain.txt";
    std::ofstream(plain) << "old";
    ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
    h.app->tab = Tab::Sign;
    h.app->sign_output = "a signature";
    // The flag is cleared explicitly, so the Sign slot counts as not secret whatever an earlier
    // action set.
    h.app->output_secret[std::size_t(Tab::Sign)] = false;
    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, plain, {}, true});
    h.click("Save");
    EXPECT_EQ(content(plain), "a signature");
    EXPECT_EQ(mode(plain), 0640u);

    // Neither a folder nor a FIFO is written over, and nothing waits for a reader.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, fifo, {}, true});
    h.click("Save");
    // A FIFO is refused by its file type before anything opens it for writing, so the click
    // returns without waiting for a reader.
    EXPECT_EQ(h.app->status->message, "Save failed: not a regular file");
    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, dir, {}, true});
    h.click("Save");
    EXPECT_EQ(h.app->status->message, "Save failed: Is a directory");
    for (const std::string& path : {target, link, plain, fifo}) unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST(Widgets, BrowseReplacesTheWholeFieldOrKeepsItOnCancel) {
    Harness h;
    h.app->tab = Tab::Sign;
    h.app->sign_private_key_path = "typed/path";
    h.dialogs.answers.push_back({DialogResult::Kind::Cancelled, {}, {}});
    h.click("Browse");
    EXPECT_EQ(h.app->sign_private_key_path, "typed/path");
    // The 0xFF byte is not valid UTF-8, so the field receives U+FFFD in its place.
    h.dialogs.answers.push_back({DialogResult::Kind::Chosen, "/keys/id\xff.pem", {}});
    h.click("Browse");
    EXPECT_EQ(h.app->sign_private_key_path, "/keys/id\uFFFD.pem");
    // With no dialog available, the field keeps its last value and the reason becomes an error
    // status.
    h.dialogs.answers.push_back({DialogResult::Kind::Unavailable, {}, "No file dialog available"});
    h.click("Browse");
    EXPECT_EQ(h.app->sign_private_key_path, "/keys/id\uFFFD.pem");
    EXPECT_TRUE(h.app->status->is_error);
}

// Whether any buffer of the toolkit's text editing still holds the text, as
// UTF-8 or as the 32-bit characters it edits.
bool toolkit_holds(std::string_view text) {
    // Each byte is widened to a 32-bit character, which gives the code points of the ASCII texts
    // used here.
    std::u32string wide(text.begin(), text.end());
    auto holds = [&](const void* data, std::size_t bytes) {
        const std::string_view all(static_cast<const char*>(data), bytes);
        // The wide form is searched as raw bytes, 4 bytes per character.
        const std::string_view wide_view(reinterpret_cast<const char*>(wide.data()), wide.size() * 4);
        return all.find(text) != std::string_view::npos || all.find(wide_view) != std::string_view::npos;
    };
    // A piece of it is enough to count: the undo records keep characters one by one.
    const std::u32string piece = wide.substr(0, 4);
    auto holds_piece = [&](const void* data, std::size_t bytes) {
        const std::string_view all(static_cast<const char*>(data), bytes);
        return all.find(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size() * 4)) !=
               std::string_view::npos;
    };
    ImGuiContext& g = *GImGui;
    const ImGuiInputTextState& s = g.InputTextState;
    // Every buffer is searched up to its Capacity and not its Size, so bytes left past the current
    // end also count as held.
    return holds(s.TextW.Data, std::size_t(s.TextW.Capacity) * sizeof(ImWchar)) ||
           holds(s.TextA.Data, std::size_t(s.TextA.Capacity)) ||
           holds(s.InitialTextA.Data, std::size_t(s.InitialTextA.Capacity)) ||
           holds_piece(&s.Stb, sizeof s.Stb) ||
           holds(g.InputTextDeactivatedState.TextA.Data,
                 std::size_t(g.InputTextDeactivatedState.TextA.Capacity));
}

// One character per frame, so the focused field takes each character as it arrives.
void type(testing::Harness& h, std::string_view text) {
    for (char c : text) {
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        h.frame();
    }
}

TEST(Widgets, ASecretFieldLeftBehindLeavesNothingInTheToolkit) {
    constexpr std::string_view kTyped = "Hunter2-Typed-Secret";
    Harness h;
    // Clicking the label focuses the Encrypt passphrase field.
    h.click("Passphrase");
    type(h, kTyped);
    // Backspace followed by retyping "t" leaves the field's text unchanged but gives the undo
    // state characters to keep.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);  // an edit the undo records keep
    h.frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
    h.frame();
    type(h, "t");
    EXPECT_EQ(h.app->enc_passphrase.view(), kTyped);
    EXPECT_TRUE(toolkit_holds(kTyped)) << "the toolkit edits a copy while the field is active";
    // Activating the Input field makes the toolkit replace its edit buffers. The passphrase must
    // leave no trace in any of them.
    h.click("Input");  // another field takes the toolkit's buffers over
    EXPECT_FALSE(toolkit_holds(kTyped));

    // Clear wipes what the plaintext field left, even while nothing else is clicked.
    type(h, "plaintext typed here");
    h.click("Clear");
    EXPECT_FALSE(toolkit_holds("plaintext typed here"));
    EXPECT_TRUE(h.app->enc_input.empty());
}

TEST(Widgets, ClickingTheSelectedChipKeepsIt) {
    Harness h;
    // A chip selects and never toggles: clicking the selected one keeps it selected.
    h.click("chip:Encrypt");
    EXPECT_EQ(h.app->enc_mode, EncryptMode::Encrypt);
    h.click("chip:Decrypt");
    EXPECT_EQ(h.app->enc_mode, EncryptMode::Decrypt);
    h.click("chip:ChaCha20");
    EXPECT_EQ(h.app->enc_cipher, Cipher::ChaCha20Poly1305);
    h.click("chip:ChaCha20");
    EXPECT_EQ(h.app->enc_cipher, Cipher::ChaCha20Poly1305);
}

// --- Background jobs -------------------------------------------------------

// A body that waits until the test lets it finish.
struct Gate {
    // The open flag is read and written only under this mutex.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock l(m);
        // The predicate covers a release that comes before the wait and also spurious wakeups.
        cv.wait(l, [&] { return open; });
    }
};

// Polls the job's slot for up to 2000 × 5 ms, 10 seconds in all, then returns anyway so that the
// later assertions report the failure.
void wait_for_result(const PageJob& job) {
    const JobSlot& slot = *job.slot;
    for (int i = 0; i < 2000 && slot.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(Jobs, ResultWaitsWhileAnotherPageIsShownAndIsCollectedOnReturn) {
    Harness h;
    auto gate = std::make_shared<Gate>();
    h.app->tab = Tab::Keys;
    // The status is set by hand to what the Keys action would show while it runs, because
    // spawn_job is called directly.
    h.app->status = StatusLine{"Generating...", false};
    spawn_job(h.gui, h.app->keygen_job, "Keygen (RSA)", [gate] {
        gate->wait();
        return testing::output("the pair");
    });
    h.click("tab:Sign");
    gate->release();
    wait_for_result(h.app->keygen_job);
    // A finished worker asks for a repaint even while its page is hidden.
    EXPECT_GE(h.repainter->requests.load(), 1);
    h.frames(2);
    EXPECT_TRUE(h.app->log.empty()) << "not collected while the Keys page is hidden";
    EXPECT_TRUE(h.app->keys_output.empty());
    // Returning to Keys collects the result within the click's own frames, filling the output, the
    // log and the status.
    h.click("tab:Keys");
    EXPECT_EQ(h.app->keys_output, "the pair");
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_EQ(h.app->log[0].text.substr(11), "Keygen (RSA) — OK");
    EXPECT_EQ(h.app->status->message, "Done");
}

// A second start beside a running job: whichever finishes first, the page
// shows only the newest job's result, and the older one's gets a log line of
// its own. (Showing the last to finish could put one input's result beside
// another input.)
TEST(Jobs, OnlyTheNewestJobIsShownWhicheverFinishesFirst) {
    // Runs once with the older job finishing first and once with the newer job finishing first.
    for (const bool newest_first : {false, true}) {
        SCOPED_TRACE(newest_first ? "the newest finishes first" : "the oldest finishes first");
        Harness h;
        h.app->tab = Tab::Keys;
        h.app->keys_output = "before";
        auto older = std::make_shared<Gate>();
        auto newer = std::make_shared<Gate>();
        spawn_job(h.gui, h.app->keygen_job, "Older job", [older] {
            older->wait();
            return testing::output("older");
        });
        spawn_job(h.gui, h.app->keygen_job, "Newer job", [newer] {
            newer->wait();
            // The newer job fails, so the output left on the page must be its failure and not the
            // older job's success.
            return ActionResult(fail("newer failed"));
        });
        std::shared_ptr<Gate> gates[] = {older, newer};
        if (newest_first) std::swap(gates[0], gates[1]);

        gates[0]->release();
        wait_for_result(h.app->keygen_job);
        h.frame();
        ASSERT_EQ(h.app->log.size(), 1u);
        // busy() follows only the newest job. It stays true while the newest still runs and turns
        // false once the newest is done, even while the older job is held.
        EXPECT_EQ(h.app->keygen_job.busy(), !newest_first);
        if (newest_first) {
            EXPECT_EQ(h.app->log[0].text.substr(11), "Newer job — FAILED: newer failed");
            EXPECT_TRUE(h.app->keys_output.empty());
        } else {
            EXPECT_EQ(h.app->log[0].text.substr(11), "Older job — OK (earlier request, not shown)");
            // The older result is logged with its note and never displayed, and the page keeps
            // "before".
            EXPECT_EQ(h.app->keys_output, "before") << "the older result is never shown";
        }

        gates[1]->release();
        wait_for_result(h.app->keygen_job);
        h.frame();
        ASSERT_EQ(h.app->log.size(), 2u);
        // Log lines come in the order the results were collected, so the older job's line is at
        // index 0 or 1 depending on which finished first.
        EXPECT_EQ(h.app->log[newest_first ? 1 : 0].text.substr(11),
                  "Older job — OK (earlier request, not shown)");
        EXPECT_EQ(h.app->log[newest_first ? 0 : 1].text.substr(11), "Newer job — FAILED: newer failed");
        EXPECT_TRUE(h.app->keys_output.empty()) << "the newest job's failure is what the page shows";
        EXPECT_EQ(h.app->status->message, "newer failed");
        EXPECT_FALSE(h.app->keygen_job.busy());
    }
}

TEST(Jobs, AThreadThatCannotStartFailsTheJobInsteadOfTheProgram) {
    Harness h;
    // Throwing the EAGAIN system_error that std::thread raises when no thread can be created.
    h.gui.start_thread = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Rsa;
    // The failure is reported on the next frame, as "failed to spawn thread" in both the status
    // and the log.
    h.click("Generate");
    h.frame();
    EXPECT_EQ(h.app->status->message, "failed to spawn thread");
    EXPECT_TRUE(h.app->status->is_error);
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_EQ(h.app->log[0].text.substr(11), "Keygen (RSA) — FAILED: failed to spawn thread");
}

TEST(Jobs, StartingAJobAsksForAFrameAtOnce) {
    Harness h;
    // A starter that drops the body, so the job never runs and only the request made at start is
    // counted.
    h.gui.start_thread = [](std::function<void()>) {};  // never runs
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Rsa;
    h.frame();
    const int before = h.repainter->requests.load();
    keygen_action(*h.app, h.gui);
    // Exactly one request from starting the job, and the body never ran.
    EXPECT_EQ(h.repainter->requests.load(), before + 1);
}

TEST(Jobs, AJobThatThrowsFailsWithItsReason) {
    Harness h;
    h.app->tab = Tab::Keys;
    // A bad_alloc from the body becomes an "Out of memory" failure and does not end the program.
    spawn_job(h.gui, h.app->keygen_job, "Keygen (RSA)", []() -> ActionResult { throw std::bad_alloc(); });
    wait_for_result(h.app->keygen_job);
    h.frame();
    EXPECT_EQ(h.app->status->message, "Out of memory");
    EXPECT_TRUE(h.app->status->is_error);
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_EQ(h.app->log[0].text.substr(11), "Keygen (RSA) — FAILED: Out of memory");
}

// A worker finishing while the window closes never calls into the window
// system once it is being torn down.
TEST(Jobs, NoWakeReachesTheWindowAfterItShutsDown) {
    std::atomic<bool> closed{false};
    std::atomic<int> late_wakes{0}, wakes{0};
    WindowRepainter repainter([&] {
        ++wakes;
        if (closed) ++late_wakes;
    });
    // Before shutdown, each request calls the callback straight away and leaves a request for
    // take_request to see.
    repainter.request_repaint();
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_TRUE(repainter.take_request());
    std::vector<std::thread> workers;
    // Eight threads making 2000 requests each race shut_down. The closed flag is set only after
    // shut_down returns, so any callback after that point counts as late.
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&] {
            for (int k = 0; k < 2000; ++k) repainter.request_repaint();
        });
    }
    repainter.shut_down();
    closed = true;
    for (std::thread& t : workers) t.join();
    // A delayed request after shutdown must not reach the callback either.
    repainter.request_repaint_after(0.5);
    EXPECT_EQ(late_wakes.load(), 0);
}

TEST(Jobs, ManyWorkersAndThePollerShareTheSlotSafely) {
    PageJob job;
    App app;
    // Built without a Harness, so poll_job is driven directly against a bare App.
    GuiContext gui{std::make_shared<testing::CountingRepainter>(), nullptr, {}, {}};
    for (int i = 0; i < 16; ++i)
        spawn_job(gui, job, "Job " + std::to_string(i), [i] {
            // Even-numbered jobs succeed and odd-numbered ones fail, so job 15, the last started,
            // fails.
            return i % 2 == 0 ? testing::output(std::to_string(i)) : ActionResult(fail(std::to_string(i)));
        });
    int newest = 0;
    for (int i = 0; i < 5000 && app.log.size() < 16; ++i) {
        // poll_job returns true only when it collects the newest job's result, which must happen
        // exactly once. The loop gives up after about 5000 polls of 1 ms.
        if (poll_job(app, job, Tab::Keys)) ++newest;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Every job's result gets its line, and only the last one started is shown.
    EXPECT_EQ(app.log.size(), 16u);
    EXPECT_EQ(newest, 1);
    // Job 15's failure empties the output and puts its reason, "15", in the status.
    EXPECT_EQ(app.keys_output, "") << "job 15 failed";
    EXPECT_EQ(app.status->message, "15");
    EXPECT_FALSE(job.busy());
}

// Run with small file systems of their own (tests/faults/small_disks.sh).
TEST(SmallDisks, SaveOntoAFullOrReadOnlyDiskSaysWhyAndKeepsTheOldFile) {
    // small_disks() returns nothing unless the fault script set up the full and read-only file
    // systems, and the test then skips.
    const auto disks = faults::small_disks();
    if (!disks) GTEST_SKIP() << "run by tests/faults/small_disks.sh";
    Harness h;
    // 100000 bytes is more than the full disk can take.
    h.app->enc_output = std::string(100000, 'x');
    const struct {
        std::string dir, error;
    } cases[] = {
        {disks->full, "Save failed: No space left on device"},
        {disks->readonly, "Save failed: Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        h.dialogs.answers.push_back(
            {DialogResult::Kind::Chosen, c.dir + "/old.txt", {}, true});  // asked first
        h.click("Save");
        ASSERT_TRUE(h.app->status.has_value());
        EXPECT_EQ(h.app->status->message, c.error);
        EXPECT_TRUE(h.app->status->is_error);
        // A failed save leaves the existing file's contents as they were.
        EXPECT_EQ(faults::contents(c.dir + "/old.txt"), "old");
    }
    EXPECT_EQ(h.app->enc_output.size(), 100000u);  // the result is still there to save elsewhere
}

}  // namespace
}  // namespace tessara
