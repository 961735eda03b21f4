#include "gui/widgets.h"

#include <imgui_internal.h>
#include <malloc.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "gui/app.h"
#include "gui/file_dialog.h"
#include "gui/gui_context.h"

namespace tessara {
namespace {

ItemProbe g_probe;

// The toolkit identifies widgets by label; the same word can be a chip and a
// button on one page, so every widget kind gets its own id space.
std::string widget_id(std::string_view kind, std::string_view label) {
    std::string id = display_text(label);
    id += "##";
    id += kind;
    return id;
}

// Text fields draw their label themselves unless it is hidden behind "##".
std::string field_id(std::string_view kind, std::string_view label) {
    std::string id = "##";
    id += kind;
    id += ':';
    id += label;
    return id;
}

float text_width(std::string_view text, ImFont* f) {
    std::string shown = display_text(text);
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
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    report_item(kind == "chip" ? "chip:" + std::string(label) : std::string(label));
    return clicked;
}

}  // namespace

void set_item_probe(ItemProbe probe) { g_probe = std::move(probe); }

void report_item(std::string_view label) {
    if (g_probe) g_probe(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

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
}

bool chip(std::string_view label, bool selected, Rgba8 colour) {
    const Palette& p = current_palette();
    ButtonLook look;
    look.radius = 14;
    look.min_size = ImVec2(0, 28);
    look.font_size = 12;
    if (selected) {
        look.text = colour;
        look.fill = look.hover = look.active = scaled(colour, 0.2f);
        look.outline = with_alpha(colour, 128);
        look.outline_width = 1;
    } else {
        look.text = p.body_text;
        look.fill = p.idle_fill;
        look.hover = p.hover_fill;
        look.active = p.pressed_fill;
    }
    return styled_button("chip", label, look);
}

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
    return clicked && !busy;
}

bool header_button(std::string_view label) {
    const Palette& p = current_palette();
    ButtonLook look;
    look.text = p.body_text;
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

namespace {

// The toolkit's own button at 11 pt with corner radius 4 ("Show", "Browse").
bool plain_small_button(std::string_view label) {
    note_glyphs(font(11), display_text(label));
    ImGui::PushFont(font(11));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(4));
    bool clicked = ImGui::Button(widget_id("plain", label).c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    report_item(label);
    return clicked;
}

void field_label(std::string_view label) {
    ImGui::PushFont(font(12));
    ImGui::AlignTextToFramePadding();
    ImGui::PopFont();
    text(label, current_palette().caption_text, 12);
}

float field_width(float width) { return width > 0 ? px(width) : -FLT_MIN; }

}  // namespace

namespace {

// The toolkit edits a char buffer it may ask to grow; these hand it the
// field's own storage, so no copy of the text is made on our side.
int resize_std_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* field = static_cast<std::string*>(data->UserData);
        field->resize(std::size_t(data->BufTextLen));
        data->Buf = field->data();
    }
    return 0;
}

int resize_secret(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* field = static_cast<SecretString*>(data->UserData);
        field->resize(std::size_t(data->BufTextLen));
        data->Buf = field->data();
    }
    return 0;
}

struct FieldBuffer {
    char* data;
    std::size_t size;  // bytes the toolkit may use, the final NUL included
    ImGuiInputTextCallback resize;
    void* user;
    bool secret;
};

FieldBuffer buffer_of(std::string& field) {
    return {field.data(), field.capacity() + 1, resize_std_string, &field, false};
}

// A secret field's storage is exactly its text and the NUL: growing goes
// through the callback, so every block left behind is wiped.
FieldBuffer buffer_of(SecretString& field) {
    return {field.data(), field.size() + 1, resize_secret, &field, true};
}

std::optional<std::size_t> g_refused_paste;

// While a field is drawn, the clipboard as the toolkit reads it for a paste
// is empty when the real one holds more than kPasteLimit.
class PasteLimit {
public:
    PasteLimit() : io_(ImGui::GetIO()), read_(io_.GetClipboardTextFn), user_(io_.ClipboardUserData) {
        io_.GetClipboardTextFn = &limited;
        io_.ClipboardUserData = this;
    }
    ~PasteLimit() {
        io_.GetClipboardTextFn = read_;
        io_.ClipboardUserData = user_;
    }
    PasteLimit(const PasteLimit&) = delete;
    PasteLimit& operator=(const PasteLimit&) = delete;

private:
    static const char* limited(void* self) {
        const auto* limit = static_cast<const PasteLimit*>(self);
        const char* text = limit->read_ ? limit->read_(limit->user_) : nullptr;
        if (text == nullptr) return nullptr;
        const std::size_t size = std::strlen(text);
        if (size <= kPasteLimit) return text;
        g_refused_paste = size;
        return "";
    }

    ImGuiIO& io_;
    const char* (*read_)(void*);
    void* user_;
};

