"""The panel page as the real program's WebKitGTK shows it under Xvfb: keys as the X
server delivers them (Shift+Tab arrives as ISO_Left_Tab, which Chromium never sees), clicks
on the pinned favourites, and the settings view's drop-down and its list as WebKit draws them."""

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
# 100 to 560, leaving out the rounded ends and the arrow) and its middle line; open, its
# list's second row, "Clipboard paste", has its middle line at y 191.
GEAR = (594, 26)
INSERT_BY = (100, 560, 125)
INSERT_BY_SECOND_OPTION = 191
# The pin button in the footer.
PIN_BUTTON = (326, 441)

# The page's palette: the panel's background and the drop-down's own.
BG = (0x16, 0x16, 0x1A)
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

            # Open: the list is drawn in the panel, in the panel's colours, under its button;
            # no window of its own opens (the engine's menu for a <select> is a white GTK menu).
            panel_windows = set(self.popups(session))
            session.click_at(g.x + (left + right) // 2, g.y + middle)
            # Its second row holds "Clipboard paste", the option that is not the current one.
            row = (g.x + left + 5, g.y + INSERT_BY_SECOND_OPTION - 8, 200, 16)

            def list_drawn():
                background, ink = background_and_ink(rgb_pixels(session.pixels(*row)))
                shown = background == BG_RAISED and contrast(background, ink) >= READABLE
                return (background, ink) if shown else None
            try:
                background, ink = wait_until(list_drawn, timeout=harness.WINDOW_TIMEOUT,
                                             what="the open list")
            except TimeoutError:
                background, ink = background_and_ink(rgb_pixels(session.pixels(*row)))
            session.screenshot(SCREENSHOTS / "panel-insert-by-open.png")
            self.assertEqual(background, BG_RAISED, f"open list: ink {ink}")
            self.assertGreaterEqual(contrast(background, ink), READABLE,
                                    f"open list: {ink} on {background}")
            self.assertEqual(set(self.popups(session)) - panel_windows, set(),
                             "the list opened a window of its own")

            # Escape closes the list and leaves the settings view: the hint under the list
            # shows again on the panel's own background.
            session.key("Escape")
            wait_until(lambda: background_and_ink(rgb_pixels(session.pixels(*row)))[0] == BG,
                       timeout=harness.WINDOW_TIMEOUT, what="the list to close")
            background, _ = background_and_ink(rgb_pixels(session.pixels(*band)))
            self.assertEqual(background, BG_RAISED, "the settings view stays open")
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


class CellTooltipTest(unittest.TestCase):
    """A cell's tooltip in the real panel: the page draws it under the cell after a rest,
    WebKit opens no tooltip window of its own, and the cell's menu takes its place."""

    def test_the_tooltip_shows_under_the_cell_and_gives_way_to_the_menu(self):
        with harness.Session() as session:
            session.start_xterm("charvex-target")
            charvex = session.start_charvex()
            session.move_pointer(100, 100)
            charvex.open_by_hotkey()
            charvex.wait_page_painted()
            x, y, width, height = wait_until(charvex.selected_cell, what="the selected cell")
            windows = set(InsertByListTest.popups(session))
            # The second cell, right of the first; its tooltip starts at its left edge, a
            # few pixels under it.
            left = x + width + 2
            pointer = (left + width // 2, y + height // 2)
            under = (left + 2, y + height + 8, 100, 10)
            # Left of the pointer, where the menu that opens at the pointer does not reach.
            beside = (left + 2, y + height + 8, width // 2 - 4, 10)

            def band(rect):
                return background_and_ink(rgb_pixels(session.pixels(*rect)))
            session.move_pointer(*pointer)
            wait_until(lambda: band(under)[0] == BG_RAISED and contrast(*band(under)) >= READABLE,
                       timeout=harness.WINDOW_TIMEOUT, what="the tooltip under the cell")
            SCREENSHOTS.mkdir(parents=True, exist_ok=True)
            session.screenshot(SCREENSHOTS / "panel-cell-tooltip.png")
            self.assertEqual(set(InsertByListTest.popups(session)) - windows, set(),
                             "a tooltip window of the engine's own")

            session.click_at(*pointer, button=3)
            # The menu's first item, "Insert", right of and below the pointer.
            item = (pointer[0] + 12, pointer[1] + 10, 100, 12)
            wait_until(lambda: band(item)[0] == BG_RAISED and contrast(*band(item)) >= READABLE,
                       timeout=harness.WINDOW_TIMEOUT, what="the cell's menu")
            wait_until(lambda: band(beside)[0] == BG, timeout=harness.WINDOW_TIMEOUT,
                       what="the tooltip to go")
            session.screenshot(SCREENSHOTS / "panel-cell-menu.png")
            self.assertEqual(set(InsertByListTest.popups(session)) - windows, set(),
                             "a tooltip window of the engine's own over the menu")
            session.key("Escape")
            self.assertTrue(charvex.alive(), charvex.stderr_text())


class TextPresentationTest(unittest.TestCase):
    """Characters with both a text and an emoji form (Emoji=Yes, Emoji_Presentation=No) are
    drawn as text among the plain arrows, as the real panel's fonts draw them."""

    # A pixel this far from grey is a colour: the glyphs of a text form are drawn in the
    # palette's greys (or the selection's accent, which the test leaves out).
    COLOURED = 60

    def test_the_arrows_with_an_emoji_form_are_drawn_as_text(self):
        with harness.Session() as session:
            session.start_xterm("charvex-target")
            charvex = session.start_charvex()
            session.move_pointer(100, 100)
            charvex.open_by_hotkey()
            charvex.wait_page_painted()
            charvex.wait_grid_still(quiet=0.4)
            x, y, width, height = wait_until(charvex.selected_cell, what="the selected cell")
            # The Arrows sheet's first row: ← ↑ → ↓ (text only), then ↔ ↕ ↖ ↗ ↘ ↙, each
            # with an emoji form too; the cells are 2 px apart.
            def cell(index):
                return rgb_pixels(session.pixels(x + index * (width + 2), y, width, height))
            arrows = "\u2194\u2195\u2196\u2197\u2198\u2199"
            cells = {arrows[i - 4]: cell(i) for i in range(4, 10)}
            SCREENSHOTS.mkdir(parents=True, exist_ok=True)
            session.screenshot(SCREENSHOTS / "panel-arrows-text-presentation.png")
            coloured = {c: sum(1 for p in pixels if max(p) - min(p) > self.COLOURED)
                        for c, pixels in cells.items()}
            self.assertEqual([c for c, n in coloured.items() if n > 0], [], coloured)
            # Each cell measured holds its glyph: light strokes on the dark panel.
            inked = {c: sum(1 for p in pixels if min(p) > 150) for c, pixels in cells.items()}
            self.assertEqual([c for c, n in inked.items() if n == 0], [], inked)


if __name__ == "__main__":
    unittest.main(verbosity=2)
