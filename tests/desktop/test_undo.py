"""Undo and redo keys in the real web view, which binds none of them by itself."""

import os
import unittest

from desktop import Desktop, wait_for


class UndoTest(unittest.TestCase):
    def test_undo_and_redo_in_the_prompt_and_the_editor(self):
        with Desktop() as desktop:
            other = desktop.write_note("other.md", "Other\n")
            program = desktop.launch(hooks=True)
            main = desktop.click_into_terminal(program)

            def value(field):
                return program.run_script("main", f"return document.getElementById('{field}').value")

            def shows(field, text, what):
                wait_for(lambda: value(field) == text, 30, 0.05, f"{what}: {text!r} in #{field}")

            def saved(path, text, what):
                def holds():
                    with open(path, encoding="utf-8") as f:
                        return f.read() == text
                wait_for(holds, 30, 0.05, f"{what}: {text!r} in {os.path.basename(path)}")

            with self.subTest("the prompt"):
                desktop.type("help me")
                desktop.key("ctrl+z")
                shows("input", "", "undone")
                desktop.key("ctrl+y")
                shows("input", "help me", "redone")
                desktop.key("ctrl+a", "BackSpace")
                shows("input", "", "deleted")

            with self.subTest("the editor: an undo is saved like any change"):
                desktop.type("new Undo")
                desktop.key("Return")
                note = os.path.join(desktop.notes_folder, "undo.md")
                wait_for(lambda: os.path.exists(note), 30, 0.05, "the new note's file")
                shows("text", "Undo\n", "opened")
                desktop.type("typo")
                saved(note, "Undo\ntypo", "typed")
                desktop.key("ctrl+z")
                shows("text", "Undo\n", "undone")
                saved(note, "Undo\n", "undone")
                desktop.key("ctrl+shift+z")
                shows("text", "Undo\ntypo", "redone")
                desktop.key("ctrl+z", "ctrl+y")
                shows("text", "Undo\ntypo", "undone and redone")
                saved(note, "Undo\ntypo", "redone")

            with self.subTest("the editor: a caret moved away and back ends the typed run"):
                desktop.type(" first")
                desktop.key("Left", "Right")
                desktop.type(" second")
                shows("text", "Undo\ntypo first second", "typed")
                desktop.key("ctrl+z")
                shows("text", "Undo\ntypo first", "the second run undone")
                saved(note, "Undo\ntypo first", "the second run undone")
                desktop.key("ctrl+z")
                shows("text", "Undo\ntypo", "the first run undone")

            with self.subTest("the editor: leaving the field and coming back ends the typed run"):
                desktop.type(" third")
                desktop.key("shift+Tab", "shift+Tab")  # to Back, and back to the text
                desktop.type(" fourth")
                shows("text", "Undo\ntypo third fourth", "typed")
                desktop.key("ctrl+z")
                shows("text", "Undo\ntypo third", "the run after coming back undone")
                desktop.key("ctrl+z")
                shows("text", "Undo\ntypo", "the run before leaving undone")

            with self.subTest("a note opened next takes in nothing of the one before"):
                rows = "return document.querySelectorAll('#out .row').length"
                before = program.run_script("main", rows)
                desktop.key("Escape")
                # The list that leaving shows, both notes, before a row of it is clicked: it
                # scrolls the log when it comes.
                wait_for(lambda: program.run_script("main", rows) == before + 2, 30, 0.05,
                         "the list after leaving")
                x0, y0, _, _ = main.geometry()
                x, y = program.run_script("main", """
                    const row = [...document.querySelectorAll('#out .row')]
                      .findLast((r) => r.children[1].textContent === 'Other');
                    const r = row.getBoundingClientRect();
                    return [r.left + r.width / 2, r.top + r.height / 2];""")
                desktop.click(x0 + int(x), y0 + int(y))
                shows("text", "Other\n", "opened")
                desktop.key("ctrl+z", "ctrl+z", "ctrl+y")
                desktop.type("!")
                saved(other, "Other\n!", "typed after the keys")
                self.assertEqual(value("text"), "Other\n!")
                self.assertEqual(value("input"), "")
            self.assertIsNone(desktop.crash_log())

    def test_undo_and_redo_in_the_quick_bar(self):
        with Desktop() as desktop:
            program = desktop.launch("--hidden", hooks=True)
            program.wait_loaded("main")
            program.wait_loaded("quick")
            self.assertEqual(program.invoke("main", "status")[1]["shortcut_ok"], True)
            desktop.show_quick_bar(program)

            def shows(text, what):
                value = "return document.getElementById('input').value"
                wait_for(lambda: program.run_script("quick", value) == text, 30, 0.05,
                         f"{what}: {text!r} in the quick bar")

            desktop.type("Buy milk")
            desktop.key("Left", "Right")
            desktop.type(" today")
            desktop.key("ctrl+BackSpace")
            shows("Buy milk ", "a word deleted")
            steps = [("ctrl+z", "Buy milk today", "the deleted word back"),
                     ("ctrl+z", "Buy milk", "the run after the caret moved undone"),
                     ("ctrl+z", "", "the first run undone"),
                     ("ctrl+z", "", "nothing left to undo"),
                     ("ctrl+y", "Buy milk", "the first run redone"),
                     ("ctrl+shift+z", "Buy milk today", "the second run redone")]
            for key, text, what in steps:
                desktop.key(key)
                shows(text, what)
            desktop.key("Return")
            self.assertEqual(desktop.wait_for_note("buy-milk-today.md"), "Buy milk today")
            self.assertIsNone(desktop.crash_log())


if __name__ == "__main__":
    unittest.main()
