"""A private X display with a wine virtual desktop, for driving the Windows program.

`WineSession` starts its own Xvfb, points the private wine prefix (WINEPREFIX, made by
wine_prefix.sh) at a virtual desktop of a known size, and stops every process it started
by its process id. The Windows side is looked at with charvex_win32_probe, and driven from
X with xdotool, as a user's keyboard and mouse would.

Why a virtual desktop: under wine on a bare X server, WM_HOTKEY arrives only while a wine
window has the X focus; the virtual desktop is one X window that keeps it.
"""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "desktop"))
from harness import start_xvfb, wait_until  # noqa: E402  (shared with the Linux tests)

DESKTOP_NAME = "charvex"
DESKTOP_WIDTH = 1280
DESKTOP_HEIGHT = 800

# Wine starts processes slowly on a busy machine.
START_TIMEOUT = 60.0


def required_path(variable):
    value = os.environ.get(variable)
    if not value:
        raise RuntimeError(f"{variable} is not set (ctest sets it; see tests/windows/CMakeLists.txt)")
    return pathlib.Path(value)


class WineSession:
    def __init__(self):
        self.display = None
        self.workdir = pathlib.Path(tempfile.mkdtemp(prefix="charvex-wine-"))
        self.probe_exe = required_path("CHARVEX_WIN32_PROBE")
        self._processes = []
        self._files = []
        self.desktop_window = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def env(self, **extra):
        env = dict(os.environ)
        if self.display:  # not yet while Xvfb starts
            env["DISPLAY"] = self.display
        env.setdefault("WINEDEBUG", "-all")
        env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        env.update(extra)
        return env

    def start(self):
        for tool in ("Xvfb", "xdotool", "xwininfo", "wine", "wineserver"):
            if shutil.which(tool) is None:
                raise RuntimeError(f"{tool} is not installed (scripts/setup.sh installs it)")
        required_path("WINEPREFIX")
        self.display = start_xvfb(self.spawn, 1440, 900)
        wait_until(lambda: self.run(["xdotool", "getmouselocation"]).returncode == 0,
                   what=f"Xvfb on {self.display}")
        # Every wine program of the prefix then opens in the one virtual desktop.
        reg = self.workdir / "desktop.reg"
        reg.write_text("REGEDIT4\n\n"
                       "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"
                       f"\"Desktop\"=\"{DESKTOP_NAME}\"\n\n"
                       "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"
                       f"\"{DESKTOP_NAME}\"=\"{DESKTOP_WIDTH}x{DESKTOP_HEIGHT}\"\n")
        self.run(["wine", "regedit", "/S", str(reg)], check=True)

    def stop(self):
        for process in reversed(self._processes):
            self._stop_process(process)
        self._processes.clear()
        # The prefix is this run's own: its server and services go with the display.
        subprocess.run(["wineserver", "-k"], env=self.env(), capture_output=True)
        for file in self._files:
            file.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    @staticmethod
    def _stop_process(process, grace=5.0):
        if process.poll() is not None:
            return
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def spawn(self, args, extra_env=None, **popen):
        popen.setdefault("stdout", subprocess.DEVNULL)
        popen.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(args, env=self.env(**(extra_env or {})), **popen)
        self._processes.append(process)
        return process

    def run(self, args, check=False, timeout=120, **extra_env):
        return subprocess.run(args, env=self.env(**extra_env), capture_output=True, text=True,
                              check=check, timeout=timeout)

    @staticmethod
    def windows_path(path):
        """A path of this machine as wine's programs see it (drive Z: is the root)."""
        return "Z:" + str(path).replace("/", "\\")

    def output_file(self, name):
        path = self.workdir / name
        file = open(path, "wb")
        self._files.append(file)
        return path, file

    # --- the Windows side -------------------------------------------------------------

    def probe(self, *args):
        result = self.run(["wine", str(self.probe_exe), *args])
        lines = [line for line in result.stdout.splitlines() if line.strip()]
        if result.returncode != 0 or not lines:
            raise RuntimeError(f"probe {' '.join(args)} failed: {result.stderr}")
        return json.loads(lines[-1])

    def start_target(self, title=None, topmost=False):
        """The probe's window with a text field, in front with the focus; with a title of
        its own, to tell several apart, and kept always on top when asked."""
        path, file = self.output_file("target.out" if title is None else f"target-{title}.out")
        extra = [title or "Charvex test target", "topmost"] if topmost else [title] if title else []
        process = self.spawn(["wine", str(self.probe_exe), "target", *extra], stdout=file)
        wait_until(lambda: "ready" in path.read_text(), timeout=START_TIMEOUT,
                   what="the target window")
        return process

    # --- the X side -------------------------------------------------------------------

    def find_desktop_window(self):
        """The X window of the virtual desktop, and its offset on the X screen."""
        if self.desktop_window is None:
            def find():
                out = self.run(["xdotool", "search", "--name",
                                f"^{DESKTOP_NAME} - Wine desktop$"]).stdout.split()
                return int(out[0]) if out else None
            self.desktop_window = wait_until(find, timeout=START_TIMEOUT,
                                             what="the wine virtual desktop")
        return self.desktop_window

    def desktop_origin(self):
        info = self.run(["xwininfo", "-id", str(self.find_desktop_window())]).stdout
        x = int(info.split("Absolute upper-left X:")[1].split()[0])
        y = int(info.split("Absolute upper-left Y:")[1].split()[0])
        return x, y

    def focus_desktop(self):
        """Gives the virtual desktop the X focus, so keys reach wine. Only when neither it
        nor one of its children (wine gives the active window's own X window the focus)
        has it: focusing the desktop again would take the keys from that window."""
        desktop = self.find_desktop_window()
        focused = self.run(["xdotool", "getwindowfocus"]).stdout.strip()
        children = self.run(["xwininfo", "-children", "-id", str(desktop)]).stdout
        inside = {str(desktop)} | {str(int(word, 16)) for word in children.split()
                                   if word.startswith("0x")}
        if focused not in inside:
            self.run(["xdotool", "windowfocus", "--sync", str(desktop)], check=True)

    def move_pointer(self, x, y):
        """Moves the X pointer to a point of the virtual desktop."""
        ox, oy = self.desktop_origin()
        self.run(["xdotool", "mousemove", "--sync", str(ox + x), str(oy + y)], check=True)

    def click(self, x, y, button=1):
        self.move_pointer(x, y)
        self.run(["xdotool", "click", str(button)], check=True)

    def key(self, *keys):
        self.focus_desktop()
        self.run(["xdotool", "key", *keys], check=True)


def brief_pause(seconds=0.3):
    time.sleep(seconds)
