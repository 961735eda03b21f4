/*
 * Builds the accessible tree from the toolkit's item hooks and the note_* calls made while a frame
 * is drawn. begin_frame makes a TreeReader current and turns the hooks on. Each reported widget or
 * noted text takes the next slot in items_, and slots are reused across frames so this frame's
 * values can be compared with the last. end_frame_if_changed turns the hooks off, checks for
 * changes, and only then builds the nested Node tree: application, frame, tab list, header
 * controls, page, and recent-actions list. announcement and announce_result turn changes and
 * results into text to be spoken.
 */
#include "gui/a11y/tree.h"

#include <utility>

#include "base/text.h"
#include "gui/a11y/item_hooks.h"

namespace tessara::a11y {
namespace {

// The reader between begin_frame and end_frame_if_changed; every note_* call does nothing while it
// is null.
TreeReader* g_current = nullptr;

char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned lead = byte(i);
    // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three, else
    // four. 0x7F >> length keeps the lead's payload bits.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    // Bytes past the end read as 0, so a cut-off sequence never reads outside s. For 0xE2 0x80
    // 0xA2: cp starts at 0x02, then becomes 0x80, then 0x2022.
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += length;
    return cp;
}

// Emoji, pictographs, dingbats, keycap and variation marks and the private
// code points the fonts give keycaps: drawn for the eye, not read aloud.
bool decorative(char32_t cp) {
    return cp >= 0x1F000 || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x2B00 && cp <= 0x2BFF) ||
           (cp >= 0x2300 && cp <= 0x23FF) || (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           cp == 0x200D || cp == 0x20E3 || cp == 0x2139 || cp == 0x2122;
}

}  // namespace

std::string_view role_name(Role role) {
    switch (role) {
        case Role::Application: return "application";
        case Role::Frame: return "frame";
        case Role::PageTabList: return "page tab list";
        case Role::PageTab: return "page tab";
        case Role::Panel: return "panel";
        case Role::PushButton: return "push button";
        case Role::ToggleButton: return "toggle button";
        case Role::RadioButton: return "radio button";
        case Role::CheckBox: return "check box";
        case Role::Entry: return "entry";
        case Role::PasswordText: return "password text";
        case Role::Text: return "text";
        case Role::Label: return "label";
        case Role::List: return "list";
        case Role::ListItem: return "list item";
        case Role::Notification: return "notification";
    }
    return "unknown";
}

std::string spoken_name(std::string_view label) {
    // Text after "##" is id only, never spoken: "? Help##help" becomes "Help" once the leading
    // mark is dropped too.
    if (const std::size_t hidden = label.find("##"); hidden != std::string_view::npos) label = label.substr(0, hidden);
    // A mark before the words ("? Help") is drawn for the eye too.
    if (const std::size_t gap = label.find(' '); gap != std::string_view::npos && gap > 0 &&
        label.substr(0, gap).find_first_not_of("?!*+>-•·") == std::string_view::npos)
        label = label.substr(gap + 1);
    // Runs of whitespace and dropped code points collapse to one space, and none is left at either
    // end: "Save \t file" becomes "Save file".
    std::string out;
    bool space = false;
    std::size_t last = 0;  // where the last character kept begins in out
    for (std::size_t i = 0; i < label.size();) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(label, i);
        // Cuts out back to where the last kept character began: in "Step 1" followed by a keycap,
        // the "1" goes, then the trailing space, leaving "Step".
        if (cp == 0x20E3) {
            // A keycap ("1️⃣") takes the character it caps with it.
            out.resize(last);
            while (!out.empty() && out.back() == ' ') out.pop_back();
            space = !out.empty();
            continue;
        }
        if (decorative(cp)) {
            space = !out.empty();
            continue;
        }
        if (cp == ' ' || cp == '\t' || cp == '\n') {
            space = !out.empty();
            continue;
        }
        // A pending space is written only before the next kept character, so trailing gaps vanish.
        if (space) out += ' ';
        space = false;
        last = out.size();
        out.append(label.substr(start, i - start));
    }
    return out;
}

