"""The clipboard in the real program: Ctrl+C and the cell menu's "Copy" put the character on
the X clipboard, count it in state.json and leave the panel up; a paste-mode pick puts back
every format the clipboard held before (a picture, formatted text), byte for byte."""

import subprocess
import unittest

import harness
import targets
from harness import wait_until

ARROW, E_ACUTE = "\u2192", "\u00e9"
FAVOURITES = [ARROW, E_ACUTE]
BASE_COUNTS = {ARROW: 100000, E_ACUTE: 99000}  # what targets.state_with_favourites stores

# The cell menu opens with its top-left corner at the pointer; its second entry, "Copy",
# is 47 px below the pointer (the menu's border and padding, one 28 px entry, half another).
COPY_ENTRY = (40, 47)
# The first cell starts 9 px into the panel, the second 52 px.
FIRST_CELL_X = 30


def read_selection(session, selection="clipboard", target=None):
    """The bytes of an X selection (in one of its targets), or None when nobody serves it."""
    args = ["xclip", "-selection", selection, "-o"] + (["-t", target] if target else [])
    result = subprocess.run(args, env=session.env(), capture_output=True, timeout=5)
    return result.stdout if result.returncode == 0 else None


def read_text(session, selection="clipboard"):
    data = read_selection(session, selection)
    return None if data is None else data.decode("utf-8", errors="replace")


class CopyTest(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session().__enter__()
        self.addCleanup(self.session.stop)
        self.watcher = targets.Watcher(self.session)
        self.session.start_xterm("below")
        self.charvex = self.session.start_charvex(
            state_json=targets.state_with_favourites(FAVOURITES))
        self.watcher.wait_item_of(self.charvex)

    def test_a_copy_puts_the_character_on_the_clipboard_counts_it_and_keeps_the_panel(self):
        charvex, session = self.charvex, self.session

        def by_keys():
            session.key("Right")  # the second favourite, é
            session.key("ctrl+c")

        def by_menu():
            # The page starts afresh on the first cell once it hears of the opening, which
            # may come after the panel shows the page as it was left (the second cell
            # selected): a menu opened before that would be closed by the reset.
            def first_selected():
                cell = charvex.selected_cell()
                return cell if cell and cell[0] - charvex.panel_geometry().x < FIRST_CELL_X else None
            first = wait_until(first_selected, what="the page to start afresh")
            x, y = first[0] + first[2] + first[2] // 2, first[1] + first[3] // 2  # the second cell
            before = charvex.grid_pixels()
            session.click_at(x, y, button=3)
            # The menu must be up before its entry is clicked; a click that comes first
            # lands on the cell under it and inserts the character.
            wait_until(lambda: charvex.grid_pixels() != before, what="the cell menu to show")
            charvex.wait_grid_still(quiet=0.2)
            session.click_at(x + COPY_ENTRY[0], y + COPY_ENTRY[1])

        cases = [("Ctrl+C on the selected cell", by_keys), ("the Copy entry of its menu", by_menu)]
        for n, (what, act) in enumerate(cases, start=1):
            with self.subTest(what):
                charvex.open_for_keys()
                act()
                wait_until(lambda: read_text(session) == E_ACUTE, timeout=5.0,
                           what="the copy to reach the clipboard")
                expected = BASE_COUNTS[E_ACUTE] + n
                state = charvex.state_once(lambda s: s["counts"].get(E_ACUTE) == expected)
                self.assertEqual(state["counts"], {ARROW: BASE_COUNTS[ARROW], E_ACUTE: expected})
                self.assertTrue(charvex.panel_visible(), "the panel stays up")
                self.assertEqual(session.active_window(), charvex.panel())
                session.key("Escape")
                charvex.wait_visible(False)
                # Whoever owned the clipboard before now does not: something else copies
                # before the next case.
                subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"other",
                               env=session.env(), check=True, timeout=5)
                wait_until(lambda: read_text(session) == "other", what="the other copy")
        self.assertEqual(charvex.error_lines(), [])


def own_selection(session, data, target=None, selection="clipboard"):
    """Another program (xclip) owns the selection with these bytes in one target, until
    someone else takes it over."""
    args = ["xclip", "-selection", selection, "-i"] + (["-t", target] if target else [])
    subprocess.run(args, input=data, env=session.env(), check=True, timeout=5)
    wait_until(lambda: read_selection(session, selection, target) == data,
               what=f"xclip to own {selection}")


def png_bytes(session):
    """A small picture as PNG, made by ImageMagick."""
    return subprocess.run(["convert", "-size", "7x5", "gradient:red-blue", "png:-"],
                          env=session.env(), capture_output=True, check=True).stdout


class RestoreTest(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session().__enter__()
        self.addCleanup(self.session.stop)
        self.watcher = targets.Watcher(self.session)
        self.charvex = self.session.start_charvex(
            state_json=targets.state_with_favourites([ARROW], insert_mode="paste"))
        self.watcher.wait_item_of(self.charvex)

    def test_a_paste_puts_back_every_format_the_clipboard_held(self):
        session = self.session
        target = targets.start_gtk_entry(session, "formats-target")
        cases = [
            ("a picture", "image/png", png_bytes(session)),
            ("formatted text", "text/html", "<p><b>bold</b> and \u2713</p>".encode()),
        ]
        expected_text = ""
        for what, mime, data in cases:
            with self.subTest(what):
                own_selection(session, data, mime)
                target.focus()
                self.charvex.open_for_keys()
                session.key("Return")
                expected_text += ARROW
                target.wait_text(expected_text)
                wait_until(lambda: read_selection(session, target=mime) == data, timeout=5.0,
                           what=f"the {mime} to come back")
                offered = read_selection(session, target="TARGETS").decode().split()
                self.assertIn(mime, offered)
        self.assertEqual(self.charvex.error_lines(), [])


if __name__ == "__main__":
    unittest.main()
