#!/usr/bin/env python3
"""Frames while a large sheet fills in, in the real Charvex under Xvfb and openbox.

Prints figures (with the load average); it never passes or fails. For each sheet it
switches the open panel to that sheet (the page's own selectSheet, called inside an
animation frame) and records every animation frame until the grid holds all the sheet's
cells: the longest frame, how many frames took longer than 50 ms, the median frame and the
time until the sheet is complete. Then it scrolls the grid through a view at a time and
checks that every glyph in view stays inside its cell (the page fits wide glyphs as their
cells come into view) and that the grid does not scroll sideways.

The page is read through WebKit's remote inspector; a release build gets its developer
extras from bench/inspectable.c, as in bench/desktop_latency.py.

Fonts matter here. Without --fonts-home the program uses the machine's fonts (install
fonts-noto-core and fonts-noto-extra for the figures the goal names). With --fonts-home DIR
it uses only the fonts in DIR/fonts (for instance Debian's font packages unpacked there with
`apt-get download` and `dpkg-deb -x`), through a private fontconfig configuration; DIR
becomes the program's XDG_DATA_HOME, since WebKit's sandboxed web process sees only the
usual font folders.

Usage: bench/large_sheet.py [--runs N] [--sheets ID,...] [--fonts-home DIR]
CHARVEX_BIN names the program (default: the release build if there is one, else build/dev).
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "desktop"))
sys.path.insert(0, str(HERE))
import harness  # noqa: E402
import webkit_inspector  # noqa: E402
from desktop_latency import build_shim, cpu_ms_by_process  # noqa: E402

LONG_FRAME_MS = 50
# A small sheet to come from, so that each measured switch paints the large sheet afresh.
FROM_SHEET = "greek"
DEFAULT_SHEETS = "cuneiform,egyptian,emoji"

FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>{fonts}</dir>
  <cachedir>{cache}</cachedir>
</fontconfig>
"""

# Switches to tab `index` inside an animation frame and records each frame after it until
# the grid is complete and two more frames have passed. Frame times are the differences
# of the frames' timestamps.
FILL = r"""
new Promise((done) => {
  const grid = document.getElementById('grid');
  const total = state.sheets[%d].chars.length;
  const frames = [];
  requestAnimationFrame((startFrame) => {
    const started = performance.now();
    selectSheet(%d);
    let last = startFrame, complete = null, after = 0;
    const tick = (now) => {
      frames.push(now - last);
      last = now;
      if (complete === null && grid.children.length >= total) complete = performance.now() - started;
      if (complete !== null && ++after > 2) {
        done({ cells: total, frames, complete });
        return;
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
})
"""

# Defines drawn(cell) in the page: whether a cell's text is drawn inside it, and smaller.
DRAWN = (HERE.parent / "tests" / "page" / "drawn_glyph.js").read_text()

# Scrolls the complete grid through, a view's height at a time. The page lays out only the
# cells in view and fits their glyphs when the engine says they came into view (at the
# next frame), so after each step it looks, frame by frame, at the cells in view until no
# glyph there is drawn wider than its cell (at most 10 frames): it notes how many frames that
# took, the cells still too wide after 10 frames, and every frame's length.
SCROLL = r"""
new Promise((done) => {
  const grid = document.getElementById('grid');
  const frame = () => new Promise((next) => requestAnimationFrame(next));
  const overflowingInView = () => {
    const view = grid.getBoundingClientRect();
    return [...grid.children].filter((cell) => {
      const box = cell.getBoundingClientRect();
      return box.bottom > view.top && box.top < view.bottom && !drawn(cell).inside;
    });
  };
  const overflowing = new Set();
  const frames = [];
  let fitFrames = 0;
  (async () => {
    let last = await frame();
    for (let top = 0; ; top += grid.clientHeight) {
      grid.scrollTop = top;
      let wide = [];
      for (let i = 1; i <= 10; i += 1) {
        const now = await frame();
        frames.push(now - last);
        last = now;
        wide = overflowingInView();
        if (wide.length === 0) {
          fitFrames = Math.max(fitFrames, i);
          break;
        }
      }
      for (const cell of wide) overflowing.add(cell);
      if (top + grid.clientHeight >= grid.scrollHeight) break;
    }
    const cells = [...grid.querySelectorAll('.cell')];
    done({
      scrollFrames: frames,
      fitFrames,
      overflowing: overflowing.size,
      fitted: cells.filter((c) => drawn(c).smaller).length,
      missing: cells.filter((c) => c.classList.contains('missing')).length,
      sideways: grid.scrollWidth > grid.clientWidth,
    });
  })();
})
"""


def default_binary():
    release = harness.REPO / "build" / "release" / "src" / "platform" / "linux" / "charvex"
    return release if release.exists() else harness.DEFAULT_BIN


def private_fonts(home):
    """The environment for a program that sees only the fonts in HOME/fonts."""
    fonts = pathlib.Path(home).resolve() / "fonts"
    if not fonts.is_dir():
        sys.exit(f"{fonts} is not a folder")
    conf = fonts / "charvex-bench-fonts.conf"
    cache = fonts / ".fontconfig-cache"
    conf.write_text(FONTS_CONF.format(fonts=fonts, cache=cache))
    env = {"FONTCONFIG_FILE": str(conf), "XDG_DATA_HOME": str(fonts.parent)}
    # Built once here, so that neither of the program's processes scans the fonts itself.
    subprocess.run(["fc-cache"], env={**os.environ, **env}, check=True)
    return env


