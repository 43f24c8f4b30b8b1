"""Keywords in the user's language, in the real panel: the program takes the locale from
LANG (LC_ALL and LC_MESSAGES unset) and searches CLDR's keywords of that locale and its
parents besides English. British English says "tick" for the heavy check mark, English
does not. Expected answers come from the data files: data/cldr/*.txt and UnicodeData.txt."""

import unittest

import harness
import webkit_inspector
from harness import REPO, wait_until

CLDR = REPO / "data" / "cldr"
UNICODE_DATA = REPO / "data" / "ucd" / "UnicodeData.txt"
QUERY = "tick"
CHECK_MARK = 0x2714
# A character that English finds by a keyword holding the query and not by its name: its
# arrival shows that the search for the query has answered.
DANGO = 0x1F361


def keywords(locale):
    """(code point, text) of every keyword and short name of one CLDR locale file."""
    out = set()
    for line in (CLDR / f"{locale}.txt").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            code, _, text = line.split("\t")
            out.add((int(code[2:], 16), text))
    return out


def name_of(code_point):
    for line in UNICODE_DATA.read_text().splitlines():
        code, name = line.split(";")[:2]
        if int(code, 16) == code_point:
            return name.lower()
    raise KeyError(code_point)


class KeywordLocaleTest(unittest.TestCase):

    def test_the_users_language_adds_its_keywords(self):
        # What the data says: en_GB has "tick" for U+2714, English has not; English finds
        # the dango by "stick" only.
        self.assertIn((CHECK_MARK, QUERY), keywords("en_GB"))
        self.assertFalse(any(QUERY in text for cp, text in keywords("en") if cp == CHECK_MARK))
        self.assertIn((DANGO, "stick"), keywords("en"))
        self.assertNotIn(QUERY, name_of(DANGO))
        expected_preview_end = f"{name_of(CHECK_MARK)}  \u00b7  \u201c{QUERY}\u201d  \u00b7  U+2714"

        cases = [
            # (what, LANG, whether the search offers the check mark)
            ("British English", "en_GB.UTF-8", True),
            ("the C locale is English only", "C", False),
        ]
        with harness.Session() as session:
            session.start_xterm("charvex-keywords-target")
            for what, lang, offered in cases:
                with self.subTest(what):
                    port = webkit_inspector.free_port()
                    charvex = session.start_charvex(env={
                        "LANG": lang, "LC_ALL": None, "LC_MESSAGES": None,
                        "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}"})
                    charvex.panel()
                    page = webkit_inspector.PageInspector(port)
                    try:
                        charvex.open_by_hotkey()
                        charvex.wait_page_painted()
                        session.type_text(QUERY)
                        wait_until(lambda: page.evaluate(
                            f"ui.search.value === '{QUERY}' &&"
                            f" state.shown.some((e) => e.u === {DANGO})"),
                            timeout=20.0, what="the search's answer")
                        shown = page.evaluate("state.shown.map((e) => e.u)")
                        self.assertEqual(CHECK_MARK in shown, offered, shown)
                        if offered:
                            index = shown.index(CHECK_MARK)
                            if index:
                                session.key(*["Right"] * index)
                            wait_until(lambda: page.evaluate("state.selected") == index,
                                       what="the selection to reach the check mark")
                            preview = page.evaluate(
                                "document.getElementById('preview').textContent")
                            self.assertTrue(preview.endswith(expected_preview_end), preview)
                    finally:
                        page.close()
                    session.key("Escape")
                    charvex.wait_visible(False)
                    self.assertEqual(charvex.error_lines(), [], charvex.stderr_text())
                    charvex.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
