// The tree a screen reader is given, read from real frames without any bus.
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "gui/a11y/requests.h"
#include "gui/a11y/tree.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "harness.h"

namespace tessara {
namespace {

using a11y::Node;
using a11y::Role;
using testing::Harness;

// A frame of the harness read by a TreeReader.
Node read_tree(Harness& h) {
    // The reader brackets exactly one harness frame: begin_frame runs before ImGui::NewFrame and
    // end_frame after Render, so the tree holds only what that frame drew.
    a11y::TreeReader reader;
    Node tree;
    h.before_frame = [&] { reader.begin_frame(); };
    h.after_render = [&](const ImDrawData&) { tree = reader.end_frame("Tessara"); };
    h.frame();
    // Both hooks capture reader and tree by reference, so they are cleared before those locals go
    // away; otherwise the next h.frame() would call into dead objects.
    h.before_frame = nullptr;
    h.after_render = nullptr;
    return tree;
}

const Node& page_panel(const Node& tree) {
    // Throws instead of returning null, so a test that loses the page panel fails with a message
    // rather than dereferencing a null pointer.
    const Node* panel = tree.find(a11y::kPageKey);
    if (!panel) throw std::runtime_error("no page panel");
    return *panel;
}

// Only role and name, so expected lists compare a panel's children without keys, states or text;
// the defaulted equality lets EXPECT_EQ compare whole vectors.
struct Row {
    Role role;
    std::string name;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows_of(const Node& n) {
    std::vector<Row> rows;
    for (const Node& c : n.children) rows.push_back({c.role, c.name});
    return rows;
}

// Found by gtest through argument-dependent lookup, so a failing comparison prints each row as its
// role name and quoted name.
void PrintTo(const Row& r, std::ostream* os) { *os << a11y::role_name(r.role) << " '" << r.name << "'"; }

// Depth-first over every node's name and text, so a secret is proven absent from the whole tree
// and not just from one field.
bool contains_text(const Node& n, std::string_view needle) {
    if (n.name.find(needle) != std::string::npos || n.text.view().find(needle) != std::string_view::npos)
        return true;
    for (const Node& c : n.children)
        if (contains_text(c, needle)) return true;
    return false;
}

TEST(AccessibilityTree, TheEncryptPageInReadingOrderWithRolesAndNames) {
    Harness h;
    h.frame();
    const Node tree = read_tree(h);
    EXPECT_EQ(tree.role, Role::Application);
    EXPECT_EQ(tree.name, "Tessara");
    // The application root holds one frame, and everything else hangs below it.
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_EQ(tree.children[0].role, Role::Frame);
    const Node& panel = page_panel(tree);
    EXPECT_EQ(panel.name, "Encrypt");
    // Children in reading order: the chips, then the passphrase and its Show button, the input,
    // the actions, then the output.
    const std::vector<Row> expected = {
        {Role::RadioButton, "Format: Tessara"},   {Role::RadioButton, "Format: age"},
        {Role::RadioButton, "Mode: Encrypt"},     {Role::RadioButton, "Mode: Decrypt"},
        {Role::RadioButton, "Cipher: AES-256-GCM"}, {Role::RadioButton, "Cipher: ChaCha20"},
        {Role::PasswordText, "Passphrase"},        {Role::PushButton, "Show"},
        {Role::Entry, "Input"},                    {Role::PushButton, "Encrypt"},
        {Role::PushButton, "Clear"},               {Role::Text, "Output"},
    };
    EXPECT_EQ(rows_of(panel), expected);
    // The header's buttons sit beside the page, after the page tabs.
    const Node& frame = tree.children[0];
    // Checked first so that indexing the first three children below stays in range.
    ASSERT_GE(frame.children.size(), 4u);
    EXPECT_EQ(frame.children[0].role, Role::PageTabList);
    EXPECT_EQ(frame.children[1].name, "Light");
    EXPECT_EQ(frame.children[2].name, "Help");
}

TEST(AccessibilityTree, SpokenNamesDropDecorationAndIds) {
    const struct {
        const char* label;
        const char* spoken;
    } cases[] = {
        {"🔒 Encrypt##tab", "Encrypt"},
        {"? Help##header", "Help"},
        {"📋 Recent Actions (3)", "Recent Actions (3)"},
        {"Scan image…##small", "Scan image…"},
        {"✅ Signature VALID", "Signature VALID"},
        {"1️⃣ Generate a key pair", "Generate a key pair"},
        {"Copy  ##plain", "Copy"},
        {"add iat = now", "add iat = now"},
        {"AES-256-GCM", "AES-256-GCM"},
    };
    // Streaming the raw label names the failing case in the message.
    for (const auto& c : cases) EXPECT_EQ(a11y::spoken_name(c.label), c.spoken) << c.label;
}

TEST(AccessibilityTree, PagesAreTabsAndTheShownOneIsSelected) {
    Harness h;
    // The tab is set directly, and one plain frame runs before the read, as in most tests here.
    h.app->tab = Tab::Hmac;
    h.frame();
    const Node tree = read_tree(h);
    const Node* tabs = tree.find(a11y::kTabListKey);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->children.size(), kTabCount);
    for (const Node& tab : tabs->children) {
        EXPECT_EQ(tab.role, Role::PageTab);
        EXPECT_TRUE(tab.clickable);
        // Exactly one tab, the one named HMAC, carries the selected state; every tab is clickable.
        EXPECT_EQ(tab.has(a11y::kSelected), tab.name == "HMAC") << tab.name;
    }
    EXPECT_EQ(page_panel(tree).name, "HMAC");
}

TEST(AccessibilityTree, ChipsAreCheckedAsTheirValueIs) {
    Harness h;
    h.app->enc_cipher = Cipher::ChaCha20Poly1305;
    h.frame();
    const Node tree = read_tree(h);
    const Node* chacha = tree.find(Role::RadioButton, "Cipher: ChaCha20");
    const Node* aes = tree.find(Role::RadioButton, "Cipher: AES-256-GCM");
    // Both must be found before they are dereferenced below.
    ASSERT_TRUE(chacha && aes);
    EXPECT_TRUE(chacha->has(a11y::kChecked));
    EXPECT_FALSE(aes->has(a11y::kChecked));
    EXPECT_TRUE(chacha->has(a11y::kCheckable));
    EXPECT_TRUE(chacha->clickable);
}

TEST(AccessibilityTree, AMaskedFieldGivesItsLengthAndNeverItsText) {
    Harness h;
    // Eleven characters but thirteen UTF-8 bytes, because ü and ï take two bytes each; the
    // expected length of 11 shows the mask counts characters, not bytes.
    h.app->enc_passphrase = "hunter2 ünï";
    h.frame();
    Node tree = read_tree(h);
    const Node* field = tree.find(Role::PasswordText, "Passphrase");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->masked_length, 11u);
    EXPECT_TRUE(field->text.empty());
    // Searches the whole tree, so the passphrase cannot leak through a label or another node
    // either.
    EXPECT_FALSE(contains_text(tree, "hunter2"));
    // Shown, it is an entry like any other, and reads as it is drawn.
    h.app->show_passphrase = true;
    h.frame();
    tree = read_tree(h);
    field = tree.find(Role::Entry, "Passphrase");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text.view(), "hunter2 ünï");
}

