#!/usr/bin/env python3
"""Note lists in the real program: typed -> painted, and memory, on the fixed-seed corpus.

The program (the tests' build, which lets the page be asked) runs under a private Xvfb with
openbox (tests/desktop/desktop.py) on a notes folder of the 10,000-note corpus that
palvex_bench_store writes. Figures:

  ls -> painted:    from the X server taking Enter after "ls" to the frame after the last row went
                    into the page (an animation frame and the task after it: layout and paint done);
  find -> painted:  the same for "find <word>" with a word found only in notes' texts;
  store call:       the store's listing alone, with the same query on the same folder, timed by
                    palvex_bench_store in the same run, in turns with the page's runs; every
                    page figure is also given as its ratio to this floor;
  PSS:              proportional set size of the program's whole process tree (the program and
                    WebKit's processes under it) after start, after each of five `ls` (the
                    scrollback keeps every list), after `clear`, and after one more `ls`.

  bench/list_latency.py --test-program build-test/tests/desktop/palvex_test_hooks \\
      --store build-test/bench/palvex_bench_store [--runs 10]

Not a test: the figures depend on the machine. Needs Xvfb, openbox and xdotool (scripts/bootstrap).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
import desktop  # noqa: E402
from quickbar_latency import X, pss_kib as process_pss_kib, steady_kib  # noqa: E402

# Armed before Enter: when a block whose row is numbered `want` goes into the log, waits for
# the next animation frame and the task after it, and keeps that time (milliseconds since the
# epoch, the clock Python's time.time() reads).
ARM = """
window.__painted = 0;
const out = document.getElementById('out');
const observer = new MutationObserver(() => {
  const last = out.lastElementChild;
  const row = last && last.firstElementChild;
  if (!row || row.className !== 'row' || row.firstElementChild.textContent !== String(want)) return;
  observer.disconnect();
  requestAnimationFrame(() => setTimeout(() => {
    window.__painted = performance.timeOrigin + performance.now();
  }));
});
observer.observe(out, { childList: true });
"""


def pss_kib(root_pid):
    """Pss of `root_pid` and every process under it, in KiB."""
    return sum(process_pss_kib(pid) for pid, _ in desktop.process_tree(root_pid))


def settled_pss(pid, limit=20.0):
    """PSS once it has stopped moving (two readings half a second apart within 1 MiB)."""
    return steady_kib(lambda: pss_kib(pid), limit, 0.5)


def store_call_ms(store, folder, query, runs):
    done = subprocess.run([store, "time", folder, str(runs), query], capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout)


class Terminal:
    def __init__(self, d, program, x):
        self.d, self.program, self.x = d, program, x

    def page(self, script):
        return self.program.run_script("main", script, timeout=120)

    def type_line(self, text):
        """Types `text` into the prompt and waits until the page holds it, without Enter."""
        self.x.type_text(text)
        desktop.wait_for(lambda: self.page("return document.getElementById('input').value") == text,
                         30, 0.01, f"the prompt to hold {text!r}")

    def enter(self):
        self.x.chord("Return")

    def run(self, text):
        """Types a line with Enter and waits until the page has carried it out."""
        self.type_line(text)
        self.enter()
        desktop.wait_for(lambda: self.page("return document.getElementById('input').value") == "",
                         120, 0.02, f"{text!r} to be carried out")

    def timed(self, text, want):
        """Milliseconds from Enter to the list of `want` rows painted."""
        self.type_line(text)
        self.page(f"const want = {want};" + ARM)
        started = time.time()
        self.enter()
        painted = desktop.wait_for(lambda: self.page("return window.__painted"), 300, 0.02,
                                   f"the list of {text!r} to be painted")
        return painted - started * 1000


def summary(label, samples, floor=None):
    ms = sorted(samples)
    p90 = ms[min(len(ms) - 1, int(round(0.9 * (len(ms) - 1))))]
    line = f"{label:<18} median {statistics.median(ms):8.1f} ms   p90 {p90:8.1f} ms   ({len(ms)} runs)"
    if floor:
        line += f"   {statistics.median(ms) / floor:5.2f}x the store call"
    return line


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--test-program", required=True)
    parser.add_argument("--store", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    desktop.TEST_PROGRAM = os.path.abspath(args.test_program)
    store = os.path.abspath(args.store)

    with desktop.Desktop() as d:
        facts = json.loads(subprocess.run([store, "corpus", d.notes_folder], capture_output=True,
                                          text=True, check=True).stdout)
        print(f"corpus: {facts['notes']} notes, {facts['bytes'] / 1e6:.1f} MB, "
              f"{facts['with_body_word']} texts with \"{facts['body_word']}\"")

        program = d.launch(hooks=True)
        main_window = d.window("Palvex", timeout=60)
        program.wait_loaded("main")
        x = X(d.env["DISPLAY"])
        term = Terminal(d, program, x)
        count = lambda query: term.page(  # noqa: E731
            f"return (await window.__SHELL__.core.invoke('list_notes', {{query: {json.dumps(query)}}})).length")
        listed, found = count(""), count(facts["body_word"])
        desktop.wait_for(lambda: term.page("return document.querySelectorAll('#out .row').length") >= listed,
                         300, 0.1, "the start's list")
        program.wait_painted("main")
        # Not a click into the log: that would land on a row and open its note.
        desktop.wait_for(lambda: d.active_window() == main_window.id, 30, 0.05, "the main window's focus")
        term.page("document.getElementById('input').focus()")

        # Memory first, on a fresh program: five lists kept in the scrollback, then `clear`.
        pss = [settled_pss(program.pid)]
        ls_ms, floor_ls = [], []
        for _ in range(5):
            floor_ls += store_call_ms(store, d.notes_folder, "", 1)
            ls_ms.append(term.timed("ls", listed))
            pss.append(settled_pss(program.pid))
        term.run("clear")
        after_clear = settled_pss(program.pid)
        ls_ms.append(term.timed("ls", listed))
        after_relist = settled_pss(program.pid)

        # Then speed, the scrollback cleared every fifth list so that it stays as long as above.
        find_ms, floor_find = [], []
        for run in range(max(args.runs - len(ls_ms), 0)):
            if run % 5 == 0:
                term.run("clear")
            floor_ls += store_call_ms(store, d.notes_folder, "", 1)
            ls_ms.append(term.timed("ls", listed))
        for run in range(args.runs):
            if run % 5 == 0:
                term.run("clear")
            floor_find += store_call_ms(store, d.notes_folder, facts["body_word"], 1)
            find_ms.append(term.timed(f"find {facts['body_word']}", found))

        store_ls, store_find = statistics.median(floor_ls), statistics.median(floor_find)
        print(f"{listed} notes listed; {found} found by \"{facts['body_word']}\"")
        print(summary("store call (ls)", floor_ls))
        print(summary("ls -> painted", ls_ms, store_ls))
        print(summary("store call (find)", floor_find))
        print(summary("find -> painted", find_ms, store_find))
        mib = lambda kib: kib / 1024  # noqa: E731
        steps = [b - a for a, b in zip(pss, pss[1:])]
        print("PSS after start, then after each ls: " + ", ".join(f"{mib(p):.0f}" for p in pss) + " MiB")
        print(f"PSS growth per ls: median {mib(statistics.median(steps)):.1f} MiB, "
              f"max {mib(max(steps)):.1f} MiB")
        print(f"PSS after clear {mib(after_clear):.0f} MiB; after one more ls {mib(after_relist):.0f} MiB, "
              f"{mib(after_relist - max(pss)):+.1f} MiB against the peak before clear")
        program.exit()


if __name__ == "__main__":
    main()
