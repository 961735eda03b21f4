// Every text the window draws of its own has its glyphs: no character of it
// is drawn as a font's fallback glyph ("?") or as U+FFFD, on any page, in any
// mode, in the help, in the log, in either theme. Looked at in what the
// frames really draw, not in what the fonts were asked for.
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gui/help.h"
#include "gui/layout.h"
#include "gui/theme.h"
#include "gui/zoom.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

// Texture coordinates no glyph of the atlas has.
constexpr float kMissingMark = 7.0f;

// Stands in for every font's fallback glyph a copy that draws at texture
// coordinates outside the atlas, so that a character a font lacks shows up
// in the draw lists; U+FFFD, where a font has it, is recognised by its own.
class MissingGlyphWatch {
public:
    explicit MissingGlyphWatch(Harness& h) : h_(h) {
        h.before_frame = [this] { arm(); };
        h.after_render = [this](const ImDrawData& data) { look_at(data); };
    }
    ~MissingGlyphWatch() {
        h_.before_frame = nullptr;
        h_.after_render = nullptr;
    }
    MissingGlyphWatch(const MissingGlyphWatch&) = delete;
    MissingGlyphWatch& operator=(const MissingGlyphWatch&) = delete;

    // Where the last frame drew a missing or replacement glyph.
    const std::vector<ImVec2>& missing() const { return missing_; }

private:
    // The atlas is built again whenever glyphs are added, with new fonts.
    void arm() {
        replacements_.clear();
        for (ImFont* f : ImGui::GetIO().Fonts->Fonts) {
            if (const ImFontGlyph* r = f->FindGlyphNoFallback(0xFFFD)) replacements_.push_back(*r);
            if (f->FallbackGlyph == nullptr || f->FallbackGlyph->U0 == kMissingMark) continue;
            ImFontGlyph& stand_in = stand_ins_.emplace_back(*f->FallbackGlyph);
            stand_in.Visible = 1;
            stand_in.U0 = stand_in.V0 = stand_in.U1 = stand_in.V1 = kMissingMark;
            f->FallbackGlyph = &stand_in;
        }
    }

    bool is_replacement(const ImVec2& uv) const {
        for (const ImFontGlyph& r : replacements_) {
            if (uv.x >= r.U0 && uv.x <= r.U1 && uv.y >= r.V0 && uv.y <= r.V1) return true;
        }
        return false;
    }

    void look_at(const ImDrawData& data) {
        missing_.clear();
        for (int l = 0; l < data.CmdListsCount; ++l) {
            const ImDrawList* list = data.CmdLists[l];
            // Glyphs are quads of four vertices; one per quad is enough.
            for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
                const ImDrawVert& vert = list->VtxBuffer[v];
                const ImDrawVert& opposite = list->VtxBuffer[v + 2];
                const bool marked = vert.uv.x == kMissingMark;
                const bool replacement = vert.uv.x != opposite.uv.x && vert.uv.y != opposite.uv.y &&
                                         is_replacement(vert.uv) && is_replacement(opposite.uv);
                if (marked || replacement) {
                    missing_.push_back(vert.pos);
                    v += 3;
                }
            }
        }
    }

    Harness& h_;
    std::deque<ImFontGlyph> stand_ins_;
    std::vector<ImFontGlyph> replacements_;
    std::vector<ImVec2> missing_;
};

// The labels of the widgets drawn where a missing glyph was.
std::string where(const Harness& h, const ImVec2& at) {
    std::string out;
    for (const auto& [label, rect] : h.items()) {
        if (rect.Contains(at)) out += (out.empty() ? "" : ", ") + label;
    }
    char position[48];
    std::snprintf(position, sizeof position, " at (%.0f, %.0f)", at.x, at.y);
    return (out.empty() ? std::string("no widget") : "'" + out + "'") + position;
}