// Depth-first, with the node itself first; the first match wins.
const Node* Node::find(std::uint64_t wanted) const {
    if (key == wanted) return this;
    for (const Node& child : children)
        if (const Node* found = child.find(wanted)) return found;
    return nullptr;
}

const Node* Node::find(Role wanted_role, std::string_view wanted_name) const {
    if (role == wanted_role && name == wanted_name) return this;
    for (const Node& child : children)
        if (const Node* found = child.find(wanted_role, wanted_name)) return found;
    return nullptr;
}

TreeReader::TreeReader() = default;

// Hooks are cleared only if this reader is still current, so another reader's hooks are left
// alone.
TreeReader::~TreeReader() {
    if (g_current == this) {
        tessara_set_item_hooks({});
        g_current = nullptr;
    }
}

TreeReader* TreeReader::current() { return g_current; }

// Slots are not cleared, only rewound, so add can compare against last frame's contents. The prior
// TestEngineHookItems is saved for end_frame_if_changed to restore.
void TreeReader::begin_frame() {
    count_ = 0;
    group.clear();
    last_add_id_ = 0;
    g_current = this;
    tessara_set_item_hooks({&on_item_add, &on_item_info, this});
    ImGuiContext& g = *ImGui::GetCurrentContext();
    hooks_were_on_ = g.TestEngineHookItems;
    g.TestEngineHookItems = true;
}

TreeReader::Item& TreeReader::add(Item::Kind kind) {
    // A frame with more items than ever before is itself a change.
    if (count_ == items_.size()) {
        items_.emplace_back();
        changed_ = true;
    }
    Item& item = items_[count_++];
    set(item.kind, kind);
    // Said afresh by this frame's notes, compared with last frame's at its end.
    item.was_selected = std::exchange(item.selected, false);
    item.was_masked = std::exchange(item.masked, false);
    item.was_masked_length = std::exchange(item.masked_length, 0);
    item.text_told = false;
    return item;
}

void TreeReader::set_text(Item& item, std::string_view text) {
    item.text_told = true;
    // The same text as last frame leaves changed_ alone.
    if (item.has_text && item.text.view() == text) return;
    item.text.assign(text);
    item.has_text = true;
    changed_ = true;
}

TreeReader::Item* TreeReader::last_control() {
    // The most recent Control slot filled this frame, skipping noted texts.
    for (std::size_t i = count_; i-- > 0;)
        if (items_[i].kind == Item::Kind::Control) return &items_[i];
    return nullptr;
}

// Only remembers the rect and disabled flag; on_item_info uses them when the ids match.
void TreeReader::on_item_add(void* user, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) {
    auto* self = static_cast<TreeReader*>(user);
    self->last_add_id_ = id;
    self->last_add_rect_ = Rect{bb.Min.x, bb.Min.y, bb.GetWidth(), bb.GetHeight()};
    self->last_add_disabled_ = data && (data->InFlags & ImGuiItemFlags_Disabled);
}

void TreeReader::on_item_info(void* user, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    auto* self = static_cast<TreeReader*>(user);
    // Windows and child panels report themselves too, from their Begin (the
    // window is current then); they are structure.
    if (const ImGuiWindow* window = GImGui->CurrentWindow; window && window->ID == id) return;
    Item& item = self->add(Item::Kind::Control);
    self->set(item.id, id);
    if (!label) label = "";
    // A different label counts as a change.
    if (item.label != label) {
        item.label = label;
        self->changed_ = true;
    }
    self->set(item.flags, int(flags));
    if (self->last_add_id_ == id) {
        self->set(item.rect, self->last_add_rect_);
        self->set(item.disabled, self->last_add_disabled_);
    } else {
        const ImGuiLastItemData& last = GImGui->LastItemData;
        self->set(item.rect, Rect{last.Rect.Min.x, last.Rect.Min.y, last.Rect.GetWidth(), last.Rect.GetHeight()});
        self->set(item.disabled, bool(last.InFlags & ImGuiItemFlags_Disabled));
    }
    // A chip row's label names the chips drawn right after it, and nothing else.
    const bool is_chip = item.label.ends_with("##chip");
    // The row label applies only to chips; the first item that is not a chip clears it, so a row
    // covers just the chips drawn right after it.
    if (is_chip) {
        self->set(item.group, self->group);
    } else {
        self->set(item.group, std::string());
        self->group.clear();
    }
}

