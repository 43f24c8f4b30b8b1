"""A private X desktop for driving the real Charvex program from outside.

`Session` starts its own Xvfb on a free display, a window manager (openbox unless told),
and a private D-Bus session bus, and stops every process it started by its process id.
`Charvex` is one running copy of the program with its own configuration folder.
Everything is observed and driven through the X server with the ordinary tools (xdotool,
xwininfo, xprop, ImageMagick's import), so the program under test carries nothing for the
tests.

A test class may share one session between its tests: `Session.test_scope()` then gives
each test a desktop as a session of its own would (nothing of an earlier test running, no
selection owner, the pointer in the middle of the screen, no window active).

Used by the desktop tests and the latency benchmark; other suites (insertion, tray) build
on the same helpers.
"""

import contextlib
import ctypes
import itertools
import json
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

REPO = pathlib.Path(__file__).resolve().parents[2]
DEFAULT_BIN = REPO / "build" / "dev" / "src" / "platform" / "linux" / "charvex"

SCREEN_WIDTH = 1920
SCREEN_HEIGHT = 1080
PANEL_WIDTH = 620
PANEL_HEIGHT = 460
# What the program sets on its own windows: the panel's title, and the instance part of
# WM_CLASS that GTK takes from the program's name. The tests find windows by these and by
# size, never by _NET_WM_PID, which GTK leaves unset in some environments.
PANEL_TITLE = "Charvex"
CLASS_NAME = "charvex"

# The character grid inside the panel (x, y, width, height), below the tab strip and above
# the preview line, and the page's accent colour, which marks the selected cell there.
GRID = (0, 96, PANEL_WIDTH, 320)
ACCENT = bytes((0x63, 0x66, 0xF1))

# The program's start-up: the window exists at once, the hotkey once set-up has run.
START_TIMEOUT = 30.0
# The default sans-serif font of every copy of the program (see Charvex).
SANS_SERIF_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
"""

# What a window, the page or a target does in answer to a key or a click. Quick when the
# machine is quiet, but a sanitizer build and its web process beside other suites have
# taken over 5 s; waiting longer costs nothing when the answer comes.
WINDOW_TIMEOUT = 15.0

# Sanitizer builds (the dev preset): the first undefined-behaviour report ends the program,
# with its stack; the lines that start a report of either sanitizer.
UBSAN_OPTIONS = "halt_on_error=1:print_stacktrace=1"
SANITIZER_REPORT = re.compile(r"runtime error: |ERROR: AddressSanitizer|"
                              r"SUMMARY: (Undefined|Address)Sanitizer")


def charvex_binary():
    return pathlib.Path(os.environ.get("CHARVEX_BIN", DEFAULT_BIN))


def wait_until(predicate, timeout=10.0, interval=0.02, what="a condition"):
    """Polls until predicate() returns a true value, which it returns."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


def start_xvfb(spawn, width, height, timeout=30.0):
    """Starts Xvfb through `spawn(args, **popen)` on a display number the server picks
    itself: it takes the first number whose lock file it can create, so sessions started
    side by side (parallel test runs, other users) never race for one. Returns the
    display (":N") once the server accepts clients."""
    read_end, write_end = os.pipe()
    try:
        process = spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                         f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                        pass_fds=(write_end,))
    finally:
        os.close(write_end)
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        # The server writes the number once it listens; the pipe ends if it exits.
        seen = b""
        deadline = time.monotonic() + timeout
        while not seen.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([pipe], [], [], left)[0]:
                raise TimeoutError(f"Xvfb named no display within {timeout:.0f} s")
            piece = pipe.read(16)
            if not piece:
                raise RuntimeError(f"Xvfb exited with status {process.wait()}")
            seen += piece
    return f":{int(seen)}"


