// The Tools page: the chip row that picks a sub-tool (each in a file of its
// own), its output slot and what a dropped file fills in.
#include "gui/app.h"
#include "gui/layout.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/pages/tools.h"

namespace tessara {

SecretString* tools_output(App& app) {
    switch (app.tool_kind) {
        case Tool::Fingerprint:
            switch (app.fingerprint_mode) {
                case FingerprintMode::Compute: return &app.fingerprint_output;
                case FingerprintMode::VerifyList: return &app.sums_output;
                case FingerprintMode::MakeList: return &app.sums_list;
            }
            break;
        case Tool::SecureWipe:
            return &app.wipe_output;
        case Tool::Hex:
            return &app.hex_output;
        case Tool::Strength:
            break;
    }
    return nullptr;  // Strength shows a rating, not a result
}

void tools_drop(App& app, std::string_view path) {
    if (app.tool_kind == Tool::Fingerprint) {
        switch (app.fingerprint_mode) {
            case FingerprintMode::Compute: app.fingerprint_input.assign(path); break;
            case FingerprintMode::VerifyList: app.sums_path = path; break;
            case FingerprintMode::MakeList: app.sums_folder = path; break;
        }
    } else if (app.tool_kind == Tool::SecureWipe) {
        // A box ticked for one file must not carry over to another.
        app.wipe_path = path;
        app.wipe_confirmed = false;
    }
}

void draw_tools_page(App& app, GuiContext& gui) {
    if (chip_row<Tool>("", app.tool_kind,
                       {{"Strength", Tool::Strength, colours::green},
                        {"Fingerprint", Tool::Fingerprint, colours::purple},
                        {"Secure Wipe", Tool::SecureWipe, colours::red},
                        {"Hex", Tool::Hex, colours::blue}})) {
        // Each sub-tool is a page of its own: nothing said about one shows
        // under another.
        app.status.reset();
    }
    vspace(12);
    switch (app.tool_kind) {
        case Tool::Strength:
            return strength_tool(app, gui);
        case Tool::Fingerprint:
            return fingerprint_tool(app, gui);
        case Tool::SecureWipe:
            return wipe_tool(app, gui);
        case Tool::Hex:
            return hex_tool(app, gui);
    }
}

}  // namespace tessara
