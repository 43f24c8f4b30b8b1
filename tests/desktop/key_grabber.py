"""Another X client that holds a key combination, as a program whose shortcut it is would:
it grabs the key of KEYSYM with MODIFIERS on the root window, prints "grabbed" once the
server has taken the grab, and keeps it until killed.

    python3 key_grabber.py u control,mod1
"""
import ctypes
import signal
import sys

MASKS = {"shift": 1 << 0, "lock": 1 << 1, "control": 1 << 2, "mod1": 1 << 3, "mod2": 1 << 4,
         "mod4": 1 << 6}
GRAB_MODE_ASYNC = 1


def main(keysym, modifiers):
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                           ctypes.c_int, ctypes.c_int, ctypes.c_int]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x.XOpenDisplay(None)
    if not display:
        print("no display", file=sys.stderr)
        return 1
    keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(keysym.encode()))
    mask = 0
    for name in modifiers.split(","):
        mask |= MASKS[name]
    x.XGrabKey(display, keycode, mask, x.XDefaultRootWindow(display), 1, GRAB_MODE_ASYNC,
               GRAB_MODE_ASYNC)
    x.XSync(display, 0)
    print("grabbed", flush=True)
    signal.pause()  # until the test stops it
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
