"""Keys pressed through XTEST and the input focus read through Xlib, for the desktop tests and
the benchmarks that drive the real program."""
import ctypes
import ctypes.util

USE_CORE_KEYBOARD = 0x0100


class X:
    """The few Xlib and XTEST calls that press keys by their place and read the focus.

    XTEST presses key codes, so a key goes by its place in the active layout group, where
    xdotool would remap the keysym it is given."""

    def __init__(self, display_name):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XStringToKeysym.restype = ctypes.c_ulong
        self.xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xlib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                             ctypes.POINTER(ctypes.c_int)]
        self.xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xlib.XFlush.argtypes = [ctypes.c_void_p]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xlib.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        self.xlib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                         ctypes.POINTER(ctypes.c_uint)]
        self.xlib.XFree.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.xlib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise AssertionError(f"cannot open display {display_name}")

    def close(self):
        self.xlib.XCloseDisplay(self.display)

    def group(self, number):
        """Makes layout group `number` the active one."""
        self.xlib.XkbLockGroup(self.display, USE_CORE_KEYBOARD, number)
        self.send()

    def code(self, name):
        return self.xlib.XKeysymToKeycode(self.display, self.xlib.XStringToKeysym(name.encode()))

    def keys(self, *names, down=True):
        for name in names:
            self.xtst.XTestFakeKeyEvent(self.display, self.code(name), 1 if down else 0, 0)

    def send(self):
        """Waits until the server has taken everything sent so far."""
        self.xlib.XSync(self.display, 0)

    def chord(self, *names):
        self.keys(*names, down=True)
        self.keys(*reversed(names), down=False)
        self.send()

    def type_text(self, text):
        for c in text:
            self.chord("space" if c == " " else c)

    def focus(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.xlib.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def parent(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.xlib.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                    ctypes.byref(children), ctypes.byref(count)):
            return 0
        if children:
            self.xlib.XFree(children)
        return parent.value

    def focus_within(self, window):
        focused = self.focus()
        for _ in range(8):  # GTK may focus a child of its toplevel
            if focused in (0, 1):  # None, PointerRoot
                return False
            if focused == window:
                return True
            focused = self.parent(focused)
        return False
