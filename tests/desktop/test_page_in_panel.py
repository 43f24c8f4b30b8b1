"""The panel page as the real program's WebKitGTK shows it under Xvfb: keys as the X
server delivers them (Shift+Tab arrives as ISO_Left_Tab, which Chromium never sees), clicks
on the pinned favourites, and the settings view's drop-down as GTK and WebKit draw it."""

import json
import re
import subprocess
import time
import unicodedata
import unittest

import harness
import targets
from harness import REPO, wait_until

ARROW, E_ACUTE = "\u2192", "\u00e9"
FAVOURITES = [ARROW, E_ACUTE]
# The first character of the Arrows sheet: its first range starts at U+2190, which is named.
LEFTWARDS_ARROW = "\u2190"
# The query's best match is the character whose whole name is the query.
SNOWMAN = unicodedata.lookup("SNOWMAN")
SHARP_S = unicodedata.lookup("LATIN SMALL LETTER SHARP S")

# Where the settings view's controls are inside the panel (logical = physical pixels at
# scale 1), read off the page's layout: the gear button at the end of the header, and the
# "Insert by" drop-down in the second row of the settings view, its text part (x from
# 100 to 560, leaving out the rounded ends and the arrow) and its middle line.
GEAR = (594, 26)
INSERT_BY = (100, 560, 125)
# The pin button in the footer.
PIN_BUTTON = (326, 441)

# The page's palette: the drop-down's own background.
BG_RAISED = (0x1E, 0x1E, 0x24)
# The least contrast text needs against its background to be read (WCAG 2, level AA).
READABLE = 4.5

SCREENSHOTS = REPO / "build" / "dev" / "screenshots"


