#include "gui/output.h"

#include <imgui_internal.h>

#include <cfloat>
#include <ctime>

#include "base/text.h"
#include "gui/a11y/tree.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/file_dialog.h"
#include "gui/fonts.h"
#include "gui/gui_context.h"
#include "gui/layout.h"
#include "gui/pages/pages.h"
#include "gui/probe.h"
#include "gui/theme.h"
#include "platform/files.h"

namespace tessara {

void output_view(std::string_view stored, int rows) {
    // Drawn by hand: the toolkit's text fields cannot wrap, and this view must
    // neither take the focus nor let its text be selected. Outputs are often
    // secrets, so they are drawn where they are, and copied (into storage
    // that wipes itself) only when a sequence needs rewriting for the fonts.
    SecretString rewritten;
    std::string_view shown = stored;
    if (!drawn_as_is(stored)) {
        display_text_into(stored, rewritten);
        shown = rewritten;
    }
    ImFont* f = font(12, Weight::Regular, Family::Mono);
    note_glyphs(f, shown);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float wrap = std::fmax(width - style.FramePadding.x * 2, 1.0f);
    const char* begin = shown.data();
    const char* end = begin + shown.size();
    const ImVec2 text_size = f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, begin, end);
    const float height = std::fmax(f->FontSize * float(rows), text_size.y) + style.FramePadding.y * 2;
    const ImRect frame(at, ImVec2(at.x + width, at.y + height));
    ImGui::ItemSize(frame.GetSize());
    const bool visible = ImGui::ItemAdd(frame, 0, nullptr, ImGuiItemFlags_NoNav | ImGuiItemFlags_NoNavDefaultFocus);
    // A reader reads it whole, scrolled out of sight or not.
    a11y::note_output(stored);
    if (!visible) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    dl->AddText(f, f->FontSize, ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                to_imu32(current_palette().heading_text), begin, end, wrap);
}

void copy_output(App& app, GuiContext& gui, Tab tab) {
    const SecretString* slot = output_slot(app, tab);
    if (!slot || slot->empty()) return;
    const bool secret = app.output_secret[std::size_t(tab)];
    // The clipboard takes text up to the first NUL.
    const std::string_view copied(slot->c_str());
    if (gui.put_on_clipboard) {
        gui.put_on_clipboard(copied, secret);
    } else {
        ImGui::SetClipboardText(copied.data());
    }
    app.clipboard.copied(copied, secret, ImGui::GetTime());
}

void copy_button(App& app, GuiContext& gui, Tab tab) {
    const SecretString* slot = output_slot(app, tab);
    if (!slot || slot->empty()) return;
    const bool secret = app.output_secret[std::size_t(tab)];
    const bool clicked = small_button("Copy", current_palette().heading_text);
    if (secret) {
        ImGui::SetItemTooltip("%s", kCopySecretTooltip);
        // The tooltip comes once the pointer has rested a moment, and shows
        // from its second frame: without frames while the pointer rests, it
        // would wait for the next movement.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID key = ImGui::GetID("##tooltip frames");
        const int shown = ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip) ? storage->GetInt(key) + 1 : 0;
        storage->SetInt(key, shown);
        if (ImGui::IsItemHovered() && shown < 2 && gui.repaint) gui.repaint->request_repaint_after(0.1);
    }
    if (clicked) copy_output(app, gui, tab);
}

void save_text_to(App& app, const std::string& path, std::string_view text, bool secret,
                  bool replace_confirmed) {
    const Status saved = write_file({path, text, secret ? Secrecy::Secret : Secrecy::Plain},
                                    replace_confirmed ? Existing::Replace : Existing::Refuse);
    if (!saved && saved.failed_as(ErrorKind::Exists)) {
        app.status = StatusLine{
            "Save failed: " + utf8_lossy(path) + " exists and was kept; choose another name", true};
        return;
    }
    if (!saved) {
        app.status = StatusLine{"Save failed: " + saved.error(), true};
        return;
    }
    app.status = StatusLine{"Saved to " + utf8_lossy(path), false};
}

void save_output(App& app, GuiContext& gui, Tab tab) {
    const SecretString* slot = output_slot(app, tab);
    if (!slot || slot->empty()) return;
    // What is saved is the text Save was asked for, whatever the page shows
    // by the time the dialog answers.
    start_save_dialog(app, gui, SecretString(slot->view()), app.output_secret[std::size_t(tab)]);
}

void save_button(App& app, GuiContext& gui, Tab tab) {
    const SecretString* slot = output_slot(app, tab);
    if (!slot || slot->empty()) return;
    if (small_button("Save", current_palette().heading_text)) save_output(app, gui, tab);
}

void output_buttons(App& app, GuiContext& gui, Tab tab) {
    const SecretString* slot = output_slot(app, tab);
    if (!slot || slot->empty()) return;
    next_in_action_row(small_button_height());
    copy_button(app, gui, tab);
    next_in_action_row(small_button_height());
    save_button(app, gui, tab);
}

