/* Another program holding a key combination: grabs it on the root window of $DISPLAY the way
 * a desktop's own shortcut daemon would, prints "grabbed" (or "taken" when someone holds it
 * already) and keeps the grab until its standard input closes.
 *
 *   grab_key KEYSYM MODIFIERS     e.g.  grab_key space ctrl+shift
 */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <X11/Xlib.h>

static int failed;

static int on_error(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    failed = 1;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: grab_key KEYSYM MODIFIERS\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) return 3;
    KeySym sym = XStringToKeysym(argv[1]);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!code) return 4;
    unsigned mods = 0;
    if (strstr(argv[2], "ctrl")) mods |= ControlMask;
    if (strstr(argv[2], "shift")) mods |= ShiftMask;
    if (strstr(argv[2], "alt")) mods |= Mod1Mask;
    if (strstr(argv[2], "super")) mods |= Mod4Mask;

    XSetErrorHandler(on_error);
    XGrabKey(display, code, mods, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    puts(failed ? "taken" : "grabbed");
    fflush(stdout);

    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}
