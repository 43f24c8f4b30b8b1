"""Paste mode into terminal emulators, which send Ctrl+V on to the program running in them:
xterm gets Shift+Insert with the text also in PRIMARY, a VTE terminal (sakura) and a Qt
terminal (qterminal) get Ctrl+Shift+V; afterwards the clipboard and PRIMARY hold again what
they held before."""

import shutil
import subprocess
import unittest

import harness
import targets
from harness import wait_until
from test_clipboard import own_selection, read_text

ARROW = "\u2192"
PREVIOUS_COPY = "copied before \u2713"
PREVIOUS_SELECTION = "selected before"


def cat_command(out_path):
    """What the terminal runs: its keyboard input, byte for byte, into a file."""
    return f"stty raw -echo; exec cat > '{out_path}'"


def start_terminal(session, name, args, window_class):
    """A terminal running cat into a file, found by its window's class and focused."""
    out_path = session.workdir / f"{name}.out"
    out_path.write_bytes(b"")
    session.spawn(name, args(out_path), env=session.env(LANG="C.UTF-8", LC_ALL="C.UTF-8"))

    def mapped():
        out = session.run(["xdotool", "search", "--onlyvisible", "--class", f"^{window_class}$"])
        windows = [int(line) for line in out.split()]
        return windows[-1] if windows else None

    window = wait_until(mapped, timeout=30.0, what=f"the {name} window")
    target = targets.Target(session, window, out_path)
    target.focus()
    return target


TERMINALS = [
    ("xterm", lambda out: ["xterm", "-u8", "-geometry", "80x20+40+40", "-e", "sh", "-c",
                           cat_command(out)], "XTerm"),
    ("sakura", lambda out: ["sakura", "-x", f"sh -c \"{cat_command(out)}\""], "Sakura"),
    ("qterminal", lambda out: ["qterminal", "-e", f"sh -c \"{cat_command(out)}\""], "qterminal"),
]


class TerminalPasteTest(unittest.TestCase):
    def setUp(self):
        for name, _, _ in TERMINALS:
            if shutil.which(name) is None:
                self.fail(f"{name} is not installed (scripts/setup.sh installs it)")
        self.session = harness.Session().__enter__()
        self.addCleanup(self.session.stop)
        self.watcher = targets.Watcher(self.session)
        self.charvex = self.session.start_charvex(
            state_json=targets.state_with_favourites([ARROW], insert_mode="paste"))
        self.watcher.wait_item_of(self.charvex)

    def test_each_terminal_gets_its_own_paste_key_and_the_selections_come_back(self):
        session = self.session
        for name, args, window_class in TERMINALS:
            with self.subTest(name):
                target = start_terminal(session, name, args, window_class)
                own_selection(session, PREVIOUS_COPY.encode())
                own_selection(session, PREVIOUS_SELECTION.encode(), selection="primary")
                target.focus()
                self.charvex.open_for_keys()
                session.key("Return")
                target.wait_text(ARROW, timeout=8.0)
                wait_until(lambda: read_text(session) == PREVIOUS_COPY, timeout=5.0,
                           what="the previous clipboard to come back")
                wait_until(lambda: read_text(session, "primary") == PREVIOUS_SELECTION,
                           timeout=5.0, what="the previous selection to come back")
                # Nothing else reached the terminal (a Ctrl+V would arrive as byte 0x16).
                self.assertEqual(target.text(), ARROW)
        self.assertEqual(self.charvex.error_lines(), [])


if __name__ == "__main__":
    unittest.main()
