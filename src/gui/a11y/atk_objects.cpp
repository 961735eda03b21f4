/*
 * Backs each node of the published tree with a GObject whose only own state is the node's key.
 * Every ATK callback looks that key up in the ObjectTable given to install_objects and answers
 * from its Live entry, or as empty or defunct once the key is gone. Four types are registered: the
 * base with AtkComponent, and three subtypes adding AtkAction, AtkText, or AtkText with
 * AtkEditableText; type_for picks one by role. Clicks, focus and edits are not performed here but
 * pushed onto the table's requests for the frame loop. AtkUtil's class methods are replaced so
 * atk-bridge takes its root from the table and its event listeners become signal emission hooks.
 */
#include "gui/a11y/atk_objects.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

namespace tessara::a11y {

// Null when the key has no entry; every callback below treats that as a node that went away.
Live* ObjectTable::find(std::uint64_t key) {
    const auto it = live.find(key);
    return it == live.end() ? nullptr : &it->second;
}

namespace {

// Set by install_objects; while it is null every object reads as defunct, with no children and no
// text.
ObjectTable* g_table = nullptr;

// AtkObject must come first so the GObject pointer can be reinterpreted as this struct; key is set
// once in make_object and never changes.
struct TessaraAccessible {
    AtkObject parent;
    std::uint64_t key;
};
struct TessaraAccessibleClass {
    AtkObjectClass parent;
};

// Zero until register_types runs, so it doubles as that function's once-only guard; it is also the
// type that "window:" listeners hook.
GType g_base_type = 0;
guint g_window_signals[2] = {};  // "activate", "deactivate" on frames

// Works for all four registered types, since each has this instance size and layout; the interface
// callbacks pass their AtkComponent, AtkAction or AtkText pointers here as the same object.
std::uint64_t key_of(gpointer object) { return reinterpret_cast<TessaraAccessible*>(object)->key; }
Live* live_of(gpointer object) { return g_table ? g_table->find(key_of(object)) : nullptr; }


// What the bus may read of a node's text: a masked field's is its length
// in dots, never its characters.
std::string readable_text(const Live& l) {
    // The unmasked text is copied out whole. A masked field yields one dot per counted character,
    // so with masked_length 3 the text callbacks, which count characters, report 3.
    if (!l.masked) return std::string(l.node.text.view());
    std::string dots;
    for (std::size_t i = 0; i < l.node.masked_length; ++i) dots += "\u25CF";
    return dots;
}

// -- AtkObject

gint get_n_children(AtkObject* object) {
    // Answers from the children keys stored at publish time, not from any GObject links.
    const Live* l = live_of(object);
    return l ? gint(l->children.size()) : 0;
}

AtkObject* ref_child(AtkObject* object, gint index) {
    const Live* l = live_of(object);
    // Out-of-range or negative indexes yield null rather than asserting.
    if (!l || index < 0 || std::size_t(index) >= l->children.size()) return nullptr;
    // A listed key without a table entry yields null.
    const Live* child = g_table->find(l->children[std::size_t(index)]);
    // A new reference, as ref_child promises; the caller drops it.
    return child ? ATK_OBJECT(g_object_ref(child->object)) : nullptr;
}

gint get_index_in_parent(AtkObject* object) {
    const Live* l = live_of(object);
    if (!l) return -1;
    // A parent key with no entry means this is the top node, placed first under the desktop.
    const Live* parent = g_table->find(l->parent);
    if (!parent) return 0;  // the application, below the desktop
    for (std::size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i] == key_of(object)) return gint(i);
    // The parent no longer lists this key.
    return -1;
}

AtkStateSet* ref_state_set(AtkObject* object) {
    // A fresh set each call, owned by the caller.
    AtkStateSet* set = atk_state_set_new();
    const Live* l = live_of(object);
    if (!l) {
        // Lets a tool holding an object whose node is gone see that it is dead.
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    // kSensitive and kShowing each appear twice, so one bit sets both SENSITIVE and ENABLED, and
    // both SHOWING and VISIBLE.
    const std::pair<std::uint32_t, AtkStateType> map[] = {
        {kFocusable, ATK_STATE_FOCUSABLE}, {kFocused, ATK_STATE_FOCUSED},   {kSelected, ATK_STATE_SELECTED},
        {kSelectable, ATK_STATE_SELECTABLE}, {kCheckable, ATK_STATE_CHECKABLE}, {kChecked, ATK_STATE_CHECKED},
        {kSensitive, ATK_STATE_SENSITIVE}, {kSensitive, ATK_STATE_ENABLED},  {kEditable, ATK_STATE_EDITABLE},
        {kMultiLine, ATK_STATE_MULTI_LINE}, {kExpandable, ATK_STATE_EXPANDABLE}, {kExpanded, ATK_STATE_EXPANDED},
        {kShowing, ATK_STATE_SHOWING},     {kShowing, ATK_STATE_VISIBLE},
    };
    for (const auto& [bit, state] : map)
        if (l->node.states & bit) atk_state_set_add_state(set, state);
    // Fields are single-line unless the node carries kMultiLine, so every field reports one or the
    // other.
    if (l->node.role == Role::Entry || l->node.role == Role::PasswordText)
        if (!(l->node.states & kMultiLine)) atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
    // Output text is never editable through the bus.
    if (l->node.role == Role::Text) atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
    // A frame always claims to be active.
    if (l->node.role == Role::Frame) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    return set;
}

AtkAttributeSet* get_attributes(AtkObject* object) {
    const Live* l = live_of(object);
    // Only notifications and two specific labels get attributes: a Label keyed kLabelKey+0, for
    // example, returns null.
    if (!l || (l->node.role != Role::Label && l->node.role != Role::Notification)) return nullptr;
    if (l->node.role == Role::Label && key_of(object) != kStatusKey && key_of(object) != kLiveKey) return nullptr;
    // The status line and the announcement speak for themselves when they change.
    AtkAttributeSet* set = nullptr;
    for (const char* name : {"live", "container-live"}) {
        // Attributes and their strings are allocated with glib, since the caller frees the whole
        // set.
        auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
        a->name = g_strdup(name);
        a->value = g_strdup("polite");
        set = g_slist_append(set, a);
    }
    return set;
}

// -- AtkComponent

void get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    const Live* l = live_of(component);
    const Rect r = l ? l->node.rect : Rect{};
    // window_origin is called only for screen coordinates. A node at (10, 20) in a window at (100,
    // 200) reports (110, 220) for ATK_XY_SCREEN, and (10, 20) for any other coordinate type. A
    // missing node reports a zero rect.
    const auto [left, top] = coords == ATK_XY_SCREEN ? g_table->window_origin() : std::pair<int, int>{0, 0};
    if (x) *x = gint(r.x) + left;
    if (y) *y = gint(r.y) + top;
    // The float sizes are truncated, so 12.7 becomes 12.
    if (width) *width = gint(r.width);
    if (height) *height = gint(r.height);
}

gboolean grab_focus(AtkComponent* component) {
    const Live* l = live_of(component);
    // Only fields take the focus on request; focusing a button would press it.
    if (!l || (l->node.role != Role::Entry && l->node.role != Role::PasswordText)) return FALSE;
    // The key narrows back to the ImGuiID, since control_node uses the item's id as its key.
    g_table->requests.push_back(Request{.kind = Request::Kind::Focus, .id = ImGuiID(key_of(component)), .text = SecretString()});
    return TRUE;
}

AtkLayer get_layer(AtkComponent* component) {
    const Live* l = live_of(component);
    // Only the frame sits on the window layer; everything inside it is a widget.
    return l && l->node.role == Role::Frame ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

// Run by GType when the interface is first set up for a type; the init functions below fill their
// vtables the same way.
void init_component(gpointer iface, gpointer) {
    auto* c = static_cast<AtkComponentIface*>(iface);
    c->get_extents = get_extents;
    c->grab_focus = grab_focus;
    c->get_layer = get_layer;
}

// -- AtkAction

gint get_n_actions(AtkAction* action) {
    const Live* l = live_of(action);
    // At most one action, and only for nodes control_node marked clickable.
    return l && l->node.clickable ? 1 : 0;
}

gboolean do_action(AtkAction* action, gint index) {
    const Live* l = live_of(action);
    // Disabled controls, and any index but 0, refuse without queuing anything.
    if (!l || !l->node.clickable || index != 0 || !(l->node.states & kSensitive)) return FALSE;
    g_table->requests.push_back(Request{.kind = Request::Kind::Click, .id = ImGuiID(key_of(action)), .text = SecretString()});
    return TRUE;
}

// The name is answered even for objects with no action.
const gchar* get_action_name(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }

void init_action(gpointer iface, gpointer) {
    auto* a = static_cast<AtkActionIface*>(iface);
    a->get_n_actions = get_n_actions;
    a->do_action = do_action;
    a->get_name = get_action_name;
}

// -- AtkText (character offsets, as ATK counts)

std::string text_of(gpointer object) {
    // A fresh copy each call, so each AtkText callback re-reads the current entry; a missing node
    // reads as empty.
    const Live* l = live_of(object);
    return l ? readable_text(*l) : std::string();
}

gchar* slice(const std::string& s, gint start, gint end) {
    // Text that is not valid UTF-8 reads as empty, which keeps the character offsets below
    // meaningful.
    if (!g_utf8_validate(s.data(), gssize(s.size()), nullptr)) return g_strdup("");
    const glong count = g_utf8_strlen(s.data(), gssize(s.size()));
    // An end of -1 or past the text means the end, and start is clamped into [0, end]. For a
    // 5-character text, start 1 and end 99 give characters 1 to 5.
    if (end < 0 || end > count) end = gint(count);
    if (start < 0) start = 0;
    if (start > end) start = end;
    const char* from = g_utf8_offset_to_pointer(s.data(), start);
    const char* to = g_utf8_offset_to_pointer(s.data(), end);
    // A new string the caller g_frees.
    return g_strndup(from, gsize(to - from));
}

gchar* get_text(AtkText* text, gint start, gint end) { return slice(text_of(text), start, end); }

gint get_character_count(AtkText* text) {
    const std::string s = text_of(text);
    // Matches slice's rule: invalid UTF-8 counts as 0 characters.
    return g_utf8_validate(s.data(), gssize(s.size()), nullptr) ? gint(g_utf8_strlen(s.data(), gssize(s.size())))
                                                                 : 0;
}

// The caret is always reported after the last character.
gint get_caret_offset(AtkText* text) { return get_character_count(text); }

gunichar get_character_at_offset(AtkText* text, gint offset) {
    // get_text clamps, so an offset that is negative or at or past the end gives an empty string
    // and returns 0.
    gchar* c = get_text(text, offset, offset + 1);
    const gunichar u = *c ? g_utf8_get_char(c) : 0;
    g_free(c);
    return u;
}

// A character, or else the line around the offset: enough for reading by
// character and by line, which is what a reader does in an output.
gchar* get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    const std::string s = text_of(text);
    const gint count = get_character_count(text);
    // Out-of-range offsets are clamped rather than refused.
    if (offset < 0) offset = 0;
    if (offset > count) offset = count;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        *start = offset;
        *end = offset < count ? offset + 1 : offset;
        return slice(s, *start, *end);
    }
    // Scans by character for the newlines around the offset. In "ab\ncd", offset 4 finds the
    // newline at 2 before it, giving [3, 5) or "cd"; offset 1 or 2 ends at that newline, giving
    // [0, 3) or "ab\n", with the newline included.
    gint line_start = 0, line_end = count;
    gint i = 0;
    // The i < count test means invalid UTF-8, whose count is 0, is never scanned.
    for (const char* p = s.data(); p && *p && i < count; p = g_utf8_next_char(p), ++i) {
        if (*p != '\n') continue;
        if (i < offset) {
            line_start = i + 1;
        } else {
            line_end = i + 1;
            break;
        }
    }
    *start = line_start;
    *end = line_end;
    return slice(s, line_start, line_end);
}

