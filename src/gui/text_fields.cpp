#include "gui/text_fields.h"

#include <imgui_internal.h>
#include <malloc.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "gui/a11y/requests.h"
#include "gui/a11y/tree.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/file_dialog.h"
#include "gui/fonts.h"
#include "gui/gui_context.h"
#include "gui/keyboard.h"
#include "gui/layout.h"
#include "gui/probe.h"
#include "gui/scrolling.h"

namespace tessara {
namespace {

// Text fields draw their label themselves unless it is hidden behind "##".
std::string field_id(std::string_view kind, std::string_view label) {
    std::string id = "##";
    id += kind;
    id += ':';
    id += label;
    return id;
}

void field_label(std::string_view label) {
    ImGui::PushFont(font(12));
    ImGui::AlignTextToFramePadding();
    ImGui::PopFont();
    text(label, current_palette().caption_text, 12);
}

float field_width(float width) { return width > 0 ? px(width) : -FLT_MIN; }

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
    bool empty;
};

// The field's text after the toolkit is done with it: growing it in the
// callback moves it, so the pointer taken before the call may be gone.
const char* text_now(const FieldBuffer& buffer) {
    if (buffer.secret) return static_cast<SecretString*>(buffer.user)->data();
    return static_cast<std::string*>(buffer.user)->data();
}

FieldBuffer buffer_of(std::string& field) {
    return {field.data(), field.capacity() + 1, resize_std_string, &field, false, field.empty()};
}

// A secret field's storage is exactly its text and the NUL: growing goes
// through the callback, so every block left behind is wiped.
FieldBuffer buffer_of(SecretString& field) {
    return {field.data(), field.size() + 1, resize_secret, &field, true, field.empty()};
}

std::optional<std::size_t> g_refused_paste;

// While a field is drawn, the clipboard as the toolkit reads it for a paste
// is empty when the real one holds more than kPasteLimit.
class PasteLimit {
public:
    PasteLimit()
        : io_(ImGui::GetIO()),
          read_(io_.GetClipboardTextFn),
          write_(io_.SetClipboardTextFn),
          user_(io_.ClipboardUserData) {
        io_.GetClipboardTextFn = &limited;
        // The field's Ctrl+C and Ctrl+X write with the user data swapped too.
        io_.SetClipboardTextFn = &forward_write;
        io_.ClipboardUserData = this;
    }
    ~PasteLimit() {
        io_.GetClipboardTextFn = read_;
        io_.SetClipboardTextFn = write_;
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

    static void forward_write(void* self, const char* text) {
        const auto* limit = static_cast<const PasteLimit*>(self);
        if (limit->write_) limit->write_(limit->user_, text);
    }

    ImGuiIO& io_;
    const char* (*read_)(void*);
    void (*write_)(void*, const char*);
    void* user_;
};

bool input_text(const char* id, const char* hint, FieldBuffer buffer, ImGuiInputTextFlags flags,
                ImVec2 multiline_size = ImVec2(0, 0), bool multiline = false) {
    flags |= ImGuiInputTextFlags_CallbackResize;
    const PasteLimit limit;
    if (!(flags & ImGuiInputTextFlags_Password)) note_glyphs(ImGui::GetFont(), buffer.data);
    // A page just opened puts the focus in its first empty field.
    take_field_focus(buffer.empty);
    // While a field is edited the toolkit writes its own copy of the text back
    // every frame, over what the program put there meanwhile (a dropped file,
    // a dialog's answer): editing then starts again from the new text.
    const ImGuiID item = ImGui::GetID(id);
    const ImGuiInputTextState& state = GImGui->InputTextState;
    if (GImGui->ActiveId == item && state.ID == item && state.TextAIsValid) {
        const std::size_t length = std::strlen(buffer.data);
        if (std::size_t(state.CurLenA) != length || std::memcmp(state.TextA.Data, buffer.data, length) != 0)
            resume_editing(item);
    }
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
    a11y::note_field_text(text_now(buffer), flags & ImGuiInputTextFlags_Password);
    return changed;
}

// A text an assistive tool set for the field (AtkEditableText) replaces its
// text before the field is drawn, as a paste of the whole would.
template <class Field>
bool take_assistive_text(const std::string& id, Field& field) {
    std::optional<SecretString> text = a11y::take_text_for(ImGui::GetID(id.c_str()));
    if (!text) return false;
    field = text->view();
    return true;
}

template <class Field>
bool labeled_input_impl(std::string_view label, Field& field, float width, std::string_view hint, float gap) {
    field_label(label);
    ImGui::SameLine(0, px(gap));
    ImGui::SetNextItemWidth(field_width(width));
    ImGui::PushFont(font(13, Weight::Regular, Family::Mono));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    note_glyphs(ImGui::GetFont(), display_text(hint));
    const std::string id = field_id("input", label);
    const bool set = take_assistive_text(id, field);
    const bool changed = input_text(id.c_str(), std::string(hint).c_str(), buffer_of(field), 0) || set;
    ImGui::PopStyleColor();
    ImGui::PopFont();
    report_item(label);
    return changed;
}

template <class Field>
void labeled_multiline_impl(std::string_view label, Field& field, int rows, std::string_view hint) {
    text(label, current_palette().caption_text, 12);
    ImFont* f = font(13, Weight::Regular, Family::Mono);
    ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    const float height = f->FontSize * float(rows) + ImGui::GetStyle().FramePadding.y * 2;
    const std::string id = field_id("multi", label);
    take_assistive_text(id, field);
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
    const std::string id = field_id("secret", label);
    const bool set = take_assistive_text(id, field);
    const bool edited = input_text(id.c_str(), std::string(hint).c_str(), buffer_of(field),
                                   shown ? 0 : ImGuiInputTextFlags_Password) || set;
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
    const std::string id = field_id("path", label);
    // A path set by an assistive tool withdraws a confirmation as a new path typed does.
    if (take_assistive_text(id, field) && confirmation) *confirmation = false;
    input_text(id.c_str(), "Path...", buffer_of(field), 0);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    report_item(label);
    ImGui::SameLine();
    if (plain_small_button("Browse")) start_open_dialog(app, gui, field, confirmation);
}

}  // namespace tessara
