"""The command channel as pages use it: the shell's own commands that pages may and may not
call, the program's commands from either window, events between the windows, and answers that
come back from the worker threads."""

import json
import os
import unittest

from desktop import Desktop, wait_for

REFUSED = [
    # (window, how the page calls it, the command named in the refusal)
    ("main", "__SHELL__.core.invoke('window:hide')", "window:hide"),
    ("main", "__SHELL__.core.invoke('window:close')", "window:close"),
    ("main", "__SHELL__.core.invoke('window:set_size', {width: 10, height: 10})", "window:set_size"),
    ("quick", "__SHELL__.core.invoke('window:show')", "window:show"),
    ("main", "__SHELL__.core.invoke('webview:create_window', {label: 'x', url: 'index.html'})",
     "webview:create_window"),
    ("main", "__SHELL__.core.invoke('app:exit')", "app:exit"),
    ("main", "__SHELL__.autostart.enable()", "autostart:enable"),
    ("quick", "__SHELL__.autostart.isEnabled()", "autostart:is_enabled"),
    ("main", "__SHELL__.globalShortcut.register('Ctrl+Alt+P')", "global-shortcut:register"),
    ("main", "__SHELL__.opener.openUrl('https://example.invalid/')", "opener:open_url"),
    ("quick", "__SHELL__.opener.openPath('/')", "opener:open_path"),
    ("main", "__SHELL__.core.invoke('nosuch:thing')", "nosuch:thing"),
]

GRANTED = [
    ("main", "app:name", None, "Palvex"),
    ("quick", "app:version", None, "0.1.0"),
    ("main", "app:identifier", None, "com.kelvane.palvex"),
    ("main", "window:is_visible", None, True),
    ("quick", "window:is_visible", None, False),
    ("quick", "window:is_visible", {"label": "main"}, True),
    ("main", "window:title", None, "Palvex"),
    ("quick", "window:title", None, "Quick note"),
    ("main", "window:inner_size", None, {"width": 860, "height": 560}),
    ("main", "window:is_decorated", None, True),
    ("quick", "window:is_decorated", None, False),
    ("quick", "window:is_resizable", None, False),
    ("quick", "window:is_always_on_top", None, True),
    ("main", "window:get_all", None, ["main", "quick"]),
]


class CommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.program = cls.desktop.launch(hooks=True)
        cls.main = cls.desktop.window("Palvex")
        cls.program.wait_loaded("main")
        cls.program.wait_loaded("quick")

    def call(self, label, expression):
        """Runs a page's call; answers ('ok', value) or ('error', what the promise rejected with)."""
        return self.program.run_script(
            label, f"try {{ return ['ok', await {expression}]; }} catch (e) {{ return ['error', e]; }}")

    def test_refused_commands_name_themselves_and_change_nothing(self):
        for label, expression, command in REFUSED:
            with self.subTest(command=command, window=label):
                self.assertEqual(self.call(label, expression), ["error", f"{command} not allowed"])
        self.assertTrue(self.main.mapped())
        self.assertEqual(self.main.geometry()[2:], (860, 560))
        self.assertEqual(self.desktop.windows("Quick note"), [])
        self.assertEqual(len(self.desktop.program_windows(self.program)), 2)
        autostart = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "autostart")
        self.assertFalse(os.path.exists(autostart) and os.listdir(autostart))

    def test_granted_questions_are_answered(self):
        for label, command, args, expected in GRANTED:
            with self.subTest(command=command, window=label, args=args):
                self.assertEqual(self.program.invoke(label, command, args), ("ok", expected))
        # Granted, but nothing this shell does: a plain failure, not a refusal.
        kind, text = self.program.invoke("main", "webview:get_all")
        self.assertEqual(kind, "error")
        self.assertNotIn("not allowed", text)

    def test_the_programs_commands_answer_both_windows_with_bare_texts(self):
        for label in ("main", "quick"):
            with self.subTest(window=label):
                self.assertEqual(self.program.invoke(label, "status")[0], "ok")
                self.assertEqual(self.program.invoke(label, "list_notes", {"query": ""})[0], "ok")
                # Rejections are the text itself, not an Error wrapped around it.
                self.assertEqual(self.program.invoke(label, "nosuch"), ("error", "command nosuch not found"))
                self.assertEqual(self.program.invoke(label, "Status"), ("error", "command Status not found"))
                kind, text = self.program.invoke(label, "list_notes", {})
                self.assertEqual(kind, "error")
                self.assertIn("query", text)

    def test_a_large_text_crosses_whole_both_ways(self):
        line = "ü 会 😀 \u0000 \\ \" end\n"
        text = "Large note\n" + line * (999_000 // len(line.encode()))
        result = self.program.run_script("main", f"""
            const text = {json.dumps(text)};
            const invoke = __SHELL__.core.invoke;
            const name = await invoke('create_note', {{ text: 'Large note\\n' }});
            const first = await invoke('open_note', {{ name }});
            const saved = await invoke('save_note', {{ name, text, seen: first.modified }});
            const opened = await invoke('open_note', {{ name }});
            let refused = null;
            try {{
              await invoke('save_note', {{ name, text: text + 'x'.repeat(2000), seen: saved.modified }});
            }} catch (e) {{
              refused = e;
            }}
            return [name, saved.text === text, opened.text === text, saved.copied, refused];""")
        name, saved_whole, opened_whole, copied, refused = result
        self.assertEqual([saved_whole, opened_whole, copied], [True, True, False])
        self.assertEqual(refused, "A note can be at most 1 MB.")
        with open(os.path.join(self.desktop.notes_folder, name), "rb") as f:
            self.assertEqual(f.read(), text.encode())

    def test_arguments_that_are_not_plain_text_are_answered_in_full(self):
        # A NUL stays in the text all the way back; an unpaired surrogate is refused by the
        # argument that holds it, not as a call that cannot be read.
        answers = self.program.run_script("main", r"""
            const answers = [];
            for (const text of ['Ctrl+Alt+\u0000N', 'Ctrl+Alt+\ud800', '\udc00Ctrl']) {
              try {
                answers.push(['ok', await __SHELL__.core.invoke('set_shortcut', { text })]);
              } catch (e) {
                answers.push(['error', e]);
              }
            }
            return answers;""")
        unpaired = ("invalid args `text` for command `set_shortcut`: expected Unicode text, "
                    "found a string with an unpaired surrogate")
        self.assertEqual(answers, [["error", "Ctrl+Alt+\u0000N is not a shortcut."],
                                   ["error", unpaired], ["error", unpaired]])

    def test_events_reach_the_listening_window_until_it_stops(self):
        payload = {"text": 'quote " back \\ line\u2028end ü 会 🎉', "n": [1, 2.5, None, True]}
        self.program.run_script("quick", """
            window.__got = [];
            window.__stop = await __SHELL__.event.listen('probe-event', (e) => window.__got.push(e));""")
        self.assertEqual(self.program.invoke("main", "event:emit_to",
                                             {"target": "quick", "event": "probe-event", "payload": payload}),
                         ("ok", None))
        got = wait_for(lambda: self.program.run_script("quick", "return window.__got"), 30, 0.05,
                       "the event in the quick bar's page")
        self.assertEqual(got, [{"event": "probe-event", "payload": payload}])

        self.program.run_script("quick", "window.__stop(); window.__got = [];")
        self.program.run_script("main", "await __SHELL__.event.emit('probe-event', 1)")
        self.program.run_script("quick", "window.__got.push('marker')")
        self.program.run_script("main", "await __SHELL__.event.emitTo('quick', 'other-event', 2)")
        self.assertEqual(self.program.run_script("quick", "return window.__got"), ["marker"])

        self.assertEqual(self.call("main", "__SHELL__.event.listen('bad name', () => {})")[0], "error")

    def test_answers_from_worker_threads_reach_the_page(self):
        kind, name = self.program.invoke("main", "create_note", {"text": "Worker probe\n"})
        self.assertEqual(kind, "ok")
        path = os.path.join(self.desktop.notes_folder, name)
        self.assertTrue(os.path.exists(path))
        self.assertEqual(self.program.invoke("main", "delete_note", {"name": name}), ("ok", None))
        self.assertFalse(os.path.exists(path))
        kind, text = self.program.invoke("quick", "delete_note", {"name": name})
        self.assertEqual(kind, "error")
        self.assertTrue(text)


if __name__ == "__main__":
    unittest.main()
