// Lives in the toolkit's own library so that it links without the shell.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "imgui_config.h"

namespace {
std::atomic<TessaraImguiAssertHandler> handler{nullptr};
}

void tessara_imgui_assert_failed(const char* expr, const char* file, int line) {
    if (auto h = handler.load()) {
        h(expr, file, line);
        return;
    }
    std::fprintf(stderr, "tessara: GUI toolkit assertion failed: %s (%s:%d)\n", expr, file, line);
    std::abort();
}

TessaraImguiAssertHandler tessara_set_imgui_assert_handler(TessaraImguiAssertHandler h) {
    return handler.exchange(h);
}
