// What an assistive tool asks of the window (press, focus, set a field's
// text), carried out by the frame loop in the next frame.
#pragma once

#include <imgui.h>

#include <optional>
#include <vector>

#include "base/secure.h"

namespace tessara::a11y {

// What an assistive tool asked the window to do, carried out in the next frame.
struct Request {
    enum class Kind { Click, Focus, SetText } kind = Kind::Click;
    ImGuiID id = 0;
    SecretString text;  // SetText
};

// Carries out requests in the frame about to be drawn (before its update):
// a click presses the item as the keyboard would, a focus puts the text
// cursor in the field. SetText requests are taken by the fields themselves.
void apply_requests(std::vector<Request>& requests);
// A text an assistive tool set for the field with this id, if any.
std::optional<SecretString> take_text_for(ImGuiID field);

}  // namespace tessara::a11y
