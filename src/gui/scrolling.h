// Scrolling the toolkit does not do on its own: sideways in multi-line
// fields, and on past the end of a scrolled card.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace tessara {

// Multi-line fields scroll sideways with a scrollbar under them. The toolkit
// draws none for them, and its own sideways scroll (the field's ScrollX)
// lives only while the field is edited. So one offset per field is kept
// here and handed to whichever draws the text: the field's ScrollX while it
// is edited, the scroll of its inner window otherwise (set before the
// toolkit begins that window, with the width of the widest line).
// Made just before the field is drawn, in the field's font.
class SidewaysScroll {
public:
    SidewaysScroll(ImGuiID field, std::string_view text);

    // After the field, given its frame: follows what moved the text this
    // frame and draws the scrollbar when a line is wider than the field.
    void finish(const ImRect& frame, std::string_view label);

private:
    // The toolkit placed the caret of the click that started the edit as if
    // the text were not scrolled; it has the line right, this the column.
    static void place_caret(ImGuiInputTextState& state, float x);

    ImGuiID field_;
    ImGuiID key_;
    float pad_;
    float content_;
    float offset_;
};

// Called inside a scrolling child window: a wheel turn towards an end the
// child has reached scrolls the window around it instead.
void pass_wheel_at_ends();

}  // namespace tessara
