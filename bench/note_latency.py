#!/usr/bin/env python3
"""Opening and saving a 1 MB note, end to end, in the real program under a private Xvfb with
openbox (tests/desktop/desktop.py), and what the command channel costs on the way.

Figures, each over several runs, in a notes folder of --notes small notes and one note of
about 1 MB (the newest, so `open 1` opens it):
  open:  from the X server receiving Enter after `open 1` to the editor's first frame with the
         note's text (goal: 250 ms at most);
  floor: the engine's own cost of showing that text, in turns with the opens and with none of
         the program's code on the path: a copy of the editor, its text area made anew (no
         listeners, no value), laid over the terminal; from setting its value to the text
         `open_note` answers (fetched once beforehand), then showing it, focusing it and putting
         the caret at the end as the editor does, to its first frame;
  call:  a bare `__SHELL__.core.invoke('open_note')` of the 1 MB note, timed in the page; the
         open is printed as a ratio to the floor, and to the floor plus the call;
  type:  from a key typed at the end of the 1 MB text to the first frame showing "Writing";
  save:  from the X server receiving Ctrl+S to the first frame showing "Saved" (goal: 250 ms);
  list:  `__SHELL__.core.invoke('list_notes')` over the whole folder, as the terminal calls it,
         against two floors measured in the same run: the channel's round trip (`status`) and
         the page's own JSON.parse of the same answer.

Keys go in through XTEST (no helper process between a key and its time); the page stamps the
frame it shows with Date.now(), the same wall clock. Needs the tests' build of the program,
which lets the bench ask the page (build-test/tests/desktop/palvex_test_hooks):

  bench/note_latency.py --program build-test/tests/desktop/palvex_test_hooks [--notes 10000] [--runs 10]

Not a test: the figures depend on the machine.
"""
import argparse
import os
import random
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
import desktop  # noqa: E402
from quickbar_latency import X, make_corpus  # noqa: E402

BIG_TITLE = "Big bench note"
GOAL_MS = 250

# Shows the text the way the editor does, without the program's code on the path, and resolves
# with the milliseconds to the first frame after (the frame convention of RECORDER). The view is a
# copy of the hidden editor with the same ids, so the same rules give it the same look and size;
# it comes after the real one, so getElementById still finds the program's own elements.
FLOOR = """
  const view = document.getElementById('editor').cloneNode(true);
  const old = view.querySelector('textarea');
  const area = document.createElement('textarea');
  for (const { name, value } of old.attributes) area.setAttribute(name, value);
  old.replaceWith(area);
  view.querySelector('[role=status]').textContent = 'Saved';
  view.style.cssText = 'position: fixed; inset: 0';
  view.hidden = true;
  document.body.append(view);
  const text = window.__floorText;
  const started = performance.now();
  area.value = text;
  view.hidden = false;
  area.focus();
  area.setSelectionRange(area.value.length, area.value.length);
  const took = await new Promise((resolve) =>
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0)));
  view.remove();
  document.getElementById('input').focus();
  return took;
"""

# Resolves with the wall-clock time of the first frame after `ready()` holds, checked at each
# change of `target`; the frame is over once a task queued in its animation frame callback runs.
RECORDER = """
  const target = document.getElementById(%(id)s);
  window.__bench = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!(%(ready)s)) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => resolve(Date.now()), 0));
    });
    observer.observe(target, { attributes: true, childList: true, characterData: true, subtree: true });
  });
"""


def recorder(element_id, ready):
    return RECORDER % {"id": repr(element_id), "ready": ready}


def big_text(size, rng):
    """Lines of words, a few of them in other scripts, just under `size` bytes of UTF-8."""
    words = "alpha beta gamma delta idea plan draft garden travel budget über 会议 naïve ĉu".split()
    lines, used = [f"{BIG_TITLE} #bench", ""], len(BIG_TITLE) + 9
    while True:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 16)))
        cost = len(line.encode()) + 1
        if used + cost > size:
            break
        lines.append(line)
        used += cost
    return "\n".join(lines) + "\n"


def p90(samples):
    if len(samples) < 2:
        return samples[0]
    return statistics.quantiles(samples, n=10, method="inclusive")[-1]