gchar* get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    // Every boundary but CHAR is answered as a line, including word and sentence boundaries.
    return get_string_at_offset(text, offset,
                                boundary == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR
                                                                   : ATK_TEXT_GRANULARITY_LINE,
                                start, end);
}

// No selection is ever reported.
gint get_n_selections(AtkText*) { return 0; }

void init_text(gpointer iface, gpointer) {
    auto* t = static_cast<AtkTextIface*>(iface);
    t->get_text = get_text;
    t->get_character_count = get_character_count;
    t->get_caret_offset = get_caret_offset;
    t->get_character_at_offset = get_character_at_offset;
    t->get_string_at_offset = get_string_at_offset;
    t->get_text_at_offset = get_text_at_offset;
    t->get_n_selections = get_n_selections;
}

// -- AtkEditableText: the whole text is replaced in the next frame.

void set_text_contents(AtkEditableText* text, const gchar* contents) {
    const Live* l = live_of(text);
    // Queues nothing for a field that is read-only or disabled, including edits arriving through
    // insert_text and delete_text.
    if (!l || !(l->node.states & kEditable) || !(l->node.states & kSensitive)) return;
    g_table->requests.push_back(Request{.kind = Request::Kind::SetText, .id = ImGuiID(key_of(text)),
                        .text = SecretString(contents ? contents : "")});
}

