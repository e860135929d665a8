"""The pages' Ctrl keys in the real web view on a Russian layout, where the key at the place of Z
gives "я". Keys go in by their place through XTEST: xdotool would remap a key to give the
character it is asked for, which is not what a person on that layout presses."""

import os
import unittest

from desktop import Desktop, wait_for
from xtest import X


class LayoutsTest(unittest.TestCase):
    def test_ctrl_keys_go_by_their_place_on_a_russian_layout(self):
        with Desktop() as desktop:
            desktop.x("setxkbmap", "-layout", "us,ru")
            program = desktop.launch(hooks=True)
            desktop.click_into_terminal(program)
            keyboard = X(desktop.env["DISPLAY"])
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

        steps = [(('Control_L', 'z'), "Layouts\n", "undone"),
                 (('Control_L', 'Shift_L', 'z'), "Layouts\ntypo", "redone"),
                 (('Control_L', 'z'), "Layouts\n", "undone again"),
                 (('Control_L', 'y'), "Layouts\ntypo", "redone again")]
        for chord, text, what in steps:
            with self.subTest("+".join(chord)):
                keyboard.chord(*chord)
                shows(text, what)
        self.assertIn("я KeyZ", page("return window.__keys"), "the Russian layout is on")

        with self.subTest("select-all with the focus on Back takes the note's text"):
            keyboard.chord('Shift_L', 'Tab')
            wait_for(lambda: page("return document.activeElement.id") == "back", 30, 0.05,
                     "the focus on Back")
            keyboard.chord('Control_L', 'a')
            selected = """const text = document.getElementById('text');
                          return document.activeElement === text &&
                            [text.selectionStart, text.selectionEnd]"""
            wait_for(lambda: page(selected) == [0, len("Layouts\ntypo")], 30, 0.05,
                     "the note's text selected")

        with self.subTest("Ctrl+L in the terminal clears the log"):
            keyboard.chord('Escape')
            rows = "return document.querySelectorAll('#out .row').length"
            wait_for(lambda: page(rows) > 0, 30, 0.05, "the list after leaving")
            keyboard.chord('Control_L', 'l')
            wait_for(lambda: page("return document.getElementById('out').children.length") == 0,
                     30, 0.05, "the log cleared")
        keyboard.group(0)


if __name__ == "__main__":
    unittest.main()
