#include <string>

#include "gui/app.h"
#include "crypto/keys.h"
#include "gui/gui_context.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/widgets.h"

namespace tessara {
namespace {

constexpr char kGenerating[] = "Generating...";

struct KeyKind {
    const char* name;
    Rgba8 colour;
};
constexpr KeyKind kKinds[] = {
    {"AES-256", colours::cyan},  {"AES-128", colours::cyan},    {"RSA", colours::purple},
    {"Ed25519", colours::green}, {"Random Hex", colours::blue}, {"Password", colours::amber},
};

bool keys_busy(const App& app) {
    return app.keygen_job->empty() && app.status && app.status->message == kGenerating;
}

Result<std::string> pair_text(Result<PemKeyPair> pair) {
    if (!pair.ok()) return fail(pair.error());
    return key_pair_text(std::move(pair).value());
}

}  // namespace

void keygen_action(App& app, GuiContext& gui) {
    const std::string label = std::string("Keygen (") + kKinds[app.key_kind].name + ")";
    switch (app.key_kind) {
        case 0:
            return report_result(app, "key", label, random_hex(32));
        case 1:
            return report_result(app, "key", label, random_hex(16));
        case 2: {
            const std::uint64_t bits = parse_count_or(app.rsa_bits, 2048);
            app.status = StatusLine{kGenerating, false};
            spawn_job(app, gui, app.keygen_job, [bits] {
                Result<std::string> text = pair_text(generate_rsa_keypair(bits));
                return text.ok() ? JobResult{true, std::move(text).value()} : JobResult{false, text.error()};
            });
            return;
        }
        case 3:
            return report_result(app, "key", label, pair_text(generate_ed25519_keypair()));
        case 4:
            return report_result(app, "key", label, random_hex(parse_count_or(app.key_length, 32)));
        default:
            return report_result(app, "key", label, generate_password(parse_count_or(app.key_length, 24)));
    }
}

void draw_keys_page(App& app, GuiContext& gui) {
    poll_job(app, *app.keygen_job, app.keys_output, "Keygen (RSA)");
    const bool busy = keys_busy(app);
    const Palette& p = current_palette();

    section_label("Key Type");
    vspace(4);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(6), px(6)));
    const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (std::uint8_t i = 0; i < std::size(kKinds); ++i) {
        if (i > 0) {
            ImGui::SameLine();
            ImFont* f = font(12);
            const float width = f->CalcTextSizeA(f->FontSize, 1e9f, 0, kKinds[i].name).x +
                                ImGui::GetStyle().FramePadding.x * 2;
            if (ImGui::GetCursorScreenPos().x + width > right_edge) ImGui::NewLine();
        }
        if (chip(kKinds[i].name, app.key_kind == i, kKinds[i].colour)) app.key_kind = i;
    }
    ImGui::PopStyleVar();

    vspace(8);
    if (app.key_kind == 4 || app.key_kind == 5) {
        labeled_input(app.key_kind == 4 ? "Bytes" : "Length", app.key_length, 80, "32");
    } else if (app.key_kind == 2) {
        labeled_input("Bits", app.rsa_bits, 80, "2048");
        ImGui::Dummy(ImVec2(px(50), 0));
        ImGui::SameLine(0, 0);
        text("(2048–8192)", p.caption_text, 12);
    }

    vspace(8);
    if (action_button("Generate", colours::purple, busy)) keygen_action(app, gui);
    if (busy) {
        ImGui::SameLine();
        spinner(gui);
        ImGui::SameLine();
        align_to_action_row();
        text(kGenerating, p.body_text, 12);
    }
    output_buttons(app, gui, app.keys_output);
    status_line(app);

    vspace(8);
    section_label("Output");
    output_view(app.keys_output, 6);
}

}  // namespace tessara