void insert_text(AtkEditableText* text, const gchar* inserted, gint length, gint* position) {
    const Live* l = live_of(text);
    // A masked field's text is not held here, so it cannot be spliced.
    if (!l || l->masked || !inserted || !position) return;
    std::string s(l->node.text.view());
    // Splits at the character position; since slice clamps, a position past the end appends.
    gchar* before = slice(s, 0, *position);
    gchar* after = slice(s, *position, -1);
    // A negative length means the inserted text ends at its NUL.
    const std::string piece = length < 0 ? std::string(inserted) : std::string(inserted, std::size_t(length));
    SecretString joined(std::string(before) + piece + after);
    g_free(before);
    g_free(after);
    *position += gint(g_utf8_strlen(piece.data(), gssize(piece.size())));
    // The spliced whole text replaces the field's text in the next frame; it is not applied here.
    set_text_contents(text, joined.c_str());
}

void delete_text(AtkEditableText* text, gint start, gint end) {
    const Live* l = live_of(text);
    if (!l || l->masked) return;
    std::string s(l->node.text.view());
    gchar* before = slice(s, 0, start);
    // Deleting [1, 3) from "hello" joins "h" and "lo" into "hlo".
    gchar* after = slice(s, end, -1);
    SecretString joined(std::string(before) + after);
    g_free(before);
    g_free(after);
    set_text_contents(text, joined.c_str());
}

