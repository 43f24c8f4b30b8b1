#!/usr/bin/env python3
"""Time from Enter in the panel to the picked character arriving in the target window, for
typing and paste mode (the 90 ms focus delay included), in the real program under Xvfb.
Prints the median, lowest and highest of the runs; passes or fails nothing.

    CHARVEX_BIN=build/release/src/platform/linux/charvex bench/insert_latency.py [RUNS]
"""
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "desktop"))

import harness  # noqa: E402
import targets  # noqa: E402

CHARACTER = "\u2192"


def measure(mode, runs, start_target):
    with harness.Session() as session:
        charvex = session.start_charvex(
            state_json=targets.state_with_favourites([CHARACTER], insert_mode=mode))
        charvex.open_by_hotkey()
        charvex.wait_page_painted()
        session.key("Escape")
        charvex.wait_visible(False)
        target = start_target(session)
        times = []
        for _ in range(runs):
            before = target.text()
            target.focus()
            charvex.open_by_hotkey()
            charvex.wait_page_painted()
            time.sleep(0.2)
            start = time.monotonic()
            session.key("Return")
            try:
                harness.wait_until(lambda: target.text() != before, timeout=3.0, interval=0.002)
            except TimeoutError:
                continue
            times.append((time.monotonic() - start) * 1000)
            charvex.wait_visible(False)
        return times


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    cases = [
        ("type", "xterm", lambda s: targets.start_cat_xterm(s, "bench-xterm")),
        ("type", "GTK entry", lambda s: targets.start_gtk_entry(s, "bench-entry")),
        ("paste", "GTK entry", lambda s: targets.start_gtk_entry(s, "bench-entry")),
    ]
    for mode, what, start_target in cases:
        times = measure(mode, runs, start_target)
        if not times:
            print(f"{mode:5} into {what:9}: nothing arrived in {runs} runs")
            continue
        print(f"{mode:5} into {what:9}: Enter to character median {statistics.median(times):6.1f} ms"
              f"  (min {min(times):.1f}, max {max(times):.1f}, {len(times)}/{runs} arrived;"
              f" includes xdotool's own start)")


if __name__ == "__main__":
    main()
