#!/usr/bin/env python3
"""Picks under stress, in the real program under Xvfb and openbox: N picks of characters on
the keyboard (a, ~, Z, 1) and off it (é, ß, ☃, 😀, Ω, →, typed on remapped spare keycodes)
into an xterm and into a GTK entry, with K processes burning a CPU each beside them, Caps
Lock toggled at random, the window manager stopped at random for up to 3 s around Enter, and
the hotkey pressed at random 0-150 ms after Enter. Prints how many picks arrived, were lost
(neither arrived nor reported), arrived wrong, or were reported (a line on standard error
and the character on the clipboard); passes or fails nothing.

    CHARVEX_BIN=build/release/src/platform/linux/charvex bench/insertion_stress.py \\
        [--picks N] [--burners K] [--seed S]
"""
import argparse
import os
import pathlib
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "desktop"))

import harness  # noqa: E402
import targets  # noqa: E402

FAVOURITES = ["a", "~", "Z", "1", "\u00e9", "\u00df", "\u2603", "\U0001F600", "\u03a9", "\u2192"]
# How long a pick may take to arrive or be reported: the insertion gives up 5 s after the
# focus delay, the window manager is stopped for at most 3 s.
OUTCOME_LIMIT = 15.0
CAPS_LOCK_CHANCE = 0.3
PAUSE_CHANCE = 0.15
PAUSE_LONGEST = 3.0
HOTKEY_CHANCE = 0.3
HOTKEY_LATEST = 0.150
REPORT_PREFIX = "charvex: insert failed: "


def clipboard(session):
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=session.env(),
                            capture_output=True, timeout=5)
    return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else None


def window_manager(session):
    return next(process for name, process in session._processes if name == session.window_manager)


def close_panel_if_open(charvex, session):
    """The hotkey pressed during the insertion opens the panel once it is done (or hides it,
    when it came before the pick hid it): close what opened."""
    try:
        charvex.wait_visible(True, timeout=2.0)
    except TimeoutError:
        return
    # An Escape pressed before the window manager has given the panel the focus goes to the
    # window below it, as a user's would.
    charvex.wait_focused()
    session.key("Escape")
    charvex.wait_visible(False)


def run(picks, burners, seed):
    rng = random.Random(seed)
    counts = {"arrived": 0, "lost": 0, "wrong": 0, "reported": 0, "reported, not on the clipboard": 0}
    events = {"caps lock toggles": 0, "window manager stops": 0, "hotkey presses": 0}
    started = time.monotonic()
    with harness.Session() as session:
        for n in range(burners):
            session.spawn(f"burner-{n}", [sys.executable, "-c", "while True: pass"],
                          with_display=False)
        charvex = session.start_charvex(state_json=targets.state_with_favourites(FAVOURITES))
        charvex.open_by_hotkey()
        charvex.wait_page_painted()
        session.key("Escape")
        charvex.wait_visible(False)
        windows = [targets.start_cat_xterm(session, "stress-xterm", geometry="80x10+40+40"),
                   targets.start_gtk_entry(session, "stress-entry")]
        expected = {id(target): "" for target in windows}
        manager = window_manager(session)
        for pick in range(picks):
            target = rng.choice(windows)
            index = rng.randrange(len(FAVOURITES))
            character = FAVOURITES[index]
            reports_before = len(charvex.stderr_lines(REPORT_PREFIX))
            target.focus()
            charvex.open_for_keys()
            if index:
                session.key(*(["Right"] * index))
            if rng.random() < CAPS_LOCK_CHANCE:
                session.key("Caps_Lock")
                events["caps lock toggles"] += 1
            keys = ["xdotool", "key", "Return"]
            hotkey = rng.random() < HOTKEY_CHANCE
            if hotkey:
                keys += ["sleep", f"{rng.uniform(0, HOTKEY_LATEST):.3f}", "key", harness.Charvex.HOTKEY]
                events["hotkey presses"] += 1
            pause = rng.uniform(0, PAUSE_LONGEST) if rng.random() < PAUSE_CHANCE else 0.0
            if pause:
                events["window manager stops"] += 1
                manager.send_signal(signal.SIGSTOP)
            pressed = time.monotonic()
            try:
                subprocess.run(keys, env=session.env(), check=True)
                if pause:
                    time.sleep(max(0.0, pressed + pause - time.monotonic()))
            finally:
                if pause:
                    manager.send_signal(signal.SIGCONT)
            want = expected[id(target)] + character
            deadline = time.monotonic() + OUTCOME_LIMIT
            outcome = None
            while outcome is None and time.monotonic() < deadline:
                text = target.text()
                reports = charvex.stderr_lines(REPORT_PREFIX)
                if text == want:
                    outcome = "arrived"
                elif text != expected[id(target)] and not want.startswith(text):
                    outcome = "wrong"
                elif len(reports) > reports_before:
                    outcome = ("reported" if character in reports[-1]
                               and clipboard(session) == character
                               else "reported, not on the clipboard")
                else:
                    time.sleep(0.01)
            outcome = outcome or "lost"
            counts[outcome] += 1
            expected[id(target)] = target.text()
            if outcome != "arrived":
                print(f"pick {pick}: {character!r} into {'xterm' if target is windows[0] else 'GTK entry'}"
                      f" {outcome} (window manager stopped {pause:.2f} s, hotkey {hotkey})",
                      flush=True)
            if hotkey:
                close_panel_if_open(charvex, session)
            charvex.wait_visible(False)
        load = os.getloadavg()
    elapsed = time.monotonic() - started
    print(f"{picks} picks, {burners} CPU burners, seed {seed}, {elapsed:.0f} s, "
          f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    print("  " + ", ".join(f"{what} {count}" for what, count in events.items()))
    print("  " + ", ".join(f"{what} {count}" for what, count in counts.items()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--picks", type=int, default=1000)
    parser.add_argument("--burners", type=int, default=2)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    run(args.picks, args.burners, args.seed)


if __name__ == "__main__":
    main()
