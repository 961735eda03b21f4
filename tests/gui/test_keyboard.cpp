// The window from the keyboard alone, in real frames: sequences of keys
// against the App record, the output, the focus and the dialog stand-in.
#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gui/help.h"
#include "gui/keyboard.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;
using testing::last_log;

// An HS256 token with {"sub":"typed at the keys"} (decoding checks no signature).
constexpr char kToken[] =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJ0eXBlZCBhdCB0aGUga2V5cyJ9."
    "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";

// The label of the widget the keyboard focus is on, from the last frame.
std::string focused(const Harness& h) {
    // The label is found by geometry: the centre of the navigation rectangle is looked up among
    // the rectangles the harness recorded for each label, and the smallest one holding it wins.
    // That way a field is named rather than the card or window around it. For example, a centre
    // inside a 200×30 field (area 6000) and a 400×300 card (area 120000) gives the field.
    const ImGuiContext& g = *GImGui;
    // With no navigation id or window nothing has the keyboard focus, and the empty string is
    // returned.
    if (g.NavId == 0 || g.NavWindow == nullptr) return "";
    // NavRectRel is kept relative to its window, so it is turned into absolute coordinates before
    // it is compared with the rectangles from h.items().
    const ImRect nav = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[ImGuiNavLayer_Main]);
    const ImVec2 centre = nav.GetCenter();
    std::string best;
    float best_area = 0;
    for (const auto& [label, rect] : h.items()) {
        if (!rect.Contains(centre)) continue;
        const float area = rect.GetWidth() * rect.GetHeight();
        // The comparison is strict, so of two rectangles with the same area the one listed first
        // is kept.
        if (best.empty() || area < best_area) {
            best = label;
            best_area = area;
        }
    }
    return best;
}

