/* Takes the CLIPBOARD selection and never answers a request for it, as a
 * program that hangs would; says "owned" on standard output once it owns it,
 * then waits until it is killed.
 * Usage: hung_owner */
#include <X11/Xlib.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "hung_owner: cannot open the display\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);
    if (XGetSelectionOwner(display, clipboard) != window) {
        fprintf(stderr, "hung_owner: did not get the clipboard\n");
        return 1;
    }
    printf("owned\n");
    fflush(stdout);
    for (;;) pause();
}
