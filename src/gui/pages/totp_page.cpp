#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "actions/otp_scan.h"
#include "actions/totp.h"
#include "base/text.h"
#include "gui/a11y/tree.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/file_dialog.h"
#include "gui/fonts.h"
#include "gui/gui_context.h"
#include "gui/jobs.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"
#include "platform/qr_images.h"
#include "platform/x11_screen.h"

namespace tessara {
namespace {

// Seconds since 1970 by the page's clock; before 1970 is an error.
Result<std::int64_t> now_of(const GuiContext& gui) { return gui.clock ? gui.clock() : unix_now(); }

// Seconds to the next whole second of the clock: the countdown changes then.
double to_next_second() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto into_second = now - std::chrono::duration_cast<std::chrono::seconds>(now);
    return 1.0 - std::chrono::duration<double>(into_second).count() + 0.005;
}

void centred_text(std::string_view shown, Rgba8 colour, float size, Weight weight, Family family) {
    ImFont* f = font(size, weight, family);
    const float width = f->CalcTextSizeA(f->FontSize, 1e9f, 0, shown.data(), shown.data() + shown.size()).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                         std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) * 0.5f));
    text(shown, colour, size, weight, family);
}

void code_box(App& app, GuiContext& gui) {
    const Palette& p = current_palette();
    // The countdown runs to the end of the shown code's own step, which is
    // when the next code takes its place.
    const std::uint64_t period = app.totp_source ? app.totp_source->period : app.totp_period;
    const auto now = now_of(gui);
    card(
        24, 12, p.idle_fill, Rgba8{0, 0, 0, 0},
        [&] {
            const float start_x = ImGui::GetCursorPosX();
            if (!app.totp_caption.empty()) {
                centred_text(app.totp_caption, p.body_text, 13, Weight::Regular, Family::Sans);
                vspace(4);
                ImGui::SetCursorPosX(start_x);
            }
            centred_text(app.totp_output, colours::cyan, 42, Weight::Bold, Family::Mono);
            a11y::note_live(app.totp_output);
            vspace(8);
            if (now && !app.totp_code_is_hotp) {
                const std::uint64_t left = seconds_remaining_at(period, now.value());
                const std::string countdown = "Expires in " + std::to_string(left) + "s";
                ImGui::SetCursorPosX(start_x);
                centred_text(countdown, left < 6 ? colours::red : p.body_text, 13, Weight::Regular,
                             Family::Sans);
                report_item(countdown);
            }
        },
        "totp_code_box");
    // The countdown goes on without input; no code, no frames.
    if (gui.repaint && !app.totp_code_is_hotp) gui.repaint->request_repaint_after(to_next_second());
}

// The link in the secret field, when there is a valid one.
std::optional<OtpLinkSettings> link_in(const App& app) { return otp_link_settings(app.totp_secret); }

// A pasted link sets every chip: those it leaves out go back to the defaults,
// which are what it means by leaving them out.
void take_link_settings(App& app) {
    const auto link = link_in(app);
    if (!link) return;
    app.totp_digits = link->digits;
    app.totp_period = link->period;
    app.totp_algo = link->algo;
    app.totp_kind = link->kind;
    if (link->kind == OtpKind::Hotp) app.totp_counter = std::to_string(link->counter);
}

// The clock as totp_text takes it: a failed clock reads as before 1970.
std::int64_t instant(const Result<std::int64_t>& now) { return now ? now.value() : -1; }

void forget_code(App& app) {
    app.totp_code_is_hotp = false;
    app.totp_output.clear();
    app.totp_caption.clear();
    app.totp_source.reset();
}

// A code is shown only under the type that made it: switching between TOTP
// and HOTP takes the shown code away with its status, rather than leaving a
// TOTP code and its countdown under the HOTP chip until its step ends. (The
// other chips leave it: a shown code follows its own digits, period and
// hash until it is made again.)
bool made_under_this_type(const App& app) {
    return (app.totp_kind == OtpKind::Hotp) == app.totp_code_is_hotp;
}

// A code is good for its time step only. When the step of the shown code has
// ended, the code of the step now running takes its place, made as the shown
// one was; a code whose secret has been edited since cannot be made again
// and goes. Runs only while the page is drawn, and writes no log line.
void renew_code(App& app, GuiContext& gui) {
    if (app.totp_output.empty() || !app.totp_source) return;
    App::TotpSource& source = *app.totp_source;
    const auto now = now_of(gui);
    if (!now) return forget_code(app);
    const std::int64_t step = now.value() / std::int64_t(source.period);
    if (step == source.step) return;
    if (app.totp_secret.view() != source.secret.view()) return forget_code(app);
    ActionResult code = totp_text(source.secret, source.digits, source.period, source.algo, now.value());
    if (!code) return forget_code(app);
    app.totp_output = std::move(code.value().text);
    source.step = step;
}

}  // namespace

