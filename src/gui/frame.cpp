/*
 * Draws the whole window once per frame and turns keyboard shortcuts into actions on App. update
 * first reads Ctrl+Enter and Ctrl+L into App's run and clear flags, reads the other key commands,
 * settles focus, and runs those requests before anything is drawn. It then ticks the clipboard,
 * polls the file dialog, and draws one borderless window that fills the viewport: the sidebar of
 * tabs on the left and the central panel on the right. The central panel holds the header, the
 * subtitle, a content child with the help or the current page and the log, and a centred footer.
 * After drawing, a refused paste becomes the status line.
 */
#include "gui/frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "gui/a11y/tree.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/file_dialog.h"
#include "gui/fonts.h"
#include "gui/gui_context.h"
#include "gui/help.h"
#include "gui/keyboard.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {
namespace {

// In unscaled units; like every size here it goes through px before use.
constexpr float kSidebarWidth = 155;

void toggle_theme(App& app) {
    app.light_mode = !app.light_mode;
    apply_theme(app.light_mode);
}

// The help takes the focus while it is shown and gives it back when it goes.
void show_help(App& app, bool shown, bool by_key) {
    // Returning when nothing changes keeps focus from being remembered twice, or given back when
    // it was never taken.
    if (app.show_help == shown) return;
    if (shown) {
        remember_focus_for_help(by_key, std::size_t(app.tab));
    } else {
        return_focus_from_help(by_key, std::size_t(app.tab));
    }
    app.show_help = shown;
}

// The same as a click on the page's sidebar entry; the page, new or not,
// then puts the focus in its first empty field.
void open_page(App& app, Tab tab) {
    // The status is reset only on a real change of tab, so reopening the current page keeps its
    // status line.
    leave_text_field();
    if (app.tab != tab) {
        app.tab = tab;
        app.status.reset();
    }
    request_first_empty_field();
}

void run_key_commands(App& app, GuiContext& gui, const KeyCommands& keys) {
    // An index of kTabCount or more is ignored rather than cast to a Tab that does not exist.
    if (keys.open_tab && *keys.open_tab < kTabCount) open_page(app, Tab(*keys.open_tab));
    // Toggle wins over close: when both are set, only the toggle runs.
    if (keys.toggle_help) {
        show_help(app, !app.show_help, true);
    } else if (keys.close_help) {
        show_help(app, false, true);
    }
    // Copy and save act on app.tab, which open_tab may have changed a few lines above in this same
    // call.
    if (keys.copy) copy_output(app, gui, app.tab);
    if (keys.save) save_output(app, gui, app.tab);
    if (keys.theme) toggle_theme(app);
}

void sidebar(App& app) {
    const Palette& p = current_palette();
    // Styles pushed before BeginChild shape the child window itself; popping straight after it
    // keeps them off the sidebar's contents, and the pop counts (2 colours, 3 vars) must match
    // these pushes.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(12), px(16)));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imvec4(p.sidebar_bg));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imvec4(p.border));
    // The panels share one keyboard order: Tab walks the sidebar, the header
    // and the page as if they were one window.
    ImGui::BeginChild("sidebar", ImVec2(px(kSidebarWidth), 0), ImGuiChildFlags_Border,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);

    text("TS", colours::cyan, 26, Weight::Bold);
    ImGui::SameLine();
    // The version sits on the mark's baseline.
    const float mark_bottom = ImGui::GetItemRectMax().y;
    // For example, with the mark's bottom at 60, a 10 pt font 13 high and px(4) equal to 4, the
    // version starts at y = 60 - 13 - 4 = 43.
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, mark_bottom - font(10)->FontSize - px(4)));
    text("v" TESSARA_VERSION, p.caption_text, 10);
    vspace(2);
    text("Crypto Toolkit", p.caption_text, 11);
    vspace(14);
    rule();
    vspace(10);

    const float width = ImGui::GetContentRegionAvail().x;
    // One full-width button per tab; the "##tab" suffix gives it an ID apart from any other widget
    // with the same visible label.
    for (std::size_t i = 0; i < kTabCount; ++i) {
        const Tab tab = Tab(i);
        const Page& info = page(tab);
        const Rgba8 accent = rgb(info.accent);
        const bool selected = app.tab == tab;
        ImGui::PushFont(font(13));
        ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(selected ? accent : p.body_text));
        ImGui::PushStyleColor(ImGuiCol_Button,
                              to_imvec4(selected ? scaled(accent, 0.15f) : Rgba8{0, 0, 0, 0}));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                              to_imvec4(selected ? scaled(accent, 0.15f) : p.hover_fill));
        ImGui::PushStyleColor(ImGuiCol_Border, to_imvec4(accent));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(6));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, selected ? px(1.5f) : 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
        const bool clicked =
            ImGui::Button((std::string(info.label) + "##tab").c_str(), ImVec2(width, px(32)));
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor(4);
        ImGui::PopFont();
        // Reported after the pops, while the button is still the last item, so the selection note
        // applies to it.
        report_item(std::string("tab:") + info.label);
        if (selected) a11y::note_selected();
        // A click on the tab already shown does nothing, so its status line survives; unlike
        // open_page, no field is given focus.
        if (clicked && app.tab != tab) {
            app.tab = tab;
            app.status.reset();
        }
    }
    ImGui::EndChild();
}

