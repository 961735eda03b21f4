#include "actions/encrypt.h"
#include "base/text.h"
#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/widgets.h"

namespace tessara {

void encrypt_action(App& app, GuiContext&) {
    const bool encrypting = app.enc_mode == 0;
    const std::string label = std::string(encrypting ? "Encrypt" : "Decrypt") + " (" +
                              (app.enc_cipher == 0 ? "AES-256-GCM" : "ChaCha20") + ")";
    if (encrypting) {
        const Cipher cipher = app.enc_cipher == 0 ? Cipher::Aes256Gcm : Cipher::ChaCha20Poly1305;
        return report_result(app, "enc", label,
                             encrypt_text(cipher, app.enc_passphrase, SecretString(app.enc_input.view())));
    }
    ActionResult opened = decrypt_text(app.enc_passphrase, SecretString(app.enc_input.view()));
    if (opened) make_utf8_lossy(opened.value().text);
    report_result(app, "enc", label, std::move(opened));
}

void draw_encrypt_page(App& app, GuiContext& gui) {
    row_label("Mode");
    ImGui::SameLine();
    if (chip("Encrypt", app.enc_mode == 0, colours::cyan)) app.enc_mode = 0;
    ImGui::SameLine();
    if (chip("Decrypt", app.enc_mode == 1, colours::amber)) app.enc_mode = 1;
    hspace(16);
    row_label("Cipher");
    ImGui::SameLine();
    if (chip("AES-256-GCM", app.enc_cipher == 0, colours::green)) app.enc_cipher = 0;
    ImGui::SameLine();
    if (chip("ChaCha20", app.enc_cipher == 1, colours::purple)) app.enc_cipher = 1;

    vspace(8);
    if (passphrase_input("Passphrase", app.enc_passphrase, 280, "Enter passphrase...", app.show_passphrase))
        app.show_passphrase = !app.show_passphrase;
    if (!app.enc_passphrase.empty()) strength_indicator(gui, app.enc_passphrase);

    vspace(8);
    labeled_multiline("Input", app.enc_input, 4,
                      app.enc_mode == 0 ? "Enter plaintext..." : "Paste base64 ciphertext...");

    vspace(8);
    if (action_button(app.enc_mode == 0 ? "Encrypt" : "Decrypt", colours::cyan)) encrypt_action(app, gui);
    if (clear_button()) {
        app.enc_input.clear();
        app.enc_output.clear();
        app.status.reset();
        forget_text_edits();
    }
    output_buttons(app, gui, Tab::Encrypt);
    status_line(app);

    vspace(8);
    section_label("Output");
    output_view(app.enc_output, 3);
}

}  // namespace tessara
