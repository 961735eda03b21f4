// The SSH parts of two pages: the Keys page's "SSH key" kind (Generate and
// Inspect) and the Sign page's "SSH" algorithm (SSH signatures). The pages
// call these from a few hooks; everything SSH-specific is drawn here.
#pragma once

#include <string_view>

namespace tessara {

struct App;
struct GuiContext;

// Keys page: the "SSH key" chip after the other kinds (true when clicked),
// the fields under the chips, the action, and a dropped file (inspected).
bool ssh_keys_chip(App& app, float right_edge);
void draw_ssh_keys(App& app, GuiContext& gui);
void ssh_keys_action(App& app, GuiContext& gui);
void ssh_keys_drop(App& app, std::string_view path);

// Sign page: the Algo chips Ed25519, RSA and SSH, the SSH fields, the action
// and a dropped file (the key of Sign, the signed file of Verify).
void sign_algo_chips(App& app);
void draw_ssh_sign(App& app, GuiContext& gui);
void ssh_sign_action(App& app, GuiContext& gui);
void ssh_sign_drop(App& app, std::string_view path);

}  // namespace tessara
