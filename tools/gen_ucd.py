#!/usr/bin/env python3
"""Generates Charvex's Unicode tables from the data files of one Unicode version.

usage: gen_ucd.py UCD_DIR OUTPUT_CPP

Reads UCD_DIR/UnicodeData.txt, SpecialCasing.txt, PropList.txt and VERSION, and writes
one C++ source that defines the tables declared in src/core/ucd_tables.hpp
(namespace charvex::ucd). Runs on the build host, also when cross-compiling: the
output is plain C++ with no host-dependent content.

What the output holds:

- UNICODE_VERSION: the text of VERSION.
- The stored names: the Name property of every code point whose name is written out in
  UnicodeData.txt, in lower case. Entries whose name field starts with '<' ("<control>",
  the "<..., First>" / "<..., Last>" range markers) give no name. Names that follow a
  rule are not stored: the ranges of CJK unified ideographs, Hangul syllables and Tangut
  ideographs (from the range markers), and the individually listed CJK compatibility
  ideographs, Tangut components, Khitan small script characters and Nushu characters
  (each checked against its rule here) become ALGORITHMIC_RANGES instead.
  The items are ordered by (code point >= U+10000, name length, code point):
    NAME_TEXT          every name followed by '\\n', one string literal
    NAME_OFFSETS       uint32, where each item's name starts, plus the end
    NAME_CODE_POINTS   char32_t per item
    NAME_LETTER_MASKS  uint64 per item, bit letter_code(b) for each byte b of the name
    NAMED_CODE_POINTS / NAMED_RANKS   the items again, ascending by code point, with
                       their item index (uint16)
- The pieces index: every distinct non-empty piece of the names (split at space and
  hyphen-minus), sorted; its text as (offset into NAME_TEXT, length) and the ascending
  item indices of the names holding it (PIECE_STARTS / PIECE_POSTINGS).
- The bigram index: for every pair of bytes, key a * 38 + b (letter codes as below), the
  ascending item indices of the names that contain it; BIGRAM_STARTS has one entry per
  key plus the end, so that keys need no search.
- The trigram index: for every three-byte sequence of some name, its key
  ((a * 38 + b) * 38 + c with letter codes a-z = 0..25, 0-9 = 26..35, space = 36,
  hyphen-minus = 37), sorted by key, and the ascending item indices of the names that
  contain it (TRIGRAM_KEYS / TRIGRAM_STARTS / TRIGRAM_POSTINGS).
- LOWER_MAPPINGS: (code point, up to three code points) for every code point whose full
  lower-case mapping is not itself: UnicodeData's simple lowercase, replaced by the
  unconditional mappings of SpecialCasing.txt (entries without a condition list).
- WHITE_SPACE_RANGES: the White_Space ranges of PropList.txt.

It prints the size of the tables it wrote.
"""

import os
import re
import sys

ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789 -"
CODE = {ch: i for i, ch in enumerate(ALPHABET)}

# Individually listed names that follow a rule: prefix, kind, and the rule's suffix.
LISTED_RULES = [
    ("CJK COMPATIBILITY IDEOGRAPH-", "cjk_compatibility", lambda cp: "%04X" % cp),
    ("TANGUT COMPONENT-", "tangut_component", lambda cp: "%03d" % (cp - 0x18800 + 1)),
    ("KHITAN SMALL SCRIPT CHARACTER-", "khitan", lambda cp: "%04X" % cp),
    ("NUSHU CHARACTER-", "nushu", lambda cp: "%04X" % cp),
]
# Range markers ("<CJK Ideograph Extension A, First>") whose members have names by rule.
RANGE_RULES = [
    (re.compile(r"CJK Ideograph( Extension [A-Z])?$"), "cjk_unified"),
    (re.compile(r"Hangul Syllable$"), "hangul_syllable"),
    (re.compile(r"Tangut Ideograph( Supplement)?$"), "tangut_ideograph"),
]
RANGES_WITHOUT_NAMES = re.compile(r"(.*Surrogate|.*Private Use)$")
SEARCH_EXCLUDED_PREFIXES = (
    "cjk unified ideograph-", "cjk compatibility ideograph-", "hangul syllable ",
    "tangut ideograph-", "tangut component-", "khitan small script character-",
    "nushu character-",
)


def fail(message):
    sys.exit("gen_ucd.py: " + message)


