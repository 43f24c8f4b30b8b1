#!/usr/bin/env python3
"""Generates Charvex's emoji tables: the emoji sequences, their names and keywords, their
skin-tone forms, and the characters whose default presentation is text.

usage: gen_emoji.py EMOJI_DIR UCD_DIR CLDR_DIR OUTPUT_CPP

Reads EMOJI_DIR/emoji-test.txt and emoji-data.txt (Unicode emoji, one version),
UCD_DIR/UnicodeData.txt and SpecialCasing.txt (to lower-case and fold texts exactly as
tools/gen_ucd.py does), CLDR_DIR/LOCALE.txt (keywords of single characters) and
CLDR_DIR/sequences/LOCALE.txt (keywords of sequences; see tools/extract_cldr.py), and
writes one C++ source defining the tables declared in src/core/emoji_tables.hpp
(namespace charvex::emoji). The output is plain C++ with no host-dependent content.

What the output holds:

- The items. Items [0, SEQUENCE_COUNT) are the results: every fully-qualified emoji of
  emoji-test.txt that is more than one code point once its U+FE0F are left out (flags,
  keycaps, skin-tone forms, ZWJ sequences), in the file's order. After them come helper
  items that are never results: the single characters that toned sequences derive their
  texts from, and the five skin tone modifiers. ITEM_TEXT holds each item's text followed
  by '\\n', ITEM_OFFSETS where each starts (plus the end).
- NAME_TEXT / NAME_OFFSETS: the English name of each result, lower case: CLDR's short
  name when the English file has one, else emoji-test.txt's.
- DERIVED: (item, base item, tone item, second tone item or NO_ITEM) for every result
  holding a skin tone modifier, ascending by item. CLDR derives such an emoji's name
  ("thumbs up: medium skin tone") and keywords from those of its untoned base and of the
  tones, so only the base's and the tones' texts are stored. The base is the sequence
  without its modifiers, or, when that is no emoji (a handshake of two tones), the emoji
  whose English name is the part of the name before ": ".
- KEYWORD_SETS: one set per locale that has texts, ascending by locale id, laid out like
  ucd::ALIAS_SETS, with each offset table split into a 32-bit base per block of 64 and a
  16-bit rest per offset: entries (item, kind, text) ascending by (item,
  kind, text), texts lower-cased, each entry's item and kind packed as item | kind << 15;
  and the pieces of the folded texts, each with its entries. A set holds
  the keywords (kind 0) and names (kind 1) of the untoned results, the keywords and names
  of the base characters, and the names of the tones.
- TONED_FORMS: for each emoji that takes a tone, its text without U+FE0F and the items of
  its five toned forms (U+1F3FB..U+1F3FF), ascending by that text's bytes. Only emoji
  whose every toned form is fully-qualified and holds one tone (however often) are listed.
- TEXT_DEFAULT_RANGES: the code point ranges with Emoji=Yes and Emoji_Presentation=No
  (emoji-data.txt), which are drawn as text unless U+FE0F follows them.

It prints the size of the tables it wrote.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_ucd import (ALIAS_KINDS, Writer, alias_pieces, fail, fold_mappings,  # noqa: E402
                     fold_text, lower_text, read_cldr_locale, read_special_lower)

TONES = list(range(0x1F3FB, 0x1F400))
VS16 = 0xFE0F
NO_ITEM = 0xFFFF
OFFSET_BLOCK = 64  # as emoji::Offsets::BLOCK


def read_emoji_test(path):
    """[(code points, name)] of the fully-qualified emoji, in the file's order."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "; fully-qualified" not in line:
                continue
            cps, rest = line.split(";", 1)
            # "# 👍🏽 E1.0 thumbs up: medium skin tone": the name follows the version.
            name = rest.split("#", 1)[1].strip().split(" ", 2)[2]
            out.append(([int(c, 16) for c in cps.split()], name))
    return out