class _Xlib:
    """The Xlib calls that no command-line tool makes: who owns a selection, giving a
    selection up, and the whole keymap in a form to compare."""

    _lib = None

    def __init__(self, display):
        if _Xlib._lib is None:
            lib = ctypes.CDLL("libX11.so.6")
            lib.XOpenDisplay.restype = ctypes.c_void_p
            lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            lib.XInternAtom.restype = ctypes.c_ulong
            lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            lib.XGetSelectionOwner.restype = ctypes.c_ulong
            lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            lib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                               ctypes.c_ulong]
            lib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
            lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
            lib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                                ctypes.POINTER(ctypes.c_int)]
            lib.XFree.argtypes = [ctypes.c_void_p]
            lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
            _Xlib._lib = lib
        self.x = _Xlib._lib
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the display {display}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.x.XCloseDisplay(self.display)

    def atom(self, name):
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def selection_owner(self, selection):
        return self.x.XGetSelectionOwner(self.display, self.atom(selection))

    def keymap(self):
        """The keysyms of every keycode, as the core protocol reports them."""
        first, last, per_code = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        self.x.XDisplayKeycodes(self.display, ctypes.byref(first), ctypes.byref(last))
        count = last.value - first.value + 1
        syms = self.x.XGetKeyboardMapping(self.display, first.value, count,
                                          ctypes.byref(per_code))
        try:
            return tuple(syms[:count * per_code.value])
        finally:
            self.x.XFree(syms)

    def give_up_selection(self, selection):
        """Leaves the selection without owner; the owner hears it has lost it."""
        self.x.XSetSelectionOwner(self.display, self.atom(selection), 0, 0)
        self.x.XSync(self.display, 0)


class Geometry:
    def __init__(self, x, y, width, height, viewable):
        self.x, self.y, self.width, self.height, self.viewable = x, y, width, height, viewable

    def __repr__(self):
        state = "viewable" if self.viewable else "unmapped"
        return f"Geometry({self.x}, {self.y}, {self.width}x{self.height}, {state})"


