/* Drops a file onto a window the way a file manager does, through the X
 * drag-and-drop protocol (XDND 5): enter, position, drop, then the file's
 * URI when the window asks for the selection, until the window says it has
 * finished.
 * Usage: drop_file WINDOW_ID X Y PATH   (X and Y inside the window) */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The X connection, the helper window that acts as the drag source, and the two atoms are set once
   in main and then read by send, answer and next_event. */
static Display* display;
static Window source, target;
static Atom xdnd_selection, uri_list;

/* Passing False for only_if_exists interns the name when the server does not yet have it, so the
   returned atom is never None. */
static Atom atom(const char* name) { return XInternAtom(display, name, False); }

/* Every XDND message carries the source window in data.l[0], so the target knows whom to answer
   and whose XdndSelection to ask for; the caller supplies the other four longs, and format 32
   makes them longs. */
static void send(const char* type, long l1, long l2, long l3, long l4) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    /* With propagate False and an empty event mask, the event goes to the client that created the
       target window rather than to any event selection on it. */
    XSendEvent(display, target, False, NoEventMask, &event);
    /* The flush pushes the message out at once, because the caller may next block in poll and
       nothing else would send the output buffer. */
    XFlush(display);
}

/* The next event, or 0 after five seconds without one. */
static int next_event(XEvent* event) {
    /* The deadline is counted from each call, so five seconds of silence ends the wait, not five
       seconds since the drag began. */
    const time_t give_up = time(NULL) + 5;
    while (!XPending(display)) {
        if (time(NULL) >= give_up) return 0;
        struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
        /* Waking every 100 ms lets the loop check the deadline again even when the socket stays
           quiet. */
        poll(&p, 1, 100);
    }
    XNextEvent(display, event);
    return 1;
}

/* file:// and the path, with every byte outside the unreserved set and '/'
 * escaped, ended by CR LF as text/uri-list lines are. */
static char* uri_of(const char* path) {
    char* uri = malloc(strlen("file://") + strlen(path) * 3 + 3);
    char* out = uri + sprintf(uri, "file://");
    for (const unsigned char* p = (const unsigned char*)path; *p; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
            strchr("/-._~", *p)) {
            *out++ = (char)*p;
        } else {
            /* The hex digits are written in upper case, so a space becomes %20 and byte 0xE9
               becomes %E9. */
            out += sprintf(out, "%%%02X", *p);
        }
    }
    strcpy(out, "\r\n");
    return uri;
}

/* A SelectionNotify always goes back to the requestor; property None in it means a refusal, which
   is sent for any target other than text/uri-list or when the requestor gave no property to write
   to. */
static void answer(const XSelectionRequestEvent* request, const char* uri) {
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.time = request->time;
    reply.xselection.property = None;
    if (request->target == uri_list && request->property != None) {
        /* The URI list is stored as 8-bit data typed text/uri-list on the requestor's own
           property, and that property is then named in the reply so the requestor reads it from
           there. */
        XChangeProperty(display, request->requestor, request->property, uri_list, 8, PropModeReplace,
                        (const unsigned char*)uri, (int)strlen(uri));
        reply.xselection.property = request->property;
    }
    XSendEvent(display, request->requestor, False, NoEventMask, &reply);
    XFlush(display);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: drop_file WINDOW_ID X Y PATH\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "drop_file: cannot open the display\n");
        return 1;
    }
    /* Base 0 accepts the window id in decimal or in 0x-prefixed hex. */
    target = (Window)strtoul(argv[1], NULL, 0);
    const Window root = DefaultRootWindow(display);
    /* The 1x1 window is never mapped; it exists only to give the source an identity and to own
       XdndSelection. */
    source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    xdnd_selection = atom("XdndSelection");
    uri_list = atom("text/uri-list");
    /* The selection has to be owned before XdndEnter goes out, since the target may ask for the
       data at any point after it. */
    XSetSelectionOwner(display, xdnd_selection, source, CurrentTime);

    int x = 0, y = 0;
    Window child;
    /* XDND positions are in root coordinates, so the X Y given relative to the target are
       translated first. */
    XTranslateCoordinates(display, target, root, atoi(argv[2]), atoi(argv[3]), &x, &y, &child);
    /* The top byte of l[1] carries protocol version 5; l[2] offers text/uri-list as the only type,
       and the other two type slots are None. */
    send("XdndEnter", 5L << 24, (long)uri_list, None, None);
    /* The root position is packed with x in the high 16 bits and y in the low 16, so x=100 and
       y=200 give 0x006400C8; the last long asks for the copy action. */
    send("XdndPosition", 0, ((long)x << 16) | (y & 0xffff), CurrentTime, (long)atom("XdndActionCopy"));

    char* uri = uri_of(argv[4]);
    int dropped = 0;
    XEvent event;
    /* The loop keeps going while events arrive and ends after five quiet seconds, which leads to
       the "no answer" exit. */
    while (next_event(&event)) {
        if (event.type == SelectionRequest) {
            answer(&event.xselectionrequest, uri);
        } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus")) {
            /* Bit 0 of the status's l[1] is the target's accept flag; once it is clear the drop is
               abandoned with exit code 1. */
            if (!(event.xclient.data.l[1] & 1)) {
                fprintf(stderr, "drop_file: the window does not accept the file\n");
                return 1;
            }
            /* XdndDrop goes out only after the first XdndStatus; any later statuses are still
               checked for acceptance but do not send it again. */
            if (!dropped) send("XdndDrop", 0, CurrentTime, 0, 0);
            dropped = 1;
        } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished")) {
            /* XdndFinished is the sole path to success, and it tells us the target has already
               pulled the URI through answer. */
            free(uri);
            XCloseDisplay(display);
            return 0;
        }
    }
    fprintf(stderr, "drop_file: no answer from the window\n");
    return 1;
}
