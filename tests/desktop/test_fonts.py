"""Characters that no installed font can draw, in the real panel: the program reads the
fonts' coverage from fontconfig and the page draws every other cell as its code in a
dashed box. The program runs with a private fontconfig configuration whose fonts are known
(DejaVu Sans and the unit tests' fixture fonts), so what the machine has installed cannot
change the result; the expected coverage is what fc-query reads from those files."""

import json
import pathlib
import shutil
import subprocess
import unittest

import harness
import webkit_inspector
from harness import REPO, wait_until

SCREENSHOTS = REPO / "build" / "dev" / "screenshots"
UNICODE_DATA = REPO / "data" / "ucd" / "UnicodeData.txt"
FIXTURE_FONTS = REPO / "tests" / "unit" / "fixtures" / "fonts"
# Defines drawn(cell) in the page: whether a cell's text is drawn inside it, and smaller.
DRAWN = (REPO / "tests" / "page" / "drawn_glyph.js").read_text()
# fonts-dejavu-core (scripts/setup.sh): Latin, Greek, arrows and more, no cuneiform.
DEJAVU_SANS = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
# The fixture fonts: U+12000 as an ordinary glyph, U+12001 three em wide.
FONT_FILES = [DEJAVU_SANS, FIXTURE_FONTS / "coverage-b.ttf",
              FIXTURE_FONTS / "coverage-wide.ttf"]
CUNEIFORM_RANGES = [(0x12000, 0x123FF), (0x12400, 0x1247F)]
WIDE_SIGN = 0x12001

MUTED = bytes((0x8B, 0x8B, 0x96))
NO_FONT = "no installed font shows it  \u00b7  "

FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>{fonts}</dir>
  <cachedir>{cache}</cachedir>
</fontconfig>
"""


def names():
    """Code point to lower-case name, from the Unicode data file."""
    table = {}
    for line in UNICODE_DATA.read_text().splitlines():
        code, name = line.split(";")[:2]
        if not name.startswith("<"):
            table[int(code, 16)] = name.lower()
    return table


def name_of(code_point):
    return names()[code_point]


def named_code_points(ranges):
    """The named code points of the ranges: the sheet's cells."""
    named = names()
    return [cp for first, last in ranges for cp in range(first, last + 1) if cp in named]


def fc_query_coverage(files):
    """The code points of the fonts' character sets as fontconfig's fc-query reads them from
    the files: "41-43 2190" and so on, in hexadecimal."""
    covered = set()
    for file in files:
        charset = subprocess.run(["fc-query", "--format", "%{charset}", str(file)],
                                 capture_output=True, text=True, check=True).stdout
        for item in charset.split():
            first, _, last = item.partition("-")
            covered.update(range(int(first, 16), int(last or first, 16) + 1))
    return covered