namespace {

void hotp_action(App& app) {
    const std::string label = std::string("HOTP (") + totp_algo_label(app.totp_algo) + ")";
    if (app.totp_secret.empty()) {
        report_result(app, "totp", label, hotp_text("", 6, app.totp_algo, 0));
        return;
    }
    auto counter = parse_counter(app.totp_counter);
    ActionResult code = counter ? hotp_text(app.totp_secret, unsigned(app.totp_digits), app.totp_algo, counter.value())
                                : ActionResult(counter.failure());
    const auto link = code ? link_in(app) : std::nullopt;
    app.totp_caption = link ? link->caption : std::string();
    if (!code.missing_input()) app.totp_source.reset();
    app.totp_code_is_hotp = bool(code);
    report_result(app, "totp", label, std::move(code));
}

OtpSettings settings_of(const App& app) {
    const auto counter = parse_counter(app.totp_counter);
    return OtpSettings{.secret = app.totp_secret,
                       .kind = app.totp_kind,
                       .digits = unsigned(app.totp_digits),
                       .period = app.totp_period,
                       .algo = app.totp_algo,
                       .counter = counter ? counter.value() : 0};
}

void hide_qr(App& app) {
    // Its modules are wiped as they go (QrMatrix keeps them in SecretBytes).
    app.totp_qr.reset();
}

// Fills the page from the account and makes its code, as a pasted link does.
void take_account(App& app, GuiContext& gui, const OtpAccount& account, std::size_t number) {
    if (!account.unusable.empty()) {
        app.status = StatusLine{unusable_account_text(account, number), true};
        return;
    }
    app.totp_secret = account.link.view();
    take_link_settings(app);
    hide_qr(app);
    totp_action(app, gui);
}

// One account fills the page; several are listed to pick from.
void take_scan(App& app, GuiContext& gui, std::string_view source, Result<std::vector<OtpAccount>> found) {
    const std::string label = "QR scan (" + std::string(source) + ")";
    app.totp_accounts.clear();
    if (!found) {
        if (found.failure().kind != ErrorKind::MissingInput) {
            log_append(app, label + " — FAILED: " + found.error(), LogOutcome::Failed);
        }
        app.status = StatusLine{found.error(), true};
        return;
    }
    auto accounts = std::move(found).value();
    log_append(app, label + " — OK: " + std::to_string(accounts.size()) +
                        (accounts.size() == 1 ? " account" : " accounts"));
    if (accounts.size() == 1) return take_account(app, gui, accounts.front(), 1);
    app.totp_accounts = std::move(accounts);
    app.status = StatusLine{"Found " + std::to_string(app.totp_accounts.size()) + " accounts: pick one", false};
}

constexpr char kScanning[] = "Scanning…";

// A scan decodes a whole image and looks for codes in it twice, which takes a
// moment for a large file or screen: it runs as a job, and the window goes on
// drawing. The newest scan's accounts come back through the App's slot; an
// older one that ends later is only logged.
void start_scan(App& app, GuiContext& gui, std::string source,
                std::function<Result<std::vector<OtpAccount>>()> scan) {
    auto outcome = std::make_shared<App::TotpScan>();
    outcome->source = source;
    app.totp_scan = outcome;
    app.status = StatusLine{kScanning, false};
    spawn_job(gui, app.totp_scan_job, "QR scan (" + source + ")",
              [outcome, scan = std::move(scan)]() -> ActionResult {
                  auto found = scan();
                  ActionResult summary = found ? ActionResult(ActionOutput{}) : ActionResult(found.failure());
                  outcome->found = std::move(found);
                  return summary;
              });
}

// The newest scan's accounts, once its worker has handed them back.
void collect_scan(App& app, GuiContext& gui) {
    auto done = take_newest(app, app.totp_scan_job);
    if (!done) return;
    std::shared_ptr<App::TotpScan> outcome = std::move(app.totp_scan);
    app.totp_scan.reset();
    if (outcome && outcome->found) return take_scan(app, gui, outcome->source, std::move(*outcome->found));
    // The worker failed before it could say (it ran out of memory, say).
    take_scan(app, gui, outcome ? outcome->source : "file",
              done->result ? Result<std::vector<OtpAccount>>(fail("The scan ended without an answer"))
                           : Result<std::vector<OtpAccount>>(done->result.failure()));
}

void scan_screen(App& app, GuiContext& gui) {
    start_scan(app, gui, "screen", []() -> Result<std::vector<OtpAccount>> {
        auto screen = grab_screen();
        if (!screen) return screen.failure();
        return scan_otp_image(screen.value());
    });
}

void scan_clipboard(App& app, GuiContext& gui) {
    if (!gui.read_clipboard_png) return take_scan(app, gui, "clipboard", fail("No clipboard to read"));
    auto png = gui.read_clipboard_png();
    if (!png) return take_scan(app, gui, "clipboard", fail("Could not read an image: " + png.error()));
    take_scan(app, gui, "clipboard", scan_otp_image_bytes({png.value().bytes(), png.value().size()}));
}

void show_qr(App& app) {
    if (app.totp_kind == OtpKind::Hotp && !app.totp_secret.empty()) {
        if (auto counter = parse_counter(app.totp_counter); !counter) {
            app.status = StatusLine{counter.error(), true};
            return;
        }
    }
    auto code = otp_qr(settings_of(app));
    if (!code) {
        app.status = StatusLine{code.error(), true};
        if (!code.missing_input()) log_append(app, "Show QR — FAILED: " + code.error(), LogOutcome::Failed);
        return;
    }
    app.totp_qr = std::move(code).value();
    app.totp_qr_since = ImGui::GetTime();
    app.totp_qr_frame = ImGui::GetFrameCount();
    log_append(app, "Show QR — OK");
}

constexpr double kQrShownSeconds = 60;

void qr_box(App& app, GuiContext& gui) {
    const QrMatrix& qr = *app.totp_qr;
    constexpr int kQuiet = 4;
    const float module = px(4);
    const float side = float(qr.size + 2 * kQuiet) * module;
    card(
        16, 12, current_palette().idle_fill, Rgba8{0, 0, 0, 0},
        [&] {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImDrawList* draw = ImGui::GetWindowDrawList();
            // Dark on white whatever the theme: readers want the quiet zone light.
            draw->AddRectFilled(at, ImVec2(at.x + side, at.y + side), IM_COL32(255, 255, 255, 255));
            for (int y = 0; y < qr.size; ++y) {
                for (int x = 0; x < qr.size; ++x) {
                    if (!qr.at(x, y)) continue;
                    const ImVec2 a(at.x + float(x + kQuiet) * module, at.y + float(y + kQuiet) * module);
                    draw->AddRectFilled(a, ImVec2(a.x + module, a.y + module), IM_COL32(0, 0, 0, 255));
                }
            }
            ImGui::Dummy(ImVec2(side, side));
            report_item("totp_qr");
            vspace(8);
            if (small_button("Save PNG", colours::green)) {
                // What is shown is what is saved, whatever was edited since.
                auto png = qr_png(qr);
                if (png) {
                    start_save_dialog(app, gui, std::move(png).value(), true);
                } else {
                    app.status = StatusLine{png.error(), true};
                }
            }
        },
        "totp_qr_box");
    const double left = kQrShownSeconds - (ImGui::GetTime() - app.totp_qr_since);
    if (gui.repaint) gui.repaint->request_repaint_after(std::max(0.05, left));
}

}  // namespace

