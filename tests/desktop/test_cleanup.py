"""A desktop ends with its test whatever fails: a class whose set-up fails after it started a
desktop, the program, its pages and the tray leaves no process of them behind."""

import os
import signal
import subprocess
import sys
import tempfile
import unittest

from desktop import Desktop, bound, processes

# Set only for the run of FailingSetUp that CleanupTest makes; names the file that lists what
# its desktop was running when the set-up failed.
FAIL_SET_UP = "PALVEX_TEST_FAIL_CLASS_SET_UP"


def running_under(folder):
    """(pid, name) of the live processes that have `folder` in their environment: everything a
    desktop made inside it starts carries its home and XDG folders there."""
    needle = os.fsencode(folder)
    found = []
    for pid, name, _, _ in processes():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if needle in f.read():
                    found.append((pid, name))
        except OSError:
            continue
    return found


def end_all(folder):
    """Ends what a failing run of this test found left over, so that it burdens no later test."""
    for pid, _ in running_under(folder):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class FailingSetUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if FAIL_SET_UP not in os.environ:
            raise unittest.SkipTest("run by CleanupTest only")
        cls.desktop = cls.enterClassContext(Desktop(tray=True))
        program = cls.desktop.launch(hooks=True)
        cls.desktop.window("Palvex")
        program.wait_loaded("main")
        program.wait_loaded("quick")
        with open(os.environ[FAIL_SET_UP], "w", encoding="utf-8") as f:
            f.write("\n".join(name for _, name in running_under(tempfile.gettempdir())))
        raise RuntimeError("the set-up fails here on purpose")

    def test_never_runs(self):
        self.fail("the class set-up failed, so no test of it runs")


class CleanupTest(unittest.TestCase):
    def test_a_failed_class_set_up_leaves_no_process(self):
        with tempfile.TemporaryDirectory(prefix="palvex-cleanup-") as folder:
            seen = os.path.join(folder, "seen.txt")
            temporary = os.path.join(folder, "tmp")
            os.mkdir(temporary)
            self.addCleanup(end_all, temporary)
            env = dict(os.environ, TMPDIR=temporary, **{FAIL_SET_UP: seen})
            done = subprocess.run(
                [sys.executable, "-m", "unittest", "-v", f"{__name__}.FailingSetUp"],
                env=env, capture_output=True, text=True, timeout=bound(300))
            self.assertEqual(running_under(temporary), [], done.stderr)
            self.assertIn("the set-up fails here on purpose", done.stderr)
            with open(seen, encoding="utf-8") as f:
                running = set(f.read().split())
            # The same look saw the desktop while it ran: the check above is not blind.
            self.assertLessEqual({"Xvfb", "dbus-daemon", "openbox", "trayer", "palvex_test_hoo",
                                  "WebKitWebProces", "WebKitNetworkPr"}, running)


if __name__ == "__main__":
    unittest.main()