def read_properties(path, wanted):
    """{property: set of code points} for the properties named in `wanted`."""
    out = {p: set() for p in wanted}
    with open(path, encoding="utf-8") as f:
        for line in f:
            data = line.split("#", 1)[0].strip()
            if not data:
                continue
            cps, prop = [x.strip() for x in data.split(";")]
            if prop in out:
                first, _, last = cps.partition("..")
                out[prop].update(range(int(first, 16), int(last or first, 16) + 1))
    return out


def read_casing(ucd_dir):
    """The lower-case mappings and foldings of tools/gen_ucd.py."""
    simple, decompositions, marks = {}, {}, set()
    with open(os.path.join(ucd_dir, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) != 15:
                continue
            cp = int(fields[0], 16)
            if fields[13]:
                simple[cp] = [int(fields[13], 16)]
            if fields[5] and not fields[5].startswith("<"):
                decompositions[cp] = [int(x, 16) for x in fields[5].split()]
            if fields[2] == "Mn":
                marks.add(cp)
    lower = dict(simple)
    lower.update(read_special_lower(os.path.join(ucd_dir, "SpecialCasing.txt")))
    lower = {cp: to for cp, to in lower.items() if to != [cp]}
    return lower, fold_mappings(decompositions, marks)


def read_sequence_locale(path):
    """One file of CLDR_DIR/sequences: [(code points, kind, text)]."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cps, kind, text = line.rstrip("\n").split("\t")
            if kind not in ALIAS_KINDS:
                fail("%s: bad line %r" % (path, line))
            out.append(([int(c[2:], 16) for c in cps.split()], kind, text))
    return out


def ranges_of(cps):
    out = []
    for cp in sorted(cps):
        if out and out[-1][1] + 1 == cp:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


def utf8(cps):
    return "".join(chr(c) for c in cps)


def key_of(cps):
    return tuple(c for c in cps if c != VS16)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.split("\n\n")[1])
    emoji_dir, ucd_dir, cldr_dir, output = sys.argv[1:]
    lower, folds = read_casing(ucd_dir)
    props = read_properties(os.path.join(emoji_dir, "emoji-data.txt"),
                            ["Emoji", "Emoji_Presentation"])
    fully_qualified = read_emoji_test(os.path.join(emoji_dir, "emoji-test.txt"))
    results = [(cps, name) for cps, name in fully_qualified if len(key_of(cps)) > 1]
    if len(results) >= NO_ITEM:
        fail("too many sequences for 16-bit item indexes")

    locales = sorted(f[:-4] for f in os.listdir(cldr_dir) if f.endswith(".txt"))
    single = {loc: read_cldr_locale(os.path.join(cldr_dir, loc + ".txt")) for loc in locales}
    sequence_dir = os.path.join(cldr_dir, "sequences")
    sequences = {loc: read_sequence_locale(os.path.join(sequence_dir, loc + ".txt"))
                 for loc in locales if os.path.exists(os.path.join(sequence_dir, loc + ".txt"))}

    # Items: the results, then the helpers.
    items = [cps for cps, _ in results]
    item_of = {key_of(cps): i for i, cps in enumerate(items)}
    english = {tuple(cps): text for cps, kind, text in sequences.get("en", []) if kind == "name"}
    names = [english.get(key_of(cps), name).lower() for cps, name in results]
    english_single = {cp: text.lower() for cp, kind, text in single.get("en", []) if kind == "name"}
    by_name = {name: i for i, name in enumerate(names)}
    by_name.update({text: (cp,) for cp, text in english_single.items() if text not in by_name})

    def helper(cps):
        key = tuple(cps)
        if key not in item_of:
            item_of[key] = len(items)
            items.append(list(cps))
        return item_of[key]

    tone_items = [helper([t]) for t in TONES]
    derived = []
    for i, cps in enumerate(items[:len(results)]):
        tones = sorted(set(c for c in cps if c in TONES))
        if not tones:
            continue
        if len(tones) > 2:
            fail("%s holds more than two tones" % utf8(cps))
        base = tuple(c for c in key_of(cps) if c not in TONES)
        if base not in item_of and len(base) > 1:
            found = by_name.get(names[i].rpartition(": ")[0])
            if found is None:
                fail("no untoned emoji for %s" % names[i])
            base = found if isinstance(found, tuple) else key_of(items[found])
        base_item = item_of[base] if base in item_of else helper(base)
        derived.append((i, base_item, tone_items[TONES.index(tones[0])],
                        tone_items[TONES.index(tones[1])] if len(tones) > 1 else NO_ITEM))
    if len(items) >= NO_ITEM:
        fail("too many items for 16-bit indexes")

    # The toned forms of each emoji that takes a tone.
    toned = {}
    for cps in items[:len(results)]:
        tones = set(c for c in cps if c in TONES)
        if len(tones) == 1:
            base = tuple(c for c in key_of(cps) if c not in TONES)
            toned.setdefault(base, {})[tones.pop()] = item_of[key_of(cps)]
    toned = {base: forms for base, forms in toned.items() if len(forms) == len(TONES)}

    # The keyword sets.
    helper_texts = {}  # the helper items' single code point: the kinds they keep
    for cps in items[len(results):]:
        helper_texts[cps[0]] = ("name",) if cps[0] in TONES else ("name", "keyword")
    sets = []
    for loc in locales:
        rows = set()
        for cps, kind, text in sequences.get(loc, []):
            if key_of(cps) in item_of and item_of[key_of(cps)] < len(results):
                rows.add((item_of[key_of(cps)], ALIAS_KINDS[kind], text))
        for cp, kind, text in single[loc]:
            if kind in helper_texts.get(cp, ()):
                rows.add((item_of[(cp,)], ALIAS_KINDS[kind], text))
        entries = sorted(set((item, kind, re.sub(r"[ \t\n\v\f\r]+", " ", lower_text(text, lower)).strip(" "))
                             for item, kind, text in rows))
        # A keyword that repeats the emoji's name finds nothing the name does not.
        named = set((item, text) for item, kind, text in entries if kind == ALIAS_KINDS["name"])
        entries = [(item, kind, text) for item, kind, text in entries
                   if text and (kind == ALIAS_KINDS["name"] or (item, text) not in named)]
        if not entries:
            continue
        if len(entries) >= 1 << 16:
            fail("too many keywords in one set for 16-bit entry indexes")
        postings = {}
        for index, (_, _, text) in enumerate(entries):
            for piece in alias_pieces(fold_text(text, folds)):
                p = postings.setdefault(piece, [])
                if not p or p[-1] != index:
                    p.append(index)
        pieces = sorted(postings, key=lambda p: p.encode("utf-8"))
        sets.append((loc, entries, pieces, postings))

    w = Writer()
    w.lines += [
        "// Generated by tools/gen_emoji.py from data/emoji and data/cldr. Do not edit.",
        "#include <cstdint>",
        "#include <span>",
        "#include <string_view>",
        "",
        '#include "core/emoji_tables.hpp"',
        "",
        "namespace charvex::emoji {",
        "",
        "constinit const std::uint32_t SEQUENCE_COUNT = %d;" % len(results),
        "",
        "namespace {",
    ]

    def text_table(name, texts):
        w.raw_text(name + "_DATA", "".join(t + "\n" for t in texts))
        w.lines += ["}  // namespace",
                    "constinit const std::string_view %s_TEXT{%s_DATA, sizeof %s_DATA - 1};"
                    % (name, name, name),
                    "namespace {"]
        offsets, pos = [], 0
        for t in texts:
            offsets.append(pos)
            pos += len(t.encode("utf-8")) + 1
        offsets.append(pos)
        w.array(name + "_OFFSETS", "std::uint32_t", 4, offsets)

    text_table("ITEM", [utf8(cps) for cps in items])
    text_table("NAME", names)
    w.struct_array("DERIVED", "Derived", ("%d, %d, %d, %d" % d for d in derived))
    def write_offsets(name, offsets):
        # Offsets as a 32-bit base per block of OFFSET_BLOCK and a 16-bit rest each: half
        # the size, since no block's texts come near 64 KB.
        bases = [offsets[i] for i in range(0, len(offsets), OFFSET_BLOCK)]
        rests = [o - bases[i // OFFSET_BLOCK] for i, o in enumerate(offsets)]
        if max(rests) > 0xFFFF:
            fail("%s: a block of texts beyond 64 KB" % name)
        w.local_array(name + "_BASES", "std::uint32_t", 4, bases)
        w.local_array(name, "std::uint16_t", 2, rests, 24)

    rows = []
    for n, (loc, entries, pieces, postings) in enumerate(sets):
        offsets, pos = [], 0
        for _, _, t in entries:
            offsets.append(pos)
            pos += len(t.encode("utf-8")) + 1
        offsets.append(pos)
        piece_offsets, pos = [], 0
        for p in pieces:
            piece_offsets.append(pos)
            pos += len(p.encode("utf-8")) + 1
        piece_offsets.append(pos)
        starts, flat = [0], []
        for p in pieces:
            flat += postings[p]
            starts.append(len(flat))
        prefix = "SET%d_" % n
        # A set is small: 16 bits hold its postings' starts, and an entry's item with its kind.
        if starts[-1] > 0xFFFF or len(items) > 0x7FFF:
            fail("%s: a keyword set too large for 16-bit indexes" % loc)
        w.raw_text(prefix + "TEXT", "".join(t + "\n" for _, _, t in entries))
        write_offsets(prefix + "OFFSETS", offsets)
        w.local_array(prefix + "ITEMS", "std::uint16_t", 2,
                      (i | k << 15 for i, k, _ in entries), 24)
        w.raw_text(prefix + "PIECES", "".join(p + "\n" for p in pieces))
        write_offsets(prefix + "PIECE_OFFSETS", piece_offsets)
        w.local_array(prefix + "PIECE_STARTS", "std::uint16_t", 2, starts, 24)
        w.local_array(prefix + "PIECE_POSTINGS", "std::uint16_t", 2, flat, 24)
        rows.append('"%s", {%sTEXT, sizeof %sTEXT - 1}, {%sOFFSETS_BASES, %sOFFSETS}, %sITEMS, '
                    '{%sPIECES, sizeof %sPIECES - 1}, {%sPIECE_OFFSETS_BASES, %sPIECE_OFFSETS}, '
                    '%sPIECE_STARTS, %sPIECE_POSTINGS' % ((loc,) + (prefix,) * 11))
    w.struct_array("KEYWORD_SETS", "KeywordSet", rows)
    toned_rows = sorted((utf8(base).encode("utf-8"), forms) for base, forms in toned.items())
    w.struct_array("TONED_FORMS", "TonedForms", (
        '{"%s", %d}, {%s}' % ("".join("\\%03o" % b for b in base), len(base),
                              ", ".join(str(forms[t]) for t in TONES))
        for base, forms in toned_rows))
    text_default = props["Emoji"] - props["Emoji_Presentation"]
    w.struct_array("TEXT_DEFAULT_RANGES", "Range",
                   ("0x%X, 0x%X" % (a, b) for a, b in ranges_of(text_default)))
    w.lines += ["}  // namespace", "}  // namespace charvex::emoji", ""]

    source = "\n".join(w.lines)
    with open(output, "w", encoding="utf-8") as f:
        f.write(source)
    print("gen_emoji.py: %d sequences (%d with a tone), %d keyword sets, %d emoji that take "
          "a tone; about %d KB of tables in %s" % (
              len(results), len(derived), len(sets), len(toned), w.data_bytes // 1024, output))


if __name__ == "__main__":
    main()
