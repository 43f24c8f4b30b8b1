#!/usr/bin/env python3
"""Latency and memory of the real Charvex under Xvfb and openbox, measured in stages.

Prints medians (with min, max and the load average); it never passes or fails. Keys come
from this process's own XTest client (one X connection for the whole run, no process per
key); pixels come from the X server (XGetImage), memory from /proc.

  start          process start until: the web process exists; the hotkey is grabbed (a
                 hotkey press sent every 10 ms stops reaching this client's own focused
                 window); the panel is the active window; its page is painted ("usable").
  search         one key typed into the open panel's search box, in stages:
                   key -> page got key        the XTest press until the page's keydown
                   key -> end of pause        until the page asks "search" (60 ms pause)
                   pause -> answer on page    until the command's answer reaches the page
                   answer -> page updated     until the grid's children are replaced
                   updated -> next frame      until the next requestAnimationFrame (the
                                              page's own callback of that frame runs first:
                                              it lays out the first chunk to fit its wide
                                              glyphs and builds the second chunk)
                   frame -> pixels on screen  until the grid's pixels change on the screen
                   pause -> pixels on screen  the sum of the four above
                 and the last of these in two: frame -> page painted, until a task queued
                 in that frame runs, once the web process has laid out and painted the
                 frame; page painted -> pixels on screen, the UI process and the X server.
                 The page's side is read through WebKit's remote inspector. A release
                 build turns developer extras off, so this script preloads a small shim
                 (bench/inspectable.c, compiled here with cc) that turns them on: the
                 program carries nothing for the benchmark. "--no-stages" leaves the shim
                 and the inspector out and times key to pixels only.
  memory         proportional set size (PSS, /proc/PID/smaps_rollup) of charvex and every
                 process below it (WebKit's web and network processes, the sandbox),
                 panel hidden: after the first opening and after each of three soaks of
                 N openings, each with one search typed and painted, and closings. Each
                 time the panel first stays hidden for SETTLE_S (30 s: the program's idle
                 work after a hiding runs), then memory is read READINGS (5) times 5 s apart,
                 printed as median, min and max. The private total (USS) is printed too, and
                 each process's PSS, USS and heap with anonymous mappings (what it allocated):
                 PSS, and USS too, move when other programs that map the same libraries
                 (other WebKit users) start or end; the heap and anonymous figure does not.
                 "--mappings" adds each process's biggest kinds of mapping (heap, anonymous,
                 libraries, fonts, the GL driver) at each of those points.

Usage: bench/desktop_latency.py [--starts N] [--searches N] [--soak N] [--only PART...]
                                [--mappings]
CHARVEX_BIN names the program (default: the release build if there is one, else build/dev).
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "desktop"))
import harness  # noqa: E402
import webkit_inspector  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
TYPING_PAUSE_MS = 60
HOTKEY = ("Control_L", "Alt_L", "u")
# Letters whose search results differ from any sheet, so the grid visibly changes.
LETTERS = "wbcdfghkmnprstvxyz"
# Memory is read quiet, with the panel hidden: the program's own idle work after a hiding
# has run first (the UI process trims its heap 5 s after the panel hides, gtk.shell.cpp; the
# web process looks at its memory every 15 s, wkg.webview.cpp, then collects and scavenges).
# 30 s covers two of those looks; then several readings a few seconds apart show how much
# the figure moves while nothing happens (PSS also moves with whatever else maps WebKit's
# libraries on the machine; the private total, USS, is steadier).
SETTLE_S = 30
READINGS = 5
READING_GAP_S = 5


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


class XAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong)]


class XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("x_root", ctypes.c_int),
                ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class XSetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xany", XAnyEvent), ("xproperty", XPropertyEvent),
                ("xkey", XKeyEvent), ("pad", ctypes.c_long * 24)]


KEY_PRESS = 2
MAP_NOTIFY = 19
STRUCTURE_NOTIFY_MASK = 1 << 17
PROPERTY_NOTIFY = 28
KEY_PRESS_MASK = 1 << 0
PROPERTY_CHANGE_MASK = 1 << 22
Z_PIXMAP = 2
REVERT_TO_PARENT = 2
CW_OVERRIDE_REDIRECT = 1 << 9
IS_VIEWABLE = 2


class X:
    """One Xlib client for the whole run: XTest keys, the active window, screen pixels and
    a small window of its own that holds the focus while the program starts."""

    def __init__(self, display):
        self.lib = lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        vp, ul, i, ui = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
        signatures = {
            "XOpenDisplay": (vp, [ctypes.c_char_p]),
            "XDefaultRootWindow": (ul, [vp]),
            "XInternAtom": (ul, [vp, ctypes.c_char_p, i]),
            "XKeysymToKeycode": (ctypes.c_ubyte, [vp, ul]),
            "XStringToKeysym": (ul, [ctypes.c_char_p]),
            "XSelectInput": (i, [vp, ul, ctypes.c_long]),
            "XPending": (i, [vp]),
            "XNextEvent": (i, [vp, ctypes.POINTER(XEvent)]),
            "XFlush": (i, [vp]),
            "XSync": (i, [vp, i]),
            "XGetImage": (ctypes.POINTER(XImage), [vp, ul, i, i, ui, ui, ul, i]),
            "XFree": (i, [vp]),
            "XGetWindowProperty": (i, [vp, ul, ul, ctypes.c_long, ctypes.c_long, i, ul,
                                       ctypes.POINTER(ul), ctypes.POINTER(i),
                                       ctypes.POINTER(ul), ctypes.POINTER(ul),
                                       ctypes.POINTER(vp)]),
            "XCreateSimpleWindow": (ul, [vp, ul, i, i, ui, ui, ui, ul, ul]),
            "XMapWindow": (i, [vp, ul]),
            "XSetInputFocus": (i, [vp, ul, i, ul]),
            "XTranslateCoordinates": (i, [vp, ul, ul, i, i, ctypes.POINTER(i),
                                          ctypes.POINTER(i), ctypes.POINTER(ul)]),
            "XGetWindowAttributes": (i, [vp, ul, ctypes.POINTER(XWindowAttributes)]),
            "XChangeWindowAttributes": (i, [vp, ul, ul,
                                            ctypes.POINTER(XSetWindowAttributes)]),
        }
        for name, (restype, argtypes) in signatures.items():
            function = getattr(lib, name)
            function.restype, function.argtypes = restype, argtypes
        self.xtst.XTestFakeKeyEvent.argtypes = [vp, ui, i, ul]
        # Windows come and go under this client (a stopped copy's panel may still be named
        # active for a moment): a request about a window that is gone is no failure here.
        self._ignore_errors = ctypes.CFUNCTYPE(i, vp, vp)(lambda display, error: 0)
        lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler(ctypes.cast(self._ignore_errors, ctypes.c_void_p))
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open {display}")
        self.root = lib.XDefaultRootWindow(self.dpy)
        self.active_atom = lib.XInternAtom(self.dpy, b"_NET_ACTIVE_WINDOW", 0)
        lib.XSelectInput(self.dpy, self.root, PROPERTY_CHANGE_MASK)
        self.own = lib.XCreateSimpleWindow(self.dpy, self.root, 1700, 900, 200, 150, 0, 0,
                                           0xFFFFFF)
        # Override-redirect: mapped at once, whatever the window manager does with it.
        attributes = XSetWindowAttributes(override_redirect=1)
        lib.XChangeWindowAttributes(self.dpy, self.own, CW_OVERRIDE_REDIRECT,
                                    ctypes.byref(attributes))
        lib.XSelectInput(self.dpy, self.own, KEY_PRESS_MASK | STRUCTURE_NOTIFY_MASK)
        lib.XMapWindow(self.dpy, self.own)
        event = XEvent()
        while not (event.type == MAP_NOTIFY and event.xany.window == self.own):
            lib.XNextEvent(self.dpy, ctypes.byref(event))

    def keycode(self, name):
        return self.lib.XKeysymToKeycode(self.dpy, self.lib.XStringToKeysym(name.encode()))

    def press(self, *names):
        """Presses the keys in order and releases them in reverse, like xdotool key;
        returns the wall-clock time just before the last press was sent."""
        codes = [self.keycode(n) for n in names]
        for code in codes[:-1]:
            self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        sent = time.time()
        self.xtst.XTestFakeKeyEvent(self.dpy, codes[-1], 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.lib.XFlush(self.dpy)
        return sent

    def focus_own_window(self):
        self.lib.XSetInputFocus(self.dpy, self.own, REVERT_TO_PARENT, 0)
        self.lib.XSync(self.dpy, 0)

    def hotkey_reaches_own_window(self):
        """Sends the hotkey and tells whether its key press came to this client's focused
        window, which it does exactly while no one has grabbed the combination."""
        self.drain()
        self.press(*HOTKEY)
        self.lib.XSync(self.dpy, 0)
        key = self.keycode(HOTKEY[-1])
        event = XEvent()
        came = False
        while self.lib.XPending(self.dpy):
            self.lib.XNextEvent(self.dpy, ctypes.byref(event))
            if (event.type == KEY_PRESS and event.xany.window == self.own
                    and event.xkey.keycode == key):
                came = True
        return came

    def window_property(self, window, atom, length=1):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        self.lib.XGetWindowProperty(self.dpy, window, atom, 0, length, 0, 0,
                                    ctypes.byref(actual_type), ctypes.byref(actual_format),
                                    ctypes.byref(count), ctypes.byref(after),
                                    ctypes.byref(data))
        value = None
        if data.value and count.value:
            if actual_format.value == 32:
                value = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            else:
                value = ctypes.string_at(data, count.value)
        if data.value:
            self.lib.XFree(data)
        return value

    def active_window(self):
        return self.window_property(self.root, self.active_atom)

    def viewable(self, window):
        attributes = XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == IS_VIEWABLE

    def window_name(self, window):
        return self.window_property(window, 39, 64)  # WM_NAME

    def drain(self):
        event = XEvent()
        while self.lib.XPending(self.dpy):
            self.lib.XNextEvent(self.dpy, ctypes.byref(event))

    def wait_active(self, accept, timeout=10.0):
        """Until _NET_ACTIVE_WINDOW names a window for which accept(window) holds; returns
        the window and the time it was seen."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.lib.XSync(self.dpy, 0)
            self.drain()
            window = self.active_window()
            if window and accept(window):
                return window, time.monotonic()
            time.sleep(0.0005)
        raise TimeoutError("the active window never became the expected one")

    def origin(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.lib.XTranslateCoordinates(self.dpy, window, self.root, 0, 0, ctypes.byref(x),
                                       ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def pixels(self, x, y, width, height):
        image = self.lib.XGetImage(self.dpy, self.root, x, y, width, height,
                                   ctypes.c_ulong(-1).value, Z_PIXMAP)
        if not image:
            return b""
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        self.lib.XFree(image.contents.data)
        self.lib.XFree(image)
        return data

    def painted(self, panel):
        """Whether the panel shows the page: many colours where the grid is."""
        x, y = self.origin(panel)
        raw = self.pixels(x + 40, y + 100, 400, 200)
        return len({raw[i:i + 3] for i in range(0, len(raw), 4)}) > 8

    def wait_painted(self, panel, timeout=30.0):
        deadline = time.monotonic() + timeout
        while not self.painted(panel):
            if time.monotonic() > deadline:
                raise TimeoutError("the page never painted")
            time.sleep(0.001)
        return time.monotonic()

    def grid(self, panel):
        x, y = self.origin(panel)
        return self.pixels(x + harness.GRID[0], y + harness.GRID[1], harness.GRID[2],
                           harness.GRID[3])

    def wait_grid_changed(self, panel, before, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            if self.grid(panel) != before:
                return time.time()
            if time.monotonic() > deadline:
                raise TimeoutError("the grid never changed after a key")
            time.sleep(0.0005)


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


def rollup_kib(pid, fields=("Pss",)):
    """The sum of the named fields of /proc/PID/smaps_rollup, in KiB."""
    total = 0
    try:
        for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            name, _, rest = line.partition(":")
            if name in fields:
                total += int(rest.split()[0])
    except OSError:
        pass
    return total


def process_name(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def cpu_seconds(pids):
    """User and system CPU time of the processes so far (their own, not their children's)."""
    total = 0
    for pid in pids:
        try:
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


def cpu_ms_by_process(pid):
    """CPU time so far of the program's processes by name, in ms, from every thread's
    schedstat (nanoseconds on the CPU), which is finer than the clock ticks of stat."""
    times = {}
    for child in descendants(pid):
        total = 0
        try:
            for task in os.listdir(f"/proc/{child}/task"):
                with open(f"/proc/{child}/task/{task}/schedstat") as stat:
                    total += int(stat.read().split()[0])
        except (OSError, ValueError):
            continue
        name = process_name(child)
        times[name] = times.get(name, 0) + total / 1e6
    return times


def memory_by_process(pid, fields=("Pss",)):
    memory = {}
    for child in descendants(pid):
        name = process_name(child)
        memory[name] = memory.get(name, 0) + rollup_kib(child, fields)
    return memory


def heap_by_process(pid):
    """Private KiB of [heap] and anonymous mappings (what the processes allocated, without
    the library pages they wrote at load), by process name."""
    heap = {}
    for child in descendants(pid):
        name = process_name(child)
        heap[name] = heap.get(name, 0) + sum(
            private for kind, (_, private) in mappings_kib(child).items()
            if kind == "[heap]" or kind.startswith("anonymous"))
    return heap


def mapping_kind(name, size_kib):
    """A coarse name for what a mapping of /proc/PID/smaps holds."""
    if not name:
        # Anonymous memory: glibc's secondary arenas reserve 64 MiB each; WebKit's
        # allocators (bmalloc, libpas, the JavaScript heap) reserve larger regions still.
        return "anonymous, in a region of 64 MiB or more" if size_kib >= 65536 \
            else "anonymous"
    if name.startswith("/memfd:") or name.startswith("/dev/shm") or name.startswith("/SYSV"):
        return "shared memory " + name.split(" ")[0]
    if name.startswith("["):
        return name
    base = os.path.basename(name)
    if "fontconfig" in name or base.endswith("cache-9") or base.endswith(".cache-8"):
        return "fontconfig caches"
    if base.endswith((".ttf", ".otf", ".ttc", ".pcf.gz", ".otb")):
        return "fonts"
    if "dri" in name or "gallium" in base or "LLVM" in base or "libgallium" in base:
        return "Mesa / LLVM: " + base
    if ".so" in base:
        return "library " + base
    return "file " + name


def mappings_kib(pid):
    """PSS and private KiB by kind of mapping, from /proc/PID/smaps."""
    kinds, current = {}, None
    try:
        lines = pathlib.Path(f"/proc/{pid}/smaps").read_text().splitlines()
    except OSError:
        return kinds
    for line in lines:
        head = line.split(None, 5)
        if head and "-" in head[0] and len(head) >= 5 and not head[0].endswith(":"):
            start, end = (int(v, 16) for v in head[0].split("-"))
            current = kinds.setdefault(
                mapping_kind(head[5].strip() if len(head) > 5 else "", (end - start) // 1024),
                [0, 0])
        elif current is not None and head and head[0] in ("Pss:", "Private_Clean:",
                                                          "Private_Dirty:"):
            current[0 if head[0] == "Pss:" else 1] += int(head[1])
    return kinds


def print_mappings(pid, when, top=12):
    """The biggest kinds of mapping of each of the program's processes."""
    print(f"\n-- mappings {when} (PSS / private KiB), load {load():.2f} --")
    for child in descendants(pid):
        kinds = mappings_kib(child)
        total = sum(v[0] for v in kinds.values())
        print(f"{process_name(child)} (pid {child}): PSS {total} KiB, private "
              f"{sum(v[1] for v in kinds.values())} KiB")
        libraries = sum(v[0] for k, v in kinds.items() if k.startswith("library "))
        print(f"    {'all libraries':<60} {libraries:>8}")
        for kind, (pss, private) in sorted(kinds.items(), key=lambda kv: -kv[1][0])[:top]:
            print(f"    {kind[:60]:<60} {pss:>8} {private:>8}")
    sys.stdout.flush()


def load():
    return os.getloadavg()[0]


def is_panel(x):
    # X reuses a stopped client's window ids, and _NET_ACTIVE_WINDOW may still name the
    # panel of the copy stopped before: only a mapped panel counts.
    return lambda window: (x.window_name(window) == harness.PANEL_TITLE.encode()
                           and x.viewable(window))


def build_shim(workdir):
    """The preload shim that keeps a release build's developer extras (the inspector) on."""
    shim = pathlib.Path(workdir) / "charvex-inspectable.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", str(shim),
                    str(HERE / "inspectable.c"), "-ldl"], check=True)
    return shim


# Put into the page once it has booted: it notes when keys arrive, when the page asks
# "search" and gets the answer, when the grid's children change after an answer and the
# animation frame after that. Times are wall-clock milliseconds, as Python's time.time().
PAGE_PROBE = r"""
(() => {
  if (window.benchProbe) return true;
  const now = () => performance.timeOrigin + performance.now();
  const probe = window.benchProbe = { keys: [], searches: [] };
  window.addEventListener('keydown', () => probe.keys.push(now()), true);
  const invoke = window.charvex.invoke;
  window.charvex.invoke = function (name, args) {
    const answer = invoke.call(this, name, args);
    if (name !== 'search') return answer;
    const search = { asked: now() };
    probe.searches.push(search);
    return answer.then((value) => { search.answered = now(); return value; });
  };
  new MutationObserver(() => {
    const search = probe.searches[probe.searches.length - 1];
    if (!search || !search.answered || search.updated) return;
    search.updated = now();
    requestAnimationFrame(() => {
      search.frame = now();
      setTimeout(() => { search.painted = now(); }, 0);
    });
  }).observe(document.getElementById('grid'), { childList: true });
  return true;
})()
"""


def measure_start(session, x, figures, runs):
    for _ in range(runs):
        # The hotkey must reach this client's window before the program runs, or a press
        # lost elsewhere (the window manager settling after the last copy) would read as
        # the program's grab.
        reached = []

        def settled():
            x.focus_own_window()
            reached.append(x.hotkey_reaches_own_window())
            return len(reached) >= 5 and all(reached[-5:])

        harness.wait_until(settled, timeout=60, interval=0.05,
                           what="the hotkey to reach the bench's window")
        figures.setdefault("load average (1 min)", []).append(load())
        charvex = session.start_charvex()
        started = charvex.started_at  # just before the program's process is spawned
        seen = {}

        def note_web_process():
            if "web" not in seen and any(process_name(p).startswith("WebKitWebProces")
                                         for p in descendants(charvex.process.pid)):
                seen["web"] = time.monotonic()

        try:
            while x.hotkey_reaches_own_window():
                note_web_process()
                if time.monotonic() - started > 4 * harness.START_TIMEOUT:
                    raise TimeoutError("the hotkey was never grabbed")
                time.sleep(0.01)
            seen["grabbed"] = time.monotonic()
            panel, seen["active"] = x.wait_active(is_panel(x),
                                                  timeout=4 * harness.START_TIMEOUT)
            while not x.painted(panel):
                note_web_process()
                if x.active_window() != panel:
                    # On a very busy machine the panel may hide again at once (it lost the
                    # focus while the window manager was slow): ask again, and say so.
                    figures.setdefault("start: hotkey pressed again, panel hidden (count)",
                                       []).append(1)
                    x.press(*HOTKEY)
                    x.wait_active(lambda window: window == panel, timeout=60)
                if time.monotonic() - started > 4 * harness.START_TIMEOUT:
                    session.screenshot(session.workdir.parent / "charvex-bench-unpainted.png")
                    raise TimeoutError("the page never painted (a screenshot is in "
                                       f"{session.workdir.parent}/charvex-bench-unpainted.png)")
                time.sleep(0.002)
            seen["painted"] = time.monotonic()
            cpu = cpu_seconds(descendants(charvex.process.pid))
            for key, name in (("web", "start -> web process exists (ms)"),
                              ("grabbed", "start -> hotkey grabbed (ms)"),
                              ("active", "start -> panel active (ms)"),
                              ("painted", "start -> usable panel (ms)")):
                if key in seen:
                    figures[name].append((seen[key] - started) * 1000)
            figures["CPU time to usable, all processes (ms)"].append(cpu * 1000)
        finally:
            charvex.stop()
            time.sleep(0.5)  # the window manager lets go of the stopped copy's panel


def open_panel(x, charvex_panel=None):
    x.drain()
    x.press(*HOTKEY)
    panel, _ = x.wait_active(is_panel(x) if charvex_panel is None
                             else (lambda window: window == charvex_panel), timeout=60)
    x.wait_painted(panel)
    return panel


def close_panel(x, panel):
    x.press("Escape")
    x.wait_active(lambda window: window != panel, timeout=60)


def last_search_on_screen(page):
    searches = page.evaluate("window.benchProbe.searches")
    return searches[-1] if searches and "painted" in searches[-1] else None


def measure_search(session, x, figures, samples, stages, workdir):
    env = {}
    port = None
    if stages:
        port = webkit_inspector.free_port()
        env = {"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}",
               "LD_PRELOAD": str(build_shim(workdir))}
    xterm = session.start_xterm("charvex-bench-target")
    charvex = session.start_charvex(env=env)
    page = None
    try:
        charvex.panel(harness.START_TIMEOUT * 4)
        if stages:
            page = webkit_inspector.PageInspector(port)
            harness.wait_until(lambda: page.evaluate(
                "document.querySelectorAll('#grid .cell').length > 0"), timeout=30,
                what="the page to boot")
            page.evaluate(PAGE_PROBE)
        charvex.open_by_hotkey(timeout=harness.START_TIMEOUT * 4)
        panel = charvex.panel()
        x.wait_painted(panel)
        close_panel(x, panel)
        for sample in range(samples):
            session.activate(xterm)
            figures.setdefault("load average (1 min)", []).append(load())
            panel = open_panel(x)
            time.sleep(0.15)  # the page's reset after "panel-opened" settles
            before = x.grid(panel)
            cpu_before = cpu_ms_by_process(charvex.process.pid)
            sent = x.press(LETTERS[sample % len(LETTERS)])
            on_screen = x.wait_grid_changed(panel, before)
            figures.setdefault("key -> pixels on screen (ms)", []).append((on_screen - sent) * 1000)
            time.sleep(0.1)  # the work of the frame on the screen ends
            cpu_after = cpu_ms_by_process(charvex.process.pid)
            for name in ("charvex", "WebKitWebProces"):
                figures.setdefault(f"CPU from key to 100 ms after the pixels: {name} (ms)",
                                   []).append(cpu_after.get(name, 0) - cpu_before.get(name, 0))
            if page is not None:
                search = harness.wait_until(lambda: last_search_on_screen(page), timeout=30,
                                            what="the page to note its frame")
                if on_screen * 1000 < search["updated"]:
                    # The grid changed before the answer was in it (a late repaint of the
                    # opening on a busy machine): not this search's pixels.
                    figures.setdefault("samples left out (pixels before the answer)",
                                       []).append(1)
                    close_panel(x, panel)
                    continue
                probe = page.evaluate("window.benchProbe")
                key = [t for t in probe["keys"] if t >= sent * 1000 - 5][0]
                stages_ms = [
                    ("key -> page got key (ms)", sent * 1000, key),
                    ("key -> end of pause (ms)", sent * 1000, search["asked"]),
                    ("pause -> answer on page (ms)", search["asked"], search["answered"]),
                    ("answer -> page updated (ms)", search["answered"], search["updated"]),
                    ("updated -> next frame (ms)", search["updated"], search["frame"]),
                    ("frame -> pixels on screen (ms)", search["frame"], on_screen * 1000),
                    ("pause -> pixels on screen (ms)", search["asked"], on_screen * 1000),
                    ("  frame -> page painted (ms)", search["frame"], search["painted"]),
                    ("  page painted -> pixels on screen (ms)", search["painted"],
                     on_screen * 1000),
                ]
                for name, start, end in stages_ms:
                    figures.setdefault(name, []).append(end - start)
            else:
                figures.setdefault("key -> pixels, less the typing pause (ms)", []).append(
                    (on_screen - sent) * 1000 - TYPING_PAUSE_MS)
            close_panel(x, panel)
    finally:
        if page is not None:
            page.close()
        charvex.stop()


def measure_memory(session, x, figures, soak, soaks=3, mappings=False):
    session.start_xterm("charvex-bench-target")
    charvex = session.start_charvex()
    try:
        charvex.open_by_hotkey(timeout=harness.START_TIMEOUT * 4)
        panel = charvex.panel()
        x.wait_painted(panel)
        close_panel(x, panel)
        print(f"memory is read {SETTLE_S} s after the panel hides, then {READINGS - 1} more "
              f"times {READING_GAP_S} s apart", flush=True)
        report(figures, "after the first opening", charvex, mappings)
        for round_number in range(1, soaks + 1):
            began, cpu_before = time.monotonic(), cpu_seconds(descendants(charvex.process.pid))
            for cycle in range(soak):
                panel = open_panel(x, panel)
                time.sleep(0.05)  # the page's reset after "panel-opened" settles
                before = x.grid(panel)
                x.press(LETTERS[cycle % len(LETTERS)])
                x.wait_grid_changed(panel, before)
                close_panel(x, panel)
            figures[f"soak {round_number}: wall time (s)"] = [time.monotonic() - began]
            figures[f"soak {round_number}: CPU time, all processes (s)"] = [
                cpu_seconds(descendants(charvex.process.pid)) - cpu_before]
            report(figures, f"after soak {round_number} ({soak} openings and searches)",
                   charvex, mappings)
    finally:
        charvex.stop()


def report(figures, when, charvex, mappings=False):
    """Waits SETTLE_S with the panel hidden, then reads the memory READINGS times."""
    time.sleep(SETTLE_S)
    for reading in range(READINGS):
        if reading:
            time.sleep(READING_GAP_S)
        if mappings and reading == 0:
            print_mappings(charvex.process.pid, when)
        memory = memory_by_process(charvex.process.pid)
        add = lambda name, value: figures.setdefault(f"memory {when}: {name}", []).append(value)
        add("total PSS (MiB)", sum(memory.values()) / 1024)
        # PSS shares the program's libraries with every other process that maps them, so it
        # moves when other programs start or end; the private pages are the program's alone.
        private = memory_by_process(charvex.process.pid, ("Private_Clean", "Private_Dirty"))
        add("total private, USS (MiB)", sum(private.values()) / 1024)
        heap = heap_by_process(charvex.process.pid)
        for name, kib in sorted(memory.items()):
            add(f"{name} PSS (MiB)", kib / 1024)
            add(f"{name} USS (MiB)", private[name] / 1024)
            add(f"{name} heap and anonymous mappings (MiB)", heap[name] / 1024)
        add("load average", load())


def print_figures(figures):
    width = max(len(name) for name in figures)
    print(f"{'measure':<{width}}  {'median':>8}  {'min':>8}  {'max':>8}  samples")
    for name, values in figures.items():
        if values:
            print(f"{name:<{width}}  {statistics.median(values):8.1f}  {min(values):8.1f}  "
                  f"{max(values):8.1f}  {len(values)}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--starts", type=int, default=7, help="program starts (default 7)")
    parser.add_argument("--searches", type=int, default=21, help="searches (default 21)")
    parser.add_argument("--soak", type=int, default=1000,
                        help="openings with a search per memory soak (default 1000)")
    parser.add_argument("--only", nargs="+", choices=("start", "search", "memory"),
                        default=("start", "search", "memory"))
    parser.add_argument("--mappings", action="store_true",
                        help="with memory: print each process's biggest kinds of mapping")
    parser.add_argument("--no-stages", action="store_true",
                        help="time searches from outside only: no shim, no inspector")
    args = parser.parse_args()
    if "CHARVEX_BIN" not in os.environ:
        release = harness.REPO / "build" / "release" / "src" / "platform" / "linux" / "charvex"
        os.environ["CHARVEX_BIN"] = str(release if release.exists() else harness.DEFAULT_BIN)
    print(f"program: {os.environ['CHARVEX_BIN']}; load average at the start "
          f"{' '.join(f'{v:.2f}' for v in os.getloadavg())}", flush=True)

    names = ("start -> web process exists (ms)", "start -> hotkey grabbed (ms)",
             "start -> panel active (ms)", "start -> usable panel (ms)",
             "CPU time to usable, all processes (ms)")
    with harness.Session() as session:
        x = X(session.display)
        if "start" in args.only:
            figures = {name: [] for name in names}
            measure_start(session, x, figures, args.starts)
            print("\n== start ==")
            print_figures(figures)
        if "search" in args.only:
            figures = {}
            measure_search(session, x, figures, args.searches, not args.no_stages,
                           session.workdir)
            print("\n== search (one key typed into the open panel) ==")
            print_figures(figures)
        if "memory" in args.only:
            figures = {}
            measure_memory(session, x, figures, args.soak, mappings=args.mappings)
            print("\n== memory (panel hidden) ==")
            print_figures(figures)
    print(f"load average at the end {' '.join(f'{v:.2f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
