#include "gui/layout.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "gui/a11y/tree.h"
#include "gui/gui_context.h"
#include "gui/probe.h"

namespace tessara {

void text(std::string_view s, Rgba8 colour, float size, Weight weight, Family family) {
    // Drawn where it is unless a sequence needs rewriting for the fonts: a
    // label can be a secret (the TOTP code), and this runs every frame.
    std::string rewritten;
    std::string_view shown = s;
    if (!drawn_as_is(s)) shown = rewritten = display_text(s);
    ImFont* f = font(size, weight, family);
    note_glyphs(f, shown);
    ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void wrapped_text(std::string_view s, Rgba8 colour, float size, Weight weight, Family family) {
    ImGui::PushTextWrapPos(0.0f);
    text(s, colour, size, weight, family);
    ImGui::PopTextWrapPos();
}

void vspace(float points) {
    // The next item then sits the usual item spacing plus this much lower.
    ImGui::Dummy(ImVec2(0, px(points)));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
}

void hspace(float points) { ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x + px(points)); }

void section_label(std::string_view s) {
    text(s, current_palette().caption_text, 12);
    report_item(s);
}

void row_label(std::string_view s) {
    ImGui::PushFont(font(12));
    ImGui::AlignTextToFramePadding();
    ImGui::PopFont();
    section_label(s);
    a11y::note_row_label(s);
}

void card(float margin, float radius, Rgba8 fill, Rgba8 outline, const std::function<void()>& content,
          std::string_view id) {
    // Drawn as a group with its frame put underneath afterwards, so the card
    // fits its content in the same frame (a child window would lag a frame
    // behind for every level of nesting).
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float m = px(margin);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawListSplitter splitter;
    splitter.Split(window->DrawList, 2);
    splitter.SetCurrentChannel(window->DrawList, 1);

    // "Full width" inside the card stops at its inner margin.
    const float saved_work = window->WorkRect.Max.x;
    const float saved_region = window->ContentRegionRect.Max.x;
    window->WorkRect.Max.x = window->ContentRegionRect.Max.x = start.x + width - m;
    ImGui::PushID(std::string(id).c_str());
    ImGui::SetCursorScreenPos(ImVec2(start.x + m, start.y + m));
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
    ImGui::PopID();
    window->WorkRect.Max.x = saved_work;
    window->ContentRegionRect.Max.x = saved_region;
    const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + m);

    splitter.SetCurrentChannel(window->DrawList, 0);
    window->DrawList->AddRectFilled(start, end, to_imu32(fill), px(radius));
    if (outline.a) window->DrawList->AddRect(start, end, to_imu32(outline), px(radius), 0, 1.0f);
    splitter.Merge(window->DrawList);
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, end.y - start.y));
}

void standard_card(const std::function<void()>& content, std::string_view id) {
    const Palette& p = current_palette();
    card(20, 12, p.card_bg, p.border, content, id);
}

void rule() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    dl->AddRectFilled(at, ImVec2(at.x + width, at.y + 1), to_imu32(current_palette().border));
    ImGui::Dummy(ImVec2(width, 1));
}

namespace {

float action_row_height() { return px(36); }

}  // namespace

void next_in_action_row(float height) {
    ImGui::SameLine();
    // After SameLine the cursor is at the top of the row.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::fmax(0.0f, action_row_height() - height) * 0.5f);
}

void action_row_text(std::string_view s, Rgba8 colour) {
    // Centred on the row's line when it fits; a text too long for what is
    // left of the row wraps there, its first line level with the button's
    // label, and the row grows downwards. With too little left, the text
    // takes a line of its own below.
    const std::string shown = display_text(s);
    const char* begin = shown.c_str();
    const char* end = begin + shown.size();
    ImFont* f = font(12);
    const float row = action_row_height();
    float width = ImGui::GetContentRegionAvail().x;
    bool own_line = false;
    if (width < px(120)) {
        ImGui::NewLine();
        width = ImGui::GetContentRegionAvail().x;
        own_line = true;
    }
    width = std::fmax(width, 1.0f);
    note_glyphs(f, shown);
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, width, begin, end);
    float dy = 0;
    if (!own_line) dy = (size.y <= row ? row - size.y : row - f->FontSize) * 0.5f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 pos(at.x, at.y + dy);
    ImGui::SetCursorScreenPos(pos);
    ImGui::ItemSize(size);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    if (!ImGui::ItemAdd(bb, 0)) return;
    ImGui::GetWindowDrawList()->AddText(f, f->FontSize, pos, to_imu32(colour), begin, end, width);
}

void spinner(GuiContext& gui) {
    const float radius = px(7);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = px(36);
    ImGui::Dummy(ImVec2(radius * 2, height));
    report_item("spinner");
    const ImVec2 centre(at.x + radius, at.y + height * 0.5f);
    const float t = float(ImGui::GetTime());
    const float start = t * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(centre, radius - 1, start, start + 4.4f, 24);
    dl->PathStroke(to_imu32(current_palette().accent), 0, px(2));
    // Animation needs frames: ask for the next one instead of redrawing always.
    if (gui.repaint) gui.repaint->request_repaint_after(1.0 / 30.0);
}

}  // namespace tessara
