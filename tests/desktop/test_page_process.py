"""A web process that ends under the program (killed, crashed): the page loads again and answers,
the terminal says what may be lost, the other window's page goes on untouched, and the crash log
tells of it once, in a line of its own and not as a crash of the program."""

import os
import signal
import unittest

from desktop import Desktop, PageError, processes, wait_for

RELOADED = "This page was loaded again after its process ended. Words typed just before may be lost."
ENDED = 'The page process of the window "{}" ended (it crashed or was killed); its page was loaded again.\n'


def output(program):
    """The terminal's lines, each as "class: text"."""
    return program.run_script("main", "return [...document.querySelectorAll('#out > div')]"
                              ".map((b) => (b.className ? b.className + ': ' : '') + b.textContent)")


def started(program):
    return any(line.startswith("dim: Type help for commands.") for line in output(program))


def web_processes(program):
    """The program's WebKit web processes, oldest first: the main window's page starts first."""
    # Under `unshare` the program is a child of the launcher's process.
    parents = (program.pid, *child_pids(program.pid))
    return [pid for _, pid in sorted((start, pid) for pid, name, parent, start in processes()
                                     if name.startswith("WebKitWebProces") and parent in parents)]


def child_pids(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children", encoding="utf-8") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


class PageProcessTest(unittest.TestCase):
    def test_a_killed_page_process_is_recovered_told_and_recorded_once(self):
        with Desktop() as desktop:
            program = desktop.launch(hooks=True)
            program.wait_loaded("main")
            program.wait_loaded("quick")
            wait_for(lambda: started(program), 30, 0.05, "the start sequence")
            self.assertNotIn(f"accent: {RELOADED}", output(program), "a normal start says nothing of it")
            program.run_script("main", "useTheme('ivory')")
            for label in ("main", "quick"):
                program.run_script(label, "window.before = true")
            processes = web_processes(program)
            self.assertEqual(len(processes), 2, "one web process for each window")

            os.kill(processes[0], signal.SIGKILL)

            def reloaded():
                try:
                    return program.run_script(
                        "main", "return location.protocol === 'palvex:' && document.readyState === "
                        "'complete' && !window.before")
                except (OSError, PageError):
                    return False
            wait_for(reloaded, 60, 0.1, "the main page to load again")
            self.assertEqual(program.invoke("main", "list_notes", {"query": ""}), ("ok", []))
            self.assertEqual(program.run_script("main", "return document.documentElement.dataset.theme"),
                             "ivory")
            wait_for(lambda: started(program), 30, 0.05, "the start sequence to run again")
            self.assertEqual(output(program)[:2], ["accent: Palvex 0.1   by kelvane", f"accent: {RELOADED}"])
            # The bar's page lives in its own process and kept its state.
            self.assertTrue(program.run_script("quick", "return window.before === true"))

            log = wait_for(desktop.crash_log, 30, 0.05, "the crash log")
            self.assertEqual(log, ENDED.format("main"))

            # The bar's page loads again too, and runs its scripts as at a normal start.
            os.kill(processes[1], signal.SIGKILL)
            wait_for(lambda: desktop.crash_log() == ENDED.format("main") + ENDED.format("quick"), 30, 0.05,
                     "the second line in the crash log")

            def bar_answers():
                try:
                    return program.run_script("quick", "return !window.before && document.readyState === "
                                              "'complete' && document.documentElement.dataset.theme === 'ivory'")
                except (OSError, PageError):
                    return False
            wait_for(bar_answers, 60, 0.1, "the bar's page to load again")
            self.assertEqual(program.invoke("quick", "status", {})[0], "ok")
            self.assertIsNone(program.proc.poll(), "the program ended")


if __name__ == "__main__":
    unittest.main()
