// Clickable widgets report their label and rectangle here when a probe is
// set: the headless tests use it to find what to click.
#pragma once

#include <imgui.h>

#include <functional>
#include <string_view>

namespace tessara {

using ItemProbe = std::function<void(std::string_view label, ImVec2 min, ImVec2 max)>;
void set_item_probe(ItemProbe probe);
// The item the toolkit drew last, under this label.
void report_item(std::string_view label);
// A rectangle drawn by hand, which the toolkit knows no item for.
void report_rect(std::string_view label, ImVec2 min, ImVec2 max);

}  // namespace tessara
