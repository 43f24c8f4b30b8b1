"""The Windows installer (packaging/windows/charvex.nsi, built here with makensis from the
charvex.exe under test): its silent install into the prefix (the files, the Start-menu
shortcut, the uninstall entry and the Run value), the installed program started with the
fake runtime, and the silent uninstall, which asks the running copy to quit and leaves
nothing but the user's state.json."""

import json
import os
import pathlib
import subprocess
import time
import unittest

from wine_session import START_TIMEOUT, WineSession, required_path, wait_until

ROOT = pathlib.Path(__file__).resolve().parents[2]
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Charvex"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
FAKE_RUNTIME = os.environ.get("CHARVEX_FAKE_WEBVIEW2")


def webview2_loader(exe):
    """Microsoft's x64 loader from the SDK that the Windows build restored."""
    build = exe.parents[3]
    found = sorted(build.glob("webview2-sdk/packages/*/*/runtimes/win-x64/native/WebView2Loader.dll"))
    return found[-1] if found else None


class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.session = WineSession().__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)

    def folder(self, variable):
        """A folder of the prefix's user (%LOCALAPPDATA%, %APPDATA%): its Windows path, and
        the path here."""
        windows = self.session.run(["wine", "cmd", "/c", "echo", f"%{variable}%"]).stdout.strip()
        unix = self.session.run(["winepath", "-u", windows]).stdout.strip()
        return windows, pathlib.Path(unix)

    def reg_value(self, key, name):
        result = self.session.run(["wine", "reg", "query", key, "/v", name])
        for line in result.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == name:
                return parts[2]
        return None

    def key_exists(self, key):
        return self.session.run(["wine", "reg", "query", key]).returncode == 0

    def test_silent_install_run_and_uninstall(self):
        exe = required_path("CHARVEX_EXE")
        loader = webview2_loader(exe)
        if loader is None:
            self.skipTest("no WebView2 SDK was restored: the installer needs its loader")
        s = self.session
        made = subprocess.run([str(ROOT / "packaging" / "windows" / "make_setup.sh"), str(exe),
                               str(loader), str(s.workdir)], capture_output=True, text=True,
                              check=True)
        setup = pathlib.Path(made.stdout.strip().splitlines()[-1])

        (local_windows, local), (_, roaming) = self.folder("LOCALAPPDATA"), self.folder("APPDATA")
        installed = local / "Programs" / "Charvex"
        shortcut = roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Charvex.lnk"
        state = roaming / "dev.charvex.app" / "state.json"
        webview_data = local / "dev.charvex.app" / "WebView2"
        # The user's picks, and the runtime's data of an earlier run.
        state.parent.mkdir(parents=True, exist_ok=True)
        state.write_text('{"counts":{"\\u00e9":3}}')
        self.addCleanup(lambda: state.unlink(missing_ok=True))
        webview_data.mkdir(parents=True, exist_ok=True)
        (webview_data / "Local State").write_text("{}")

        started = time.monotonic()
        result = s.run(["wine", str(setup), "/S"], timeout=300)
        install_s = time.monotonic() - started
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        files = {p.name for p in installed.iterdir()}
        self.assertEqual(files, {"charvex.exe", "WebView2Loader.dll", "uninstall.exe"})
        self.assertEqual((installed / "charvex.exe").read_bytes(), exe.read_bytes())
        self.assertTrue(shortcut.exists())
        windows_exe = local_windows + "\\Programs\\Charvex\\charvex.exe"
        cases = [
            (UNINSTALL_KEY, "DisplayName", "Charvex"),
            (UNINSTALL_KEY, "UninstallString", f'"{windows_exe[:-len("charvex.exe")]}uninstall.exe"'),
            (RUN_KEY, "Charvex", f'"{windows_exe}"'),
        ]
        for key, name, expected in cases:
            with self.subTest(value=name):
                self.assertEqual(self.reg_value(key, name).lower(), expected.lower())

        # The installed program runs, with the fake runtime as on the road. The fake is laid
        # out for the program's own discovery of the runtime, not for Microsoft's loader
        # (which only a real Windows with the real runtime tries): the loader steps aside
        # while the program runs.
        loader_installed = installed / "WebView2Loader.dll"
        loader_aside = s.workdir / "WebView2Loader.dll"
        loader_installed.rename(loader_aside)
        env = {}
        if FAKE_RUNTIME:
            env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = s.windows_path(FAKE_RUNTIME)
        s.start_target()  # the virtual desktop, with a window in front
        stderr_path, stderr = s.output_file("installed.stderr")
        program = s.spawn(["wine", str(installed / "charvex.exe")], extra_env=env, stderr=stderr)
        wait_until(lambda: s.probe("panel").get("exists"), timeout=START_TIMEOUT,
                   what="the installed program's panel")
        self.assertTrue(s.probe("instance")["running"])
        loader_aside.rename(loader_installed)

        # The uninstaller asks it to quit, then removes everything but state.json. (It
        # runs from a copy of itself in the temporary folder, so its end is waited for.)
        started = time.monotonic()
        result = s.run(["wine", str(installed / "uninstall.exe"), "/S"], timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertEqual(program.wait(timeout=60), 0, stderr_path.read_text(errors="replace"))
        wait_until(lambda: not installed.exists(), timeout=120, what="the program's folder to go")
        uninstall_s = time.monotonic() - started
        self.assertFalse(shortcut.exists())
        self.assertFalse(self.key_exists(UNINSTALL_KEY))
        self.assertIsNone(self.reg_value(RUN_KEY, "Charvex"))
        self.assertFalse((local / "dev.charvex.app").exists())
        self.assertEqual(json.loads(state.read_text()), {"counts": {"é": 3}})
        print(f"installer {setup.stat().st_size / 1e6:.1f} MB; silent install {install_s:.1f} s, "
              f"silent uninstall with the running copy {uninstall_s:.1f} s")


if __name__ == "__main__":
    unittest.main()