def rgb_pixels(raw):
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def luminance(colour):
    """Relative luminance of an sRGB colour, as WCAG 2 defines it."""
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(one, other):
    high, low = sorted((luminance(one), luminance(other)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def background_and_ink(pixels):
    """The commonest colour of a text area, and the colour that stands out most from it:
    the core of the glyphs' strokes."""
    counts = {}
    for pixel in pixels:
        counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts, key=counts.get)
    ink = max(counts, key=lambda colour: contrast(colour, background))
    return background, ink


class PageKeysTest(unittest.TestCase):
    """Keys pressed in the real panel, each run ended by Enter into a cat xterm: what
    arrives there shows which sheet the keys chose and where the typing went."""

    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session().__enter__()
        try:
            watcher = targets.Watcher(cls.session)
            cls.charvex = cls.session.start_charvex(
                state_json=targets.state_with_favourites(FAVOURITES))
            cls.charvex.panel()
            # The hotkey is grabbed before the tray item registers: a press before that
            # would reach the target.
            watcher.wait_item_of(cls.charvex)
            cls.target = targets.start_cat_xterm(cls.session, "keys-target")
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_shift_tab_selects_the_previous_sheet_and_typing_stays_in_the_search_box(self):
        # The page opens on the favourites (→, é), followed by the default sheets from
        # Arrows to Cyrillic. keys: pressed after the opening; query: typed then; expected:
        # what Enter inserts afterwards.
        cases = [
            ("Shift+Tab goes back from Math to Arrows", ["Tab", "Tab", "shift+Tab"], None,
             LEFTWARDS_ARROW),
            ("Shift+Tab on the favourites wraps to the last sheet, Tab wraps back",
             ["shift+Tab", "Tab"], None, ARROW),
            ("Shift+Tab twice from Math reaches the favourites", ["Tab", "Tab", "shift+Tab",
                                                                  "shift+Tab"], None, ARROW),
            ("typing after Shift+Tab searches", ["Tab", "shift+Tab"], "snowman", SNOWMAN),
            ("typing after Shift+Tab on the favourites searches", ["shift+Tab"], "snowman",
             SNOWMAN),
        ]
        for what, keys, query, inserted in cases:
            with self.subTest(what):
                earlier = self.target.text()
                self.target.focus()
                self.charvex.open_for_keys()
                for key in keys:
                    self.session.key(key)
                if query is not None:
                    before = self.charvex.grid_pixels()
                    self.session.type_text(query, delay_ms=0)
                    try:
                        wait_until(lambda: self.charvex.grid_pixels() != before, timeout=5.0)
                    except TimeoutError:
                        pass  # the typing went elsewhere: Enter shows where
                    self.charvex.wait_grid_still(quiet=0.4)
                self.session.key("Return")
                self.charvex.wait_visible(False)
                arrived = wait_until(lambda: self.target.text()[len(earlier):],
                                     what="the pick to arrive")
                self.assertEqual(arrived, inserted)
        self.assertEqual(self.charvex.stderr_lines("charvex: "), [], self.charvex.stderr_text())

    def test_enter_pressed_right_after_the_query_inserts_its_first_result(self):
        # The page opens on the favourites with → selected, which an Enter pressed within
        # the pause before the search would insert. keys: one xdotool run, so that Enter
        # follows the last key by the delay between keys alone; copied: text another
        # program has put on the clipboard first, for Ctrl+V into the search box.
        def keys_then_enter(query, delay_ms):
            keysyms = ["space" if c == " " else c for c in query]
            return ["key", "--delay", str(delay_ms), *keysyms, "Return"]
        cases = [
            ("keys 30 ms apart, then Enter", keys_then_enter("sharp s", 30), None, SHARP_S),
            ("keys as fast as they come, then Enter", keys_then_enter("snowman", 0), None,
             SNOWMAN),
            ("a paste, then Enter 50 ms later", ["key", "ctrl+v", "sleep", "0.05", "key", "Return"],
             b"snowman", SNOWMAN),
        ]
        for what, keys, copied, inserted in cases:
            with self.subTest(what):
                if copied is not None:
                    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=copied,
                                   env=self.session.env(), check=True, timeout=5)
                    wait_until(lambda: self.session.run(
                        ["xclip", "-selection", "clipboard", "-o"]) == copied.decode(),
                        what="xclip to own the clipboard")
                earlier = self.target.text()
                self.target.focus()
                self.charvex.open_for_keys()
                self.session.run(["xdotool", *keys], check=True)
                self.charvex.wait_visible(False)
                arrived = wait_until(lambda: self.target.text()[len(earlier):],
                                     what="the pick to arrive")
                self.assertEqual(arrived, inserted)
        self.assertEqual(self.charvex.stderr_lines("charvex: "), [], self.charvex.stderr_text())


