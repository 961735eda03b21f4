#include "gui/app.h"

#include <imgui.h>

#include "gui/theme.h"

namespace tessara {

const TabInfo& tab_info(Tab tab) {
    static constexpr TabInfo kTabs[kTabCount] = {
        {"Encrypt", 0x00D4FF}, {"Sign", 0x10B981},  {"Keys", 0xA855F7},
        {"JWT", 0x3B82F6},     {"HMAC", 0x14B8A6},  {"Passwords", 0xF59E0B},
        {"TOTP", 0x10B981},    {"Certs", 0x3B82F6}, {"Tools", 0xA855F7},
    };
    return kTabs[static_cast<std::size_t>(tab)];
}

std::string& output_slot(App& app, Tab tab) {
    switch (tab) {
        case Tab::Encrypt:
            return app.enc_output;
        case Tab::Sign:
            return app.sign_output;
        case Tab::Keys:
            return app.keys_output;
        case Tab::Jwt:
            return app.jwt_output;
        case Tab::Hmac:
            return app.hmac_output;
        case Tab::Passwords:
            return app.pw_output;
        case Tab::Totp:
            return app.totp_output;
        case Tab::Certs:
            return app.cert_output;
        case Tab::Tools:
            break;
    }
    return app.tool_output;
}

std::unique_ptr<App> create_app() {
    auto app = std::make_unique<App>();
    if (ImGui::GetCurrentContext()) apply_theme(false);
    return app;
}

}  // namespace tessara