# The private session bus: the machine's own services are never activated on it, so what
# is installed cannot change results. Only the tests' own stuck services can be.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="service_start_timeout">120000</limit>
</busconfig>
"""
HERE = pathlib.Path(__file__).resolve().parent
# Debian's interpreter, which has the GObject bindings whatever python3 runs the tests.
SYSTEM_PYTHON = "/usr/bin/python3"


# A minimal i3 configuration: no bar, no key bindings, the focus stays where it is put.
I3_CONFIG = """# i3 config file (v4)
font pango:DejaVu Sans 8
focus_follows_mouse no
"""

# The window managers a session can run, each as the command that starts it in the
# session's work folder. openbox is the default; xfwm4 with its compositor on stands for the
# compositing ones, i3 for the tiling ones.
WINDOW_MANAGERS = {
    "openbox": lambda workdir: ["openbox", "--sm-disable"],
    "xfwm4": lambda workdir: ["xfwm4", "--compositor=on", "--sm-client-disable"],
    "i3": lambda workdir: ["i3", "-c", str(_write(workdir / "i3.config", I3_CONFIG))],
}


def _write(path, text):
    path.write_text(text)
    return path


# Numbers the files of the programs a session starts, which outlive them in its folder.
_file_numbers = itertools.count(1)


def numbered_path(folder, stem, suffix):
    return pathlib.Path(folder) / f"{stem}-{next(_file_numbers)}{suffix}"


class Session:
    """Xvfb + a window manager (openbox unless told) + a private session bus. Use as a
    context manager.

    `stuck_services` names bus services that can be activated but never claim their name
    (stuck_service.py), as on desktops whose portals have no back end."""

    def __init__(self, width=SCREEN_WIDTH, height=SCREEN_HEIGHT, stuck_services=(),
                 window_manager="openbox"):
        self.width, self.height = width, height
        self.stuck_services = list(stuck_services)
        self.window_manager = window_manager
        self.display = None
        self.bus_address = None
        self.workdir = pathlib.Path(tempfile.mkdtemp(prefix="charvex-desktop-"))
        self._processes = []  # (name, Popen), stopped in reverse order
        self._files = []  # closed at the end
        self._programs = []  # every copy of charvex started, for their sanitizer reports

    # --- life cycle -------------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        wm_command = WINDOW_MANAGERS[self.window_manager](self.workdir)
        for tool in ("Xvfb", wm_command[0], "dbus-daemon", "xdotool", "xwininfo", "xprop",
                     "import"):
            if shutil.which(tool) is None:
                raise RuntimeError(f"{tool} is not installed (scripts/setup.sh installs it)")
        self.display = start_xvfb(
            lambda args, **popen: self.spawn("Xvfb", args, with_display=False, **popen),
            self.width, self.height)
        wait_until(lambda: self.run_ok(["xprop", "-root", "-len", "0", "_XKB_RULES_NAMES"]),
                   what=f"Xvfb on {self.display}")
        services = self.workdir / "bus-services"
        services.mkdir()
        for name in self.stuck_services:
            (services / f"{name}.service").write_text(
                f"[D-BUS Service]\nName={name}\nExec={SYSTEM_PYTHON} "
                f"{HERE / 'stuck_service.py'} {self.stuck_service_mark(name)}\n")
        config = self.workdir / "bus.conf"
        config.write_text(BUS_CONFIG.format(services=services))
        self._bus_config = config
        self.bus_address = self.another_bus()
        self.spawn(self.window_manager, wm_command)
        wait_until(lambda: "window id" in self.run(["xprop", "-root",
                                                     "_NET_SUPPORTING_WM_CHECK"]),
                   what=f"{self.window_manager} to manage the screen")

    def another_bus(self):
        """Starts a private D-Bus session bus like the session's own and returns its address.
        A copy of the program on it cannot find a copy on the session's bus, so it starts
        beside it instead of handing over to it, as a copy in another session would."""
        bus = self.spawn("dbus-daemon", ["dbus-daemon", f"--config-file={self._bus_config}",
                                         "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        if not address:
            raise RuntimeError("a private D-Bus session did not start")
        return address

    def stuck_service_mark(self, name):
        """The file a stuck service writes when the bus starts it."""
        return self.workdir / f"started-{name}"

    # --- one test of a shared session -----------------------------------------------

    # The selections a test may leave owned (by a copy of the program, or a clipboard tool
    # that keeps serving in the background), and the XEmbed tray's, which trayer takes.
    SELECTIONS = ("CLIPBOARD", "PRIMARY", "_NET_SYSTEM_TRAY_S0")

    def test_scope(self):
        """Begins one test in a session that the tests of a class share; returns the
        function that ends it (for addCleanup). The end stops every process started since,
        fails on a sanitizer report of a copy of the program started since, and gives the
        next test what a new session would: the bus names and managed windows there were at
        the beginning and no others, no owner of the clipboard, PRIMARY or the tray
        selection, the keymap as it was, the pointer in the middle of the screen and no
        window active."""
        with _Xlib(self.display) as x:
            owned = [selection for selection in self.SELECTIONS if x.selection_owner(selection)]
        if owned:
            raise AssertionError(f"an earlier test left {', '.join(owned)} owned")
        processes, programs, files = len(self._processes), len(self._programs), len(self._files)
        names, windows = self.bus_names(), self.managed_windows()
        keyboard, keymap = self.keyboard_settings(), self.keymap()

        def end():
            try:
                for name, process in reversed(self._processes[processes:]):
                    self._stop_process(process)
            finally:
                del self._processes[processes:]
                started = self._programs[programs:]
                del self._programs[programs:]
                reports = [report for program in started
                           for report in [program.sanitizer_report()] if report]
                for file in self._files[files:]:
                    file.close()
                del self._files[files:]
            with _Xlib(self.display) as x:
                for selection in self.SELECTIONS:
                    if x.selection_owner(selection):
                        x.give_up_selection(selection)
                wait_until(lambda: not any(x.selection_owner(s) for s in self.SELECTIONS),
                           what="the selections to have no owner")
                # The bus and the X server see a stopped process go a moment after it ends.
                wait_until(lambda: self.bus_names() == names,
                           what=f"the bus to hold only {sorted(names)}")
                wait_until(lambda: self.managed_windows() == windows,
                           what="the windows of the test to go")
            # A layout set by the test, or spare keys a stopped program had remapped for
            # characters that no key carries.
            if self.keymap() != keymap:
                self.run(["setxkbmap", *keyboard], check=True)
                wait_until(lambda: self.keymap() == keymap, what="the keymap as it was")
            self.move_pointer(self.width // 2, self.height // 2)
            # The focus is with the window manager now, but it leaves the last active
            # window's id in _NET_ACTIVE_WINDOW, which a later window may be given again.
            self.run(["xprop", "-root", "-remove", "_NET_ACTIVE_WINDOW"], check=True)
            wait_until(lambda: self.active_window() is None, what="no window to be active")
            if reports:
                raise AssertionError("the program's sanitizers reported:\n" + "\n".join(reports))

        return end

    def keyboard_settings(self):
        """The arguments of setxkbmap that load the keyboard's current rules, model, layout,
        variant and options again."""
        out = self.run(["setxkbmap", "-query"])
        args = []
        for line in out.splitlines():
            name, _, value = (part.strip() for part in line.partition(":"))
            if name == "options":
                args += ["-option", ""] + [arg for option in value.split(",")
                                           for arg in ("-option", option)]
            elif name in ("rules", "model", "layout", "variant") and value:
                args += [f"-{name}", value]
        return args

    def keymap(self):
        """The keysyms of every keycode."""
        with _Xlib(self.display) as x:
            return x.keymap()

    def bus_names(self):
        """The well-known names on the session bus."""
        out = self.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.ListNames"], check=True)
        return {name for name in re.findall(r"'([^']*)'", out) if not name.startswith(":")}

    def managed_windows(self):
        """The windows the window manager manages, in the order it lists them."""
        values = self.property_values(self.root_window(), "_NET_CLIENT_LIST") or []
        return [value for value in values if isinstance(value, int)]

    def root_window(self):
        return int(self.run(["xwininfo", "-root"]).split("Window id: ")[1].split()[0], 16)

    def stop(self):
        """Stops everything the session started; then fails when a copy of the program
        reported undefined behaviour or a memory error (sanitizer builds)."""
        for name, process in reversed(self._processes):
            self._stop_process(process)
        self._processes.clear()
        reports = [report for program in self._programs
                   for report in [program.sanitizer_report()] if report]
        self._programs.clear()
        for file in self._files:
            file.close()
        self._files.clear()
        shutil.rmtree(self.workdir, ignore_errors=True)
        if reports:
            raise AssertionError("the program's sanitizers reported:\n" + "\n".join(reports))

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

    # --- processes --------------------------------------------------------------------

    def env(self, **extra):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XDG_SESSION_TYPE", None)
        env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env["NO_AT_BRIDGE"] = "1"  # no accessibility bus in the private session
        env.update(extra)
        return env

    def spawn(self, name, args, with_display=True, env=None, **popen):
        popen.setdefault("stdout", subprocess.DEVNULL)
        popen.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(args, env=env or (self.env() if with_display else None),
                                   **popen)
        self._processes.append((name, process))
        return process

    def stop_process(self, process):
        self._stop_process(process)
        self._processes = [(n, p) for n, p in self._processes if p is not process]

    def run(self, args, check=False):
        result = subprocess.run(args, env=self.env(), capture_output=True, text=True,
                                check=check)
        return result.stdout.strip()

    def run_ok(self, args):
        return subprocess.run(args, env=self.env(), capture_output=True).returncode == 0

    # --- X helpers --------------------------------------------------------------------

    def key(self, *keys):
        self.run(["xdotool", "key", *keys], check=True)

    def type_text(self, text, delay_ms=20):
        self.run(["xdotool", "type", "--delay", str(delay_ms), text], check=True)

    def move_pointer(self, x, y):
        # --sync waits for the pointer to move, which it does not when it is there already
        # (xdotool then gives up after many seconds).
        if self.pointer_position() != (x, y):
            self.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)

    def pointer_position(self):
        out = self.run(["xdotool", "getmouselocation"])
        match = re.match(r"x:(-?\d+) y:(-?\d+)", out)
        return (int(match.group(1)), int(match.group(2))) if match else None

    def click_at(self, x, y, button=1):
        self.move_pointer(x, y)
        self.run(["xdotool", "click", str(button)], check=True)

    @contextlib.contextmanager
    def window_manager_paused(self):
        """Inside it, the window manager is stopped, as a busy one that gets to nothing for
        a while: the focus of a window unmapped meanwhile stays on the window's frame."""
        manager = next(process for name, process in self._processes
                       if name == self.window_manager)
        manager.send_signal(signal.SIGSTOP)
        try:
            yield
        finally:
            manager.send_signal(signal.SIGCONT)

    def input_focus(self):
        out = self.run(["xdotool", "getwindowfocus"])
        return int(out) if out.isdigit() else None

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"])
        return int(out) if out.isdigit() else None

    def activate(self, window):
        self.run(["xdotool", "windowactivate", "--sync", str(window)], check=True)

    def geometry(self, window):
        info = self.run(["xwininfo", "-id", str(window)])
        def field(name):
            match = re.search(rf"{name}:\s+(-?\d+)", info)
            return int(match.group(1)) if match else 0
        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                        field("Width"), field("Height"), "IsViewable" in info)

    def windows_named(self, pattern):
        out = self.run(["xdotool", "search", "--name", pattern])
        return [int(line) for line in out.split()]

    def property_values(self, window, name):
        """The values of a window property as xprop prints them (numbers as ints, strings
        without quotes), or None when the window lacks it."""
        out = self.run(["xprop", "-id", str(window), name])
        match = re.match(rf"{re.escape(name)}\([^)]*\)(?: =|:)\s*(.*)$", out)
        if not match:
            return None
        values = []
        listed = match.group(1).replace("window id # ", "")  # how xprop prints WINDOW values
        for item in re.findall(r'"((?:[^"\\]|\\.)*)"|([^,\s][^,]*)', listed):
            text = item[0] if item[0] or not item[1] else item[1].strip()
            values.append(int(text, 0) if re.fullmatch(r"-?(0x[0-9a-fA-F]+|\d+)", text)
                          else text)
        return values

    def program_windows(self, only_visible=False):
        """Every window, of every running copy, whose WM_CLASS instance is the program's."""
        args = ["xdotool", "search"] + (["--onlyvisible"] if only_visible else [])
        args += ["--classname", f"^{CLASS_NAME}$"]
        # A window destroyed while xdotool walks the tree (a copy that has just ended) makes
        # it stop with an X error and a partial list, which would leave out windows that are
        # there: such a walk is not an answer, and is made again.
        deadline = time.monotonic() + WINDOW_TIMEOUT
        while True:
            result = subprocess.run(args, env=self.env(), capture_output=True, text=True)
            if "X Error" not in result.stderr or time.monotonic() > deadline:
                return [int(line) for line in result.stdout.split()]

    def panel_windows(self):
        """The panels of every running copy: the program's windows titled "Charvex", of the
        panel's size."""
        found = []
        for window in self.program_windows():
            if self.run(["xdotool", "getwindowname", str(window)]) != PANEL_TITLE:
                continue
            g = self.geometry(window)
            if (g.width, g.height) == (PANEL_WIDTH, PANEL_HEIGHT):
                found.append(window)
        return found

    def start_xterm(self, title, geometry="200x64+0+0"):
        """An xterm with a white background, active, to hold the focus before the panel."""
        self.spawn("xterm", ["xterm", "-title", title, "-geometry", geometry,
                             "-bg", "white", "-fg", "black"])
        window = wait_until(lambda: (self.windows_named(f"^{re.escape(title)}$") or [None])[0],
                            what=f"the xterm {title!r}")
        wait_until(lambda: self.geometry(window).viewable, what="the xterm to map")
        self.activate(window)
        return window

    def pixels(self, x, y, width, height):
        """The screen's RGB bytes of a rectangle, as the X server shows it."""
        raw = subprocess.run(
            ["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
             "-depth", "8", "rgb:-"], env=self.env(), capture_output=True, check=True).stdout
        return raw

    def window_pixels(self, window):
        """The RGB bytes of one window's contents, or None once the window is gone."""
        result = subprocess.run(["import", "-silent", "-window", str(window), "-depth", "8",
                                 "rgb:-"], env=self.env(), capture_output=True)
        return result.stdout if result.returncode == 0 else None

    def screenshot(self, path):
        pathlib.Path(path).parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-silent", "-window", "root", str(path)], env=self.env(),
                       check=True)

    # --- the program ------------------------------------------------------------------

    def start_charvex(self, config_home=None, state_json=None, env=None, wrapper=(),
                      arguments=()):
        return Charvex(self, config_home=config_home, state_json=state_json, env=env,
                       wrapper=wrapper, arguments=arguments)


