"""The Windows program from start to Quit on a wine virtual desktop: the hotkey opens the
panel at the pointer with the focus, Escape hides it and gives the focus back, a second
copy starts without the hotkey, and "Quit" from the tray menu ends the program with 0."""

import time
import unittest

from wine_session import START_TIMEOUT, WineSession, brief_pause, required_path, wait_until

PANEL_WIDTH, PANEL_HEIGHT = 620, 460  # the panel's logical size, at 96 DPI
POINTER_GAP = 12
TAKEN = "the key combination is already taken by another application"


class Copy:
    """One running charvex.exe with its standard error in a file."""

    def __init__(self, session, name):
        self.session = session
        self.stderr_path, stderr = session.output_file(f"{name}.stderr")
        self.process = session.spawn(["wine", str(required_path("CHARVEX_EXE"))], stderr=stderr)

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

    def test_the_road_from_the_hotkey_to_quit(self):
        s = self.session
        s.start_target()
        wait_until(lambda: self.focus() == {"foreground": "CharvexTestTarget", "focus": "Edit"},
                   timeout=START_TIMEOUT, what="the target to have the focus")
        first = Copy(s, "first")
        wait_until(lambda: self.panel().get("exists"), timeout=START_TIMEOUT, what="the panel")
        wait_until(lambda: s.probe("tray").get("exists"), timeout=START_TIMEOUT,
                   what="the notification area with the icon")
        self.assertTrue(s.probe("instance")["running"])
        wait_until(lambda: self.focus()["foreground"] == "CharvexTestTarget", timeout=10,
                   what="the target to keep the focus while the program starts")

        # The hotkey, as the keyboard sends it: the panel opens 12 px right of and below
        # the pointer, in front, with the keyboard focus in its view.
        cases = [(300, 200), (500, 100)]
        for x, y in cases:
            with self.subTest(pointer=(x, y)):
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
                wait_until(lambda: self.focus() == {"foreground": "CharvexPanel",
                                                    "focus": "CharvexPlaceholderView"},
                           what="the panel to have the focus")
                # Escape closes; the system gives the focus back to the target.
                s.key("Escape")
                self.wait_panel(False)
                wait_until(lambda: self.focus() == {"foreground": "CharvexTestTarget",
                                                    "focus": "Edit"},
                           what="the focus to return to the target")

        # A second copy starts, is told that the hotkey is taken, and runs on.
        second = Copy(s, "second")
        prefix = f"charvex: could not register Ctrl+Alt+U: {TAKEN}"
        wait_until(lambda: second.stderr_lines(prefix), timeout=START_TIMEOUT,
                   what="the second copy's registration failure")
        brief_pause(1.0)
        self.assertIsNone(second.process.poll())
        self.assertEqual(len(second.stderr_lines("charvex: ")), 1)
        second.process.terminate()
        second.process.wait(timeout=30)

        # "Quit" from the tray menu: the icon is the rightmost of the taskbar's tray.
        tray = s.probe("tray")
        icon = (tray["x"] + tray["width"] - 11, tray["y"] + tray["height"] // 2)
        s.click(*icon, button=3)
        menu = wait_until(lambda: (lambda m: m if m.get("exists") else None)(s.probe("menu")),
                          what="the tray menu")
        # Two items of equal height: "Open picker" above "Quit".
        s.click(menu["x"] + menu["width"] // 2, menu["y"] + menu["height"] * 3 // 4)
        self.assertEqual(first.process.wait(timeout=30), 0)
        self.assertEqual(first.stderr_lines("charvex: "), [])
        self.assertFalse(s.probe("instance")["running"])


if __name__ == "__main__":
    unittest.main()