// Lays out buttons from the right edge leftwards, centred on the title row.
void header(App& app, float row_height) {
    // The help button sits flush with the right edge and the theme button 6 px to its left. Both
    // are centred on the title row: a 30-high row with 20-high buttons gives y = top + 5.
    const Palette& p = current_palette();
    const float top = ImGui::GetCursorPosY();
    text("Tessara", p.accent, 22, Weight::Bold);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* f = font(12);
    auto button_width = [&](const char* label) {
        // Label width in the 12 pt font, with no wrap width and no wrapping, plus the frame
        // padding on both sides.
        return f->CalcTextSizeA(f->FontSize, 1e9f, 0, label).x + style.FramePadding.x * 2;
    };
    const char* help_label = app.show_help ? "Close" : "? Help";
    const char* theme_label = app.light_mode ? "Dark" : "Light";
    const float button_height = f->FontSize + style.FramePadding.y * 2;
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float y = top + (row_height - button_height) * 0.5f;
    const float help_x = right - button_width(help_label);
    const float theme_x = help_x - px(6) - button_width(theme_label);
    // SameLine keeps each button on the title's row; SetCursorPos then overrides where on that row
    // it goes.
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(theme_x, y));
    if (header_button(theme_label)) toggle_theme(app);
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(help_x, y));
    if (header_button(help_label)) show_help(app, !app.show_help, false);
}

void subtitle() {
    const Palette& p = current_palette();
    text("Encrypt • Sign • Hash • Verify", p.body_text, 11);
    ImFont* f = font(10);
    const float width = f->CalcTextSizeA(f->FontSize, 1e9f, 0, TESSARA_CREDIT).x;
    // The offset puts the credit's right edge on the content region's right edge.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - width);
    text(TESSARA_CREDIT, p.credit, 10);
}

std::string footer_text() {
    return std::string("Ctrl+Enter • Execute  │  Ctrl+L • Clear  │  MIT • ") + TESSARA_CREDIT +
           " • 100% Offline • v" TESSARA_VERSION;
}

