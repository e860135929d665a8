"""A quick typist's `new` line and the note's body in one go, no pause after Enter: the body goes
into the note, in order, and nothing of it into the prompt under the editor."""

import unittest

from desktop import Desktop, wait_for

STATE = """return [!document.getElementById('editor').hidden, document.getElementById('text').value,
  document.getElementById('input').value]"""


class TypeAheadTest(unittest.TestCase):
    def test_the_body_typed_straight_after_enter_goes_into_the_note(self):
        with Desktop() as desktop:
            desktop.write_notes(3)
            program = desktop.launch(hooks=True)
            desktop.click_into_terminal(program)
            # One key after another with no pause, Enter among them.
            keys = [{" ": "space", "\n": "Return"}.get(c, c) for c in "new Fast typer\nbody text"]
            desktop.x("xdotool", "key", "--delay", "0", *keys)
            # Either all of the body in the note, or some of it in the prompt.
            wait_for(lambda: (lambda shown, text, prompt: shown and (text.endswith("text") or prompt))(
                *program.run_script("main", STATE)), 30, 0.05, "the body typed")
            self.assertEqual(program.run_script("main", STATE), [True, "Fast typer\nbody text", ""])
            desktop.key("Escape")
            wait_for(lambda: not program.run_script("main", STATE)[0], 30, 0.05, "the terminal")
            self.assertEqual(program.run_script("main", STATE), [False, "Fast typer\nbody text", ""])
            self.assertEqual(desktop.wait_for_note("fast-typer.md"), "Fast typer\nbody text")
            self.assertIsNone(desktop.crash_log())


if __name__ == "__main__":
    unittest.main()
