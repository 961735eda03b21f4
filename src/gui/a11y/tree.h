// What a screen reader is told about the window: a tree of roles, names,
// states and texts, read from the items the toolkit draws in one frame (its
// item hooks) and from a few notes the shared pieces add (a chip row's
// label, a field's text, the output, the status line, the log). A control a
// page adds appears here by itself; nothing lists the controls by hand.
// Nothing here knows the bus: the adapter (atk_bridge.h) publishes the tree.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secure.h"

namespace tessara::a11y {

enum class Role : std::uint8_t {
    Application,
    Frame,
    PageTabList,
    PageTab,
    Panel,
    PushButton,
    ToggleButton,
    RadioButton,
    CheckBox,
    Entry,
    PasswordText,
    Text,  // read-only text a reader can read (the output view)
    Label,
    List,
    ListItem,
    Notification,  // the verdict just announced
};

// The role's name as AT-SPI spells it ("push button"), for tests and logs.
std::string_view role_name(Role role);

// States, as bits of Node::states.
inline constexpr std::uint32_t kFocusable = 1u << 0;
inline constexpr std::uint32_t kFocused = 1u << 1;
inline constexpr std::uint32_t kSelected = 1u << 2;
inline constexpr std::uint32_t kCheckable = 1u << 3;
inline constexpr std::uint32_t kChecked = 1u << 4;
inline constexpr std::uint32_t kSensitive = 1u << 5;  // usable now (not while its page is busy)
inline constexpr std::uint32_t kEditable = 1u << 6;
inline constexpr std::uint32_t kMultiLine = 1u << 7;
inline constexpr std::uint32_t kExpandable = 1u << 8;
inline constexpr std::uint32_t kExpanded = 1u << 9;
inline constexpr std::uint32_t kSelectable = 1u << 10;
inline constexpr std::uint32_t kShowing = 1u << 11;

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;  // pixels, from the window's top left
    bool operator==(const Rect&) const = default;
};

struct Node {
    // Stable while the thing stays on screen: the toolkit's id for a
    // control, a fixed number for the window's parts.
    std::uint64_t key = 0;
    Role role = Role::Panel;
    std::string name;
    std::uint32_t states = 0;
    Rect rect;
    // What AtkText reads. A masked field's text is never held here, only
    // its length in characters.
    SecretString text;
    std::size_t masked_length = 0;
    bool clickable = false;  // offers the "click" action
    std::vector<Node> children;

    bool has(std::uint32_t state) const { return (states & state) != 0; }
    // Depth-first search by key or by role and name; null when absent.
    const Node* find(std::uint64_t key) const;
    const Node* find(Role role, std::string_view name) const;
};

// Fixed keys of the window's parts (controls use the toolkit's 32-bit ids).
inline constexpr std::uint64_t kApplicationKey = 1ull << 32;
inline constexpr std::uint64_t kFrameKey = 2ull << 32;
inline constexpr std::uint64_t kTabListKey = 3ull << 32;
inline constexpr std::uint64_t kPageKey = 4ull << 32;
inline constexpr std::uint64_t kLogKey = 5ull << 32;
inline constexpr std::uint64_t kStatusKey = 6ull << 32;
inline constexpr std::uint64_t kAnnouncementKey = 7ull << 32;
inline constexpr std::uint64_t kOutputKey = 8ull << 32;  // + the view's number on the page
inline constexpr std::uint64_t kLogLineKey = 9ull << 32;  // + the line's number
inline constexpr std::uint64_t kLiveKey = 10ull << 32;
inline constexpr std::uint64_t kLabelKey = 11ull << 32;  // + the label's number

// A label as it is spoken: decorative emoji and symbols, the toolkit's
// "##" id part and extra spaces dropped ("🔒 Encrypt##tab" is "Encrypt").
std::string spoken_name(std::string_view label);

