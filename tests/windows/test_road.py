"""The Windows program from start to Quit on a wine virtual desktop: the hotkey opens the
panel at the pointer with the focus, Escape hides it and gives the focus back, picks of
"é" and U+1F600 arrive in a text field, a pick in paste mode puts the previous clipboard
text back, a second launch opens the running copy's panel at the pointer and ends with 0,
and "Quit" from the tray menu ends the program with 0. The page is played by the fake WebView2 runtime (fake_webview2/), which
answers the keys its view receives as the page would; a build without the WebView2 SDK
shows a placeholder that closes on Escape, and the picks are left out."""

import json
import os
import time
import unittest

from wine_session import START_TIMEOUT, WineSession, required_path, wait_until

PANEL_WIDTH, PANEL_HEIGHT = 620, 460  # the panel's logical size, at 96 DPI
POINTER_GAP = 12


FAKE_RUNTIME = os.environ.get("CHARVEX_FAKE_WEBVIEW2")
PREVIOUS_CLIPBOARD = "text copied before the pick"

# What the page does on the road, as the fake runtime plays it: boot; close on Escape at
# the first two openings; then pick on Enter, the third pick in paste mode.
PAGE = [
    {"do": "wait_page"},
    {"do": "post", "message": {"id": 1, "name": "boot", "args": {}}},
    {"do": "wait_event", "event": "panel-opened", "count": 1},
    {"do": "wait_key", "key": "Escape"},
    {"do": "post", "message": {"id": 2, "name": "close", "args": {}}},
    {"do": "wait_event", "event": "panel-opened", "count": 2},
    {"do": "wait_key", "key": "Escape"},
    {"do": "post", "message": {"id": 3, "name": "close", "args": {}}},
    {"do": "wait_event", "event": "panel-opened", "count": 3},
    {"do": "wait_key", "key": "Enter"},
    {"do": "post", "message": {"id": 4, "name": "pick", "args": {"ch": "é", "keep": False}}},
    {"do": "wait_event", "event": "panel-opened", "count": 4},
    {"do": "wait_key", "key": "Enter"},
    {"do": "post", "message": {"id": 5, "name": "pick", "args": {"ch": "\U0001F600", "keep": False}}},
    {"do": "wait_event", "event": "panel-opened", "count": 5},
    {"do": "post", "message": {"id": 6, "name": "save_settings", "args": {"settings": {
        "hotkey": "Ctrl+Alt+U", "insert_mode": "paste", "sheets": None}}}},
    {"do": "wait_key", "key": "Enter"},
    {"do": "post", "message": {"id": 7, "name": "pick", "args": {"ch": "ü", "keep": False}}},
    {"do": "wait_event", "event": "panel-opened", "count": 6},
    {"do": "wait_key", "key": "Escape"},
    {"do": "post", "message": {"id": 8, "name": "close", "args": {}}},
]


class Copy:
    """One running charvex.exe with its standard error in a file, with the fake runtime
    playing the page when there is one."""

    def __init__(self, session, name, page=None):
        self.session = session
        self.stderr_path, stderr = session.output_file(f"{name}.stderr")
        env = {}
        if FAKE_RUNTIME:
            self.log_path = session.workdir / f"{name}.page.log"
            script = session.workdir / f"{name}.page.json"
            script.write_text(json.dumps(page or []), encoding="utf-8")
            env = {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": session.windows_path(FAKE_RUNTIME),
                   "CHARVEX_FAKE_WEBVIEW2_SCRIPT": session.windows_path(script),
                   "CHARVEX_FAKE_WEBVIEW2_LOG": session.windows_path(self.log_path)}
        self.process = session.spawn(["wine", str(required_path("CHARVEX_EXE"))],
                                     extra_env=env, stderr=stderr)

    def page_log(self):
        if not FAKE_RUNTIME or not self.log_path.exists():
            return []
        lines = []
        for line in self.log_path.read_text(encoding="utf-8", errors="replace").splitlines():
            try:
                lines.append(json.loads(line))
            except json.JSONDecodeError:
                pass
        return lines

    def reply(self, call_id):
        for line in self.page_log():
            if isinstance(line.get("posted"), dict) and line["posted"].get("id") == call_id:
                return line["posted"]
        return None

    def stderr_lines(self, prefix):
        return [line for line in self.stderr_path.read_text(errors="replace").splitlines()
                if line.startswith(prefix)]


class RoadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def panel(self):
        return self.session.probe("panel")

    def focus(self):
        return self.session.probe("focus")

    def wait_panel(self, visible, timeout=10.0):
        return wait_until(lambda: (lambda p: p if p.get("visible") == visible else None)(self.panel()),
                          timeout=timeout, what="the panel to " + ("show" if visible else "hide"))

    def open_panel_at(self, x, y):
        """The hotkey, as the keyboard sends it: the panel opens 12 px right of and below
        the pointer, in front, with the keyboard focus in its view."""
        s = self.session
        s.move_pointer(x, y)
        deadline = time.monotonic() + START_TIMEOUT
        while True:  # right after the start the hotkey may not be registered yet
            s.key("ctrl+alt+u")
            try:
                panel = self.wait_panel(True, timeout=3.0)
                break
            except TimeoutError:
                if time.monotonic() > deadline:
                    raise
        self.assertEqual((panel["x"], panel["y"]), (x + POINTER_GAP, y + POINTER_GAP))
        self.assertEqual((panel["width"], panel["height"]), (PANEL_WIDTH, PANEL_HEIGHT))
        view = "FakeWebView2Widget" if FAKE_RUNTIME else "CharvexPlaceholderView"
        wait_until(lambda: self.focus() == {"foreground": "CharvexPanel", "focus": view},
                   what="the panel to have the focus")

    def back_in_target(self):
        self.wait_panel(False)
        wait_until(lambda: self.focus() == {"foreground": "CharvexTestTarget", "focus": "Edit"},
                   what="the focus to return to the target")

    def test_the_road_from_the_hotkey_to_quit(self):
        s = self.session
        s.start_target()
        wait_until(lambda: self.focus() == {"foreground": "CharvexTestTarget", "focus": "Edit"},
                   timeout=START_TIMEOUT, what="the target to have the focus")
        first = Copy(s, "first", PAGE)
        wait_until(lambda: self.panel().get("exists"), timeout=START_TIMEOUT, what="the panel")
        wait_until(lambda: s.probe("tray").get("exists"), timeout=START_TIMEOUT,
                   what="the notification area with the icon")
        self.assertTrue(s.probe("instance")["running"])
        wait_until(lambda: self.focus()["foreground"] == "CharvexTestTarget", timeout=10,
                   what="the target to keep the focus while the program starts")

        # Escape closes; the system gives the focus back to the target.
        for x, y in [(300, 200), (500, 100)]:
            with self.subTest(pointer=(x, y)):
                self.open_panel_at(x, y)
                s.key("Escape")
                self.back_in_target()

        if FAKE_RUNTIME:
            # Enter picks: the panel hides and the character arrives where the focus was.
            for x, y, text in [(300, 200, "é"), (600, 300, "é\U0001F600")]:
                with self.subTest(pick=text):
                    self.open_panel_at(x, y)
                    s.key("Return")
                    self.back_in_target()
                    wait_until(lambda: s.probe("target-text") == text, timeout=20,
                               what=f"{text!r} in the target")
            # In paste mode the clipboard gets its earlier text back after the paste.
            self.assertTrue(s.probe("set-clipboard", PREVIOUS_CLIPBOARD)["ok"])
            self.open_panel_at(400, 300)
            wait_until(lambda: first.reply(6), what="the page to save the paste mode")
            self.assertEqual(first.reply(6), {"id": 6, "ok": True, "value": None})
            s.key("Return")
            self.back_in_target()
            wait_until(lambda: s.probe("target-text") == "é\U0001F600ü", timeout=20,
                       what="the pasted ü in the target")
            wait_until(lambda: s.probe("clipboard") == PREVIOUS_CLIPBOARD, timeout=20,
                       what="the previous clipboard text to come back")
            self.assertEqual([first.reply(n) for n in (4, 5, 7)],
                             [{"id": n, "ok": True, "value": None} for n in (4, 5, 7)])

        # A second launch hands over: the running copy opens its panel at the pointer, as
        # the hotkey does, and the second one ends with 0 without a line of its own.
        s.move_pointer(250, 150)
        second = Copy(s, "second")
        self.assertEqual(second.process.wait(timeout=START_TIMEOUT), 0)
        self.assertEqual(second.stderr_lines("charvex: "), [])
        panel = self.wait_panel(True)
        self.assertEqual((panel["x"], panel["y"]), (250 + POINTER_GAP, 150 + POINTER_GAP))
        view = "FakeWebView2Widget" if FAKE_RUNTIME else "CharvexPlaceholderView"
        wait_until(lambda: self.focus() == {"foreground": "CharvexPanel", "focus": view},
                   what="the handed-over panel to have the focus")
        s.key("Escape")
        self.back_in_target()

        # "Quit" from the tray menu: the icon is the rightmost of the taskbar's tray.
        tray = s.probe("tray")
        icon = (tray["x"] + tray["width"] - 11, tray["y"] + tray["height"] // 2)
        s.click(*icon, button=3)
        menu = wait_until(lambda: (lambda m: m if m.get("exists") else None)(s.probe("menu")),
                          what="the tray menu")
        # Four items of equal height: "Open picker", "Settings…", "Start at login", "Quit".
        s.click(menu["x"] + menu["width"] // 2, menu["y"] + menu["height"] * 7 // 8)
        self.assertEqual(first.process.wait(timeout=30), 0)
        self.assertEqual(first.stderr_lines("charvex: "), [])
        self.assertFalse(s.probe("instance")["running"])


if __name__ == "__main__":
    unittest.main()