TEST(AccessibilityTree, FocusFollowsTheKeyboard) {
    Harness h;
    // Three frames let the page settle and place its initial focus on the passphrase.
    h.frames(3);
    Node tree = read_tree(h);
    const Node* passphrase = tree.find(Role::PasswordText, "Passphrase");
    ASSERT_NE(passphrase, nullptr);
    EXPECT_TRUE(passphrase->has(a11y::kFocused));
    // Tab without Ctrl, pressed and released over two frames, moves focus to the next widget, the
    // Show button.
    h.chord(ImGuiKey_Tab, false);
    tree = read_tree(h);
    EXPECT_FALSE(tree.find(Role::PasswordText, "Passphrase")->has(a11y::kFocused));
    EXPECT_TRUE(tree.find(Role::PushButton, "Show")->has(a11y::kFocused));
}

TEST(AccessibilityTree, ABusyPagesActionIsNotSensitive) {
    Harness h;
    // Started tasks are queued rather than run, so the page stays busy for as long as the tree is
    // inspected.
    const auto held = h.hold_workers();
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Rsa;  // generated by a worker
    h.frame();
    EXPECT_TRUE(read_tree(h).find(Role::PushButton, "Generate")->has(a11y::kSensitive));
    h.click("Generate");
    const Node tree = read_tree(h);
    EXPECT_FALSE(tree.find(Role::PushButton, "Generate")->has(a11y::kSensitive));
    // The queued generation runs here, while h and its app still exist.
    held->run_all();
}

