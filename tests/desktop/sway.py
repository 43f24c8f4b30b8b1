"""A headless sway for the Wayland tests, with XWayland. sway refuses to run as root, and CI
runs as root: then the compositor and everything inside it run as an unprivileged user
(nobody), with a runtime folder and a home of that user's and a private D-Bus that activates
nothing from the machine. The program and the build folder must be readable by that user.

    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c CONFIG
"""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time

import harness
from harness import wait_until

USER, GROUP = "nobody", "nogroup"
START_TIMEOUT = 60

CONFIG = """xwayland enable
output HEADLESS-1 resolution 1280x800 position 0 0
focus_on_window_activation focus
default_border none
{bindings}
"""


class Sway:
    """One compositor: start() it, stop() it."""

    def __init__(self):
        self.workdir = pathlib.Path(tempfile.mkdtemp(prefix="charvex-sway-"))
        self.workdir.chmod(0o755)
        self.as_root = os.geteuid() == 0
        self.runtime = self.workdir / "runtime"
        self.home = self.workdir / "home"
        for folder in (self.runtime, self.home):
            folder.mkdir()
            self.give(folder)
        self.runtime.chmod(0o700)
        self.config = self.workdir / "config"
        self.bindings = []
        self.bus_config = self.workdir / "bus.conf"
        services = self.workdir / "services"
        services.mkdir()
        self.bus_config.write_text(harness.BUS_CONFIG.format(services=services))
        self.bus_config.chmod(0o644)
        self._processes = []
        self.socket = None
        self.display = None

    def give(self, path):
        """Makes the path the unprivileged user's."""
        if self.as_root:
            shutil.chown(path, USER, GROUP)

    def command(self, args):
        """The command line that runs `args` as the compositor's user."""
        prefix = (["setpriv", f"--reuid={USER}", f"--regid={GROUP}", "--clear-groups"]
                  if self.as_root else [])
        return prefix + [str(a) for a in args]

    def env(self, **extra):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "HOME": str(self.home), "XDG_RUNTIME_DIR": str(self.runtime),
               "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime / 'bus'}"}
        if self.socket:
            env.update(WAYLAND_DISPLAY="wayland-1", SWAYSOCK=str(self.socket))
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def spawn(self, args, env, log):
        out = open(self.workdir / log, "wb")
        process = subprocess.Popen(self.command(args), env=env, stdout=out, stderr=out,
                                   start_new_session=True)
        out.close()
        self._processes.append(process)
        return process

    def bind(self, line):
        """Adds a line (a bindsym) to the configuration, before start()."""
        self.bindings.append(line)

    def start(self):
        self.config.write_text(CONFIG.format(bindings="\n".join(self.bindings)))
        self.config.chmod(0o644)
        self.spawn(["dbus-daemon", f"--config-file={self.bus_config}", "--nofork",
                    f"--address=unix:path={self.runtime / 'bus'}"], self.env(), "dbus.log")
        wait_until(lambda: (self.runtime / "bus").exists(), timeout=START_TIMEOUT,
                   what="the private D-Bus")
        self.spawn(["sway", "-c", self.config],
                   self.env(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                            WLR_RENDERER="pixman"), "sway.log")
        self.socket = wait_until(lambda: next(self.runtime.glob("sway-ipc.*.sock"), None),
                                 timeout=START_TIMEOUT, what="sway's socket")
        wait_until(lambda: self.run(["swaymsg", "-t", "get_version"]).returncode == 0,
                   timeout=START_TIMEOUT, what="sway to answer")
        # XWayland's display, as sway hands it to the programs it starts.
        display_file = self.home / "display"
        self.exec(f"echo $DISPLAY > {display_file}")
        self.display = wait_until(
            lambda: display_file.exists() and display_file.read_text().strip(),
            timeout=START_TIMEOUT, what="XWayland's display")
        wait_until(lambda: self.run(["xprop", "-root", "-len", "0", "_NET_SUPPORTED"]).returncode == 0,
                   timeout=START_TIMEOUT, what=f"XWayland on {self.display}")

    def run(self, args, **extra_env):
        return subprocess.run(self.command(args), env=self.env(**extra_env),
                              capture_output=True, text=True, timeout=60)

    def exec(self, command):
        """Starts a shell command inside sway, as its own bindings would."""
        result = self.run(["swaymsg", "exec", command])
        if result.returncode != 0:
            raise RuntimeError(f"swaymsg exec failed: {result.stdout}{result.stderr}")

    def windows(self):
        """Every window in sway's tree, as sway describes it."""
        tree = json.loads(self.run(["swaymsg", "-t", "get_tree"]).stdout)
        found, todo = [], [tree]
        while todo:
            node = todo.pop()
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            todo.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return found

    def focused(self):
        return next((w for w in self.windows() if w.get("focused")), None)

    def wait_focused(self, predicate, what, timeout=30):
        return wait_until(lambda: (lambda w: w if w and predicate(w) else None)(self.focused()),
                          timeout=timeout, what=what)

    def x_focus(self):
        """The X window that has XWayland's input focus, as a number (0: none)."""
        result = self.run(["xdotool", "getwindowfocus"])
        return int(result.stdout.strip()) if result.returncode == 0 and result.stdout.strip() else 0

    def x_window_colours(self, window):
        """How many colours the X window shows (1 or a few: not painted yet)."""
        result = subprocess.run(self.command(["import", "-window", str(window), "rgb:-"]),
                                env=self.env(), capture_output=True, timeout=60)
        data = result.stdout
        return len({data[i:i + 3] for i in range(0, len(data), 3)})

    def x_key(self, *keys):
        """Presses keys in the XWayland window that has the focus."""
        self.run(["xdotool", "key", "--delay", "30", *keys])

    def wtype(self, *args):
        result = self.run(["wtype", *args])
        if result.returncode != 0:
            raise RuntimeError(f"wtype failed: {result.stderr}")

    def own_processes(self):
        """The processes that run in this compositor's session: those whose runtime folder
        is this one's."""
        pids = []
        needle = f"XDG_RUNTIME_DIR={self.runtime}".encode()
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                environ = (entry / "environ").read_bytes()
            except OSError:
                continue
            if needle in environ.split(b"\0"):
                pids.append(int(entry.name))
        return pids

    def stop(self):
        # What sway started runs in sessions of its own: it is found by its runtime folder.
        for pid in self.own_processes():
            if pid in (p.pid for p in self._processes):
                continue
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        deadline = time.monotonic() + 10
        while self.own_processes() and time.monotonic() < deadline:
            time.sleep(0.05)
        for pid in self.own_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.workdir, ignore_errors=True)
