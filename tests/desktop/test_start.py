"""Starting hidden, a second start, and the theme that outlives a restart."""

import os
import unittest

from desktop import Desktop, wait_for


class StartTest(unittest.TestCase):
    def test_hidden_start_maps_no_window_until_a_second_start_shows_main(self):
        with Desktop() as desktop:
            program = desktop.launch("--hidden", hooks=True)
            # Both pages load and run in their unmapped windows.
            program.wait_loaded("main")
            program.wait_loaded("quick")
            self.assertEqual(desktop.windows("Palvex"), [])
            self.assertEqual(desktop.windows("Quick note"), [])
            self.assertFalse(desktop.window("Palvex", visible=False).mapped())

            second = desktop.launch("--hidden")
            self.assertEqual(second.wait(60), 0)
            main = desktop.window("Palvex")
            wait_for(lambda: desktop.active_window() == main.id, 30, 0.05, "the main window's focus")
            self.assertEqual(len(desktop.windows("Palvex")), 1)
            self.assertIsNone(program.proc.poll())

            # Each window's page has a web process of its own, so neither waits for the other.
            children = program.children()
            self.assertEqual(children.count("WebKitWebProces"), 2, children)

    def test_a_failed_set_up_ends_the_program_as_a_crash(self):
        with Desktop() as desktop:
            desktop.env["PALVEX_TEST_SETUP_ERROR"] = "missing icon"
            program = desktop.launch(hooks=True)
            self.assertEqual(program.wait(60), 101)
            log = desktop.crash_log()
            self.assertIsNotNone(log)
            self.assertTrue(log.endswith(":\nerror while running setup hook: missing icon\n"), log)
            self.assertEqual(desktop.windows("Palvex"), [])

    def test_without_a_display_the_program_cannot_start(self):
        with Desktop() as desktop:
            del desktop.env["DISPLAY"]
            self.assertEqual(desktop.launch().wait(60), 101)
            log = desktop.crash_log() or ""
            self.assertIn("Palvex could not start", log)
            self.assertIn("cannot open the X display", log)

    def test_the_chosen_theme_outlives_a_restart(self):
        with Desktop() as desktop:
            first = desktop.launch(hooks=True)
            first.wait_loaded("main")
            self.assertEqual(first.run_script("main", "return document.documentElement.dataset.theme"),
                             "carbon")
            first.run_script("main", "useTheme('ember')")
            self.assertEqual(first.exit(0), 0)
            self.assertTrue(os.path.isdir(desktop.web_data_folder))

            again = desktop.launch(hooks=True)
            again.wait_loaded("main")
            again.wait_loaded("quick")
            for label in ("main", "quick"):
                self.assertEqual(
                    again.run_script(label, "return [document.documentElement.dataset.theme,"
                                            " localStorage.getItem('theme')]"),
                    ["ember", "ember"], label)


if __name__ == "__main__":
    unittest.main()
