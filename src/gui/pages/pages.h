// One drawing operation and one action per page.
#pragma once

#include <string>

namespace tessara {

struct App;
struct GuiContext;

void draw_encrypt_page(App& app, GuiContext& gui);
void draw_sign_page(App& app, GuiContext& gui);
void draw_keys_page(App& app, GuiContext& gui);
void draw_tools_page(App& app, GuiContext& gui);
// Pages whose tools are not built yet say so inside their card.
void draw_placeholder_page(App& app, GuiContext& gui);

void encrypt_action(App& app);
void sign_action(App& app);
void keygen_action(App& app, GuiContext& gui);

// The Encrypt page's one-line rating under its passphrase field.
void strength_indicator(GuiContext& gui, const std::string& text);

}  // namespace tessara
