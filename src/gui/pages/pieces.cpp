/*
 * Draws the output block every page ends with; a tab with no output slot gets an empty view.
 */
#include "gui/pages/pieces.h"

#include "gui/app.h"
#include "gui/output.h"

namespace tessara {

void output_section(App& app, GuiContext& gui, Tab tab, std::string_view label, int rows) {
    output_buttons(app, gui, tab);
    status_line(app);

    vspace(8);
    section_label(label);
    const SecretString* slot = output_slot(app, tab);
    output_view(slot ? slot->view() : std::string_view(), rows);
}

}  // namespace tessara
