#pragma once
// The tables that tools/gen_ucd.py generates from data/ucd/ into the build directory
// (generated/ucd_tables.cpp). Internal to the core: unicode.cpp and search.cpp read them.
//
// Every stored name is in lower case and is searchable; names that follow a rule
// (ideographs, Hangul syllables, Tangut, Khitan, Nushu) are not stored but listed as
// ALGORITHMIC_RANGES and computed on demand.
#include <cstdint>
#include <span>
#include <string_view>

namespace charvex::ucd {

// The Unicode version of data/ucd/VERSION.
extern const std::string_view UNICODE_VERSION;

// --- the stored names, in rank order -------------------------------------------------
// Items are ordered by (astral, name length, code point): the order in which the search
// ranks matches with the same number of misses. An item index ("rank") fits 16 bits.
//
// NAME_TEXT holds every name followed by '\n'; item i's name starts at NAME_OFFSETS[i]
// and ends one byte before NAME_OFFSETS[i + 1].
extern const std::string_view NAME_TEXT;
extern const std::span<const std::uint32_t> NAME_OFFSETS;      // item count + 1
extern const std::span<const char32_t> NAME_CODE_POINTS;       // per item
// Per item, bit letter_code(b) is set for every byte b of the name.
extern const std::span<const std::uint64_t> NAME_LETTER_MASKS;

// The same items by code point: NAMED_CODE_POINTS ascending, NAMED_RANKS the item index.
extern const std::span<const char32_t> NAMED_CODE_POINTS;
extern const std::span<const std::uint16_t> NAMED_RANKS;

// --- the pieces index ----------------------------------------------------------------
// The distinct non-empty pieces of all names (split at space and hyphen-minus), sorted by
// bytes. Piece j's text is NAME_TEXT.substr(PIECE_TEXT_OFFSETS[j], PIECE_LENGTHS[j]); the
// items holding it as a whole piece are PIECE_POSTINGS[PIECE_STARTS[j] .. PIECE_STARTS[j+1]),
// ascending by rank.
extern const std::span<const std::uint32_t> PIECE_TEXT_OFFSETS;
extern const std::span<const std::uint8_t> PIECE_LENGTHS;
extern const std::span<const std::uint32_t> PIECE_STARTS;      // piece count + 1
extern const std::span<const std::uint16_t> PIECE_POSTINGS;

// --- the bigram index ----------------------------------------------------------------
// For every bigram_key(), the items whose name contains those two bytes, ascending by rank:
// BIGRAM_POSTINGS[BIGRAM_STARTS[key] .. BIGRAM_STARTS[key + 1]).
extern const std::span<const std::uint32_t> BIGRAM_STARTS;     // 38 * 38 + 1
extern const std::span<const std::uint16_t> BIGRAM_POSTINGS;

// --- the trigram index ---------------------------------------------------------------
// For every three-byte sequence that occurs in some name, keyed by trigram_key() and
// sorted by key, the items whose name contains it, ascending by rank.
extern const std::span<const std::uint16_t> TRIGRAM_KEYS;
extern const std::span<const std::uint32_t> TRIGRAM_STARTS;    // trigram count + 1
extern const std::span<const std::uint16_t> TRIGRAM_POSTINGS;

// --- names by rule --------------------------------------------------------------------
enum class AlgorithmicKind : std::uint8_t {
  cjk_unified,        // "cjk unified ideograph-4e00"
  cjk_compatibility,  // "cjk compatibility ideograph-f900"
  hangul_syllable,    // "hangul syllable ga"
  tangut_ideograph,   // "tangut ideograph-17000"
  tangut_component,   // "tangut component-001", numbered from the first
  khitan,             // "khitan small script character-18b00"
  nushu,              // "nushu character-1b170"
};

struct AlgorithmicRange {
  char32_t first;
  char32_t last;  // inclusive
  AlgorithmicKind kind;
};
extern const std::span<const AlgorithmicRange> ALGORITHMIC_RANGES;  // ascending

// --- case and white space ---------------------------------------------------------------
// The full lower-case mapping of every code point that does not map to itself: the simple
// mapping, replaced by the unconditional special one where there is one. Unused slots of
// `to` are zero.
struct LowerMapping {
  char32_t cp;
  char32_t to[3];
};
extern const std::span<const LowerMapping> LOWER_MAPPINGS;  // ascending by cp

// How aliases and keywords are matched without accents or ligatures: each code point that
// folding changes, with its canonical decomposition less the nonspacing marks, and œ, æ, ß
// spelled oe, ae, ss. `to` ends at its first 0; a mark maps to nothing.
extern const std::span<const LowerMapping> FOLD_MAPPINGS;  // ascending by cp

struct WhiteSpaceRange {
  char32_t first;
  char32_t last;  // inclusive
};
extern const std::span<const WhiteSpaceRange> WHITE_SPACE_RANGES;  // ascending

// --- aliases and keywords -------------------------------------------------------------
// The other texts a character is found by, one set per source: ALIAS_SETS[0] holds
// Unicode's own aliases (locale ""), the others a CLDR locale's keywords and short names,
// ascending by locale id. Texts are in lower case.
//
// Entry i of a set is code_points[i] with text
// text.substr(entry_offsets[i], entry_offsets[i + 1] - entry_offsets[i] - 1), ascending by
// (code point, kind, text). Piece j is the j-th distinct run of text between
// ALIAS_SEPARATORS, in byte order: pieces.substr(piece_offsets[j], piece_offsets[j + 1] -
// piece_offsets[j] - 1), held by the entries
// piece_postings[piece_starts[j] .. piece_starts[j + 1]), ascending.
enum AliasKind : std::uint8_t {
  alias_or_keyword = 0,
  short_name = 1,  // CLDR's "tts" name
};

struct AliasSet {
  std::string_view locale;
  std::string_view text;
  std::span<const std::uint32_t> entry_offsets;  // entry count + 1
  std::span<const char32_t> code_points;
  std::span<const std::uint8_t> kinds;
  std::string_view pieces;
  std::span<const std::uint32_t> piece_offsets;  // piece count + 1
  std::span<const std::uint32_t> piece_starts;   // piece count + 1
  std::span<const std::uint16_t> piece_postings;
};
extern const std::span<const AliasSet> ALIAS_SETS;
extern const std::span<const char32_t> ALIAS_SEPARATORS;  // ascending

// --- the name alphabet ---------------------------------------------------------------
// Names use 38 bytes: a-z, 0-9, space and hyphen-minus. Their codes, or -1 for any other.
inline constexpr int LETTER_COUNT = 38;
constexpr int letter_code(char b) {
  if (b >= 'a' && b <= 'z') return b - 'a';
  if (b >= '0' && b <= '9') return 26 + (b - '0');
  if (b == ' ') return 36;
  if (b == '-') return 37;
  return -1;
}
// Valid only for bytes of the alphabet.
constexpr std::uint16_t bigram_key(char a, char b) {
  return static_cast<std::uint16_t>(letter_code(a) * LETTER_COUNT + letter_code(b));
}
constexpr std::uint16_t trigram_key(char a, char b, char c) {
  return static_cast<std::uint16_t>((letter_code(a) * LETTER_COUNT + letter_code(b)) *
                                        LETTER_COUNT +
                                    letter_code(c));
}

}  // namespace charvex::ucd
