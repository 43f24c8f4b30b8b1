"""A private KDE Plasma Wayland session for the portal tests: kwin_wayland on its virtual
backend (no screen, no GPU: it draws with Mesa's llvmpipe), its own runtime folder, and a
private session bus whose service folder holds only the desktop portal (the frontend),
KDE's backend of it and the permission store, chosen by XDG_CURRENT_DESKTOP=KDE.
kwin itself serves org.kde.kglobalaccel, the global shortcuts that KDE's GlobalShortcuts
portal binds.

    python3 kde_session.py entry OUT_FILE

runs the Wayland-native target of the typing tests instead: a GTK entry (GDK_BACKEND=
wayland) that writes "focused" to OUT_FILE.focus once it has the keyboard and its text
to OUT_FILE after every change.

    python3 kde_session.py fake-remote-desktop TOKEN

serves a RemoteDesktop portal of its own on the session bus, for our side of the protocol
where no desktop hands out restore tokens (KDE 5.27 does not): it prints "serving" once it
owns org.freedesktop.portal.Desktop, then one JSON object per call, one per line, and
answers every Start with the keyboard and the restore token TOKEN.
"""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile

from harness import SYSTEM_PYTHON, UBSAN_OPTIONS, wait_until

KWIN = "/usr/bin/kwin_wayland"
PORTAL = "/usr/libexec/xdg-desktop-portal"
SERVICES = pathlib.Path("/usr/share/dbus-1/services")
# The portal frontend, KDE's backend and the store where the frontend keeps permissions.
PORTAL_SERVICES = ("org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.kde",
                   "org.freedesktop.impl.portal.PermissionStore")
SOCKET = "wayland-charvex-test"
WIDTH, HEIGHT = 1024, 768

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# KDE's screen locker locks an idle session after a few minutes; a locked screen takes the
# keyboard from every window.
SCREEN_LOCKER_CONFIG = "[Daemon]\nAutolock=false\nLockOnResume=false\nTimeout=0\n"

# Debian ships kwin_wayland with the file capability CAP_SYS_RESOURCE (to raise its
# real-time limits), and the kernel refuses to run such a file where the capability is
# outside the process's bounding set, as in containers ("Operation not permitted"). A copy
# carries no capability and runs the same.
def kwin_without_file_capabilities(folder):
    copy = folder / "kwin_wayland"
    shutil.copyfile(KWIN, copy)
    copy.chmod(0o755)
    return copy


def missing_tools():
    needed = [KWIN, PORTAL, "/usr/bin/dbus-daemon", "/usr/bin/gdbus", "/usr/bin/Xwayland",
              "/usr/bin/xprop", "/usr/bin/xdotool"]
    needed += [str(SERVICES / f"{name}.service") for name in PORTAL_SERVICES]
    return [path for path in needed if not os.path.exists(path)]


