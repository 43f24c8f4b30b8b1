"""Charvex on sway (wlroots), headless, with XWayland: `charvex --toggle` and a `bindsym`
shortcut that runs it open and hide the panel; picks typed through the compositor's virtual
keyboard arrive in Wayland-native applications (foot, a GTK entry on GDK's Wayland backend),
astral characters included; standard error says which channel each facility uses."""

import os
import shutil
import subprocess
import unittest

import harness
import sway
import targets
from harness import wait_until

CHARACTERS = ["a", "\u00e9", "\u2603", "\U0001F600"]
WINDOW_TIMEOUT = 30


def readable_by(path, user):
    """Whether `user` can read the file and reach it (every folder above it searchable)."""
    result = subprocess.run(["setpriv", f"--reuid={user}", f"--regid={sway.GROUP}",
                             "--clear-groups", "test", "-r", str(path)])
    return result.returncode == 0


class SwayTest(unittest.TestCase):
    """One sway for the class, with a shortcut bound to `charvex --toggle`; each test starts
    its own copy of Charvex and its own targets inside it."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("sway") is None:
            raise unittest.SkipTest("sway is not installed (scripts/setup.sh installs it)")
        cls.sway = sway.Sway()
        # The program and the entry's script run as the compositor's user: where the build
        # lies in a folder that user cannot reach (a clone under /root), they run from
        # copies in the compositor's folder.
        cls.charvex = cls.reachable(harness.charvex_binary().resolve())
        cls.entry_script = cls.reachable(harness.HERE / "gtk_entry_target.py")
        cls.sway.bind(f"bindsym Ctrl+Alt+u exec {cls.charvex} --toggle")
        try:
            cls.sway.start()
        except BaseException:
            cls.sway.stop()
            raise

    @classmethod
    def reachable(cls, path):
        if os.geteuid() != 0 or readable_by(path, sway.USER):
            return path
        copy = cls.sway.workdir / path.name
        shutil.copy2(path, copy)
        copy.chmod(0o755)
        return copy

    @classmethod
    def tearDownClass(cls):
        cls.sway.stop()

    def setUp(self):
        self.config_home = self.sway.home / f"config-{self._testMethodName}"
        (self.config_home / "dev.charvex.app").mkdir(parents=True)
        (self.config_home / "dev.charvex.app" / "state.json").write_text(
            targets.state_with_favourites(CHARACTERS))
        for path in (self.config_home, self.config_home / "dev.charvex.app",
                     self.config_home / "dev.charvex.app" / "state.json"):
            self.sway.give(path)
        self.stderr_path = self.sway.home / f"charvex-{self._testMethodName}.stderr"
        # Run last to first: the output, the copy's end, then its sanitizers' word.
        self.addCleanup(self.check_no_sanitizer_report)
        self.addCleanup(self.quit_charvex)
        self.addCleanup(self.show_stderr)

    def check_no_sanitizer_report(self):
        reports = [line for line in self.stderr_text().splitlines()
                   if harness.SANITIZER_REPORT.search(line)]
        self.assertEqual(reports, [], "the program printed a sanitizer report")

    def show_stderr(self):
        """The program's standard error, in the test's output: the folder goes with sway."""
        text = self.stderr_text()
        if text:
            print(f"\n--- charvex's standard error in {self._testMethodName}:\n{text}", flush=True)

    def charvex_command(self, *arguments):
        return (f"env ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS={harness.UBSAN_OPTIONS} "
                f"XDG_CONFIG_HOME={self.config_home} {self.charvex} {' '.join(arguments)}")

    def start_charvex(self):
        self.sway.exec(f"{self.charvex_command()} 2> {self.stderr_path}")
        wait_until(lambda: "panel placement" in self.stderr_text(), timeout=WINDOW_TIMEOUT,
                   what="charvex to start")

    def quit_charvex(self):
        self.sway.run(["env", f"XDG_CONFIG_HOME={self.config_home}", str(self.charvex), "--quit"])

    def stderr_text(self):
        return self.stderr_path.read_text(errors="replace") if self.stderr_path.exists() else ""

    def panel(self):
        return next((w for w in self.sway.windows() if w.get("name") == "Charvex"
                     and w.get("visible")), None)

    def wait_panel_shown(self):
        """Until the panel is shown with the focus and its page painted: keys then reach it."""
        panel = wait_until(self.panel, timeout=WINDOW_TIMEOUT, what="the panel to show")
        self.sway.wait_focused(lambda w: w["id"] == panel["id"], "the panel to have the focus")
        window = panel["window"]
        wait_until(lambda: self.sway.x_focus() == window, timeout=WINDOW_TIMEOUT,
                   what="XWayland's focus in the panel")
        wait_until(lambda: self.sway.x_window_colours(window) > 20, timeout=WINDOW_TIMEOUT,
                   what="the panel's page to paint")

    def wait_panel_hidden(self):
        wait_until(lambda: self.panel() is None, timeout=WINDOW_TIMEOUT, what="the panel to hide")

    def toggle(self):
        result = self.sway.run(["env", f"XDG_CONFIG_HOME={self.config_home}", str(self.charvex),
                                "--toggle"])
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def error_lines(self):
        return [line for line in self.stderr_text().splitlines() if line.startswith("charvex: ")]

    def test_the_channels_of_the_session_are_said_at_start(self):
        self.start_charvex()
        lines = self.stderr_text().splitlines()
        self.assertIn("charvex: typing: the compositor's virtual keyboard (zwp_virtual_keyboard_v1)",
                      lines)
        hotkey = [line for line in lines if line.startswith("charvex: hotkey: ")]
        self.assertEqual(len(hotkey), 1)
        self.assertIn("charvex --toggle", hotkey[0])
        self.assertIn("bindsym", hotkey[0])

    def test_toggle_and_the_bound_shortcut_open_and_hide_the_panel(self):
        self.start_charvex()
        self.toggle()
        self.wait_panel_shown()
        self.toggle()
        self.wait_panel_hidden()
        # The shortcut sway runs the command for, pressed on a keyboard of the seat.
        self.sway.wtype("-M", "ctrl", "-M", "alt", "u", "-m", "alt", "-m", "ctrl")
        self.wait_panel_shown()
        self.sway.wtype("-M", "ctrl", "-M", "alt", "u", "-m", "alt", "-m", "ctrl")
        self.wait_panel_hidden()
        self.assertNotIn("insert failed", self.stderr_text())

    def test_with_no_copy_running_toggle_starts_one_with_its_panel_open(self):
        self.sway.exec(f"{self.charvex_command('--toggle')} 2> {self.stderr_path}")
        self.wait_panel_shown()
        self.toggle()
        self.wait_panel_hidden()

    def start_foot(self, name):
        out = self.sway.home / f"{name}.out"
        # Raw mode: each character reaches cat, and the file, as it is typed.
        self.sway.exec(f"foot --app-id {name} sh -c 'stty raw -echo; exec cat > {out}'")
        return name, out

    def start_gtk_entry(self, name):
        out = self.sway.home / f"{name}.out"
        self.sway.exec(f"env GDK_BACKEND=wayland {harness.SYSTEM_PYTHON} "
                       f"{self.entry_script} {name} {out}")
        return name, out

    def test_picks_arrive_in_wayland_native_applications(self):
        self.start_charvex()
        cases = [("foot", lambda: self.start_foot("foot-target")),
                 ("GTK entry", lambda: self.start_gtk_entry("entry-target"))]
        for what, start_target in cases:
            name, out = start_target()
            target = self.sway.wait_focused(
                lambda w: name in (w.get("app_id"), w.get("name")), f"{what} to have the focus")
            self.assertIsNone(target.get("window"), f"{what} runs on Wayland, not XWayland")
            expected = ""
            for index, character in enumerate(CHARACTERS):
                with self.subTest(target=what, character=f"U+{ord(character):04X}"):
                    self.toggle()
                    self.wait_panel_shown()
                    self.sway.x_key(*(["Right"] * index), "Return")
                    expected += character
                    wait_until(lambda: out.exists() and out.read_text(errors="replace") == expected,
                               timeout=WINDOW_TIMEOUT, what=f"{expected!r} in {what}")
                    self.wait_panel_hidden()
        self.assertEqual([line for line in self.error_lines() if "insert failed" in line], [])


if __name__ == "__main__":
    unittest.main()