void central_panel(App& app, GuiContext& gui) {
    const Palette& p = current_palette();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(24), px(24)));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imvec4(p.panel_bg));
    ImGui::BeginChild("central", ImVec2(0, 0), ImGuiChildFlags_AlwaysUseWindowPadding,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    // The row height is the size of the 22 pt bold font that header uses for the title.
    header(app, font(22, Weight::Bold)->FontSize);
    subtitle();
    vspace(14);

    ImFont* footer_font = font(10);
    // The content child gets a negative height, so it stops this far above the bottom and leaves
    // room for the 6 px gap and the footer line.
    const float footer_height = px(6) + footer_font->FontSize + ImGui::GetStyle().ItemSpacing.y;
    ImGui::BeginChild("content", ImVec2(0, -footer_height), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NavFlattened);
    standard_card(
        [&] {
            if (app.show_help) {
                help_panel(app);
            } else {
                // before_page and page_drawn surround only the page; when help is shown, it
                // replaces the page and neither is called.
                before_page(std::size_t(app.tab));
                page(app.tab).draw(app, gui);
                page_drawn();
            }
        },
        "content_card");
    if (!app.log.empty()) log_section(app);
    ImGui::EndChild();

    vspace(6);
    const std::string footer = display_text(footer_text());
    const float width = footer_font->CalcTextSizeA(footer_font->FontSize, 1e9f, 0, footer.c_str()).x;
    // Centres the footer, clamped at 0 so a footer wider than the panel starts at the left edge:
    // with a maximum of 800, px(24) equal to 24 and a width of 500, x = (824 - 500) / 2 = 162.
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowContentRegionMax().x + px(24) - width) * 0.5f));
    text(footer, p.caption_text, 10);
    ImGui::EndChild();
}

}  // namespace

void read_shortcuts(App& app) {
    for (const Chord& c : read_chords()) {
        if (c.is_ctrl(ImGuiKey_Enter) || c.is_ctrl(ImGuiKey_KeypadEnter)) app.run_requested = true;
        if (c.is_ctrl(ImGuiKey_L)) app.clear_requested = true;
    }
    // Held keys repeat without new events.
    auto repeated = [](ImGuiKey key) {
        // A DownDuration above zero skips the first frame of the press, which read_chords has
        // already reported, so only the repeats count here.
        return ImGui::GetKeyData(key)->DownDuration > 0.0f && ImGui::IsKeyPressed(key, true);
    };
    // Repeats count only while Ctrl alone is held.
    if (only_ctrl_held()) {
        if (enter_repeats(false) || enter_repeats(true)) app.run_requested = true;
        if (repeated(ImGuiKey_L)) app.clear_requested = true;
    }
    // Once a run is requested, the Enter is swallowed so that later code in this frame does not
    // act on it too.
    if (app.run_requested) swallow_enter();
}

void run_current_action(App& app, GuiContext& gui) {
    if (const auto action = page(app.tab).action) action(app, gui);
}

void clear_current_output(App& app) {
    app.status.reset();
    // The status line is reset even on pages that have no output slot.
    if (SecretString* slot = output_slot(app, app.tab)) slot->clear();
}

void drop_files(App& app, std::span<const std::string> paths) {
    // Only the first dropped path is used; drops do nothing while help is shown or on pages
    // without a drop handler.
    if (paths.empty() || app.show_help) return;
    if (const auto drop = page(app.tab).drop) drop(app, utf8_lossy(paths.front()));
}

void update(App& app, GuiContext& gui) {
    read_shortcuts(app);
    const KeyCommands keys = read_key_commands();
    settle_focus();
    // Each flag is cleared before its action runs, so a flag set again during the action waits for
    // the next frame; a run comes before a clear.
    if (app.run_requested) {
        app.run_requested = false;
        run_current_action(app, gui);
    }
    if (app.clear_requested) {
        app.clear_requested = false;
        clear_current_output(app);
    }
    run_key_commands(app, gui, keys);
    app.clipboard.tick(ImGui::GetTime(), gui.repaint.get());
    poll_dialog(app, gui);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // The window fills the viewport's work area with no padding, border, rounding or item spacing,
    // so the sidebar and central panel sit flush against its edges.
    ImGui::Begin("Tessara", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar(4);
    sidebar(app);
    // The central panel starts right after the sidebar with no gap; its 0,0 size fills what is
    // left.
    ImGui::SameLine(0, 0);
    central_panel(app, gui);
    ImGui::End();
    carry_typing();
    if (const auto refused = take_refused_paste()) {
        app.status = StatusLine{refused_paste_text(*refused), true};
        // A repaint is requested only when a repaint handle exists, so that the new status line
        // gets drawn.
        if (gui.repaint) gui.repaint->request_repaint();
    }
}

}  // namespace tessara
