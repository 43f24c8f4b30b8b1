"""Picks in the real program land in the window that had the focus: typed through XTest
(also characters that no key of the layout carries), pasted through the clipboard with the
previous clipboard text put back, with Shift+Enter keeping the panel, and counted in
state.json so that the favourites show them after a restart."""

import subprocess
import time
import unittest

import harness
import targets
from harness import wait_until

E_ACUTE, ARROW, GRINNING, COMBINING_ACUTE = "\u00e9", "\u2192", "\U0001F600", "\u0301"
CHARACTERS = [E_ACUTE, ARROW, GRINNING, COMBINING_ACUTE]


def settle():
    """The page resets itself when the panel opens; keys sent before that would be lost."""
    time.sleep(0.2)


class InsertionTest(unittest.TestCase):
    """One desktop; each test starts its own copy of Charvex with its own favourites."""

    def setUp(self):
        self.session = harness.Session().__enter__()
        self.addCleanup(self.session.stop)

    def start(self, characters, insert_mode="type"):
        charvex = self.session.start_charvex(
            state_json=targets.state_with_favourites(characters, insert_mode))
        return self.ready(charvex)

    def ready(self, charvex):
        # Until the hotkey's grab is in place a press reaches the window in front, so the
        # panel is opened once before any target exists.
        charvex.open_by_hotkey()
        charvex.wait_page_painted()
        self.session.key("Escape")
        charvex.wait_visible(False)
        return charvex

    def pick(self, charvex, index, keys="Return"):
        """Opens the panel over the focused window and picks favourite number `index`."""
        charvex.open_by_hotkey()
        charvex.wait_page_painted()
        settle()
        if index:
            self.session.key(*(["Right"] * index))
        self.session.key(keys)

    def test_each_character_arrives_in_the_window_that_had_the_focus(self):
        charvex = self.start(CHARACTERS)
        cases = [
            ("xterm", lambda: targets.start_cat_xterm(self.session, "cat-target")),
            ("GTK entry", lambda: targets.start_gtk_entry(self.session, "entry-target")),
        ]
        for what, start_target in cases:
            target = start_target()
            expected = ""
            for index, character in enumerate(CHARACTERS):
                with self.subTest(target=what, character=f"U+{ord(character):04X}"):
                    target.focus()
                    self.pick(charvex, index)
                    expected += character
                    target.wait_text(expected)
                    charvex.wait_visible(False)
        self.assertEqual(charvex.stderr_lines("charvex: insert failed"), [])

    def test_a_hundred_picks_in_a_row_arrive_without_a_wrong_character(self):
        # Characters on the keyboard and off it, so both typing paths alternate.
        favourites = ["a", E_ACUTE, ARROW, "Z", GRINNING, "\u03a9", "~", "\u2603", "1", "\u00df"]
        charvex = self.start(favourites)
        target = targets.start_cat_xterm(self.session, "hundred-target")
        expected = ""
        for n in range(100):
            index = (n * 7) % len(favourites)
            target.focus()
            self.pick(charvex, index)
            expected += favourites[index]
            charvex.wait_visible(False)
        target.wait_text(expected, timeout=10.0)
        counts = charvex.read_state()["counts"]
        for index, character in enumerate(favourites):
            picked = sum(1 for n in range(100) if (n * 7) % len(favourites) == index)
            self.assertEqual(counts[character], 100000 - 1000 * index + picked, character)

    def test_shift_enter_inserts_and_shows_the_panel_again(self):
        charvex = self.start([ARROW])
        target = targets.start_cat_xterm(self.session, "keep-target")
        self.pick(charvex, 0, keys="shift+Return")
        target.wait_text(ARROW)
        charvex.wait_visible(True)
        charvex.wait_focused()

    def test_paste_mode_inserts_and_puts_the_previous_clipboard_text_back(self):
        charvex = self.start([GRINNING], insert_mode="paste")
        target = targets.start_gtk_entry(self.session, "paste-target")
        previous = "before \u2713"
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-loops", "0"],
                                 stdin=subprocess.PIPE, env=self.session.env())
        owner.communicate(previous.encode(), timeout=5)
        self.assertEqual(self.clipboard(), previous)
        target.focus()
        self.pick(charvex, 0)
        target.wait_text(GRINNING)
        wait_until(lambda: self.clipboard() == previous, timeout=3.0,
                   what="the previous clipboard text to come back")

    def test_the_counts_survive_a_restart_and_lead_the_favourites(self):
        charvex = self.start([])
        target = targets.start_cat_xterm(self.session, "count-target")
        # With no favourites the panel opens on an empty favourites tab; search instead.
        charvex.open_by_hotkey()
        charvex.wait_page_painted()
        settle()
        self.session.type_text("snowman")
        time.sleep(0.6)
        self.session.key("Return")
        wait_until(lambda: target.text() != "", what="the pick to arrive")
        picked = target.text()
        self.assertEqual(charvex.read_state()["counts"], {picked: 1})
        charvex.stop()
        again = self.ready(self.session.start_charvex(config_home=charvex.config_home))
        target.focus()
        self.pick(again, 0)
        target.wait_text(picked + picked)

    def clipboard(self):
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.session.env(),
                                capture_output=True, timeout=5)
        return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else None


if __name__ == "__main__":
    unittest.main()
