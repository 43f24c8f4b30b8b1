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


class Probe:
    """charvex-portal-probe running in the session, read line by line."""

    def __init__(self, session, *arguments):
        self.process = session.spawn("probe", [str(PROBE), *arguments],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self._buffer = b""

    def next_line(self, timeout=PORTAL_TIMEOUT):
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise TimeoutError(f"the probe said nothing within {timeout:.0f} s")
            piece = os.read(self.process.stdout.fileno(), 4096)
            if not piece:
                raise AssertionError(f"the probe ended with status {self.process.wait()}")
            self._buffer += piece
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line.decode()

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