def read_unicode_data(path):
    """Returns (stored names {cp: lower name}, algorithmic [(first, last, kind)],
    simple lowercase {cp: lower cp})."""
    names, algorithmic, lower = {}, [], {}
    range_start = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) != 15:
                continue
            cp, name = int(fields[0], 16), fields[1]
            if fields[13]:
                lower[cp] = int(fields[13], 16)
            if name.endswith(", First>"):
                range_start = (cp, name[1:-len(", First>")])
                continue
            if name.endswith(", Last>"):
                first, what = range_start
                if what != name[1:-len(", Last>")]:
                    fail("unmatched range %s" % name)
                kind = next((k for rx, k in RANGE_RULES if rx.match(what)), None)
                if kind:
                    algorithmic.append((first, cp, kind))
                elif not RANGES_WITHOUT_NAMES.match(what):
                    fail("range with unknown names: %s" % what)
                continue
            if name.startswith("<"):
                continue
            rule = next((r for r in LISTED_RULES if name.startswith(r[0])), None)
            if rule:
                if name != rule[0] + rule[2](cp):
                    fail("%04X %s does not follow its rule" % (cp, name))
                algorithmic.append((cp, cp, rule[1]))
                continue
            if name.lower().startswith(SEARCH_EXCLUDED_PREFIXES):
                fail("%04X %s looks algorithmic but has no rule" % (cp, name))
            if any(ch not in CODE for ch in name.lower()):
                fail("%04X %s has a byte outside the name alphabet" % (cp, name))
            names[cp] = name.lower()
    return names, merge_ranges(algorithmic), lower


def merge_ranges(ranges):
    merged = []
    for first, last, kind in sorted(ranges):
        if merged and merged[-1][2] == kind and merged[-1][1] + 1 == first:
            merged[-1] = (merged[-1][0], last, kind)
        else:
            merged.append((first, last, kind))
    return merged


def read_special_lower(path):
    special = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            data = line.split("#", 1)[0].strip()
            if not data:
                continue
            fields = [x.strip() for x in data.split(";")]
            # code; lower; title; upper; [condition_list;]
            if len(fields) > 4 and fields[4]:
                continue  # conditional (language or context): not part of the full mapping
            special[int(fields[0], 16)] = [int(x, 16) for x in fields[1].split()]
    return special


def read_white_space(path):
    ranges = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            data = line.split("#", 1)[0].strip()
            if not data:
                continue
            cps, prop = [x.strip() for x in data.split(";")]
            if prop != "White_Space":
                continue
            first, _, last = cps.partition("..")
            ranges.append((int(first, 16), int(last or first, 16)))
    return sorted(ranges)


def pieces_of(name):
    return [p for p in re.split("[ -]", name) if p]


def build_tables(names):
    items = sorted(names.items(), key=lambda kv: (kv[0] >= 0x10000, len(kv[1]), kv[0]))
    if len(items) >= 1 << 16:
        fail("too many names for 16-bit item indices")
    text, offsets, masks = [], [], []
    pos = 0
    for _, name in items:
        offsets.append(pos)
        text.append(name + "\n")
        pos += len(name) + 1
        mask = 0
        for ch in set(name):
            mask |= 1 << CODE[ch]
        masks.append(mask)
    offsets.append(pos)
    by_cp = sorted((cp, rank) for rank, (cp, _) in enumerate(items))

    piece_posting, piece_at = {}, {}
    trigram_posting = {}
    bigram_posting = [[] for _ in range(38 * 38)]
    for rank, (_, name) in enumerate(items):
        start = offsets[rank]
        for m in re.finditer("[^ -]+", name):
            piece = m.group()
            piece_at.setdefault(piece, start + m.start())
            postings = piece_posting.setdefault(piece, [])
            if not postings or postings[-1] != rank:
                postings.append(rank)
        for i in range(len(name) - 1):
            postings = bigram_posting[CODE[name[i]] * 38 + CODE[name[i + 1]]]
            if not postings or postings[-1] != rank:
                postings.append(rank)
        for i in range(len(name) - 2):
            a, b, c = name[i:i + 3]
            key = (CODE[a] * 38 + CODE[b]) * 38 + CODE[c]
            postings = trigram_posting.setdefault(key, [])
            if not postings or postings[-1] != rank:
                postings.append(rank)
    pieces = sorted(piece_posting)
    if max(len(p) for p in pieces) > 255:
        fail("a piece longer than 255 bytes")
    return {
        "items": items, "text": "".join(text), "offsets": offsets, "masks": masks,
        "by_cp": by_cp, "pieces": pieces, "piece_at": piece_at,
        "piece_posting": piece_posting, "trigram_posting": trigram_posting,
        "bigram_posting": bigram_posting,
    }


