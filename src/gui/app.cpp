/*
 * Finds a tab's output slot and builds the application record; theme and keyboard setup run only
 * when a GUI context is current.
 */
#include "gui/app.h"

#include <imgui.h>

#include "gui/keyboard.h"
#include "gui/pages/pages.h"
#include "gui/theme.h"

namespace tessara {

SecretString* output_slot(App& app, Tab tab) {
    if (tab == Tab::Tools) return tools_output(app);
    // Other tabs give their slot as a pointer to a member of App.
    return &(app.*page(tab).output);
}

std::unique_ptr<App> create_app() {
    auto app = std::make_unique<App>();
    if (ImGui::GetCurrentContext()) {
        apply_theme(false);
        start_keyboard_navigation();
    }
    return app;
}

}  // namespace tessara
