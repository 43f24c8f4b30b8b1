"""The panel page outlives its web process: when WebKit's web process dies, the program
loads the page again, and the panel shows a working page at its next opening."""

import os
import pathlib
import signal
import unittest

import harness
from harness import wait_until


def descendants(pid):
    """The process ids below `pid`, from /proc (the web process runs under bubblewrap)."""
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def web_processes(pid):
    def command(p):
        try:
            return pathlib.Path(f"/proc/{p}/cmdline").read_bytes().split(b"\0")[0]
        except OSError:
            return b""
    return [p for p in descendants(pid) if command(p).endswith(b"WebKitWebProcess")]


class WebProcessTest(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session().__enter__()
        self.addCleanup(self.session.stop)
        self.xterm = self.session.start_xterm("charvex-target")
        self.charvex = self.session.start_charvex()
        self.charvex.open_by_hotkey()
        self.charvex.wait_page_painted()
        self.session.key("Escape")
        self.charvex.wait_visible(False)

    def crash_web_process(self):
        pid = self.charvex.process.pid
        before = wait_until(lambda: web_processes(pid), what="the web process")
        for process in before:
            os.kill(process, signal.SIGKILL)
        wait_until(lambda: not set(before) & set(web_processes(pid)),
                   what="the crashed web process to go")

    def test_a_crashed_web_process_is_replaced_and_the_page_works_again(self):
        for crash in range(1, 3):
            with self.subTest(crash=crash):
                self.crash_web_process()
                wait_until(lambda: len(self.charvex.stderr_lines(
                    "charvex: the web process ended")) == crash,
                    what="the program to report the ended web process")
                self.assertIn("reloading the panel page",
                              self.charvex.stderr_lines("charvex: the web process ended")[-1])
                self.assertTrue(self.charvex.alive(), self.charvex.stderr_text())
                # The new page answers: it paints, and a query typed at once lands in its
                # search box and leaves the grid showing "No matches" (a plain background).
                self.session.activate(self.xterm)
                self.charvex.open_for_keys()
                before = self.charvex.grid_pixels()
                self.session.type_text("qqqqzzzz")
                wait_until(lambda: self.charvex.grid_pixels() != before,
                           what="the search to change the grid")
                self.session.key("Escape")
                self.charvex.wait_visible(False)


if __name__ == "__main__":
    unittest.main()
