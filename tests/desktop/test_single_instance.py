"""One copy at a time: a later `charvex` hands over to the running copy (its panel opens at
the pointer, as the hotkey opens it) and ends with status 0; `charvex --toggle` opens the
running copy's panel or hides it, as a press of the hotkey does, and with no copy running
starts one with its panel open; `charvex --quit` ends the running copy with status 0; `--version` and `--help` answer without starting anything.
Without a session bus the copies find each other through a socket in $XDG_RUNTIME_DIR."""

import os
import pathlib
import re
import signal
import stat
import subprocess
import tempfile
import unittest

import harness
import targets

ROOT = pathlib.Path(__file__).resolve().parents[2]
# A launch that hands over ends as soon as the running copy has taken its request.
LAUNCH_TIMEOUT = 30


def without_session_bus(workdir):
    """The environment changes of a session without a bus: no address, and no dbus-launch
    (the package dbus-x11, which most systems lack) for GLib to start a bus of its own for
    the display, which nothing here would stop. (An address where no bus listens is no
    such session: WebKit's sandbox then fails to start the page.)"""
    tools = workdir / "no-dbus-launch"
    if not tools.exists():
        tools.mkdir()
        stub = tools / "dbus-launch"
        stub.write_text("#!/bin/sh\necho 'dbus-launch: not installed' >&2\nexit 1\n")
        stub.chmod(0o755)
    return {"DBUS_SESSION_BUS_ADDRESS": None,
            "PATH": f"{tools}{os.pathsep}{os.environ.get('PATH', '')}"}


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(charvex VERSION ([0-9.]+)", text).group(1)


class SingleInstanceTest(harness.SharedSessionTestCase):
    """One desktop for the class, a watcher for the tray, and a running copy per test."""

    def setUp(self):
        self.addCleanup(self.session.test_scope())

    def launch(self, charvex, *arguments, env=None):
        """Runs the program once more, as the same user (the same configuration folder),
        and returns how it ended. `env` changes its environment as it does start_charvex's."""
        full_env = self.session.env(XDG_CONFIG_HOME=str(charvex.config_home),
                                    ASAN_OPTIONS="detect_leaks=0",
                                    UBSAN_OPTIONS=harness.UBSAN_OPTIONS)
        for name, value in (env or {}).items():
            if value is None:
                full_env.pop(name, None)
            else:
                full_env[name] = value
        env = full_env
        return subprocess.run([str(harness.charvex_binary()), *arguments], env=env,
                              capture_output=True, text=True, timeout=LAUNCH_TIMEOUT)

    def running_copy(self):
        watcher = targets.Watcher(self.session)
        charvex = self.session.start_charvex()
        watcher.wait_item_of(charvex)
        return watcher, charvex

    def test_a_second_launch_opens_the_running_copys_panel_and_ends(self):
        watcher, charvex = self.running_copy()
        self.session.move_pointer(300, 200)
        second = self.launch(charvex)
        self.assertEqual((second.returncode, second.stderr), (0, ""))
        charvex.wait_visible(True)
        geometry = charvex.panel_geometry()
        self.assertEqual((geometry.x, geometry.y), (312, 212))
        # Still one copy: one tray item, one panel, and the first copy runs on.
        self.assertEqual(len(watcher.items()), 1)
        self.assertEqual(len(self.session.panel_windows()), 1)
        self.assertTrue(charvex.alive())
        self.assertEqual(charvex.error_lines(), [])

    def test_toggle_opens_the_running_copys_panel_and_the_next_toggle_hides_it(self):
        watcher, charvex = self.running_copy()
        self.session.move_pointer(300, 200)
        opening = self.launch(charvex, "--toggle")
        self.assertEqual((opening.returncode, opening.stderr), (0, ""))
        charvex.wait_visible(True)
        geometry = charvex.panel_geometry()
        self.assertEqual((geometry.x, geometry.y), (312, 212))
        hiding = self.launch(charvex, "--toggle")
        self.assertEqual((hiding.returncode, hiding.stderr), (0, ""))
        charvex.wait_visible(False)
        self.assertEqual(len(watcher.items()), 1)
        self.assertTrue(charvex.alive())
        self.assertEqual(charvex.error_lines(), [])

    def test_toggle_with_no_copy_running_starts_one_with_its_panel_open(self):
        self.session.move_pointer(300, 200)
        charvex = self.session.start_charvex(arguments=["--toggle"])
        charvex.wait_visible(True)
        geometry = charvex.panel_geometry()
        self.assertEqual((geometry.x, geometry.y), (312, 212))
        # It is the running copy: the next toggle hides its panel.
        hiding = self.launch(charvex, "--toggle")
        self.assertEqual((hiding.returncode, hiding.stderr), (0, ""))
        charvex.wait_visible(False)
        self.assertTrue(charvex.alive())
        self.assertEqual(charvex.error_lines(), [])

    def test_quit_ends_the_running_copy_with_status_zero(self):
        _, charvex = self.running_copy()
        quit_launch = self.launch(charvex, "--quit")
        self.assertEqual((quit_launch.returncode, quit_launch.stderr), (0, ""))
        # --quit returns once the running copy has gone.
        self.assertFalse(charvex.alive())
        self.assertEqual(charvex.process.wait(timeout=10), 0)
        # Nothing runs now: asking again is no failure, and the next launch runs.
        self.assertEqual(self.launch(charvex, "--quit").returncode, 0)

    def test_version_and_help_answer_without_starting(self):
        _, charvex = self.running_copy()
        cases = [
            (["--version"], 0, f"charvex {project_version()}\n", ""),
            (["--help"], 0, None, ""),
            (["--nonsense"], 2, "", "charvex: unknown option --nonsense; see charvex --help\n"),
        ]
        for arguments, status, out, err in cases:
            with self.subTest(arguments=arguments):
                result = self.launch(charvex, *arguments)
                self.assertEqual((result.returncode, result.stderr), (status, err))
                if out is not None:
                    self.assertEqual(result.stdout, out)
        self.assertIn("--quit", self.launch(charvex, "--help").stdout)
        # None of them reached the running copy.
        self.assertFalse(charvex.panel_visible())
        self.assertTrue(charvex.alive())


class WithoutSessionBusTest(harness.SharedSessionTestCase):
    """Copies started where no session bus answers: they meet at the socket in the runtime
    folder, or, with no runtime folder either, run side by side as before."""

    def setUp(self):
        self.addCleanup(self.session.test_scope())
        self.runtime = pathlib.Path(tempfile.mkdtemp(prefix="runtime-", dir=self.session.workdir))
        self.runtime.chmod(0o700)
        self.env = {**without_session_bus(self.session.workdir),
                    "XDG_RUNTIME_DIR": str(self.runtime)}

    launch = SingleInstanceTest.launch

    def start(self, env=None, config_home=None):
        charvex = self.session.start_charvex(env=env or self.env, config_home=config_home)
        charvex.panel()  # made at start, after the copy has claimed its socket
        return charvex

    def test_a_second_launch_opens_the_running_copys_panel_and_quit_ends_it(self):
        charvex = self.start()
        socket = self.runtime / "dev.charvex.app.socket"
        self.assertTrue(stat.S_ISSOCK(socket.lstat().st_mode))
        self.assertEqual(stat.S_IMODE(socket.lstat().st_mode), 0o600)
        self.session.move_pointer(300, 200)
        second = self.launch(charvex, env=self.env)
        self.assertEqual((second.returncode, second.stderr), (0, ""))
        charvex.wait_visible(True)
        geometry = charvex.panel_geometry()
        self.assertEqual((geometry.x, geometry.y), (312, 212))
        self.assertEqual(len(self.session.panel_windows()), 1)
        self.assertTrue(charvex.alive())

        quit_launch = self.launch(charvex, "--quit", env=self.env)
        self.assertEqual((quit_launch.returncode, quit_launch.stderr), (0, ""))
        self.assertFalse(charvex.alive())
        self.assertEqual(charvex.process.wait(timeout=10), 0)
        self.assertEqual(charvex.error_lines(), [])
        # It took its socket along.
        self.assertFalse(os.path.lexists(socket))

    def test_the_socket_of_a_killed_copy_is_replaced_by_the_next_copy(self):
        killed = self.start()
        killed.process.send_signal(signal.SIGKILL)
        killed.process.wait(timeout=10)
        self.session.stop_process(killed.process)
        self.assertTrue(os.path.lexists(self.runtime / "dev.charvex.app.socket"))

        charvex = self.start(config_home=killed.config_home)
        self.session.move_pointer(300, 200)
        later = self.launch(charvex, env=self.env)
        self.assertEqual((later.returncode, later.stderr), (0, ""))
        charvex.wait_visible(True)
        self.assertTrue(charvex.alive())
        self.assertEqual(charvex.error_lines(), [])

    def test_with_no_runtime_folder_either_a_second_copy_runs_beside_the_first(self):
        env = {**without_session_bus(self.session.workdir), "XDG_RUNTIME_DIR": None}
        first = self.start(env=env)
        second = self.start(env=env, config_home=first.config_home)
        self.assertTrue(first.alive())
        self.assertTrue(second.alive())
        self.assertEqual(len(self.session.panel_windows()), 2)
        # The second copy finds the hotkey taken by the first and says so, as it always has.
        harness.wait_until(lambda: second.stderr_lines("charvex: could not register "),
                           what="the second copy's line about the hotkey")
        # Each says that it could not make sure it runs alone.
        for copy in (first, second):
            self.assertEqual(len(copy.stderr_lines("charvex: cannot make sure that only one copy runs (")), 1)
        self.assertEqual([line for line in first.error_lines()
                          if not line.startswith("charvex: cannot make sure that only one copy runs (")], [])


if __name__ == "__main__":
    unittest.main()
