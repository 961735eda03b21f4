// The window as a user meets it: long texts, big outputs, the help card's
// scrolling, the action row's alignment, files dropped in.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/frame.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

TEST(Window, A65536ByteOutputIsOneDrawListOfMoreThan65535VerticesWithCorrectIndices) {
    static_assert(sizeof(ImDrawIdx) == 4);
    Harness h;
    // Tall enough that the whole output is on screen and drawn.
    ImGui::GetIO().DisplaySize = ImVec2(900, 40000);
    h.app->tab = Tab::Keys;
    h.app->keys_output = SecretString(std::string(131072, 'a'));
    h.frames(2);

    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    const ImDrawList* biggest = nullptr;
    for (const ImDrawList* list : data->CmdLists) {
        if (!biggest || list->VtxBuffer.Size > biggest->VtxBuffer.Size) biggest = list;
    }
    ASSERT_NE(biggest, nullptr);
    ASSERT_GT(biggest->VtxBuffer.Size, 4 * 131072);

    // Every triangle lies within the vertices and, but for the few rectangles
    // of frames and cards, within one glyph: wrapped indices join far-apart
    // vertices into long slivers.
    unsigned highest = 0;
    int long_triangles = 0;
    for (const ImDrawCmd& cmd : biggest->CmdBuffer) {
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
            for (unsigned k = 0; k < 3; ++k) {
                const unsigned v = biggest->IdxBuffer[int(cmd.IdxOffset + i + k)] + cmd.VtxOffset;
                ASSERT_LT(v, unsigned(biggest->VtxBuffer.Size));
                highest = std::max(highest, v);
                const ImVec2 p = biggest->VtxBuffer[int(v)].pos;
                lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
                hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
            }
            if (hi.x - lo.x > 64 || hi.y - lo.y > 64) ++long_triangles;
        }
    }
    EXPECT_EQ(highest, unsigned(biggest->VtxBuffer.Size - 1));
    EXPECT_LT(long_triangles, 200);
}

}  // namespace
}  // namespace tessara

namespace tessara {
namespace {

float centre_y(const ImRect& r) { return (r.Min.y + r.Max.y) / 2; }

TEST(Window, ALongErrorWrapsInTheActionRowAndInTheLogAtTheSmallestWindow) {
    Harness h;
    ImGui::GetIO().DisplaySize = ImVec2(720, 560);
    h.app->tab = Tab::Sign;
    h.app->sign_algo = SignAlgo::Rsa;
    h.app->sign_data = "x";
    h.app->sign_private_key_path = "/nonexistent" + std::string(30, '/') +
                                   "/folder/with/a/rather/long/name/for/a/key/file/in/a/deep/tree/of/folders/"
                                   "named/by/someone/who/likes/long/paths/key.pem";
    h.app->log_open = true;
    h.click("Sign");
    ASSERT_TRUE(h.app->status && h.app->status->is_error);

    // The status takes what the row leaves, within the card, and grows
    // downwards; the caption below moves down with it.
    const ImRect button = h.rect_of("Sign");
    const ImRect status = h.rect_of("status");
    EXPECT_GT(status.Min.x, h.rect_of("Clear").Max.x);
    EXPECT_LE(status.Max.x, h.rect_of("Data").Max.x);
    EXPECT_GT(status.GetHeight(), button.GetHeight());
    EXPECT_GT(h.rect_of("Result").Min.y, status.Max.y);

    // The log line of the failure wraps inside the log section.
    const ImRect logged = h.rect_of("log line");
    EXPECT_LE(logged.Max.x, h.rect_of("Recent Actions").Max.x);
    EXPECT_GT(logged.GetHeight(), 2 * ImGui::GetFontSize());
}

TEST(Window, TheActionRowIsCentredOnOneLine) {
    Harness h;
    h.app->tab = Tab::Hmac;
    h.app->hmac_message = "message";
    h.app->hmac_key = SecretString("key");
    h.click("Compute");
    ASSERT_FALSE(h.app->hmac_output.empty());
    const float middle = centre_y(h.rect_of("Compute"));
    for (const char* item : {"Clear", "Copy", "Save", "status"}) {
        EXPECT_NEAR(centre_y(h.rect_of(item)), middle, 1.0f) << item;
    }
}

}  // namespace
}  // namespace tessara

