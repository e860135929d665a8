#!/usr/bin/env python3
"""Start-up time of the program under a private Xvfb with openbox (tests/desktop/desktop.py).

Figures, each over several runs with a fresh home (no web data, no notes):
  exec -> main mapped:  from starting the process to the main window being mapped
                        (the program users get);
  exec -> page loaded:  to the main window's page having run its scripts (the tests' build,
                        which lets the page be asked);
  exec -> quick loaded: the same for the quick bar's page, in its hidden window.

  bench/startup_latency.py --program build/native/palvex \\
      --test-program build/tests/desktop/palvex_test_hooks [--runs 10]

Not a test: the figures depend on the machine. Polls cost a few milliseconds each.
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
import desktop  # noqa: E402


def one_run(hooks):
    with desktop.Desktop() as d:
        start = time.monotonic()
        program = d.launch(hooks=hooks)
        figures = {}
        if not hooks:
            d.window("Palvex", timeout=30)
            figures["exec -> main mapped"] = time.monotonic() - start
        else:
            program.wait_loaded("main", timeout=30)
            figures["exec -> page loaded"] = time.monotonic() - start
            program.wait_loaded("quick", timeout=30)
            figures["exec -> quick loaded"] = time.monotonic() - start
        return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--test-program", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    desktop.PROGRAM = os.path.abspath(args.program)
    desktop.TEST_PROGRAM = os.path.abspath(args.test_program)

    samples = {}
    for _ in range(args.runs):
        for hooks in (False, True):
            for name, value in one_run(hooks).items():
                samples.setdefault(name, []).append(value * 1000)
    for name, values in samples.items():
        print(f"{name:22} median {statistics.median(values):7.1f} ms   "
              f"min {min(values):7.1f}   max {max(values):7.1f}   ({len(values)} runs)")


if __name__ == "__main__":
    main()
