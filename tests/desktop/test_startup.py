"""Start-up of the real program on a desktop whose bus services are stuck: the desktop
portals and the accessibility bus can be activated but never claim their names (a window
manager without a portal back end). A blocking call to any of them waits out D-Bus's
25-second reply limit; on such a bus the program must start about as fast as on a bus
without those services."""

import time
import unittest

import harness

# D-Bus's default reply limit: one blocking call to a stuck service costs this much.
STUCK_CALL_SECONDS = 25.0

STUCK = ["org.freedesktop.portal.Desktop", "org.freedesktop.portal.Documents",
         "org.a11y.Bus"]

# As on an ordinary desktop: accessibility on, and portals asked for, as some desktops
# ask every program with GTK_USE_PORTAL=1.
DESKTOP_ENV = {"GTK_USE_PORTAL": "1", "NO_AT_BRIDGE": None}


def seconds_to_ready(session):
    """From the program's start until the hotkey has opened the panel on a painted page."""
    charvex = session.start_charvex(env=DESKTOP_ENV)
    limit = 3 * STUCK_CALL_SECONDS
    try:
        charvex.open_by_hotkey(timeout=limit)
        charvex.wait_page_painted(timeout=limit)
    except TimeoutError:
        raise AssertionError(f"not ready {limit:.0f} s after start:\n" + charvex.stderr_text())
    ready = time.monotonic() - charvex.started_at
    charvex.stop()
    return ready


class StartUpTest(unittest.TestCase):
    def test_stuck_portals_and_accessibility_bus_do_not_hold_up_the_start(self):
        # The same start on a bus without those services is the yardstick, so that a busy
        # machine slows both alike.
        with harness.Session() as session:
            plain = seconds_to_ready(session)
        with harness.Session(stuck_services=STUCK) as session:
            stuck = seconds_to_ready(session)
            # The test's premise: the start did reach for a stuck service.
            self.assertTrue(session.stuck_service_mark("org.a11y.Bus").exists(),
                            "nothing asked for the accessibility bus")
        self.assertLess(stuck - plain, STUCK_CALL_SECONDS / 2,
                        f"ready after {stuck:.1f} s with stuck services, {plain:.1f} s without")


if __name__ == "__main__":
    unittest.main()
