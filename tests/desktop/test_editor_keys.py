"""Tab, Shift+Tab and select-all in the real web view while the editor covers the log."""

import unittest

from desktop import Desktop, wait_for

# Where the focus is, and what the page's selection takes in.
STATE = """
const terminal = document.getElementById('terminal');
const text = document.getElementById('text');
const selection = getSelection();
return {
  focus: document.activeElement.id || document.activeElement.tagName,
  log: selection.containsNode(terminal, true) || terminal.contains(selection.anchorNode),
  area: [text.selectionStart, text.selectionEnd],
  entered: window.__logFocus,
};
"""


class EditorKeysTest(unittest.TestCase):
    def test_the_keys_stay_in_the_editor(self):
        with Desktop() as desktop:
            desktop.write_notes(3)  # rows in the log: buttons the engine's Tab would take
            desktop.write_note("plan.md", "Plan\nsteps\n")
            program = desktop.launch(hooks=True)
            desktop.click_into_terminal(program)
            desktop.type("find steps")
            desktop.key("Return")
            found = "return document.querySelector('#out > :last-child .row')?.children[1].textContent"
            wait_for(lambda: program.run_script("main", found) == "Plan", 30, 0.05, "the search")
            desktop.type("open 1")
            desktop.key("Return")
            wait_for(lambda: program.run_script("main", "return document.activeElement.id") == "text",
                     30, 0.05, "the editor's text")
            program.run_script("main", """
                window.__logFocus = 0;
                document.getElementById('terminal').addEventListener('focusin', () => window.__logFocus++);""")

            def state():
                return program.run_script("main", STATE)

            end = len("Plan\nsteps\n")
            # [keys, where the focus goes]
            for keys, focus in [("shift+Tab", "back"), ("shift+Tab", "text"), ("Tab", "back"), ("Tab", "text")]:
                with self.subTest(keys):
                    desktop.key(keys)
                    wait_for(lambda: state()["focus"] == focus, 30, 0.05, f"the focus on #{focus}")
                    self.assertEqual(state()["entered"], 0)

            with self.subTest("select-all with the focus on Back takes the note's text"):
                desktop.key("shift+Tab")
                wait_for(lambda: state()["focus"] == "back", 30, 0.05, "the focus on Back")
                desktop.key("ctrl+a")
                wait_for(lambda: state()["area"] == [0, end], 30, 0.05, "the note's text selected")
                self.assertEqual(state(), {"focus": "text", "log": False, "area": [0, end], "entered": 0})
                self.assertEqual(program.run_script("main", "return document.getElementById('text').value"),
                                 "Plan\nsteps\n")
            self.assertIsNone(desktop.crash_log())


if __name__ == "__main__":
    unittest.main()
