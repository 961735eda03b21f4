// Compiled into the toolkit's own library: its widgets call these four
// functions by name when built with IMGUI_ENABLE_TEST_ENGINE.
#include "item_hooks.h"

#include <utility>

namespace {

TessaraItemHooks g_hooks;

}  // namespace

TessaraItemHooks tessara_set_item_hooks(TessaraItemHooks hooks) { return std::exchange(g_hooks, hooks); }

void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* item) {
    if (g_hooks.item_add) g_hooks.item_add(g_hooks.user, id, bb, item);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    if (g_hooks.item_info) g_hooks.item_info(g_hooks.user, id, label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
