/*
 * Connects the ATK accessibility bridge, which runs on GLib's default main context, to a host loop
 * that is not GLib's, and mirrors the host's node tree as ATK objects. Each wait of the host loop
 * is bracketed by two calls. before_wait prepares and queries the context and hands its
 * descriptors and timeout to a watcher thread, which polls them and calls wake_loop when the bus
 * needs attention. after_wait stops that poll, checks and dispatches the context, and reports
 * whether requests are queued for take_requests. publish syncs the objects with each new tree and
 * signals the changes on the bus.
 */
#include "gui/a11y/atk_bridge.h"

#include <atk-bridge.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>

#include "gui/a11y/atk_objects.h"

namespace tessara::a11y {

struct Bridge::Impl {
    std::function<void()> wake_loop;
    ObjectTable table;
    // The tree of the previous publish: the next announcement is worked out against it, and its
    // note is carried over.
    Node last_tree;

    // The watcher: polls the bus's sockets while the loop waits.
    std::thread watcher;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<GPollFD> fds;
    int timeout_ms = -1;
    // Carried from the prepare in before_wait to the check in after_wait.
    int max_priority = 0;
    bool watching = false;  // fds handed over, poll running or about to
    bool stopping = false;
    int stop_fd = -1;

    Live* find(std::uint64_t key) { return table.find(key); }
    void watch();
};

namespace {

// One bridge per process: start refuses while one is alive, and the destructor clears the flag.
bool g_started = false;

// The bridge and the libraries below it report a missing bus on the
// standard error; a window without one simply has no reader.
void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void Bridge::Impl::watch() {
    for (;;) {
        std::vector<GPollFD> polled;
        int timeout = -1;
        {
            std::unique_lock lock(mutex);
            // Sleeps until before_wait hands over descriptors or the destructor asks it to stop.
            changed.wait(lock, [&] { return watching || stopping; });
            if (stopping) return;
            polled = fds;
            timeout = timeout_ms;
        }
        std::vector<pollfd> p;
        for (const GPollFD& f : polled) p.push_back(pollfd{f.fd, short(f.events), 0});
        // stop_fd goes last, so the loop below, which stops one short of the end, copies back only
        // the bus's revents.
        p.push_back(pollfd{stop_fd, POLLIN, 0});
        const int ready = ::poll(p.data(), nfds_t(p.size()), timeout);
        bool for_bus = ready == 0;  // a timer of the bus's fell due
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            polled[i].revents = gushort(p[i].revents);
            if (p[i].revents) for_bus = true;
        }
        if (p.back().revents) {
            // Reading resets the eventfd's counter. A write from after_wait that lands after poll
            // has returned leaves it readable, so the next poll returns at once with only stop_fd
            // ready and the loop is not woken.
            std::uint64_t drained = 0;
            [[maybe_unused]] const auto r = ::read(stop_fd, &drained, sizeof drained);
        }
        {
            std::lock_guard lock(mutex);
            fds = std::move(polled);
            // Clearing watching under the mutex is what after_wait waits for; the revents are then
            // in fds for its check.
            watching = false;
        }
        changed.notify_all();
        if (for_bus) wake_loop();
    }
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Bridge> Bridge::start(std::function<void()> wake_loop,
                                      std::function<std::pair<int, int>()> window_origin) {
    if (!std::getenv("AT_SPI_BUS_ADDRESS") && !std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    if (g_started) return nullptr;
    g_log_set_default_handler(quiet, nullptr);
    auto impl = std::make_unique<Impl>();
    impl->wake_loop = std::move(wake_loop);
    impl->table.window_origin = std::move(window_origin);
    install_objects(&impl->table);
    Live& root = impl->table.live[kApplicationKey];
    root.node.key = kApplicationKey;
    root.node.role = Role::Application;
    root.node.name = "Tessara";
    root.node.states = kShowing | kSensitive;
    root.object = impl->table.root = new_object(root.node, nullptr);
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        install_objects(nullptr);
        return nullptr;
    }
    g_started = true;
    // Makes this thread the owner of the default context, which GLib requires for the prepare,
    // query, check and dispatch calls in before_wait and after_wait.
    g_main_context_acquire(g_main_context_default());
    impl->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl->watcher = std::thread([p = impl.get()] { p->watch(); });
    return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::~Bridge() {
    {
        std::lock_guard lock(impl_->mutex);
        // stopping is set under the lock; the eventfd write then breaks a running poll and the
        // notify wakes an idle watcher, so join returns in either state.
        impl_->stopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto w = ::write(impl_->stop_fd, &one, sizeof one);
    impl_->changed.notify_all();
    impl_->watcher.join();
    ::close(impl_->stop_fd);
    // Teardown undoes start after the join and clears g_started so a later start can succeed.
    atk_bridge_adaptor_cleanup();
    g_main_context_release(g_main_context_default());
    install_objects(nullptr);
    g_started = false;
}

void Bridge::before_wait() {
    GMainContext* context = g_main_context_default();
    gint priority = 0;
    // Something ready already (a timer due now) is answered at once rather
    // than slept on.
    const bool ready = g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(8);
    gint timeout = -1;
    // The query returns how many descriptors it needs; when eight are too few it runs again with
    // room for all, and the list is cut to that count.
    gint n = g_main_context_query(context, priority, &timeout, fds.data(), gint(fds.size()));
    if (std::size_t(n) > fds.size()) {
        fds.resize(std::size_t(n));
        n = g_main_context_query(context, priority, &timeout, fds.data(), n);
    }
    fds.resize(std::size_t(n));
    impl_->max_priority = priority;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->fds = std::move(fds);
        // A source that is already ready makes the watcher poll with no wait; poll then returns 0,
        // which counts as the bus's, so the loop wakes at once.
        impl_->timeout_ms = ready ? 0 : timeout;
        impl_->watching = true;
    }
    impl_->changed.notify_all();
}

bool Bridge::after_wait() {
    {
        std::unique_lock lock(impl_->mutex);
        // A poll still running is interrupted through stop_fd. The wait lasts until the watcher
        // has written its revents back, so fds is never read while the watcher holds its copy.
        if (impl_->watching) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto w = ::write(impl_->stop_fd, &one, sizeof one);
            impl_->changed.wait(lock, [&] { return !impl_->watching; });
        }
    }
    GMainContext* context = g_main_context_default();
    std::vector<GPollFD>& fds = impl_->fds;
    if (g_main_context_check(context, impl_->max_priority, fds.data(), gint(fds.size())))
        g_main_context_dispatch(context);
    return !impl_->table.requests.empty();
}

std::vector<Request> Bridge::take_requests() { return std::exchange(impl_->table.requests, {}); }

namespace {

// Brings the objects of one node and its subtree in line with it, telling
// the bus what changed. seen collects the keys still on screen.
void sync(Bridge::Impl& b, const Node& n, std::uint64_t parent, std::unordered_set<std::uint64_t>& seen) {
    seen.insert(n.key);
    Live* l = b.find(n.key);
    const bool created = !l;
    if (created) {
        // A new object's role and name are recorded here, so the comparisons below do not announce
        // them again.
        Live& fresh = b.table.live[n.key];
        const Live* p = b.find(parent);
        fresh.object = new_object(n, p ? p->object : nullptr);
        fresh.node.role = n.role;
        fresh.node.name = n.name;
        l = &fresh;
    }
    AtkObject* object = l->object;
    l->parent = parent;
    l->node.rect = n.rect;
    l->node.clickable = n.clickable;
    if (l->node.role != n.role) {
        l->node.role = n.role;
        atk_object_set_role(object, atk_role(n.role));
    }
    if (l->node.name != n.name) {
        l->node.name = n.name;
        atk_object_set_name(object, n.name.c_str());
    }
    // The old length is taken before the node changes: the masked length for a password field,
    // otherwise its character count.
    const std::size_t old_length = l->masked ? l->node.masked_length : chars_in(l->node.text.view());
    const bool masked = n.role == Role::PasswordText;
    // A password field's change is judged by its masked length alone; a switch between masked and
    // plain always counts as a change.
    const bool text_changed = masked ? (!l->masked || l->node.masked_length != n.masked_length)
                                     : (l->masked || l->node.text.view() != n.text.view());
    if (text_changed) {
        l->masked = masked;
        l->node.masked_length = n.masked_length;
        l->node.text = SecretString(n.text.view());
        if (!created) emit_text_change(object, old_length, masked ? n.masked_length : chars_in(n.text.view()));
    }
    // For a new object was equals the new states, so no state change is announced.
    const std::uint32_t was = created ? n.states : l->node.states;
    l->node.states = n.states;
    const std::pair<std::uint32_t, AtkStateType> told[] = {
        {kFocused, ATK_STATE_FOCUSED}, {kChecked, ATK_STATE_CHECKED},     {kSelected, ATK_STATE_SELECTED},
        {kSensitive, ATK_STATE_SENSITIVE}, {kSensitive, ATK_STATE_ENABLED}, {kExpanded, ATK_STATE_EXPANDED},
        {kShowing, ATK_STATE_SHOWING},
    };
    for (const auto& [bit, state] : told)
        if ((was ^ n.states) & bit) atk_object_notify_state_change(object, state, (n.states & bit) != 0);

    std::vector<std::uint64_t> keys;
    for (const Node& child : n.children) keys.push_back(child.key);
    const std::vector<std::uint64_t> old = l->children;
    // Removals first, by their old index, then the new children in place.
    for (std::size_t i = old.size(); i-- > 0;) {
        if (std::find(keys.begin(), keys.end(), old[i]) != keys.end()) continue;
        l = b.find(n.key);
        l->children.erase(l->children.begin() + std::ptrdiff_t(i));
        if (const Live* gone = b.find(old[i]))
            g_signal_emit_by_name(object, "children-changed::remove", guint(i), gone->object);
    }
    for (const Node& child : n.children) sync(b, child, n.key, seen);
    // The children's sync can add entries to table.live, so this node's entry is looked up afresh.
    l = b.find(n.key);
    const std::vector<std::uint64_t> kept = l->children;
    l->children = keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Only children that were not kept are announced as added, each at its new index: D at
        // index 1 in the example.
        if (std::find(kept.begin(), kept.end(), keys[i]) != kept.end()) continue;
        g_signal_emit_by_name(object, "children-changed::add", guint(i), b.find(keys[i])->object);
    }
}

}  // namespace

void Bridge::publish(Node tree, float width, float height, std::optional<std::string> said) {
    Impl& b = *impl_;
    if (!tree.children.empty()) tree.children.front().rect = Rect{0, 0, width, height};
    if (!said) said = announcement(b.last_tree, tree);
    // The announcement: an object beside the page that appears with each
    // result, so a reader speaks it wherever the focus is; it stays with the
    // last one said.
    const Node* kept = b.last_tree.find(kAnnouncementKey);
    // The note goes under the first child, and only when the tree has one. When nothing new is
    // said, it carries the last said text.
    if ((said || kept) && !tree.children.empty()) {
        Node note;
        note.key = kAnnouncementKey;
        note.role = Role::Notification;
        note.name = said ? *said : kept->name;
        note.text = SecretString(note.name);
        note.states = kShowing;
        tree.children.front().children.push_back(std::move(note));
    }
    std::unordered_set<std::uint64_t> seen;
    // Checked before the sync, so only the publish that creates the frame object announces the
    // window as activated.
    const bool first = b.find(kFrameKey) == nullptr;
    sync(b, tree, 0, seen);
    if (first) emit_window_activated(b.find(kFrameKey)->object);
    if (said) {
        Live* note = b.find(kAnnouncementKey);
        // Shown anew for each verdict, so the reader hears the same verdict twice.
        atk_object_notify_state_change(note->object, ATK_STATE_SHOWING, TRUE);
    }
    // Every object whose key the sync did not see is taken from the table, marked defunct and
    // released.
    for (auto it = b.table.live.begin(); it != b.table.live.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        AtkObject* object = it->second.object;
        it = b.table.live.erase(it);
        atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(object);
    }
    b.last_tree = std::move(tree);
}

}  // namespace tessara::a11y
