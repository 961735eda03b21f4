// The nine pages: each draws itself from its App fields and has one action,
// an adapter that reads the fields, calls one engine operation and reports.
// The page table ties each tab to its sidebar entry, its drawing, its action
// and its output slot, so nothing else switches on the tab.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/secure.h"
#include "gui/app.h"

namespace tessara {

struct GuiContext;

struct Page {
    Tab tab;
    const char* label;     // in the sidebar
    std::uint32_t accent;  // 0xRRGGBB
    std::string_view tag;  // report_result's name for the output slot
    SecretString App::*output;  // none on the Tools page: see tools_output
    void (*draw)(App&, GuiContext&);
    // Run by the page's button and by Ctrl+Enter; none on the Tools page.
    void (*action)(App&, GuiContext&);
    // Takes the path of a file dropped onto the window into the page's path
    // field; none where a page has no such field.
    void (*drop)(App&, std::string_view path) = nullptr;
};

const Page& page(Tab tab);
// The page whose output slot the tag names, or none.
const Page* page_for_tag(std::string_view tag);

void draw_encrypt_page(App& app, GuiContext& gui);
void draw_sign_page(App& app, GuiContext& gui);
void draw_keys_page(App& app, GuiContext& gui);
void draw_tools_page(App& app, GuiContext& gui);
void draw_jwt_page(App& app, GuiContext& gui);
void draw_hmac_page(App& app, GuiContext& gui);
void draw_totp_page(App& app, GuiContext& gui);
void draw_passwords_page(App& app, GuiContext& gui);
void draw_certs_page(App& app, GuiContext& gui);

void encrypt_action(App& app, GuiContext& gui);
void sign_action(App& app, GuiContext& gui);
void keygen_action(App& app, GuiContext& gui);
void jwt_action(App& app, GuiContext& gui);
void hmac_action(App& app, GuiContext& gui);
void totp_action(App& app, GuiContext& gui);
void password_action(App& app, GuiContext& gui);
void cert_action(App& app, GuiContext& gui);
// The Tools page's sub-tools have buttons but no Ctrl+Enter.
void fingerprint_action(App& app, GuiContext& gui);
void verify_sums_file_action(App& app, GuiContext& gui);
void make_sums_file_action(App& app, GuiContext& gui);
void wipe_action(App& app, GuiContext& gui);
void hex_action(App& app, GuiContext& gui);

void sign_drop(App& app, std::string_view path);
void cert_drop(App& app, std::string_view path);
void jwt_drop(App& app, std::string_view path);
void tools_drop(App& app, std::string_view path);
void totp_drop(App& app, std::string_view path);

// The Tools page's output slot: the shown sub-tool's, none for Strength.
SecretString* tools_output(App& app);

// The Encrypt page's one-line rating under its passphrase field.
void strength_indicator(GuiContext& gui, std::string_view passphrase);

}  // namespace tessara
