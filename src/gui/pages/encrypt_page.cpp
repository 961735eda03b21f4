/*
 * Draws the Encrypt page, which encrypts pasted text with a passphrase or decrypts it, and runs
 * its action. When age is the chosen format, both the drawing and the action are handed to the age
 * panel. Otherwise the page's chips and fields write straight into the App's enc_ fields, and
 * encrypt_action reads them when the button or its shortcut fires. Each result goes through
 * report_result under the "enc" key and shows in the output section at the foot of the page.
 */
#include "actions/encrypt.h"
#include "base/text.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/gui_context.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/age_panel.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {

void encrypt_action(App& app, GuiContext& gui) {
    // With age chosen, the Tessara mode, cipher and passphrase are not read at all.
    if (app.age.format == EncryptFormat::Age) return age_encrypt_action(app, gui);
    const bool encrypting = app.enc_mode == EncryptMode::Encrypt;
    // The logged label joins mode and cipher, e.g. "Decrypt (ChaCha20)". decrypt_text is given no
    // cipher, so on decrypt the name comes only from the chip.
    const std::string label = std::string(encrypting ? "Encrypt" : "Decrypt") + " (" +
                              (app.enc_cipher == Cipher::Aes256Gcm ? "AES-256-GCM" : "ChaCha20") + ")";
    if (encrypting) {
        return report_result(
            app, "enc", label,
            encrypt_text(app.enc_cipher, app.enc_passphrase, SecretString(app.enc_input.view())));
    }
    ActionResult opened = decrypt_text(app.enc_passphrase, SecretString(app.enc_input.view()));
    // Decrypted bytes need not be valid UTF-8, so on success they are made lossy UTF-8 before they
    // reach the output. A failed result is passed on untouched.
    if (opened) make_utf8_lossy(opened.value().text);
    report_result(app, "enc", label, std::move(opened));
}

void draw_encrypt_page(App& app, GuiContext& gui) {
    // The format row is drawn first on every frame; while it returns true, the age fields replace
    // everything below it.
    if (draw_encrypt_format_row(app)) return draw_age_encrypt(app, gui);
    chip_row<EncryptMode>("Mode", app.enc_mode,
                          {{"Encrypt", EncryptMode::Encrypt, colours::cyan},
                           {"Decrypt", EncryptMode::Decrypt, colours::amber}});
    hspace(16);
    chip_row<Cipher>("Cipher", app.enc_cipher,
                     {{"AES-256-GCM", Cipher::Aes256Gcm, colours::green},
                      {"ChaCha20", Cipher::ChaCha20Poly1305, colours::purple}});

    vspace(8);
    if (passphrase_input("Passphrase", app.enc_passphrase, 280, "Enter passphrase...", app.show_passphrase))
        app.show_passphrase = !app.show_passphrase;
    if (!app.enc_passphrase.empty()) strength_indicator(gui, app.enc_passphrase);

    vspace(8);
    labeled_multiline(
        "Input", app.enc_input, 4,
        app.enc_mode == EncryptMode::Encrypt ? "Enter plaintext..." : "Paste base64 ciphertext...");

    vspace(8);
    if (action_button(app.enc_mode == EncryptMode::Encrypt ? "Encrypt" : "Decrypt", colours::cyan))
        encrypt_action(app, gui);
    // Clear keeps the passphrase, mode and cipher. Only the input, output, status and the fields'
    // edit history go.
    if (clear_button()) {
        app.enc_input.clear();
        app.enc_output.clear();
        app.status.reset();
        forget_text_edits();
    }
    output_section(app, gui, Tab::Encrypt, "Output", 3);
}

}  // namespace tessara
