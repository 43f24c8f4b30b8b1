/*
 * Checks the translation between X keysyms and characters in both directions. Tables of
 * hand-picked values pin character_of and keysym_for, and a round trip ties the two together. The
 * system's own keysymdef.h, found through a path set at build time, then serves as a reference for
 * character_of. The last test guards the order of the legacy keysym table itself.
 */
#include "platform/linux/keysyms.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace charvex::linux_desktop {
namespace {

struct CharacterCase {
  const char* what;
  KeySym keysym;
  // None means that the keysym types no character, which is a different answer from U+0000.
  std::optional<char32_t> expected;
};

// Keysym values and their characters as X11/keysymdef.h writes them.
const std::vector<CharacterCase> character_cases = {
    {"a Latin-1 letter is its own code point (XK_a)", 0x61, U'a'},
    {"e acute (XK_eacute)", 0xe9, U'\u00e9'},
    {"u diaeresis (XK_udiaeresis)", 0xfc, U'\u00fc'},
    {"the no-break space (XK_nobreakspace)", 0xa0, U'\u00a0'},
    {"a Latin-2 letter (XK_aogonek)", 0x1b1, U'\u0105'},
    {"a Cyrillic letter (XK_Cyrillic_ef)", 0x6c6, U'\u0444'},
    {"a Greek letter (XK_Greek_alpha)", 0x7e1, U'\u03b1'},
    {"a technical arrow (XK_leftarrow)", 0x8fb, U'\u2190'},
    {"the euro sign (XK_EuroSign)", 0x20ac, U'\u20ac'},
    {"a Thai letter (XK_Thai_kokai)", 0xda1, U'\u0e01'},
    {"a Hangul letter (XK_Hangul_Kiyeog)", 0xea1, U'\u3131'},
    {"a Unicode keysym in the BMP", 0x1002192, U'\u2192'},
    {"a Unicode keysym above the BMP", 0x101f600, U'\U0001F600'},
    {"the last Unicode keysym", 0x110ffff, U'\U0010FFFF'},
    {"Return types no character", 0xff0d, std::nullopt},
    {"a keypad digit depends on Num Lock (XK_KP_7)", 0xffb7, std::nullopt},
    {"a dead key types nothing by itself (XK_dead_acute)", 0xfe51, std::nullopt},
    {"a loosely mapped keysym is left out (XK_Korean_Won)", 0xeff, std::nullopt},
    {"Unicode keysyms below U+0100 are not used", 0x1000041, std::nullopt},
    {"beyond the Unicode keysyms", 0x1110000, std::nullopt},
    {"DEL is no printable character", 0x7f, std::nullopt},
    {"NoSymbol", 0, std::nullopt},
};

TEST(Keysyms, TellWhatCharacterAKeysymTypes) {
  for (const auto& c : character_cases) {
    EXPECT_EQ(character_of(c.keysym), c.expected) << c.what;
  }
}

// The way back is not the inverse of the table above: 0x1b1 reads as U+0105, but U+0105 is named
// by 0x1000105, which is 0x1000000 plus the code point.
struct KeysymCase {
  const char* what;
  char32_t code_point;
  KeySym expected;
};

const std::vector<KeysymCase> keysym_cases = {
    {"an ASCII letter", U'a', 0x61},
    {"the space", U' ', 0x20},
    {"the tilde, last of ASCII", U'~', 0x7e},
    {"e acute, Latin-1", U'\u00e9', 0xe9},
    {"y diaeresis, last of Latin-1", U'\u00ff', 0xff},
    {"a line feed is the Return key", U'\n', 0xff0d},
    {"a carriage return is the Return key", U'\r', 0xff0d},
    {"a tab is the Tab key", U'\t', 0xff09},
    {"a Latin-2 letter uses the Unicode range", U'\u0105', 0x1000105},
    {"an arrow", U'\u2192', 0x1002192},
    {"an emoji", U'\U0001F600', 0x101f600},
};

TEST(Keysyms, NameTheKeysymThatTypesACharacter) {
  for (const auto& c : keysym_cases) {
    EXPECT_EQ(keysym_for(c.code_point), c.expected) << c.what;
  }
}

TEST(Keysyms, TypeBackEveryPrintableCharacterTheirKeysymStandsFor) {
  // Controls (below U+0020, U+007F..U+009F) have no keysym that types them.
  for (char32_t code_point : {U'!', U'\u00a1', U'\u0100', U'\u20ac', U'\uffef', U'\U00010000'}) {
    // The trip starts from the character because several keysyms may stand for one. U+0100 becomes
    // 0x1000100 and has to come back as U+0100.
    EXPECT_EQ(character_of(keysym_for(code_point)), code_point)
        << "U+" << std::hex << static_cast<unsigned>(code_point);
  }
}

// Every keysym that keysymdef.h maps to a character with a plain "U+XXXX" comment types
// that character; parenthesised comments mark loose mappings, which are not used.
TEST(Keysyms, AgreeWithKeysymdef) {
  std::ifstream header(CHARVEX_KEYSYMDEF_H);
  ASSERT_TRUE(header) << CHARVEX_KEYSYMDEF_H;
  const std::regex line(R"(^#define\s+XK_(\w+)\s+0x([0-9a-fA-F]+)\s*/\*\s*U\+([0-9A-Fa-f]+)\s)");
  int checked = 0;
  std::string text;
  while (std::getline(header, text)) {
    std::smatch match;
    // Here text is the line of the header and line is the pattern; defines without a code point
    // are passed over.
    if (!std::regex_search(text, match, line)) continue;
    const KeySym keysym = std::stoul(match[2].str(), nullptr, 16);
    const auto code_point = static_cast<char32_t>(std::stoul(match[3].str(), nullptr, 16));
    EXPECT_EQ(character_of(keysym), code_point) << "XK_" << match[1].str();
    // Counted so that a header in another format, where the pattern matches little or nothing,
    // fails the test instead of passing it unchecked.
    ++checked;
  }
  // keysymdef.h of X.Org 2022 has about 1,600 such lines.
  EXPECT_GT(checked, 1000);
}

TEST(Keysyms, LegacyTableIsAscendingWithoutRepeats) {
  // An empty table would pass the loop below without one comparison.
  ASSERT_GT(legacy_keysym_count, 0u);
  for (std::size_t i = 1; i < legacy_keysym_count; ++i) {
    // The comparison is strict, so two equal neighbours fail as well as a pair out of order.
    EXPECT_LT(legacy_keysyms[i - 1].keysym, legacy_keysyms[i].keysym) << "entry " << i;
  }
}

}  // namespace
}  // namespace charvex::linux_desktop
