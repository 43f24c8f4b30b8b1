"""The tray of the real program: a StatusNotifierItem that a watcher of our own registers,
activated and its dbusmenu clicked over D-Bus, and the XEmbed icon in trayer while no
watcher is on the bus."""

import re
import unittest

import harness
import targets
import webkit_inspector
from harness import wait_until

NO_TRAY_LINE = ("charvex: no system tray was found; press Ctrl+Alt+U to open the panel, "
                "and quit from its settings")
# Inside the panel, read off a screenshot of the settings view: the gear at the end of the
# header.
GEAR = (594, 26)

class TrayTest(harness.SharedSessionTestCase):
    """One desktop for the class, with no tray of its own: each test brings the tray it
    needs (a watcher on the bus, trayer on the screen, or neither) and its own copy of the
    program, and both go at its end."""

    def setUp(self):
        self.addCleanup(self.session.test_scope())

    def gdbus(self, destination, path, method, *args):
        return self.session.run(["gdbus", "call", "--session", "--dest", destination,
                                 "--object-path", path, "--method", method, *args], check=True)

    def registered_item(self):
        watcher = targets.Watcher(self.session)
        charvex = self.session.start_charvex()
        charvex.panel()
        service = wait_until(lambda: (watcher.items() or [None])[0],
                             what="the item to register with the watcher")
        self.assertEqual(service, f"org.kde.StatusNotifierItem-{charvex.process.pid}-1")
        self.assertEqual(charvex.stderr_lines("charvex: no system tray"), [])
        return charvex, service

    def menu_item_id(self, service, label):
        layout = self.gdbus(service, "/MenuBar", "com.canonical.dbusmenu.GetLayout",
                            "0", "--", "-1", "@as []")
        match = re.search(rf"<\((\d+), \{{[^}}]*'label': <'{re.escape(label)}'>", layout)
        self.assertIsNotNone(match, layout)
        return match.group(1)

    def test_the_item_describes_itself_with_the_hotkey_in_its_tooltip(self):
        _, service = self.registered_item()
        cases = [
            ("Category", "'ApplicationStatus'"),
            ("Id", "'dev.charvex.app'"),
            ("Title", "'Charvex'"),
            ("Status", "'Active'"),
            ("ItemIsMenu", "false"),
            ("Menu", "objectpath '/MenuBar'"),
            ("ToolTip", "'Charvex - Ctrl+Alt+U'"),
            ("IconPixmap", "[(32, 32, [byte"),
        ]
        for name, expected in cases:
            with self.subTest(property=name):
                value = self.gdbus(service, "/StatusNotifierItem",
                                   "org.freedesktop.DBus.Properties.Get",
                                   "org.kde.StatusNotifierItem", name)
                self.assertIn(expected, value)

    def test_activate_opens_the_panel_at_the_pointer(self):
        charvex, service = self.registered_item()
        self.session.move_pointer(300, 200)
        self.gdbus(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate",
                   "300", "200")
        charvex.wait_visible(True)
        geometry = charvex.panel_geometry()
        self.assertEqual((geometry.x, geometry.y), (312, 212))

    def test_the_menu_opens_the_picker_and_quits_with_status_zero(self):
        charvex, service = self.registered_item()
        open_id = self.menu_item_id(service, "Open picker")
        quit_id = self.menu_item_id(service, "Quit")
        self.gdbus(service, "/MenuBar", "com.canonical.dbusmenu.Event", open_id, "clicked",
                   "<0>", "0")
        charvex.wait_visible(True)
        self.gdbus(service, "/MenuBar", "com.canonical.dbusmenu.Event", quit_id, "clicked",
                   "<0>", "0")
        self.assertEqual(charvex.process.wait(timeout=10), 0)

    def test_start_at_login_writes_and_removes_the_autostart_entry(self):
        charvex, service = self.registered_item()
        login_id = self.menu_item_id(service, "Start at login")
        entry = charvex.config_home / "autostart" / "dev.charvex.app.desktop"

        def toggle_state():
            value = self.gdbus(service, "/MenuBar", "com.canonical.dbusmenu.GetProperty",
                               login_id, "toggle-state")
            return int(re.search(r"<(-?\d+)>", value).group(1))

        self.assertFalse(entry.exists())
        self.assertEqual(toggle_state(), 0)
        for ticked in (True, False):
            with self.subTest(ticked=ticked):
                self.gdbus(service, "/MenuBar", "com.canonical.dbusmenu.Event", login_id,
                           "clicked", "<0>", "0")
                wait_until(lambda: entry.exists() == ticked,
                           what="the autostart entry to be " + ("written" if ticked else "removed"))
                self.assertEqual(toggle_state(), 1 if ticked else 0)
                if ticked:
                    lines = entry.read_text().splitlines()
                    self.assertIn(f'Exec="{harness.charvex_binary().resolve()}"', lines)
                    self.assertIn("Type=Application", lines)
        self.assertEqual(charvex.error_lines(), [])

    def test_without_a_watcher_the_icon_sits_in_the_xembed_tray(self):
        self.session.spawn("trayer", ["trayer", "--edge", "top", "--align", "right",
                                      "--widthtype", "pixel", "--width", "120",
                                      "--heighttype", "pixel", "--height", "32"])
        charvex = self.session.start_charvex()
        charvex.panel()

        def icon():
            tree = self.session.run(["xwininfo", "-root", "-tree"])
            match = re.search(r'"Charvex": \("dev\.charvex\.app".*?\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+'
                              r'\s+\+(-?\d+)\+(-?\d+)', tree)
            return tuple(int(v) for v in match.groups()) if match else None

        # trayer may still be embedding (moving) the icon when it first shows up in the tree,
        # so a click can miss; a left click only ever opens the panel, so clicking again
        # until it opens is safe.
        def click_opens_the_panel():
            nonlocal width, height, x, y
            width, height, x, y = wait_until(icon, what="the icon inside trayer")
            self.session.click_at(x + width // 2, y + height // 2)
            try:
                charvex.wait_visible(True, timeout=2.0)
                return True
            except TimeoutError:
                return False

        width = height = x = y = 0
        wait_until(click_opens_the_panel, timeout=20.0, what="a click on the icon to open the panel")
        charvex.wait_page_painted()
        charvex.wait_focused()
        self.session.key("Escape")
        charvex.wait_visible(False)
        # The right button opens the menu; its last item quits.
        self.session.click_at(x + width // 2, y + height // 2, button=3)
        wait_until(lambda: self.menu_shown(charvex), what="the tray menu")
        self.session.key("Up", "Return")
        self.assertEqual(charvex.process.wait(timeout=10), 0)

    def test_the_xembed_icon_is_drawn_in_the_window_first_embedded_without_gtk_warnings(self):
        self.session.spawn("trayer", ["trayer", "--edge", "top", "--align", "right",
                                      "--widthtype", "pixel", "--width", "120",
                                      "--heighttype", "pixel", "--height", "32"])
        charvex = self.session.start_charvex()

        def icon_window():
            tree = self.session.run(["xwininfo", "-root", "-tree"])
            match = re.search(r'(0x[0-9a-f]+) "Charvex": \("dev\.charvex\.app"', tree)
            return int(match.group(1), 16) if match else None

        first = wait_until(icon_window, timeout=20.0, interval=0.01, what="the icon in trayer")

        def drawn():
            # The icon's own colours, not the tray's plain background.
            pixels = self.session.window_pixels(first)
            return pixels is not None and len({pixels[i:i + 3]
                                               for i in range(0, len(pixels), 3)}) > 20

        # An icon that is unrealized and embedded again after it first appears leaves the
        # tray blank for a while and its first window gone.
        wait_until(drawn, timeout=3.0, what="the icon drawn in the window first embedded")
        self.assertEqual(icon_window(), first)
        charvex.open_by_hotkey()
        charvex.wait_page_painted()
        gtk_warnings = [line for line in charvex.stderr_text().splitlines()
                        if "-CRITICAL **" in line or "-WARNING **" in line]
        self.assertEqual(gtk_warnings, [], charvex.stderr_text())

    def test_without_any_tray_it_says_how_to_reach_the_panel_and_quits_from_the_settings(self):
        # Neither a StatusNotifierWatcher on the bus nor an XEmbed tray on the screen (the
        # earlier tests' are gone with them).
        self.assertNotIn("org.kde.StatusNotifierWatcher", self.session.bus_names())
        port = webkit_inspector.free_port()
        charvex = self.session.start_charvex(
            env={"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}"})
        wait_until(lambda: charvex.stderr_lines("charvex: no system tray"),
                   what="the line about the missing tray")
        charvex.open_by_hotkey()
        charvex.wait_page_painted()
        self.assertEqual(charvex.stderr_lines("charvex: no system tray"), [NO_TRAY_LINE])
        g = charvex.panel_geometry()
        self.session.click_at(g.x + GEAR[0], g.y + GEAR[1])
        # The button sits beside "Reset favourites" only while no tray shows the icon; where
        # that is depends on the settings above it, so the page says.
        page = webkit_inspector.PageInspector(port)
        try:
            quit_button = wait_until(lambda: page.evaluate(
                "(() => { const b = document.getElementById('quit');"
                " if (b.hidden || b.offsetParent === null) return null;"
                " const r = b.getBoundingClientRect();"
                " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()"),
                what="the quit button laid out")
        finally:
            page.close()
        wait_until(lambda: self.button_drawn(charvex, quit_button), what="the quit button")
        self.session.click_at(g.x + quit_button[0], g.y + quit_button[1])
        self.assertEqual(charvex.process.wait(timeout=10), 0)

    def button_drawn(self, charvex, at):
        """Whether the settings button around `at` (panel coordinates) is painted: its
        label's light text on the button's dark face."""
        g = charvex.panel_geometry()
        raw = self.session.pixels(g.x + at[0] - 40, g.y + at[1] - 6, 80, 12)
        return any(min(raw[i:i + 3]) > 200 for i in range(0, len(raw), 3))

    def menu_shown(self, charvex):
        """A mapped window of the program other than the (hidden) panel: the popup menu."""
        return any(window != charvex.panel() for window in charvex.windows(only_visible=True))


if __name__ == "__main__":
    unittest.main()
