"""The Win32 facilities one by one (GoogleTest, charvex_win32_tests.exe), on the virtual
desktop: typing into an EDIT, the clipboard and the paste with its restore, the hotkey,
the monitors and the pointer, the replace of a held file, the instance marker, the user's
locale."""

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

    def test_the_search_follows_the_display_language(self):
        # Wine takes the display language from LC_ALL. Expected: the CLDR id of that
        # language, and whether the keyword files in data/cldr give the character for the
        # query (tick: en_GB.txt; Herz: de.txt; 微笑: zh_Hant.txt, not zh.txt). Queries
        # go as hexadecimal code points (the program's narrow environment is not UTF-8).
        def code_points(text):
            return " ".join("%X" % ord(ch) for ch in text)

        cases = [
            # (what, LC_ALL, CLDR id, query, code point, found)
            ("British English inherits tick", "en_GB.UTF-8", "en_GB", "tick", "2714", "1"),
            ("Austrian German inherits German", "de_AT.UTF-8", "de_AT", "herz", "2764", "1"),
            ("Taiwan reads traditional Chinese", "zh_TW.UTF-8", "zh_Hant_TW", "\u5fae\u7b11",
             "1F600", "1"),
            ("wine shows the C locale as American English", "C", "en_US", "tick", "2714", "0"),
        ]
        tests_exe = required_path("CHARVEX_WIN32_TESTS")
        with WineSession() as session:
            for what, lc_all, expected, query, code_point, found in cases:
                with self.subTest(what):
                    result = session.run(
                        ["wine", str(tests_exe), "--gtest_filter=UserLocale.*"], timeout=300,
                        LC_ALL=lc_all, CHARVEX_TEST_UI_LOCALE=expected,
                        CHARVEX_TEST_QUERY=code_points(query), CHARVEX_TEST_CODE_POINT=code_point,
                        CHARVEX_TEST_FOUND=found)
                    output = result.stdout[-4000:] + result.stderr[-2000:]
                    self.assertEqual(result.returncode, 0, output)
                    self.assertIn("[  PASSED  ] 1 test", result.stdout, output)


if __name__ == "__main__":
    unittest.main()