namespace tessara {
namespace {

ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    }
    return nullptr;
}

TEST(Window, TheWheelOverTheHelpCardScrollsThePanelOnceTheCardIsAtItsEnd) {
    Harness h;
    h.app->show_help = true;  // the Start topic
    h.frames(3);              // the card takes its height from the frame before
    const ImVec2 over = h.rect_of("help topic").GetCenter();
    ImGuiWindow* card = window_named("/help_topic_");
    ImGuiWindow* panel = window_named("/content_");
    ASSERT_TRUE(card && panel);
    ASSERT_GT(card->ScrollMax.y, 0);
    ASSERT_GT(panel->ScrollMax.y, 0) << "the Start topic no longer overflows the window";

    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(over.x, over.y);
    h.frame();
    for (int i = 0; i < 100 && panel->Scroll.y < panel->ScrollMax.y; ++i) {
        io.AddMouseWheelEvent(0, -1);
        h.frames(2);
    }
    EXPECT_EQ(card->Scroll.y, card->ScrollMax.y);
    EXPECT_EQ(panel->Scroll.y, panel->ScrollMax.y);

    // Turned back, the card scrolls first, as it did before it was at its end.
    const float panel_at = panel->Scroll.y;
    io.AddMouseWheelEvent(0, 1);
    h.frames(2);
    EXPECT_LT(card->Scroll.y, card->ScrollMax.y);
    EXPECT_EQ(panel->Scroll.y, panel_at);
}

}  // namespace
}  // namespace tessara

namespace tessara {
namespace {

TEST(Window, AMultiLineFieldScrollsSidewaysWithAScrollbarOnlyWhenALineIsWider) {
    Harness h;
    h.app->enc_input = SecretString("short\nnarrow");
    EXPECT_FALSE(h.has_item("Input scrollbar"));

    std::string wide;
    for (int i = 0; i < 60; ++i) wide += "w" + std::to_string(100 + i) + " ";
    h.app->enc_input = SecretString("short\n" + wide + "\nend");
    const ImRect bar = h.rect_of("Input scrollbar");
    const ImRect field = h.rect_of("Input");
    EXPECT_GE(bar.Min.y, field.Max.y);
    EXPECT_EQ(bar.Min.x, field.Min.x);

    // Dragging the bar scrolls the text while nobody edits it.
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(bar.Min.x + 10, bar.GetCenter().y);
    h.frame();
    io.AddMouseButtonEvent(0, true);
    h.frame();
    io.AddMousePosEvent(bar.Min.x + 300, bar.GetCenter().y);
    h.frames(2);
    io.AddMouseButtonEvent(0, false);
    h.frames(2);
    ImGuiWindow* inner = window_named("/##multi:Input_");
    ASSERT_NE(inner, nullptr);
    const float offset = inner->Scroll.x;
    EXPECT_GT(offset, 100);

    // A click into the scrolled text puts the caret where it was clicked.
    ImFont* mono = font(13, Weight::Regular, Family::Mono);
    const float column_width = mono->GetCharAdvance('w');
    const float pad = ImGui::GetStyle().FramePadding.x;
    // A column some way into what is shown.
    const int column = int((offset + 150) / column_width);
    ASSERT_LT(column, int(wide.size()));
    const float x = field.Min.x + pad + column * column_width - offset + column_width * 0.25f;
    const float y = field.Min.y + ImGui::GetStyle().FramePadding.y + mono->FontSize * 1.5f;  // the wide line
    ASSERT_LT(x, field.Max.x);
    io.AddMousePosEvent(x, y);
    h.frame();
    io.AddMouseButtonEvent(0, true);
    h.frame();
    io.AddMouseButtonEvent(0, false);
    h.frame();
    io.AddInputCharacter('X');
    h.frames(2);
    const std::string expected = "short\n" + wide.substr(0, column) + "X" + wide.substr(column) + "\nend";
    EXPECT_EQ(h.app->enc_input.view(), expected);

    // While edited, the text follows the caret to the end of the line and the
    // scroll kept for the field follows the text.
    h.chord(ImGuiKey_End, false);
    ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
    ASSERT_NE(state, nullptr);
    EXPECT_GT(state->ScrollX, offset);
}

}  // namespace
}  // namespace tessara

