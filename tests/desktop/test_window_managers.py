"""The panel under several window managers: a stacking one (openbox), a compositing one
(xfwm4 with its compositor) and a tiling one (i3). Pin mode keeps the panel above the
application, out of the taskbar and quiet while clicks insert; the panel lands exactly
where the placement rule puts it; and the program's windows name its process."""

import os
import pathlib
import socket
import unittest

import harness
import targets
from harness import wait_until

ARROW, E_ACUTE, OMEGA = "\u2192", "\u00e9", "\u03a9"
FAVOURITES = [ARROW, E_ACUTE, OMEGA]

SCREENSHOTS = harness.REPO / "build" / "dev" / "screenshots"

OPEN_TIMEOUT = 30.0

# The pin button in the panel's bottom line, read off the page's layout.
PIN_BUTTON = (326, 441)

# The states the panel keeps all the time it is shown, pinned or not.
KEPT_STATES = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}

# Pointer positions and the corners the placement rule gives on the 1920 x 1080 screen,
# worked out by hand: 12 pixels right of and below the pointer, or on its other side near
# the right and bottom edges.
PLACEMENTS = [
    ("room on both sides", (100, 100), (112, 112)),
    ("near the bottom-right corner", (1800, 1000), (1168, 528)),
    ("near the right edge only", (1300, 300), (668, 312)),
]


def sandbox_with_flatpak_info(workdir):
    """A bubblewrap command line whose root holds everything the machine's root holds,
    bound as it is, and a file /.flatpak-info, without touching the machine's root."""
    info = workdir / "flatpak-info"
    info.write_text("[Application]\nname=dev.charvex.Sandboxed\n")
    args = ["bwrap"]
    for entry in sorted(pathlib.Path("/").iterdir()):
        if entry.is_symlink():
            args += ["--symlink", os.readlink(entry), str(entry)]
        elif entry.is_dir():
            args += ["--dev-bind", str(entry), str(entry)]
    # Stopping bwrap must stop the program too.
    return args + ["--ro-bind", str(info), "/.flatpak-info", "--die-with-parent"]


