"""The main window at start, and a note written at its prompt the way a user types it."""

import os
import unittest

from desktop import SCREEN, Desktop, wait_for


class MainWindowTest(unittest.TestCase):
    def test_starts_centred_at_its_size_and_focused(self):
        # The program as users get it, without the tests' hooks.
        with Desktop() as desktop:
            program = desktop.launch()
            main = desktop.window("Palvex")

            x, y, width, height = main.geometry()
            self.assertEqual((width, height), (860, 560))
            left, right, top, bottom = main.frame_extents()
            centre_x = x - left + (left + width + right) / 2
            centre_y = y - top + (top + height + bottom) / 2
            self.assertAlmostEqual(centre_x, SCREEN[0] / 2, delta=16)
            self.assertAlmostEqual(centre_y, SCREEN[1] / 2, delta=16)
            self.assertEqual(main.size_hints().get("minimum"), (520, 360))
            # Windows made hidden and shown later get the focus only once they are mapped.
            wait_for(lambda: desktop.active_window() == main.id, 30, 0.05, "the main window's focus")

            # Closing only hides: the program lives on, and a second start brings the window back.
            desktop.x("wmctrl", "-i", "-c", hex(main.id))
            wait_for(lambda: not main.mapped(), 30, 0.05, "the closed window to hide")
            self.assertIsNone(program.proc.poll(), "the program ended")
            self.assertEqual(desktop.launch().wait(60), 0)
            wait_for(main.mapped, 30, 0.05, "the main window to come back")
            self.assertEqual(main.geometry()[2:], (860, 560))

    def test_the_first_keys_after_start_reach_the_prompt(self):
        # No click first: the very first key typed belongs to the line. The page loads while its
        # window is hidden, so the caret must be in the prompt before the window ever shows.
        # Both ways the window first appears: shown at start, and brought up by a second start
        # after a hidden one.
        for args in ((), ("--hidden",)):
            with self.subTest(args=args), Desktop() as desktop:
                program = desktop.launch(*args, hooks=True)
                program.wait_loaded("main")
                if args:
                    self.assertEqual(program.run_script(
                        "main", "return [document.hidden, document.activeElement.id]"), [True, "input"])
                    self.assertEqual(desktop.launch().wait(60), 0)
                main = desktop.window("Palvex")
                wait_for(lambda: desktop.active_window() == main.id, 30, 0.05,
                         "the main window's focus")
                desktop.type("new First note")
                desktop.key("Return")
                wait_for(desktop.note_files, 30, 0.05, "a note's file")
                self.assertEqual(desktop.note_files(), ["first-note.md"])
                with open(os.path.join(desktop.notes_folder, "first-note.md"), encoding="utf-8") as f:
                    self.assertEqual(f.read(), "First note\n")

    def test_keys_typed_as_the_window_maps_reach_the_prompt_in_order(self):
        # Typed the moment the window is there, while the start sequence still lists the notes.
        with Desktop() as desktop:
            desktop.write_notes(2000)
            program = desktop.launch(hooks=True)
            main = wait_for(lambda: (desktop.windows("Palvex") or [None])[0], 60, 0.01,
                            "the main window to map")
            wait_for(lambda: desktop.active_window() == main.id, 30, 0.01, "the main window's focus")
            desktop.type("new Typed during start")
            desktop.key("Return")
            self.assertEqual(desktop.wait_for_note("typed-during-start.md", 60), "Typed during start\n")
            program.wait_loaded("main")
            self.assertNotIn("Unknown command", program.run_script(
                "main", "return document.getElementById('out').textContent"))

    def test_the_first_frame_shows_the_themes_colour(self):
        # The window maps only once its page can paint; until the page's first frame its
        # background is the theme's. Dark (the default) on a first start, then a chosen one.
        with Desktop() as desktop:
            for theme, background in (("carbon", "#171717"), ("ember", "#f26a2e")):
                with self.subTest(theme=theme):
                    program = desktop.launch(hooks=True)
                    main = wait_for(lambda: (desktop.windows("Palvex") or [None])[0], 60, 0.01,
                                    "the main window to map")
                    colours = desktop.colours(main)
                    dominant = max(colours, key=colours.get)
                    self.assertEqual(dominant, background, colours)
                    # Nothing light from the toolkit or an empty view: text is the only other ink.
                    self.assertGreater(colours[background], 0.8 * sum(colours.values()), colours)
                    program.wait_loaded("main")
                    program.run_script("main", "useTheme('ember')")
                    self.assertEqual(program.exit(0), 0)

    def test_a_note_typed_at_the_prompt_is_saved(self):
        with Desktop() as desktop:
            program = desktop.launch(hooks=True)
            desktop.click_into_terminal(program)
            desktop.type("new First note")
            desktop.key("Return")
            note = os.path.join(desktop.notes_folder, "first-note.md")
            wait_for(lambda: os.path.exists(note), 30, 0.05, "the new note's file")
            wait_for(lambda: program.run_script("main", "return !document.getElementById('editor').hidden"),
                     30, 0.05, "the editor")
            desktop.type("Typed in the editor")
            desktop.key("Escape")

            def saved():
                with open(note, encoding="utf-8") as f:
                    return "Typed in the editor" in f.read()
            wait_for(saved, 30, 0.05, "the editor's text in the note's file")
            with open(note, encoding="utf-8") as f:
                self.assertTrue(f.read().startswith("First note"))

            program.wait_painted("main")
            desktop.screenshot("desktop-main-window.png")
            self.assertIsNone(desktop.crash_log())


if __name__ == "__main__":
    unittest.main()
