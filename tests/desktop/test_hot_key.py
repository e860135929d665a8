"""The system-wide quick-note shortcut as users meet it: Ctrl+Shift+Space pressed anywhere
shows the quick bar and hides it again; a line and Enter there leave a note; Esc drops it; and a
shortcut that another program holds leaves the program running without it."""

import os
import shutil
import subprocess
import unittest

from desktop import OUTPUT, Desktop, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))


def grab_key_program():
    """grab_key.c built into the tests' output folder (again when the source is newer)."""
    source = os.path.join(HERE, "grab_key.c")
    target = os.path.join(OUTPUT, "grab_key")
    if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
        compiler = shutil.which("cc")
        if not compiler:
            raise unittest.SkipTest("no C compiler for the key-grabbing helper")
        subprocess.run([compiler, "-O1", "-o", target, source, "-lX11"], check=True)
    return target


class HotKeyTest(unittest.TestCase):
    def start(self, desktop):
        program = desktop.launch("--hidden", hooks=True)
        program.wait_loaded("main")
        program.wait_loaded("quick")
        status = program.invoke("main", "status")[1]
        self.assertEqual((status["shortcut"], status["shortcut_ok"]), ("Ctrl+Shift+Space", True))
        return program

    def test_the_shortcut_shows_and_hides_the_bar(self):
        with Desktop() as desktop:
            program = self.start(desktop)
            quick = desktop.show_quick_bar(program)
            desktop.key("ctrl+shift+space")
            wait_for(lambda: not quick.mapped(), 30, 0.05, "the quick bar to hide")
            self.assertEqual(desktop.windows("Palvex"), [], "the main window stays hidden")
            desktop.show_quick_bar(program)
            self.assertIsNone(program.proc.poll())

    def test_a_line_and_enter_leave_a_note_and_hide_the_bar(self):
        with Desktop() as desktop:
            program = self.start(desktop)
            quick = desktop.show_quick_bar(program)
            desktop.type("  Call the dentist #health  ")
            desktop.key("Return")
            self.assertEqual(desktop.wait_for_note("call-the-dentist.md"), "Call the dentist #health")
            wait_for(lambda: not quick.mapped(), 30, 0.05, "the quick bar to hide")

    def test_escape_hides_the_bar_without_saving(self):
        with Desktop() as desktop:
            program = self.start(desktop)
            before = desktop.note_files()
            quick = desktop.show_quick_bar(program)
            desktop.type("not worth keeping")
            desktop.key("Escape")
            wait_for(lambda: not quick.mapped(), 30, 0.05, "the quick bar to hide")
            self.assertEqual(program.run_script("quick", "return document.getElementById('input').value"), "")
            self.assertEqual(desktop.note_files(), before)

            # The next showing takes every key from the first one on.
            desktop.show_quick_bar(program)
            desktop.type("abc")
            desktop.key("Return")
            wait_for(lambda: desktop.note_files() != before, 30, 0.05, "a note's file")
            self.assertEqual(desktop.note_files(), ["abc.md"])
            with open(os.path.join(desktop.notes_folder, "abc.md"), encoding="utf-8") as f:
                self.assertEqual(f.read(), "abc")

    def test_the_bar_takes_keys_while_the_main_page_works(self):
        with Desktop() as desktop:
            program = self.start(desktop)
            # A theme chosen in the terminal reaches the bar, whose page lives apart.
            program.run_script("main", "useTheme('ember')")
            # The terminal's page busy for a long while in one go, as when it lays out thousands
            # of rows: nothing of it can run before it ends. It leaves a note just before it
            # starts, so the shortcut comes while it runs, and records when it ran.
            program.run_script("main", "invoke('create_note', { text: 'Busy now' }).then(() => {"
                               " window.busyStarted = Date.now(); const end = Date.now() + 20000;"
                               " while (Date.now() < end); window.busyEnded = Date.now(); });"
                               " return true;")
            wait_for(lambda: os.path.exists(os.path.join(desktop.notes_folder, "busy-now.md")),
                     30, 0.02, "the main page to start its work")
            desktop.key("ctrl+shift+space")
            quick = desktop.window("Quick note", timeout=30)
            wait_for(lambda: desktop.active_window() == quick.id, 30, 0.05, "the quick bar's focus")
            desktop.type("Typed while busy")
            desktop.key("Return")
            self.assertEqual(desktop.wait_for_note("typed-while-busy.md", 60), "Typed while busy")
            saved_at = os.stat(os.path.join(desktop.notes_folder, "typed-while-busy.md")).st_mtime * 1000
            self.assertEqual(program.run_script("quick", "return document.documentElement.dataset.theme"),
                             "ember")
            started, ended = wait_for(lambda: program.run_script(
                "main", "return window.busyEnded && [window.busyStarted, window.busyEnded]"),
                60, 0.1, "the main page's work to end")
            self.assertLess(started, saved_at, "the main page was not at work yet")
            self.assertLess(saved_at, ended, "the bar waited for the main page")

    def test_a_shortcut_another_program_holds_is_not_registered(self):
        with Desktop() as desktop:
            holder = subprocess.Popen([grab_key_program(), "space", "ctrl+shift"], env=desktop.env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                self.assertEqual(holder.stdout.readline().strip(), "grabbed")
                program = desktop.launch(hooks=True)
                program.wait_loaded("main")
                program.wait_loaded("quick")
                status = program.invoke("main", "status")[1]
                self.assertEqual((status["shortcut"], status["shortcut_ok"]), ("Ctrl+Shift+Space", False))
                self.assertIsNone(program.proc.poll(), "the program goes on without its shortcut")
                # The terminal tells the user, and the program still answers its commands.
                wait_for(lambda: program.run_script(
                    "main", "return document.getElementById('out').textContent"
                            ".includes('Ctrl+Shift+Space is used by another app')"),
                    30, 0.05, "the terminal's word on the shortcut")
                self.assertEqual(program.invoke("main", "hide_quick"), ("ok", None))
            finally:
                holder.stdin.close()
                holder.wait(10)


if __name__ == "__main__":
    unittest.main()
