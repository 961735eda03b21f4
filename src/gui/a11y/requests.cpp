/*
 * Turns what assistive tools asked for into toolkit actions at the start of a frame: a click
 * activates the item by id, a focus sets navigation fields so the field is activated for input,
 * and a text is parked until the field with that id collects it through take_text_for.
 */
#include "gui/a11y/requests.h"

#include <imgui_internal.h>

#include <utility>

namespace tessara::a11y {
namespace {

std::vector<Request> g_texts;

}  // namespace

void apply_requests(std::vector<Request>& requests) {
    static_assert(IMGUI_VERSION_NUM == 19010, "the requests below use this toolkit version's navigation fields");
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (Request& r : requests) {
        switch (r.kind) {
            case Request::Kind::Click:
                ImGui::ActivateItemByID(r.id);
                break;
            case Request::Kind::Focus:
                // As Tab into the field: the text cursor goes in.
                g.NavNextActivateId = r.id;
                g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
                break;
            case Request::Kind::SetText:
                g_texts.push_back(std::move(r));
                break;
        }
    }
    requests.clear();
}

std::optional<SecretString> take_text_for(ImGuiID field) {
    for (auto it = g_texts.begin(); it != g_texts.end(); ++it) {
        if (it->id != field) continue;
        SecretString text = std::move(it->text);
        // Takes one text per call, the oldest for that id; a later text for the same field waits
        // for the next call.
        g_texts.erase(it);
        return text;
    }
    return std::nullopt;
}

}  // namespace tessara::a11y
