#!/usr/bin/env python3
"""Generates Charvex's Unicode tables from the data files of one Unicode version.

usage: gen_ucd.py UCD_DIR CLDR_DIR OUTPUT_CPP

Reads UCD_DIR/UnicodeData.txt, SpecialCasing.txt, PropList.txt, NameAliases.txt,
NamesList.txt and VERSION, and CLDR_DIR/*.txt (see tools/extract_cldr.py), and writes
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
- ALIAS_SETS: the other texts a character is searched by, one set per source: first
  Unicode's own aliases (the formal aliases of NameAliases.txt and the informative "="
  lines of NamesList.txt), then one set per CLDR locale file (keywords and short names).
  Only characters with a name get aliases. Texts are lower-cased with LOWER_MAPPINGS, as
  the search lower-cases its query. Each set holds its entries (code point, kind, text)
  ascending by (code point, kind, text), and its pieces: the distinct non-empty runs of
  its texts between ALIAS_SEPARATORS, sorted, each with the ascending entry indexes of
  the texts that hold it. The pieces are cut from the folded texts (see FOLD_MAPPINGS);
  the entries keep the texts as written.
- FOLD_MAPPINGS: (code point, up to three code points, the rest 0) for every code point
  whose folding is not itself: its full canonical decomposition (UnicodeData.txt's
  decomposition field without a <tag>) without the nonspacing marks (category Mn), and
  œ, æ, ß and their capitals spelled oe, ae, ss. Folding maps each code point on its own,
  so a text already decomposed folds like the composed one; Hangul syllables, whose
  decomposition is algorithmic and holds no marks, stay whole.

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
    simple lowercase {cp: lower cp}, canonical decompositions {cp: [cp]}, the nonspacing
    marks {cp})."""
    names, algorithmic, lower, decompositions, marks = {}, [], {}, {}, set()
    range_start = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) != 15:
                continue
            cp, name = int(fields[0], 16), fields[1]
            if fields[13]:
                lower[cp] = int(fields[13], 16)
            if fields[5] and not fields[5].startswith("<"):
                decompositions[cp] = [int(x, 16) for x in fields[5].split()]
            if fields[2] == "Mn":
                marks.add(cp)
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
    return names, merge_ranges(algorithmic), lower, decompositions, marks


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


# Where alias texts are cut into pieces: white space, ASCII punctuation and the quotation
# marks and commas of other scripts. A query word is cut at the same characters.
ALIAS_SEPARATORS = sorted(set(
    [ord(c) for c in " \t\n-_.,:;!?()[]{}\"'/\\&+*<>=|~^`@#$%"]
    + [0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000]
    + list(range(0x2000, 0x200B))
    + [0xAB, 0xBB, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2039, 0x203A,
       0x3001, 0x3002, 0xFF0C, 0xFF08, 0xFF09, 0x060C, 0x061B, 0x061F, 0x0964]))
ALIAS_KINDS = {"alias": 0, "keyword": 0, "name": 1}


def lower_text(text, lower):
    return "".join("".join(chr(c) for c in lower.get(ord(ch), [ord(ch)])) for ch in text)


def read_name_aliases(path):
    """The formal aliases: [(cp, text)]."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            data = line.split("#", 1)[0].strip()
            if not data:
                continue
            cp, alias, _kind = [x.strip() for x in data.split(";")]
            out.append((int(cp, 16), alias))
    return out


def read_names_list_aliases(path):
    """The informative aliases, the "=" lines under each character: [(cp, text)]."""
    out, cp = [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            m = re.match(r"([0-9A-F]{4,6})\t", line)
            if m:
                cp = int(m.group(1), 16)
            elif line.startswith("@"):
                cp = None  # a heading or a block: what follows belongs to no character
            elif line.startswith("\t= ") and cp is not None:
                out.append((cp, line[3:].strip()))
    return out


def read_cldr_locale(path):
    """One locale file of tools/extract_cldr.py: [(cp, kind, text)]."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cp, kind, text = line.rstrip("\n").split("\t")
            if not cp.startswith("U+") or kind not in ALIAS_KINDS:
                fail("%s: bad line %r" % (path, line))
            out.append((int(cp[2:], 16), kind, text))
    return out