// True only while the active widget is the one whose text-edit state ImGui holds, that is while a
// field is being typed into, not merely focused.
bool editing_text() {
    const ImGuiContext& g = *GImGui;
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

// Digits 1 to 9 are found by their offset from ImGuiKey_1, so "4" gives ImGuiKey_1 + 3; "0" is not
// among them and, like any name missing from the table, throws.
ImGuiKey key_named(const std::string& name) {
    static const std::map<std::string, ImGuiKey> keys = {
        {"tab", ImGuiKey_Tab},     {"space", ImGuiKey_Space},   {"enter", ImGuiKey_Enter},
        {"left", ImGuiKey_LeftArrow}, {"right", ImGuiKey_RightArrow}, {"up", ImGuiKey_UpArrow},
        {"down", ImGuiKey_DownArrow}, {"f1", ImGuiKey_F1},       {"escape", ImGuiKey_Escape},
        {"a", ImGuiKey_A},         {"c", ImGuiKey_C},           {"l", ImGuiKey_L},
        {"s", ImGuiKey_S},         {"t", ImGuiKey_T},           {"v", ImGuiKey_V},
    };
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') return ImGuiKey(ImGuiKey_1 + (name[0] - '1'));
    const auto it = keys.find(name);
    if (it == keys.end()) throw std::runtime_error("no key named " + name);
    return it->second;
}

// One chord such as "ctrl+shift+c", pressed and released, then frames for
// the toolkit to settle what it started (focus moves land a frame later).
void press(Harness& h, const std::string& chord) {
    // The chord is split at each '+': "ctrl+shift+c" gives {"ctrl", "shift", "c"}. The last part
    // is the key and the rest are modifiers. A modifier name other than ctrl, shift or alt matches
    // none of the checks below and adds no event.
    std::vector<std::string> parts;
    std::stringstream in(chord);
    for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
    const ImGuiKey key = key_named(parts.back());
    parts.pop_back();
    ImGuiIO& io = ImGui::GetIO();
    auto mods = [&](bool down) {
        for (const std::string& m : parts) {
            if (m == "ctrl") io.AddKeyEvent(ImGuiMod_Ctrl, down);
            if (m == "shift") io.AddKeyEvent(ImGuiMod_Shift, down);
            if (m == "alt") io.AddKeyEvent(ImGuiMod_Alt, down);
        }
    };
    // The modifiers go down before the key so that the press is read with them held, and a frame
    // runs with all of them down. The key and then the modifiers are released, and three more
    // frames let a focus move started by the press land.
    mods(true);
    io.AddKeyEvent(key, true);
    h.frame();
    io.AddKeyEvent(key, false);
    mods(false);
    h.frames(3);
}

// The characters are queued as text input, and two frames deliver them to whichever widget is
// being edited.
void type(Harness& h, const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    h.frames(2);
}

// Tab until the focus is on the widget with this label; false when a whole
// round of the window's controls did not reach it.
bool tab_to(Harness& h, const std::string& label, bool backwards = false) {
    // Each round checks the focus before pressing, so a label that already has the focus costs no
    // press; after 120 presses the search gives up.
    for (int i = 0; i < 120; ++i) {
        if (focused(h) == label) return true;
        press(h, backwards ? "shift+tab" : "tab");
    }
    return focused(h) == label;
}

// "type:TEXT", "tab-to:LABEL", "back-to:LABEL" or a chord.
void run_steps(Harness& h, const std::vector<std::string>& steps) {
    // Two frames first, so the window is laid out and its starting focus is placed before the
    // first step.
    h.frames(2);
    for (const std::string& step : steps) {
        if (step.starts_with("type:")) {
            type(h, step.substr(5));
        } else if (step.starts_with("tab-to:")) {
            // A failed ASSERT here returns only from run_steps; the caller has to check for it.
            ASSERT_TRUE(tab_to(h, step.substr(7))) << "Tab never reached " << step.substr(7);
        } else if (step.starts_with("back-to:")) {
            ASSERT_TRUE(tab_to(h, step.substr(8), true)) << "Shift+Tab never reached " << step.substr(8);
        } else {
            press(h, step);
        }
    }
}

// Holds what the app's put_on_clipboard hook was last given: the text, whether it was flagged
// secret, and how many times the hook was called. A copy of an empty output leaves times
// unchanged.
struct Copied {
    std::string text;
    bool secret = false;
    int times = 0;
};

// The steps are replayed by run_steps on a fresh Harness, and check then looks at that harness and
// at what reached the clipboard hook.
struct KeyCase {
    const char* name;
    std::vector<std::string> steps;
    std::function<void(Harness&, const Copied&)> check;
};

// Gives an empty string when there is no status, so checks compare text without testing the
// optional first.
std::string status_of(const Harness& h) { return h.app->status ? h.app->status->message : ""; }

TEST(Keyboard, SequencesOfKeysDoThePagesJobs) {
    const std::vector<KeyCase> cases = {
        {"Ctrl+4 opens JWT with the focus in the token; Ctrl+Enter decodes and keeps it there",
         {"ctrl+4", std::string("type:") + kToken, "ctrl+enter"},
         [](Harness& h, const Copied&) {
             EXPECT_EQ(h.app->tab, Tab::Jwt);
             EXPECT_EQ(h.app->jwt_token.view(), kToken);
             // The decoded header is printed as indented JSON; the payload's sub claim must appear
             // somewhere after it.
             EXPECT_TRUE(h.app->jwt_output.view().starts_with("Header:\n{\n  \"alg\": \"HS256\""));
             EXPECT_NE(h.app->jwt_output.view().find("\"sub\": \"typed at the keys\""), std::string::npos);
             EXPECT_EQ(last_log(h), "JWT Decode — OK");
             EXPECT_EQ(focused(h), "Token");
             EXPECT_TRUE(editing_text()) << "the field is still being edited";
         }},
        {"Tab reaches the Verify chip and Space presses it",
         {"ctrl+4", "tab-to:chip:Verify", "space"},
         [](Harness& h, const Copied&) {
             EXPECT_EQ(h.app->jwt_mode, JwtMode::Verify);
             EXPECT_EQ(focused(h), "chip:Verify") << "the focus stays on the chip";
         }},
        {"Browse on the Sign page opens the dialog with Enter",
         {"ctrl+2", "tab-to:Browse", "enter"},
         [](Harness& h, const Copied&) {
             EXPECT_EQ(h.app->tab, Tab::Sign);
             ASSERT_EQ(h.dialogs.opened, 1);
             EXPECT_EQ(h.dialogs.kinds.back(), DialogKind::Open);
         }},
        {"arrows move along a chip row, Space picks",
         {"ctrl+1", "back-to:chip:Encrypt", "right", "space"},
         [](Harness& h, const Copied&) {
             EXPECT_EQ(focused(h), "chip:Decrypt");
             EXPECT_EQ(h.app->enc_mode, EncryptMode::Decrypt);
         }},
        {"Ctrl+Enter on a focused chip runs the action without pressing the chip",
         {"ctrl+1", "back-to:chip:Decrypt", "ctrl+enter"},
         [](Harness& h, const Copied&) {
             // The mode is still Encrypt, so the chip was not pressed, while the status shows the
             // run did happen and found no passphrase.
             EXPECT_EQ(h.app->enc_mode, EncryptMode::Encrypt);
             EXPECT_EQ(status_of(h), "Passphrase required");
         }},
        {"a whole encryption: passphrase, Tab past Show, text, Ctrl+Enter, Ctrl+Shift+C",
         {"type:Correct Horse 9", "tab", "tab", "type:typed at the keys", "ctrl+enter", "ctrl+shift+c"},
         [](Harness& h, const Copied& copied) {
             EXPECT_EQ(h.app->enc_passphrase.view(), "Correct Horse 9");
             EXPECT_EQ(h.app->enc_input.view(), "typed at the keys") << "no line break from Ctrl+Enter";
             EXPECT_EQ(last_log(h), "Encrypt (AES-256-GCM) — OK");
             EXPECT_EQ(focused(h), "Input");
             EXPECT_TRUE(editing_text());
             EXPECT_EQ(copied.times, 1);
             EXPECT_EQ(copied.text, h.app->enc_output.view());
         }},
        {"Space on Show unmasks the passphrase",
         {"tab-to:Show", "space"},
         [](Harness& h, const Copied&) { EXPECT_TRUE(h.app->show_passphrase); }},
        {"Ctrl+Shift+C copies a key as the secret it is, Ctrl+S saves it through the dialog",
         {"ctrl+3", "ctrl+shift+c", "ctrl+enter", "ctrl+shift+c", "ctrl+s"},
         [](Harness& h, const Copied& copied) {
             // The first Ctrl+Shift+C comes before Ctrl+Enter has made a key, so only the second
             // one reaches the hook.
             EXPECT_EQ(copied.times, 1) << "an empty output copies nothing";
             EXPECT_FALSE(h.app->keys_output.empty());
             EXPECT_EQ(copied.text, h.app->keys_output.view());
             EXPECT_TRUE(copied.secret);
             ASSERT_EQ(h.dialogs.opened, 1);
             EXPECT_EQ(h.dialogs.kinds.back(), DialogKind::Save);
         }},
        {"Ctrl+T switches the theme both ways",
         {"ctrl+t"},
         [](Harness& h, const Copied&) {
             EXPECT_TRUE(h.app->light_mode);
             EXPECT_EQ(current_palette().card_bg, palette(true).card_bg);
             // Pressed inside the check, so the same harness is used to switch the theme back.
             press(h, "ctrl+t");
             EXPECT_FALSE(h.app->light_mode);
         }},
        {"F1 opens the help with the focus on its topic, Escape closes it and editing goes on",
         {"type:Corr", "f1"},
         [](Harness& h, const Copied&) {
             EXPECT_TRUE(h.app->show_help);
             EXPECT_EQ(focused(h), "Start");
             EXPECT_TRUE(focus_ring_shown());
             // Right moves from the first topic to the next one and Space picks it, giving topic
             // 1.
             press(h, "right");
             press(h, "space");
             EXPECT_EQ(h.app->help_topic, 1u) << "arrows and Space pick a topic";
             press(h, "escape");
             EXPECT_FALSE(h.app->show_help);
             EXPECT_EQ(focused(h), "Passphrase");
             EXPECT_TRUE(editing_text());
             type(h, "ect");
             EXPECT_EQ(h.app->enc_passphrase.view(), "Correct");
         }},
        {"F1 toggles the help; Tab on its Close button and Enter closes it too",
         {"tab-to:Light", "f1", "f1"},
         [](Harness& h, const Copied&) {
             // The two F1 presses in the steps open the help and shut it again.
             EXPECT_FALSE(h.app->show_help);
             EXPECT_EQ(focused(h), "Light") << "the focus is back where it was";
             press(h, "f1");
             ASSERT_TRUE(tab_to(h, "Close"));
             press(h, "enter");
             EXPECT_FALSE(h.app->show_help);
         }},
        {"a page switched to while the help is open gets its own focus when the help closes",
         {"f1", "ctrl+5", "escape"},
         [](Harness& h, const Copied&) {
             EXPECT_EQ(h.app->tab, Tab::Hmac);
             EXPECT_FALSE(h.app->show_help);
             EXPECT_EQ(focused(h), "Message");
         }},
        {"in a text field Ctrl+A and Ctrl+C are the field's",
         {"tab-to:Input", "type:plain words", "ctrl+a", "ctrl+c", "ctrl+s"},
         [](Harness& h, const Copied& copied) {
             // Ctrl+C in a field went to ImGui's own clipboard, not to the app's hook, so the hook
             // count stays at 0.
             EXPECT_EQ(copied.times, 0);
             EXPECT_STREQ(ImGui::GetClipboardText(), "plain words");
             EXPECT_EQ(h.app->enc_input.view(), "plain words");
             EXPECT_EQ(h.dialogs.opened, 0) << "Ctrl+S of an empty output saves nothing";
             EXPECT_TRUE(editing_text());
         }},
        {"the log header and Clear log are reached and pressed from the keys",
         {"ctrl+enter", "ctrl+3", "ctrl+enter", "tab-to:Recent Actions", "space", "tab-to:Clear log", "space"},
         [](Harness& h, const Copied&) {
             EXPECT_TRUE(h.app->log.empty());
             EXPECT_FALSE(h.app->log_open);
         }},
        {"a sidebar entry opens its page with Enter, the focus in the first empty field",
         {"back-to:tab:Passwords", "enter"},
         [](Harness& h, const Copied&) {
             EXPECT_EQ(h.app->tab, Tab::Passwords);
             EXPECT_EQ(focused(h), "Password");
             EXPECT_TRUE(editing_text());
         }},
        {"Escape in a field undoes the edit there and leaves the help shut",
         {"type:abc", "escape"},
         [](Harness& h, const Copied&) {
             EXPECT_FALSE(h.app->show_help);
             // The field being typed into at the start is the passphrase, so undoing "abc" leaves
             // it empty.
             EXPECT_TRUE(h.app->enc_passphrase.empty());
         }},
    };
    // Each case gets a fresh Harness, and its clipboard hook is replaced by one that records into
    // copied.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Copied copied;
        h.gui.put_on_clipboard = [&copied](std::string_view text, bool secret) {
            copied.text = std::string(text);
            copied.secret = secret;
            ++copied.times;
        };
        run_steps(h, c.steps);
        // The return leaves the whole test, so the cases after a failed step are not run.
        if (::testing::Test::HasFatalFailure()) return;
        c.check(h, copied);
    }
}

