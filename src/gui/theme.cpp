/*
 * Holds the dark and light palettes plus two shared settings, the current theme and the size
 * scale, and turns them into the toolkit's style. apply_theme records the theme for
 * current_palette, starts from the toolkit's stock colours, sets spacing and rounding in points
 * and scales them by the stored factor, so set_ui_scale must come first. Palette colours stay
 * premultiplied until they are converted for the toolkit.
 */
#include "gui/theme.h"

#include <cmath>

namespace tessara {
namespace {

constexpr Palette kDark{
    .accent = rgb(0x00D4FF),
    .panel_bg = rgb(0x0A0C12),
    .sidebar_bg = rgb(0x0D1017),
    .card_bg = rgb(0x10141C),
    .idle_fill = rgb(0x161C26),
    .field_bg = rgb(0x0C0F16),
    .hover_fill = rgb(0x1E2634),
    .border = rgb(0x283246),
    .heading_text = rgb(0xF1F5F9),
    .body_text = rgb(0x94A3B8),
    .caption_text = rgb(0x64748B),
    .pressed_fill = rgb(0x00A0C8),
    .credit = rgb(0x00A0C8),
};

constexpr Palette kLight{
    .accent = rgb(0x00D4FF),
    .panel_bg = rgb(0xF8FAFC),
    .sidebar_bg = rgb(0xF1F5F9),
    .card_bg = rgb(0xFFFFFF),
    .idle_fill = rgb(0xF1F5F9),
    .field_bg = rgb(0xF8FAFC),
    .hover_fill = rgb(0xE2E8F0),
    .border = rgb(0xCBD5E1),
    .heading_text = rgb(0x0F172A),
    .body_text = rgb(0x475569),
    .caption_text = rgb(0x94A3B8),
    .pressed_fill = rgb(0x00A0C8),
    .credit = rgb(0x00A0C8),
};

bool g_light = false;
float g_scale = 1.0f;

// Clamps to 0..255 before rounding, so a factor above 1 saturates instead of wrapping: a channel
// of 200 scaled by 1.5 gives 300, stored as 255.
std::uint8_t round_channel(float v) {
    return std::uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 255.0f)));
}

}  // namespace

Rgba8 scaled(Rgba8 c, float f) {
    return Rgba8{round_channel(c.r * f), round_channel(c.g * f), round_channel(c.b * f),
                 round_channel(c.a * f)};
}

Rgba8 with_alpha(Rgba8 c, std::uint8_t alpha) { return Rgba8{c.r, c.g, c.b, alpha}; }

// Undoes premultiplication by dividing each channel by alpha, capped at 1. For {0, 53, 64, 64}, a
// = 0.251, blue 64/255/0.251 = 1.0 and green 53/255/0.251 ≈ 0.83. A fully transparent colour
// returns all zeros, which avoids dividing by zero.
ImVec4 to_imvec4(Rgba8 c) {
    if (c.a == 0) return ImVec4(0, 0, 0, 0);
    const float a = c.a / 255.0f;
    auto straight = [a](std::uint8_t v) { return std::fmin(v / 255.0f / a, 1.0f); };
    return ImVec4(straight(c.r), straight(c.g), straight(c.b), a);
}

ImU32 to_imu32(Rgba8 c) { return ImGui::ColorConvertFloat4ToU32(to_imvec4(c)); }

const Palette& palette(bool light) { return light ? kLight : kDark; }
const Palette& current_palette() { return palette(g_light); }

// A zero or negative scale is replaced by 1, so px never shrinks sizes to nothing.
void set_ui_scale(float scale) { g_scale = scale > 0 ? scale : 1.0f; }
float ui_scale() { return g_scale; }

void apply_theme(bool light) {
    g_light = light;
    const Palette& p = palette(light);
    ImGuiStyle style;  // the toolkit's sizes, scaled once for this monitor
    if (light) {
        ImGui::StyleColorsLight(&style);
    } else {
        ImGui::StyleColorsDark(&style);
    }
    style.WindowPadding = ImVec2(16, 16);
    style.ItemSpacing = ImVec2(10, 8);
    style.FramePadding = ImVec2(14, 7);
    style.WindowBorderSize = 1;
    style.WindowRounding = 12;
    style.ChildRounding = 12;
    style.FrameRounding = 8;
    style.PopupRounding = 8;
    style.GrabRounding = 8;
    style.ScrollbarRounding = 8;
    // Scaling a freshly built style on each call keeps the factor from compounding when the theme
    // is switched again.
    style.ScaleAllSizes(g_scale);

    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = to_imvec4(p.card_bg);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = to_imvec4(p.card_bg);
    c[ImGuiCol_Border] = to_imvec4(p.border);
    c[ImGuiCol_TableRowBgAlt] = to_imvec4(p.idle_fill);
    // Hovered and active frames keep the resting field fill, so text fields do not change colour
    // on hover or while being edited.
    c[ImGuiCol_FrameBg] = to_imvec4(p.field_bg);
    c[ImGuiCol_FrameBgHovered] = to_imvec4(p.field_bg);
    c[ImGuiCol_FrameBgActive] = to_imvec4(p.field_bg);
    c[ImGuiCol_Text] = to_imvec4(p.body_text);
    c[ImGuiCol_Separator] = to_imvec4(p.border);
    c[ImGuiCol_Button] = to_imvec4(p.idle_fill);
    c[ImGuiCol_ButtonHovered] = to_imvec4(p.hover_fill);
    c[ImGuiCol_ButtonActive] = to_imvec4(p.pressed_fill);
    c[ImGuiCol_Header] = to_imvec4(p.idle_fill);
    c[ImGuiCol_HeaderHovered] = to_imvec4(p.hover_fill);
    c[ImGuiCol_HeaderActive] = to_imvec4(p.pressed_fill);
    c[ImGuiCol_CheckMark] = to_imvec4(p.accent);
    // The accent at 25 % opacity: stored premultiplied as (0, 53, 64, 64).
    c[ImGuiCol_TextSelectedBg] = to_imvec4(Rgba8{0, 53, 64, 64});
    c[ImGuiCol_NavHighlight] = to_imvec4(p.accent);
    ImGui::GetStyle() = style;
}

}  // namespace tessara
