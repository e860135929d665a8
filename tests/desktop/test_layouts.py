"""The pages' Ctrl keys in the real web view on a Russian layout, where the key at the place of Z
gives "я". Keys go in by their place through XTEST: xdotool would remap a key to give the
character it is asked for, which is not what a person on that layout presses."""

import ctypes
import ctypes.util
import os
import unittest

from desktop import Desktop, wait_for

USE_CORE_KEYBOARD = 0x0100


class Keyboard:
    """Keys pressed by their place, in the layout group made active here."""

    def __init__(self, display_name):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XStringToKeysym.restype = ctypes.c_ulong
        self.xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xlib.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        self.xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = self.xlib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise AssertionError(f"cannot open display {display_name}")

    def close(self):
        self.xlib.XCloseDisplay(self.display)

    def group(self, number):
        self.xlib.XkbLockGroup(self.display, USE_CORE_KEYBOARD, number)
        self.xlib.XSync(self.display, 0)

    def press(self, chord):
        """`chord` as "ctrl+shift+z": the keys at the places of those names on a US keyboard."""
        codes = [self.xlib.XKeysymToKeycode(self.display, self.xlib.XStringToKeysym(name.encode()))
                 for name in ("Control_L" if n == "ctrl" else "Shift_L" if n == "shift" else n
                              for n in chord.split("+"))]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.xlib.XSync(self.display, 0)


class LayoutsTest(unittest.TestCase):
    def test_ctrl_keys_go_by_their_place_on_a_russian_layout(self):
        with Desktop() as desktop:
            desktop.x("setxkbmap", "-layout", "us,ru")
            program = desktop.launch(hooks=True)
            desktop.click_into_terminal(program)
            keyboard = Keyboard(desktop.env["DISPLAY"])
            try:
                self.check_keys(desktop, program, keyboard)
            finally:
                keyboard.close()
            self.assertIsNone(desktop.crash_log())

    def check_keys(self, desktop, program, keyboard):
        def page(script):
            return program.run_script("main", script)

        def shows(text, what):
            wait_for(lambda: page("return document.getElementById('text').value") == text,
                     30, 0.05, f"{what}: {text!r} in the note")

        desktop.type("new Layouts")
        desktop.key("Return")
        note = os.path.join(desktop.notes_folder, "layouts.md")
        wait_for(lambda: os.path.exists(note), 30, 0.05, "the new note's file")
        shows("Layouts\n", "opened")
        desktop.type("typo")
        shows("Layouts\ntypo", "typed")
        page("""window.__keys = [];
                window.addEventListener('keydown', (e) => __keys.push(`${e.key} ${e.code}`));""")
        keyboard.group(1)

        steps = [("ctrl+z", "Layouts\n", "undone"),
                 ("ctrl+shift+z", "Layouts\ntypo", "redone"),
                 ("ctrl+z", "Layouts\n", "undone again"),
                 ("ctrl+y", "Layouts\ntypo", "redone again")]
        for chord, text, what in steps:
            with self.subTest(chord):
                keyboard.press(chord)
                shows(text, what)
        self.assertIn("я KeyZ", page("return window.__keys"), "the Russian layout is on")

        with self.subTest("select-all with the focus on Back takes the note's text"):
            keyboard.press("shift+Tab")
            wait_for(lambda: page("return document.activeElement.id") == "back", 30, 0.05,
                     "the focus on Back")
            keyboard.press("ctrl+a")
            selected = """const text = document.getElementById('text');
                          return document.activeElement === text &&
                            [text.selectionStart, text.selectionEnd]"""
            wait_for(lambda: page(selected) == [0, len("Layouts\ntypo")], 30, 0.05,
                     "the note's text selected")

        with self.subTest("Ctrl+L in the terminal clears the log"):
            keyboard.press("Escape")
            rows = "return document.querySelectorAll('#out .row').length"
            wait_for(lambda: page(rows) > 0, 30, 0.05, "the list after leaving")
            keyboard.press("ctrl+l")
            wait_for(lambda: page("return document.getElementById('out').children.length") == 0,
                     30, 0.05, "the log cleared")
        keyboard.group(0)


if __name__ == "__main__":
    unittest.main()