TEST(Keyboard, StartsWithTheFocusInTheFirstEmptyFieldAndNoRing) {
    Harness h;
    // Three frames let the starting focus settle before it is read.
    h.frames(3);
    EXPECT_EQ(focused(h), "Passphrase");
    EXPECT_TRUE(editing_text());
    EXPECT_FALSE(focus_ring_shown()) << "no key was used yet";
    // The first key press makes the ring appear, and the click that follows hides it again.
    press(h, "tab");
    EXPECT_TRUE(focus_ring_shown());
    // A click hides the ring again.
    h.click("chip:Decrypt");
    EXPECT_FALSE(focus_ring_shown());
    EXPECT_EQ(h.app->enc_mode, EncryptMode::Decrypt);
}

// Characters typed at once after Tab, before the focus has reached the next
// field, still land in it (key macros and fast typists).
TEST(Keyboard, TypingRightAfterTabReachesTheField) {
    Harness h;
    h.frames(3);
    ImGuiIO& io = ImGui::GetIO();
    // Tab goes down in its own frame each time but is released without a frame, so the text below
    // is queued before the second focus move has landed.
    for (int i = 0; i < 2; ++i) {  // past Show to the input
        io.AddKeyEvent(ImGuiKey_Tab, true);
        h.frame();
        io.AddKeyEvent(ImGuiKey_Tab, false);
    }
    io.AddInputCharactersUTF8("typed");
    h.frame();
    io.AddInputCharactersUTF8(" fast");
    h.frames(6);
    // The passphrase is printed on failure, because that is where early characters would end up if
    // they missed the input.
    EXPECT_EQ(h.app->enc_input.view(), "typed fast") << h.app->enc_passphrase.view();
    EXPECT_EQ(focused(h), "Input");
}