void init_editable(gpointer iface, gpointer) {
    auto* e = static_cast<AtkEditableTextIface*>(iface);
    e->set_text_contents = set_text_contents;
    e->insert_text = insert_text;
    e->delete_text = delete_text;
}

// -- Types: one per set of interfaces a node needs.

void class_init(gpointer klass, gpointer) {
    // Runs once, for the base type. The three subtypes have no class_init and inherit these
    // entries from the copied parent class.
    auto* c = static_cast<AtkObjectClass*>(klass);
    c->get_n_children = get_n_children;
    c->ref_child = ref_child;
    c->get_index_in_parent = get_index_in_parent;
    c->ref_state_set = ref_state_set;
    c->get_attributes = get_attributes;
    // A frame tells the bridge when it becomes the active window.
    g_window_signals[0] = g_signal_new("activate", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                                       nullptr, nullptr, G_TYPE_NONE, 0);
    g_window_signals[1] = g_signal_new("deactivate", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                                       nullptr, nullptr, G_TYPE_NONE, 0);
}

// Indexes g_types, one entry per set of interfaces.
enum TypeKind { kPlainType, kControlType, kTextType, kEntryType, kTypeCount };
GType g_types[kTypeCount] = {};

void register_types() {
    // Types can be registered once per process, so a second install skips this.
    if (g_base_type) return;
    GTypeInfo info{};
    info.class_size = sizeof(TessaraAccessibleClass);
    info.class_init = class_init;
    info.instance_size = sizeof(TessaraAccessible);
    g_base_type = g_type_register_static(ATK_TYPE_OBJECT, "TessaraAccessible", &info, GTypeFlags(0));
    const GInterfaceInfo component{init_component, nullptr, nullptr};
    const GInterfaceInfo action{init_action, nullptr, nullptr};
    const GInterfaceInfo text{init_text, nullptr, nullptr};
    const GInterfaceInfo editable{init_editable, nullptr, nullptr};
    // Added to the base type, so all four types have AtkComponent.
    g_type_add_interface_static(g_base_type, ATK_TYPE_COMPONENT, &component);
    GTypeInfo sub{};
    sub.class_size = sizeof(TessaraAccessibleClass);
    sub.instance_size = sizeof(TessaraAccessible);
    // Plain nodes use the base type itself.
    g_types[kPlainType] = g_base_type;
    g_types[kControlType] = g_type_register_static(g_base_type, "TessaraAccessibleControl", &sub, GTypeFlags(0));
    g_type_add_interface_static(g_types[kControlType], ATK_TYPE_ACTION, &action);
    g_types[kTextType] = g_type_register_static(g_base_type, "TessaraAccessibleText", &sub, GTypeFlags(0));
    g_type_add_interface_static(g_types[kTextType], ATK_TYPE_TEXT, &text);
    g_types[kEntryType] = g_type_register_static(g_base_type, "TessaraAccessibleEntry", &sub, GTypeFlags(0));
    // Text and Entry share one AtkText vtable; only Entry adds editing.
    g_type_add_interface_static(g_types[kEntryType], ATK_TYPE_TEXT, &text);
    g_type_add_interface_static(g_types[kEntryType], ATK_TYPE_EDITABLE_TEXT, &editable);
}

