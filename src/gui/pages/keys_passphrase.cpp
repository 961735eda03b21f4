/*
 * Draws the options under the Keys page's kind chips and runs the Passphrase kind's generation.
 * passphrase_keygen_action stores the entropy line together with a copy of the passphrase it
 * describes. passphrase_entropy_note shows that line only while the page's output still equals
 * that copy.
 */
#include "gui/pages/keys_passphrase.h"

#include <imgui.h>

#include "actions/keygen.h"
#include "actions/passphrase.h"
#include "gui/app.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/pieces.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {

void key_kind_options(App& app) {
    KeyPassphraseFields& f = app.key_phrase;
    if (app.key_kind == KeyKind::Password) {
        // The flag is read by keygen_action when the Password kind generates.
        ImGui::Checkbox("Leave out look-alikes (0 O o 1 l I | 5 S 2 Z 8 B)", &f.no_lookalikes);
        return;
    }
    if (app.key_kind != KeyKind::Passphrase) return;
    labeled_input("Words", f.words, 80, "6");
    ImGui::SameLine();
    text("(4–20)", current_palette().caption_text, 12);
    vspace(4);
    // Each chip's value is its index into kPassphraseSeparators, which the action reads.
    chip_row<std::uint8_t>("Separator", f.separator,
                           {{"-", 0, colours::amber},
                            {"Space", 1, colours::amber},
                            {".", 2, colours::amber},
                            {"_", 3, colours::amber},
                            {"None", 4, colours::amber}});
    vspace(4);
    ImGui::Checkbox("Capitalize", &f.capitalize);
    ImGui::SameLine(0, px(16));
    ImGui::Checkbox("Add a digit and a symbol", &f.digit_symbol);
}

void passphrase_keygen_action(App& app) {
    KeyPassphraseFields& f = app.key_phrase;
    // An unreadable word count silently gives the default, as the other
    // number fields of the page do; one outside 4..20 is the action's error.
    const PassphraseOptions options{
        .words = parse_count(f.words),
        .separator = std::string(kPassphraseSeparators[f.separator % kPassphraseSeparators.size()]),
        .capitalize = f.capitalize,
        .add_digit_symbol = f.digit_symbol};
    const std::string label = "Keygen (" + std::string(key_kind_name(KeyKind::Passphrase)) + ")";
    auto made = make_passphrase(options);
    if (!made) return report_result(app, "key", label, made.failure());
    // Read before the move below, which hands the passphrase to the output.
    f.entropy = passphrase_entropy_text(made.value().words, made.value().digit_symbol);
    f.entropy_of = made.value().text.view();
    report_result(app, "key", label, passphrase_output(std::move(made).value()));
}

void passphrase_entropy_note(App& app) {
    const KeyPassphraseFields& f = app.key_phrase;
    // Comparing the output with the saved passphrase hides a stale line once the output changes in
    // any way.
    if (app.key_kind != KeyKind::Passphrase || app.keys_output.empty() || f.entropy.empty() ||
        !(app.keys_output == f.entropy_of.view()))
        return;
    vspace(4);
    text(f.entropy, current_palette().body_text, 12);
    report_item("passphrase entropy");
}

}  // namespace tessara