TEST(Keyboard, ANonEmptyFieldIsPassedOver) {
    Harness h;
    // With the passphrase filled, the starting focus passes over it to Input.
    h.app->enc_passphrase = "already typed";
    h.frames(3);
    EXPECT_EQ(focused(h), "Input");
    // On HMAC with nothing typed the focus goes to Message (see the case above), so filling
    // Message leaves Key as the field the focus lands on.
    h.app->hmac_message = "a message";
    press(h, "ctrl+5");
    EXPECT_EQ(focused(h), "Key");
}

TEST(Keyboard, TabWalksEveryControlOnceAround) {
    Harness h;
    // An output and an open log with a line make Copy, Save, Recent Actions and Clear log appear
    // in the walk.
    h.app->enc_output = "out";
    log_append(*h.app, "a line");
    h.app->log_open = true;
    h.frames(3);
    std::vector<std::string> seen;
    for (int i = 0; i < 60; ++i) {
        press(h, "tab");
        const std::string now = focused(h);
        // The walk stops when it comes back to the first label it saw, so seen holds each control
        // once. The limit of 60 ends it if it never returns.
        if (!seen.empty() && now == seen.front()) break;
        seen.push_back(now);
    }
    // Once around, told from the first sidebar entry: the sidebar, the
    // header, the page in reading order, then the log.
    const auto first = std::find(seen.begin(), seen.end(), "tab:Encrypt");
    ASSERT_NE(first, seen.end());
    // The walk starts wherever the focus began, so the list is rotated to start at the first
    // sidebar entry. For example, {"Passphrase", …, "tab:Encrypt", …} becomes {"tab:Encrypt", …,
    // "Passphrase", …}.
    std::rotate(seen.begin(), first, seen.end());
    const std::vector<std::string> expected = {
        "tab:Encrypt", "tab:Sign",    "tab:Keys",    "tab:JWT",        "tab:HMAC",   "tab:Passwords",
        "tab:TOTP",    "tab:Certs",   "tab:Tools",   "Light",          "? Help",     "chip:Tessara",
        "chip:age",    "chip:Encrypt", "chip:Decrypt", "chip:AES-256-GCM", "chip:ChaCha20", "Passphrase", "Show", "Input",
        "Encrypt",     "Clear",       "Copy",        "Save",           "Recent Actions", "Clear log",
    };
    EXPECT_EQ(seen, expected);
    // Shift+Tab walks back, round the end too.
    ASSERT_TRUE(tab_to(h, "tab:Encrypt"));
    // From the first sidebar entry, Shift+Tab wraps to the last control in the walk.
    press(h, "shift+tab");
    EXPECT_EQ(focused(h), "Clear log");
    press(h, "shift+tab");
    EXPECT_EQ(focused(h), "Recent Actions");
}

