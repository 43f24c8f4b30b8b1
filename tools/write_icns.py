#!/usr/bin/env python3
"""Writes an Apple icon file (ICNS) whose images are PNG files.

    write_icns.py OUT.icns TYPE=FILE.png ...

The container is the four bytes "icns" and the total length (big-endian), then one
element per image: its four-letter type, its length including this 8-byte header, and
the PNG bytes. Types and pixel sizes: ic11 32 (16@2x), ic12 64 (32@2x), ic07 128,
ic13 256 (128@2x), ic08 256, ic14 512 (256@2x), ic09 512, ic10 1024 (512@2x).
"""
import struct
import sys


def main(argv):
    out, pairs = argv[1], argv[2:]
    elements = b""
    for pair in pairs:
        kind, path = pair.split("=", 1)
        if len(kind) != 4:
            raise SystemExit(f"icon type must have four letters: {kind}")
        png = open(path, "rb").read()
        if png[:8] != b"\x89PNG\r\n\x1a\n":
            raise SystemExit(f"not a PNG file: {path}")
        elements += kind.encode("ascii") + struct.pack(">I", len(png) + 8) + png
    with open(out, "wb") as f:
        f.write(b"icns" + struct.pack(">I", len(elements) + 8) + elements)


if __name__ == "__main__":
    main(sys.argv)
