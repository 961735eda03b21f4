// A paste far larger than any text a field is for (the wrong file in the
// clipboard) is refused whole: the field keeps its text and selection, the
// status line says why, and the window goes on answering.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <string_view>

#include "gui/text_fields.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

struct Field {
    Tab tab;
    const char* label;
    void (*set)(App&, std::string_view);
    std::string_view (*get)(const App&);
};

#define FIELD(tab, label, member)                                                           \
    Field {                                                                                 \
        tab, label, [](App& a, std::string_view t) { a.member = t; },                       \
            [](const App& a) { return std::string_view(a.member.data(), a.member.size()); } \
    }

const Field kFields[] = {
    FIELD(Tab::Encrypt, "Input", enc_input),
    FIELD(Tab::Encrypt, "Passphrase", enc_passphrase),
    FIELD(Tab::Sign, "Data", sign_data),
    FIELD(Tab::Sign, "Private Key", sign_private_key_path),
    FIELD(Tab::Jwt, "Token", jwt_token),
    FIELD(Tab::Hmac, "Key", hmac_key),
    FIELD(Tab::Hmac, "Message", hmac_message),
    FIELD(Tab::Passwords, "Password", pw_password),
    FIELD(Tab::Totp, "Secret (Base32)", totp_secret),
    FIELD(Tab::Certs, "Certificate", cert_path),
};

// Selects the whole field and pastes the clipboard over it.
void paste_over(Harness& h, const Field& f, const std::string& clipboard) {
    h.click(f.label);
    h.chord(ImGuiKey_A);
    ImGui::SetClipboardText(clipboard.c_str());
    h.chord(ImGuiKey_V);
}

TEST(HugePaste, OneHundredMbIsRefusedAndTheFieldKeepsItsText) {
    const std::string huge(100u << 20, 'q');
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.label);
        Harness h;
        h.app->tab = f.tab;
        f.set(*h.app, "kept text");
        h.frame();
        paste_over(h, f, huge);
        EXPECT_EQ(f.get(*h.app), "kept text");
        ASSERT_TRUE(h.app->status);
        EXPECT_TRUE(h.app->status->is_error);
        EXPECT_EQ(h.app->status->message, "Paste too large: 100.0 MiB (a field takes up to 1 MiB)");
        EXPECT_TRUE(h.app->log.empty());
        // The selection survived: a small paste replaces the whole text.
        ImGui::SetClipboardText("small");
        h.chord(ImGuiKey_V);
        h.frame();
        EXPECT_EQ(f.get(*h.app), "small");
        h.click("tab:Keys");
        EXPECT_EQ(h.app->tab, Tab::Keys);
    }
}

TEST(HugePaste, UpToTheLimitIsTakenWhole) {
    const Field& input = kFields[0];
    std::string at_limit(kPasteLimit, 'a');
    at_limit.back() = 'z';
    Harness h;
    paste_over(h, input, at_limit);
    h.frame();
    EXPECT_EQ(input.get(*h.app), at_limit);
    EXPECT_FALSE(h.app->status);

    paste_over(h, input, at_limit + "!");
    h.frame();
    EXPECT_EQ(input.get(*h.app), at_limit);
    ASSERT_TRUE(h.app->status);
    EXPECT_EQ(h.app->status->message, "Paste too large: 1.0 MiB (a field takes up to 1 MiB)");
}

}  // namespace
}  // namespace tessara
