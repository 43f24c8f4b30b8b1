"""Failures the user must know about reach a notification server on the session bus (a
fake one of ours, fake_notifications.py), once a minute at most for each kind, while their
line on standard error is written every time: a hotkey that another X client holds, saves
to a state file that a folder stands in for, and a panel page whose web process dies more
often than it is started again."""

import json
import os
import signal
import unittest

import harness
import targets
from harness import wait_until
from test_web_process import web_processes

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
VIEW_SUMMARY = "The Charvex panel stopped working"
LOST_LINE_END = "; the panel page is reloaded when the panel next opens"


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

    def test_a_page_that_cannot_be_brought_back_is_told_beside_its_line(self):
        session = self.session
        xterm = session.start_xterm("charvex-target")
        charvex = session.start_charvex()
        charvex.open_by_hotkey()
        charvex.wait_page_painted()
        session.key("Escape")
        charvex.wait_visible(False)
        pid = charvex.process.pid

        def ended_lines():
            return charvex.stderr_lines("charvex: the web process ended")

        # The page is loaded again a few times a minute: its web process is killed, once
        # the reloaded page answers, until the program gives up on it for now (a slow
        # machine may take more than the limit's count).
        for crash in range(1, 11):
            before = wait_until(lambda: web_processes(pid), what="the web process")
            for process in before:
                os.kill(process, signal.SIGKILL)
            wait_until(lambda: not set(before) & set(web_processes(pid)),
                       what="the killed web process to go")
            wait_until(lambda: len(ended_lines()) == crash,
                       what="the line of the ended web process")
            if ended_lines()[-1].endswith(LOST_LINE_END):
                break
            # The reloaded page answers: a query typed at once changes the grid.
            session.activate(xterm)
            charvex.open_for_keys()
            grid = charvex.grid_pixels()
            session.type_text("qqqqzzzz")
            wait_until(lambda: charvex.grid_pixels() != grid, what="the search to change the grid")
            session.key("Escape")
            charvex.wait_visible(False)
        self.assertTrue(ended_lines()[-1].endswith(LOST_LINE_END), ended_lines())
        notice = self.server.wait_shown(VIEW_SUMMARY)[0]
        self.assertEqual(notice["body"], "Its page failed again and again: open the panel again "
                         "in a minute, or quit Charvex from its tray icon and start it again")
        self.assertTrue(charvex.alive())


if __name__ == "__main__":
    unittest.main()
