"""Keyboard layouts and lock keys in the real program: a pick types exactly the picked text
whatever Caps Lock, Shift Lock or Num Lock are doing (us and de layouts, into an xterm and a
GTK entry), and a hotkey recorded in the settings view fires when the same keys are pressed
again (fr and de, whose letters sit elsewhere than on us, and ru, which has no Latin ones),
and a hotkey follows the key that types its letter when the layout changes under the
running program (a new map, another group)."""

import contextlib
import ctypes
import json
import time
import unittest

import harness
import targets
from harness import wait_until

# Where the settings view's controls are inside the panel, read off the page's layout: the
# gear button at the end of the header and the hotkey field in the settings view's first row.
GEAR = (594, 26)
HOTKEY_FIELD = (340, 81)

# The core modifier bits of X11/X.h that the lock keys latch: Caps Lock locks Lock, Shift
# Lock locks Shift, Num Lock locks Mod2 on every layout that XKB ships.
SHIFT, LOCK, CONTROL, MOD1, MOD2 = 1, 2, 4, 8, 16
XKB_USE_CORE_KBD = 0x100
BAD_ACCESS = 10  # X11/X.h

LOCKS = [("Caps Lock", LOCK), ("Shift Lock", SHIFT), ("Num Lock", MOD2),
         ("all three", LOCK | SHIFT | MOD2)]


class XkbState(ctypes.Structure):
    # XkbStateRec of X11/XKBlib.h.
    _fields_ = [("group", ctypes.c_ubyte), ("locked_group", ctypes.c_ubyte),
                ("base_group", ctypes.c_ushort), ("latched_group", ctypes.c_ushort),
                ("mods", ctypes.c_ubyte), ("base_mods", ctypes.c_ubyte),
                ("latched_mods", ctypes.c_ubyte), ("locked_mods", ctypes.c_ubyte),
                ("compat_state", ctypes.c_ubyte), ("grab_mods", ctypes.c_ubyte),
                ("compat_grab_mods", ctypes.c_ubyte), ("lookup_mods", ctypes.c_ubyte),
                ("compat_lookup_mods", ctypes.c_ubyte), ("ptr_buttons", ctypes.c_ushort)]