TEST(AccessibilityTree, ControlsAPageDrawsAppearWithoutBeingListed) {
    // The JWT page's Sign mode draws the toolkit's own check boxes.
    Harness h;
    h.app->tab = Tab::Jwt;
    h.app->jwt_mode = JwtMode::Sign;
    h.app->jwt_add_iat = true;
    h.frame();
    const Node tree = read_tree(h);
    const Node* iat = tree.find(Role::CheckBox, "add iat = now");
    ASSERT_NE(iat, nullptr);
    EXPECT_TRUE(iat->has(a11y::kChecked));
    EXPECT_TRUE(iat->clickable);
}

TEST(AccessibilityTree, TheStatusLineTheOutputAndTheLogAreRead) {
    Harness h;
    h.app->enc_passphrase = "Correct Horse 9";
    h.app->enc_input = "hello";
    h.frame();
    h.click("Encrypt");
    // Polls up to 4000 frames about 5 ms apart, so the encryption worker has roughly 20 seconds to
    // fill the output.
    ASSERT_TRUE(h.frames_until([&] { return !h.app->enc_output.empty(); }));
    const Node before = read_tree(h);
    const Node* output = before.find(Role::Text, "Output");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->text.view(), h.app->enc_output.view());
    const Node* status = before.find(a11y::kStatusKey);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->role, Role::Label);
    EXPECT_EQ(status->name, h.app->status->message);
    const Node* log = before.find(a11y::kLogKey);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->role, Role::List);
    // A verdict is announced once: when it appears, not while it stays.
    EXPECT_EQ(a11y::announcement(Node{}, before), h.app->status->message);
    EXPECT_EQ(a11y::announcement(before, read_tree(h)), std::nullopt);
}

// Each result is told once, even one that reads as the last did; a verdict
// with its line, without its emoji.
TEST(AccessibilityTree, EveryVerdictIsAnnouncedOnce) {
    Harness h;
    h.app->tab = Tab::Hmac;
    h.app->hmac_mode = SignMode::Verify;
    h.app->hmac_message = "message";
    h.app->hmac_key = "key";
    h.app->hmac_expected = "00";
    std::vector<std::string> said;
    // Each round uses a fresh reader and clicks Verify with the same wrong expected value, so the
    // two verdicts read the same and both must still be announced.
    for (int i = 0; i < 2; ++i) {
        a11y::TreeReader reader;
        h.before_frame = [&] { reader.begin_frame(); };
        h.after_render = [&](const ImDrawData&) {
            reader.end_frame("Tessara");
            // take_announcement drains what the reader queued during this frame.
            if (auto s = a11y::take_announcement()) said.push_back(*s);
        };
        h.click("Verify");
    }
    // With the hooks cleared, the third click runs with no reader at all.
    h.before_frame = nullptr;
    h.after_render = nullptr;
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], said[1]);
    EXPECT_TRUE(said[0].starts_with("INVALID")) << said[0];
    EXPECT_EQ(said[0].find("❌"), std::string::npos);
    // Without a reader nothing is kept.
    h.click("Verify");
    EXPECT_EQ(a11y::take_announcement(), std::nullopt);
}

