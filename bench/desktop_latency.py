#!/usr/bin/env python3
"""Latency and memory of the real Charvex under Xvfb and openbox, measured from outside.

Prints medians over repeated runs; it never passes or fails. The program carries nothing
for this: every figure comes from the X server and /proc.

  start to ready      process start until the hotkey opens the panel with the page
                      painted (an upper bound of start to the page's first "boot": the
                      page paints its sheets from boot's answer).
  hotkey to focused   the hotkey's synthesised key press (XTest, sent from this process)
                      until the window manager announces the panel as the active window
                      (_NET_ACTIVE_WINDOW on the root, watched with PropertyNotify).
  key to painted      one key typed into the open panel's search box until the pixels of
                      the grid change (XGetImage polling, about 1 ms resolution); this
                      includes the page's 60 ms typing pause before it searches, which is
                      also printed subtracted.
  memory              proportional set size (PSS, /proc/PID/smaps_rollup) of charvex and
                      of every process below it (WebKit's web and network processes, the
                      sandbox helpers), after the panel has been opened once.

Usage: bench/desktop_latency.py [--runs N]; CHARVEX_BIN names the program (default: the
release build if there is one, else build/dev).
"""

import argparse
import ctypes
import ctypes.util
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "desktop"))
import harness  # noqa: E402

TYPING_PAUSE_MS = 60


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


class XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xproperty", XPropertyEvent),
                ("pad", ctypes.c_long * 24)]


PROPERTY_NOTIFY = 28
PROPERTY_CHANGE_MASK = 1 << 22
Z_PIXMAP = 2


class X:
    """A small Xlib client: XTest key presses, root property watching, screen pixels."""

    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XStringToKeysym.restype = ctypes.c_ulong
        lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XGetImage.restype = ctypes.POINTER(XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open {display}")
        self.root = lib.XDefaultRootWindow(self.dpy)
        self.active_atom = lib.XInternAtom(self.dpy, b"_NET_ACTIVE_WINDOW", 0)
        lib.XSelectInput(self.dpy, self.root, PROPERTY_CHANGE_MASK)
        lib.XSync(self.dpy, 0)

    def keycode(self, name):
        return self.lib.XKeysymToKeycode(self.dpy, self.lib.XStringToKeysym(name.encode()))

    def press(self, *names):
        """Presses the keys in order and releases them in reverse, like xdotool key."""
        codes = [self.keycode(n) for n in names]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.lib.XFlush(self.dpy)

    def active_window(self):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        self.lib.XGetWindowProperty(self.dpy, self.root, self.active_atom, 0, 1, 0, 0,
                                    ctypes.byref(actual_type), ctypes.byref(actual_format),
                                    ctypes.byref(count), ctypes.byref(after),
                                    ctypes.byref(data))
        value = None
        if data.value and count.value:
            value = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        if data.value:
            self.lib.XFree(data)
        return value

    def drain(self):
        event = XEvent()
        while self.lib.XPending(self.dpy):
            self.lib.XNextEvent(self.dpy, ctypes.byref(event))

    def wait_active(self, window, timeout=5.0):
        """Waits for _NET_ACTIVE_WINDOW to name the window; returns the time it did."""
        event = XEvent()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.lib.XPending(self.dpy):
                self.lib.XNextEvent(self.dpy, ctypes.byref(event))
                if (event.type == PROPERTY_NOTIFY
                        and event.xproperty.atom == self.active_atom
                        and self.active_window() == window):
                    return time.monotonic()
            time.sleep(0.0002)
            self.lib.XSync(self.dpy, 0)
        raise TimeoutError("the panel never became the active window")

    def pixels(self, x, y, width, height):
        image = self.lib.XGetImage(self.dpy, self.root, x, y, width, height,
                                   ctypes.c_ulong(-1).value, Z_PIXMAP)
        if not image:
            return b""
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        self.lib.XFree(image.contents.data)
        self.lib.XFree(image)
        return data


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
            except OSError:
                continue
            parent = int(stat.rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def pss_kib(pid):
    try:
        for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def one_run(session, xterm, x, figures):
    started = time.monotonic()
    charvex = session.start_charvex()
    try:
        panel = charvex.panel()
        # Start to ready: press until the panel shows, then until the page is painted.
        while True:
            x.press("Control_L", "Alt_L", "u")
            try:
                charvex.wait_visible(True, timeout=0.25)
                break
            except TimeoutError:
                if time.monotonic() - started > harness.START_TIMEOUT:
                    raise
        charvex.wait_page_painted(timeout=30)
        figures["start to ready (ms)"].append((time.monotonic() - started) * 1000)

        memory = {}
        for pid in descendants(charvex.process.pid):
            memory[process_name(pid)] = memory.get(process_name(pid), 0) + pss_kib(pid)
        figures["memory total (MiB)"].append(sum(memory.values()) / 1024)
        for name, kib in memory.items():
            figures.setdefault(f"memory {name} (MiB)", []).append(kib / 1024)

        g = charvex.panel_geometry()
        grid = (g.x + 8, g.y + 120, harness.PANEL_WIDTH - 40, 280)
        for _ in range(5):
            # Hidden, the xterm in front: then time an opening.
            if charvex.panel_visible():
                x.press("Control_L", "Alt_L", "u")
                charvex.wait_visible(False)
            session.activate(xterm)
            x.drain()
            t0 = time.monotonic()
            x.press("Control_L", "Alt_L", "u")
            t1 = x.wait_active(panel)
            figures["hotkey to focused (ms)"].append((t1 - t0) * 1000)
            charvex.wait_page_painted()
            time.sleep(0.1)  # the page's reset after "panel-opened" settles

            # One key into the search box until the grid repaints.
            before = x.pixels(*grid)
            letter = "w"
            t0 = time.monotonic()
            x.press(letter)
            while x.pixels(*grid) == before:
                if time.monotonic() - t0 > 5:
                    raise TimeoutError("the grid never changed after a key")
                time.sleep(0.0005)
            elapsed = (time.monotonic() - t0) * 1000
            figures["key to painted (ms)"].append(elapsed)
            figures["key to painted, less the typing pause (ms)"].append(
                elapsed - TYPING_PAUSE_MS)
            x.press("Escape")
            charvex.wait_visible(False)
    finally:
        charvex.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="program starts (default 5)")
    args = parser.parse_args()
    if "CHARVEX_BIN" not in os.environ:
        release = harness.REPO / "build" / "release" / "src" / "platform" / "linux" / "charvex"
        os.environ["CHARVEX_BIN"] = str(release if release.exists() else harness.DEFAULT_BIN)
    print(f"program: {os.environ['CHARVEX_BIN']}")

    figures = {name: [] for name in ("start to ready (ms)", "hotkey to focused (ms)",
                                     "key to painted (ms)",
                                     "key to painted, less the typing pause (ms)",
                                     "memory total (MiB)")}
    with harness.Session() as session:
        xterm = session.start_xterm("charvex-bench-target")
        x = X(session.display)
        for _ in range(args.runs):
            one_run(session, xterm, x, figures)

    width = max(len(name) for name in figures)
    print(f"{'measure':<{width}}  {'median':>8}  {'min':>8}  {'max':>8}  samples")
    for name, values in figures.items():
        if values:
            print(f"{name:<{width}}  {statistics.median(values):8.1f}  {min(values):8.1f}  "
                  f"{max(values):8.1f}  {len(values)}")


if __name__ == "__main__":
    main()