namespace {

// The kind a widget of ours appended to its id ("Encrypt##action") and,
// for text fields ("##secret:Passphrase"), their label.
struct Parsed {
    std::string_view visible;
    std::string_view kind;
    std::string_view field_label;
};

// "Encrypt##action" gives visible "Encrypt" and kind "action"; "##secret:Passphrase" gives visible
// empty, kind "secret" and field_label "Passphrase". A label without "##" is all visible.
Parsed parse(std::string_view label) {
    Parsed p;
    const std::size_t hidden = label.find("##");
    p.visible = label.substr(0, hidden);
    if (hidden == std::string_view::npos) return p;
    p.kind = label.substr(hidden + 2);
    if (const std::size_t colon = p.kind.find(':'); colon != std::string_view::npos) {
        p.field_label = p.kind.substr(colon + 1);
        p.kind = p.kind.substr(0, colon);
    }
    return p;
}

Node control_node(const TreeReader::Item& item, ImGuiID focused) {
    const Parsed p = parse(item.label);
    Node n;
    n.key = item.id;
    n.rect = item.rect;
    n.states = kShowing | kFocusable | (item.disabled ? 0 : kSensitive);
    if (item.id == focused) n.states |= kFocused;
    // A field's own label, after the colon, wins over its visible text.
    n.name = spoken_name(p.field_label.empty() ? p.visible : p.field_label);
    if (n.name.empty() && !p.kind.empty()) {
        // A control with no visible text of its own ("##wipe_confirmed").
        std::string words(p.kind);
        for (char& c : words)
            if (c == '_') c = ' ';
        n.name = words;
    }
    const bool field = p.kind == "input" || p.kind == "multi" || p.kind == "secret" || p.kind == "path";
    // Fields return here and are never clickable, so they get no action.
    if (field || (item.flags & ImGuiItemStatusFlags_Inputable)) {
        n.role = item.masked ? Role::PasswordText : Role::Entry;
        n.states |= kEditable | (p.kind == "multi" ? kMultiLine : 0);
        if (item.masked) {
            n.masked_length = item.masked_length;
        } else {
            n.text = SecretString(item.text.view());
        }
        return n;
    }
    n.clickable = true;
    if (item.flags & ImGuiItemStatusFlags_Checkable) {
        n.role = Role::CheckBox;
        n.states |= kCheckable | ((item.flags & ImGuiItemStatusFlags_Checked) ? kChecked : 0);
    } else if (p.kind == "chip") {
        n.role = item.group.empty() ? Role::ToggleButton : Role::RadioButton;
        // A chip "Fast##chip" after the row label "Mode" is named "Mode: Fast".
        if (!item.group.empty()) n.name = spoken_name(item.group) + ": " + n.name;
        n.states |= kCheckable | (item.selected ? kChecked : 0);
    } else if (p.kind == "tab" || p.kind == "topic") {
        n.role = Role::PageTab;
        n.states |= kSelectable | (item.selected ? kSelected : 0);
    } else {
        n.role = Role::PushButton;
        // Openable buttons also report whether they are open.
        if (item.flags & ImGuiItemStatusFlags_Openable)
            n.states |= kExpandable | ((item.flags & ImGuiItemStatusFlags_Opened) ? kExpanded : 0);
    }
    return n;
}

// Noted texts are shown but never focusable or sensitive.
Node text_node(std::uint64_t key, Role role, std::string name, const TreeReader::Item& item) {
    Node n;
    n.key = key;
    n.role = role;
    n.name = std::move(name);
    n.rect = item.rect;
    n.states = kShowing;
    n.text = SecretString(item.text.view());
    return n;
}

// Structural nodes: no rect, always enabled.
Node part(std::uint64_t key, Role role, std::string name) {
    Node n;
    n.key = key;
    n.role = role;
    n.name = std::move(name);
    n.states = kShowing | kSensitive;
    return n;
}

}  // namespace

