#!/usr/bin/env python3
"""Undo steps on a 1 MB note in the real program: what 500 deleted words cost the page process in
memory, and what each key costs its handlers.

The program (the tests' build, which lets the bench ask the page) runs under a private Xvfb with
openbox (tests/desktop/desktop.py) on a notes folder with one note of about 1 MB that ends in
long words. The bench opens it and presses Ctrl+Backspace --keys times through XTEST, each
deleting one word of 21 letters and making one undo step. Figures:

  growth:    the main page's web process, PSS and RSS once settled, after the presses against
             before them (goal: RSS under 20 MiB; PSS also moves with what other processes
             share with it, so it is shown but not judged);
  handlers:  per key, the page's own input listeners (the undo steps, the editor's state),
             from the input event's dispatch to its last listener;
  engine:    per key, the engine's own work before that: from the key's keydown to the input
             event's dispatch, the floor the handlers are given as a ratio to.

With --before, a second build (the code before a change) runs in turns with --program, in the
same run, on the same note:

  bench/undo_memory.py --program build/tests/desktop/palvex_test_hooks \\
      [--before other/build/tests/desktop/palvex_test_hooks] [--keys 500] [--rounds 1]

Not a test: the figures depend on the machine.
"""
import argparse
import os
import random
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
import desktop  # noqa: E402
from note_latency import big_text, p90  # noqa: E402
from quickbar_latency import X, proc_kib, pss_kib, steady_kib  # noqa: E402

WORD = "internationalisations"  # 21 letters, as in the fault this measures

# Stamps each key: the keydown (capturing, before the page's listeners), the input event's
# dispatch (capturing on the window) and its end (a listener on the text area added after the
# page's own).
STAMPS = """
  const text = document.getElementById('text');
  window.__keys = [];
  let key = null;
  window.addEventListener('keydown', () => { key = { down: performance.now() }; }, true);
  window.addEventListener('input', () => { if (key) key.input = performance.now(); }, true);
  text.addEventListener('input', () => {
    if (!key) return;
    key.done = performance.now();
    window.__keys.push(key);
    key = null;
  });
"""


def settled(pid, limit=30.0):
    """PSS and RSS once PSS has stopped moving (two readings a second apart within 1 MiB)."""
    return steady_kib(lambda: pss_kib(pid), limit, 1.0), proc_kib(pid, "status", "VmRSS")


def page_process(program):
    """The main window's web process: WebKit starts it before the quick bar's."""
    started = {pid: start for pid, _, _, start in desktop.processes()}
    found = [(started.get(pid, 0), pid) for pid, name in desktop.process_tree(program.pid)
             if name.startswith("WebKitWebProces")]
    return min(found)[1]


def one_run(program_path, args, text):
    desktop.TEST_PROGRAM = program_path
    with desktop.Desktop() as d:
        os.makedirs(d.notes_folder, exist_ok=True)
        note = os.path.join(d.notes_folder, "long-words.md")
        with open(note, "w", encoding="utf-8") as f:
            f.write(text)
        program = d.launch(hooks=True)
        main_window = d.window("Palvex", timeout=60)
        program.wait_loaded("main")
        page = lambda script: program.run_script("main", script, timeout=120)  # noqa: E731
        desktop.wait_for(lambda: page("return document.querySelectorAll('#out .row').length") == 1,
                         60, 0.05, "the list")
        d.x("xdotool", "windowactivate", "--sync", str(main_window.id), check=False)
        desktop.wait_for(lambda: page("return document.hasFocus() && "
                                      "document.activeElement.id === 'input'"),
                         30, 0.05, "the prompt's focus")
        x = X(d.env["DISPLAY"])
        x.type_text("open 1")
        desktop.wait_for(lambda: page("return document.getElementById('input').value") == "open 1",
                         10, 0.01, "the typed command")
        x.chord("Return")
        desktop.wait_for(lambda: page("return document.activeElement.id === 'text' && "
                                      "document.getElementById('text').value.length") == len(text),
                         60, 0.05, "the note in the editor")
        page(STAMPS)
        web = page_process(program)
        before = settled(web)
        for _ in range(args.keys):
            x.chord("Control_L", "BackSpace")
        desktop.wait_for(lambda: page("return window.__keys.length") >= args.keys, 5 * args.keys, 0.5,
                         "every key handled")
        left = page("return document.getElementById('text').value.length")
        if left > len(text) - args.keys * len(WORD):
            sys.exit(f"the keys deleted {len(text) - left} characters, not {args.keys} words")
        after = settled(web)
        keys = page("return window.__keys")
        x.chord("Escape")  # saves, as a user's leaving would
        desktop.wait_for(lambda: page("return document.getElementById('editor').hidden"), 60, 0.1,
                         "the editor closed")
    handlers = [k["done"] - k["input"] for k in keys]
    engine = [k["input"] - k["down"] for k in keys]
    return before, after, handlers, engine


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(HERE, "..", "build", "tests", "desktop",
                                                          "palvex_test_hooks"))
    parser.add_argument("--before", help="the tests' build of the code before, run in turns")
    parser.add_argument("--size", type=int, default=990_000, help="bytes of the note")
    parser.add_argument("--keys", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    programs = [("after", os.path.abspath(args.program))]
    if args.before:
        programs.insert(0, ("before", os.path.abspath(args.before)))
    for _, path in programs:
        if not os.access(path, os.X_OK):
            sys.exit(f"no program at {path}")
    words = (f"{WORD} " * 4 + "\n") * (args.keys // 4 + 10)
    text = big_text(args.size - len(words.encode()), random.Random(11)) + words.rstrip()
    print(f"note: {len(text.encode()):,} bytes, {args.keys} Ctrl+Backspace presses")

    for round_number in range(args.rounds):
        for label, path in programs:
            before, after, handlers, engine = one_run(path, args, text)
            growth_pss = (after[0] - before[0]) / 1024
            growth_rss = (after[1] - before[1]) / 1024
            h, e = statistics.median(handlers), statistics.median(engine)
            print(f"round {round_number + 1} {label:<6}  page process PSS "
                  f"{before[0] / 1024:6.1f} -> {after[0] / 1024:6.1f} MiB ({growth_pss:+6.1f}), "
                  f"RSS {before[1] / 1024:6.1f} -> {after[1] / 1024:6.1f} MiB ({growth_rss:+6.1f}); "
                  "goal RSS growth < 20 MiB: "
                  f"{'met' if growth_rss < 20 else 'NOT met'}", flush=True)
            print(f"{'':<14}handlers per key: median {h:6.2f} ms, "
                  f"mean {statistics.mean(handlers):6.2f}, p90 {p90(handlers):6.2f}, "
                  f"max {max(handlers):6.2f}; engine (floor) median {e:6.2f} ms; "
                  f"handlers / engine {h / e if e else float('inf'):.4f}", flush=True)


if __name__ == "__main__":
    main()
