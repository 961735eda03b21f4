/*
 * Draws a notice page headed by the current tab's sidebar label from the page table.
 */
#include <string>

#include "gui/app.h"
#include "gui/pages/pages.h"
#include "gui/widgets.h"

namespace tessara {

void draw_placeholder_page(App& app, GuiContext&) {
    const Palette& p = current_palette();
    // Copied into a string so it can be joined into the sentence below.
    const std::string name = page(app.tab).label;
    text(name, p.heading_text, 14, Weight::Bold);
    vspace(4);
    text("The " + name + " tool is not available in this build yet.", p.body_text, 12.5f);
    text("Its page, its action and Ctrl+Enter arrive together in a later release.", p.body_text, 12.5f);
}

}  // namespace tessara