// Draws a few frames (a character a font lacks is added between two), then
// looks at the last one, and again with every scrolled area stepped through
// from top to bottom.
void expect_every_glyph_drawn(Harness& h, const MissingGlyphWatch& watch, const std::string& context) {
    auto check = [&](const std::string& scrolled) {
        for (const ImVec2& at : watch.missing())
            ADD_FAILURE() << context << scrolled << ": a missing glyph drawn in " << where(h, at);
    };
    h.frames(3);
    check("");
    std::vector<ImGuiWindow*> scrolled;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && w->ScrollMax.y > 0) scrolled.push_back(w);
    }
    for (ImGuiWindow* w : scrolled) {
        const float step = std::fmax(w->InnerRect.GetHeight() * 0.75f, 20.0f);
        for (float y = step; y < w->ScrollMax.y + step; y += step) {
            ImGui::SetScrollY(w, std::fmin(y, w->ScrollMax.y));
            h.frames(2);
            check(", scrolled to " + std::to_string(int(w->Scroll.y)) + " in " + w->Name);
        }
        ImGui::SetScrollY(w, 0);
        h.frames(2);
    }
}

// A frame after each change of page, mode or topic, with results, verdicts
// and status lines on the pages and the log open and holding lines.
TEST(Glyphs, EveryTextTheWindowDrawsHasItsGlyphs) {
    Harness h;
    MissingGlyphWatch watch(h);
    App& app = *h.app;
    GuiContext& gui = h.gui;

    app.enc_passphrase = "Correct-Horse-Battery-9";
    app.enc_input = "hello";
    encrypt_action(app, gui);
    app.key_kind = KeyKind::Aes256;
    keygen_action(app, gui);
    app.jwt_mode = JwtMode::Verify;
    app.jwt_token =
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
        "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2"
        "MjM5MDIyfQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
    app.jwt_secret = "your-256-bit-secret";
    jwt_action(app, gui);
    ASSERT_EQ(app.jwt_output.view().substr(0, 3), "✅");
    app.hmac_mode = SignMode::Verify;
    app.hmac_message = "message";
    app.hmac_key = "key";
    app.hmac_expected = "00";
    hmac_action(app, gui);
    app.pw_password = "password";
    app.pw_output = "❌ NO MATCH";
    app.totp_secret = "JBSWY3DPEHPK3PXP";
    totp_action(app, gui);
    app.tool_input = "Tr0ub4dor & 3";
    app.cert_output =
        "✅ Chain verified: leaf.example → Example Root\n❌ Chain not verified: no trusted root for 'x'\n"
        "⚠️ Expires in 5 days\n⏳ Not valid until Tue, 05 Mar 2024 12:00:00 +0000\n"
        "🔑 A private key is inside (not shown)\n⚠️ This file uses weak encryption: pbeWithSHA1And40BitRC2-CBC\n";
    for (int i = 0; i < 30; ++i) {
        log_append(app, "Password Verify (Argon2id) — OK");
        log_append(app, "Decrypt (ChaCha20) — FAILED: Decryption failed — wrong passphrase or corrupted data",
                   LogOutcome::Failed);
    }
    app.log_open = true;
    app.status = StatusLine{"Done", false};

    struct Mode {
        const char* name;
        std::function<void(App&)> set;
    };
    const std::vector<std::pair<Tab, std::vector<Mode>>> pages = {
        {Tab::Encrypt,
         {{"encrypt", [](App& a) { a.enc_mode = EncryptMode::Encrypt; }},
          {"decrypt", [](App& a) { a.enc_mode = EncryptMode::Decrypt; }}}},
        {Tab::Sign,
         {{"sign", [](App& a) { a.sign_mode = SignMode::Sign; }},
          {"verify", [](App& a) { a.sign_mode = SignMode::Verify; }}}},
        {Tab::Keys,
         {{"AES-256", [](App& a) { a.key_kind = KeyKind::Aes256; }},
          {"AES-128", [](App& a) { a.key_kind = KeyKind::Aes128; }},
          {"RSA", [](App& a) { a.key_kind = KeyKind::Rsa; }},
          {"Ed25519", [](App& a) { a.key_kind = KeyKind::Ed25519; }},
          {"Random Hex", [](App& a) { a.key_kind = KeyKind::RandomHex; }},
          {"Password", [](App& a) { a.key_kind = KeyKind::Password; }}}},
        {Tab::Jwt,
         {{"decode", [](App& a) { a.jwt_mode = JwtMode::Decode; }},
          {"verify", [](App& a) { a.jwt_mode = JwtMode::Verify; }}}},
        {Tab::Hmac,
         {{"sign", [](App& a) { a.hmac_mode = SignMode::Sign; }},
          {"verify", [](App& a) { a.hmac_mode = SignMode::Verify; }}}},
        {Tab::Passwords,
         {{"hash bcrypt", [](App& a) { a.pw_mode = PasswordMode::Hash, a.pw_algo = PasswordAlgo::Bcrypt; }},
          {"hash Argon2id",
           [](App& a) { a.pw_mode = PasswordMode::Hash, a.pw_algo = PasswordAlgo::Argon2id; }},
          {"verify", [](App& a) { a.pw_mode = PasswordMode::Verify; }}}},
        {Tab::Totp, {{"code", [](App&) {}}}},
        {Tab::Certs,
         {{"full", [](App& a) { a.cert_mode = CertMode::FullInfo; }},
          {"expiry", [](App& a) { a.cert_mode = CertMode::ExpiryOnly; }},
          {"chain", [](App& a) { a.cert_mode = CertMode::Chain; }},
          {"request", [](App& a) { a.cert_mode = CertMode::Request; }},
          {"match", [](App& a) { a.cert_mode = CertMode::Match; }},
          {"pkcs12", [](App& a) { a.cert_mode = CertMode::Pkcs12; }}}},
        {Tab::Tools,
         {{"strength", [](App& a) { a.tool_kind = Tool::Strength; }},
          {"fingerprint", [](App& a) { a.tool_kind = Tool::Fingerprint; }},
          {"wipe", [](App& a) { a.tool_kind = Tool::SecureWipe; }},
          {"hex", [](App& a) { a.tool_kind = Tool::Hex; }}}},
    };

    for (const bool light : {false, true}) {
        const std::string theme = light ? "light theme" : "dark theme";
        if (app.light_mode != light) h.click(light ? "Light" : "Dark");
        ASSERT_EQ(app.light_mode, light);
        for (const auto& [tab, modes] : pages) {
            app.tab = tab;
            for (const Mode& mode : modes) {
                mode.set(app);
                expect_every_glyph_drawn(h, watch, theme + ", " + page(tab).label + " page, " + mode.name);
            }
        }
        h.click("? Help");
        ASSERT_TRUE(app.show_help);
        for (std::uint64_t topic = 0; topic < kHelpTopicCount; ++topic) {
            app.help_topic = topic;
            expect_every_glyph_drawn(h, watch, theme + ", help topic " + std::to_string(topic));
        }
        h.click("Close");
    }
}