class WindowManagerCase:
    """The tests every window manager runs, on one session and one copy of the program."""

    WINDOW_MANAGER = None

    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session(window_manager=cls.WINDOW_MANAGER).__enter__()
        try:
            cls.watcher = targets.Watcher(cls.session)
            # The application: a large xterm under the whole panel, so that once raised it
            # would cover a panel that is not kept above it.
            cls.target = targets.start_cat_xterm(cls.session, "wm-target",
                                                 geometry="200x60+0+0")
            cls.charvex = cls.session.start_charvex(
                state_json=targets.state_with_favourites(FAVOURITES))
            cls.charvex.panel()
            # The hotkey is grabbed before the tray item registers; a press before that
            # would reach the target. (Three copies of the desktop start one after the
            # other; on a busy machine the program may take long to start.)
            cls.watcher.wait_item_of(cls.charvex, timeout=90.0)
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def setUp(self):
        self.assertTrue(self.charvex.alive(), self.charvex.stderr_text())
        self.hide_panel()

    def hide_panel(self):
        if self.charvex.panel_visible():
            self.session.key(harness.Charvex.HOTKEY)  # hides it and ends pin mode
            self.charvex.wait_visible(False)
        self.target.focus()

    def open_panel(self):
        # The first opening after start may wait for the page to load on a busy machine.
        self.charvex.open_for_keys(timeout=OPEN_TIMEOUT)

    def panel_rectangle(self):
        g = self.charvex.panel_geometry()
        return (g.x, g.y, g.width, g.height)

    def states(self):
        return set(self.session.property_values(self.charvex.panel(), "_NET_WM_STATE") or [])

    def stacked_above(self, upper, lower):
        """Whether the window manager stacks `upper` above `lower`."""
        order = self.session.property_values(self.session_root(), "_NET_CLIENT_LIST_STACKING")
        self.assertIn(upper, order)
        self.assertIn(lower, order)
        return order.index(upper) > order.index(lower)

    def session_root(self):
        return int(self.session.run(["xwininfo", "-root"]).split("Window id: ")[1].split()[0], 16)

    def test_the_panel_lands_exactly_at_the_computed_position(self):
        for what, pointer, corner in PLACEMENTS:
            with self.subTest(what):
                self.hide_panel()
                self.session.move_pointer(*pointer)
                self.open_panel()
                expected = (*corner, harness.PANEL_WIDTH, harness.PANEL_HEIGHT)
                # A window manager may first put the window where a frame would have left it
                # (i3 does); the program moves it back once the window manager has taken it
                # on, which on a busy machine can come after the panel has the keyboard.
                try:
                    wait_until(lambda: self.panel_rectangle() == expected,
                               timeout=harness.WINDOW_TIMEOUT, what="the panel to land")
                except TimeoutError:
                    pass  # the comparison below shows where it is
                self.assertEqual(self.panel_rectangle(), expected)
                self.assertTrue(KEPT_STATES <= self.states(), self.states())
                self.session.key("Escape")
                self.charvex.wait_visible(False)

    def test_pin_mode_stays_above_the_application_while_clicks_insert(self):
        self.target.out_path.write_bytes(b"")
        self.session.move_pointer(300, 200)
        self.open_panel()
        g = self.charvex.panel_geometry()
        first = wait_until(self.charvex.selected_cell, what="the selected first cell")
        self.session.key("Right")
        second = wait_until(lambda: (lambda cell: cell if cell not in (None, first) else None)(
            self.charvex.selected_cell()), what="the selection to move")
        stride = second[0] - first[0]
        self.session.click_at(g.x + PIN_BUTTON[0], g.y + PIN_BUTTON[1])
        wait_until(lambda: self.session.active_window() == self.target.window,
                   what="the focus to go back to the application")
        expected = ""
        # Click the application (beside the panel), then a cell, several times over.
        for n, index in enumerate((2, 0, 1, 2, 1)):
            with self.subTest(click=n):
                self.session.click_at(g.x + harness.PANEL_WIDTH + 200, g.y + 100)
                self.session.click_at(first[0] + index * stride + first[2] // 2,
                                      first[1] + first[3] // 2)
                expected += FAVOURITES[index]
                try:
                    self.target.wait_text(expected, timeout=10.0)
                except AssertionError:
                    self.session.screenshot(SCREENSHOTS / f"pinned-{self.WINDOW_MANAGER}.png")
                    raise
                self.assertTrue(self.charvex.panel_visible())
                # Keys still go to the application. (i3 calls a clicked window active even
                # when it does not take the focus, so the input focus is what counts.)
                self.assertEqual(self.session.input_focus(), self.target.window)
                states = self.states()
                self.assertTrue(KEPT_STATES <= states, states)
                self.assertNotIn("_NET_WM_STATE_DEMANDS_ATTENTION", states)
                self.assertTrue(self.stacked_above(self.charvex.panel(), self.target.window))
                # The page reloads the favourites after each pick; the next click waits
                # for the repainted grid.
                self.charvex.wait_grid_still()
        self.session.key(harness.Charvex.HOTKEY)
        self.charvex.wait_visible(False)


class OpenboxTest(WindowManagerCase, unittest.TestCase):
    WINDOW_MANAGER = "openbox"

    def test_the_windows_name_the_process_also_where_gtk_leaves_that_out(self):
        # GTK leaves _NET_WM_PID out when it believes it runs in a sandbox, which it tells
        # from the file /.flatpak-info: bubblewrap gives the program a root with that file.
        cases = [
            ("started directly", ()),
            ("started in a sandbox", sandbox_with_flatpak_info(self.session.workdir)),
        ]
        for what, wrapper in cases:
            with self.subTest(what):
                # Beside the class's copy, which a copy that found it would hand over to.
                charvex = self.session.start_charvex(
                    wrapper=wrapper, env={"DBUS_SESSION_BUS_ADDRESS": self.session.another_bus()})
                try:
                    panel = charvex.panel()
                    pid = wait_until(charvex.program_pid, what="the program's process")
                    self.assertEqual(self.session.property_values(panel, "_NET_WM_PID"), [pid])
                    self.assertEqual(self.session.property_values(panel, "WM_CLIENT_MACHINE"),
                                     [socket.gethostname()])
                finally:
                    charvex.stop()


class Xfwm4Test(WindowManagerCase, unittest.TestCase):
    WINDOW_MANAGER = "xfwm4"


class I3Test(WindowManagerCase, unittest.TestCase):
    WINDOW_MANAGER = "i3"


if __name__ == "__main__":
    unittest.main(verbosity=2)