// Always returns a tree, building it even when nothing changed.
Node TreeReader::end_frame(std::string_view window_title) {
    std::optional<Node> tree = end_frame_if_changed(window_title);
    return tree ? std::move(*tree) : build(window_title);
}

std::optional<Node> TreeReader::end_frame_if_changed(std::string_view window_title) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Restored before anything else, so the hooks stay off for the rest of the frame.
    g.TestEngineHookItems = hooks_were_on_;
    tessara_set_item_hooks({});
    g_current = nullptr;
    // The keyboard focus: the field being typed in, else the item the
    // keyboard navigation is on.
    set(focused_, g.ActiveId ? g.ActiveId : g.NavId);
    for (std::size_t i = 0; i < count_; ++i) {
        Item& item = items_[i];
        if (item.selected != item.was_selected || item.masked != item.was_masked ||
            item.masked_length != item.was_masked_length)
            changed_ = true;
        // Clears a text that was not noted again this frame.
        if (item.has_text && !item.text_told) {
            // No text this frame (a field now masked): the copy goes.
            item.has_text = false;
            item.text.wipe();
            changed_ = true;
        }
    }
    // A frame with fewer items than the last is caught here.
    if (count_ != last_count_) changed_ = true;
    last_count_ = count_;
    // Cleared, so the next frame starts from no change.
    const bool changed = std::exchange(changed_, false);
    if (!changed) return std::nullopt;
    return build(window_title);
}

Node TreeReader::build(std::string_view window_title) {
    const ImGuiID focused = focused_;

    Node frame = part(kFrameKey, Role::Frame, std::string(window_title));
    Node tabs = part(kTabListKey, Role::PageTabList, "Pages");
    Node page = part(kPageKey, Role::Panel, "");
    Node log = part(kLogKey, Role::List, "Recent Actions");
    std::vector<Node> header;
    // Keys for repeated kinds count up in drawing order, so the second output gets kOutputKey + 1;
    // a key follows position, not content.
    std::uint64_t outputs = 0, lines = 0, labels = 0;
    bool log_seen = false;
    for (std::size_t i = 0; i < count_; ++i) {
        const Item& item = items_[i];
        switch (item.kind) {
            case Item::Kind::Output:
                page.children.push_back(text_node(kOutputKey + outputs++, Role::Text, "Output", item));
                continue;
            case Item::Kind::Status:
                // The status and live labels are named by their raw text; other labels go through
                // spoken_name.
                page.children.push_back(text_node(kStatusKey, Role::Label, std::string(item.text.view()), item));
                continue;
            case Item::Kind::Label:
                page.children.push_back(text_node(kLabelKey + labels++, Role::Label, spoken_name(item.text.view()), item));
                continue;
            case Item::Kind::Live:
                page.children.push_back(text_node(kLiveKey, Role::Label, std::string(item.text.view()), item));
                continue;
            case Item::Kind::LogLine:
                log.children.push_back(
                    text_node(kLogLineKey + lines++, Role::ListItem, std::string(item.text.view()), item));
                continue;
            case Item::Kind::Control: break;
        }
        Node n = control_node(item, focused);
        const std::string_view kind = parse(item.label).kind;
        if (kind == "tab") {
            // The selected tab names the page.
            if (item.selected) page.name = n.name;
            tabs.children.push_back(std::move(n));
        } else if (kind == "header") {
            header.push_back(std::move(n));
        } else if (n.has(kExpandable) && !log_seen && n.name.starts_with("Recent Actions")) {
            log_seen = true;
            log.states |= n.states & (kExpandable | kExpanded);
            log.children.insert(log.children.begin(), std::move(n));
        } else {
            page.children.push_back(std::move(n));
        }
    }
    for (const Node& h : header)
        if (h.name == "Close") page.name = "Help";
    frame.children.push_back(std::move(tabs));
    for (Node& h : header) frame.children.push_back(std::move(h));
    frame.children.push_back(std::move(page));
    // The list is left out when no such control was drawn.
    if (log_seen) frame.children.push_back(std::move(log));

    Node app = part(kApplicationKey, Role::Application, "Tessara");
    app.children.push_back(std::move(frame));
    return app;
}