// A clickable PushButton gets the control type, a PasswordText the entry type, and a Frame that is
// not clickable the plain type.
GType type_for(const Node& n) {
    switch (n.role) {
        case Role::Entry:
        case Role::PasswordText: return g_types[kEntryType];
        case Role::Text:
        case Role::Label:
        case Role::ListItem:
        case Role::Notification: return g_types[kTextType];
        default: return n.clickable ? g_types[kControlType] : g_types[kPlainType];
    }
}

AtkObject* make_object(GType type, std::uint64_t key, Role role, const std::string& name, AtkObject* parent) {
    auto* object = static_cast<AtkObject*>(g_object_new(type, nullptr));
    reinterpret_cast<TessaraAccessible*>(object)->key = key;
    atk_object_initialize(object, nullptr);
    object->role = atk_role(role);
    object->name = g_strdup(name.c_str());
    // The object holds a reference to its parent.
    if (parent) object->accessible_parent = ATK_OBJECT(g_object_ref(parent));
    return object;
}

// -- AtkUtil: the root and the event listeners the bridge installs.

struct Listener {
    // The signal id and hook id that g_signal_remove_emission_hook needs.
    guint signal = 0;
    gulong hook = 0;
};
std::unordered_map<guint, Listener> g_listeners;
// Ids start at 1 because 0 tells atk-bridge the listener was not added.
guint g_next_listener = 1;

guint add_global_event_listener(GSignalEmissionHook listener, const gchar* event_type) {
    // "Gtk:AtkObject:state-change" (toolkit, type, signal) or "window:activate".
    gchar** parts = g_strsplit(event_type, ":", 3);
    GType type = 0;
    const char* signal = nullptr;
    // "Gtk:AtkObject:state-change" looks up the type AtkObject and signal state-change;
    // "window:activate" uses the base type and signal activate. Any other form adds nothing and
    // returns 0.
    if (parts[0] && parts[1] && parts[2]) {
        type = g_type_from_name(parts[1]);
        signal = parts[2];
    } else if (parts[0] && parts[1] && std::strcmp(parts[0], "window") == 0) {
        type = g_base_type;
        signal = parts[1];
    }
    guint id = 0;
    if (type) {
        // A type's signals exist only once its class or interface has been initialized, so both
        // are referenced around the lookup and released after it.
        gpointer iface = G_TYPE_IS_INTERFACE(type) ? g_type_default_interface_ref(type) : nullptr;
        gpointer klass = G_TYPE_IS_CLASSED(type) ? g_type_class_ref(type) : nullptr;
        const guint signal_id = g_signal_lookup(signal, type);
        if (signal_id) {
            id = g_next_listener++;
            // The hook sees that signal's emissions on every instance of the type, ours included.
            g_listeners[id] = Listener{signal_id, g_signal_add_emission_hook(signal_id, 0, listener, nullptr, nullptr)};
        }
        if (klass) g_type_class_unref(klass);
        if (iface) g_type_default_interface_unref(iface);
    }
    g_strfreev(parts);
    return id;
}