// Every shortcut is read by one chord reader with one rule: exactly its
// modifiers, held at the moment of the press.
TEST(Keyboard, EachShortcutWantsExactlyItsModifiers) {
    // A chord, and whether it should trigger the shortcut.
    struct Case {
        const char* chord;
        bool acts;
    };
    // before sets up the state the shortcut needs, and acted reads back whether it did its job.
    // Every chord is tried on a fresh Harness.
    struct Shortcut {
        const char* name;
        std::vector<Case> cases;
        std::function<void(Harness&)> before;
        std::function<bool(Harness&)> acted;
    };
    // On the Encrypt page with nothing typed, running says what is missing.
    const std::vector<Shortcut> shortcuts = {
        {"run",
         {{"ctrl+enter", true}, {"ctrl+shift+enter", false}, {"ctrl+alt+enter", false}, {"alt+enter", false}},
         [](Harness&) {},
         [](Harness& h) { return h.app->status.has_value(); }},
        {"clear",
         {{"ctrl+l", true}, {"ctrl+shift+l", false}, {"ctrl+alt+l", false}, {"l", false}},
         [](Harness& h) {
             // Clearing only shows if there is something to clear, so a run first leaves the
             // "Passphrase required" status.
             press(h, "ctrl+enter");
             ASSERT_TRUE(h.app->status.has_value());
         },
         [](Harness& h) { return !h.app->status.has_value(); }},
        {"open a page",
         {{"ctrl+2", true}, {"ctrl+shift+2", false}, {"ctrl+alt+2", false}},
         [](Harness&) {},
         [](Harness& h) { return h.app->tab != Tab::Encrypt; }},
        {"theme",
         {{"ctrl+t", true}, {"ctrl+shift+t", false}, {"ctrl+alt+t", false}},
         [](Harness&) {},
         [](Harness& h) { return h.app->light_mode; }},
        {"help",
         {{"f1", true}, {"ctrl+f1", false}, {"shift+f1", false}, {"alt+f1", false}},
         [](Harness&) {},
         [](Harness& h) { return h.app->show_help; }},
    };
    for (const Shortcut& s : shortcuts) {
        for (const Case& c : s.cases) {
            // A fresh window per chord, so one chord's effect cannot carry into the next check.
            Harness h;
            h.frames(2);
            s.before(h);
            press(h, c.chord);
            EXPECT_EQ(s.acted(h), c.acts) << s.name << " by " << c.chord;
        }
    }

    // Ctrl let go and Shift pressed within the frame of the Enter: the state
    // at the press counts, not the one at the end of the frame.
    Harness h;
    h.frames(2);
    ImGuiIO& io = ImGui::GetIO();
    // All four events are queued before a single frame runs, so only their order in the queue
    // separates Ctrl+Enter from Shift+Enter.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_Enter, true);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiMod_Shift, true);
    h.frame();
    io.AddKeyEvent(ImGuiKey_Enter, false);
    io.AddKeyEvent(ImGuiMod_Shift, false);
    h.frames(2);
    EXPECT_TRUE(h.app->status.has_value()) << "Ctrl+Enter whose Ctrl went up in its frame";
}

TEST(Keyboard, HelpListsEveryShortcut) {
    // Checks the first and the last help topic, each for the same list.
    for (std::uint64_t topic : {std::uint64_t(0), kHelpTopicCount - 1}) {
        std::vector<std::string> keys;
        // Only lines of the Shortcut kind are kept; their icon holds the key text, and the order
        // of the list is checked as well.
        for (const HelpLine& l : help_content(topic))
            if (l.kind == HelpKind::Shortcut) keys.push_back(l.icon);
        const std::vector<std::string> expected = {"Ctrl+Enter", "Ctrl+L",      "Ctrl+1…9",     "Tab",
                                                   "Arrows",     "Space/Enter", "Ctrl+Shift+C", "Ctrl+S",
                                                   "Ctrl+T",     "F1",     "Esc",         "Ctrl+plus/minus",
                                                   "Ctrl+0"};
        EXPECT_EQ(keys, expected) << "topic " << topic;
    }
}

}  // namespace
}  // namespace tessara