std::optional<std::string> announcement(const Node& before, const Node& after) {
    std::string said;
    for (const std::uint64_t key : {kStatusKey, kLiveKey}) {
        const Node* was = before.find(key);
        const Node* now = after.find(key);
        // A key missing before counts as changed. With the status going from "Working" to "Done"
        // and the live text also changing to "Saved", the result is "Done. Saved".
        if (!now || now->name.empty() || (was && was->name == now->name)) continue;
        if (!said.empty()) said += ". ";
        said += now->name;
    }
    if (said.empty()) return std::nullopt;
    return said;
}

namespace {

void note_text(TreeReader::Item::Kind kind, std::string_view text) {
    TreeReader* r = TreeReader::current();
    if (!r) return;
    TreeReader::Item& item = r->add(kind);
    const ImGuiLastItemData& last = GImGui->LastItemData;
    r->set(item.rect, Rect{last.Rect.Min.x, last.Rect.Min.y, last.Rect.GetWidth(), last.Rect.GetHeight()});
    // Noted texts carry no item id, flags or disabled state.
    r->set(item.id, ImGuiID(0));
    r->set(item.flags, 0);
    r->set(item.disabled, false);
    r->set_text(item, text);
}

}  // namespace

void note_selected() {
    // Must follow the widget it marks, since it marks the last control noted this frame.
    if (TreeReader* r = TreeReader::current())
        if (TreeReader::Item* item = r->last_control()) item->selected = true;
}

void note_row_label(std::string_view label) {
    if (TreeReader* r = TreeReader::current()) r->group = std::string(label);
}

void note_field_text(std::string_view text, bool masked) {
    if (TreeReader* r = TreeReader::current()) {
        if (TreeReader::Item* item = r->last_control()) {
            // Of a masked field only the length is kept.
            if (masked) {
                // Only the count is kept; any earlier copy of the text is wiped at end of frame,
                // as it is no longer noted.
                item->masked = true;
                item->masked_length = count_chars(text);
            } else {
                r->set_text(*item, text);
            }
        }
    }
}

void note_output(std::string_view text) { note_text(TreeReader::Item::Kind::Output, text); }

void note_status(std::string_view text, bool) { note_text(TreeReader::Item::Kind::Status, text); }

void note_log_line(std::string_view text) { note_text(TreeReader::Item::Kind::LogLine, text); }

void note_live(std::string_view text) { note_text(TreeReader::Item::Kind::Live, text); }

void note_label(std::string_view text) {
    TreeReader* r = TreeReader::current();
    // Empty labels make no slot.
    if (!r || text.empty()) return;
    TreeReader::Item& item = r->add(TreeReader::Item::Kind::Label);
    const ImGuiLastItemData& last = GImGui->LastItemData;
    r->set(item.rect, Rect{last.Rect.Min.x, last.Rect.Min.y, last.Rect.GetWidth(), last.Rect.GetHeight()});
    r->set_text(item, text);
}

namespace {

std::optional<std::string> g_announcement;

}  // namespace

void announce_result(std::string_view status, std::string_view verdict) {
    // Ignored while no frame is being read.
    if (!TreeReader::current()) return;
    std::string said = spoken_name(verdict);
    // With verdict "Failed" and status "Wrong passphrase" it says "Failed. Wrong passphrase"; when
    // both speak the same, the verdict alone; with an empty verdict, the status alone.
    if (said.empty() || said != spoken_name(status)) {
        if (!said.empty()) said += ". ";
        said += std::string(status);
    }
    g_announcement = std::move(said);
}

// Each announcement is handed out once, then cleared.
std::optional<std::string> take_announcement() { return std::exchange(g_announcement, std::nullopt); }

}  // namespace tessara::a11y