bool clear_button() {
    next_in_action_row(small_button_height());
    return small_button("Clear", current_palette().body_text);
}

void status_line(const App& app) {
    if (!app.status) return;
    ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x + px(6));
    // A status often names a file or quotes what was read: its controls are shown, never obeyed.
    action_row_text(visible_controls(app.status->message), app.status->is_error ? colours::red : colours::green);
    report_item("status");
    a11y::note_status(app.status->message, app.status->is_error);
}

namespace {

// The slot and its secret flag are absent for a tag of no page.
void report(App& app, SecretString* slot, bool* secret, std::string_view label, ActionResult result) {
    if (result.missing_input()) {
        app.status = StatusLine{result.error(), true};
        a11y::announce_result(app.status->message);
        return;
    }
    log_append(app, result_line(label, result), outcome_of(result));
    if (result.ok()) {
        const std::string& said = result.value().status;
        app.status = StatusLine{said.empty() ? std::string("Done") : said, is_failed_check(result.value())};
        // A verdict is the output's first line ("✅ Signature VALID"): read out with the status.
        const std::string_view out = result.value().text.view();
        a11y::announce_result(app.status->message,
                              result.value().verdict == Verdict::None ? std::string_view() : out.substr(0, out.find('\n')));
        if (slot) *slot = std::move(result.value().text);
        if (secret) *secret = result.value().secret;
    } else {
        // A stop the user asked for is no error of the program's.
        app.status = StatusLine{result.error(), !result.cancelled()};
        a11y::announce_result(app.status->message);
        if (slot) slot->clear();
        if (secret) *secret = false;
    }
}

}  // namespace

std::string result_line(std::string_view label, const ActionResult& result) {
    std::string line(label);
    if (result.ok() && is_failed_check(result.value())) return line + " — FAILED: " + result.value().status;
    if (result.ok()) return line + " — OK";
    if (result.cancelled()) return line + " — " + result.error();
    return line + " — FAILED: " + result.error();
}

void report_result(App& app, Tab tab, std::string_view label, ActionResult result) {
    report(app, output_slot(app, tab), &app.output_secret[std::size_t(tab)], label, std::move(result));
}

void report_result(App& app, SecretString& slot, Tab tab, std::string_view label, ActionResult result) {
    report(app, &slot, &app.output_secret[std::size_t(tab)], label, std::move(result));
}

void report_result(App& app, std::string_view tag, std::string_view label, ActionResult result) {
    if (const Page* target = page_for_tag(tag))
        return report_result(app, target->tab, label, std::move(result));
    report(app, nullptr, nullptr, label, std::move(result));
}

std::string log_stamp(long long t) {
    if (t < 0) t = 0;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "[%02lld:%02lld:%02lld] ", t / 3600 % 24, t / 60 % 60, t % 60);
    return buffer;
}

LogOutcome outcome_of(const ActionResult& result) {
    if (result.ok()) return is_failed_check(result.value()) ? LogOutcome::Failed : LogOutcome::Ok;
    return result.cancelled() ? LogOutcome::Cancelled : LogOutcome::Failed;
}

void log_append(App& app, std::string_view line, LogOutcome outcome) {
    app.log.push_back({log_stamp(static_cast<long long>(std::time(nullptr))) + visible_controls(line), outcome});
    if (app.log.size() > kLogCapacity) app.log.erase(app.log.begin());
}

std::size_t log_window_start(std::size_t line_count) { return line_count > 50 ? line_count - 50 : 0; }

void log_section(App& app) {
    const Palette& p = current_palette();
    vspace(16);
    ImGui::Separator();
    vspace(4);
    const std::string header = "📋 Recent Actions (" + std::to_string(app.log.size()) + ")";
    // The toolkit keeps a section's open state by its header text, so a new
    // count starts again from log_open.
    ImGui::SetNextItemOpen(app.log_open, ImGuiCond_Once);
    const std::string shown = display_text(header);
    note_glyphs(font(12), shown);
    ImGui::PushFont(font(12));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.body_text));
    // The toolkit puts three times the horizontal padding between the arrow
    // and the header text; the buttons' 14 made that a wide gap.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(px(6), ImGui::GetStyle().FramePadding.y));
    const bool open = ImGui::CollapsingHeader(shown.c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    report_item("Recent Actions");
    if (!open) return;
    app.log_open = true;
    const std::size_t n = app.log.size();
    for (std::size_t i = log_window_start(n); i < n; ++i) {
        const LogEntry& entry = app.log[i];
        wrapped_text(entry.text, entry.outcome == LogOutcome::Failed ? colours::red : p.body_text, 11,
                     Weight::Regular, Family::Mono);
        report_item("log line");
        a11y::note_log_line(entry.text);
    }
    vspace(4);
    ImGui::PushFont(font(12));
    const bool clear = ImGui::SmallButton("Clear log");
    ImGui::PopFont();
    report_item("Clear log");
    if (clear) {
        app.log.clear();
        app.log_open = false;
    }
}

}  // namespace tessara
