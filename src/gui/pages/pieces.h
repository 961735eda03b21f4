// The shapes pages share: a row of chips for one choice, and the output
// section under the action row (Copy and Save, the status line, the
// section's label and the view of the output slot).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "gui/buttons.h"
#include "gui/layout.h"
#include "gui/theme.h"

namespace tessara {

struct App;
struct GuiContext;
enum class Tab : std::uint8_t;

template <class Value>
struct Chip {
    std::string_view label;
    Value value;
    Rgba8 colour;
};

// The row's label (none when empty), then its chips on one line: the chip
// of the current value is selected, a click on another selects its value;
// a chip that would pass the window's edge starts a new line, so that every
// chip stays in sight. True when the value changed.
template <class Value>
bool chip_row(std::string_view label, Value& value, std::initializer_list<Chip<Value>> chips) {
    if (!label.empty()) {
        row_label(label);
        ImGui::SameLine();
    }
    bool changed = false;
    bool first = true;
    for (const Chip<Value>& c : chips) {
        if (!first) {
            ImGui::SameLine();
            if (ImGui::GetContentRegionAvail().x < chip_width(c.label)) ImGui::NewLine();
        }
        first = false;
        if (chip(c.label, value == c.value, c.colour) && !(value == c.value)) {
            value = c.value;
            changed = true;
        }
    }
    return changed;
}

// After the page's action button (and Clear): Copy and Save for the tab's
// output, the status line, then the labelled view of the output slot.
void output_section(App& app, GuiContext& gui, Tab tab, std::string_view label, int rows);

}  // namespace tessara