# Letters a keyboard without them spells out: the ligatures œ and æ and the sharp s, and
# their capitals (texts are folded after lower-casing, but the fold keeps case).
FOLD_SPELLINGS = {0x153: "oe", 0x152: "OE", 0xE6: "ae", 0xC6: "AE", 0xDF: "ss", 0x1E9E: "SS"}


def fold_mappings(decompositions, marks):
    """{cp: [cp]} for every code point that folding changes: the full canonical
    decomposition without its nonspacing marks, with FOLD_SPELLINGS spelled out."""
    def fold(cp):
        if cp in FOLD_SPELLINGS:
            return [ord(c) for c in FOLD_SPELLINGS[cp]]
        if cp in marks:
            return []
        if cp in decompositions:
            return [x for part in decompositions[cp] for x in fold(part)]
        return [cp]
    out = {}
    for cp in sorted(set(decompositions) | marks | set(FOLD_SPELLINGS)):
        to = fold(cp)
        if to != [cp]:
            out[cp] = to
    if any(len(to) > 3 for to in out.values()):
        fail("a folding longer than three code points")
    return out


def fold_text(text, folds):
    return "".join("".join(chr(c) for c in folds.get(ord(ch), [ord(ch)])) for ch in text)


def alias_pieces(text):
    pieces, piece = [], []
    for ch in text + " ":
        if ord(ch) in ALIAS_SEPARATORS:
            if piece:
                pieces.append("".join(piece))
            piece = []
        else:
            piece.append(ch)
    return pieces


def build_alias_set(locale, rows, has_name, lower, folds):
    """rows: (cp, kind number, text) of one source. The pieces are those of the folded
    texts, as the search folds the query's words."""
    entries = set()
    for cp, kind, text in rows:
        text = re.sub(r"[ \t\n\v\f\r]+", " ", lower_text(text, lower)).strip(" ")
        if text and has_name(cp) and "\n" not in text:
            entries.add((cp, kind, text))
    entries = sorted(entries)
    if len(entries) >= 1 << 16:
        fail("too many aliases in one set for 16-bit entry indexes")
    postings = {}
    for index, (_, _, text) in enumerate(entries):
        for piece in alias_pieces(fold_text(text, folds)):
            p = postings.setdefault(piece, [])
            if not p or p[-1] != index:
                p.append(index)
    # Sorted by UTF-8 bytes, as the search compares them.
    pieces = sorted(postings, key=lambda p: p.encode("utf-8"))
    return {"locale": locale, "entries": entries, "pieces": pieces, "postings": postings}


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

    def local_array(self, name, ctype, size, values, per_line=16):
        values = list(values)
        self.data_bytes += size * len(values)
        self.lines.append("constexpr %s %s[] = {" % (ctype, name))
        for i in range(0, len(values), per_line):
            self.lines.append("    " + ",".join(str(v) for v in values[i:i + per_line]) + ",")
        if not values:
            self.lines.append("    0,")  # C++ has no empty arrays; the span below is empty
        self.lines.append("};")

    def raw_text(self, name, text):
        """A UTF-8 text of lines, as one char array named `name`."""
        self.data_bytes += len(text.encode("utf-8"))
        self.lines.append("constexpr char %s[] =" % name)
        self.lines.extend('    "%s"' % c_bytes(part + "\n") for part in text.split("\n")[:-1])
        self.lines.append('    "";')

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


def c_bytes(text):
    """A C++ string literal body for UTF-8 text: printable ASCII as itself, the rest octal."""
    out = []
    for b in text.encode("utf-8"):
        ch = chr(b)
        if 32 <= b < 127 and ch not in '"\\?':
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    return "".join(out)


