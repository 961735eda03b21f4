#include <string>

#include "crypto/envelope.h"
#include "crypto/strength.h"
#include "crypto/text.h"
#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/pages/pages.h"
#include "gui/widgets.h"

namespace tessara {
namespace {

Rgba8 colour_of(StrengthRating rating) {
    const Rgb c = rating_colour(rating);
    return Rgba8{c.r, c.g, c.b, 255};
}

void strength_tool(App& app) {
    const Palette& p = current_palette();
    labeled_input("Passphrase", app.tool_input, 350, "Enter passphrase to evaluate...");
    vspace(12);
    if (app.tool_input.empty()) return;
    const StrengthRating rating = rate_passphrase(app.tool_input);
    const CharClasses classes = char_classes(app.tool_input);
    card(
        20, 12, p.idle_fill, Rgba8{0, 0, 0, 0},
        [&] {
            text(rating_text(rating), colour_of(rating), 24, Weight::Bold);
            vspace(8);
            text("Length: " + std::to_string(count_chars(app.tool_input)) + " characters", p.body_text, 13);
            vspace(6);
            const std::pair<const char*, bool> entries[] = {{"Uppercase", classes.has_upper},
                                                            {"Lowercase", classes.has_lower},
                                                            {"Digits", classes.has_digit},
                                                            {"Symbols", classes.has_symbol}};
            bool first = true;
            for (const auto& [name, present] : entries) {
                if (!first) ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x + px(4));
                first = false;
                text(std::string(present ? "✓ " : "✗ ") + name, present ? colours::green : colours::red, 12);
            }
        },
        "strength_box");
}

void not_yet(std::string_view name) {
    const Palette& p = current_palette();
    text(std::string("The ") + std::string(name) + " tool is not available in this build yet.", p.body_text,
         12.5f);
}

}  // namespace

void strength_indicator(GuiContext&, std::string_view passphrase) {
    if (passphrase.empty()) return;
    const StrengthRating rating = rate_passphrase(passphrase);
    ImGui::Dummy(ImVec2(px(90), 0));
    ImGui::SameLine(0, 0);
    text(rating_text(rating), colour_of(rating), 11, Weight::Bold);
}

void draw_tools_page(App& app, GuiContext&) {
    if (chip("Strength", app.tool_kind == 0, colours::green)) app.tool_kind = 0;
    ImGui::SameLine();
    if (chip("Fingerprint", app.tool_kind == 1, colours::purple)) app.tool_kind = 1;
    ImGui::SameLine();
    if (chip("Secure Wipe", app.tool_kind == 2, colours::red)) app.tool_kind = 2;
    vspace(12);
    switch (app.tool_kind) {
        case 0:
            strength_tool(app);
            break;
        case 1:
            not_yet("Fingerprint");
            break;
        default:
            not_yet("Secure Wipe");
            break;
    }
}

}  // namespace tessara
