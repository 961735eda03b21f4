/*
 * Draws the Keys page and runs its Generate action. Kind chips set app.key_kind or switch the page
 * to the SSH parts through app.ssh.keys_active. RSA keys are made on a worker through
 * app.keygen_job, with the starting kind saved in app.keygen_job_kind; other kinds are made and
 * reported at once. When a job ends after another kind has been chosen, forget_key drops the
 * output.
 */
#include <string>

#include "actions/keygen.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/fonts.h"
#include "gui/gui_context.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/age_panel.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/pages/ssh_parts.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {
namespace {

constexpr char kGenerating[] = "Generating...";

// Indexed by KeyKind value: the chip loop draws one chip per entry, so this table's length sets
// how many kinds get a chip.
constexpr Rgba8 kKindColours[] = {colours::cyan,  colours::cyan, colours::purple,
                                  colours::green, colours::blue, colours::amber,
                                  colours::teal, colours::green};

std::string log_label(KeyKind kind) { return "Keygen (" + std::string(key_kind_name(kind)) + ")"; }

}  // namespace

void keygen_action(App& app, GuiContext& gui) {
    // SSH mode takes over the button even though app.key_kind still holds the last engine kind.
    if (app.ssh.keys_active) return ssh_keys_action(app, gui);
    const KeyKind kind = app.key_kind;
    if (kind == KeyKind::Passphrase) return passphrase_keygen_action(app);
    // An unreadable number field silently gives the kind's default.
    const std::optional<std::uint64_t> count =
        parse_count(kind == KeyKind::Rsa ? app.rsa_bits : app.key_length);
    // Every kind but RSA is generated on this thread and reported straight away; the look-alike
    // flag is passed for these kinds but not for RSA.
    if (kind != KeyKind::Rsa)
        return report_result(app, "key", log_label(kind),
                             generate_key(kind, count, app.key_phrase.no_lookalikes));
    // RSA goes to a worker: the status shows progress, and the kind is recorded for the check in
    // draw_keys_page when the job ends.
    app.status = StatusLine{kGenerating, false};
    app.keygen_job_kind = kind;
    spawn_job(gui, app.keygen_job, log_label(kind), [count] { return generate_key(KeyKind::Rsa, count); });
}

namespace {

// A key is shown only under the kind that made it: choosing another kind
// takes the shown one away with its status, and a key that arrives once
// another kind is chosen is logged but not shown.
void forget_key(App& app) {
    app.keys_output.clear();
    // "Generating..." stays while a key is still on its way.
    if (!app.keygen_job.busy()) app.status.reset();
}

}  // namespace

void draw_keys_page(App& app, GuiContext& gui) {
    // A finished job whose kind no longer matches the selected one clears the output; under the
    // same kind the output stays.
    if (poll_job(app, app.keygen_job, Tab::Keys) && app.keygen_job_kind &&
        *app.keygen_job_kind != app.key_kind)
        forget_key(app);
    const bool busy = app.keygen_job.busy();
    const Palette& p = current_palette();

    section_label("Key Type");
    vspace(4);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(6), px(6)));
    // Fixed once for the whole row, so every wrap test measures against the same edge. E.g.
    // right_edge 500, cursor at 440, a 70 px chip: 510 > 500, so the chip starts a new line.
    const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (std::uint8_t i = 0; i < std::size(kKindColours); ++i) {
        const std::string_view name = key_kind_name(KeyKind(i));
        if (i > 0) {
            ImGui::SameLine();
            ImFont* f = font(12);
            const float width =
                f->CalcTextSizeA(f->FontSize, 1e9f, 0, name.data(), name.data() + name.size()).x +
                ImGui::GetStyle().FramePadding.x * 2;
            if (ImGui::GetCursorScreenPos().x + width > right_edge) ImGui::NewLine();
        }
        // No kind chip is selected while SSH mode is on, so clicking the current kind there leaves
        // SSH mode; clicking the selected chip otherwise does nothing.
        const bool shown = app.key_kind == KeyKind(i) && !app.ssh.keys_active;
        if (chip(name, shown, kKindColours[i]) && !shown) {
            app.key_kind = KeyKind(i);
            app.ssh.keys_active = false;
            forget_key(app);
        }
    }
    ssh_keys_chip(app, right_edge);
    ImGui::PopStyleVar();

    vspace(8);
    if (app.ssh.keys_active) return draw_ssh_keys(app, gui);
    if (app.key_kind == KeyKind::RandomHex || app.key_kind == KeyKind::Password) {
        labeled_input(app.key_kind == KeyKind::RandomHex ? "Bytes" : "Length", app.key_length, 80, "32");
    } else if (app.key_kind == KeyKind::Rsa) {
        labeled_input("Bits", app.rsa_bits, 80, "2048");
        ImGui::Dummy(ImVec2(px(50), 0));
        ImGui::SameLine(0, 0);
        text("(2048–8192)", p.caption_text, 12);
    } else if (app.key_kind == KeyKind::AgeIdentity) {
        draw_age_key_fields(app, gui);
    }
    key_kind_options(app);

    vspace(8);
    if (action_button("Generate", colours::purple, busy)) keygen_action(app, gui);
    if (busy) {
        ImGui::SameLine();
        spinner(gui);
        ImGui::SameLine();
        action_row_text(kGenerating, p.body_text);
        report_item(kGenerating);
    }
    output_section(app, gui, Tab::Keys, "Output", 6);
    passphrase_entropy_note(app);
}

}  // namespace tessara