bool input_text(const char* id, const char* hint, FieldBuffer buffer, ImGuiInputTextFlags flags,
                ImVec2 multiline_size = ImVec2(0, 0), bool multiline = false) {
    flags |= ImGuiInputTextFlags_CallbackResize;
    const PasteLimit limit;
    if (!(flags & ImGuiInputTextFlags_Password)) note_glyphs(ImGui::GetFont(), buffer.data);
    bool changed;
    if (multiline) {
        changed = ImGui::InputTextMultiline(id, buffer.data, buffer.size, multiline_size, flags,
                                            buffer.resize, buffer.user);
    } else {
        changed =
            ImGui::InputTextWithHint(id, hint, buffer.data, buffer.size, flags, buffer.resize, buffer.user);
    }
    // What the toolkit kept of a secret while it was edited goes as soon as
    // the field is left.
    if (buffer.secret && ImGui::IsItemDeactivated()) forget_text_edits(ImGui::GetItemID());
    return changed;
}

template <class Field>
bool labeled_input_impl(std::string_view label, Field& field, float width, std::string_view hint, float gap) {
    field_label(label);
    ImGui::SameLine(0, px(gap));
    ImGui::SetNextItemWidth(field_width(width));
    ImGui::PushFont(font(13, Weight::Regular, Family::Mono));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    note_glyphs(ImGui::GetFont(), display_text(hint));
    const bool changed =
        input_text(field_id("input", label).c_str(), std::string(hint).c_str(), buffer_of(field), 0);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    report_item(label);
    return changed;
}

