/*
 * Asks the X server for a window's parent over a short-lived connection, turning X errors into a
 * result.
 */
#include "x_window_probe.h"

#include <X11/Xlib.h>

namespace x_window_probe {
namespace {

bool failed = false;

int noteError(Display *, XErrorEvent *)
{
    failed = true;
    return 0;
}

} // namespace

Parent parentOf(unsigned long window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return Parent::NoDisplay;
    failed = false;
    // Xlib's default handler would end the process on an unknown window id.
    XErrorHandler previous = XSetErrorHandler(noteError);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const Status status = XQueryTree(display, window, &root, &parent, &children, &count);
    // Errors still under way have to arrive before the old handler returns.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (children)
        XFree(children);
    XCloseDisplay(display);
    if (!status || failed)
        return Parent::Gone;
    return parent == root ? Parent::Root : Parent::Other;
}

} // namespace x_window_probe