class Charvex:
    """One running copy of the program, with its own XDG_CONFIG_HOME."""

    HOTKEY = "ctrl+alt+u"

    def __init__(self, session, config_home=None, state_json=None, env=None, wrapper=(),
                 arguments=()):
        """`env` adds variables to the program's environment; a value of None removes one.
        `wrapper` is a command line that runs the program (a sandbox, for instance);
        `arguments` go to the program itself."""
        self.session = session
        self.config_home = pathlib.Path(config_home or tempfile.mkdtemp(
            prefix="config-", dir=session.workdir))
        self.state_path = self.config_home / "dev.charvex.app" / "state.json"
        # The page's own text is in the default sans-serif font, whose widths decide where
        # the footer's pin button sits: DejaVu Sans (scripts/setup.sh) on every machine,
        # also where Noto Sans (scripts/run.sh --fonts) would take its place. Fontconfig
        # reads the user's file in the program's configuration folder, which WebKit also
        # lets into its sandbox.
        fonts_conf = self.config_home / "fontconfig" / "fonts.conf"
        if not fonts_conf.exists():
            fonts_conf.parent.mkdir(parents=True, exist_ok=True)
            fonts_conf.write_text(SANS_SERIF_CONF)
        if state_json is not None:
            self.state_path.parent.mkdir(parents=True, exist_ok=True)
            self.state_path.write_text(state_json)
        self.stderr_path = numbered_path(session.workdir, "charvex", ".stderr")
        self._stderr = open(self.stderr_path, "wb")
        session._files.append(self._stderr)
        # Sanitizer builds: GTK and WebKit keep allocations to the end of the process,
        # which the leak checker would report at every exit. Undefined behaviour stops the
        # program at its first report, with the stack; the session's end fails on it.
        changes = env or {}
        env = session.env(XDG_CONFIG_HOME=str(self.config_home),
                          ASAN_OPTIONS="detect_leaks=0", UBSAN_OPTIONS=UBSAN_OPTIONS)
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        # The panels already there belong to other copies: this copy's is the one that
        # appears once it has started.
        self._panels_before = set(session.panel_windows())
        self.started_at = time.monotonic()
        self.process = session.spawn("charvex", [*wrapper, str(charvex_binary()), *arguments],
                                     env=env,
                                     stderr=self._stderr)
        session._programs.append(self)
        self._panel = None

    def stop(self):
        """Ends the copy, and waits until the X server has destroyed its panel: a later
        copy's look for the panels already there must not meet it half gone."""
        self.session.stop_process(self.process)
        if self._panel is not None:
            wait_until(lambda: not self.session.run_ok(["xwininfo", "-id", str(self._panel)]),
                       what="the stopped copy's panel to be destroyed")

    def sanitizer_report(self):
        """What AddressSanitizer or UBSan printed on standard error, from the first report
        on, or "" when they said nothing."""
        lines = self.stderr_text().splitlines()
        for index, line in enumerate(lines):
            if SANITIZER_REPORT.search(line):
                return "\n".join(lines[index:index + 60])
        return ""

    def program_pid(self):
        """The process id of the program itself, also when a wrapper started it: the
        started process or its first descendant running the program's binary."""
        binary = charvex_binary().name
        todo = [self.process.pid]
        while todo:
            pid = todo.pop(0)
            try:
                if pathlib.Path(f"/proc/{pid}/comm").read_text().strip() == binary[:15]:
                    return pid
                children = pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text()
            except OSError:
                continue
            todo.extend(int(child) for child in children.split())
        return None

    def alive(self):
        return self.process.poll() is None

    def stderr_text(self):
        self._stderr.flush()
        return self.stderr_path.read_text(errors="replace")

    def stderr_lines(self, prefix):
        return [line for line in self.stderr_text().splitlines() if line.startswith(prefix)]

    def error_lines(self):
        """The program's own lines on standard error but the notice that no tray was found,
        which every session without a tray gets."""
        return [line for line in self.stderr_lines("charvex: ")
                if not line.startswith("charvex: no system tray was found")]

    def panel(self, timeout=START_TIMEOUT):
        """The panel's X window: the program's 620 x 460 toplevel titled "Charvex" that
        appeared after this copy started. Copies started one after the other in a session
        each find their own."""
        if self._panel is None:
            def find():
                if not self.alive():
                    raise RuntimeError("charvex exited:\n" + self.stderr_text())
                new = [w for w in self.session.panel_windows() if w not in self._panels_before]
                return new[0] if len(new) == 1 else None
            self._panel = wait_until(find, timeout=timeout, what="the panel window")
        return self._panel

    def windows(self, only_visible=False):
        """This copy's windows (the panel, the tray menu, the tray icon's window): the
        program's windows that name the panel's client leader, which GTK gives every window
        of one process."""
        leader = self.session.property_values(self.panel(), "WM_CLIENT_LEADER")
        return [w for w in self.session.program_windows(only_visible)
                if self.session.property_values(w, "WM_CLIENT_LEADER") == leader]

    def panel_geometry(self):
        return self.session.geometry(self.panel())

    def panel_visible(self):
        return self.panel_geometry().viewable

    def wait_visible(self, visible=True, timeout=WINDOW_TIMEOUT):
        wait_until(lambda: self.panel_visible() == visible, timeout=timeout,
                   what="the panel to " + ("show" if visible else "hide"))

    def wait_focused(self, timeout=WINDOW_TIMEOUT):
        """Until the window manager calls the panel active and the X input focus, where
        keys go, is in it."""
        def focused():
            if self.session.active_window() != self.panel():
                return False
            return self.session.input_focus() == self.panel()
        wait_until(focused, timeout=timeout, what="the panel to have the focus")

    def wait_page_painted(self, timeout=30.0):
        """Waits until the panel shows the page: many colours, not an empty surface."""
        def painted():
            g = self.panel_geometry()
            if not g.viewable:
                return False
            raw = self.session.pixels(g.x + 40, g.y + 100, 400, 200)
            return len({raw[i:i + 3] for i in range(0, len(raw), 3)}) > 8
        wait_until(painted, timeout=timeout, interval=0.05, what="the page to paint")

    def open_by_hotkey(self, keys=HOTKEY, timeout=START_TIMEOUT):
        """Presses the hotkey until the panel shows. Right after start the grab may not be
        in place yet; an early press only reaches the window in front."""
        self.panel(timeout)
        deadline = time.monotonic() + timeout
        while True:
            self.session.key(keys)
            try:
                self.wait_visible(True, timeout=3.0)
                return
            except TimeoutError:
                if time.monotonic() > deadline or not self.alive():
                    raise

    def open_for_keys(self, keys=HOTKEY, timeout=WINDOW_TIMEOUT):
        """Presses the hotkey once, when it is known to be grabbed, and waits until keys
        reach the shown page: the panel is mapped, has the input focus and shows the page.
        The page resets itself as soon as it hears of the opening, before any later key."""
        self.session.key(keys)
        self.wait_visible(True, timeout=timeout)
        self.wait_focused(timeout=timeout)
        self.wait_page_painted(timeout=timeout)

    def wait_grid_still(self, quiet=0.3, timeout=10.0):
        """Until the grid has not changed for `quiet` seconds (the page repaints it after a
        pick and after a search answer)."""
        self.wait_still(GRID, quiet, timeout, what="the grid")

    def wait_still(self, area, quiet=0.3, timeout=10.0, what="the panel"):
        """Until the panel's `area` (x, y, width, height inside the panel) has not changed
        for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last, since = self.panel_pixels(*area), time.monotonic()
        while time.monotonic() - since < quiet:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{what} kept changing")
            time.sleep(0.05)
            now = self.panel_pixels(*area)
            if now != last:
                last, since = now, time.monotonic()

    def panel_pixels(self, x, y, width, height):
        """The screen's RGB bytes of a rectangle given inside the panel."""
        g = self.panel_geometry()
        return self.session.pixels(g.x + x, g.y + y, width, height)

    def grid_pixels(self):
        return self.panel_pixels(*GRID)

    def selected_cell(self):
        """The rectangle (x, y, width, height) of the selected cell on the screen: where the
        grid shows the accent colour, or None."""
        g = self.panel_geometry()
        raw = self.session.pixels(g.x + GRID[0], g.y + GRID[1], GRID[2], GRID[3])
        xs, ys = [], []
        for i in range(0, len(raw), 3):
            if raw[i:i + 3] == ACCENT:
                pixel = i // 3
                xs.append(pixel % GRID[2])
                ys.append(pixel // GRID[2])
        if not xs:
            return None
        return (g.x + GRID[0] + min(xs), g.y + GRID[1] + min(ys),
                max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)

    def read_state(self):
        return json.loads(self.state_path.read_text())

    def state_once(self, predicate, timeout=10.0):
        """state.json once predicate holds for it, or as it is after the timeout: the
        program writes the file on a saving thread of its own, a moment after a change."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                state = self.read_state()
            except FileNotFoundError:
                state = None
            if state is not None and predicate(state):
                return state
            time.sleep(0.05)
        return self.read_state()


class SharedSessionTestCase(unittest.TestCase):
    """One desktop session for every test of the class: each test brings its own program,
    targets and tray inside `session.test_scope()`, which leaves the desktop as it was."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
