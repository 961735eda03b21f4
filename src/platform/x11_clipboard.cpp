/*
 * Serves and reads the X CLIPBOARD selection over an XCB connection that one background thread
 * drives. The caller's offer and read_target only record a request in State under the mutex, bump
 * a version or read id, and wake the thread through a pipe. run copies those requests, applies the
 * newest offer, starts the newest read, dispatches X events and reports back through the condition
 * variable. Large texts go out as per-requestor INCR transfers and come in through the single
 * Reading. On destruction the thread may first hand a non-secret text to the clipboard manager
 * before it closes down.
 */
#include "platform/x11_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// XCB rather than Xlib: its errors arrive as events on this connection,
// where Xlib would run one process-wide handler (the window system library's,
// or the default one that ends the process) from this thread.
namespace tessara {

namespace {

using Clock = std::chrono::steady_clock;

// Zero is X's None for both atoms and windows: no property, no owner, or an atom that could not be
// interned.
constexpr xcb_atom_t kNoAtom = 0;
constexpr xcb_window_t kNoWindow = 0;
using Text = std::shared_ptr<const SecretString>;

// A transfer in pieces that stalls this long (its reader gone) is dropped.
constexpr auto kTransferIdle = std::chrono::seconds(5);
// The clipboard manager gets this long to take a plain text at the end.
constexpr auto kHandOverWait = std::chrono::seconds(1);
// No clipboard text is read past this size.
constexpr std::size_t kMaxRead = std::size_t(256) << 20;

// XCB allocates replies and events with malloc and leaves freeing them to the caller.
template <class T>
struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// ICCCM's STRING is Latin-1: characters past U+00FF (and bytes that are not
// UTF-8) become "?".
SecretString utf8_to_latin1(std::string_view text) {
    SecretString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Defaults to '?' with one byte consumed, so a stray or cut-off byte yields one '?' and
        // scanning resumes at the next byte.
        char c = '?';
        std::size_t used = 1;
        if (b < 0x80) {
            c = char(b);
        } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is kept. An overlong C0 or C1
            // form decodes below 0x80 and becomes '?'.
            const unsigned cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            if (cp >= 0x80 && cp <= 0xFF) c = char(cp);
            used = 2;
        } else {
            // Longer sequences are past U+00FF: skip their continuation bytes.
            while (i + used < text.size() && (static_cast<unsigned char>(text[i + used]) & 0xC0) == 0x80)
                ++used;
        }
        out.append(std::string_view(&c, 1));
        i += used;
    }
    return out;
}

SecretString latin1_to_utf8(std::string_view text) {
    SecretString out;
    // Twice the input is the most the two-byte form can need.
    out.reserve(text.size() * 2);
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.append(std::string_view(&ch, 1));
        } else {
            // Every byte at or above 0x80 becomes two UTF-8 bytes. For example, 0xE9 gives C0|3 =
            // C3 and 80|29 = A9.
            const char two[2] = {char(0xC0 | (b >> 6)), char(0x80 | (b & 0x3F))};
            out.append(std::string_view(two, 2));
        }
    }
    return out;
}

}  // namespace

// Owned by X11Clipboard through unique_ptr. Its destructor runs only after the thread has been
// joined, or when connect fails before a thread exists, and it closes the pipe and the X
// connection.
struct X11Clipboard::State {
    // --- Set up once, then used by the thread alone.
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    struct {
        xcb_atom_t clipboard, targets, multiple, save_targets, utf8, string, incr, atom, atom_pair, hint,
            manager, property, null, png;
    } atom{};
    // Derived in connect from the server's maximum request length; a text larger than this goes
    // out as INCR.
    std::size_t piece = 0;  // the largest property written at once
    // A self-pipe: a byte written to wake_write makes the thread's poll on wake_read return
    // without an X event.
    int wake_read = -1, wake_write = -1;
    std::thread thread;

    // --- Shared with the caller, under the lock.
    std::mutex mutex;
    std::condition_variable answered;
    Text wanted;  // the text to own, or none
    bool wanted_secret = false;
    bool owned = false;  // as far as the caller can tell
    // Bumped by each offer. The thread compares it with applied_version, so several offers made
    // between two wakes collapse into the latest.
    unsigned wanted_version = 0;
    // Each read gets a new read_asked id; read_done names the id whose answer sits in read_result.
    // A read is pending while the two differ.
    unsigned read_asked = 0, read_done = 0;
    bool read_png = false;  // what the latest read asks for: a PNG image, else text
    Clock::time_point read_deadline;
    std::optional<Result<SecretString>> read_result;
    bool stop = false;
    bool running = true;  // false once the thread has ended (the display gone)