void totp_action(App& app, GuiContext& gui) {
    if (app.totp_kind == OtpKind::Hotp) return hotp_action(app);
    app.totp_code_is_hotp = false;
    const TotpAlgo algo = app.totp_algo;
    const std::string label = std::string("TOTP (") + totp_algo_label(algo) + ")";
    const auto now = now_of(gui);
    ActionResult code =
        totp_text(app.totp_secret, unsigned(app.totp_digits), app.totp_period, algo, instant(now));
    // The caption belongs to the code: a later edit of the field leaves both.
    const auto link = code ? link_in(app) : std::nullopt;
    app.totp_caption = link ? link->caption : std::string();
    if (code) {
        app.totp_source =
            App::TotpSource{SecretString(app.totp_secret.view()), unsigned(app.totp_digits), app.totp_period,
                            app.totp_algo, now.value() / std::int64_t(app.totp_period)};
    } else if (!code.missing_input()) {
        app.totp_source.reset();
    }
    report_result(app, "totp", label, std::move(code));
}

void totp_drop(App& app, std::string_view path) { app.totp_scan_path = path; }

void draw_totp_page(App& app, GuiContext& gui) {
    collect_scan(app, gui);
    bool edited = false;
    if (passphrase_input("Secret (Base32)", app.totp_secret, 350, "QZ7LHNW2RB4TXK6M...", app.totp_show_secret,
                         &edited))
        app.totp_show_secret = !app.totp_show_secret;
    if (edited) {
        take_link_settings(app);
        hide_qr(app);
    }

    chip_row<std::uint64_t>("Digits", app.totp_digits, {{"6", 6, colours::green}, {"8", 8, colours::blue}});
    hspace(16);
    chip_row<std::uint64_t>("Period", app.totp_period,
                            {{"30s", 30, colours::green}, {"60s", 60, colours::blue}});
    hspace(16);
    chip_row<TotpAlgo>(
        "Hash", app.totp_algo,
        {{"SHA-1", TotpAlgo::Sha1, colours::green},
         {"SHA-256", TotpAlgo::Sha256, colours::purple},
         {"SHA-512", TotpAlgo::Sha512, colours::amber}});

    vspace(8);
    chip_row<OtpKind>("Type", app.totp_kind,
                      {{"TOTP", OtpKind::Totp, colours::green}, {"HOTP", OtpKind::Hotp, colours::blue}});
    if (app.totp_kind == OtpKind::Hotp) {
        vspace(8);
        labeled_input("Counter", app.totp_counter, 200, "0");
    }

    vspace(12);
    if (action_button("Generate Code", colours::green)) totp_action(app, gui);
    if (app.totp_kind == OtpKind::Hotp) {
        ImGui::SameLine(0, px(8));
        if (action_button("Next", colours::blue)) {
            if (auto counter = parse_counter(app.totp_counter); counter && counter.value() < UINT64_MAX) {
                app.totp_counter = std::to_string(counter.value() + 1);
            }
            totp_action(app, gui);
        }
    }

    vspace(10);
    if (small_button("Scan image…", colours::teal)) start_open_dialog(app, gui, app.totp_scan_path);
    ImGui::SameLine(0, px(8));
    if (small_button("Scan screen", colours::teal)) scan_screen(app, gui);
    ImGui::SameLine(0, px(8));
    if (small_button("Scan clipboard", colours::teal)) scan_clipboard(app, gui);
    ImGui::SameLine(0, px(8));
    if (small_button(app.totp_qr ? "Hide QR" : "Show QR", colours::purple)) {
        if (app.totp_qr) {
            hide_qr(app);
        } else {
            show_qr(app);
        }
    }
    if (!app.totp_scan_path.empty()) {
        const std::string path = std::move(app.totp_scan_path);
        app.totp_scan_path.clear();
        start_scan(app, gui, "file", [path] { return scan_otp_file(path); });
    }
    if (!app.totp_accounts.empty()) {
        vspace(8);
        section_label("Accounts found — pick one");
        std::optional<std::size_t> picked;
        for (std::size_t i = 0; i < app.totp_accounts.size(); ++i) {
            const OtpAccount& account = app.totp_accounts[i];
            std::string shown = std::to_string(i + 1) + ". " + account.label;
            // Listed in its place, so that the others keep their numbers.
            if (!account.unusable.empty()) shown += " — cannot be used: " + account.unusable;
            const std::string id = shown + "##account" + std::to_string(i);
            // One that cannot be used says so in the error colour.
            if (account.unusable.empty() ? plain_small_button(id) : small_button(id, colours::red))
                picked = i;
        }
        if (picked && !app.totp_accounts[*picked].unusable.empty()) {
            // The list stays for another pick.
            app.status = StatusLine{unusable_account_text(app.totp_accounts[*picked], *picked + 1), true};
        } else if (picked) {
            std::vector<OtpAccount> accounts = std::move(app.totp_accounts);
            app.totp_accounts.clear();
            take_account(app, gui, accounts[*picked], *picked + 1);
        }
    }

    vspace(14);
    if (!app.totp_output.empty() && !made_under_this_type(app)) {
        forget_code(app);
        app.status.reset();
    }
    renew_code(app, gui);
    if (!app.totp_output.empty()) code_box(app, gui);
    if (app.totp_qr) {
        // Gone after a minute, or when another page was drawn meanwhile.
        const int frame = ImGui::GetFrameCount();
        if (ImGui::GetTime() - app.totp_qr_since >= kQrShownSeconds || frame > app.totp_qr_frame + 1) {
            hide_qr(app);
        } else {
            app.totp_qr_frame = frame;
            vspace(14);
            qr_box(app, gui);
        }
    }
    if (app.status) {
        vspace(6);
        wrapped_text(visible_controls(app.status->message), app.status->is_error ? colours::red : colours::green, 12);
        report_item("status");
    }
}

}  // namespace tessara
