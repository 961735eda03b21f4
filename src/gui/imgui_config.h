// Build configuration of Dear ImGui for Tessara. The toolkit's assertions go
// through a handler of ours: the window aborts as usual, the headless tests
// turn them into test failures.
#pragma once

using TessaraImguiAssertHandler = void (*)(const char* expr, const char* file, int line);

void tessara_imgui_assert_failed(const char* expr, const char* file, int line);
TessaraImguiAssertHandler tessara_set_imgui_assert_handler(TessaraImguiAssertHandler handler);

#define IM_ASSERT(_EXPR) ((_EXPR) ? (void)0 : tessara_imgui_assert_failed(#_EXPR, __FILE__, __LINE__))

// Long outputs (65,536 random bytes in hex are half a million glyph vertices)
// must not wrap 16-bit indices, which smears the text.
#define ImDrawIdx unsigned int
