/*
 * Looks up code point properties in constant tables and applies them to UTF-8 text. A name is
 * either computed from the code point, where its range follows a rule, or cut out of one shared
 * text through a chain of index tables. The binary searches need those tables sorted by code
 * point. Both text functions walk the string with utf8_next, which leaves the position alone on
 * malformed input, so they step over that byte themselves. Nothing here keeps mutable state, so
 * calls may come in any order.
 */
#include "unicode.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "ucd_tables.hpp"
#include "utf8.hpp"

namespace charvex {
namespace {

using ucd::AlgorithmicKind;

// The short names of the conjoining jamo, by which Hangul syllables are named
// (Unicode's Jamo.txt; fixed by the standard's syllable-naming rule).
constexpr std::array<std::string_view, 19> JAMO_L = {
    "g", "gg", "n", "d", "dd", "r", "m", "b", "bb", "s", "ss", "", "j", "jj", "c", "k", "t", "p", "h"};
constexpr std::array<std::string_view, 21> JAMO_V = {
    "a",  "ae", "ya", "yae", "eo", "e",  "yeo", "ye", "o",  "wa", "wae",
    "oe", "yo", "u",  "weo", "we", "wi", "yu",  "eu", "yi", "i"};
// The empty first entry is a syllable without a final consonant; it must stay, since the array's
// size and positions drive the index arithmetic.
constexpr std::array<std::string_view, 28> JAMO_T = {
    "",   "g",  "gg", "gs", "n",  "nj", "nh", "d", "l", "lg", "lm", "lb", "ls", "lt",
    "lp", "lh", "m",  "b",  "bs", "s",  "ss", "ng", "j", "c", "k",  "t",  "p",  "h"};
constexpr char32_t HANGUL_FIRST = 0xAC00;
constexpr char32_t TANGUT_COMPONENT_FIRST = 0x18800;

std::string hex_suffix(std::string_view prefix, char32_t cp) {
  char digits[16];
  // Pads to four digits but lets longer values grow: 0x4E00 gives "4e00", 0x20000 gives "20000".
  const int n = std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(cp));
  std::string name(prefix);
  name.append(digits, static_cast<std::size_t>(n));
  return name;
}

std::string algorithmic_name(AlgorithmicKind kind, char32_t cp) {
  switch (kind) {
    case AlgorithmicKind::cjk_unified:
      return hex_suffix("cjk unified ideograph-", cp);
    case AlgorithmicKind::cjk_compatibility:
      return hex_suffix("cjk compatibility ideograph-", cp);
    case AlgorithmicKind::tangut_ideograph:
      return hex_suffix("tangut ideograph-", cp);
    case AlgorithmicKind::khitan:
      return hex_suffix("khitan small script character-", cp);
    case AlgorithmicKind::nushu:
      return hex_suffix("nushu character-", cp);
    case AlgorithmicKind::tangut_component: {
      char digits[16];
      // Numbered in decimal from 1, so 0x18800 gives "001" and 0x1880A gives "011".
      const int n = std::snprintf(digits, sizeof digits, "%03u",
                                  static_cast<unsigned>(cp - TANGUT_COMPONENT_FIRST + 1));
      return std::string("tangut component-").append(digits, static_cast<std::size_t>(n));
    }
    case AlgorithmicKind::hangul_syllable: {
      // U+D55C has index 10588; with 588 syllables per lead, that is lead 18 ("h"), remainder 4,
      // so vowel 0 ("a") and tail 4 ("n"): "han".
      const char32_t index = cp - HANGUL_FIRST;
      const char32_t per_lead = JAMO_V.size() * JAMO_T.size();
      std::string name = "hangul syllable ";
      name += JAMO_L[index / per_lead];
      name += JAMO_V[(index % per_lead) / JAMO_T.size()];
      name += JAMO_T[index % JAMO_T.size()];
      return name;
    }
  }
  return {};
}

const ucd::LowerMapping* find_lower_mapping(char32_t cp) {
  const auto table = ucd::LOWER_MAPPINGS;
  const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                   [](const ucd::LowerMapping& m, char32_t v) { return m.cp < v; });
  // The search stops at the first entry not below cp, which may belong to a later code point,
  // hence the equality test.
  return it != table.end() && it->cp == cp ? &*it : nullptr;
}

}  // namespace

std::string_view unicode_version() { return ucd::UNICODE_VERSION; }

std::optional<std::string> character_name(char32_t cp) {
  const auto ranges = ucd::ALGORITHMIC_RANGES;
  // Finds the first range that starts after cp, so only the one before it can contain cp.
  const auto range = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                      [](char32_t v, const ucd::AlgorithmicRange& r) { return v < r.first; });
  if (range != ranges.begin() && cp <= std::prev(range)->last) {
    return algorithmic_name(std::prev(range)->kind, cp);
  }
  const auto cps = ucd::NAMED_CODE_POINTS;
  const auto it = std::lower_bound(cps.begin(), cps.end(), cp);
  if (it == cps.end() || *it != cp) return std::nullopt;
  const std::uint16_t rank = ucd::NAMED_RANKS[static_cast<std::size_t>(it - cps.begin())];
  const std::uint32_t begin = ucd::NAME_OFFSETS[rank];
  // The end comes from the next name's offset, so the offset table needs one more entry than there
  // are names.
  const std::uint32_t end = ucd::NAME_OFFSETS[rank + 1u] - 1;  // before the '\n'
  return std::string(ucd::NAME_TEXT.substr(begin, end - begin));
}

bool is_white_space(char32_t cp) {
  for (const auto& range : ucd::WHITE_SPACE_RANGES) {
    // With ascending ranges, a cp below this one lies in a gap and no later range can match.
    if (cp < range.first) return false;
    if (cp <= range.last) return true;
  }
  return false;
}

std::string_view trim_white_space(std::string_view utf8) {
  // These start values leave begin >= end when the text is empty or all white space. For " a "
  // they become 1 and 2. The result is a view into the argument, which must outlive it.
  std::size_t begin = utf8.size(), end = 0, pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    const auto cp = utf8_next(utf8, pos);
    if (!cp) pos = start + 1;  // a malformed byte is never white space
    if (!cp || !is_white_space(*cp)) {
      begin = std::min(begin, start);
      end = pos;
    }
  }
  return begin < end ? utf8.substr(begin, end - begin) : std::string_view{};
}

std::string to_lower_full(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char byte = utf8[pos];
    if (static_cast<unsigned char>(byte) < 0x80) {
      out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const auto cp = utf8_next(utf8, pos);
    if (!cp) {
      out.push_back(byte);  // malformed: copied unchanged, one byte at a time
      pos = start + 1;
      continue;
    }
    const ucd::LowerMapping* mapping = find_lower_mapping(*cp);
    if (!mapping) {
      out.append(utf8.substr(start, pos - start));
      continue;
    }
    // One character may become several: U+0130 maps to "i" followed by U+0307. Zero marks an
    // unused slot.
    for (const char32_t to : mapping->to) {
      if (to != 0) append_utf8(out, to);
    }
  }
  return out;
}

}  // namespace charvex
