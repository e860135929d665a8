"""What the prompt's commands do to the desktop around the program: `autostart on` and `off`
write and remove the login entry (in a mount namespace of the program's own, so the machine's
/etc/xdg/autostart stays untouched); `rm` moves a note into the trash with its info file;
`folder` and `website` reach the default handlers; and a crash leaves its record and exit
code 101."""

import os
import shlex
import shutil
import signal
import unittest
from urllib.parse import unquote, urlparse

import desktop as helpers
from desktop import Desktop, wait_for


def install_handlers(desktop):
    """A stand-in file manager and browser: one script, the default for folders and web
    addresses, that writes each thing it is given to a log; answers the log's path."""
    log = os.path.join(desktop.root, "opened.log")
    script = os.path.join(desktop.root, "open-thing")
    with open(script, "w", encoding="utf-8") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{log}'\n")
    os.chmod(script, 0o755)
    kinds = ("inode/directory", "x-scheme-handler/https", "x-scheme-handler/http")
    apps = os.path.join(desktop.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "palvex-test-handler.desktop"), "w", encoding="utf-8") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test handler\nNoDisplay=true\n"
                f"Exec={script} %u\nMimeType={';'.join(kinds)};\n")
    with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as f:
        f.write("[Default Applications]\n")
        f.writelines(f"{kind}=palvex-test-handler.desktop\n" for kind in kinds)
    return log


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class SystemServicesTest(unittest.TestCase):
    def start(self, desktop, program_path=None):
        program = desktop.launch(hooks=True) if program_path is None else self.launch_copy(desktop, program_path)
        desktop.click_into_terminal(program)
        return program

    def launch_copy(self, desktop, path):
        """The tests' program started from another path (a hard link, so /proc/self/exe names it)."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        try:
            os.link(helpers.TEST_PROGRAM, path)
        except OSError:
            shutil.copy2(helpers.TEST_PROGRAM, path)
        saved, helpers.TEST_PROGRAM = helpers.TEST_PROGRAM, path
        try:
            return desktop.launch(hooks=True)
        finally:
            helpers.TEST_PROGRAM = saved

    def at_prompt(self, desktop, program, typed, expect):
        """Types a command at the prompt and waits for the terminal to print `expect`."""
        desktop.type(typed)
        desktop.key("Return")
        wait_for(lambda: expect in program.run_script("main", "return document.getElementById('out').textContent"),
                 30, 0.05, f"{expect!r} after {typed!r}")

    def autostart_folders(self, desktop, program):
        """The machine-wide folder as the program sees it, and the user's."""
        machine = (f"/proc/{program.pid}/root/etc/xdg/autostart" if os.geteuid() == 0
                   else "/etc/xdg/autostart")
        return machine, os.path.join(desktop.env["XDG_CONFIG_HOME"], "autostart")

    def test_autostart_on_and_off(self):
        with Desktop() as desktop:
            # A program path with a space, the case an unquoted Exec line gets wrong.
            path = os.path.join(desktop.root, "Palvex Apps", "palvex")
            program = self.start(desktop, path)
            machine, user = self.autostart_folders(desktop, program)
            writable = os.geteuid() == 0  # as root the machine-wide folder takes the entry
            entry = os.path.join(machine if writable else user, "Palvex.desktop")

            self.at_prompt(desktop, program, "autostart on", "Start with Windows: on")
            text = read(entry)
            self.assertIn("\nType=Application\n", text)
            self.assertIn("\nName=Palvex\n", text)
            exec_line = next(line for line in text.splitlines() if line.startswith("Exec="))
            self.assertEqual(exec_line, f'Exec="{path}" "--hidden"')
            self.assertEqual(shlex.split(exec_line[len("Exec="):]), [path, "--hidden"])
            if writable:
                self.assertFalse(os.path.exists(os.path.join(user, "Palvex.desktop")))
            self.assertEqual(program.invoke("main", "status")[1]["autostart"], True)

            self.at_prompt(desktop, program, "autostart off", "Start with Windows: off")
            self.assertFalse(os.path.exists(entry))
            self.at_prompt(desktop, program, "autostart off", "Start with Windows: off")
            self.assertEqual(program.invoke("main", "status")[1]["autostart"], False)

    def test_rm_moves_the_note_into_the_trash(self):
        with Desktop() as desktop:
            note = desktop.write_note("shopping-list.md", "Shopping list\nmilk\n")
            program = self.start(desktop)
            wait_for(lambda: "Shopping list" in program.run_script(
                "main", "return document.getElementById('out').textContent"), 30, 0.05, "the note list")

            self.at_prompt(desktop, program, "rm 1", "Type y or n.")
            self.at_prompt(desktop, program, "y", '"Shopping list" is in the Recycle Bin.')
            self.assertFalse(os.path.exists(note))
            trash = os.path.join(desktop.env["XDG_DATA_HOME"], "Trash")
            self.assertEqual(read(os.path.join(trash, "files", "shopping-list.md")), "Shopping list\nmilk\n")
            info = read(os.path.join(trash, "info", "shopping-list.md.trashinfo"))
            self.assertTrue(info.startswith("[Trash Info]\n"), info)
            path_line = next(line for line in info.splitlines() if line.startswith("Path="))
            self.assertEqual(unquote(path_line[len("Path="):]), note)

    def test_folder_and_website_go_to_the_default_handlers(self):
        with Desktop() as desktop:
            log = install_handlers(desktop)
            program = self.start(desktop)

            def opened():
                return read(log).splitlines() if os.path.exists(log) else []

            self.at_prompt(desktop, program, "folder", desktop.notes_folder)
            wait_for(lambda: len(opened()) == 1, 30, 0.05, "the folder's handler")
            given = opened()[0]
            # GIO hands a local folder over as its path (or a file URI to some handlers).
            self.assertEqual(unquote(urlparse(given).path) if given.startswith("file:") else given,
                             desktop.notes_folder)

            desktop.type("website")
            desktop.key("Return")
            wait_for(lambda: len(opened()) == 2, 30, 0.05, "the browser")
            self.assertEqual(opened()[1], "https://kelvane.com")

    def test_a_crash_is_recorded_and_ends_with_101(self):
        with Desktop() as desktop:
            program = desktop.launch(hooks=True)
            program.wait_loaded("main")
            self.assertIsNone(desktop.crash_log())
            os.kill(program.pid, signal.SIGSEGV)
            self.assertEqual(program.wait(20), 101)
            record = desktop.crash_log()
            self.assertIsNotNone(record)
            self.assertIn("SIGSEGV", record)
            self.assertTrue(record.endswith("\n"))


if __name__ == "__main__":
    unittest.main()
