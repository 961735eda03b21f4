/*
 * Holds one callback for the whole program; report_item and report_rect pass a label and rectangle
 * to it and do nothing while none is set.
 */
#include "gui/probe.h"

#include <utility>

namespace tessara {
namespace {

ItemProbe g_probe;

}  // namespace

void set_item_probe(ItemProbe probe) { g_probe = std::move(probe); }

void report_item(std::string_view label) {
    if (g_probe) g_probe(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void report_rect(std::string_view label, ImVec2 min, ImVec2 max) {
    if (g_probe) g_probe(label, min, max);
}

}  // namespace tessara
