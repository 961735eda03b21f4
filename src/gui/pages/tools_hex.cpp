// The Hex sub-tool: text to hex and back.
#include "actions/hex.h"
#include "base/text.h"
#include "gui/app.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/pages/tools.h"
#include "gui/text_fields.h"

namespace tessara {

// Draws the mode chips, the input and the Convert button, then the output buttons, the status line
// and the boxed result. Nothing is converted until Convert is pressed, so changing the mode or the
// input leaves the last result shown.
void hex_tool(App& app, GuiContext& gui) {
    chip_row<HexMode>(
        "Mode", app.hex_mode,
        {{"Encode", HexMode::Encode, colours::blue}, {"Decode", HexMode::Decode, colours::amber}});
    vspace(8);
    labeled_multiline("Input", app.hex_input, 3,
                      app.hex_mode == HexMode::Encode ? "Text to encode..." : "Hex to decode...");
    vspace(8);
    if (action_button("Convert", colours::blue)) hex_action(app, gui);
    output_buttons(app, gui, Tab::Tools);
    status_line(app);
    result_box(app.hex_output);
}

// Encoding reports its result straight away. Decoding first goes through hex_decode_text.
void hex_action(App& app, GuiContext&) {
    if (app.hex_mode == HexMode::Encode) {
        return report_result(app, app.hex_output, Tab::Tools, "Hex Encode", hex_encode_text(app.hex_input));
    }
    ActionResult decoded = hex_decode_text(app.hex_input);
    // Decoded bytes need not be UTF-8, so on success they are made lossy UTF-8 in place before the
    // result box draws them as text. A failed decode is passed on unchanged.
    if (decoded) make_utf8_lossy(decoded.value().text);
    report_result(app, app.hex_output, Tab::Tools, "Hex Decode", std::move(decoded));
}

}  // namespace tessara