    // --- The thread's own.
    unsigned applied_version = 0;
    unsigned applied_shown = 0;  // under the lock: the offer the server has been told of
    Text serving;
    bool serving_secret = false;
    bool owning = false;
    // One outgoing INCR transfer. The requestor and property identify it, sent is the offset of
    // the next piece, and last times the idle timeout.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property, type;
        Text data;
        std::size_t sent = 0;
        bool finished = false;
        Clock::time_point last;
    };
    std::vector<Transfer> transfers;
    // The single incoming read. The id ties it to the caller's request, and the target is
    // UTF8_STRING, STRING or image/png. pieces is set once the owner answers with INCR, and got
    // gathers the bytes.
    struct Reading {
        unsigned id;
        xcb_atom_t target;
        bool pieces = false;
        SecretString got;
        Clock::time_point deadline;
    };
    std::optional<Reading> reading;
    // True while waiting for the manager's reply to SAVE_TARGETS. hand_over_deadline stays zero
    // until stopping first begins, and once it is set run leaves on a later pass.
    bool handing_over = false;
    Clock::time_point hand_over_deadline;

    ~State() {
        if (wake_read >= 0) ::close(wake_read);
        if (wake_write >= 0) ::close(wake_write);
        if (c) xcb_disconnect(c);
    }

    // A blocking round trip to the server; a failed reply yields kNoAtom.
    xcb_atom_t intern(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : kNoAtom;
    }

    // The result is ignored: the pipe is non-blocking, and a pipe too full to write already holds
    // a wake-up byte.
    void wake() {
        const char b = 1;
        (void)!::write(wake_write, &b, 1);
    }

    // A blocking round trip; a failed reply reads as no owner.
    xcb_window_t owner_of(xcb_atom_t selection) {
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        return reply ? reply->owner : kNoWindow;
    }

    // --- Owning ----------------------------------------------------------------

    void apply_wanted(const Text& text, bool secret) {
        // The server can refuse ownership, so it is confirmed by asking who owns the clipboard
        // afterwards rather than assumed.
        if (text && !text->empty()) {
            serving = text;
            serving_secret = secret;
            xcb_set_selection_owner(c, window, atom.clipboard, XCB_CURRENT_TIME);
            owning = owner_of(atom.clipboard) == window;
        } else {
            // Given up only while still ours: another program's text stays.
            if (owner_of(atom.clipboard) == window)
                xcb_set_selection_owner(c, kNoWindow, atom.clipboard, XCB_CURRENT_TIME);
            owning = false;
            serving.reset();
        }
        // Every path that ends without ownership clears the caller's owned flag through lost, so
        // read_target stops answering from wanted.
        if (!owning) lost();
    }

    // Someone else owns the clipboard now: what was served goes.
    void lost() {
        owning = false;
        serving.reset();
        std::lock_guard lock(mutex);
        // Cleared only when no newer offer is waiting. offer has already set owned for a later
        // text, and losing an older one must not undo that.
        if (applied_version == wanted_version) owned = false;
    }

    // Tells the requestor the outcome with a SelectionNotify sent to its window; a property of
    // None means the conversion failed.
    void send_notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        std::array<char, 32> event{};
        // X events are 32 bytes on the wire, so the struct is copied into a buffer of that size.
        std::memcpy(event.data(), &notify, std::min(sizeof notify, event.size()));
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event.data());
    }

    void put(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const Text& data) {
        // Example: with piece at 262144, a 100 KiB text goes in one property, while a 1 MiB text
        // goes as INCR.
        if (data->size() <= piece) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                                std::uint32_t(data->size()), data->data());
            return;
        }
        // In pieces: the size first, then a piece each time the reader has
        // taken the last one (deleted the property).
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Needed to see the requestor delete each piece. This replaces any event mask this client
        // had set on that window.
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
        // INCR's value is only a lower bound of the size; past 4 GiB it is capped at UINT32_MAX.
        const auto size = std::uint32_t(std::min<std::size_t>(data->size(), UINT32_MAX));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom.incr, 32, 1, &size);
        transfers.push_back({requestor, property, type, data, 0, false, Clock::now()});
    }

    // Writes the answer to one target into the requestor's property.
    bool answer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target) {
        // With no text being served, every target is refused.
        if (!serving) return false;
        if (target == atom.targets) {
            // The hint atom is listed only when the text is secret.
            std::vector<xcb_atom_t> offered = {atom.targets, atom.multiple, atom.save_targets, atom.utf8,
                                               atom.string};
            if (serving_secret) offered.push_back(atom.hint);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom.atom, 32,
                                std::uint32_t(offered.size()), offered.data());
            return true;
        }
        if (target == atom.save_targets) {
            // SAVE_TARGETS is answered with an empty property of type NULL.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom.null, 32, 0, nullptr);
            return true;
        }
        if (target == atom.utf8) {
            put(requestor, property, atom.utf8, serving);
            return true;
        }
        if (target == atom.string) {
            put(requestor, property, atom.string,
                std::make_shared<const SecretString>(utf8_to_latin1(*serving)));
            return true;
        }
        if (target == atom.hint && serving_secret) {
            put(requestor, property, atom.hint, std::make_shared<const SecretString>("secret"));
            return true;
        }
        return false;
    }

    void on_request(const xcb_selection_request_event_t& request) {
        // Obsolete requestors name no property: the target stands in.
        const xcb_atom_t property = request.property != kNoAtom ? request.property : request.target;
        bool done = false;
        if (request.selection == atom.clipboard && request.owner == window && owning) {
            // MULTIPLE reads the requestor's list of (target, property) pairs and answers each one
            // into its property. It marks the pairs it cannot answer with None and writes the list
            // back. The obsolete form without a property goes to answer, which has no MULTIPLE
            // case.
            if (request.target == atom.multiple && request.property != kNoAtom) {
                Reply<xcb_get_property_reply_t> pairs(xcb_get_property_reply(
                    c, xcb_get_property(c, 0, request.requestor, property, atom.atom_pair, 0, 1 << 16),
                    nullptr));
                if (pairs && pairs->format == 32) {
                    auto* list = static_cast<xcb_atom_t*>(xcb_get_property_value(pairs.get()));
                    // The byte length divided by four gives the atom count; an odd trailing atom
                    // is left unanswered.
                    const int count = xcb_get_property_value_length(pairs.get()) / 4;
                    for (int i = 0; i + 1 < count; i += 2) {
                        if (!answer(request.requestor, list[i + 1], list[i])) list[i + 1] = kNoAtom;
                    }
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, atom.atom_pair,
                                        32, std::uint32_t(count), list);
                    done = true;
                }
            } else {
                done = answer(request.requestor, property, request.target);
            }
        }
        // Every request gets a notify, including those for another selection or sent after
        // ownership was lost, so no requestor waits in vain.
        send_notify(request, done ? property : kNoAtom);
    }

    // A deletion on a requestor's window asks an INCR transfer for its next piece. A new value on
    // our own window is the next piece of an INCR read.
    void on_property(const xcb_property_notify_event_t& event) {
        if (event.state == XCB_PROPERTY_DELETE) {
            for (Transfer& t : transfers) {
                if (t.requestor != event.window || t.property != event.atom) continue;
                // Example with piece 4096 and 10000 bytes: successive deletions send 4096, 4096,
                // 1808 and then 0, which finishes the transfer.
                const std::size_t n = std::min(piece, t.data->size() - t.sent);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                                    std::uint32_t(n), t.data->data() + t.sent);
                // The empty piece after the last one ends the transfer.
                t.finished = n == 0;
                t.sent += n;
                t.last = Clock::now();
            }
            std::erase_if(transfers, [](const Transfer& t) { return t.finished; });
            return;
        }
        if (reading && reading->pieces && event.window == window && event.atom == atom.property &&
            event.state == XCB_PROPERTY_NEW_VALUE) {
            take_property();
        }
    }

    // --- Reading -----------------------------------------------------------------

    void start_read(unsigned id, Clock::time_point deadline, bool png) {
        // A text read asks for UTF8_STRING first; on_notify falls back to STRING.
        const xcb_atom_t target = png ? atom.png : atom.utf8;
        reading = Reading{id, target, false, {}, deadline};
        // Cleared first so that a leftover value cannot be taken for the answer.
        xcb_delete_property(c, window, atom.property);
        xcb_convert_selection(c, window, atom.clipboard, target, atom.property, XCB_CURRENT_TIME);
    }

    // Stores the result only if its id is still the caller's latest request. An answer for a read
    // that has since been replaced is dropped, and the waiter is woken either way.
    void finish_read(Result<SecretString> result) {
        if (!reading) return;
        const unsigned id = reading->id;
        reading.reset();
        xcb_delete_property(c, window, atom.property);
        {
            std::lock_guard lock(mutex);
            if (read_asked == id) {
                read_result = std::move(result);
                read_done = id;
            }
        }
        answered.notify_all();
    }

    // Reads (and deletes, which asks a transfer in pieces for the next) the
    // property the owner wrote the text into.
    void take_property() {
        // With delete set and a length of UINT32_MAX/4 words, the whole value is read and removed
        // at once. The removal is what asks an INCR owner for its next piece.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, atom.property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
            nullptr));
        if (!reply) return finish_read(fail("the clipboard could not be read"));
        // An INCR reply carries only a size; the data then arrives piece by piece through
        // on_property.
        if (reply->type == atom.incr) {
            reading->pieces = true;
            return;
        }
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const auto size = std::size_t(xcb_get_property_value_length(reply.get()));
        // The cap counts the bytes gathered so far across all pieces. Going past it ends the read
        // with an error, and finish_read drops what was collected.
        if (reading->got.size() + size > kMaxRead)
            return finish_read(fail(reading->target == atom.png ? "the clipboard's image is too large"
                                                                 : "the clipboard holds too much text"));
        reading->got.append(std::string_view(bytes, size));
        // In an INCR read a non-empty piece waits for more, and the empty piece ends it. A plain
        // reply finishes at once.
        if (reading->pieces && size > 0) return;
        SecretString text = std::move(reading->got);
        // Converted whether the owner labelled the data STRING or the request had fallen back to
        // STRING.
        if (reply->type == atom.string || reading->target == atom.string) text = latin1_to_utf8(text);
        finish_read(std::move(text));
    }

    void on_notify(const xcb_selection_notify_event_t& notify) {
        // The manager's answer to SAVE_TARGETS, whether it succeeded or not, ends the hand-over
        // wait.
        if (notify.selection == atom.manager) {
            handing_over = false;
            return;
        }
        if (!reading || notify.requestor != window || notify.selection != atom.clipboard) return;
        // A property of None means the owner refused this target.
        if (notify.property == kNoAtom) {
            // No UTF-8 from this owner: STRING, which every owner of text offers.
            if (reading->target == atom.utf8) {
                reading->target = atom.string;
                xcb_convert_selection(c, window, atom.clipboard, atom.string, atom.property,
                                      XCB_CURRENT_TIME);
                return;
            }
            return finish_read(fail(reading->target == atom.png ? "the clipboard holds no PNG image"
                                                                 : "the clipboard holds no text"));
        }
        take_property();
    }

    // --- The loop ------------------------------------------------------------------

    void handle(xcb_generic_event_t* event) {
        // The high bit marks events that another client sent with SendEvent; masking it lets them
        // dispatch like events made by the server.
        switch (event->response_type & 0x7F) {
            case XCB_SELECTION_REQUEST:
                on_request(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                break;
            case XCB_SELECTION_CLEAR: {
                const auto& clear = *reinterpret_cast<xcb_selection_clear_event_t*>(event);
                // A clear from before the latest offer says nothing: ask the server.
                if (clear.selection == atom.clipboard && owner_of(atom.clipboard) != window) lost();
                break;
            }
            case XCB_SELECTION_NOTIFY:
                on_notify(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
                break;
            case XCB_PROPERTY_NOTIFY:
                on_property(*reinterpret_cast<xcb_property_notify_event_t*>(event));
                break;
            default:
                break;  // errors among them: a requestor gone, say
        }
    }

    // One pass per wake. It copies the caller's requests under the lock and acts on them without
    // it, drains X events and expires deadlines. It then polls the X socket and the pipe until the
    // soonest deadline.
    void run() {
        for (;;) {
            std::optional<std::pair<Text, bool>> offer;
            std::optional<std::tuple<unsigned, Clock::time_point, bool>> read;
            bool stopping = false;
            {
                std::lock_guard lock(mutex);
                if (wanted_version != applied_version) {
                    offer.emplace(wanted, wanted_secret);
                    applied_version = wanted_version;
                }
                // Started only if it is not the read already in progress, so repeated wakes do not
                // restart it.
                if (read_asked != read_done && (!reading || reading->id != read_asked))
                    read.emplace(read_asked, read_deadline, read_png);
                stopping = stop;
            }
            if (offer) {
                apply_wanted(offer->first, offer->second);
                xcb_flush(c);
                {
                    std::lock_guard lock(mutex);
                    // Set after the flush, so offer returns only once the ownership request has
                    // been sent to the server.
                    applied_shown = applied_version;
                }
                answered.notify_all();
            }
            if (read) {
                // Only one read runs at a time; an older one still in flight is failed before the
                // new one starts.
                if (reading) finish_read(fail("replaced by a later read"));
                start_read(std::get<0>(*read), std::get<1>(*read), std::get<2>(*read));
            }
            if (stopping && !handing_over) {
                // Reaching this on a later pass means the hand-over has ended or was never needed,
                // so the loop leaves.
                if (hand_over_deadline != Clock::time_point{}) break;
                hand_over_deadline = Clock::now() + kHandOverWait;
                // A plain text outlives the window with the clipboard manager;
                // a secret never goes there.
                if (owning && !serving_secret && owner_of(atom.manager) != kNoWindow) {
                    handing_over = true;
                    // Property None. The manager then asks this window for its targets and text
                    // through ordinary requests, which later passes answer before its reply
                    // arrives.
                    xcb_convert_selection(c, window, atom.manager, atom.save_targets, kNoAtom,
                                          XCB_CURRENT_TIME);
                } else {
                    break;
                }
            }

            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                handle(event);
                std::free(event);
            }
            // A broken connection ends the loop for good: the pending read fails and the caller is
            // told nothing is owned.
            if (xcb_connection_has_error(c)) {
                finish_read(fail("the X display is gone"));
                std::lock_guard lock(mutex);
                owned = false;
                break;
            }

            const auto now = Clock::now();
            if (reading && now >= reading->deadline) {
                finish_read(fail("the clipboard's owner did not answer in time"));
            }
            // Transfers whose requestor stopped deleting for kTransferIdle are dropped, and with
            // them their hold on the text.
            std::erase_if(transfers, [&](const Transfer& t) { return now - t.last > kTransferIdle; });
            if (handing_over && now >= hand_over_deadline) break;

            std::optional<Clock::time_point> next;
            auto sooner = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
            if (reading) sooner(reading->deadline);
            for (const Transfer& t : transfers) sooner(t.last + kTransferIdle);
            if (handing_over) sooner(hand_over_deadline);
            int timeout = -1;
            if (next) {
                // Rounded up so poll does not wake just early and spin; clamped to 0 through 60 s.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
                timeout = int(std::clamp<long long>(left, 0, 60000));
            }
            xcb_flush(c);
            std::array<pollfd, 2> fds = {{{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_read, POLLIN, 0}}};
            // Only the pipe needs draining here; X events are read on the next pass.
            if (::poll(fds.data(), fds.size(), timeout) > 0 && (fds[1].revents & POLLIN)) {
                char drained[64];
                while (::read(wake_read, drained, sizeof drained) > 0) {
                }
            }
        }
        // The thread drops its references to the text before running goes false.
        serving.reset();
        transfers.clear();
        xcb_flush(c);
        {
            std::lock_guard lock(mutex);
            running = false;
            owned = false;
        }
        answered.notify_all();
    }
};

