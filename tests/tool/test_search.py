#!/usr/bin/env python3
"""charvex-dev search in a user's locale: the keywords of the locale of messages, chosen as
the program chooses it (LC_ALL, else LC_MESSAGES, else LANG). Expected characters come
from the data files in data/cldr. The program is named by CHARVEX_DEV."""
import json
import os
import pathlib
import subprocess
import unittest

DEV = os.environ.get("CHARVEX_DEV", "charvex-dev")
CLDR = pathlib.Path(__file__).resolve().parents[2] / "data" / "cldr"
EMOJI_TEST = pathlib.Path(__file__).resolve().parents[2] / "data" / "emoji" / "emoji-test.txt"


def emoji_named(name):
    """The text and code points of a fully-qualified emoji of emoji-test.txt, by its name."""
    for line in EMOJI_TEST.read_text(encoding="utf-8").splitlines():
        if "; fully-qualified" in line and line.endswith(" " + name):
            cps = [int(c, 16) for c in line.split(";")[0].split()]
            return "".join(map(chr, cps)), cps
    raise AssertionError("no emoji named %r" % name)


def has_line(locale, cp, text):
    line = "U+%04X\tkeyword\t%s" % (cp, text)
    return line in (CLDR / (locale + ".txt")).read_text(encoding="utf-8").splitlines()


# what, the locale variables set, query, the CLDR file and keyword that hold the character,
# the character, whether the search finds it
CASES = [
    ("German through LANG", {"LANG": "de_DE.UTF-8"}, "herz", "de", "Herz", 0x2764, True),
    ("French through LANG, typed without the ligature", {"LANG": "fr_FR.UTF-8"}, "coeur", "fr",
     "cœur", 0x2665, True),
    ("LC_ALL over LANG", {"LANG": "fr_FR.UTF-8", "LC_ALL": "de_DE.UTF-8"}, "herz", "de", "Herz",
     0x2764, True),
    ("LC_MESSAGES over LANG", {"LANG": "fr_FR.UTF-8", "LC_MESSAGES": "de_AT.UTF-8"}, "herz", "de",
     "Herz", 0x2764, True),
    ("LC_ALL over LC_MESSAGES", {"LC_MESSAGES": "de_DE.UTF-8", "LC_ALL": "C"}, "herz", "de",
     "Herz", 0x2764, False),
    ("no locale is English", {}, "herz", "de", "Herz", 0x2764, False),
]


class SearchTest(unittest.TestCase):
    def search(self, variables, query):
        env = {k: v for k, v in os.environ.items()
               if k not in ("LANG", "LANGUAGE") and not k.startswith("LC_")}
        env.update(variables)
        run = subprocess.run([DEV, "search", query], capture_output=True, text=True, env=env,
                             timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def test_the_keywords_of_the_users_locale_are_searched(self):
        for what, variables, query, locale, keyword, cp, found in CASES:
            with self.subTest(what):
                self.assertTrue(has_line(locale, cp, keyword), "not in data/cldr")
                out = self.search(variables, query)
                self.assertTrue(out.endswith("\n") and out.count("\n") == 1, out)
                entries = json.loads(out)
                hits = [e for e in entries if e["u"] == cp]
                self.assertEqual(bool(hits), found, out[:300])
                if found:
                    self.assertEqual(hits[0]["c"], chr(cp))
                    self.assertEqual(hits[0]["a"], keyword.lower())

    def test_emoji_sequences_follow_the_characters_whole(self):
        # what, the locale variables set, query, the emoji's English name, the CLDR file and
        # name line that the query matches
        cases = [
            ("a flag in English", {}, "flag germany", "flag: Germany", "en", "flag: Germany"),
            ("a flag in German", {"LANG": "de_DE.UTF-8"}, "flagge deutschland", "flag: Germany",
             "de", "Flagge: Deutschland"),
            ("a toned hand", {}, "thumbs up light", "thumbs up: light skin tone", None, None),
        ]
        for what, variables, query, name, locale, line in cases:
            with self.subTest(what):
                text, cps = emoji_named(name)
                if locale:
                    key = " ".join("U+%04X" % c for c in cps if c != 0xFE0F)
                    self.assertIn("%s\tname\t%s" % (key, line),
                                  (CLDR / "sequences" / (locale + ".txt")).read_text(encoding="utf-8"))
                entries = json.loads(self.search(variables, query))
                sequences = [e for e in entries if len(e["c"].replace("\ufe0f", "")) > 1]
                self.assertTrue(sequences, entries[:3])
                self.assertEqual(sequences[0]["c"], text)
                self.assertEqual(sequences[0]["n"], name.lower())
                self.assertEqual(sequences[0]["u"], cps[0])
                self.assertEqual(entries[len(entries) - len(sequences):], sequences,
                                 "sequences come after every character")


if __name__ == "__main__":
    unittest.main()
