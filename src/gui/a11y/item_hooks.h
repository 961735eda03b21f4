// The toolkit's item hooks (IMGUI_ENABLE_TEST_ENGINE) handed to whoever
// reads the frame's items; they run only while the context's
// TestEngineHookItems is set, so a window without a reader pays nothing.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

struct TessaraItemHooks {
    void (*item_add)(void* user, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* item) = nullptr;
    void (*item_info)(void* user, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) = nullptr;
    void* user = nullptr;
};

// Replaces the hooks in use (all null: none) and returns the previous ones.
TessaraItemHooks tessara_set_item_hooks(TessaraItemHooks hooks);
