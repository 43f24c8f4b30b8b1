"""Picks in the real program land in the window that had the focus: typed through XTest
(also characters that no key of the layout carries), pasted through the clipboard with the
previous clipboard text put back, with Shift+Enter keeping the panel, clicked in pin mode
while the focus stays in the target, and counted in state.json so that the favourites show
them after a restart."""

import json
import re
import subprocess
import time
import unicodedata
import unittest

import harness
import targets
from harness import wait_until

E_ACUTE, ARROW, GRINNING, COMBINING_ACUTE = "\u00e9", "\u2192", "\U0001F600", "\u0301"
CHARACTERS = [E_ACUTE, ARROW, GRINNING, COMBINING_ACUTE]

# The pin button in the panel's bottom line, read off the page's layout.
PIN_BUTTON = (326, 441)


def differing_pixels(one, other):
    return sum(1 for i in range(0, len(one), 3) if one[i:i + 3] != other[i:i + 3])


class InsertionTest(harness.SharedSessionTestCase):
    """One desktop for the class; each test starts its own copy of Charvex with its own
    favourites, its own targets and tray watcher, and leaves the desktop as it found it."""

    def setUp(self):
        self.addCleanup(self.session.test_scope())
        self.watcher = targets.Watcher(self.session)

    def start(self, characters, insert_mode="type", config_home=None):
        state = None if config_home else targets.state_with_favourites(characters, insert_mode)
        charvex = self.session.start_charvex(config_home=config_home, state_json=state)
        charvex.panel()
        # The hotkey is grabbed before the tray item registers: a press before that would
        # reach the focused window instead, possibly a target.
        self.watcher.wait_item_of(charvex)
        return charvex

    def pick(self, charvex, index, keys="Return"):
        """Opens the panel over the focused window and picks favourite number `index`."""
        charvex.open_for_keys()
        self.pick_opened(index, keys)

    def pick_opened(self, index, keys="Return"):
        """Picks favourite number `index` in the open panel."""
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
            # Each pick is typed before the next hotkey press: held Ctrl+Alt of the next
            # press would otherwise change the keys still being typed.
            try:
                target.wait_text(expected)
            except AssertionError as failure:
                shown = "still shown" if charvex.panel_visible() else "hidden"
                raise AssertionError(f"pick {n} of {favourites[index]!r}, the panel {shown}: "
                                     f"{failure}; {charvex.stderr_text()!r}") from None
            charvex.wait_visible(False)
        expected_counts = {
            character: 100000 - 1000 * index
            + sum(1 for n in range(100) if (n * 7) % len(favourites) == index)
            for index, character in enumerate(favourites)}
        counts = charvex.state_once(lambda state: all(
            state["counts"].get(c) == n for c, n in expected_counts.items()))["counts"]
        for character, expected_count in expected_counts.items():
            self.assertEqual(counts[character], expected_count, character)

    def test_picks_wait_for_a_window_manager_that_gives_the_focus_back_late(self):
        charvex = self.start(["~", E_ACUTE])
        target = targets.start_cat_xterm(self.session, "late-focus-target")
        expected = ""
        for index, character in enumerate(["~", E_ACUTE]):
            target.focus()
            # Away from the target, so that no focus that follows the pointer finds it.
            self.session.move_pointer(self.session.width - 700, self.session.height - 500)
            charvex.open_for_keys()
            with self.session.window_manager_paused():
                self.pick_opened(index)
                # Past the focus delay: keys sent now would go to the hidden panel's frame.
                time.sleep(0.4)
            expected += character
            target.wait_text(expected)
            charvex.wait_visible(False)

    def test_a_target_that_reads_its_keys_late_gets_the_characters_of_spare_keys(self):
        # Characters that no key of the layout carries, typed on keycodes remapped for them.
        characters = [E_ACUTE, GRINNING, E_ACUTE]
        charvex = self.start(characters[:2])
        target = targets.start_cat_xterm(self.session, "late-target")
        expected = ""
        for character in characters:
            target.focus()
            charvex.open_for_keys()
            with target.paused():
                self.pick_opened(characters.index(character))
                charvex.wait_visible(False)
                # Well past the rest a remapped keycode has before it changes again.
                time.sleep(0.8)
            expected += character
            target.wait_text(expected)

    def test_a_target_stopped_for_six_seconds_still_gets_the_character_of_a_spare_key(self):
        charvex = self.start([E_ACUTE])
        target = targets.start_cat_xterm(self.session, "stopped-target")
        charvex.open_for_keys()
        with target.paused():
            self.pick_opened(0)
            charvex.wait_visible(False)
            # Far longer than any rest a remapped keycode has: it still carries "é" when
            # the target reads its key.
            time.sleep(6.0)
        target.wait_text(E_ACUTE)
        self.assertEqual(charvex.stderr_lines("charvex: insert failed"), [])

    def test_a_pick_the_focus_never_comes_back_to_is_left_on_the_clipboard_and_reported(self):
        charvex = self.start([E_ACUTE, "a"])
        target = targets.start_cat_xterm(self.session, "never-target")
        self.copy("before")
        target.focus()
        self.session.move_pointer(self.session.width - 700, self.session.height - 500)
        charvex.open_for_keys()
        line = f"charvex: insert failed: the focus did not come back; {E_ACUTE} is on the clipboard"
        with self.session.window_manager_paused():
            self.pick_opened(0)
            # The stopped window manager leaves the focus on the hidden panel's frame for
            # longer than the insertion waits for it.
            wait_until(lambda: charvex.stderr_lines("charvex: insert failed"), timeout=20.0,
                       what="the insertion to give up")
        self.assertEqual(charvex.stderr_lines("charvex: insert failed"), [line])
        self.assertEqual(self.clipboard(), E_ACUTE)
        # Nothing was typed anywhere, and the next pick arrives as ever.
        self.assertEqual(target.text(), "")
        target.focus()
        self.pick(charvex, 1)
        target.wait_text("a")

    def test_a_modifier_pressed_right_after_enter_changes_no_character(self):
        charvex = self.start(["a", "~"])
        target = targets.start_cat_xterm(self.session, "modifier-target")
        expected = ""
        # Control held from right after Enter until the character is in: longer than the
        # insertion waits for it to come up.
        for index, character in enumerate(["a", "~"]):
            with self.subTest("Control held", character=character):
                target.focus()
                charvex.open_for_keys()
                if index:
                    self.session.key("Right")
                self.session.run(["xdotool", "key", "Return", "keydown", "ctrl"], check=True)
                try:
                    expected += character
                    target.wait_text(expected)
                finally:
                    self.session.run(["xdotool", "keyup", "ctrl"], check=True)
                charvex.wait_visible(False)
        # The hotkey pressed while the insertion is under way (Control first, its letter
        # last): the character stays itself, and the panel opens once it is in.
        for delay in (0.02, 0.05, 0.083, 0.1, 0.12, 0.15):
            for index, character in enumerate(["a", "~"]):
                with self.subTest("the hotkey", delay=delay, character=character):
                    target.focus()
                    charvex.open_for_keys()
                    if index:
                        self.session.key("Right")
                    self.session.run(["xdotool", "key", "Return", "sleep", str(delay),
                                      "keydown", "ctrl", "sleep", "0.04", "keydown", "alt",
                                      "sleep", "0.04", "key", "u", "sleep", "0.04",
                                      "keyup", "alt", "keyup", "ctrl"], check=True)
                    expected += character
                    target.wait_text(expected)
                    charvex.wait_visible(True)
                    charvex.wait_focused()
                    self.session.key("Escape")
                    charvex.wait_visible(False)
        self.assertEqual(charvex.stderr_lines("charvex: insert failed"), [])

    def test_shift_enter_inserts_and_shows_the_panel_again_unchanged(self):
        charvex = self.start([ARROW, E_ACUTE])
        target = targets.start_cat_xterm(self.session, "keep-target")
        charvex.open_for_keys()
        first = charvex.selected_cell()
        self.session.key("Right")
        # The second cell selected: a page that started afresh would select the first.
        second = wait_until(lambda: (lambda cell: cell if cell not in (None, first) else None)(
            charvex.selected_cell()), what="the selection to move")
        before = charvex.grid_pixels()
        self.session.key("shift+Return")
        target.wait_text(E_ACUTE)
        charvex.wait_visible(True)
        charvex.wait_focused()
        # The same cells, the second still selected (painted anew, the rounded corners of
        # the selection may differ in a few blended pixels).
        wait_until(lambda: charvex.selected_cell() == second
                   and differing_pixels(charvex.grid_pixels(), before) < 40,
                   what="the grid as it was")

    def test_paste_mode_inserts_and_puts_the_previous_clipboard_text_back(self):
        charvex = self.start([GRINNING], insert_mode="paste")
        target = targets.start_gtk_entry(self.session, "paste-target")
        previous = "before \u2713"
        # xclip takes the clipboard in the background after its first process has ended.
        self.copy(previous)
        self.assertEqual(self.clipboard(), previous)
        target.focus()
        self.pick(charvex, 0)
        target.wait_text(GRINNING)
        wait_until(lambda: self.clipboard() == previous, timeout=3.0,
                   what="the previous clipboard text to come back")

    def test_a_modifier_held_through_a_paste_does_not_change_the_paste_key(self):
        # Alt held from right after Enter until the text is in, longer than the insertion
        # waits for it: Ctrl+V and Shift+Insert must not go out as Ctrl+Alt+V or
        # Alt+Shift+Insert, which neither target takes as a paste.
        charvex = self.start([GRINNING], insert_mode="paste")
        cases = [("GTK entry", targets.start_gtk_entry(self.session, "alt-paste-entry")),
                 ("xterm", targets.start_cat_xterm(self.session, "alt-paste-xterm"))]
        for name, target in cases:
            with self.subTest(target=name):
                target.focus()
                charvex.open_for_keys()
                self.session.run(["xdotool", "key", "Return", "keydown", "alt"], check=True)
                try:
                    target.wait_text(GRINNING)
                finally:
                    self.session.run(["xdotool", "keyup", "alt"], check=True)
                charvex.wait_visible(False)
        self.assertEqual(charvex.stderr_lines("charvex: insert failed"), [])

    def test_pin_mode_keeps_the_focus_in_the_target_while_clicks_insert(self):
        favourites = [ARROW, E_ACUTE, GRINNING]
        charvex = self.start(favourites)
        target = targets.start_cat_xterm(self.session, "pin-target", geometry="100x20+700+40")
        self.session.move_pointer(60, 60)
        charvex.open_for_keys()
        first = charvex.selected_cell()
        self.session.key("Right")
        second = wait_until(lambda: (lambda cell: cell if cell not in (None, first) else None)(
            charvex.selected_cell()), what="the selection to move")
        stride = second[0] - first[0]
        g = charvex.panel_geometry()
        self.session.click_at(g.x + PIN_BUTTON[0], g.y + PIN_BUTTON[1])
        wait_until(lambda: self.session.active_window() == target.window,
                   what="the focus to go back to the target")
        charvex.wait_visible(True)
        expected = ""
        for index in (2, 0, 1, 2):
            x = first[0] + index * stride + first[2] // 2
            y = first[1] + first[3] // 2
            self.session.click_at(x, y)
            expected += favourites[index]
            target.wait_text(expected)
            self.assertTrue(charvex.panel_visible())
            self.assertEqual(self.session.active_window(), target.window)
        # The hotkey hides the pinned panel and ends pin mode: the next opening takes the
        # focus again.
        self.session.key(harness.Charvex.HOTKEY)
        charvex.wait_visible(False)
        charvex.open_for_keys()
        self.session.key("Escape")
        charvex.wait_visible(False)
        self.assertEqual(target.text(), expected)

    def test_a_searched_pick_is_counted_and_leads_the_favourites_after_a_restart(self):
        charvex = self.start([])
        target = targets.start_cat_xterm(self.session, "count-target")
        # With no favourites the panel opens on the first sheet; search instead.
        charvex.open_for_keys()
        before = charvex.grid_pixels()
        self.session.type_text("snowman", delay_ms=0)
        wait_until(lambda: charvex.grid_pixels() != before, what="the search results")
        charvex.wait_grid_still()
        self.session.key("Return")
        wait_until(lambda: target.text() != "", what="the pick to arrive")
        picked = target.text()
        self.assertEqual(len(picked), 1, picked)
        self.assertIn("SNOWMAN", unicodedata.name(picked))
        self.assertEqual(charvex.state_once(lambda s: s["counts"] == {picked: 1})["counts"],
                         {picked: 1})
        charvex.stop()
        # Until the new copy has grabbed the hotkey, a press would reach the target.
        self.session.start_xterm("scratch", geometry="40x5+1500+900")
        again = self.start([], config_home=charvex.config_home)
        target.focus()
        self.pick(again, 0)
        target.wait_text(picked + picked)
        self.assertEqual(again.state_once(lambda s: s["counts"] == {picked: 2})["counts"],
                         {picked: 2})

    def test_searched_emoji_sequences_arrive_whole_and_in_the_chosen_skin_tone(self):
        cases = [
            # (query, what its first result inserts)
            ("thumbs up", "\U0001F44D\U0001F3FD"),
            ("flag germany", "\U0001F1E9\U0001F1EA"),
            # a ZWJ sequence takes the tone on its person
            ("woman technologist", "\U0001F469\U0001F3FD\u200D\U0001F4BB"),
        ]
        for insert_mode in ("type", "paste"):
            state = json.loads(targets.state_with_favourites([], insert_mode))
            state["settings"]["skin_tone"] = "medium"
            charvex = self.session.start_charvex(state_json=json.dumps(state))
            charvex.panel()
            self.watcher.wait_item_of(charvex)
            for what, start_target in [
                ("xterm", lambda: targets.start_cat_xterm(self.session, f"sequence-xterm-{insert_mode}")),
                ("GTK entry", lambda: targets.start_gtk_entry(self.session, f"sequence-entry-{insert_mode}")),
            ]:
                target = start_target()
                expected = ""
                for query, inserted in cases:
                    with self.subTest(insert_mode=insert_mode, target=what, query=query):
                        target.focus()
                        charvex.open_for_keys()
                        before = charvex.grid_pixels()
                        self.session.type_text(query, delay_ms=0)
                        wait_until(lambda: charvex.grid_pixels() != before, what="the search results")
                        charvex.wait_grid_still()
                        self.session.key("Return")
                        expected += inserted
                        target.wait_text(expected)
                        charvex.wait_visible(False)
            counts = {inserted: 2 for _, inserted in cases}
            self.assertEqual(charvex.state_once(lambda s: s["counts"] == counts)["counts"], counts)
            self.assertEqual(charvex.stderr_lines("charvex: insert failed"), [])
            charvex.stop()

    def test_paste_mode_never_puts_the_previous_text_over_a_newer_copy(self):
        # The xterm never reads the clipboard on Ctrl+V: the insertion waits its longest
        # for the text to be taken before it puts the previous one back.
        previous, newer = "before \u2713", "copied meanwhile \u2190"
        cases = [
            ("nobody copies meanwhile", None, previous),
            ("another program copies 0.4 s after the pick", 0.4, newer),
        ]
        charvex = self.start([GRINNING], insert_mode="paste")
        target = targets.start_cat_xterm(self.session, "restore-target")
        for what, copy_after, expected in cases:
            with self.subTest(what):
                self.copy(previous)
                target.focus()
                self.pick(charvex, 0)
                picked_at = time.monotonic()
                if copy_after is not None:
                    time.sleep(max(0.0, picked_at + copy_after - time.monotonic()))
                    self.copy(newer)
                # The restore comes at the latest 1.3 s after the pick (focus delay, settle
                # delay, the wait for the text to be taken); look well after that.
                time.sleep(max(0.0, picked_at + 3.0 - time.monotonic()))
                self.assertEqual(self.clipboard(), expected)
        self.assertEqual(charvex.stderr_lines("charvex: insert failed"), [])

    def test_quit_during_an_insertion_lets_it_finish(self):
        cases = [
            ("typing into an xterm", "type",
             lambda: targets.start_cat_xterm(self.session, "quit-type-target")),
            ("pasting into a GTK entry", "paste",
             lambda: targets.start_gtk_entry(self.session, "quit-paste-target")),
        ]
        for what, mode, start_target in cases:
            with self.subTest(what):
                keymap = self.session.run(["xmodmap", "-pke"], check=True)
                charvex = self.start([E_ACUTE], insert_mode=mode)
                target = start_target()
                service = self.watcher.wait_item_of(charvex)
                quit_call = ["gdbus", "call", "--session", "--dest", service, "--object-path",
                             "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
                             self.menu_item_id(service, "Quit"), "clicked", "<0>", "0"]
                target.focus()
                self.pick(charvex, 0)
                # The pick has reached the program: the insertion is under way.
                charvex.wait_visible(False)
                self.session.run(quit_call, check=True)
                self.assertEqual(charvex.process.wait(timeout=10), 0)
                target.wait_text(E_ACUTE)
                self.assertEqual(charvex.stderr_lines("charvex: insert failed"), [])
                # The spare keycode that carried "é" (no key of the layout has it) got its
                # empty map back before the program ended, quitting or not.
                self.assertEqual(self.session.run(["xmodmap", "-pke"], check=True), keymap)

    def menu_item_id(self, service, label):
        layout = self.session.run(["gdbus", "call", "--session", "--dest", service,
                                   "--object-path", "/MenuBar", "--method",
                                   "com.canonical.dbusmenu.GetLayout", "0", "--", "-1",
                                   "@as []"], check=True)
        match = re.search(rf"<\((\d+), \{{[^}}]*'label': <'{re.escape(label)}'>", layout)
        self.assertIsNotNone(match, layout)
        return match.group(1)

    def copy(self, text):
        """Another program copies the text: xclip owns CLIPBOARD until someone else does."""
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-loops", "0"],
                                 stdin=subprocess.PIPE, env=self.session.env())
        owner.communicate(text.encode(), timeout=5)
        wait_until(lambda: self.clipboard() == text, what="the copy to own the clipboard")

    def clipboard(self):
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.session.env(),
                                capture_output=True, timeout=5)
        return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else None


if __name__ == "__main__":
    unittest.main()
