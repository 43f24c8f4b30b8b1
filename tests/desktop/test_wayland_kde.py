"""The desktop portals on a KDE Plasma Wayland session (kwin_wayland --virtual with
xdg-desktop-portal-kde): the hotkey bound through GlobalShortcuts and its activation, and
text typed through RemoteDesktop into a Wayland-native window. The portal facilities run
in charvex-portal-probe, the program's own portal code without the panel.
"""

import json
import os
import pathlib
import select
import subprocess
import time
import unittest

import kde_session
from harness import REPO, SANITIZER_REPORT, charvex_binary, wait_until

PROBE = pathlib.Path(os.environ.get(
    "CHARVEX_PORTAL_PROBE",
    REPO / "build" / "dev" / "src" / "platform" / "linux" / "charvex-portal-probe"))
# Portal calls start services on first use (the frontend, KDE's backend); a sanitizer
# build of the probe beside other suites is slow too.
PORTAL_TIMEOUT = 60.0
# Qt's code of Ctrl+Alt+U (Qt::CTRL | Qt::ALT | Qt::Key_U), as kglobalaccel lists keys.
QT_CTRL_ALT_U = 0x04000000 | 0x08000000 | 0x55
COMPONENT = "/component/charvex_hotkey"


class Lines:
    """A program's standard output, read line by line with deadlines."""

    def __init__(self, stream):
        self.stream = stream
        self._buffer = b""

    def _read(self, timeout):
        if not select.select([self.stream], [], [], timeout)[0]:
            return None
        return os.read(self.stream.fileno(), 4096)

    def next_line(self, timeout=PORTAL_TIMEOUT):
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            piece = self._read(max(0.0, deadline - time.monotonic()))
            if piece is None:
                raise TimeoutError(f"no line within {timeout:.0f} s")
            if not piece:
                raise AssertionError("the program ended without a line")
            self._buffer += piece
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line.decode()

    def rest(self, timeout=PORTAL_TIMEOUT):
        """Every line until the program's output ends."""
        deadline = time.monotonic() + timeout
        while True:
            piece = self._read(max(0.0, deadline - time.monotonic()))
            if piece is None:
                raise TimeoutError(f"the output did not end within {timeout:.0f} s")
            if not piece:
                break
            self._buffer += piece
        lines, self._buffer = self._buffer.decode().splitlines(), b""
        return lines


