// The accessibility tree on the desktop's bus: ATK objects kept in step with
// the tree each frame yields, served to AT-SPI by atk-bridge. The bus is
// read on the frame loop's thread between frames; a watcher thread only
// wakes the loop when the bus has something, so an idle window stays idle.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/secure.h"
#include "gui/a11y/requests.h"
#include "gui/a11y/tree.h"

namespace tessara::a11y {

class Bridge {
public:
    // Null, and nothing printed, when the session has no accessibility bus.
    // wake_loop makes the waiting frame loop return (any thread);
    // window_origin tells where the window is on the screen, asked only
    // when a tool wants screen coordinates.
    static std::unique_ptr<Bridge> start(std::function<void()> wake_loop,
                                         std::function<std::pair<int, int>()> window_origin);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Around the frame loop's wait for events: before, the bus's sockets go
    // to the watcher; after, what arrived is answered. True when a request
    // came that needs frames.
    void before_wait();
    bool after_wait();

    // The tree of a frame that drew something new, in a window of this size,
    // and what to announce with it: given, that; else a status line or live
    // text that changed since the last tree.
    void publish(Node tree, float width, float height, std::optional<std::string> said = std::nullopt);
    std::vector<Request> take_requests();

    struct Impl;

private:
    explicit Bridge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessara::a11y