class Keyboard:
    """The session's core keyboard through Xlib: locks modifiers as the lock keys do."""

    def __init__(self, session):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XkbLockModifiers", "XkbGetState", "XSync", "XCloseDisplay"):
            getattr(self.x, name).argtypes = None
        self.display = self.x.XOpenDisplay(session.display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open {session.display}")

    def close(self):
        self.x.XCloseDisplay(ctypes.c_void_p(self.display))

    def locked(self):
        state = XkbState()
        self.x.XkbGetState(ctypes.c_void_p(self.display), ctypes.c_uint(XKB_USE_CORE_KBD),
                           ctypes.byref(state))
        return state.locked_mods

    def lock(self, mask, on):
        self.x.XkbLockModifiers(ctypes.c_void_p(self.display), ctypes.c_uint(XKB_USE_CORE_KBD),
                                ctypes.c_uint(mask), ctypes.c_uint(mask if on else 0))
        self.x.XSync(ctypes.c_void_p(self.display), 0)
        wait_until(lambda: (self.locked() & mask) == (mask if on else 0),
                   what=f"the locked modifiers {mask:#x} to be {'on' if on else 'off'}")


class KeyGrabs:
    """Whether another client holds a key grab on the root window, asked by trying the same
    grab: the server refuses it with BadAccess while someone holds it. A grab that is free
    is let go again at once."""

    ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, session):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XSetErrorHandler.restype = ctypes.c_void_p
        self.x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        for name in ("XGrabKey", "XUngrabKey", "XSync", "XCloseDisplay", "XkbLockGroup",
                     "XkbGetState", "XkbGetMap", "XkbGetNames", "XkbFreeKeyboard"):
            getattr(self.x, name).argtypes = None
        self.xtst.XTestFakeKeyEvent.argtypes = None
        self.display = self.x.XOpenDisplay(session.display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open {session.display}")
        self.root = self.x.XDefaultRootWindow(self.display)
        self.errors = []
        self.handler = self.ERROR_HANDLER(self._on_error)
        self.previous_handler = self.x.XSetErrorHandler(
            ctypes.cast(self.handler, ctypes.c_void_p))

    def _on_error(self, _display, event):
        # XErrorEvent: type, display, resourceid, serial, then error_code (an unsigned char).
        self.errors.append(ctypes.cast(event, ctypes.POINTER(ctypes.c_ubyte))[32])
        return 0

    def close(self):
        self.x.XSetErrorHandler(ctypes.c_void_p(self.previous_handler))
        self.x.XCloseDisplay(ctypes.c_void_p(self.display))

    def sync(self):
        self.x.XSync(ctypes.c_void_p(self.display), 0)

    def held(self, keycode, modifiers):
        """Whether another client grabs the keycode with exactly these modifiers."""
        self.errors.clear()
        args = (ctypes.c_void_p(self.display), ctypes.c_int(keycode), ctypes.c_uint(modifiers),
                ctypes.c_ulong(self.root))
        self.x.XGrabKey(*args, ctypes.c_int(0), ctypes.c_int(1), ctypes.c_int(1))
        self.sync()
        if BAD_ACCESS in self.errors:
            return True
        self.x.XUngrabKey(*args)
        self.sync()
        return False

    def lock_group(self, group):
        self.x.XkbLockGroup(ctypes.c_void_p(self.display), ctypes.c_uint(XKB_USE_CORE_KBD),
                            ctypes.c_uint(group))
        self.sync()
        wait_until(lambda: self.group() == group, what=f"the layout group {group}")

    def group(self):
        state = XkbState()
        self.x.XkbGetState(ctypes.c_void_p(self.display), ctypes.c_uint(XKB_USE_CORE_KBD),
                           ctypes.byref(state))
        return state.group

    def press(self, *keycodes):
        """Presses the keycodes in order and lets them go in the reverse order, through
        XTest: by keycode, whatever the group, where xdotool goes by keysym."""
        for keycode in keycodes:
            self.xtst.XTestFakeKeyEvent(ctypes.c_void_p(self.display), ctypes.c_uint(keycode),
                                        ctypes.c_int(1), ctypes.c_ulong(0))
        for keycode in reversed(keycodes):
            self.xtst.XTestFakeKeyEvent(ctypes.c_void_p(self.display), ctypes.c_uint(keycode),
                                        ctypes.c_int(0), ctypes.c_ulong(0))
        self.sync()


# The evdev keycodes (xkeyboard-config's keycodes/evdev) of the keys the tests press by
# their place: the us Z and Y, and the left Control and Alt.
AB01, AD06, LCTL, LALT = 52, 29, 37, 64


def hotkey_state(hotkey):
    return json.dumps({"counts": {}, "settings": {"hotkey": hotkey, "insert_mode": "type",
                                                  "sheets": None}})


def open_by_keycodes(charvex, keys, *keycodes, timeout=harness.START_TIMEOUT):
    """Presses the keys until the panel shows: the grab moves once the program has read
    the new layout, and a press before that only reaches the window in front."""
    deadline = time.monotonic() + timeout
    while True:
        keys.press(*keycodes)
        try:
            charvex.wait_visible(True, timeout=3.0)
            return
        except TimeoutError:
            if time.monotonic() > deadline or not charvex.alive():
                raise


def set_layout(session, layout):
    session.run(["setxkbmap", layout], check=True)
    wait_until(lambda: f"layout:     {layout}" in session.run(["setxkbmap", "-query"]),
               what=f"the {layout} layout")


class LockKeyTest(harness.SharedSessionTestCase):
    """Picks of "é", "a" and "ü" with each lock on, on the us and de layouts: one desktop
    for the class, each test with its layout, its own copy of Charvex and its targets."""

    CHARACTERS = ["\u00e9", "a", "\u00fc"]

    def check_layout(self, layout):
        session = self.session
        self.addCleanup(session.test_scope())
        set_layout(session, layout)
        keyboard = Keyboard(session)
        self.addCleanup(keyboard.close)
        watcher = targets.Watcher(session)
        charvex = session.start_charvex(
            state_json=targets.state_with_favourites(self.CHARACTERS))
        charvex.panel()
        watcher.wait_item_of(charvex)
        cases = [
            ("xterm", lambda: targets.start_cat_xterm(session, f"cat-{layout}")),
            ("GTK entry", lambda: targets.start_gtk_entry(session, f"entry-{layout}")),
        ]
        for what, start_target in cases:
            target = start_target()
            for lock_name, mask in LOCKS:
                for index, character in enumerate(self.CHARACTERS):
                    with self.subTest(layout=layout, target=what, lock=lock_name,
                                      character=character):
                        target.focus()
                        # Each case adds its character to what the target holds already,
                        # right or wrong, so that one wrong character fails one case.
                        expected = target.text() + character
                        # The lock goes on once the panel is up: a locked Shift is a held
                        # Shift to the hotkey's grab, as it is to every other shortcut.
                        charvex.open_for_keys()
                        keyboard.lock(mask, True)
                        try:
                            if index:
                                session.key(*(["Right"] * index))
                            session.key("Return")
                            target.wait_text(expected)
                            wait_until(lambda: keyboard.locked() & mask == mask,
                                       what="the lock to be on again after the pick")
                        finally:
                            keyboard.lock(mask, False)
                        if mask & SHIFT:
                            # A locked Shift makes Return a Shift+Return, which picks and
                            # then shows the panel again.
                            charvex.wait_visible(True)
                            charvex.wait_focused()
                            session.key("Escape")
                        charvex.wait_visible(False)
        self.assertEqual(charvex.error_lines(), [], charvex.stderr_text())

    def test_picks_type_the_picked_text_with_each_lock_on_the_us_layout(self):
        self.check_layout("us")

    def test_picks_type_the_picked_text_with_each_lock_on_the_de_layout(self):
        self.check_layout("de")


class LayoutHotkeyTest(unittest.TestCase):
    """The hotkey field on layouts whose letters sit elsewhere than on us."""

    # layout; the default hotkey's keys there (by the symbols xdotool presses); the key
    # pressed with Ctrl+Alt; the text that must be stored; and the key at that key's us
    # position, which must not fire (none where it is the same key).
    CASES = [
        ("fr", "ctrl+alt+u", "a", "Ctrl+Alt+A", "q"),
        ("de", "ctrl+alt+u", "z", "Ctrl+Alt+Z", "y"),
        # No Latin letters at all: keys go by their us position, U is the key of "г".
        ("ru", "ctrl+alt+Cyrillic_ghe", "Cyrillic_ef", "Ctrl+Alt+A", None),
        # A key that types no Latin letter goes by the letter it types, not by its place
        # (the us semicolon), whose name reads as the comma key that types ; shifted.
        ("de", "ctrl+alt+u", "odiaeresis", "Ctrl+Alt+\u00d6", "comma"),
    ]

    def test_a_hotkey_recorded_on_the_layout_fires_with_the_same_keys(self):
        # One desktop; each layout gets its own copy of Charvex and its own xterm.
        session = harness.Session().__enter__()
        self.addCleanup(session.stop)
        for layout, opener, key, stored, other in self.CASES:
            with self.subTest(layout=layout), contextlib.ExitStack() as layout_scope:
                layout_scope.callback(session.test_scope())
                set_layout(session, layout)
                session.start_xterm("charvex-target")
                charvex = session.start_charvex()
                charvex.open_by_hotkey(opener)
                charvex.wait_page_painted()
                g = charvex.panel_geometry()
                session.click_at(g.x + GEAR[0], g.y + GEAR[1])
                time.sleep(0.4)
                session.click_at(g.x + HOTKEY_FIELD[0], g.y + HOTKEY_FIELD[1])
                time.sleep(0.4)
                session.key(f"ctrl+alt+{key}")

                def saved():
                    try:
                        return charvex.read_state()["settings"]["hotkey"]
                    except (FileNotFoundError, json.JSONDecodeError, KeyError):
                        return None
                wait_until(saved, timeout=5.0, what="state.json to be written")
                self.assertEqual(saved(), stored)

                session.key("Escape")  # ends the settings view or the panel
                if charvex.panel_visible():
                    session.key("Escape")
                charvex.wait_visible(False)

                if other:
                    session.key(f"ctrl+alt+{other}")  # the key at the us position: nothing
                    time.sleep(0.4)
                    self.assertFalse(charvex.panel_visible(),
                                     f"ctrl+alt+{other} opened the panel")
                session.key(f"ctrl+alt+{key}")
                charvex.wait_visible(True)
                self.assertEqual(charvex.error_lines(), [], charvex.stderr_text())


if __name__ == "__main__":
    unittest.main()


class LayoutChangeHotkeyTest(harness.SharedSessionTestCase):
    """Ctrl+Alt+Z chosen on us, then the layout changes while the program runs: the grab
    moves to the key that types z now (the us Y on de) and leaves the old one, which types
    y there; and a key that the new layout lacks is said on standard error."""

    def setUp(self):
        session = self.session
        self.addCleanup(session.test_scope())
        self.keys = KeyGrabs(session)
        self.addCleanup(self.keys.close)
        session.start_xterm("charvex-target")

    def close_panel(self, charvex, *keycodes):
        """Hides the panel with the hotkey that just opened it, which is grabbed now."""
        self.keys.press(*keycodes)
        charvex.wait_visible(False)

    def check_moves(self, charvex, change):
        keys = self.keys
        open_by_keycodes(charvex, keys, LCTL, LALT, AB01)
        self.close_panel(charvex, LCTL, LALT, AB01)
        change()
        open_by_keycodes(charvex, keys, LCTL, LALT, AD06)
        self.close_panel(charvex, LCTL, LALT, AD06)
        # The grab moved: Ctrl+Alt at the us Z (y on de) is nobody's now.
        self.assertFalse(keys.held(AB01, CONTROL | MOD1), "Ctrl+Alt+Y is still grabbed")
        self.assertTrue(keys.held(AD06, CONTROL | MOD1), "Ctrl+Alt+Z is not grabbed")
        self.assertEqual(charvex.error_lines(), [], charvex.stderr_text())

    def test_a_new_keyboard_map_moves_the_hotkey_to_the_key_that_types_its_letter(self):
        set_layout(self.session, "us")
        charvex = self.session.start_charvex(state_json=hotkey_state("Ctrl+Alt+Z"))
        charvex.panel()
        self.check_moves(charvex, lambda: set_layout(self.session, "de"))

    def test_a_switch_of_the_layout_group_moves_the_hotkey(self):
        self.session.run(["setxkbmap", "-layout", "us,de"], check=True)
        wait_until(lambda: "layout:     us,de" in self.session.run(["setxkbmap", "-query"]),
                   what="the us,de layouts")
        self.addCleanup(self.keys.lock_group, 0)
        self.keys.lock_group(0)
        charvex = self.session.start_charvex(state_json=hotkey_state("Ctrl+Alt+Z"))
        charvex.panel()
        self.check_moves(charvex, lambda: self.keys.lock_group(1))

    def test_a_key_the_new_layout_lacks_is_reported_and_comes_back_with_its_layout(self):
        set_layout(self.session, "de")
        hotkey = "Ctrl+Alt+\u00d6"
        charvex = self.session.start_charvex(state_json=hotkey_state(hotkey))
        charvex.panel()
        ac10 = 47  # the key that types \u00f6 on de
        open_by_keycodes(charvex, self.keys, LCTL, LALT, ac10)
        self.close_panel(charvex, LCTL, LALT, ac10)
        set_layout(self.session, "us")
        want = (f"charvex: could not register {hotkey}: "
                "the key \u00f6 is not on the current keyboard layout")
        wait_until(lambda: want in charvex.error_lines(), what="the line about the lost key")
        # Nothing fires in its place: the key types ; on us, and no one grabs it.
        self.assertFalse(self.keys.held(ac10, CONTROL | MOD1), "the us ; key is grabbed")
        set_layout(self.session, "de")
        open_by_keycodes(charvex, self.keys, LCTL, LALT, ac10)
        self.close_panel(charvex, LCTL, LALT, ac10)
        self.assertEqual(charvex.error_lines(), [want], charvex.stderr_text())
