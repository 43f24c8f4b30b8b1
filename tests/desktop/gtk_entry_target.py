#!/usr/bin/python3
"""A GTK window with one text entry, as a target of insertions: it writes the entry's
text to a file after every change, so a test can read what arrived.

    gtk_entry_target.py TITLE OUT_FILE
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main(title, out_path):
    window = Gtk.Window(title=title)
    window.set_default_size(400, 80)
    entry = Gtk.Entry()

    def changed(widget):
        with open(out_path, "w", encoding="utf-8") as out:
            out.write(widget.get_text())

    entry.connect("changed", changed)
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    entry.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