class Writer:
    def __init__(self):
        self.lines = []
        self.data_bytes = 0

    def array(self, name, ctype, size, values, per_line=16):
        values = list(values)
        self.data_bytes += size * len(values)
        self.lines.append("constexpr %s %s_data[] = {" % (ctype, name))
        for i in range(0, len(values), per_line):
            self.lines.append("    " + ",".join(str(v) for v in values[i:i + per_line]) + ",")
        self.lines.append("};")
        self.lines.append("}  // namespace")
        self.lines.append("constinit const std::span<const %s> %s = %s_data;" % (ctype, name, name))
        self.lines.append("namespace {")

    def struct_array(self, name, ctype, rows):
        self.lines.append("constexpr %s %s_data[] = {" % (ctype, name))
        self.lines.extend("    {%s}," % row for row in rows)
        self.lines.append("};")
        self.lines.append("}  // namespace")
        self.lines.append("constinit const std::span<const %s> %s = %s_data;" % (ctype, name, name))
        self.lines.append("namespace {")

    def text(self, name, text):
        self.data_bytes += len(text)
        self.lines.append("constexpr char %s_data[] =" % name)
        chunk = []
        for part in text.split("\n")[:-1]:
            chunk.append(part + "\\n")
            if sum(len(c) for c in chunk) > 100:
                self.lines.append('    "%s"' % "".join(chunk))
                chunk = []
        if chunk:
            self.lines.append('    "%s"' % "".join(chunk))
        self.lines.append(";")
        self.lines.append("}  // namespace")
        self.lines.append("constinit const std::string_view %s{%s_data, sizeof %s_data - 1};"
                          % (name, name, name))
        self.lines.append("namespace {")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    ucd_dir, output = sys.argv[1], sys.argv[2]
    with open(os.path.join(ucd_dir, "VERSION"), encoding="utf-8") as f:
        version = f.read().strip()
    names, algorithmic, simple_lower = read_unicode_data(os.path.join(ucd_dir, "UnicodeData.txt"))
    special = read_special_lower(os.path.join(ucd_dir, "SpecialCasing.txt"))
    white_space = read_white_space(os.path.join(ucd_dir, "PropList.txt"))

    lower = {cp: [to] for cp, to in simple_lower.items()}
    lower.update(special)
    lower = {cp: to for cp, to in lower.items() if to != [cp]}
    if any(len(to) > 3 for to in lower.values()):
        fail("a lower-case mapping longer than three code points")

    t = build_tables(names)
    w = Writer()
    w.lines += [
        "// Generated by tools/gen_ucd.py from data/ucd (Unicode %s). Do not edit." % version,
        "#include <cstdint>",
        "#include <span>",
        "#include <string_view>",
        "",
        '#include "core/ucd_tables.hpp"',
        "",
        "namespace charvex::ucd {",
        'constinit const std::string_view UNICODE_VERSION = "%s";' % version,
        "namespace {",
    ]
    w.text("NAME_TEXT", t["text"])
    w.array("NAME_OFFSETS", "std::uint32_t", 4, t["offsets"])
    w.array("NAME_CODE_POINTS", "char32_t", 4, (cp for cp, _ in t["items"]))
    w.array("NAME_LETTER_MASKS", "std::uint64_t", 8, ("%du" % m for m in t["masks"]), 8)
    w.array("NAMED_CODE_POINTS", "char32_t", 4, (cp for cp, _ in t["by_cp"]))
    w.array("NAMED_RANKS", "std::uint16_t", 2, (rank for _, rank in t["by_cp"]))

    pieces = t["pieces"]
    starts, postings = [0], []
    for p in pieces:
        postings += t["piece_posting"][p]
        starts.append(len(postings))
    w.array("PIECE_TEXT_OFFSETS", "std::uint32_t", 4, (t["piece_at"][p] for p in pieces))
    w.array("PIECE_LENGTHS", "std::uint8_t", 1, (len(p) for p in pieces))
    w.array("PIECE_STARTS", "std::uint32_t", 4, starts)
    w.array("PIECE_POSTINGS", "std::uint16_t", 2, postings, 24)

    starts, postings = [0], []
    for p in t["bigram_posting"]:
        postings += p
        starts.append(len(postings))
    w.array("BIGRAM_STARTS", "std::uint32_t", 4, starts)
    w.array("BIGRAM_POSTINGS", "std::uint16_t", 2, postings, 24)

    keys = sorted(t["trigram_posting"])
    starts, postings = [0], []
    for k in keys:
        postings += t["trigram_posting"][k]
        starts.append(len(postings))
    w.array("TRIGRAM_KEYS", "std::uint16_t", 2, keys)
    w.array("TRIGRAM_STARTS", "std::uint32_t", 4, starts)
    w.array("TRIGRAM_POSTINGS", "std::uint16_t", 2, postings, 24)

    w.struct_array("ALGORITHMIC_RANGES", "AlgorithmicRange",
                   ("0x%X, 0x%X, AlgorithmicKind::%s" % r for r in algorithmic))
    w.data_bytes += 12 * len(algorithmic)
    rows = []
    for cp in sorted(lower):
        to = lower[cp] + [0] * (3 - len(lower[cp]))
        rows.append("0x%X, {0x%X, 0x%X, 0x%X}" % (cp, *to))
    w.struct_array("LOWER_MAPPINGS", "LowerMapping", rows)
    w.data_bytes += 16 * len(rows)
    w.struct_array("WHITE_SPACE_RANGES", "WhiteSpaceRange",
                   ("0x%X, 0x%X" % r for r in white_space))
    w.data_bytes += 8 * len(white_space)
    w.lines += ["}  // namespace", "}  // namespace charvex::ucd", ""]

    source = "\n".join(w.lines)
    with open(output, "w", encoding="utf-8") as f:
        f.write(source)
    print("gen_ucd.py: Unicode %s, %d stored names, %d algorithmic ranges, %d lower-case "
          "mappings: %d bytes of tables (%d bytes of source) in %s"
          % (version, len(t["items"]), len(algorithmic), len(lower), w.data_bytes,
             len(source), output))


if __name__ == "__main__":
    main()