// The window zoomed as Ctrl+plus does, and back to 100% when the test ends
// (the harness's atlas is shared by every test).
class Zoomed {
public:
    Zoomed(Harness& h, int percent) : h_(h) {
        request_zoom(percent);
        take_zoom_change();
        apply(float(percent) / 100.0f);
    }
    ~Zoomed() {
        request_zoom(100);
        take_zoom_change();
        apply(1.0f);
    }
    Zoomed(const Zoomed&) = delete;
    Zoomed& operator=(const Zoomed&) = delete;

private:
    void apply(float zoom) {
        apply_theme(h_.app->light_mode);
        build_fonts(ImGui::GetIO().Fonts, ui_scale());
        // The window grows with its zoom, as it does with the monitor's scale.
        ImGui::GetIO().DisplaySize = ImVec2(900 * zoom, 720 * zoom);
    }
    Harness& h_;
};

// Two widgets drawn over each other, or one past the window's right edge.
void expect_nothing_overlaps(const Harness& h, const std::string& context) {
    const float right = ImGui::GetIO().DisplaySize.x;
    std::vector<std::pair<std::string, ImRect>> items(h.items().begin(), h.items().end());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& [label, rect] = items[i];
        EXPECT_LE(rect.Max.x, right + 0.5f) << context << ": '" << label << "' ends past the right edge";
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            ImRect both = rect;
            both.ClipWithFull(items[j].second);
            if (both.GetWidth() > 1 && both.GetHeight() > 1 && !rect.Contains(items[j].second) &&
                !items[j].second.Contains(rect))
                ADD_FAILURE() << context << ": '" << label << "' overlaps '" << items[j].first << "'";
        }
    }
}