// Reads one frame. begin_frame turns the toolkit's item hooks on (for the
// current context) until end_frame, which returns the tree; without a
// reader the hooks and the notes below cost nothing.
class TreeReader {
public:
    TreeReader();
    ~TreeReader();
    TreeReader(const TreeReader&) = delete;
    TreeReader& operator=(const TreeReader&) = delete;

    void begin_frame();
    // The window's title names the frame.
    Node end_frame(std::string_view window_title);
    // The same, or nothing when the frame drew what the last one read did
    // (most repaints): the tree is then built only when something changed.
    std::optional<Node> end_frame_if_changed(std::string_view window_title);

    // The reader of the frame being drawn, if any (the notes go to it).
    static TreeReader* current();

    // One thing drawn, in drawing order.
    struct Item {
        enum class Kind : std::uint8_t { Control, Output, Status, LogLine, Live, Label } kind = Kind::Control;
        ImGuiID id = 0;
        std::string label;  // as the toolkit was given it, "##" part included
        std::string group;  // a chip's row label
        int flags = 0;      // the toolkit's item status flags
        Rect rect;
        bool disabled = false;
        bool selected = false;
        bool has_text = false;
        bool masked = false;
        std::size_t masked_length = 0;  // a masked field's characters; its text is not kept
        // A copy of the text drawn (a field, an output, a log line), taken
        // when it was drawn, as a page may change the original later in the
        // frame. Items are reused from frame to frame: a text the same as
        // last frame's is neither copied nor wiped again.
        SecretString text;
        bool text_told = false;  // this frame
        // What last frame's item here said of the notes this frame says afresh.
        bool was_selected = false, was_masked = false;
        std::size_t was_masked_length = 0;
    };
    // The next item of this frame, in the place of last frame's item there.
    Item& add(Item::Kind kind);
    Item* last_control();
    // Sets what this frame says of an item, noting when it differs from
    // what last frame's item in its place said.
    template <class T>
    void set(T& field, const T& value) {
        if (field == value) return;
        field = value;
        changed_ = true;
    }
    void set_text(Item& item, std::string_view text);
    std::string group;  // the label of the chip row being drawn

private:
    static void on_item_add(void* user, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data);
    static void on_item_info(void* user, ImGuiID id, const char* label, ImGuiItemStatusFlags flags);

    Node build(std::string_view window_title);

    std::deque<Item> items_;
    std::size_t count_ = 0;       // items_ of this frame
    std::size_t last_count_ = 0;  // of the last frame read
    bool changed_ = true;         // since the last frame read
    ImGuiID focused_ = 0;
    ImGuiID last_add_id_ = 0;
    Rect last_add_rect_;
    bool last_add_disabled_ = false;
    bool hooks_were_on_ = false;
};

// The text to announce when the status line of `after` differs from that
// of `before` (a verdict, a failure, "Done"), or its live text does (a code
// renewed), both when both changed; nothing when they are the same or went
// away.
std::optional<std::string> announcement(const Node& before, const Node& after);

// Notes from the shared pieces about the item they drew last or the text
// they drew by hand. Each does nothing unless a frame is being read.
void note_selected();                                   // the chosen page, chip or topic
void note_row_label(std::string_view label);            // the chips that follow belong to it
void note_field_text(std::string_view text, bool masked);  // the text field just drawn
void note_output(std::string_view text);                // a read-only view of a result
void note_status(std::string_view text, bool is_error); // the page's status line
void note_log_line(std::string_view text);              // a line of the activity log
void note_live(std::string_view text);
// A line of text worth reading on its own (the help's lines), copied.
void note_label(std::string_view text);
// An action's result, to be spoken once even when it reads as the last one
// did: the status line and, for a verdict, the verdict's line. Taken by the
// frame loop; nothing is kept unless a frame is being read.
void announce_result(std::string_view status, std::string_view verdict = {});
std::optional<std::string> take_announcement();  // a result that renews itself (a TOTP code): spoken when it changes

}  // namespace tessara::a11y
