"""A D-Bus service that is started by activation and never claims its name, as a desktop
portal without a back end does. Run by the test bus for each name in a Session's
`stuck_services`: it notes that it was started (argv[1] names the file), stays connected
so that the bus keeps waiting for it, and ends when the bus goes away."""
import pathlib
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def main():
    pathlib.Path(sys.argv[1]).write_text("started\n")
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.STARTER, None)
    bus.set_exit_on_close(False)
    bus.connect("closed", lambda *args: loop.quit())
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
