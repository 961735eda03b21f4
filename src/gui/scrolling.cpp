#include "gui/scrolling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "gui/probe.h"

namespace tessara {

SidewaysScroll::SidewaysScroll(ImGuiID field, std::string_view text) : field_(field) {
    ImFont* f = ImGui::GetFont();
    pad_ = ImGui::GetStyle().FramePadding.x;
    // One pixel for the caret after the last character.
    content_ =
        f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x + pad_ * 2 + 1;
    key_ = ImHashStr("sideways", 0, field);
    offset_ = ImGui::GetStateStorage()->GetFloat(key_, 0);
    ImGuiInputTextState* state = ImGui::GetInputTextState(field);
    if (ImGui::GetActiveID() == field && state) {
        state->ScrollX = offset_;
        ImGui::SetNextWindowScroll(ImVec2(0, -1));
    } else {
        // A field taken up again starts from the inner window's offset.
        if (state) state->ScrollX = 0;
        ImGui::SetNextWindowContentSize(ImVec2(content_, 0));
        ImGui::SetNextWindowScroll(ImVec2(offset_, -1));
    }
}

void SidewaysScroll::finish(const ImRect& frame, std::string_view label) {
    // A field scrolled out of view never began its window; what was set
    // for it must not reach the next window that does.
    GImGui->NextWindowData.ClearFlags();
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    ImGuiWindow* inner = nullptr;
    if (!parent->DC.ChildWindows.empty() && parent->DC.ChildWindows.back()->ChildId == field_) {
        inner = parent->DC.ChildWindows.back();
    }
    ImGuiInputTextState* state = ImGui::GetInputTextState(field_);
    if (ImGui::GetActiveID() == field_ && state) {
        if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(0) && offset_ > 0) {
            place_caret(*state, ImGui::GetIO().MousePos.x - frame.Min.x - pad_ + offset_);
        } else {
            offset_ = state->ScrollX;  // the caret was followed
        }
    } else if (inner) {
        offset_ = inner->Scroll.x;  // a sideways wheel turn
    }
    const float visible = inner ? inner->InnerRect.GetWidth() : frame.GetWidth();
    const float most = std::fmax(0.0f, content_ - visible);
    offset_ = std::clamp(offset_, 0.0f, most);
    if (most > 0) {
        const float size = ImGui::GetStyle().ScrollbarSize;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImRect bar(ImVec2(frame.Min.x, at.y), ImVec2(frame.Min.x + visible, at.y + size));
        ImGui::ItemSize(ImVec2(frame.GetWidth(), size));
        ImS64 value = ImS64(offset_);
        ImGui::ScrollbarEx(bar, ImHashStr("sideways bar", 0, field_), ImGuiAxis_X, &value, ImS64(visible),
                           ImS64(content_), ImDrawFlags_RoundCornersAll);
        offset_ = float(value);
        report_rect(std::string(label) + " scrollbar", bar.Min, bar.Max);
    }
    ImGui::GetStateStorage()->SetFloat(key_, offset_);
}

void SidewaysScroll::place_caret(ImGuiInputTextState& state, float x) {
    int at = std::clamp(state.Stb.cursor, 0, state.CurLenW);
    while (at > 0 && state.TextW[at - 1] != '\n') --at;
    ImFont* f = ImGui::GetFont();
    float left = 0;
    for (; at < state.CurLenW && state.TextW[at] != '\n'; ++at) {
        const float advance = f->GetCharAdvance(state.TextW[at]);
        if (left + advance * 0.5f > x) break;
        left += advance;
    }
    state.Stb.cursor = state.Stb.select_start = state.Stb.select_end = at;
    state.Stb.has_preferred_x = 0;
    state.CursorAnimReset();
}

void pass_wheel_at_ends() {
    // The toolkit gives the wheel to the innermost window that can scroll at
    // all, even when it is already at the end the wheel turns towards, and so
    // traps the pointer in a scrolled card. This frame's turn has been applied
    // already; when the window could not follow it (it was at that end in the
    // last frame), the first scrollable window around it takes the turn.
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("##scroll_before");
    const float before = storage->GetFloat(key, window->Scroll.y);
    storage->SetFloat(key, window->Scroll.y);
    const float wheel = g.IO.MouseWheel;
    if (wheel == 0 || g.WheelingWindow != window || g.WheelingWindowScrolledFrame != g.FrameCount) return;
    const bool stuck = wheel < 0 ? before >= window->ScrollMax.y - 0.5f : before <= 0.5f;
    if (!stuck) return;
    for (ImGuiWindow* outer = window->ParentWindow; outer; outer = outer->ParentWindow) {
        if (outer->ScrollMax.y <= 0 || (outer->Flags & ImGuiWindowFlags_NoScrollWithMouse)) continue;
        const float step = ImTrunc(ImMin(2 * outer->CalcFontSize(), outer->InnerRect.GetHeight() * 0.67f));
        ImGui::SetScrollY(outer, outer->Scroll.y - wheel * step);
        return;
    }
}

}  // namespace tessara
