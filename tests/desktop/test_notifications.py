"""Failures the user must know about reach a notification server on the session bus (a
fake one of ours, fake_notifications.py), once a minute at most for each kind, while their
line on standard error is written every time: a hotkey that another X client holds, and
saves to a state file that a folder stands in for."""

import json
import unittest

import harness
import targets
from harness import wait_until

TAKEN_LINE = ("charvex: could not register Ctrl+Alt+U: the key combination is already taken "
              "by another application")
HOTKEY_NOTICE = {
    "summary": "Ctrl+Alt+U does not open Charvex",
    "body": ("The key combination is already taken by another application: open Charvex from "
             "its tray icon and choose another hotkey in its settings"),
}
NO_TRAY_SUMMARY = "Charvex has no tray icon"
SAVE_LINE_PREFIX = "charvex: could not save state.json: "
SAVE_SUMMARY = "Charvex could not save your settings"


class NotificationServer:
    """fake_notifications.py on the session's bus; `shown` are the Notify calls it got."""

    def __init__(self, session):
        self.log = harness.numbered_path(session.workdir, "notifications", ".log")
        self._out = open(self.log, "w")
        session._files.append(self._out)
        session.spawn("notifications", [targets.SYSTEM_PYTHON,
                                        str(harness.HERE / "fake_notifications.py")],
                      stdout=self._out)
        wait_until(lambda: "serving" in self.log.read_text(), what="the notification server")

    def shown(self, summary=None):
        lines = self.log.read_text().splitlines()
        calls = [json.loads(line) for line in lines if line.startswith("{")]
        return [c for c in calls if summary is None or c["summary"] == summary]

    def wait_shown(self, summary, timeout=harness.WINDOW_TIMEOUT):
        return wait_until(lambda: self.shown(summary), timeout=timeout,
                          what=f'the notification "{summary}"')


class NotificationTest(harness.SharedSessionTestCase):
    def setUp(self):
        self.addCleanup(self.session.test_scope())
        self.server = NotificationServer(self.session)

    def test_a_hotkey_another_program_holds_is_told_once_and_on_standard_error(self):
        grabbed = harness.numbered_path(self.session.workdir, "grabber", ".out")
        with open(grabbed, "w") as out:
            self.session.spawn("grabber", [targets.SYSTEM_PYTHON,
                                           str(harness.HERE / "key_grabber.py"), "u",
                                           "control,mod1"], stdout=out)
        wait_until(lambda: "grabbed" in grabbed.read_text(), what="the other client's grab")
        # No tray on this desktop: its notification, which start-up asks for after the
        # hotkey's, marks the point by which the hotkey's has come, once or more.
        charvex = self.session.start_charvex()
        self.server.wait_shown(NO_TRAY_SUMMARY, timeout=harness.START_TIMEOUT)
        self.assertEqual(charvex.stderr_lines("charvex: could not register"), [TAKEN_LINE])
        shown = self.server.shown(HOTKEY_NOTICE["summary"])
        self.assertEqual(len(shown), 1, self.server.shown())
        notice = shown[0]
        self.assertEqual({key: notice[key] for key in HOTKEY_NOTICE}, HOTKEY_NOTICE)
        self.assertEqual(notice["app_name"], "Charvex")
        self.assertEqual(notice["app_icon"], "dev.charvex.app")
        self.assertEqual(notice["hints"].get("desktop-entry"), "dev.charvex.app")
        self.assertTrue(charvex.alive())

    def test_saves_that_fail_twice_within_a_minute_are_told_once_and_each_has_its_line(self):
        watcher = targets.Watcher(self.session)
        charvex = self.session.start_charvex(
            state_json=targets.state_with_favourites(["\u00e9", "\u00df"]))
        state = charvex.state_path
        watcher.wait_item_of(charvex)
        # Read at start; from now on a folder stands where the file goes: every save fails,
        # and the program never moves a folder aside.
        state.unlink()
        state.mkdir()
        charvex.open_by_hotkey()
        charvex.wait_page_painted()

        def save_lines():
            return charvex.stderr_lines(SAVE_LINE_PREFIX)

        # A copy counts as a pick, which is saved.
        self.session.key("ctrl+c")
        wait_until(lambda: len(save_lines()) == 1, what="the line of the failed save")
        self.server.wait_shown(SAVE_SUMMARY)
        # A save that works in between ends the run of failures: the next one has its line.
        state.rmdir()
        self.session.key("ctrl+c")
        wait_until(state.is_file, what="the save that works")
        state.unlink()
        state.mkdir()
        self.session.key("ctrl+c")
        wait_until(lambda: len(save_lines()) == 2, what="the line of the second failed save")
        # The tray going away is told after the second save's notification would have been
        # asked for: once it is there, that one would be too.
        self.session.stop_process(watcher.process)
        self.server.wait_shown(NO_TRAY_SUMMARY)
        shown = self.server.shown(SAVE_SUMMARY)
        self.assertEqual(len(shown), 1, self.server.shown())
        self.assertIn(f"make sure {state} can be written", shown[0]["body"])


if __name__ == "__main__":
    unittest.main()
