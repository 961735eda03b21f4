/*
 * Holds the fixed page table and looks pages up in it, by tab or by output tag.
 */
#include "gui/pages/pages.h"

#include <array>

#include "gui/pages/ssh_parts.h"
#include "gui/pages/age_panel.h"

namespace tessara {

namespace {

// Entries without a drop handler leave that field at its nullptr default.
constexpr std::array<Page, kTabCount> kPages = {{
    {Tab::Encrypt, "Encrypt", 0x00D4FF, "enc", &App::enc_output, draw_encrypt_page, encrypt_action, age_drop},
    {Tab::Sign, "Sign", 0x10B981, "sign", &App::sign_output, draw_sign_page, sign_action, sign_drop},
    {Tab::Keys, "Keys", 0xA855F7, "key", &App::keys_output, draw_keys_page, keygen_action, ssh_keys_drop},
    {Tab::Jwt, "JWT", 0x3B82F6, "jwt", &App::jwt_output, draw_jwt_page, jwt_action, jwt_drop},
    {Tab::Hmac, "HMAC", 0x14B8A6, "hmac", &App::hmac_output, draw_hmac_page, hmac_action},
    {Tab::Passwords, "Passwords", 0xF59E0B, "pass", &App::pw_output, draw_passwords_page, password_action},
    {Tab::Totp, "TOTP", 0x10B981, "totp", &App::totp_output, draw_totp_page, totp_action, totp_drop},
    {Tab::Certs, "Certs", 0x3B82F6, "cert", &App::cert_output, draw_certs_page, cert_action, cert_drop},
    {Tab::Tools, "Tools", 0xA855F7, "tool", nullptr, draw_tools_page, nullptr, tools_drop},
}};

}  // namespace

// Indexes by the tab's value, so entries must stay in Tab's order for this to return the matching
// page.
const Page& page(Tab tab) { return kPages[static_cast<std::size_t>(tab)]; }

// Linear search for the first entry with this tag; null when no page has it.
const Page* page_for_tag(std::string_view tag) {
    for (const Page& p : kPages) {
        if (p.tag == tag) return &p;
    }
    return nullptr;
}

}  // namespace tessara