def summary(label, samples, goal=None):
    ms = sorted(samples)
    text = (f"{label:<34} median {statistics.median(ms):7.1f} ms   p90 {p90(ms):7.1f}   "
            f"min {ms[0]:7.1f}   max {ms[-1]:7.1f}   ({len(ms)} runs)")
    if goal is not None:
        text += f"   goal <= {goal} ms: {'met' if statistics.median(ms) <= goal else 'NOT met'}"
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(HERE, "..", "build-test", "tests", "desktop",
                                                          "palvex_test_hooks"))
    parser.add_argument("--notes", type=int, default=10000)
    parser.add_argument("--size", type=int, default=990_000, help="bytes of the big note")
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    desktop.TEST_PROGRAM = os.path.abspath(args.program)
    if not os.access(desktop.TEST_PROGRAM, os.X_OK):
        sys.exit(f"no program at {desktop.TEST_PROGRAM}; build it or pass --program")
    rng = random.Random(11)

    with desktop.Desktop() as d:
        make_corpus(d.notes_folder, args.notes, rng)
        big = os.path.join(d.notes_folder, "big-bench-note.md")
        with open(big, "w", encoding="utf-8") as f:
            f.write(big_text(args.size, rng))
        newest = time.time() + 60  # newer than every corpus note, so it is number 1
        os.utime(big, (newest, newest))
        print(f"folder: {args.notes} notes and one of {os.path.getsize(big):,} bytes")

        program = d.launch(hooks=True)
        main_window = d.window("Palvex", timeout=60)
        program.wait_loaded("main")
        page = lambda script: program.run_script("main", script, timeout=120)  # noqa: E731
        desktop.wait_for(lambda: page(f"return document.getElementById('out').textContent"
                                      f".includes({BIG_TITLE!r})"), 120, 0.1, "the first list")
        # Not a click into the log: it is full of rows, and a click on one opens its note.
        d.x("xdotool", "windowactivate", "--sync", str(main_window.id), check=False)
        desktop.wait_for(lambda: page("return document.hasFocus() && "
                                      "document.activeElement.id === 'input'"),
                         30, 0.05, "the prompt's focus")
        x = X(d.env["DISPLAY"])

        round_trip, listing, parsing = [], [], []
        answer_size = 0
        for _ in range(args.runs):
            trip, took, parse, answer_size = page("""
              const t0 = performance.now();
              await __SHELL__.core.invoke('status');
              const t1 = performance.now();
              const notes = await __SHELL__.core.invoke('list_notes', { query: '' });
              const t2 = performance.now();
              const text = JSON.stringify(notes);
              const t3 = performance.now();
              JSON.parse(text);
              return [t1 - t0, t2 - t1, performance.now() - t3, new Blob([text]).size];""")
            round_trip.append(trip)
            listing.append(took)
            parsing.append(parse)
        # The list shown after leaving the editor takes about as long again to draw.
        settle = 2 * statistics.median(listing) / 1000 + 0.5

        name = repr(os.path.basename(big))
        calling = [page(f"""
          const t0 = performance.now();
          await __SHELL__.core.invoke('open_note', {{ name: {name} }});
          return performance.now() - t0;""") for _ in range(args.runs)]
        length = page(f"""
          window.__floorText = (await __SHELL__.core.invoke('open_note', {{ name: {name} }})).text;
          return window.__floorText.length;""")
        with open(big, encoding="utf-8") as f:
            if length != len(f.read().encode("utf-16-le")) // 2:
                sys.exit("open_note's text is not the big note's")

        def at_prompt():
            desktop.wait_for(lambda: page("return document.getElementById('editor').hidden && "
                                          "document.activeElement.id === 'input'"),
                             60, 0.05, "the terminal's prompt")
            time.sleep(settle)

        opening, floor, typing, saving = [], [], [], []
        for run in range(args.runs):
            at_prompt()
            floor.append(page(FLOOR))
            at_prompt()
            page(recorder("editor", "!target.hidden"))
            x.type_text("open 1")
            desktop.wait_for(lambda: page("return document.getElementById('input').value") == "open 1",
                             10, 0.01, "the typed command")
            started = time.time()
            # Released at once: a key held while the note opens would repeat into the text.
            x.chord("Return")
            shown = page("return await window.__bench")
            opening.append(shown - started * 1000)

            page(recorder("state", "target.textContent === 'Writing'"))
            started = time.time()
            x.chord("x")
            writing = page("return await window.__bench")
            typing.append(writing - started * 1000)

            # Ctrl+S must come before the pause timer saves by itself, 500 ms after the key.
            now = page(recorder("state", "target.textContent === 'Saved'") +
                       "return target.textContent;")
            if now == "Writing":
                started = time.time()
                x.chord("Control_L", "s")
                saving.append(page("return await window.__bench") - started * 1000)
            else:
                print(f"run {run}: the pause timer saved before Ctrl+S; no save figure")

            x.chord("Escape")
            print(f"run {run}: floor {floor[-1]:.0f} ms, open {opening[-1]:.0f} ms, "
                  f"type {typing[-1]:.0f} ms"
                  + (f", save {saving[-1]:.0f} ms" if len(saving) == run + 1 else ""), flush=True)

        with open(big, encoding="utf-8") as f:
            tail = f.read()[-40:]
            if not tail.endswith("x" * args.runs):
                sys.exit(f"the saved note does not end with the typed keys: {tail!r}")

    print(summary("open: Enter -> text shown", opening, GOAL_MS))
    shown, least, call = (statistics.median(ms) for ms in (opening, floor, calling))
    print(summary("  floor: text shown, no program", floor))
    print(summary("  call: core.invoke('open_note')", calling))
    print(f"{'  open / floor':<34} {shown / least:7.1f}   "
          f"open / (floor + call) {shown / (least + call):7.1f}")
    print(summary("save: Ctrl+S -> \"Saved\" shown", saving, GOAL_MS))
    print(summary("type: key -> \"Writing\" shown", typing))
    floor_trip, floor_parse = statistics.median(round_trip), statistics.median(parsing)
    took = statistics.median(listing)
    print(summary(f"list: core.invoke, {answer_size / 1e6:.2f} MB answer", listing))
    print(f"{'  floors: round trip (status)':<34} median {floor_trip:7.1f} ms   "
          f"JSON.parse of the answer {floor_parse:7.1f} ms   "
          f"list / (trip + parse) = {took / (floor_trip + floor_parse):.1f}")


if __name__ == "__main__":
    main()
