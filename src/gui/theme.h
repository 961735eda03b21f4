// The two palettes, the style installed in the toolkit for each, colour
// arithmetic on premultiplied 8-bit colours, and the scale of sizes.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace tessara {

// 8-bit RGBA with premultiplied alpha.
struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba8&) const = default;
};

constexpr Rgba8 rgb(std::uint32_t hex) {
    return Rgba8{std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), 255};
}

// Every channel, alpha included, times the factor, rounded to nearest.
Rgba8 scaled(Rgba8 colour, float factor);
// Same red, green and blue with another alpha (the chip outline).
Rgba8 with_alpha(Rgba8 colour, std::uint8_t alpha);
// For the toolkit, which blends straight (non-premultiplied) colours.
ImVec4 to_imvec4(Rgba8 colour);
ImU32 to_imu32(Rgba8 colour);

namespace colours {
inline constexpr Rgba8 green = rgb(0x10B981);
inline constexpr Rgba8 red = rgb(0xEF4444);
inline constexpr Rgba8 amber = rgb(0xF59E0B);
inline constexpr Rgba8 blue = rgb(0x3B82F6);
inline constexpr Rgba8 purple = rgb(0xA855F7);
inline constexpr Rgba8 teal = rgb(0x14B8A6);
inline constexpr Rgba8 cyan = rgb(0x00D4FF);
inline constexpr Rgba8 white = rgb(0xFFFFFF);
}  // namespace colours

struct Palette {
    Rgba8 accent, panel_bg, sidebar_bg, card_bg, idle_fill, field_bg, hover_fill, border;
    Rgba8 heading_text, body_text, caption_text, pressed_fill, credit;
};

const Palette& palette(bool light);
// The palette of the theme currently installed.
const Palette& current_palette();

void apply_theme(bool light);

// Sizes are given in points at 96 dpi; the monitor's content scale enlarges them.
void set_ui_scale(float scale);
float ui_scale();
inline float px(float v) { return v * ui_scale(); }

}  // namespace tessara
