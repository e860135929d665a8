"""The notification-area icon in a real XEmbed tray (trayer): releasing the left button on it
shows the main window; the right button opens its menu, whose items show the quick bar and
end the program with exit code 0."""

import re
import unittest

from desktop import Desktop, wait_for


def tray_icon(desktop):
    """(x, y, width, height) of the program's icon inside the tray, or None before it is there."""
    for panel in desktop.x("xdotool", "search", "--class", "trayer", check=False).split():
        for line in desktop.x("xwininfo", "-tree", "-id", panel, check=False).splitlines():
            m = re.match(r'\s*0x[0-9a-f]+ "Palvex": .*\s(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)', line)
            if m and int(m.group(1)) > 1:
                width, height, x, y = (int(v) for v in m.groups())
                return x, y, width, height
    return None


def main_windows(desktop):
    """Mapped windows titled "Palvex" but the icon itself, which carries the program's name."""
    return [w for w in desktop.windows("Palvex") if w.geometry()[2] > 32]


class TrayTest(unittest.TestCase):
    def start(self, desktop):
        program = desktop.launch("--hidden", hooks=True)
        program.wait_loaded("main")
        program.wait_loaded("quick")
        x, y, width, height = wait_for(lambda: tray_icon(desktop), 20, 0.05, "the icon in the tray")
        return program, (x + width // 2, y + height // 2)

    def open_menu(self, desktop, icon):
        """Right-clicks the icon and answers the menu's (x, y, width, height)."""
        desktop.click(*icon, button=3)

        def menu():
            # GTK's popup menus are override-redirect windows that carry the program's name.
            for window in desktop.windows("Palvex"):
                if window.info().get("Override Redirect State") == "yes" and window.geometry()[3] > 32:
                    return window.geometry()
            return None
        return wait_for(menu, 30, 0.05, "the icon's menu")

    def choose(self, desktop, menu, index):
        """Clicks the index-th of the menu's three items."""
        x, y, width, height = menu
        desktop.click(x + width // 2, y + height * (2 * index + 1) // 6)

    def test_left_button_release_shows_the_main_window(self):
        with Desktop(tray=True) as desktop:
            program, icon = self.start(desktop)
            self.assertEqual(main_windows(desktop), [])
            desktop.click(*icon)
            main = wait_for(lambda: (main_windows(desktop) or [None])[0], 30, 0.05, "the main window")
            wait_for(lambda: desktop.active_window() == main.id, 30, 0.05, "the main window's focus")
            self.assertEqual(desktop.windows("Quick note"), [])
            self.assertIsNone(program.proc.poll())

    def test_menu_shows_the_quick_bar_and_quit_ends_with_zero(self):
        with Desktop(tray=True) as desktop:
            program, icon = self.start(desktop)
            self.choose(desktop, self.open_menu(desktop, icon), 1)  # "Quick note"
            quick = desktop.window("Quick note", timeout=30)
            wait_for(lambda: desktop.active_window() == quick.id, 30, 0.05, "the quick bar's focus")
            self.assertEqual(main_windows(desktop), [], "the right button shows nothing else")

            self.choose(desktop, self.open_menu(desktop, icon), 2)  # "Quit"
            self.assertEqual(program.wait(20), 0)
            wait_for(lambda: tray_icon(desktop) is None, 30, 0.05, "the icon to leave the tray")
            self.assertIsNone(desktop.crash_log())


if __name__ == "__main__":
    unittest.main()
