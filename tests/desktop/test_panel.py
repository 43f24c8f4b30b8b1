"""The real program under Xvfb and openbox: the hotkey, the panel's placement and focus,
the rules that hide it, a second copy, a damaged state file and rebinding the hotkey."""

import json
import pathlib
import time
import unittest

import harness
from harness import PANEL_HEIGHT, PANEL_WIDTH, REPO, wait_until

# Where the settings view's controls are inside the panel (logical = physical pixels at
# scale 1), read off the page's layout: the gear button at the end of the header and the
# hotkey field in the first row of the settings view.
GEAR = (594, 26)
HOTKEY_FIELD = (340, 81)

SCREENSHOTS = REPO / "build" / "dev" / "screenshots"


def brief_pause():
    """Long enough for the program to act on an event that should change nothing."""
    time.sleep(0.4)


class PanelTest(unittest.TestCase):
    """One desktop, one xterm holding the focus, one copy of Charvex for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session().__enter__()
        try:
            cls.xterm = cls.session.start_xterm("charvex-target")
            cls.charvex = cls.session.start_charvex()
            cls.charvex.open_by_hotkey()
            cls.charvex.wait_page_painted()
            cls.session.key("Escape")
            cls.charvex.wait_visible(False)
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def setUp(self):
        self.assertTrue(self.charvex.alive(), self.charvex.stderr_text())
        if self.charvex.panel_visible():
            self.session.key("Escape")
            self.charvex.wait_visible(False)
        self.session.activate(self.xterm)

    def open_at(self, x, y):
        self.session.move_pointer(x, y)
        self.session.key(harness.Charvex.HOTKEY)
        self.charvex.wait_visible(True)
        self.charvex.wait_focused()

    def wait_xterm_focused(self):
        wait_until(lambda: self.session.active_window() == self.xterm, timeout=5.0,
                   what="the xterm to get the focus back")

    def test_the_hotkey_opens_the_panel_next_to_the_pointer_with_the_focus(self):
        # Corners worked out by hand from the placement rule on the 1920 x 1080 screen.
        cases = [
            ("room on both sides", (100, 100), (112, 112)),
            ("near the bottom-right corner", (1800, 1000), (1168, 528)),
            ("near the right edge only", (1300, 300), (668, 312)),
            ("at the very last pixel", (1919, 1079), (1287, 607)),
            ("at the origin", (0, 0), (12, 12)),
        ]
        for what, pointer, corner in cases:
            with self.subTest(what):
                self.session.activate(self.xterm)
                self.open_at(*pointer)
                g = self.charvex.panel_geometry()
                self.assertEqual((g.x, g.y), corner)
                self.assertEqual((g.width, g.height), (PANEL_WIDTH, PANEL_HEIGHT))
                self.session.key(harness.Charvex.HOTKEY)  # a second press hides it
                self.charvex.wait_visible(False)
                self.wait_xterm_focused()

    def test_escape_hides_the_panel_and_the_focus_returns(self):
        self.open_at(400, 300)
        self.session.key("Escape")
        self.charvex.wait_visible(False)
        self.wait_xterm_focused()

    def test_clicking_another_window_hides_the_panel(self):
        self.open_at(400, 300)
        self.session.click_at(1500, 900)  # on the xterm, away from the panel
        self.charvex.wait_visible(False)
        # Where the focus goes after a click is the window manager's choice (openbox may
        # leave none focused while the panel unmaps); it is no longer the panel's.
        self.assertNotEqual(self.session.active_window(), self.charvex.panel())

    def test_the_first_key_after_reopening_reaches_the_page(self):
        # WebKitGTK can keep a key of the previous opening pending and swallow the next
        # one; Escape as the very first key shows whether the page received it.
        hides = [
            ("hidden with Escape", lambda: self.session.key("Escape")),
            ("hidden with the hotkey", lambda: self.session.key(harness.Charvex.HOTKEY)),
            ("hidden by a click elsewhere", lambda: self.session.click_at(1500, 900)),
        ]
        for what, hide in hides:
            with self.subTest(what):
                self.session.activate(self.xterm)
                self.open_at(400, 300)
                hide()
                self.charvex.wait_visible(False)
                self.session.activate(self.xterm)
                self.open_at(400, 300)
                self.session.key("Escape")
                self.charvex.wait_visible(False)

    def test_alt_f4_hides_the_panel_and_the_program_lives_on(self):
        self.open_at(400, 300)
        self.session.key("alt+F4")
        self.charvex.wait_visible(False)
        brief_pause()
        self.assertTrue(self.charvex.alive())
        self.open_at(500, 300)  # the same window comes back

    def test_typing_a_query_paints_results_in_the_grid(self):
        self.open_at(100, 100)
        self.charvex.wait_page_painted()
        g = self.charvex.panel_geometry()
        grid = (g.x + 8, g.y + 120, PANEL_WIDTH - 40, 280)
        sheet = self.session.pixels(*grid)
        self.session.type_text("snowman")
        changed = wait_until(
            lambda: (lambda now: now if now != sheet else None)(self.session.pixels(*grid)),
            timeout=10.0, interval=0.05, what="the grid to change")
        colours = {changed[i:i + 3] for i in range(0, len(changed), 3)}
        self.assertGreater(len(colours), 8, "the grid shows no characters after the search")

    def test_a_copy_that_finds_the_hotkey_taken_reports_it_once_and_starts(self):
        # A copy that finds the first one hands over to it; only one that cannot find it
        # starts beside it and meets the grab the first one holds.
        second = self.session.start_charvex(
            env={"DBUS_SESSION_BUS_ADDRESS": self.session.another_bus()})
        try:
            prefix = "charvex: could not register Ctrl+Alt+U: "
            wait_until(lambda: second.stderr_lines(prefix), timeout=harness.START_TIMEOUT,
                       what="the registration failure line")
            second.panel()
            brief_pause()
            self.assertTrue(second.alive(), second.stderr_text())
            self.assertEqual(len(second.stderr_lines(prefix)), 1, second.stderr_text())
            # The first copy keeps the hotkey.
            self.open_at(300, 300)
            self.assertFalse(second.panel_visible())
        finally:
            second.stop()

    def test_the_panel_is_transparent_around_its_rounded_corners(self):
        compositor = self.session.spawn("xcompmgr", ["xcompmgr"])
        try:
            brief_pause()
            self.open_at(700, 300)
            self.charvex.wait_page_painted()
            g = self.charvex.panel_geometry()
            SCREENSHOTS.mkdir(parents=True, exist_ok=True)
            self.session.screenshot(SCREENSHOTS / "panel-over-xterm.png")
            # The outermost corner pixel lies outside the page's rounded panel: the white
            # xterm shows through it. Without transparency it would be black.
            corner = self.session.pixels(g.x, g.y, 1, 1)
            self.assertEqual(corner, b"\xff\xff\xff")
            middle = self.session.pixels(g.x + PANEL_WIDTH // 2, g.y + PANEL_HEIGHT // 2, 1, 1)
            self.assertNotEqual(middle, b"\xff\xff\xff")
        finally:
            self.session.stop_process(compositor)


class StateFileTest(unittest.TestCase):
    """A copy of Charvex that starts from a damaged state.json."""

    def test_a_damaged_state_file_gives_defaults_and_rebinding_rewrites_it(self):
        with harness.Session() as session:
            session.start_xterm("charvex-target")
            damaged = '{"settings": {"hotkey": "Ctrl+Al'
            charvex = session.start_charvex(state_json=damaged)
            # The default hotkey works.
            charvex.open_by_hotkey("ctrl+alt+u")
            charvex.wait_page_painted()
            g = charvex.panel_geometry()

            # Settings view, hotkey field, new combination, all through X input.
            session.click_at(g.x + GEAR[0], g.y + GEAR[1])
            brief_pause()
            session.click_at(g.x + HOTKEY_FIELD[0], g.y + HOTKEY_FIELD[1])
            brief_pause()
            session.key("ctrl+alt+k")

            def rewritten():
                try:
                    return charvex.read_state()
                except (FileNotFoundError, json.JSONDecodeError):
                    return None
            state = wait_until(rewritten, timeout=5.0, what="state.json to be rewritten")
            self.assertEqual(state["settings"]["hotkey"], "Ctrl+Alt+K")
            self.assertEqual(state["settings"]["insert_mode"], "type")
            self.assertIsNone(state["settings"]["sheets"])
            self.assertEqual(state["counts"], {})

            session.key("Escape")  # ends the settings view or the panel
            if charvex.panel_visible():
                session.key("Escape")
            charvex.wait_visible(False)

            session.key("ctrl+alt+u")  # the old combination no longer opens it
            brief_pause()
            self.assertFalse(charvex.panel_visible())
            session.key("ctrl+alt+k")
            charvex.wait_visible(True)
            self.assertTrue(charvex.alive())
            # The damaged file was moved aside, whole, before the first save took its name.
            kept = pathlib.Path(str(charvex.state_path) + ".damaged")
            self.assertEqual(kept.read_text(), damaged)
            # Said once at start, before any save, and where it went at the first save.
            self.assertEqual(charvex.error_lines(), [
                # The parser meets the end of the 32 bytes as byte 33.
                "charvex: state.json is damaged (not valid JSON at byte 33); starting from the "
                "defaults; the old file is kept as state.json.damaged when the first change is "
                "saved",
                "charvex: %s could not be read; its old content is kept in %s"
                % (charvex.state_path, kept)], charvex.stderr_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