class MissingGlyphsTest(unittest.TestCase):

    def test_a_sheet_shows_the_characters_no_font_draws_as_missing(self):
        sheet = named_code_points(CUNEIFORM_RANGES)
        covered = fc_query_coverage(FONT_FILES)
        expected_missing = [cp not in covered for cp in sheet]
        self.assertEqual(expected_missing[:2], [False, False], "the fixtures draw 12000, 12001")
        self.assertTrue(all(expected_missing[2:]), "DejaVu Sans has no cuneiform")

        state = json.dumps({"counts": {}, "settings": {"hotkey": "Ctrl+Alt+U",
                                                       "insert_mode": "type",
                                                       "sheets": ["cuneiform"]}})
        with harness.Session() as session:
            # WebKit's web process runs in a sandbox that sees only the usual font
            # folders, the user's among them: the fonts and the configuration go there.
            data_home = session.workdir / "data"
            fonts = data_home / "fonts"
            fonts.mkdir(parents=True)
            for file in FONT_FILES:
                shutil.copy(file, fonts / file.name)
            conf = fonts / "charvex-test-fonts.conf"
            conf.write_text(FONTS_CONF.format(fonts=fonts,
                                              cache=session.workdir / "cache" / "fontconfig"))
            port = webkit_inspector.free_port()
            session.start_xterm("charvex-fonts-target")
            charvex = session.start_charvex(state_json=state, env={
                "FONTCONFIG_FILE": str(conf),
                "XDG_DATA_HOME": str(data_home),
                "XDG_CACHE_HOME": str(session.workdir / "cache"),
                "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}"})
            charvex.panel()
            page = webkit_inspector.PageInspector(port)
            try:
                session.move_pointer(100, 100)
                charvex.open_by_hotkey()
                charvex.wait_page_painted()
                wait_until(lambda: page.evaluate(
                    "state.covered !== null && document.querySelectorAll('#grid .cell').length"
                    f" === {len(sheet)}"), timeout=20.0, what="the sheet painted with coverage")
                # A frame later the wide glyphs have been fitted.
                page.evaluate("new Promise((done) => requestAnimationFrame(() =>"
                              " requestAnimationFrame(done)))")
                page.evaluate(DRAWN)
                cells = page.evaluate("""[...document.querySelectorAll('#grid .cell')].map((c) => ({
                    missing: c.classList.contains('missing'), text: c.textContent, ...drawn(c) }))""")
                self.assertEqual([c["missing"] for c in cells], expected_missing)
                self.assertEqual([c["text"] for c in cells],
                                 [f"{cp:04X}" if missing else chr(cp)
                                  for cp, missing in zip(sheet, expected_missing)])
                self.assertEqual([i for i, c in enumerate(cells) if not c["inside"]], [],
                                 "every cell's content stays inside it")
                wide = cells[sheet.index(WIDE_SIGN)]
                self.assertTrue(wide["smaller"], "the three-em sign is drawn smaller")
                self.assertFalse(cells[0]["smaller"], "an ordinary sign keeps the size")
                self.assertFalse(page.evaluate(
                    "document.getElementById('grid').scrollWidth >"
                    " document.getElementById('grid').clientWidth"), "no sideways scrolling")

                # The dashed boxes are drawn in the palette's muted colour.
                charvex.wait_grid_still()
                raw = charvex.grid_pixels()
                muted = sum(1 for i in range(0, len(raw), 3) if raw[i:i + 3] == MUTED)
                self.assertGreater(muted, 200, "the missing cells' boxes show")

                session.key("Right", "Right")
                wait_until(lambda: page.evaluate("state.selected") == 2,
                           what="the selection to move")
                preview = page.evaluate("document.getElementById('preview').textContent")
                self.assertEqual(preview, f"{NO_FONT}{name_of(sheet[2])}  \u00b7  U+{sheet[2]:04X}")
                SCREENSHOTS.mkdir(parents=True, exist_ok=True)
                charvex.wait_grid_still()
                session.screenshot(SCREENSHOTS / "panel-missing-glyphs.png")

                # Cells after the first chunk are laid out only while in view: a wide text
                # there (the sign twice and a number, a text the page has not fitted
                # before) is drawn smaller once it is scrolled into view.
                last = page.evaluate(f"""new Promise((done) => {{
                    state.shown = Array.from({{ length: 300 }}, (_, i) => (
                        {{ c: String.fromCodePoint({WIDE_SIGN}).repeat(2) + i, n: 'wide', u: {WIDE_SIGN} }}));
                    renderGrid();
                    const frames = (n) => n === 0 ? Promise.resolve()
                        : new Promise((r) => requestAnimationFrame(r)).then(() => frames(n - 1));
                    // The engine tells the page of a cell coming into view a few frames
                    // later, more on a busy machine: up to about five seconds of frames.
                    const fitted = (cell, n) => n === 0 || drawn(cell).smaller ? Promise.resolve()
                        : frames(1).then(() => fitted(cell, n - 1));
                    frames(3).then(() => {{
                        const cell = document.getElementById('grid').lastElementChild;
                        cell.scrollIntoView({{ block: 'nearest' }});
                        return frames(3).then(() => fitted(cell, 300)).then(() => done({{
                            cells: document.getElementById('grid').children.length,
                            ...drawn(cell) }}));
                    }});
                }})""")
                self.assertEqual(last["cells"], 300)
                self.assertTrue(last["smaller"], "the last wide text is drawn smaller")
                self.assertTrue(last["inside"], "the last wide text stays inside its cell")
            finally:
                page.close()
            self.assertEqual(charvex.error_lines(), [], charvex.stderr_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
