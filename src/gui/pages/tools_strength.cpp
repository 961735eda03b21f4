// The Strength sub-tool, and the one-line rating the Encrypt page shows under
// its passphrase field.
#include <string>

#include "actions/strength.h"
#include "base/text.h"
#include "gui/app.h"
#include "gui/fonts.h"
#include "gui/layout.h"
#include "gui/pages/pages.h"
#include "gui/pages/strength_estimate.h"
#include "gui/pages/tools.h"
#include "gui/strength_colour.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {

namespace {

Rgba8 colour_of(StrengthRating rating) {
    // Takes the rating's colour from rating_colour and makes it fully opaque (alpha 255), since
    // the text helpers take Rgba8.
    const Rgb c = rating_colour(rating);
    return Rgba8{c.r, c.g, c.b, 255};
}

}  // namespace

void strength_tool(App& app, GuiContext& gui) {
    const Palette& p = current_palette();
    // passphrase_input returns true when its show/hide toggle is clicked, so the flag is flipped
    // here. The estimate below reads that flag to choose between quoting the weakest part and only
    // placing it.
    if (passphrase_input("Passphrase", app.tool_input, 350, "Enter passphrase to evaluate...",
                         app.tool_show_passphrase))
        app.tool_show_passphrase = !app.tool_show_passphrase;
    vspace(12);
    // An empty field draws no card and asks for no estimate, so no worker is started for empty
    // text.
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
                // Every entry after the first sits on the same line, px(4) further apart than the
                // usual item spacing.
                if (!first) ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x + px(4));
                first = false;
                text(std::string(present ? "✓ " : "✗ ") + name, present ? colours::green : colours::red, 12);
            }
            // Drawn inside the card, under the character classes. It asks for a new estimate only
            // when the text has changed.
            strength_estimate(app, gui);
        },
        "strength_box");
}

// The one-line rating shown under the Encrypt page's passphrase field. It draws nothing for an
// empty passphrase.
void strength_indicator(GuiContext&, std::string_view passphrase) {
    if (passphrase.empty()) return;
    const StrengthRating rating = rate_passphrase(passphrase);
    // An invisible px(90)-wide item puts the rating that far in from the line's start.
    ImGui::Dummy(ImVec2(px(90), 0));
    ImGui::SameLine(0, 0);
    text(rating_text(rating), colour_of(rating), 11, Weight::Bold);
}

}  // namespace tessara
