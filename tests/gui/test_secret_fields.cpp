// Secret fields are drawn masked until their own "Show" is clicked: the JWT
// secret, the HMAC key, the password, the TOTP secret and the passphrase of
// the Strength tool, as the Encrypt passphrase always was.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

// What the field's rectangle holds of the last frame's glyphs: dots of the
// masked font, and glyphs of the characters typed, in the font fields use.
struct FieldGlyphs {
    int dots = 0;
    int typed = 0;
};

bool uv_in(const ImVec2& uv, const ImFontGlyph* g) {
    return g != nullptr && uv.x >= g->U0 && uv.x <= g->U1 && uv.y >= g->V0 && uv.y <= g->V1;
}

FieldGlyphs glyphs_in(const ImRect& field, std::string_view typed) {
    const ImFontGlyph* dot = password_font()->FindGlyph('*');
    std::vector<const ImFontGlyph*> letters;
    for (char c : typed) {
        if (c != ' ')
            letters.push_back(font(13, Weight::Regular, Family::Mono)->FindGlyphNoFallback(ImWchar(c)));
    }
    FieldGlyphs out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
            const ImDrawVert& a = list->VtxBuffer[v];
            const ImDrawVert& c = list->VtxBuffer[v + 2];
            if (!field.Contains(a.pos) || a.uv.x == c.uv.x || a.uv.y == c.uv.y) continue;
            if (uv_in(a.uv, dot) && uv_in(c.uv, dot)) {
                ++out.dots;
                v += 3;
                continue;
            }
            for (const ImFontGlyph* g : letters) {
                if (uv_in(a.uv, g) && uv_in(c.uv, g)) {
                    ++out.typed;
                    v += 3;
                    break;
                }
            }
        }
    }
    return out;
}

struct SecretField {
    const char* page;
    Tab tab;
    const char* label;
    std::function<void(App&)> open;  // the mode the field shows in
    std::function<SecretString&(App&)> field;
    std::function<bool&(App&)> shown;
};

std::vector<SecretField> secret_fields() {
    return {
        {"Encrypt", Tab::Encrypt, "Passphrase", [](App&) {},
         [](App& a) -> SecretString& { return a.enc_passphrase; },
         [](App& a) -> bool& { return a.show_passphrase; }},
        {"JWT", Tab::Jwt, "Secret", [](App& a) { a.jwt_mode = JwtMode::Verify; },
         [](App& a) -> SecretString& { return a.jwt_secret; },
         [](App& a) -> bool& { return a.jwt_show_secret; }},
        {"HMAC", Tab::Hmac, "Key", [](App&) {}, [](App& a) -> SecretString& { return a.hmac_key; },
         [](App& a) -> bool& { return a.hmac_show_key; }},
        {"Passwords", Tab::Passwords, "Password", [](App&) {},
         [](App& a) -> SecretString& { return a.pw_password; },
         [](App& a) -> bool& { return a.pw_show_password; }},
        {"TOTP", Tab::Totp, "Secret (Base32)", [](App&) {},
         [](App& a) -> SecretString& { return a.totp_secret; },
         [](App& a) -> bool& { return a.totp_show_secret; }},
        {"Certs", Tab::Certs, "Password", [](App& a) { a.cert_mode = CertMode::Pkcs12; },
         [](App& a) -> SecretString& { return a.cert_password; },
         [](App& a) -> bool& { return a.cert_show_password; }},
        {"Tools", Tab::Tools, "Passphrase", [](App& a) { a.tool_kind = Tool::Strength; },
         [](App& a) -> SecretString& { return a.tool_input; },
         [](App& a) -> bool& { return a.tool_show_passphrase; }},
    };
}

