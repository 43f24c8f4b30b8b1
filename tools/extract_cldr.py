#!/usr/bin/env python3
"""Extracts the keywords and short names of single characters from CLDR's annotations.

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
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

INHERITED = "\u2191\u2191\u2191"


def annotations(path):
    if not os.path.exists(path):
        return
    for a in ET.parse(path).getroot().iter("annotation"):
        cp = a.get("cp").replace("\ufe0f", "")
        text = (a.text or "").strip()
        if len(cp) != 1 or not text or INHERITED in text:
            continue
        if a.get("type") == "tts":
            yield ord(cp), "name", text
        else:
            for keyword in text.split("|"):
                if keyword.strip():
                    yield ord(cp), "keyword", keyword.strip()


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.split("\n\n")[1])
    common, out_dir, locales = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(out_dir, exist_ok=True)
    for locale in locales:
        rows = []
        for folder in ("annotations", "annotationsDerived"):
            rows += annotations(os.path.join(common, folder, locale + ".xml"))
        if not rows:
            print("extract_cldr.py: %s: no annotations of single characters, left out" % locale)
            continue
        with open(os.path.join(out_dir, locale + ".txt"), "w", encoding="utf-8") as f:
            f.write("# CLDR annotations of %s: code point, keyword or name, text\n" % locale)
            for cp, kind, text in rows:
                f.write("U+%04X\t%s\t%s\n" % (cp, kind, re.sub(r"[ \t\n\r\f\v]+", " ", text)))
        print("extract_cldr.py: %s: %d lines" % (locale, len(rows)))


if __name__ == "__main__":
    main()
