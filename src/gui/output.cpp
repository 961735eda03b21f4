#include "gui/output.h"

#include <fcntl.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cstring>
#include <ctime>

#include "gui/app.h"
#include "crypto/text.h"
#include "gui/gui_context.h"
#include "gui/widgets.h"

namespace tessara {

void output_view(const std::string& stored, int rows) {
    // Drawn by hand: the toolkit's text fields cannot wrap, and this view must
    // neither take the focus nor let its text be selected.
    ImFont* f = font(12, Weight::Regular, Family::Mono);
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string shown = display_text(stored);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float wrap = std::fmax(width - style.FramePadding.x * 2, 1.0f);
    const ImVec2 text_size =
        f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, shown.c_str(), shown.c_str() + shown.size());
    const float height = std::fmax(f->FontSize * float(rows), text_size.y) + style.FramePadding.y * 2;
    const ImRect frame(at, ImVec2(at.x + width, at.y + height));
    ImGui::ItemSize(frame.GetSize());
    if (!ImGui::ItemAdd(frame, 0, nullptr, ImGuiItemFlags_NoNav | ImGuiItemFlags_NoNavDefaultFocus)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    dl->AddText(f, f->FontSize, ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                to_imu32(current_palette().heading_text), shown.c_str(), shown.c_str() + shown.size(), wrap);
}

void copy_button(const std::string& stored) {
    if (stored.empty()) return;
    if (small_button("Copy", current_palette().heading_text)) ImGui::SetClipboardText(stored.c_str());
}

void save_text_to(App& app, const std::string& path, const std::string& text) {
    auto failed = [&app](int err) {
        app.status = StatusLine{std::string("Save failed: ") + std::strerror(err), true};
    };
    // A new file holding a private key is readable by its owner only, as key
    // tools write them; anything else gets the usual permissions.
    const bool private_key = text.find("PRIVATE KEY-----") != std::string::npos;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, private_key ? 0600 : 0644);
    if (fd < 0) return failed(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return failed(err);
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0) return failed(errno);
    app.status = StatusLine{"Saved to " + utf8_lossy(path), false};
}

void save_button(App& app, GuiContext& gui, const std::string& stored) {
    if (stored.empty()) return;
    if (!small_button("Save", current_palette().heading_text) || !gui.dialogs) return;
    DialogResult chosen = gui.dialogs->save_file();
    if (chosen.kind == DialogResult::Kind::Chosen) {
        save_text_to(app, chosen.path, stored);
    } else if (chosen.kind == DialogResult::Kind::Unavailable) {
        app.status = StatusLine{chosen.message, true};
    }
}

void output_buttons(App& app, GuiContext& gui, const std::string& output) {
    if (output.empty()) return;
    ImGui::SameLine();
    copy_button(output);
    ImGui::SameLine();
    save_button(app, gui, output);
}

bool clear_button() { return small_button("Clear", current_palette().body_text); }

void status_line(const App& app) {
    if (!app.status) return;
    ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x + px(6));
    align_to_action_row();
    text(app.status->message, app.status->is_error ? colours::red : colours::green, 12);
}

namespace {

std::string* slot_for_tag(App& app, std::string_view tag) {
    if (tag == "enc") return &app.enc_output;
    if (tag == "sign") return &app.sign_output;
    if (tag == "key") return &app.keys_output;
    if (tag == "jwt") return &app.jwt_output;
    if (tag == "hmac") return &app.hmac_output;
    if (tag == "pass") return &app.pw_output;
    if (tag == "totp") return &app.totp_output;
    if (tag == "cert") return &app.cert_output;
    if (tag == "tool") return &app.tool_output;
    return nullptr;
}

}  // namespace

void report_result(App& app, std::string_view tag, std::string_view label,
                   const Result<std::string>& result) {
    std::string* slot = slot_for_tag(app, tag);
    std::string line(label);
    if (result.ok()) {
        log_append(app, line + " — OK");
        app.status = StatusLine{"Done", false};
        if (slot) *slot = result.value();
    } else {
        log_append(app, line + " — FAILED: " + result.error());
        app.status = StatusLine{result.error(), true};
        if (slot) slot->clear();
    }
}

std::string log_stamp(long long t) {
    if (t < 0) t = 0;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "[%02lld:%02lld:%02lld] ", t / 3600 % 24, t / 60 % 60, t % 60);
    return buffer;
}

void log_append(App& app, std::string_view line) {
    app.log.push_back(log_stamp(static_cast<long long>(std::time(nullptr))) + std::string(line));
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
    ImGui::PushFont(font(12));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.body_text));
    const bool open = ImGui::CollapsingHeader(display_text(header).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    report_item("Recent Actions");
    if (!open) return;
    app.log_open = true;
    const std::size_t n = app.log.size();
    for (std::size_t i = log_window_start(n); i < n; ++i) {
        const std::string& line = app.log[i];
        text(line, line.find("FAILED") != std::string::npos ? colours::red : p.body_text, 11, Weight::Regular,
             Family::Mono);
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