// Multi-line fields scroll sideways with a scrollbar under them. The toolkit
// draws none for them, and its own sideways scroll (the field's ScrollX)
// lives only while the field is edited. So one offset per field is kept
// here and handed to whichever draws the text: the field's ScrollX while it
// is edited, the scroll of its inner window otherwise (set before the
// toolkit begins that window, with the width of the widest line).
class SidewaysScroll {
public:
    SidewaysScroll(ImGuiID field, std::string_view text) : field_(field) {
        ImFont* f = ImGui::GetFont();
        pad_ = ImGui::GetStyle().FramePadding.x;
        // One pixel for the caret after the last character.
        content_ = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x +
                   pad_ * 2 + 1;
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

    // After the field, given its frame: follows what moved the text this
    // frame and draws the scrollbar when a line is wider than the field.
    void finish(const ImRect& frame, std::string_view label) {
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
            if (g_probe) g_probe(std::string(label) + " scrollbar", bar.Min, bar.Max);
        }
        ImGui::GetStateStorage()->SetFloat(key_, offset_);
    }

private:
    // The toolkit placed the caret of the click that started the edit as if
    // the text were not scrolled; it has the line right, this the column.
    static void place_caret(ImGuiInputTextState& state, float x) {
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

    ImGuiID field_;
    ImGuiID key_;
    float pad_;
    float content_;
    float offset_;
};

template <class Field>
void labeled_multiline_impl(std::string_view label, Field& field, int rows, std::string_view hint) {
    text(label, current_palette().caption_text, 12);
    ImFont* f = font(13, Weight::Regular, Family::Mono);
    ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    const float height = f->FontSize * float(rows) + ImGui::GetStyle().FramePadding.y * 2;
    const std::string id = field_id("multi", label);
    SidewaysScroll sideways(ImGui::GetID(id.c_str()), std::string_view(field.data(), field.size()));
    // Multi-line fields have no hint of their own in the toolkit: draw it while empty.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    input_text(id.c_str(), nullptr, buffer_of(field), 0, ImVec2(-FLT_MIN, height), true);
    const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (field.empty()) {
        std::string shown = display_text(hint);
        note_glyphs(f, shown);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        ImGui::GetWindowDrawList()->AddText(f, f->FontSize, ImVec2(at.x + pad.x, at.y + pad.y),
                                            ImGui::GetColorU32(ImGuiCol_TextDisabled), shown.c_str(),
                                            shown.c_str() + shown.size());
    }
    report_item(label);
    sideways.finish(frame, label);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void wipe_vector(ImVector<char>& v) { secure_wipe(v.Data, std::size_t(v.Capacity)); }
void wipe_vector(ImVector<ImWchar>& v) { secure_wipe(v.Data, std::size_t(v.Capacity) * sizeof(ImWchar)); }

// Wipes what lies beyond the used part of a buffer the toolkit reuses.
template <class T>
void wipe_beyond(ImVector<T>& v, int used) {
    if (used < 0) used = 0;
    if (used < v.Capacity) secure_wipe(v.Data + used, std::size_t(v.Capacity - used) * sizeof(T));
}

}  // namespace

bool labeled_input(std::string_view label, std::string& field, float width, std::string_view hint,
                   float gap) {
    return labeled_input_impl(label, field, width, hint, gap);
}
bool labeled_input(std::string_view label, SecretString& field, float width, std::string_view hint,
                   float gap) {
    return labeled_input_impl(label, field, width, hint, gap);
}
void labeled_multiline(std::string_view label, std::string& field, int rows, std::string_view hint) {
    labeled_multiline_impl(label, field, rows, hint);
}
void labeled_multiline(std::string_view label, SecretString& field, int rows, std::string_view hint) {
    labeled_multiline_impl(label, field, rows, hint);
}

bool passphrase_input(std::string_view label, SecretString& field, float width, std::string_view hint,
                      bool shown, bool* changed) {
    field_label(label);
    ImGui::SameLine(0, px(6));
    ImGui::SetNextItemWidth(field_width(width));
    // The masked field draws every character as a dot from a font of its own.
    ImGui::PushFont(shown ? font(13, Weight::Regular, Family::Mono) : password_font());
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    // The hint is drawn in the field's font, masked or not.
    note_glyphs(ImGui::GetFont(), display_text(hint));
    const bool edited = input_text(field_id("secret", label).c_str(), std::string(hint).c_str(),
                                   buffer_of(field), shown ? 0 : ImGuiInputTextFlags_Password);
    if (changed) *changed = edited;
    ImGui::PopStyleColor();
    ImGui::PopFont();
    report_item(label);
    ImGui::SameLine();
    // One "Show" per field: the button's id is the field's.
    ImGui::PushID(field_id("secret", label).c_str());
    const bool clicked = plain_small_button(shown ? "Hide" : "Show");
    ImGui::PopID();
    return clicked;
}

std::optional<std::size_t> take_refused_paste() { return std::exchange(g_refused_paste, std::nullopt); }

std::string refused_paste_text(std::size_t bytes) {
    char text[96];
    std::snprintf(text, sizeof text, "Paste too large: %.1f MiB (a field takes up to %zu MiB)",
                  double(bytes) / double(1 << 20), kPasteLimit >> 20);
    return text;
}

void forget_text_edits(ImGuiID field) {
    ImGuiContext& g = *GImGui;
    ImGuiInputTextState& state = g.InputTextState;
    const bool ours = field != 0 ? state.ID == field : state.ID != g.ActiveId;
    if (ours) {
        // The edit buffers, the text as it was before editing, and the undo
        // records (which hold deleted and replaced characters).
        wipe_vector(state.TextW);
        wipe_vector(state.TextA);
        wipe_vector(state.InitialTextA);
        state.ClearFreeMemory();
        secure_wipe(&state.Stb, sizeof state.Stb);
        state.ID = 0;
        state.CurLenA = state.CurLenW = 0;
    } else {
        // Another field has taken the buffers over; what it has not
        // overwritten still holds ours.
        wipe_beyond(state.TextW, state.CurLenW + 1);
        wipe_beyond(state.TextA, state.CurLenA + 1);
        wipe_beyond(state.InitialTextA, state.InitialTextA.Size);
        auto& undo = state.Stb.undostate;
        if (undo.redo_char_point > undo.undo_char_point) {
            secure_wipe(undo.undo_char + undo.undo_char_point,
                        std::size_t(undo.redo_char_point - undo.undo_char_point) * sizeof undo.undo_char[0]);
        }
    }
    ImGuiInputTextDeactivatedState& last = g.InputTextDeactivatedState;
    if (field == 0 ? last.ID != g.ActiveId : last.ID == field) {
        wipe_vector(last.TextA);
        last.TextA.clear();
        last.ID = 0;
    }
}

namespace {

void* wiping_alloc(std::size_t size, void*) { return std::malloc(size); }

void wiping_free(void* block, void*) {
    if (block == nullptr) return;
    secure_wipe(block, malloc_usable_size(block));
    std::free(block);
}

}  // namespace

void install_wiping_allocator() { ImGui::SetAllocatorFunctions(wiping_alloc, wiping_free); }

void path_input(App& app, GuiContext& gui, std::string_view label, std::string& field, bool* confirmation) {
    field_label(label);
    ImGui::SameLine(0, px(6));
    ImGui::SetNextItemWidth(px(320));
    ImGui::PushFont(font(12, Weight::Regular, Family::Mono));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    input_text(field_id("path", label).c_str(), "Path...", buffer_of(field), 0);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    report_item(label);
    ImGui::SameLine();
    if (plain_small_button("Browse")) start_open_dialog(app, gui, field, confirmation);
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

float small_button_height() {
    return std::fmax(px(32), font(12)->FontSize + ImGui::GetStyle().FramePadding.y * 2);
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

void wrapped_text(std::string_view s, Rgba8 colour, float size, Weight weight, Family family) {
    ImGui::PushTextWrapPos(0.0f);
    text(s, colour, size, weight, family);
    ImGui::PopTextWrapPos();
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