class Probe:
    """charvex-portal-probe running in the session."""

    def __init__(self, session, *arguments):
        self.process = session.spawn("probe", [str(PROBE), *arguments],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = Lines(self.process.stdout)

    def next_line(self, timeout=PORTAL_TIMEOUT):
        return self.lines.next_line(timeout)

    def send(self, text):
        self.process.stdin.write((json.dumps(text) + "\n").encode())
        self.process.stdin.flush()

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


@unittest.skipIf(kde_session.missing_tools(),
                 f"not installed: {kde_session.missing_tools()} (scripts/setup.sh installs them)")
class KdePortalsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROBE.exists():
            raise unittest.SkipTest(f"{PROBE} is not built")
        cls.session = kde_session.KdeSession()
        cls.session.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def fail_with_logs(self, error):
        logs = "\n".join(f"--- {name}\n{self.session.log(name)[-3000:]}"
                         for name in ("probe", "dbus", "kwin"))
        raise AssertionError(f"{error}\n{logs}") from error

    def test_the_hotkey_is_bound_with_the_users_combination_and_kde_activates_it(self):
        probe = Probe(self.session, "shortcut", "Ctrl+Alt+U")
        try:
            self.assertEqual(probe.next_line(), "bound CTRL+ALT+U")
            # KDE's portal made the shortcut in kglobalaccel with the preferred trigger.
            infos = self.session.gdbus("org.kde.kglobalaccel", COMPONENT,
                                       "org.kde.kglobalaccel.Component.allShortcutInfos")
            self.assertIn("'open-panel'", infos)
            self.assertIn(str(QT_CTRL_ALT_U), infos)
            # kglobalaccel's own way to run a shortcut, as its key would: KDE reports an
            # activation alone, so the second one lets the first press go.
            expected = [["pressed"], ["released", "pressed"]]
            for lines in expected:
                self.session.gdbus("org.kde.kglobalaccel", COMPONENT,
                                   "org.kde.kglobalaccel.Component.invokeShortcut", "open-panel")
                self.assertEqual([probe.next_line() for _ in lines], lines)
        except (AssertionError, TimeoutError) as error:
            self.fail_with_logs(error)
        finally:
            probe.close()

    def test_text_typed_through_the_portal_arrives_in_a_wayland_native_entry(self):
        token_file = self.session.workdir / "remote-desktop.token"
        probe = Probe(self.session, "type", str(token_file))
        out = self.session.workdir / "entry.txt"
        try:
            # The session first: with it the seat has a keyboard, which the entry then binds.
            self.assertEqual(probe.next_line(), "started")
            self.session.start_entry(out)
            wait_until(lambda: pathlib.Path(str(out) + ".focus").exists(),
                       timeout=PORTAL_TIMEOUT, what="the entry to have the keyboard")
            typed = ""
            # KDE Plasma 5.27 types only the keysyms that its keyboard layout carries (us
            # here); others it drops, which the program's paste mode is for.
            for text in ["abc", " Hello, World!", " 0123456789 -=[];'\\,./`", ' ~!@#$%^&*()_+{}:"|<>?']:
                probe.send(text)
                self.assertEqual(probe.next_line(), "typed")
                typed += text
                wait_until(lambda: out.exists() and out.read_text() == typed,
                           timeout=PORTAL_TIMEOUT,
                           what=f"{typed!r} in the entry")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_logs(error)
        finally:
            probe.close()


class RemoteDesktopProtocolTest(unittest.TestCase):
    """Our side of the RemoteDesktop portal against the tests' own portal on a private bus:
    what the probe asks for, the keysyms it sends, and the restore token kept between
    starts, which KDE 5.27's portal never hands out."""

    def setUp(self):
        if not PROBE.exists():
            self.skipTest(f"{PROBE} is not built")
        self.session = kde_session.KdeSession(desktop=False)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.token_file = self.session.workdir / "config" / "remote-desktop.token"

    def run_probe(self, portal_token, text):
        """One start of the probe against a new portal that hands out `portal_token`;
        returns the portal's calls."""
        portal = self.session.spawn(
            "portal", [kde_session.SYSTEM_PYTHON, kde_session.__file__, "fake-remote-desktop",
                       portal_token], stdout=subprocess.PIPE)
        calls = Lines(portal.stdout)
        try:
            self.assertEqual(calls.next_line(), "serving")
            probe = Probe(self.session, "type", str(self.token_file))
            self.assertEqual(probe.next_line(), "started")
            probe.send(text)
            self.assertEqual(probe.next_line(), "typed")
            probe.close()
        finally:
            portal.terminate()
        lines = calls.rest()
        portal.wait(timeout=30)
        portal.stdout.close()
        return [json.loads(line) for line in lines]

    def test_the_keyboard_is_asked_for_once_and_its_restore_token_kept(self):
        first = self.run_probe("token-one", "a\u00e9\u2603\U0001F600\n")
        methods = [call["method"] for call in first]
        self.assertEqual(methods[:3], ["CreateSession", "SelectDevices", "Start"])
        select = first[1]["args"][1]
        self.assertEqual(select["types"], 1)  # the keyboard alone
        self.assertEqual(select["persist_mode"], 2)  # until the user takes it back
        self.assertNotIn("restore_token", select)
        # Each character's keysym pressed and released: Latin-1 as itself, the rest as
        # 0x1000000 + the code point, astral ones whole; a line end is Return.
        keys = [(call["args"][2], call["args"][3]) for call in first
                if call["method"] == "NotifyKeyboardKeysym"]
        expected = []
        for keysym in (0x61, 0xE9, 0x1002603, 0x101F600, 0xFF0D):
            expected += [(keysym, 1), (keysym, 0)]
        self.assertEqual(keys, expected)
        self.assertEqual(self.token_file.read_text(), "token-one\n")

        # The next start hands the kept token back, and keeps the new one it gets.
        second = self.run_probe("token-two", "b")
        self.assertEqual(second[1]["args"][1].get("restore_token"), "token-one")
        self.assertEqual(self.token_file.read_text(), "token-two\n")


@unittest.skipIf(kde_session.missing_tools(),
                 f"not installed: {kde_session.missing_tools()} (scripts/setup.sh installs them)")
class KdeProgramTest(unittest.TestCase):
    """The program itself on the KDE session, its panel an XWayland window."""

    def setUp(self):
        self.session = kde_session.KdeSession(xwayland=True)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)

    def stderr(self):
        return self.session.log("charvex")

    def panel_shown(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Charvex$"],
                               env=self.session.env(), capture_output=True, text=True)
        return found.returncode == 0 and found.stdout.strip() != ""

    def test_the_hotkey_from_the_shortcut_portal_opens_the_panel(self):
        program = self.session.spawn("charvex", [str(charvex_binary())])
        try:
            # The session's choice, said at start: the portals carry the hotkey and typing.
            wait_until(lambda: "charvex: typing: the desktop portal's remote control" in self.stderr(),
                       timeout=PORTAL_TIMEOUT, what="the channels on standard error")
            self.assertIn("charvex: hotkey: the desktop portal's global shortcuts", self.stderr())
            wait_until(self.component_has_shortcut, timeout=PORTAL_TIMEOUT,
                       what="the program's shortcut in kglobalaccel")
            self.assertFalse(self.panel_shown())
            self.session.gdbus("org.kde.kglobalaccel", COMPONENT,
                               "org.kde.kglobalaccel.Component.invokeShortcut", "open-panel")
            wait_until(self.panel_shown, timeout=PORTAL_TIMEOUT, what="the panel to show")
        except (AssertionError, TimeoutError) as error:
            raise AssertionError(f"{error}\n--- charvex\n{self.stderr()[-3000:]}") from error
        finally:
            if program.poll() is None:
                program.terminate()
                program.wait(timeout=30)
        self.assertIsNone(SANITIZER_REPORT.search(self.stderr()), self.stderr())

    def component_has_shortcut(self):
        try:
            return "'open-panel'" in self.session.gdbus(
                "org.kde.kglobalaccel", COMPONENT, "org.kde.kglobalaccel.Component.shortcutNames")
        except RuntimeError:
            return False


if __name__ == "__main__":
    unittest.main()