void remove_global_event_listener(guint id) {
    const auto it = g_listeners.find(id);
    if (it == g_listeners.end()) return;
    // Unknown ids are ignored.
    g_signal_remove_emission_hook(it->second.signal, it->second.hook);
    g_listeners.erase(it);
}

// Null while no table is installed.
AtkObject* get_root() { return g_table ? g_table->root : nullptr; }
const gchar* get_toolkit_name() { return "Dear ImGui"; }
const gchar* get_toolkit_version() { return IMGUI_VERSION; }

// The class reference is kept, so the class and these overrides stay in place.
void install_util_class() {
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->add_global_event_listener = add_global_event_listener;
    util->remove_global_event_listener = remove_global_event_listener;
    util->get_root = get_root;
    util->get_toolkit_name = get_toolkit_name;
    util->get_toolkit_version = get_toolkit_version;
}



}  // namespace

// A null table only detaches the objects; the types and AtkUtil overrides stay installed.
void install_objects(ObjectTable* table) {
    g_table = table;
    if (!table) return;
    register_types();
    install_util_class();
}

AtkObject* new_object(const Node& n, AtkObject* parent) {
    // The node's children are not created here.
    return make_object(type_for(n), n.key, n.role, n.name, parent);
}



// A Role with no case maps to ATK_ROLE_UNKNOWN.
AtkRole atk_role(Role role) {
    switch (role) {
        case Role::Application: return ATK_ROLE_APPLICATION;
        case Role::Frame: return ATK_ROLE_FRAME;
        case Role::PageTabList: return ATK_ROLE_PAGE_TAB_LIST;
        case Role::PageTab: return ATK_ROLE_PAGE_TAB;
        case Role::Panel: return ATK_ROLE_PANEL;
        case Role::PushButton: return ATK_ROLE_PUSH_BUTTON;
        case Role::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
        case Role::RadioButton: return ATK_ROLE_RADIO_BUTTON;
        case Role::CheckBox: return ATK_ROLE_CHECK_BOX;
        case Role::Entry: return ATK_ROLE_ENTRY;
        case Role::PasswordText: return ATK_ROLE_PASSWORD_TEXT;
        case Role::Text: return ATK_ROLE_TEXT;
        case Role::Label: return ATK_ROLE_LABEL;
        case Role::List: return ATK_ROLE_LIST;
        case Role::ListItem: return ATK_ROLE_LIST_ITEM;
        case Role::Notification: return ATK_ROLE_NOTIFICATION;
    }
    return ATK_ROLE_UNKNOWN;
}

// Same count as the AtkText callbacks use, so the lengths given to emit_text_change agree with the
// offsets tools read.
std::size_t chars_in(std::string_view s) {
    return g_utf8_validate(s.data(), gssize(s.size()), nullptr) ? std::size_t(g_utf8_strlen(s.data(), gssize(s.size())))
                                                                 : 0;
}

// Reported as a whole replacement: an old length of 5 and a new one of 3 emit a delete of 5 at
// offset 0, then an insert of 3. Zero lengths emit nothing.
void emit_text_change(AtkObject* object, std::size_t old_length, std::size_t new_length) {
    if (!ATK_IS_TEXT(object)) return;
    if (old_length) g_signal_emit_by_name(object, "text-changed::delete", 0, gint(old_length));
    if (new_length) g_signal_emit_by_name(object, "text-changed::insert", 0, gint(new_length));
}

// Emits the argument-less "activate" signal from class_init.
void emit_window_activated(AtkObject* frame) { g_signal_emit(frame, g_window_signals[0], 0); }

}  // namespace tessara::a11y
