#!/usr/bin/env python3
"""Extracts the keywords and short names of characters and emoji sequences from CLDR's
annotations.

usage: extract_cldr.py CLDR_COMMON_DIR OUTPUT_DIR LOCALE...

CLDR_COMMON_DIR is CLDR's "common" folder (Debian's unicode-cldr-core installs it as
/usr/share/unicode/cldr/common). For every LOCALE it reads annotations/LOCALE.xml and
annotationsDerived/LOCALE.xml, keeps the annotations of one code point (a trailing
U+FE0F variation selector is dropped; sequences such as flags, keycaps and skin tones are
left out, since the search lists characters), leaves out the "↑↑↑" placeholders that
mean "inherited", and writes OUTPUT_DIR/LOCALE.txt: one line per keyword or short name,

    U+2714<TAB>keyword<TAB>tick
    U+2714<TAB>name<TAB>tick

in the order of the source files. tools/gen_ucd.py builds the search tables from these
files; they are committed in data/cldr so that every build, the Windows one included,
reads the same data without the package.

The annotations of sequences of several code points (flags, keycaps, ZWJ sequences; the
U+FE0F variation selectors dropped) go to OUTPUT_DIR/sequences/LOCALE.txt in the same
form, with the code points separated by spaces:

    U+1F1E9 U+1F1EA<TAB>name<TAB>flag: Germany

except those holding a skin tone modifier (U+1F3FB..U+1F3FF): CLDR derives their texts
from the untoned emoji's and the tone's, and tools/gen_emoji.py derives them in the same
way, which keeps about 6 MB of near-repeats out of the program.
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

INHERITED = "\u2191\u2191\u2191"


TONES = set(map(chr, range(0x1F3FB, 0x1F400)))


def annotations(path, sequences=False):
    """(code points, kind, text) of the single characters, or of the untoned sequences."""
    if not os.path.exists(path):
        return
    for a in ET.parse(path).getroot().iter("annotation"):
        cp = a.get("cp").replace("\ufe0f", "")
        text = (a.text or "").strip()
        if not text or INHERITED in text:
            continue
        if sequences != (len(cp) > 1) or (sequences and TONES & set(cp)):
            continue
        cps = [ord(c) for c in cp]
        if a.get("type") == "tts":
            yield cps, "name", text
        else:
            for keyword in text.split("|"):
                if keyword.strip():
                    yield cps, "keyword", keyword.strip()


def write(path, title, rows):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# CLDR annotations of %s: code point, keyword or name, text\n" % title)
        for cps, kind, text in rows:
            f.write("%s\t%s\t%s\n" % (" ".join("U+%04X" % cp for cp in cps), kind,
                                       re.sub(r"[ \t\n\r\f\v]+", " ", text)))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.split("\n\n")[1])
    common, out_dir, locales = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(os.path.join(out_dir, "sequences"), exist_ok=True)
    for locale in locales:
        rows, sequence_rows = [], []
        for folder in ("annotations", "annotationsDerived"):
            rows += annotations(os.path.join(common, folder, locale + ".xml"))
            sequence_rows += annotations(os.path.join(common, folder, locale + ".xml"), True)
        if not rows:
            print("extract_cldr.py: %s: no annotations of single characters, left out" % locale)
            continue
        write(os.path.join(out_dir, locale + ".txt"), locale, rows)
        if sequence_rows:
            write(os.path.join(out_dir, "sequences", locale + ".txt"), locale + "'s sequences",
                  sequence_rows)
        print("extract_cldr.py: %s: %d lines, %d of sequences" % (locale, len(rows), len(sequence_rows)))


if __name__ == "__main__":
    main()