// Any failure before the thread starts returns null, and State's destructor then closes whatever
// had been opened.
std::unique_ptr<X11Clipboard> X11Clipboard::connect(const char* display) {
    auto state = std::make_unique<State>();
    int screen_number = 0;
    state->c = xcb_connect(display, &screen_number);
    if (xcb_connection_has_error(state->c)) return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(state->c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps to the screen that the display string named; a number past the last screen fails.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return nullptr;
    const xcb_screen_t* screen = screens.data;

    // An unmapped window of our own, told of changes to its properties (the
    // pieces of a large text read from another owner).
    state->window = xcb_generate_id(state->c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(state->c, XCB_COPY_FROM_PARENT, state->window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    auto& a = state->atom;
    a.clipboard = state->intern("CLIPBOARD");
    a.targets = state->intern("TARGETS");
    a.multiple = state->intern("MULTIPLE");
    a.save_targets = state->intern("SAVE_TARGETS");
    a.utf8 = state->intern("UTF8_STRING");
    a.png = state->intern("image/png");
    a.string = XCB_ATOM_STRING;
    a.incr = state->intern("INCR");
    a.atom = XCB_ATOM_ATOM;
    a.atom_pair = state->intern("ATOM_PAIR");
    a.hint = state->intern("x-kde-passwordManagerHint");
    a.manager = state->intern("CLIPBOARD_MANAGER");
    a.property = state->intern("TESSARA_CLIPBOARD");
    a.null = state->intern("NULL");
    // connect fails if any of these three atoms could not be interned.
    if (a.clipboard == kNoAtom || a.hint == kNoAtom || a.property == kNoAtom) return nullptr;

    // A quarter of the largest request, at most 1 MiB: larger texts go in pieces.
    const std::size_t largest = std::size_t(xcb_get_maximum_request_length(state->c)) * 4;
    // Example: a maximum request of 262140 words is 1048560 bytes, and a quarter of that, 262140,
    // lies inside the range 4096 to 1 MiB.
    state->piece = std::clamp<std::size_t>(largest / 4, 4096, std::size_t(1) << 20);

    int wake[2];
    // Non-blocking, so neither wake nor the drain loop can block; close-on-exec, so child
    // processes do not inherit the pipe.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    state->wake_read = wake[0];
    state->wake_write = wake[1];
    xcb_flush(state->c);
    // The thread gets a raw pointer. State outlives the thread because the X11Clipboard that takes
    // ownership of it joins the thread in its destructor.
    State* running = state.get();
    try {
        running->thread = std::thread([running] { running->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(state)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Sets stop under the lock, wakes the thread and joins it. The join can take up to kHandOverWait
// while a plain text is handed to the clipboard manager.
X11Clipboard::~X11Clipboard() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->wake();
    state_->thread.join();
    std::lock_guard lock(state_->mutex);
    state_->wanted.reset();
}

// An empty text withdraws the offer: wanted becomes null, and the thread gives up the clipboard if
// it is still ours.
void X11Clipboard::offer(std::string_view text, bool secret) {
    {
        std::lock_guard lock(state_->mutex);
        state_->wanted = text.empty() ? nullptr : std::make_shared<const SecretString>(text);
        state_->wanted_secret = secret;
        // Set at once so read_target answers from this text without waiting for the thread.
        state_->owned = !text.empty();
        ++state_->wanted_version;
    }
    state_->wake();
    // Taken by the time Copy returns (other programs may ask at once), unless
    // the thread is held up.
    std::unique_lock lock(state_->mutex);
    const unsigned version = state_->wanted_version;
    // Waits at most a second, until the thread has applied this version or has ended.
    state_->answered.wait_for(lock, std::chrono::seconds(1),
                              [&] { return state_->applied_shown >= version || !state_->running; });
}

Result<SecretString> X11Clipboard::read(std::chrono::milliseconds deadline) { return read_target(deadline, false); }

Result<SecretString> X11Clipboard::read_png(std::chrono::milliseconds deadline) { return read_target(deadline, true); }

Result<SecretString> X11Clipboard::read_target(std::chrono::milliseconds deadline, bool png) {
    std::unique_lock lock(state_->mutex);
    // Our own text needs no round trip through the server; we never own an image.
    if (state_->owned && state_->wanted) {
        if (png) return fail("the clipboard holds no PNG image");
        return SecretString(state_->wanted->view());
    }
    if (!state_->running) return fail("the X display is gone");
    // Each call gets a fresh id. An older call still waiting has its answer dropped by finish_read
    // and ends with the timeout error.
    const unsigned id = ++state_->read_asked;
    state_->read_png = png;
    state_->read_deadline = Clock::now() + deadline;
    state_->read_result.reset();
    lock.unlock();
    state_->wake();
    lock.lock();
    // A little past the thread's own deadline, should it be slow to say so.
    const bool done = state_->answered.wait_for(lock, deadline + std::chrono::milliseconds(200),
                                                [&] { return state_->read_done == id || !state_->running; });
    if (!done || !state_->read_result) {
        // With read_done at this id, run treats the read as settled and does not start it again.
        state_->read_done = id;  // a late answer is dropped
        return fail("the clipboard's owner did not answer in time");
    }
    Result<SecretString> result = std::move(*state_->read_result);
    state_->read_result.reset();
    return result;
}

}  // namespace tessara