namespace tessara {
namespace {

TEST(Window, ADroppedFileFillsThePathFieldOfThePageShownAndNothingElse) {
    const std::vector<std::string> dropped = {"/tmp/dropped \xff.pem", "/tmp/second.pem"};
    const std::string taken = "/tmp/dropped \xEF\xBF\xBD.pem";  // shown as text, like Browse
    struct Case {
        const char* name;
        void (*setup)(App&);
        std::string (*field)(const App&);  // what must hold the path; null: nothing changes
    };
    const Case cases[] = {
        {"Sign, signing", [](App& a) { a.tab = Tab::Sign; },
         [](const App& a) { return a.sign_private_key_path; }},
        {"Sign, verifying",
         [](App& a) {
             a.tab = Tab::Sign;
             a.sign_mode = SignMode::Verify;
         },
         [](const App& a) { return a.sign_public_key_path; }},
        {"Certs", [](App& a) { a.tab = Tab::Certs; }, [](const App& a) { return a.cert_path; }},
        {"Fingerprint",
         [](App& a) {
             a.tab = Tab::Tools;
             a.tool_kind = Tool::Fingerprint;
         },
         [](const App& a) { return std::string(a.fingerprint_input.view()); }},
        {"Secure Wipe",
         [](App& a) {
             a.tab = Tab::Tools;
             a.tool_kind = Tool::SecureWipe;
             a.wipe_confirmed = true;
         },
         [](const App& a) { return a.wipe_path; }},
        {"Strength", [](App& a) { a.tab = Tab::Tools; }, nullptr},
        {"Hex",
         [](App& a) {
             a.tab = Tab::Tools;
             a.tool_kind = Tool::Hex;
         },
         nullptr},
        {"Encrypt", [](App& a) { a.tab = Tab::Encrypt; }, nullptr},
        {"Certs under the help",
         [](App& a) {
             a.tab = Tab::Certs;
             a.show_help = true;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        Harness h;
        c.setup(*h.app);
        h.frame();
        drop_files(*h.app, dropped);
        h.frame();
        const App& a = *h.app;
        if (c.field) {
            EXPECT_EQ(c.field(a), taken) << c.name;
        } else {
            for (const std::string& f :
                 {a.sign_private_key_path, a.sign_public_key_path, a.cert_path, a.wipe_path,
                  std::string(a.tool_input.view()), std::string(a.fingerprint_input.view()),
                  std::string(a.hex_input.view()), std::string(a.enc_input.view())})
                EXPECT_EQ(f, "") << c.name;
        }
        EXPECT_FALSE(a.wipe_confirmed) << c.name << ": the box was ticked for another file";
        EXPECT_FALSE(a.status.has_value()) << c.name;
        EXPECT_TRUE(a.log.empty()) << c.name;
    }
}

}  // namespace
}  // namespace tessara

namespace tessara {
namespace {

std::string clipboard() {
    const char* text = ImGui::GetClipboardText();
    return text ? text : "";
}

// One frame after this many seconds.
void wait(Harness& h, float seconds) { h.frame_after(seconds); }

TEST(Window, ACopiedSecretLeavesTheClipboardAfter30SecondsIfItIsStillThere) {
    Harness h;
    h.app->tab = Tab::Keys;  // AES-256
    h.click("Generate");
    const std::string key(h.app->keys_output.view());
    ASSERT_EQ(key.size(), 64u);
    h.click("Copy");
    EXPECT_EQ(clipboard(), key);
    EXPECT_GT(h.repainter->timed.load(), 0) << "no frame asked for at the time the key goes";
    wait(h, 28);
    EXPECT_EQ(clipboard(), key);
    wait(h, 2.5f);
    EXPECT_EQ(clipboard(), "");
    EXPECT_TRUE(h.app->log.size() == 1) << "clearing the clipboard is not logged";

    // Replaced by other text in the meantime, the clipboard is left alone.
    h.click("Copy");
    ImGui::SetClipboardText("copied from somewhere else");
    wait(h, 31);
    EXPECT_EQ(clipboard(), "copied from somewhere else");

    // Closing the window takes a copied secret with it.
    h.click("Copy");
    h.app->clipboard.release();
    EXPECT_EQ(clipboard(), "");
}

// Copy tells the window system's clipboard whether the text is a secret, for
// the clipboard managers' sake (tests/x11 shows what the X11 layer makes of it).
TEST(Window, CopySaysWhetherTheTextIsASecret) {
    Harness h;
    std::vector<std::pair<std::string, bool>> put;
    h.gui.put_on_clipboard = [&](std::string_view text, bool secret) { put.emplace_back(text, secret); };
    h.app->tab = Tab::Keys;
    h.click("Generate");
    h.click("Copy");
    h.app->tab = Tab::Hmac;
    h.app->hmac_message = "message";
    h.app->hmac_key = SecretString("key");
    h.click("Compute");
    h.click("Copy");
    ASSERT_EQ(put.size(), 2u);
    EXPECT_EQ(put[0], std::make_pair(std::string(h.app->keys_output.view()), true));
    EXPECT_EQ(put[1], std::make_pair(std::string(h.app->hmac_output.view()), false));
}

TEST(Window, TheCopyButtonOfASecretSaysWhenItLeavesTheClipboard) {
    Harness h;
    h.app->tab = Tab::Keys;
    h.click("Generate");
    const ImVec2 copy = h.rect_of("Copy").GetCenter();
    ImGui::GetIO().AddMousePosEvent(copy.x, copy.y);
    h.frame();
    // Resting on the button asks for the frames that bring the tooltip up.
    const int asked = h.repainter->timed.load();
    ImGui::GetIO().DeltaTime = 0.1f;
    h.frames(6);
    EXPECT_GT(h.repainter->timed.load(), asked);
    ImGuiWindow* tooltip = window_named("##Tooltip_");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active);
}

TEST(Window, WhatIsNoSecretStaysOnTheClipboard) {
    Harness h;
    h.app->tab = Tab::Hmac;
    h.app->hmac_message = "message";
    h.app->hmac_key = SecretString("key");
    h.click("Compute");
    h.click("Copy");
    const std::string mac(h.app->hmac_output.view());
    EXPECT_EQ(clipboard(), mac);
    wait(h, 31);
    h.app->clipboard.release();
    EXPECT_EQ(clipboard(), mac);
}

}  // namespace
}  // namespace tessara

namespace tessara {
namespace {

TEST(Window, CharactersTheFontsLackComeFromTheInstalledFontsOnce) {
    Harness h;
    ImFont* field = font(13, Weight::Regular, Family::Mono);
    const ImWchar kanji = 0x6F22, crab = 0x1F980, nowhere = 0x10FFFD;  // 漢, 🦀, a private use point
    ASSERT_EQ(field->FindGlyphNoFallback(kanji), nullptr) << "the start-up fonts already have it";
    ASSERT_EQ(field->FindGlyphNoFallback(crab), nullptr);
    const int texture_height = ImGui::GetIO().Fonts->TexHeight;

    h.app->enc_input = SecretString("漢字 🦀 \xF4\x8F\xBF\xBD");
    h.frames(2);
    field = font(13, Weight::Regular, Family::Mono);  // the atlas was built again
    const ImFontGlyph* kanji_glyph = field->FindGlyphNoFallback(kanji);
    ASSERT_NE(kanji_glyph, nullptr) << "no CJK font installed (fonts-wqy-microhei)";
    EXPECT_GT(kanji_glyph->AdvanceX, 0);
    EXPECT_FALSE(kanji_glyph->Colored);
    const ImFontGlyph* crab_glyph = field->FindGlyphNoFallback(crab);
    ASSERT_NE(crab_glyph, nullptr) << "no colour emoji font installed (fonts-noto-color-emoji)";
    EXPECT_TRUE(crab_glyph->Colored) << "typed emoji draw in colour";
    EXPECT_EQ(field->FindGlyphNoFallback(nowhere), nullptr);
    EXPECT_EQ(field->FindGlyph(nowhere), field->FallbackGlyph);
    // Only the fonts that drew them took them.
    EXPECT_EQ(font(13, Weight::Bold, Family::Sans)->FindGlyphNoFallback(kanji), nullptr);
    EXPECT_GE(ImGui::GetIO().Fonts->TexHeight, texture_height);

    // Nothing is looked for again: the character no font has stays as it is.
    h.frame();
    EXPECT_FALSE(glyphs_wanted());
    const ImFont* before = font(13, Weight::Regular, Family::Mono);
    h.frames(3);
    EXPECT_EQ(font(13, Weight::Regular, Family::Mono), before) << "the atlas was built again";
}

}  // namespace
}  // namespace tessara
