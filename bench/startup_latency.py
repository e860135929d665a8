#!/usr/bin/env python3
"""Start-up time of the program under a private Xvfb with openbox (tests/desktop/desktop.py).

Figures, each over several runs with a fresh home (no web data):
  exec -> main mapped:     from starting the process to the main window being mapped, with no
                           notes (the program users get);
  exec -> page loaded:     to the main window's page having run its scripts, with no notes (the
                           tests' build, which lets the page be asked);
  exec -> quick loaded:    the same for the quick bar's page, in its hidden window;
  store call:              list_notes over --notes notes, as the page calls it (median of a few
                           calls once the program has started);
  exec -> list shown:      with --notes notes, to the start-up list being in the main page and
                           painted (two animation frames after it).

The list's floor is exec -> page loaded + the store call; the ratio to it is printed.

  bench/startup_latency.py --program build-test/native/palvex \\
      --test-program build-test/tests/desktop/palvex_test_hooks [--runs 10] [--notes 10000]

Not a test: the figures depend on the machine. Polls cost a few milliseconds each.
"""
import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
sys.path.insert(0, HERE)
import desktop  # noqa: E402
from quickbar_latency import make_corpus  # noqa: E402

# The page's list of the notes shown last holds them all, and the page has painted since.
LIST_SHOWN = """
if (typeof list === 'undefined' || list.length < count) return false;
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return true;
"""

STORE_CALL = """
const times = [];
for (let i = 0; i < 5; i++) {
  const started = performance.now();
  const found = await window.__SHELL__.core.invoke('list_notes', { query: '' });
  if (found.length < count) throw new Error('the store listed ' + found.length + ' notes');
  times.push(performance.now() - started);
}
times.sort((a, b) => a - b);
return times[2];
"""


def one_run(hooks, corpus=None, count=0):
    with desktop.Desktop() as d:
        if corpus:
            shutil.copytree(corpus, d.notes_folder)
        start = time.monotonic()
        program = d.launch(hooks=hooks)
        figures = {}
        if not hooks:
            d.window("Palvex", timeout=60)
            figures["exec -> main mapped"] = time.monotonic() - start
        elif not corpus:
            program.wait_loaded("main", timeout=60)
            figures["exec -> page loaded"] = time.monotonic() - start
            program.wait_loaded("quick", timeout=60)
            figures["exec -> quick loaded"] = time.monotonic() - start
        else:
            program.wait_loaded("main", timeout=60)
            shown = f"const count = {count};" + LIST_SHOWN
            desktop.wait_for(lambda: program.run_script("main", shown, timeout=120), 120, 0.02,
                             "the start-up list")
            figures["exec -> list shown"] = time.monotonic() - start
            figures["store call"] = program.run_script(
                "main", f"const count = {count};" + STORE_CALL, timeout=120) / 1000
        return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--test-program", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--notes", type=int, default=10000)
    args = parser.parse_args()
    desktop.PROGRAM = os.path.abspath(args.program)
    desktop.TEST_PROGRAM = os.path.abspath(args.test_program)

    samples = {}
    with tempfile.TemporaryDirectory(prefix="palvex-bench-corpus-") as root:
        corpus = os.path.join(root, "notes")
        make_corpus(corpus, args.notes, random.Random(7))
        for _ in range(args.runs):
            for hooks, notes in ((False, None), (True, None), (True, corpus)):
                for name, value in one_run(hooks, notes, args.notes).items():
                    samples.setdefault(name, []).append(value * 1000)
    for name, values in samples.items():
        print(f"{name:22} median {statistics.median(values):7.1f} ms   "
              f"min {min(values):7.1f}   max {max(values):7.1f}   ({len(values)} runs)")
    floor = statistics.median(samples["exec -> page loaded"]) + statistics.median(samples["store call"])
    shown = statistics.median(samples["exec -> list shown"])
    print(f"exec -> list shown with {args.notes} notes / (exec -> page loaded with none + store call):"
          f" {shown:.0f} / {floor:.0f} ms = {shown / floor:.2f}x")


if __name__ == "__main__":
    main()
