"""The Win32 facilities one by one (GoogleTest, charvex_win32_tests.exe), on the virtual
desktop: typing into an EDIT, the clipboard and the paste with its restore, the hotkey,
the monitors and the pointer, the replace of a held file, the instance marker."""

import unittest

from wine_session import DESKTOP_HEIGHT, DESKTOP_WIDTH, WineSession, required_path


class FacilityTests(unittest.TestCase):
    def test_every_facility_test_passes_on_the_virtual_desktop(self):
        tests_exe = required_path("CHARVEX_WIN32_TESTS")
        with WineSession() as session:
            result = session.run(["wine", str(tests_exe)], timeout=600,
                                 CHARVEX_TEST_SCREEN=f"{DESKTOP_WIDTH}x{DESKTOP_HEIGHT}")
            print(result.stdout[-4000:])
            self.assertEqual(result.returncode, 0, result.stdout[-8000:] + result.stderr[-2000:])
            self.assertIn("[  PASSED  ]", result.stdout)


if __name__ == "__main__":
    unittest.main()
