"""The user's own keys during an insertion: the hotkey pressed again while a pick is being
typed must not take the typed keys (its grab would route them to Charvex, its held Control
and Alt would turn them into shortcuts). Every character arrives, in pick order, whatever
the moment of the press."""

import time
import unittest

import harness
import targets
from harness import wait_until

# Typed through the keyboard map ("a") and through a remapped spare key (the arrow).
CHARACTERS = ["a", "\u2192"]
# Press moments after the Enter that picks, around the program's wait for the focus to
# come back to the target, where the typing starts.
HOTKEY_DELAYS_MS = [30, 45, 60, 70, 80, 90, 100, 110, 120, 140]


class KeysDuringInsertionTest(unittest.TestCase):

    def setUp(self):
        self.session = harness.Session().__enter__()
        self.addCleanup(self.session.stop)
        self.watcher = targets.Watcher(self.session)

    def test_the_hotkey_pressed_while_a_pick_is_typed_takes_no_character(self):
        charvex = self.session.start_charvex(
            state_json=targets.state_with_favourites(CHARACTERS))
        charvex.panel()
        self.watcher.wait_item_of(charvex)
        target = targets.start_cat_xterm(self.session, "busy-keys-target")
        expected = ""
        for round_ in range(2):
            for delay_ms in HOTKEY_DELAYS_MS:
                index = (round_ + delay_ms // 10) % len(CHARACTERS)
                target.focus()
                charvex.open_for_keys()
                if index:
                    self.session.key(*(["Right"] * index))
                # The pick's Enter has reached the server when xdotool exits; the hotkey
                # follows it by the delay plus one process start.
                self.session.key("Return")
                time.sleep(delay_ms / 1000)
                self.session.key(charvex.HOTKEY)
                expected += CHARACTERS[index]
                try:
                    target.wait_text(expected)
                except AssertionError as lost:
                    self.fail(f"hotkey pressed {delay_ms} ms after the pick: {lost}")
                # The press opens the panel again once the typing has ended, or closes it
                # when it comes before the pick has hidden it.
                try:
                    charvex.wait_visible(True, timeout=2.0)
                except TimeoutError:
                    continue
                charvex.wait_focused()
                self.session.key("Escape")
                charvex.wait_visible(False)
        self.assertEqual(target.text(), expected)
        self.assertEqual(charvex.stderr_lines("charvex: insert failed"), [])


if __name__ == "__main__":
    unittest.main()
