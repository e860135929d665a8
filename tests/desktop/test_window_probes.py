"""The tests' own look at windows holds while the window manager frames and unframes them: a
window hidden while it is being probed answers whether it is mapped, and never an error about a
frame that went away meanwhile."""

import subprocess
import threading
import unittest

from desktop import Desktop


class WindowProbesTest(unittest.TestCase):
    def test_mapped_holds_while_the_window_is_hidden_and_shown(self):
        with Desktop() as desktop:
            shown = subprocess.Popen(["xmessage", "-title", "Probe window", "probe"], env=desktop.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                window = desktop.window("Probe window")
                seen, errors = set(), []

                def hide_and_show():
                    # Each unmap makes the window manager destroy the frame it put around it.
                    for _ in range(200):
                        desktop.x("xdotool", "windowunmap", "--sync", str(window.id))
                        desktop.x("xdotool", "windowmap", "--sync", str(window.id))

                toggling = threading.Thread(target=hide_and_show)
                toggling.start()
                while toggling.is_alive():
                    try:
                        seen.add(window.mapped())
                    except AssertionError as e:
                        errors.append(str(e))
                toggling.join()
                self.assertEqual(errors, [])
                self.assertEqual(seen, {True, False}, "the probes saw the window both ways")
                self.assertTrue(window.mapped())
            finally:
                shown.kill()
                shown.wait()


if __name__ == "__main__":
    unittest.main()
