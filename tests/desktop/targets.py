"""Windows that receive insertions and tell what arrived: an xterm running cat into a
file, and a GTK text entry. Each is started in a harness.Session."""

import contextlib
import json
import os
import pathlib
import re
import signal

import harness
from harness import wait_until

HERE = pathlib.Path(__file__).resolve().parent
# Debian's interpreter, which has the GTK bindings whatever python3 runs the tests.
SYSTEM_PYTHON = "/usr/bin/python3"


class Target:
    def __init__(self, session, window, out_path):
        self.session, self.window, self.out_path = session, window, out_path

    def text(self):
        # cat may write past a truncation; the gap reads as NUL bytes.
        raw = self.out_path.read_bytes() if self.out_path.exists() else b""
        return raw.replace(b"\0", b"").decode("utf-8", errors="replace")

    def focus(self):
        self.session.activate(self.window)

    @contextlib.contextmanager
    def paused(self):
        """Inside it, the target's process is stopped, as a busy one that gets to its key
        events late."""
        pid = int(self.session.run(["xdotool", "getwindowpid", str(self.window)], check=True))
        os.kill(pid, signal.SIGSTOP)
        try:
            yield
        finally:
            os.kill(pid, signal.SIGCONT)

    def wait_text(self, expected, timeout=harness.WINDOW_TIMEOUT):
        try:
            wait_until(lambda: self.text() == expected, timeout=timeout,
                       what=f"the target to hold {expected!r}")
        except TimeoutError:
            raise AssertionError(f"target holds {self.text()!r}, expected {expected!r}")


def _window_titled(session, title):
    window = wait_until(lambda: (session.windows_named(f"^{re.escape(title)}$") or [None])[0],
                        what=f"the window {title!r}")
    wait_until(lambda: session.geometry(window).viewable, what=f"{title!r} to map")
    return window


def start_cat_xterm(session, title, geometry="100x20+40+40"):
    """An xterm whose keyboard input goes, byte for byte, into a file."""
    out_path = session.workdir / f"{title}.out"
    out_path.write_bytes(b"")
    command = f"stty raw -echo; exec cat > '{out_path}'"
    session.spawn("xterm", ["xterm", "-title", title, "-geometry", geometry, "-u8",
                            "-e", "sh", "-c", command],
                  env=session.env(LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    window = _window_titled(session, title)
    target = Target(session, window, out_path)
    target.focus()
    return target


def start_gtk_entry(session, title):
    out_path = session.workdir / f"{title}.out"
    session.spawn("gtk-entry", [SYSTEM_PYTHON, str(HERE / "gtk_entry_target.py"), title,
                                str(out_path)])
    window = _window_titled(session, title)
    target = Target(session, window, out_path)
    target.focus()
    return target


def state_with_favourites(characters, insert_mode="type"):
    """A state.json whose favourites are the characters in this order (distant counts, so
    that a hundred picks cannot reorder them)."""
    counts = {c: 100000 - 1000 * i for i, c in enumerate(characters)}
    return json.dumps({"counts": counts, "settings": {"hotkey": "Ctrl+Alt+U",
                                                      "insert_mode": insert_mode,
                                                      "sheets": None}}, ensure_ascii=False)


class Watcher:
    """fake_watcher.py on the session's bus; `items` are the registered services."""

    def __init__(self, session):
        self.log = harness.numbered_path(session.workdir, "watcher", ".log")
        self._out = open(self.log, "w")
        session._files.append(self._out)
        self.process = session.spawn("watcher", [SYSTEM_PYTHON, str(HERE / "fake_watcher.py")],
                                     stdout=self._out)
        wait_until(lambda: "watching" in self.log.read_text(), what="the watcher's name")

    def items(self):
        return re.findall(r"registered (\S+)", self.log.read_text())

    def wait_item_of(self, charvex, timeout=30.0):
        """The service name of the program's tray item, once it has registered. The program
        grabs its hotkey before it builds the tray, so from then on the hotkey works."""
        service = f"org.kde.StatusNotifierItem-{charvex.process.pid}-1"
        def registered():
            if not charvex.alive():
                raise RuntimeError("charvex exited:\n" + charvex.stderr_text())
            return service in self.items()
        wait_until(registered, timeout=timeout, what="the tray item to register")
        return service
