#include "platform/linux/key_lookup.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace charvex::linux_desktop {
namespace {

// Parts of the us, de, fr and ru maps, written out from xkeyboard-config's symbols files:
// the evdev keycode, the XKB name and the symbols by level (keysym values from
// X11/keysymdef.h).
const std::map<std::string, std::vector<MappedKey>> maps = {
    {"us",
     {{52, "AB01", {0x7a, 0x5a}},      // z Z
      {29, "AD06", {0x79, 0x59}},      // y Y
      {47, "AC10", {0x3b, 0x3a}},      // semicolon colon
      {59, "AB08", {0x2c, 0x3c}},      // comma less
      {10, "AE01", {0x31, 0x21}},      // 1 exclam
      {90, "KP0", {0xff9e, 0xffb0}}}},  // KP_Insert KP_0
    {"de",
     {{52, "AB01", {0x79, 0x59}},      // y Y
      {29, "AD06", {0x7a, 0x5a}},      // z Z
      {47, "AC10", {0xf6, 0xd6}},      // odiaeresis Odiaeresis
      {59, "AB08", {0x2c, 0x3b}},      // comma semicolon
      {35, "AD12", {0x2b, 0x2a}},      // plus asterisk
      {51, "BKSL", {0x23, 0x27}},      // numbersign apostrophe
      {21, "AE12", {0xfe51, 0xfe50}}}},  // dead_acute dead_grave
    {"fr",
     {{10, "AE01", {0x26, 0x31}},      // ampersand 1
      {11, "AE02", {0xe9, 0x32}},      // eacute 2
      {24, "AD01", {0x61, 0x41}},      // a A
      {38, "AC01", {0x71, 0x51}}}},    // q Q
    {"ru",
     {{38, "AC01", {0x6c6, 0x6e6}},    // Cyrillic_ef Cyrillic_EF
      {52, "AB01", {0x6d1, 0x6f1}},    // Cyrillic_ya Cyrillic_YA
      {30, "AD07", {0x6c7, 0x6e7}}}},  // Cyrillic_ghe Cyrillic_GHE
};

struct LookupCase {
  const char* what;
  const char* layout;
  Key key;
  KeySym keysym;     // the key's own keysym, 0 for a symbol key
  char32_t symbol;   // for Key::symbol
  std::vector<unsigned char> expected;
};

const std::vector<LookupCase> cases = {
    {"z is the key that types z on us", "us", Key::z, 0x7a, 0, {52}},
    {"z is the key at the us Y on de", "de", Key::z, 0x7a, 0, {29}},
    {"y is the key at the us Z on de", "de", Key::y, 0x79, 0, {52}},
    {"the letter A is the key labelled A on AZERTY", "fr", Key::a, 0x61, 0, {24}},
    {"a digit of AZERTY is on its shifted level", "fr", Key::digit1, 0x31, 0, {10}},
    {"a Latin letter on a Cyrillic layout is the key at its us position", "ru", Key::a,
     0x61, 0, {38}},
    {"the keypad's digit behind Num Lock", "us", Key::numpad0, 0xffb0, 0, {90}},
    {"a key that no layout moves and that is not on the map", "us", Key::f13, 0xffca, 0, {}},
    {"Semicolon on us is the key that types it", "us", Key::semicolon, 0x3b, 0, {47}},
    {"Semicolon on de is its us position, not the comma key that types it shifted", "de",
     Key::semicolon, 0x3b, 0, {47}},
    {"Ö is the key that types it on de", "de", Key::symbol, 0, U'\u00F6', {47}},
    {"Ö is on no key of us", "us", Key::symbol, 0, U'\u00F6', {}},
    {"# on de is the key that types it", "de", Key::symbol, 0, U'#', {51}},
    {"+ on de is the key that types it", "de", Key::symbol, 0, U'+', {35}},
    {"< typed only with Shift on us is on no key", "us", Key::symbol, 0, U'<', {}},
    {"é is the AZERTY digit key that types it", "fr", Key::symbol, 0, U'\u00E9', {11}},
    {"a Cyrillic letter is found through its legacy keysym", "ru", Key::symbol, 0,
     U'\u044F', {52}},
    {"a dead key types no character", "de", Key::symbol, 0, U'\u00B4', {}},
};

TEST(KeyLookup, FindsTheKeysThatCarryTheHotkeysKeyOnEachLayout) {
  for (const auto& c : cases) {
    EXPECT_EQ(keys_carrying(maps.at(c.layout), c.key, c.keysym, c.symbol), c.expected)
        << c.what;
  }
}

TEST(KeyLookup, TakesEveryKeyThatTypesTheSymbol) {
  // Two keys with the same unshifted symbol (a keyboard with a second comma key).
  const std::vector<MappedKey> map = {
      {59, "AB08", {0x2c, 0x3b}}, {129, "KPPT", {0x2c, 0x2c}}, {60, "AB09", {0x2e, 0x3a}}};
  EXPECT_EQ(keys_carrying(map, Key::comma, 0x2c, 0), (std::vector<unsigned char>{59, 129}));
}

}  // namespace
}  // namespace charvex::linux_desktop
