#!/usr/bin/env python3
"""Quick-bar latency of the real program under a private Xvfb with openbox.

Figures, each over several runs:
  shortcut -> bar:   from the X server receiving Ctrl+Shift+Space to the quick bar holding the
                     keyboard focus (mapped, since X focuses only viewable windows);
  shortcut -> input: to the bar's text field having the focus inside the page, so that typed
                     keys land in it (only with the tests' build of the program, which lets
                     the page be asked: build-test/tests/desktop/palvex_test_hooks);
  Enter -> file:     from the X server receiving Enter in the bar to the note's file existing,
                     with a notes folder of --notes notes (10,000 by default);
  ... while listing: shortcut -> bar and shortcut -> input again, each press landing at a random
                     moment while the main page lists all the notes (tests' build only);
  PSS:               the proportional set size of the program's process tree (the program and
                     WebKit's processes), once the bar has been shown.

The figures while listing are printed as ratios to the idle ones of the same run.

Keys go in through XTEST and the focus is read with XGetInputFocus, both through ctypes, so
no helper process stands between an event and its measurement.

  bench/quickbar_latency.py --program build-test/native/palvex [--notes 10000] [--runs 30]

Not a test: the figures depend on the machine. Needs Xvfb and openbox (scripts/bootstrap).
"""
import argparse
import os
import json
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from desktop import process_tree  # noqa: E402
from xtest import X  # noqa: E402,F401  (the other benchmarks take it from here)

WORDS = ("alpha beta gamma delta meeting idea plan draft list shopping garden travel budget "
         "recipe music reading notes project review call email report code design").split()


def make_corpus(folder, count, rng):
    """Notes of a few hundred bytes to a few kilobytes, with titles and tags."""
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        title = f"corpus note {i} {rng.choice(WORDS)}"
        tags = " ".join("#" + rng.choice(WORDS) for _ in range(rng.randint(0, 3)))
        body = "\n".join(" ".join(rng.choice(WORDS) for _ in range(rng.randint(5, 40)))
                         for _ in range(rng.randint(2, 30)))
        with open(os.path.join(folder, f"corpus-note-{i}.md"), "w", encoding="utf-8") as f:
            f.write(f"{title} {tags}\n\n{body}\n")


def wait(condition, limit, step=0.0002):
    deadline = time.perf_counter() + limit
    while not condition():
        if time.perf_counter() > deadline:
            return False
        time.sleep(step)
    return True


def page_answer(hook, label, script):
    """Runs a function body in a page of the tests' build and answers its value."""
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(hook)
        s.sendall((json.dumps({"label": label, "script": script}) + "\n").encode())
        reply = b""
        while not reply.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    answer = json.loads(reply or b"{}")
    return answer.get("value") if answer.get("ok") else None


def window_ids(env, name):
    out = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], env=env,
                         capture_output=True, text=True).stdout
    return [int(w) for w in out.split()]


def is_viewable(env, window):
    out = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True, text=True).stdout
    return "IsViewable" in out


def p90(samples):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(round(0.9 * (len(ordered) - 1))))]


def summary(label, samples):
    ms = sorted(s * 1000 for s in samples)
    return (f"{label:<30} median {statistics.median(ms):7.1f} ms   p90 {p90(ms):7.1f} ms   "
            f"min {ms[0]:7.1f} ms   max {ms[-1]:7.1f} ms   ({len(ms)} runs)")


