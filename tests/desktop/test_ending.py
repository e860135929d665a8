"""How the program ends with words typed just before: a stop signal and Quit in the icon's menu
first let the editor save, then end with the code each has (128 + the signal's number; 0)."""

import signal
import unittest

import test_tray
from desktop import Desktop, wait_for

WORDS = " typed-before-the-end"


def editing(desktop, program, name="plan.md", text="Plan\nsteps\n"):
    """Opens the note `name` from the terminal and waits for its text to take the keys."""
    desktop.click_into_terminal(program)
    desktop.type("open 1")
    desktop.key("Return")
    wait_for(lambda: program.run_script("main", "return document.activeElement.id") == "text",
             30, 0.05, "the editor's text")
    return text


def type_unsaved(desktop, program, text):
    """Types WORDS into the editor and waits until the page holds them, no save yet."""
    desktop.type(WORDS)
    wait_for(lambda: program.run_script("main", "return document.getElementById('text').value")
             == text + WORDS, 30, 0.05, "the words in the editor")


class EndingTest(unittest.TestCase):
    def test_a_stop_signal_saves_the_words_typed_just_before(self):
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(number).name), Desktop() as desktop:
                path = desktop.write_note("plan.md", "Plan\nsteps\n")
                program = desktop.launch(hooks=True)
                text = editing(desktop, program)
                type_unsaved(desktop, program, text)
                program.proc.send_signal(number)
                code = program.wait(30)
                with open(path, encoding="utf-8") as f:
                    self.assertEqual(f.read(), text + WORDS)
                self.assertEqual(code, 128 + number)
                self.assertIsNone(desktop.crash_log())

    def test_a_page_that_never_answers_does_not_keep_the_program_from_ending(self):
        with Desktop() as desktop:
            program = desktop.launch(hooks=True)
            program.wait_loaded("main")
            program.run_script("main", "await window.__SHELL__.event.listen('ending', () => new Promise(() => {}))")
            program.proc.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(60), 128 + signal.SIGTERM)
            self.assertIsNone(desktop.crash_log())

    def test_quit_in_the_menu_saves_the_words_typed_just_before(self):
        tray = test_tray.TrayTest()
        with Desktop(tray=True) as desktop:
            path = desktop.write_note("plan.md", "Plan\nsteps\n")
            program = desktop.launch(hooks=True)
            icon = wait_for(lambda: test_tray.tray_icon(desktop), 60, 0.05, "the icon in the tray")
            icon = (icon[0] + icon[2] // 2, icon[1] + icon[3] // 2)
            text = editing(desktop, program)
            menu = tray.open_menu(desktop, icon)
            # The menu holds the keyboard, so the words come in as the page's own input: the last
            # change before Quit is chosen, well inside the pause after which the editor saves.
            program.run_script("main", f"""
                const text = document.getElementById('text');
                text.setRangeText({WORDS!r}, text.value.length, text.value.length, 'end');
                text.dispatchEvent(new InputEvent('input', {{ inputType: 'insertText', data: {WORDS!r} }}));""")
            tray.choose(desktop, menu, 2)  # "Quit"
            self.assertEqual(program.wait(30), 0)
            with open(path, encoding="utf-8") as f:
                self.assertEqual(f.read(), text + WORDS)
            self.assertIsNone(desktop.crash_log())


if __name__ == "__main__":
    unittest.main()
