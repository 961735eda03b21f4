// The ATK objects the bus sees: one GObject per node of the tree, found
// again by its key each frame. Their data lives in a table the bridge keeps
// in step; an object whose node went away stays alive while the bus holds
// it, answers as defunct, and is forgotten by the table. Also the toolkit's
// part of ATK (AtkUtil): the root and the event listeners atk-bridge installs.
#pragma once

#include <atk/atk.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/a11y/requests.h"
#include "gui/a11y/tree.h"

namespace tessara::a11y {

struct Live {
    AtkObject* object = nullptr;
    Node node;            // as last published, its children left out
    bool masked = false;  // node.text is empty, node.masked_length counts
    std::uint64_t parent = 0;
    std::vector<std::uint64_t> children;
};

// What the objects answer from, and where what they are asked to do goes.
struct ObjectTable {
    std::unordered_map<std::uint64_t, Live> live;
    std::vector<Request> requests;
    std::function<std::pair<int, int>()> window_origin;
    AtkObject* root = nullptr;

    Live* find(std::uint64_t key);
};

// Registers the object types and takes the toolkit's place in AtkUtil; the
// objects answer from this table from now on (null: from none).
void install_objects(ObjectTable* table);
// A new object for the node, of the type its interfaces need.
AtkObject* new_object(const Node& n, AtkObject* parent);
AtkRole atk_role(Role role);
// Characters in a UTF-8 text (0 for text that is not UTF-8).
std::size_t chars_in(std::string_view text);
// text-changed: the old text deleted, the new inserted (objects with AtkText only).
void emit_text_change(AtkObject* object, std::size_t old_length, std::size_t new_length);
// Tells the bridge that the frame became the active window.
void emit_window_activated(AtkObject* frame);

}  // namespace tessara::a11y
