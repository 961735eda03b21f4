#include <chrono>
#include <optional>
#include <string>

#include "actions/totp.h"
#include "crypto/otpauth.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/fonts.h"
#include "gui/gui_context.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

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
            vspace(8);
            if (now) {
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
    if (gui.repaint) gui.repaint->request_repaint_after(to_next_second());
}

// The link in the secret field, when there is a valid one.
std::optional<OtpauthLink> link_in(const App& app) {
    if (!is_otpauth_link(app.totp_secret)) return std::nullopt;
    auto link = parse_otpauth(app.totp_secret);
    if (!link) return std::nullopt;
    return std::move(link).value();
}

// A pasted link sets every chip: those it leaves out go back to the defaults,
// which are what it means by leaving them out.
void take_link_settings(App& app) {
    const auto link = link_in(app);
    if (!link) return;
    app.totp_digits = link->digits;
    app.totp_period = link->period;
    app.totp_algo = link->algo;
}

std::string caption_of(const OtpauthLink& link) {
    if (link.issuer.empty() || link.account.empty()) return link.issuer + link.account;
    return link.issuer + " — " + link.account;
}

// The clock as totp_text takes it: a failed clock reads as before 1970.
std::int64_t instant(const Result<std::int64_t>& now) { return now ? now.value() : -1; }

void forget_code(App& app) {
    app.totp_output.clear();
    app.totp_caption.clear();
    app.totp_source.reset();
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

void totp_action(App& app, GuiContext& gui) {
    const TotpAlgo algo = app.totp_algo;
    const std::string label = std::string("TOTP (") + (algo == TotpAlgo::Sha1 ? "SHA-1" : "SHA-256") + ")";
    const auto now = now_of(gui);
    ActionResult code =
        totp_text(app.totp_secret, unsigned(app.totp_digits), app.totp_period, algo, instant(now));
    // The caption belongs to the code: a later edit of the field leaves both.
    const auto link = code ? link_in(app) : std::nullopt;
    app.totp_caption = link ? caption_of(*link) : std::string();
    if (code) {
        app.totp_source =
            App::TotpSource{SecretString(app.totp_secret.view()), unsigned(app.totp_digits), app.totp_period,
                            app.totp_algo, now.value() / std::int64_t(app.totp_period)};
    } else if (!code.missing_input()) {
        app.totp_source.reset();
    }
    report_result(app, "totp", label, std::move(code));
}

void draw_totp_page(App& app, GuiContext& gui) {
    bool edited = false;
    if (passphrase_input("Secret (Base32)", app.totp_secret, 350, "QZ7LHNW2RB4TXK6M...", app.totp_show_secret,
                         &edited))
        app.totp_show_secret = !app.totp_show_secret;
    if (edited) take_link_settings(app);

    chip_row<std::uint64_t>("Digits", app.totp_digits, {{"6", 6, colours::green}, {"8", 8, colours::blue}});
    hspace(16);
    chip_row<std::uint64_t>("Period", app.totp_period,
                            {{"30s", 30, colours::green}, {"60s", 60, colours::blue}});
    hspace(16);
    chip_row<TotpAlgo>(
        "Hash", app.totp_algo,
        {{"SHA-1", TotpAlgo::Sha1, colours::green}, {"SHA-256", TotpAlgo::Sha256, colours::purple}});

    vspace(12);
    if (action_button("Generate Code", colours::green)) totp_action(app, gui);

    vspace(14);
    renew_code(app, gui);
    if (!app.totp_output.empty()) code_box(app, gui);
    if (app.status) {
        vspace(6);
        wrapped_text(app.status->message, app.status->is_error ? colours::red : colours::green, 12);
        report_item("status");
    }
}

}  // namespace tessara