class KdeSession:
    """kwin_wayland --virtual with the portals on a private bus. A context manager."""

    def __init__(self, xwayland=False, desktop=True):
        """With `xwayland`, kwin also runs Xwayland, whose display is then `x_display`.
        Without `desktop`: the private bus alone, without kwin and KDE's portals, for the
        tests' own portal."""
        self.xwayland = xwayland
        self.desktop = desktop
        self.x_display = None
        self.workdir = pathlib.Path(tempfile.mkdtemp(prefix="charvex-kde-"))
        self.runtime = self.workdir / "runtime"
        self.home = self.workdir / "home"
        self.bus_address = None
        self._processes = []  # (Popen, own process group), stopped in reverse order
        self._logs = []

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
        self.runtime.mkdir(mode=0o700)
        (self.home / ".config").mkdir(parents=True)
        (self.home / ".config" / "kscreenlockerrc").write_text(SCREEN_LOCKER_CONFIG)
        services = self.workdir / "bus-services"
        services.mkdir()
        for name in PORTAL_SERVICES if self.desktop else ():
            # Without systemd: the Exec line starts the service.
            lines = (SERVICES / f"{name}.service").read_text().splitlines()
            (services / f"{name}.service").write_text(
                "\n".join(line for line in lines if not line.startswith("SystemdService=")) + "\n")
        config = self.workdir / "bus.conf"
        config.write_text(BUS_CONFIG.format(services=services))
        # The bus starts the portals with its own environment: it is the session's.
        read_end, write_end = os.pipe()
        try:
            self._spawn("dbus", ["dbus-daemon", f"--config-file={config}", "--nofork",
                                 f"--print-address={write_end}"],
                        env=self.env(with_bus=False), pass_fds=(write_end,),
                        own_group=True)
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.bus_address = pipe.readline().strip()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon gave no address")
        if not self.desktop:
            return
        kwin = kwin_without_file_capabilities(self.workdir)
        args = [str(kwin), "--virtual", "--socket", SOCKET,
                "--width", str(WIDTH), "--height", str(HEIGHT)]
        display_file = self.workdir / "x-display"
        if self.xwayland:
            # kwin names Xwayland's display only to the programs it starts itself.
            args += ["--xwayland", f"sh -c 'echo \"$DISPLAY\" > {display_file}'"]
        self._spawn("kwin", args)
        wait_until(lambda: (self.runtime / SOCKET).exists(), timeout=60,
                   what="kwin_wayland's socket")
        if self.xwayland:
            wait_until(lambda: display_file.exists() and display_file.read_text().strip(),
                       timeout=60, what="Xwayland's display")
            self.x_display = display_file.read_text().strip()
            # kwin starts Xwayland on demand: the first client waits until it accepts.
            wait_until(lambda: subprocess.run(["xprop", "-root", "-len", "0", "_XKB_RULES_NAMES"],
                                              env=self.env(), capture_output=True).returncode == 0,
                       timeout=60, what=f"Xwayland on {self.x_display}")
        wait_until(lambda: "org.kde.kglobalaccel" in self.bus_names(), timeout=60,
                   what="kwin's global shortcuts on the bus")
        # The portal as a desktop has it, started with the session: KDE's backend started
        # by the first request fails the remote control's Start while it has not yet seen
        # kwin's screen ("no screen to select"). The frontend starts the backend at once.
        self.gdbus("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                   "org.freedesktop.DBus.Properties.Get", "org.freedesktop.portal.RemoteDesktop",
                   "version")
        wait_until(lambda: "org.freedesktop.impl.portal.desktop.kde" in self.bus_names(),
                   timeout=60, what="KDE's portal backend on the bus")

    def stop(self):
        for process, own_group in reversed(self._processes):
            if process.poll() is None:
                # The bus's group holds the portals it started.
                target = (lambda sig: os.killpg(process.pid, sig)) if own_group else process.send_signal
                target(signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    target(signal.SIGKILL)
                    process.wait()
            elif own_group:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self._processes.clear()
        for log in self._logs:
            log.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def env(self, with_bus=True, **extra):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.update({
            "XDG_RUNTIME_DIR": str(self.runtime), "WAYLAND_DISPLAY": SOCKET,
            "XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_TYPE": "wayland",
            "QT_QPA_PLATFORM": "wayland",
            "HOME": str(self.home), "XDG_CONFIG_HOME": str(self.home / ".config"),
            "NO_AT_BRIDGE": "1", "UBSAN_OPTIONS": UBSAN_OPTIONS,
        })
        if with_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if self.x_display:
            env["DISPLAY"] = self.x_display
        env.update(extra)
        return env

    def _spawn(self, name, args, env=None, own_group=False, **popen):
        log = open(self.workdir / f"{name}.log", "ab")
        self._logs.append(log)
        popen.setdefault("stdout", log)
        popen.setdefault("stderr", log)
        process = subprocess.Popen(args, env=env or self.env(), start_new_session=own_group,
                                   **popen)
        self._processes.append((process, own_group))
        return process

    def spawn(self, name, args, **popen):
        """Starts a program inside the session; stopped with it."""
        return self._spawn(name, args, **popen)

    def log(self, name):
        path = self.workdir / f"{name}.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def gdbus(self, destination, path, method, *arguments):
        result = subprocess.run(["gdbus", "call", "--session", "--dest", destination,
                                 "--object-path", path, "--method", method, *arguments],
                                env=self.env(), capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise RuntimeError(f"{method}: {result.stderr.strip()}")
        return result.stdout.strip()

    def bus_names(self):
        try:
            return self.gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.ListNames")
        except RuntimeError:
            return ""

    def start_entry(self, out_file):
        """The Wayland-native GTK entry; returns the process."""
        return self.spawn("entry", [SYSTEM_PYTHON, __file__, "entry", str(out_file)],
                          env=self.env(GDK_BACKEND="wayland"))


def run_entry(out_path):
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk

    window = Gtk.Window(title="Wayland entry")
    window.set_default_size(400, 80)
    entry = Gtk.Entry()

    def changed(widget):
        with open(out_path, "w", encoding="utf-8") as out:
            out.write(widget.get_text())

    def focused(*_):
        pathlib.Path(out_path + ".focus").write_text("focused")
        return False

    entry.connect("changed", changed)
    entry.connect("focus-in-event", focused)
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    entry.grab_focus()
    Gtk.main()


FAKE_REMOTE_DESKTOP = """
<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def serve_fake_remote_desktop(token):
    from gi.repository import Gio, GLib

    node = Gio.DBusNodeInfo.new_for_xml(FAKE_REMOTE_DESKTOP)
    interface = "org.freedesktop.portal.RemoteDesktop"

    def respond(connection, path, results):
        # The answer comes after the method's reply, as a real portal's does.
        def emit():
            connection.emit_signal(None, path, "org.freedesktop.portal.Request", "Response",
                                   GLib.Variant("(ua{sv})", (0, results)))
            return False
        GLib.idle_add(emit)

    def request_path(sender, options):
        return (f"/org/freedesktop/portal/desktop/request/{sender[1:].replace('.', '_')}/"
                f"{options['handle_token']}")

    def on_call(connection, sender, path, _interface, method, params, invocation):
        args = params.unpack()
        print(json.dumps({"method": method, "args": args}, ensure_ascii=False), flush=True)
        if method == "CreateSession":
            options = args[0]
            session = (f"/org/freedesktop/portal/desktop/session/{sender[1:].replace('.', '_')}/"
                       f"{options['session_handle_token']}")
            request = request_path(sender, options)
            invocation.return_value(GLib.Variant("(o)", (request,)))
            respond(connection, request, {"session_handle": GLib.Variant("s", session)})
        elif method == "SelectDevices":
            request = request_path(sender, args[1])
            invocation.return_value(GLib.Variant("(o)", (request,)))
            respond(connection, request, {})
        elif method == "Start":
            request = request_path(sender, args[2])
            invocation.return_value(GLib.Variant("(o)", (request,)))
            respond(connection, request, {"devices": GLib.Variant("u", 1),
                                          "restore_token": GLib.Variant("s", token)})
        else:
            invocation.return_value(None)

    def on_property(connection, sender, path, _interface, name):
        return GLib.Variant("u", 1 if name == "AvailableDeviceTypes" else 2)

    def on_bus(connection, name):
        connection.register_object("/org/freedesktop/portal/desktop", node.interfaces[0],
                                   on_call, on_property, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                     Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda *_: print("serving", flush=True), lambda *_: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "entry":
        run_entry(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "fake-remote-desktop":
        serve_fake_remote_desktop(sys.argv[2])
    else:
        sys.exit(__doc__)