def write_alias_sets(w, sets):
    rows = []
    for n, st in enumerate(sets):
        entries = st["entries"]
        text = "".join(t + "\n" for _, _, t in entries)
        offsets, pos = [], 0
        for _, _, t in entries:
            offsets.append(pos)
            pos += len(t.encode("utf-8")) + 1
        offsets.append(pos)
        piece_text = "".join(p + "\n" for p in st["pieces"])
        piece_offsets, pos = [], 0
        for p in st["pieces"]:
            piece_offsets.append(pos)
            pos += len(p.encode("utf-8")) + 1
        piece_offsets.append(pos)
        starts, postings = [0], []
        for p in st["pieces"]:
            postings += st["postings"][p]
            starts.append(len(postings))
        prefix = "ALIAS%d_" % n
        w.raw_text(prefix + "TEXT", text)
        w.local_array(prefix + "OFFSETS", "std::uint32_t", 4, offsets)
        w.local_array(prefix + "CODE_POINTS", "char32_t", 4, (cp for cp, _, _ in entries))
        w.local_array(prefix + "KINDS", "std::uint8_t", 1, (k for _, k, _ in entries))
        w.raw_text(prefix + "PIECES", piece_text)
        w.local_array(prefix + "PIECE_OFFSETS", "std::uint32_t", 4, piece_offsets)
        w.local_array(prefix + "PIECE_STARTS", "std::uint32_t", 4, starts)
        w.local_array(prefix + "PIECE_POSTINGS", "std::uint16_t", 2, postings, 24)
        rows.append('"%s", {%sTEXT, sizeof %sTEXT - 1}, %sOFFSETS, %sCODE_POINTS, %sKINDS, '
                    '{%sPIECES, sizeof %sPIECES - 1}, %sPIECE_OFFSETS, %sPIECE_STARTS, '
                    '%sPIECE_POSTINGS' % ((st["locale"],) + (prefix,) * 10))
    w.struct_array("ALIAS_SETS", "AliasSet", rows)
    w.array("ALIAS_SEPARATORS", "char32_t", 4, ("0x%X" % c for c in ALIAS_SEPARATORS))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    ucd_dir, cldr_dir, output = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(os.path.join(ucd_dir, "VERSION"), encoding="utf-8") as f:
        version = f.read().strip()
    names, algorithmic, simple_lower, decompositions, marks = read_unicode_data(os.path.join(ucd_dir, "UnicodeData.txt"))
    special = read_special_lower(os.path.join(ucd_dir, "SpecialCasing.txt"))
    white_space = read_white_space(os.path.join(ucd_dir, "PropList.txt"))

    lower = {cp: [to] for cp, to in simple_lower.items()}
    lower.update(special)
    lower = {cp: to for cp, to in lower.items() if to != [cp]}
    if any(len(to) > 3 for to in lower.values()):
        fail("a lower-case mapping longer than three code points")

    folds = fold_mappings(decompositions, marks)

    def has_name(cp):
        return cp in names or any(first <= cp <= last for first, last, _ in algorithmic)

    alias_sets = [build_alias_set(
        "", [(cp, 0, text) for cp, text in
             read_name_aliases(os.path.join(ucd_dir, "NameAliases.txt"))
             + read_names_list_aliases(os.path.join(ucd_dir, "NamesList.txt"))],
        has_name, lower, folds)]
    for file in sorted(os.listdir(cldr_dir) if os.path.isdir(cldr_dir) else []):
        if file.endswith(".txt"):
            rows = read_cldr_locale(os.path.join(cldr_dir, file))
            st = build_alias_set(
                file[:-4], [(cp, ALIAS_KINDS[kind], text) for cp, kind, text in rows],
                has_name, lower, folds)
            if st["entries"]:
                alias_sets.append(st)

    if len(alias_sets) > 254:
        fail("too many alias sets: the search packs a set's index into 8 bits")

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
    rows = []
    for cp in sorted(folds):
        to = folds[cp] + [0] * (3 - len(folds[cp]))
        rows.append("0x%X, {0x%X, 0x%X, 0x%X}" % (cp, *to))
    w.struct_array("FOLD_MAPPINGS", "LowerMapping", rows)
    w.data_bytes += 16 * len(rows)
    w.struct_array("WHITE_SPACE_RANGES", "WhiteSpaceRange",
                   ("0x%X, 0x%X" % r for r in white_space))
    w.data_bytes += 8 * len(white_space)
    write_alias_sets(w, alias_sets)
    w.lines += ["}  // namespace", "}  // namespace charvex::ucd", ""]

    source = "\n".join(w.lines)
    with open(output, "w", encoding="utf-8") as f:
        f.write(source)
    print("gen_ucd.py: Unicode %s, %d stored names, %d algorithmic ranges, %d lower-case "
          "mappings, %d aliases, %d keyword locales: %d bytes of tables (%d bytes of "
          "source) in %s"
          % (version, len(t["items"]), len(algorithmic), len(lower),
             len(alias_sets[0]["entries"]), len(alias_sets) - 1, w.data_bytes,
             len(source), output))


if __name__ == "__main__":
    main()
