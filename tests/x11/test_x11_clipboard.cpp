// The clipboard layer against a real X server (tests/x11/with_xvfb.sh starts
// one): xclip reads what it offers, targets and pieces included, and offers
// what it reads; an owner that never answers costs a read its deadline and
// nothing more.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "actions/otp_scan.h"
#include "platform/x11_clipboard.h"

namespace tessara {
namespace {

struct Shell {
    int status = -1;
    std::string out;
};

// A shell command under a time limit, its standard output captured.
Shell shell(const std::string& command, const std::string& input = {}) {
    char dir_template[] = "/tmp/x11-clipboard-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(dir_template);
    std::ofstream(dir / "in", std::ios::binary) << input;
    const std::string line = "timeout 10 sh -c '" + command + "' <" + (dir / "in").string() + " >" +
                             (dir / "out").string() + " 2>/dev/null";
    Shell run;
    const int status = std::system(line.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(dir / "out", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    run.out = all.str();
    std::filesystem::remove_all(dir);
    return run;
}

Shell xclip_out(const std::string& target) { return shell("xclip -selection clipboard -o -t " + target); }

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run through with_xvfb.sh)";
        if (shell("command -v xclip").status != 0) GTEST_SKIP() << "xclip is not installed";
        clipboard_ = X11Clipboard::connect();
        ASSERT_NE(clipboard_, nullptr);
    }
    std::unique_ptr<X11Clipboard> clipboard_;
};

TEST_F(X11ClipboardTest, ASecretIsOfferedWithTheHintThatClipboardManagersHonour) {
    const std::string text = "geheim \xc3\xa9 \xe2\x82\xac";  // é (Latin-1) and € (not)
    clipboard_->offer(text, true);
    const Shell targets = xclip_out("TARGETS");
    ASSERT_EQ(targets.status, 0);
    for (const char* target : {"TARGETS", "UTF8_STRING", "STRING", "x-kde-passwordManagerHint"})
        EXPECT_NE(targets.out.find(target), std::string::npos) << targets.out;
    EXPECT_EQ(xclip_out("x-kde-passwordManagerHint").out, "secret");
    EXPECT_EQ(xclip_out("UTF8_STRING").out, text);
    EXPECT_EQ(xclip_out("STRING").out, "geheim \xe9 ?");

    // A plain text carries no hint.
    clipboard_->offer("plain", false);
    EXPECT_EQ(xclip_out("TARGETS").out.find("x-kde-passwordManagerHint"), std::string::npos);
    EXPECT_NE(xclip_out("x-kde-passwordManagerHint").status, 0);
    EXPECT_EQ(xclip_out("UTF8_STRING").out, "plain");

    // An empty text gives the clipboard up.
    clipboard_->offer("", false);
    EXPECT_NE(xclip_out("UTF8_STRING").status, 0);
}

// Larger than one piece (1 MiB at most): served in pieces (INCR).
TEST_F(X11ClipboardTest, LargeTextsAreServedInPieces) {
    std::string text;
    for (int i = 0; text.size() < (std::size_t(3) << 20); ++i) text += "line " + std::to_string(i) + "\n";
    clipboard_->offer(text, true);
    const Shell read = xclip_out("UTF8_STRING");
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.out.size(), text.size());
    EXPECT_TRUE(read.out == text);
}

TEST_F(X11ClipboardTest, WhatAnotherProgramOffersIsRead) {
    // xclip reads its input, then serves it from the background.
    EXPECT_EQ(shell("xclip -selection clipboard -i", "from xclip \xc3\xa9").status, 0);
    for (int tries = 0; tries < 50 && xclip_out("TARGETS").status != 0; ++tries) ::usleep(20000);
    auto read = clipboard_->read();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().view(), "from xclip \xc3\xa9");

    // So is a large text, which xclip serves in pieces.
    std::string large(std::size_t(2) << 20, 'L');
    EXPECT_EQ(shell("xclip -selection clipboard -i", large).status, 0);
    for (int tries = 0; tries < 50 && xclip_out("TARGETS").out.empty(); ++tries) ::usleep(20000);
    read = clipboard_->read(std::chrono::milliseconds(5000));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().size(), large.size());

    // Offered again, it is ours again.
    clipboard_->offer("ours", false);
    EXPECT_EQ(xclip_out("UTF8_STRING").out, "ours");
    EXPECT_EQ(clipboard_->read().value().view(), "ours");
}

// An image copied in another program (a screenshot tool, a browser) is read
// as PNG bytes, and the QR code on it found.
TEST_F(X11ClipboardTest, AnImageOnTheClipboardIsReadAsPng) {
    const std::string link = "otpauth://totp/ACME:alice?secret=JBSWY3DPEHPK3PXP&issuer=ACME";
    const Shell png = shell("qrencode -o - \"" + link + "\"");
    ASSERT_EQ(png.status, 0);
    EXPECT_EQ(shell("xclip -selection clipboard -t image/png -i", png.out).status, 0);
    for (int tries = 0; tries < 50 && xclip_out("TARGETS").status != 0; ++tries) ::usleep(20000);
    auto read = clipboard_->read_png();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().view(), png.out);
    auto accounts = scan_otp_image_bytes({read.value().bytes(), read.value().size()});
    ASSERT_TRUE(accounts.ok()) << accounts.error();
    EXPECT_EQ(accounts.value().at(0).label, "ACME — alice · TOTP");

    // Our own text is not an image.
    clipboard_->offer("ours", false);
    read = clipboard_->read_png();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "the clipboard holds no PNG image");
}

// Another program takes the clipboard and never answers: a read ends with an
// error at its deadline, and the layer goes on serving afterwards.
TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersCostsAReadItsDeadline) {
    int screen_number = 0;
    xcb_connection_t* hung = xcb_connect(nullptr, &screen_number);
    ASSERT_EQ(xcb_connection_has_error(hung), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(hung)).data;
    const xcb_window_t window = xcb_generate_id(hung);
    xcb_create_window(hung, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_intern_atom_reply_t* clipboard_atom =
        xcb_intern_atom_reply(hung, xcb_intern_atom(hung, 0, 9, "CLIPBOARD"), nullptr);
    ASSERT_NE(clipboard_atom, nullptr);
    xcb_set_selection_owner(hung, window, clipboard_atom->atom, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(hung, xcb_get_selection_owner(hung, clipboard_atom->atom), nullptr);
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(owner->owner, window);
    std::free(owner);
    std::free(clipboard_atom);

    for (int time = 0; time < 2; ++time) {
        auto read = clipboard_->read(std::chrono::milliseconds(300));
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), "the clipboard's owner did not answer in time");
    }
    clipboard_->offer("still served", true);
    EXPECT_EQ(xclip_out("UTF8_STRING").out, "still served");
    xcb_disconnect(hung);
}

}  // namespace
}  // namespace tessara