class PinnedFavouritesTest(unittest.TestCase):
    """Clicks into the application underneath from the pinned favourites."""

    def test_clicks_on_one_pinned_favourite_insert_it_every_time(self):
        # Equal counts: the favourites run in text order, and every click changes the
        # order that the counts give.
        arrows = ["\u2190", "\u2191", "\u2192"]
        state = json.dumps({"counts": {c: 1 for c in arrows},
                            "settings": {"hotkey": "Ctrl+Alt+U", "insert_mode": "type",
                                         "sheets": None}}, ensure_ascii=False)
        with harness.Session() as session:
            watcher = targets.Watcher(session)
            charvex = session.start_charvex(state_json=state)
            charvex.panel()
            watcher.wait_item_of(charvex)
            target = targets.start_cat_xterm(session, "pin-target", geometry="100x20+700+40")
            session.move_pointer(60, 60)
            charvex.open_for_keys()
            first = charvex.selected_cell()
            session.key("Right")
            second = wait_until(lambda: (lambda cell: cell if cell not in (None, first)
                                         else None)(charvex.selected_cell()),
                                what="the selection to move")
            stride = second[0] - first[0]
            g = charvex.panel_geometry()
            session.click_at(g.x + PIN_BUTTON[0], g.y + PIN_BUTTON[1])
            wait_until(lambda: session.active_window() == target.window,
                       what="the focus to go back to the target")
            third = (first[0] + 2 * stride + first[2] // 2, first[1] + first[3] // 2)
            for count in range(1, 4):
                session.click_at(*third)
                wait_until(lambda: len(target.text()) >= count, what=f"click {count} to arrive")
                time.sleep(0.3)  # the favourites reload after each pick
            self.assertEqual(target.text(), arrows[2] * 3)
            state = charvex.state_once(lambda s: s["counts"].get(arrows[2]) == 4)
            self.assertEqual(state["counts"][arrows[2]], 4)
            session.screenshot(SCREENSHOTS / "panel-pinned-favourites.png")


class InsertByListTest(unittest.TestCase):
    """The "Insert by" drop-down, closed and open, in the settings view of the real panel."""

    def test_the_insert_by_list_is_readable_closed_and_open(self):
        with harness.Session() as session:
            session.start_xterm("charvex-target")
            charvex = session.start_charvex()
            session.move_pointer(100, 100)
            charvex.open_by_hotkey()
            charvex.wait_page_painted()
            g = charvex.panel_geometry()
            session.click_at(g.x + GEAR[0], g.y + GEAR[1])
            left, right, middle = INSERT_BY
            band = (g.x + left, g.y + middle - 8, right - left, 16)

            # Closed: the palette's raised background, and text that reads on it. Until the
            # settings view is painted, the band shows the grid's characters on the panel.
            def drawn():
                background, ink = background_and_ink(rgb_pixels(session.pixels(*band)))
                shown = background == BG_RAISED and contrast(background, ink) > 1.5
                return (background, ink) if shown else None
            try:
                background, ink = wait_until(drawn, timeout=harness.WINDOW_TIMEOUT, what="the settings view")
            except TimeoutError:
                background, ink = background_and_ink(rgb_pixels(session.pixels(*band)))
            SCREENSHOTS.mkdir(parents=True, exist_ok=True)
            session.screenshot(SCREENSHOTS / "panel-insert-by-closed.png")
            self.assertEqual(background, BG_RAISED, f"closed list: ink {ink}")
            self.assertGreaterEqual(contrast(background, ink), READABLE,
                                    f"closed list: {ink} on {background}")

            # Open: the list is a popup window of its own, a child of the root window.
            panel_windows = set(self.popups(session))
            session.click_at(g.x + (left + right) // 2, g.y + middle)
            popup = wait_until(lambda: (set(self.popups(session)) - panel_windows or {None}).pop(),
                               timeout=harness.WINDOW_TIMEOUT, what="the list to open")
            x, y, width, height = popup

            # Its lower half holds "Clipboard paste", the option that is not the current one;
            # the list may be mapped a moment before its first paint.
            def lower_half():
                lower = session.pixels(x + 4, y + height // 2, width - 8, height // 2 - 2)
                return background_and_ink(rgb_pixels(lower))
            try:
                background, ink = wait_until(
                    lambda: (lambda pair: pair if contrast(*pair) >= READABLE else None)(
                        lower_half()), timeout=harness.WINDOW_TIMEOUT, what="the open list to read")
            except TimeoutError:
                background, ink = lower_half()
            session.screenshot(SCREENSHOTS / "panel-insert-by-open.png")
            self.assertGreaterEqual(contrast(background, ink), READABLE,
                                    f"open list: {ink} on {background}")

            session.key("Escape")  # closes the list
            self.assertTrue(charvex.alive(), charvex.stderr_text())

    @staticmethod
    def popups(session):
        """Geometries (x, y, width, height) of the program's windows that sit on the root
        window itself, unframed: the popups. The panel is framed by the window manager."""
        tree = session.run(["xwininfo", "-root", "-children"])
        found = []
        for match in re.finditer(r'\("charvex" "Charvex"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', tree):
            width, height, x, y = (int(v) for v in match.groups())
            if width > 20 and height > 20:
                found.append((x, y, width, height))
        return found


if __name__ == "__main__":
    unittest.main(verbosity=2)
