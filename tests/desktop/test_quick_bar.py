"""The quick-note bar's window: its hints before it is ever shown, as the window manager keeps
them once the hot key has shown it, and its hiding when another window takes the keyboard."""

import unittest

from desktop import SCREEN, Desktop, wait_for


class QuickBarTest(unittest.TestCase):
    def test_hints_hidden_and_shown(self):
        with Desktop() as desktop:
            program = desktop.launch("--hidden", hooks=True)
            program.wait_loaded("quick")

            # Before its first showing the window already has its size and asks for no frame
            # (Motif hints: the decorations field given, and empty); GTK hands the window
            # manager its state and size limits when it maps the window.
            quick = desktop.window("Quick note", visible=False)
            self.assertFalse(quick.mapped())
            self.assertEqual(quick.geometry()[2:], (640, 96))
            self.assertEqual(quick.props().get("_MOTIF_WM_HINTS", "").split(", ")[:3],
                             ["0x2", "0x0", "0x0"])

            shortcut_ok = program.invoke("main", "status")[1]["shortcut_ok"]
            if not shortcut_ok:
                self.skipTest("the quick-note hot key could not be registered here")
            desktop.key("ctrl+shift+space")
            wait_for(quick.mapped, 30, 0.05, "the quick bar to show")

            x, y, width, height = quick.geometry()
            self.assertEqual((width, height), (640, 96))
            self.assertEqual(quick.frame_extents(), (0, 0, 0, 0))
            self.assertAlmostEqual(x + width / 2, SCREEN[0] / 2, delta=16)
            self.assertAlmostEqual(y + height / 2, SCREEN[1] / 2, delta=16)
            self.assertEqual(quick.size_hints(), {"minimum": (640, 96), "maximum": (640, 96)})
            self.assertLessEqual({"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                  "_NET_WM_STATE_SKIP_PAGER"}, quick.state())
            # Shown from hidden by a key press elsewhere, it still gets the keyboard.
            wait_for(lambda: desktop.active_window() == quick.id, 30, 0.05, "the quick bar's focus")
            self.assertEqual(program.invoke("quick", "window:is_focused"), ("ok", True))
            self.assertEqual(desktop.windows("Palvex"), [])
            program.wait_painted("quick")
            desktop.screenshot("desktop-quick-bar.png")

            # Losing the keyboard to another window hides the bar: here the main window, brought
            # up by a second start.
            self.assertEqual(desktop.launch().wait(60), 0)
            main = desktop.window("Palvex")
            wait_for(lambda: desktop.active_window() == main.id, 30, 0.05, "the main window's focus")
            wait_for(lambda: not quick.mapped(), 30, 0.05, "the quick bar to hide")


if __name__ == "__main__":
    unittest.main()