// Ctrl+plus up to 200%: the densest pages keep every glyph, and their
// widgets stay clear of each other and inside the window.
TEST(Glyphs, TheDensestPagesAreWholeAtEveryZoom) {
    Harness h;
    MissingGlyphWatch watch(h);
    App& app = *h.app;
    app.totp_secret = "JBSWY3DPEHPK3PXP";
    totp_action(app, h.gui);
    app.status = StatusLine{"Done", false};
    const std::vector<std::pair<Tab, std::function<void(App&)>>> pages = {
        {Tab::Totp, [](App&) {}},
        {Tab::Certs, [](App& a) { a.cert_mode = CertMode::Chain; }},
        {Tab::Tools, [](App& a) { a.tool_kind = Tool::Hex; }},
        {Tab::Encrypt, [](App&) {}},
    };
    for (const int percent : {100, 150, 200}) {
        Zoomed zoomed(h, percent);
        EXPECT_EQ(zoom_percent(), percent);
        for (const auto& [tab, set] : pages) {
            app.tab = tab;
            set(app);
            const std::string context = std::to_string(percent) + "%, " + page(tab).label + " page";
            expect_every_glyph_drawn(h, watch, context);
            h.frame();
            expect_nothing_overlaps(h, context);
        }
    }
}

// The names of a checksum list are drawn whole: letters beyond ASCII with
// their glyphs (not "?n?.txt"), a carriage return as "\0D", in both themes.
TEST(Glyphs, TheNamesOfAVerifiedListAreDrawnWithTheirGlyphs) {
    testing::Folder folder;
    folder.write("\xC3\xBCn\xC3\xAF.txt", "abc");
    folder.write("\xC3\xA5\xC3\xA6\xC3\xB8\xC5\x93\xE2\x82\xAC.iso", "abc");
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    folder.write("SHA256SUMS", abc + "  \xC3\xBCn\xC3\xAF.txt\n" + abc + "  \xC3\xA5\xC3\xA6\xC3\xB8\xC5\x93\xE2\x82\xAC.iso\n" + abc +
                                   "  evil\rOK\n");
    Harness h;
    MissingGlyphWatch watch(h);
    App& app = *h.app;
    app.tab = Tab::Tools;
    app.tool_kind = Tool::Fingerprint;
    app.fingerprint_mode = FingerprintMode::VerifyList;
    app.sums_path = folder.file("SHA256SUMS");
    verify_sums_file_action(app, h.gui);
    ASSERT_TRUE(h.frames_until([&] { return !app.sums_job.busy(); }));
    ASSERT_TRUE(app.sums_report);
    EXPECT_EQ(app.sums_report->summary(), "2 OK, 1 missing");
    for (const bool light : {false, true}) {
        if (app.light_mode != light) h.click(light ? "Light" : "Dark");
        expect_every_glyph_drawn(h, watch, light ? "light theme" : "dark theme");
    }
}


}  // namespace
}  // namespace tessara
