"""Where the focus goes when the panel hides, on a wine virtual desktop, with two target
windows: "A", where the user works, and "B", a window kept always on top (a video player, a
sticky note) that is not active. Hiding the active panel lets the system activate the next
window in its order, which is B; the focus must go back to A, the window the panel was
opened over, whether the hotkey or the tray icon opened it. A pinned panel that gets
activated all the same (a click in the web view's windows, which belong to another
process) hands the front back to A, and a pinned pick is typed there."""

import json
import os
import time
import unittest

from wine_session import START_TIMEOUT, WineSession, required_path, wait_until

FAKE_RUNTIME = os.environ.get("CHARVEX_FAKE_WEBVIEW2")


def page(pin_signal, pick_signal):
    """What the page does, as the fake runtime plays it: close on the first two Escapes,
    then pin the open panel and pick "é" when the test signals each."""
    steps = [{"do": "wait_page"},
             {"do": "post", "message": {"id": 1, "name": "boot", "args": {}}}]
    for call_id in (2, 3):
        steps += [{"do": "wait_key", "key": "Escape"},
                  {"do": "post", "message": {"id": call_id, "name": "close", "args": {}}}]
    steps += [{"do": "wait_file", "path": pin_signal},
              {"do": "post", "message": {"id": 4, "name": "set_pinned", "args": {"on": True}}},
              {"do": "wait_file", "path": pick_signal},
              {"do": "post", "message": {"id": 5, "name": "pick", "args": {"ch": "é", "keep": False}}}]
    return steps


class FocusReturnTest(unittest.TestCase):
    def setUp(self):
        self.session = WineSession().__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)

    def front(self):
        return self.session.probe("front")

    def wait_front(self, title, what):
        return wait_until(lambda: self.front()["title"] == title, timeout=10, what=what)

    def wait_panel(self, visible, timeout=10.0):
        return wait_until(lambda: self.session.probe("panel").get("visible") == visible,
                          timeout=timeout, what="the panel to " + ("show" if visible else "hide"))

    def open_with_hotkey(self):
        s = self.session
        s.move_pointer(700, 150)
        deadline = time.monotonic() + START_TIMEOUT
        while True:  # right after the start the hotkey may not be registered yet
            s.key("ctrl+alt+u")
            try:
                self.wait_panel(True, timeout=3.0)
                break
            except TimeoutError:
                if time.monotonic() > deadline:
                    raise
        self.wait_panel_in_front()

    def wait_panel_in_front(self):
        wait_until(lambda: self.front()["foreground"] == "CharvexPanel", timeout=10,
                   what="the panel in front")

    def start_program(self):
        s = self.session
        env = {}
        self.pin_signal = s.workdir / "pin.signal"
        self.pick_signal = s.workdir / "pick.signal"
        if FAKE_RUNTIME:
            script = s.workdir / "page.json"
            script.write_text(json.dumps(page(s.windows_path(self.pin_signal),
                                              s.windows_path(self.pick_signal))), encoding="utf-8")
            self.log_path = s.workdir / "page.log"
            env = {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": s.windows_path(FAKE_RUNTIME),
                   "CHARVEX_FAKE_WEBVIEW2_SCRIPT": s.windows_path(script),
                   "CHARVEX_FAKE_WEBVIEW2_LOG": s.windows_path(self.log_path)}
        self.stderr_path, stderr = s.output_file("charvex.stderr")
        s.spawn(["wine", str(required_path("CHARVEX_EXE"))], extra_env=env, stderr=stderr)
        wait_until(lambda: s.probe("panel").get("exists"), timeout=START_TIMEOUT, what="the panel")
        wait_until(lambda: s.probe("tray").get("exists"), timeout=START_TIMEOUT,
                   what="the notification area with the icon")

    def replied(self, call_id):
        if not self.log_path.exists():
            return None
        for line in self.log_path.read_text(encoding="utf-8", errors="replace").splitlines():
            try:
                entry = json.loads(line)
            except json.JSONDecodeError:
                continue
            if isinstance(entry.get("posted"), dict) and entry["posted"].get("id") == call_id:
                return entry["posted"]
        return None

    def test_the_focus_goes_back_to_the_window_the_panel_was_opened_over(self):
        s = self.session
        s.start_target("A")
        s.start_target("B", topmost=True)
        # B was the last active before A; A is in front, B stays above it, always on top.
        s.probe("target-focus", "A")  # asks; wine activates another process's window a moment later
        self.wait_front("A", "A in front")
        self.start_program()
        self.wait_front("A", "A to keep the front while the program starts")

        with self.subTest("opened by the hotkey"):
            self.open_with_hotkey()
            s.key("Escape")
            self.wait_panel(False)
            self.wait_front("A", "the front back on A, not on B")

        with self.subTest("opened from the tray"):
            tray = s.probe("tray")
            s.click(tray["x"] + tray["width"] - 11, tray["y"] + tray["height"] // 2)
            self.wait_panel(True)
            self.wait_panel_in_front()
            s.key("Escape")
            self.wait_panel(False)
            self.wait_front("A", "the front back on A, where the user was before the tray click")

        if not FAKE_RUNTIME:
            return
        with self.subTest("a pinned panel activated by a click hands the front back"):
            self.open_with_hotkey()
            self.pin_signal.write_text("pin")
            wait_until(lambda: self.replied(4), what="the page to pin the panel")
            self.assertEqual(self.replied(4), {"id": 4, "ok": True, "value": None})
            self.wait_front("A", "the front back on A once pinned")
            # As a click in the web view's windows may: the pinned panel is activated.
            s.probe("activate-panel")
            self.wait_front("A", "a pinned panel to hand the front back to A")
            self.pick_signal.write_text("pick")
            wait_until(lambda: s.probe("target-text", "A") == "é", timeout=20,
                       what="the pinned pick in A")
            self.assertEqual(s.probe("target-text", "B"), "")
            self.assertEqual(self.front()["title"], "A")
        stderr = [line for line in self.stderr_path.read_text(errors="replace").splitlines()
                  if line.startswith("charvex: ")]
        self.assertEqual(stderr, [])


if __name__ == "__main__":
    unittest.main()