TEST(SecretFields, AreMaskedUntilTheirShowIsClicked) {
    constexpr char kTyped[] = "hunter2 QZ7L";  // 12 characters
    for (const SecretField& s : secret_fields()) {
        SCOPED_TRACE(std::string(s.page) + " page, " + s.label);
        Harness h;
        EXPECT_FALSE(s.shown(*h.app)) << "masked at every start";
        h.app->tab = s.tab;
        s.open(*h.app);
        s.field(*h.app) = kTyped;
        // Characters the page lacked glyphs for are added first: the atlas
        // must be the one the frame looked at drew with.
        h.frames(3);
        ImRect field = h.rect_of(s.label);
        FieldGlyphs drawn = glyphs_in(field, kTyped);
        EXPECT_EQ(drawn.dots, 12) << "one dot per character";
        EXPECT_EQ(drawn.typed, 0) << "no character of the secret is drawn";

        h.click("Show");
        EXPECT_TRUE(s.shown(*h.app));
        h.frames(3);
        field = h.rect_of(s.label);
        drawn = glyphs_in(field, kTyped);
        EXPECT_EQ(drawn.dots, 0);
        EXPECT_EQ(drawn.typed, 11) << "the text in clear (the space has no glyph to draw)";
        EXPECT_TRUE(h.has_item("Hide"));

        // Another page and back: the field stays as the user left it.
        h.click(s.tab == Tab::Sign ? "tab:Keys" : "tab:Sign");
        h.click(std::string("tab:") + s.page);
        s.open(*h.app);
        EXPECT_TRUE(s.shown(*h.app));

        h.click("Hide");
        EXPECT_FALSE(s.shown(*h.app));
        h.frames(3);
        drawn = glyphs_in(h.rect_of(s.label), kTyped);
        EXPECT_EQ(drawn.dots, 12);
        EXPECT_EQ(drawn.typed, 0);
        EXPECT_EQ(s.field(*h.app).view(), kTyped) << "masking leaves the text as it is";
    }
}

TEST(SecretFields, EachShowRevealsItsOwnFieldOnly) {
    Harness h;
    const auto fields = secret_fields();
    for (const SecretField& s : fields) s.field(*h.app) = "secret";
    h.app->tab = Tab::Hmac;
    h.click("Show");
    for (const SecretField& s : fields) EXPECT_EQ(s.shown(*h.app), s.tab == Tab::Hmac) << s.page;
}

// Pasted into the masked field, a link still sets the chips, and the code it
// gives is named after it.
TEST(SecretFields, TheMaskedTotpFieldStillTakesOtpauthLinks) {
    Harness h;
    h.app->tab = Tab::Totp;
    h.click("Secret (Base32)");
    h.chord(ImGuiKey_A);
    ImGui::SetClipboardText(
        "otpauth://totp/ACME%20Co:john.doe@email.com?secret=HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ"
        "&algorithm=SHA256&digits=8&period=60");
    h.chord(ImGuiKey_V);
    EXPECT_FALSE(h.app->totp_show_secret);
    EXPECT_EQ(h.app->totp_digits, 8u);
    EXPECT_EQ(h.app->totp_period, 60u);
    EXPECT_EQ(h.app->totp_algo, TotpAlgo::Sha256);
    h.click("Generate Code");
    EXPECT_EQ(h.app->totp_output.size(), 8u);
    EXPECT_EQ(h.app->totp_caption, "ACME Co — john.doe@email.com");
}

// A token's decode holds all three of its parts: whoever has it has the
// token. Saved, it is readable by its owner only; copied, it leaves the
// clipboard again.
TEST(SecretFields, ATokensDecodeIsSavedAndCopiedAsASecret) {
    constexpr char kToken[] =
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
        "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIy"
        "fQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
    char folder[] = "/tmp/tessara-jwt-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string saved = std::string(folder) + "/decoded.txt";
    for (const JwtMode mode : {JwtMode::Decode, JwtMode::Verify}) {
        SCOPED_TRACE(mode == JwtMode::Decode ? "Decode" : "Verify");
        Harness h;
        h.app->tab = Tab::Jwt;
        h.app->jwt_mode = mode;
        h.app->jwt_token = kToken;
        h.app->jwt_secret = "your-256-bit-secret";
        h.chord(ImGuiKey_Enter);
        ASSERT_EQ(h.app->status->message, "Done");
        EXPECT_TRUE(h.app->output_secret[std::size_t(Tab::Jwt)]);

        h.dialogs.answers.push_back({DialogResult::Kind::Chosen, saved, {}});
        h.click("Save");
        struct stat info {};
        ASSERT_EQ(stat(saved.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        unlink(saved.c_str());

        h.click("Copy");
        ASSERT_STRNE(ImGui::GetClipboardText(), "");
        h.frame_after(31);
        EXPECT_STREQ(ImGui::GetClipboardText(), "") << "taken off the clipboard again";
    }
    rmdir(folder);
}

}  // namespace
}  // namespace tessara