def proc_kib(pid, file, field):
    """The figure in KiB that /proc/`pid`/`file` gives on its line `field`; 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/{file}", encoding="utf-8") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kib(pid):
    return proc_kib(pid, "smaps_rollup", "Pss")


def steady_kib(read, limit, interval):
    """`read()` once it has stopped moving: two readings `interval` s apart within 1 MiB, or the
    last reading after `limit` s."""
    deadline = time.monotonic() + limit
    last = read()
    while time.monotonic() < deadline:
        time.sleep(interval)
        now = read()
        if abs(now - last) < 1024:
            return now
        last = now
    return last


def pss_line(pid):
    parts = [(name, pss_kib(p)) for p, name in process_tree(pid)]
    total = sum(k for _, k in parts)
    return (f"PSS of the process tree: {total / 1024:.1f} MiB ("
            + ", ".join(f"{name} {k / 1024:.1f}" for name, k in parts) + ")")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(here, "..", "build-test", "native", "palvex"))
    parser.add_argument("--notes", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        sys.exit(f"no program at {program}; build it or pass --program")
    for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing; run scripts/bootstrap")

    rng = random.Random(7)
    processes = []
    with tempfile.TemporaryDirectory(prefix="palvex-bench-") as root:
        env = dict(os.environ)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            env.pop(key, None)
        for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_RUNTIME_DIR", "runtime"), ("TMPDIR", "tmp")):
            env[key] = os.path.join(root, sub)
            os.makedirs(env[key], mode=0o700)
        notes = os.path.join(env["HOME"], "Documents", "Palvex")
        started = time.perf_counter()
        make_corpus(notes, args.notes, rng)
        print(f"corpus: {args.notes} notes in {time.perf_counter() - started:.1f} s")

        try:
            read_end, write_end = os.pipe()
            processes.append(subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1280x800x24"],
                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                env["DISPLAY"] = ":" + pipe.readline().strip()
            processes.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
            x = X(env["DISPLAY"])
            if not wait(lambda: "_NET_SUPPORTING_WM_CHECK" in subprocess.run(
                    ["xprop", "-root"], env=env, capture_output=True, text=True).stdout, 20, 0.05):
                sys.exit("openbox did not start")

            hook = os.path.join(root, "hook.sock")
            env["PALVEX_TEST_HOOK_SOCKET"] = hook  # only the tests' build listens there
            started = time.perf_counter()
            processes.append(subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
            if not wait(lambda: any(is_viewable(env, w) for w in window_ids(env, "Palvex")), 60, 0.05):
                sys.exit("the main window did not appear")
            print(f"start: main window shown after {time.perf_counter() - started:.2f} s")
            quick = window_ids(env, "Quick note")
            if not quick:
                sys.exit("no quick-note window")
            quick = quick[0]

            def shown():
                return x.focus_within(quick)

            has_hook = os.path.exists(hook)

            def input_ready():
                return page_answer(hook, "quick", "return document.hasFocus() && "
                                   "document.activeElement === document.getElementById('input');")

            # Warm-up: the first showings also load what showing needs. Each ends like a run,
            # with a saved line (hidden by Esc, the bar loses the first key typed after its
            # next showing: a fault of its own, kept out of these figures).
            for n in range(3):
                x.chord("Control_L", "Shift_L", "space")
                if not wait(shown, 60):
                    sys.exit("the quick bar did not take the focus")
                time.sleep(1.0)
                x.type_text(f"warm up {n}")
                time.sleep(0.05)
                x.chord("Return")
                if not wait(lambda: not is_viewable(env, quick), 60, 0.01):
                    sys.exit("the quick bar did not hide after Enter")

            def show_bar(run):
                """Presses the shortcut; answers the seconds to the bar and to its input."""
                # A tap, as people press it: the page has the keyboard only once the keys are
                # up, since the hot key's grab holds the keyboard while they are down.
                x.chord("Control_L", "Shift_L", "space")
                pressed = time.perf_counter()
                if not wait(shown, 30):
                    sys.exit(f"run {run}: the quick bar did not take the focus")
                bar = time.perf_counter() - pressed
                if not has_hook:
                    return bar, None
                if not wait(input_ready, 30, 0):
                    state = page_answer(hook, "quick", "return [document.hasFocus(), "
                                        "document.activeElement && document.activeElement.id];")
                    sys.exit(f"run {run}: the bar's text field did not take the focus: {state}")
                return bar, time.perf_counter() - pressed

            def save_line(run):
                """Types a line into the shown bar and Enter; answers the seconds to the file."""
                token = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(8))
                text = f"bench note {run} {token}"
                x.type_text(text)
                time.sleep(0.05)  # the page has the text before Enter comes
                target = os.path.join(notes, text.replace(" ", "-") + ".md")
                x.keys("Return")
                x.send()
                pressed = time.perf_counter()
                if not wait(lambda: os.path.exists(target), 30):
                    found = [n for n in os.listdir(notes) if not n.startswith("corpus")]
                    sys.exit(f"run {run}: no note file {target}; new files: {found}")
                took = time.perf_counter() - pressed
                x.keys("Return", down=False)
                x.send()
                wait(lambda: not is_viewable(env, quick), 10, 0.01)
                return took

            to_bar, to_input, to_file = [], [], []
            for run in range(args.runs):
                time.sleep(0.2)  # let the desktop settle between runs
                bar, field = show_bar(run)
                to_bar.append(bar)
                if field is not None:
                    to_input.append(field)
                else:
                    time.sleep(0.3)  # a person's pause before typing
                to_file.append(save_line(run))
            print(pss_line(processes[-1].pid))

            busy_bar, busy_input = [], []
            if has_hook:
                for run in range(args.runs):
                    # The main page lists every note (the store call, then the rows); the
                    # shortcut comes at a random moment of that. The page answers this call at
                    # once, before the listing begins.
                    if page_answer(hook, "main", "setTimeout(() => show().catch(() => {}), 0);"
                                   " return true;") is not True:
                        sys.exit(f"run {run}: the main page did not start a listing")
                    time.sleep(rng.uniform(0.05, 1.0))
                    bar, field = show_bar(run)
                    busy_bar.append(bar)
                    busy_input.append(field)
                    x.chord("Escape")
                    wait(lambda: not is_viewable(env, quick), 10, 0.01)
                    # The next run starts once this listing is over: the page answers then.
                    page_answer(hook, "main", "return true;")

            print(summary("shortcut -> bar", to_bar))
            if to_input:
                print(summary("shortcut -> input", to_input))
            print(summary("Enter -> file", to_file))
            if busy_input:
                print(summary("shortcut -> bar, listing", busy_bar))
                print(summary("shortcut -> input, listing", busy_input))
                print(f"p90 while listing / p90 idle: bar {p90(busy_bar) / p90(to_bar):.2f}x, "
                      f"input {p90(busy_input) / p90(to_input):.2f}x")
        finally:
            for p in reversed(processes):
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()


if __name__ == "__main__":
    main()