def needs_shim(binary):
    """Whether the program needs the shim for its inspector: a release build does; a
    development build has developer extras on, and its AddressSanitizer runtime must come
    first, before any preloaded library."""
    libraries = subprocess.run(["ldd", str(binary)], capture_output=True, text=True).stdout
    return "libasan" not in libraries


def installed(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True,
                         text=True).stdout
    return "install ok installed" in out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sheets", default=DEFAULT_SHEETS)
    parser.add_argument("--fonts-home")
    args = parser.parse_args()
    sheets = args.sheets.split(",")
    os.environ.setdefault("CHARVEX_BIN", str(default_binary()))

    if args.fonts_home:
        font_env = private_fonts(args.fonts_home)
        fonts_said = f"only the fonts in {pathlib.Path(args.fonts_home).resolve() / 'fonts'}"
    else:
        font_env = {}
        fonts_said = "the machine's fonts: " + ", ".join(
            f"{p} {'installed' if installed(p) else 'NOT installed'}"
            for p in ("fonts-noto-core", "fonts-noto-extra"))
    print(f"program: {harness.charvex_binary()}")
    print(f"fonts: {fonts_said}")
    print(f"load average at start: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")

    state = json.dumps({"counts": {}, "settings": {"hotkey": "Ctrl+Alt+U", "insert_mode": "type",
                                                   "sheets": [FROM_SHEET, *sheets]}})
    results = {sheet: [] for sheet in sheets}
    with harness.Session() as session, tempfile.TemporaryDirectory() as workdir:
        port = webkit_inspector.free_port()
        env = {"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}", **font_env}
        if needs_shim(harness.charvex_binary()):
            env["LD_PRELOAD"] = str(build_shim(workdir))
        session.start_xterm("charvex-bench-target")
        charvex = session.start_charvex(state_json=state, env=env)
        charvex.panel(harness.START_TIMEOUT * 4)
        page = webkit_inspector.PageInspector(port)
        try:
            session.move_pointer(100, 100)
            charvex.open_by_hotkey(timeout=harness.START_TIMEOUT * 4)
            charvex.wait_page_painted(timeout=60)
            harness.wait_until(lambda: page.evaluate("state.covered !== null"), timeout=60,
                               what="the fonts' coverage")
            ids = page.evaluate("state.sheets.map((sheet) => sheet.id)")
            page.evaluate(DRAWN)
            for _ in range(args.runs):
                for sheet in sheets:
                    page.evaluate(f"selectSheet({ids.index(FROM_SHEET)})")
                    page.evaluate("new Promise((r) => setTimeout(r, 300))")
                    index = ids.index(sheet)
                    cpu_before = cpu_ms_by_process(charvex.process.pid)
                    filled = page.evaluate(FILL % (index, index))
                    cpu = (cpu_ms_by_process(charvex.process.pid).get("WebKitWebProces", 0)
                           - cpu_before.get("WebKitWebProces", 0))
                    results[sheet].append({**filled, "cpu": cpu, **page.evaluate(SCROLL)})
        finally:
            page.close()
        errors = charvex.error_lines()

    print(f"load average at end:   {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    print(f"{args.runs} runs per sheet; frames are animation-frame intervals in the page (ms)")
    print()
    header = (f"{'sheet':<12}{'cells':>6}{'missing':>8}{'longest':>9}{'(median)':>9}"
              f"{'>50ms':>7}{'median':>8}{'complete':>10}{'fitted':>8}{'overflow':>9}"
              f"{'sideways':>9}{'fit frames':>11}{'scroll longest':>15}{'web CPU':>9}")
    print(header)
    for sheet, runs in results.items():
        longest = [max(r["frames"]) for r in runs]
        long_frames = sum(sum(1 for f in r["frames"] if f > LONG_FRAME_MS) for r in runs)
        frames = [f for r in runs for f in r["frames"]]
        print(f"{sheet:<12}{runs[0]['cells']:>6}{runs[0]['missing']:>8}{max(longest):>9.1f}"
              f"{statistics.median(longest):>9.1f}{long_frames:>7}"
              f"{statistics.median(frames):>8.1f}"
              f"{statistics.median(r['complete'] for r in runs):>10.1f}"
              f"{runs[-1]['fitted']:>8}{max(r['overflowing'] for r in runs):>9}"
              f"{'yes' if any(r['sideways'] for r in runs) else 'no':>9}"
              f"{max(r['fitFrames'] for r in runs):>11}"
              f"{max(max(r['scrollFrames']) for r in runs):>15.1f}"
              f"{statistics.median(r['cpu'] for r in runs):>9.0f}")
    print()
    print("longest: the longest frame of all runs (and the median of each run's longest);")
    print(">50ms: frames longer than 50 ms in all runs; complete: median ms from the switch")
    print("until the last cell is in the grid; fitted: cells whose glyph was drawn smaller to")
    print("fit; overflow: cells whose content is still wider than the cell 10 frames after")
    print("it was scrolled into view, the grid scrolled through a view at a time (most of any")
    print("run); sideways: whether the grid could scroll sideways in any run; fit frames: the")
    print("most frames after a scroll step until every glyph in view fitted (one frame is the")
    print("least: glyphs are measured once laid out); scroll longest: the longest frame while")
    print("scrolling through; web CPU: median CPU time (ms) of the web process from the")
    print("switch until the sheet was complete.")
    if errors:
        print("program errors:", *errors, sep="\n  ")


if __name__ == "__main__":
    main()