TEST(AccessibilityTree, TheHelpIsAPageOfTopicsWithoutEmoji) {
    Harness h;
    h.app->show_help = true;
    h.frame();
    const Node tree = read_tree(h);
    EXPECT_EQ(page_panel(tree).name, "Help");
    EXPECT_NE(page_panel(tree).find(Role::PageTab, "Encrypt"), nullptr);
    int selected = 0;
    // Counts the selected topic tabs among the panel's direct children; the help must mark exactly
    // one.
    for (const Node& n : page_panel(tree).children) selected += n.role == Role::PageTab && n.has(a11y::kSelected);
    EXPECT_EQ(selected, 1);
    // Its text is read line by line, the keys' rows with their keys.
    EXPECT_NE(page_panel(tree).find(Role::Label, "Ctrl+0: Zoom back to 100%"), nullptr);
}

TEST(AccessibilityTree, RequestsPressButtonsAndFillFields) {
    Harness h;
    Node tree = read_tree(h);
    std::vector<a11y::Request> requests;
    // A node's key, cast to ImGuiID, addresses the widget that produced it, so the request reaches
    // the Input field.
    requests.push_back({a11y::Request::Kind::SetText, ImGuiID(tree.find(Role::Entry, "Input")->key),
                        SecretString("set by a reader")});
    a11y::apply_requests(requests);
    // Requests take effect during the next frame.
    h.frame();
    EXPECT_EQ(h.app->enc_input.view(), "set by a reader");
    // The vector still holds the SetText request, so both are applied again; with no passphrase,
    // clicking Encrypt yields the "Passphrase required" status.
    requests.push_back({a11y::Request::Kind::Click, ImGuiID(tree.find(Role::PushButton, "Encrypt")->key), {}});
    a11y::apply_requests(requests);
    h.frames(2);
    ASSERT_TRUE(h.app->status.has_value());
    EXPECT_EQ(h.app->status->message, "Passphrase required");
}

// Most repaints draw what the last frame did: no tree is built for them.
TEST(AccessibilityTree, ASteadyFrameBuildsNoTreeAndAChangeDoes) {
    // Each tab gets its own harness, so no state carries over from the previous page.
    for (const Tab tab : {Tab::Encrypt, Tab::Totp, Tab::Certs, Tab::Tools}) {
        Harness h;
        h.app->tab = tab;
        // Five log lines and an open log put a populated list into every tree.
        for (int i = 0; i < 5; ++i) log_append(*h.app, "Encrypt (AES-256-GCM) — OK");
        h.app->log_open = true;
        a11y::TreeReader reader;
        std::vector<bool> built;
        h.before_frame = [&] { reader.begin_frame(); };
        // end_frame_if_changed returns a tree only when this frame's differs from the last one
        // built, so each entry records whether a build happened.
        h.after_render = [&](const ImDrawData&) { built.push_back(reader.end_frame_if_changed("Tessara").has_value()); };
        h.frames(3);  // the page settles: its first frames lay it out and place the focus
        EXPECT_TRUE(built.front());
        built.clear();
        h.frames(3);
        // Three unchanged frames build nothing.
        EXPECT_EQ(built, (std::vector<bool>{false, false, false})) << page(tab).label;
        log_append(*h.app, "Decrypt (AES-256-GCM) — OK");
        built.clear();
        h.frames(2);
        // The new log line changes the next frame, which builds once; the frame after it is steady
        // again.
        EXPECT_EQ(built, (std::vector<bool>{true, false})) << page(tab).label;
        h.before_frame = nullptr;
        h.after_render = nullptr;
    }
}

TEST(AccessibilityTree, WithoutAReaderTheHooksStayOff) {
    Harness h;
    h.frame();
    // Item hooks stay off before any reader exists and again after read_tree's reader is gone, and
    // no reader remains registered as current.
    EXPECT_FALSE(ImGui::GetCurrentContext()->TestEngineHookItems);
    EXPECT_EQ(a11y::TreeReader::current(), nullptr);
    read_tree(h);
    EXPECT_FALSE(ImGui::GetCurrentContext()->TestEngineHookItems);
    EXPECT_EQ(a11y::TreeReader::current(), nullptr);
}

}  // namespace
}  // namespace tessara
