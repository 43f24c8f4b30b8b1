#!/usr/bin/env python3
"""How much of each catalogue sheet a set of Debian font packages can draw.

For each font package, the code points of its fonts are read with fontconfig's fc-query
(the same character sets the program reads at start-up); the sheets' code points come from
`charvex-dev sheets`. Sets are cumulative: each column adds one more package to those before
it, so the table shows what each package brings.

Usage:
  tools/sheet_font_coverage.py [--root DIR] PACKAGE...

A package is read from DIR/PACKAGE/ when --root is given (a folder of packages unpacked with
`apt-get download` and `dpkg-deb -x`, which leaves the machine's fonts alone), else from the
installed package's files (dpkg -L). CHARVEX_DEV names charvex-dev (default build/dev).
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[1]
FONT_SUFFIXES = (".ttf", ".otf", ".ttc", ".otc")


def charvex_dev():
    return os.environ.get("CHARVEX_DEV", str(REPO / "build" / "dev" / "tools" / "charvex-dev"))


def sheets():
    """(id, label, code points) of all 54 sheets, in catalogue order."""
    with tempfile.TemporaryDirectory() as config:
        boot = json.loads(subprocess.run([charvex_dev(), "invoke", "boot", "{}",
                                          "--config-dir", config], check=True,
                                         capture_output=True, text=True).stdout)
    ids = [entry["id"] for entry in boot["catalogue"]]
    built = json.loads(subprocess.run([charvex_dev(), "sheets", *ids], check=True,
                                      capture_output=True, text=True).stdout)
    return [(sheet["id"], sheet["label"], [c["u"] for c in sheet["chars"]]) for sheet in built]


def package_files(package, root):
    if root:
        base = pathlib.Path(root) / package
        return [p for p in base.rglob("*") if p.suffix.lower() in FONT_SUFFIXES and p.is_file()]
    listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True,
                            check=True).stdout.split()
    return [pathlib.Path(p) for p in listed
            if p.lower().endswith(FONT_SUFFIXES) and pathlib.Path(p).is_file()]


def code_points_of(files):
    covered = set()
    for file in files:
        # One line per face: a collection (.ttc) holds several.
        out = subprocess.run(["fc-query", "--format", "%{charset}\n", str(file)],
                             capture_output=True, text=True).stdout
        for item in out.split():
            first, _, last = item.partition("-")
            covered.update(range(int(first, 16), int(last or first, 16) + 1))
    return covered


def installed_size(package):
    out = subprocess.run(["apt-cache", "show", "--no-all-versions", package],
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Installed-Size:"):
            return int(line.split(":")[1]) / 1024
    return float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root")
    parser.add_argument("packages", nargs="+")
    args = parser.parse_args()

    all_sheets = sheets()
    columns = []
    covered = set()
    for package in args.packages:
        files = package_files(package, args.root)
        if not files:
            sys.exit(f"{package}: no font files found")
        covered = covered | code_points_of(files)
        columns.append((package, installed_size(package), set(covered)))

    names = [package for package, _, _ in columns]
    print("Cumulative coverage of each sheet (percent of its characters), adding one package")
    print("per column:")
    for i, package in enumerate(names):
        print(f"  [{i + 1}] + {package} ({columns[i][1]:.1f} MiB installed)")
    print()
    print(f"{'sheet':<22}{'chars':>6}" + "".join(f"{'[' + str(i + 1) + ']':>7}"
                                            for i in range(len(names))))
    totals = [0] * len(names)
    all_chars = 0
    for sheet_id, _, code_points in all_sheets:
        all_chars += len(code_points)
        row = f"{sheet_id:<22}{len(code_points):>6}"
        for i, (_, _, set_) in enumerate(columns):
            count = sum(1 for cp in code_points if cp in set_)
            totals[i] += count
            share = 100 * count / len(code_points) if code_points else 100
            row += f"{share:>7.1f}"
        print(row)
    print(f"{'all sheets':<22}{all_chars:>6}" + "".join(f"{100 * t / all_chars:>7.1f}"
                                                   for t in totals))
    missing = [(sheet_id, [cp for cp in cps if cp not in columns[-1][2]])
               for sheet_id, _, cps in all_sheets]
    print()
    print("Still missing with every package:")
    for sheet_id, cps in missing:
        if cps:
            shown = " ".join(f"{cp:04X}" for cp in cps[:12]) + (" ..." if len(cps) > 12 else "")
            print(f"  {sheet_id}: {len(cps)}: {shown}")


if __name__ == "__main__":
    main()
