// Sends key presses to the X display through the XTEST extension, like
// "xdotool key": x_key_sender Up Return XF86AudioMute ...
#include <X11/Xlib.h>

#include <cstdio>

// libXtst ships without its header on this system; one call is all we need.
extern "C" int XTestFakeKeyEvent(Display *display, unsigned int keycode, Bool isPress, unsigned long delay);

int main(int argc, char **argv)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_key_sender: cannot open the display\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const KeySym sym = XStringToKeysym(argv[i]);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) {
            std::fprintf(stderr, "x_key_sender: no key for %s\n", argv[i]);
            status = 1;
            continue;
        }
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return status;
}
