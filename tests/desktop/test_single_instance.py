"""One copy at a time: a later `charvex` hands over to the running copy (its panel opens at
the pointer, as the hotkey opens it) and ends with status 0; `charvex --quit` ends the
running copy with status 0; `--version` and `--help` answer without starting anything."""

import pathlib
import re
import subprocess
import unittest

import harness
import targets

ROOT = pathlib.Path(__file__).resolve().parents[2]
# A launch that hands over ends as soon as the running copy has taken its request.
LAUNCH_TIMEOUT = 30


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(charvex VERSION ([0-9.]+)", text).group(1)


class SingleInstanceTest(harness.SharedSessionTestCase):
    """One desktop for the class, a watcher for the tray, and a running copy per test."""

    def setUp(self):
        self.addCleanup(self.session.test_scope())

    def launch(self, charvex, *arguments):
        """Runs the program once more, as the same user (the same configuration folder),
        and returns how it ended."""
        env = self.session.env(XDG_CONFIG_HOME=str(charvex.config_home),
                               ASAN_OPTIONS="detect_leaks=0", UBSAN_OPTIONS=harness.UBSAN_OPTIONS)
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


if __name__ == "__main__":
    unittest.main()
