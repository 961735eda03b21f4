/*
 * Draws the program's button kinds. Each public function fills a ButtonLook and passes it to
 * styled_button, which picks the font and notes any glyphs it still lacks. It then sizes the
 * button from the label's display text and a minimum size, and wraps one toolkit Button call in
 * pushed colours and style values. The width and height helpers repeat that sizing so callers can
 * lay out rows before drawing. Each kind passes its own kind string, which becomes the id suffix;
 * for example, the chip "OK" gets the id "OK##chip".
 */
#include "gui/buttons.h"

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "gui/a11y/tree.h"
#include "gui/fonts.h"
#include "gui/probe.h"

namespace tessara {
namespace {

// The toolkit identifies widgets by label; the same word can be a chip and a
// button on one page, so every widget kind gets its own id space.
std::string widget_id(std::string_view kind, std::string_view label) {
    // The id is built from the display text, so it names exactly what is drawn.
    std::string id = display_text(label);
    id += "##";
    id += kind;
    return id;
}

float text_width(std::string_view text, ImFont* f) {
    std::string shown = display_text(text);
    // The width is measured at the font's own size with no wrapping, on the display text, so
    // dropped sequence marks add no width.
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size()).x;
}

struct ButtonLook {
    Rgba8 text;
    Rgba8 fill;
    Rgba8 hover;
    Rgba8 active;
    Rgba8 outline;
    float outline_width = 0;
    float radius = 8;
    ImVec2 min_size{0, 0};
    float font_size = 12;
    Weight weight = Weight::Regular;
    ImVec2 align{0.5f, 0.5f};
};

bool styled_button(std::string_view kind, std::string_view label, const ButtonLook& look) {
    ImFont* f = font(look.font_size, look.weight);
    note_glyphs(f, display_text(label));
    const ImGuiStyle& style = ImGui::GetStyle();
    // The size is whichever is larger: the scaled minimum, or the text plus padding on both sides.
    // For example, an action button is never narrower than px(120), however short its label.
    ImVec2 size(std::fmax(px(look.min_size.x), text_width(label, f) + style.FramePadding.x * 2),
                std::fmax(px(look.min_size.y), f->FontSize + style.FramePadding.y * 2));
    ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(look.text));
    ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(look.fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imvec4(look.hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imvec4(look.active));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imvec4(look.outline));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(look.radius));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize,
                        look.outline_width > 0 ? px(look.outline_width) : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, look.align);
    bool clicked = ImGui::Button(widget_id(kind, label).c_str(), size);
    // These counts must match the three style values and five colours pushed above; change both
    // together.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    // Chips are reported with a "chip:" prefix, so a chip and a button with the same label can be
    // told apart.
    report_item(kind == "chip" ? "chip:" + std::string(label) : std::string(label));
    return clicked;
}

}  // namespace

bool chip(std::string_view label, bool selected, Rgba8 colour) {
    const Palette& p = current_palette();
    ButtonLook look;
    look.radius = 14;
    look.min_size = ImVec2(0, 28);
    look.font_size = 12;
    if (selected) {
        look.text = colour;
        // Fill, hover and active share one tint, so a selected chip does not change under the
        // pointer.
        look.fill = look.hover = look.active = scaled(colour, 0.2f);
        look.outline = with_alpha(colour, 128);
        look.outline_width = 1;
    } else {
        look.text = p.body_text;
        look.fill = p.idle_fill;
        look.hover = p.hover_fill;
        look.active = p.pressed_fill;
    }
    const bool clicked = styled_button("chip", label, look);
    // This runs after styled_button has reported the chip.
    if (selected) a11y::note_selected();
    return clicked;
}

float chip_width(std::string_view label) {
    // This repeats styled_button's width for a chip: font 12 Regular, and no minimum width, since
    // chips set only a minimum height.
    return text_width(label, font(12, Weight::Regular)) + ImGui::GetStyle().FramePadding.x * 2;
}

float text_width_at(std::string_view text, float size) { return text_width(text, font(size)); }

bool action_button(std::string_view label, Rgba8 colour, bool busy) {
    ButtonLook look;
    look.text = colours::white;
    look.fill = look.hover = colour;
    look.active = current_palette().pressed_fill;
    look.radius = 8;
    look.min_size = ImVec2(120, 36);
    look.font_size = 14;
    look.weight = Weight::Bold;
    ImGui::BeginDisabled(busy);
    bool clicked = styled_button("action", label, look);
    ImGui::EndDisabled();
    // The disabled block greys the button out, and the check on busy also keeps a busy button from
    // ever counting as clicked.
    return clicked && !busy;
}

bool header_button(std::string_view label) {
    const Palette& p = current_palette();
    ButtonLook look;
    look.text = p.body_text;
    // An all-zero colour gives a transparent fill, so only the outline shows until hover.
    look.fill = Rgba8{0, 0, 0, 0};
    look.hover = p.hover_fill;
    look.active = p.pressed_fill;
    look.outline = p.border;
    look.outline_width = 1;
    look.radius = 6;
    return styled_button("header", label, look);
}

bool small_button(std::string_view label, Rgba8 text_colour) {
    const Palette& p = current_palette();
    ButtonLook look;
    look.text = text_colour;
    look.fill = p.idle_fill;
    look.hover = p.hover_fill;
    look.active = p.pressed_fill;
    look.outline = p.border;
    look.outline_width = 1;
    look.radius = 6;
    look.min_size = ImVec2(65, 32);
    return styled_button("small", label, look);
}

float small_button_height() {
    // This mirrors small_button's height: a 32 pt minimum and ButtonLook's default font size of
    // 12.
    return std::fmax(px(32), font(12)->FontSize + ImGui::GetStyle().FramePadding.y * 2);
}

bool plain_small_button(std::string_view label) {
    note_glyphs(font(11), display_text(label));
    ImGui::PushFont(font(11));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(4));
    // No size is passed, so the toolkit fits the button to its label and frame padding.
    bool clicked = ImGui::Button(widget_id("plain", label).c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // Unlike chips, this reports the raw label with no prefix.
    report_item(label);
    return clicked;
}

}  // namespace tessara
