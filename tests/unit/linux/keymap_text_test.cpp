// The virtual keyboard's keymap, compiled by xkbcommon as a compositor compiles it: each
// character's key types that character, and the named keys are Control, Shift and Insert.
#include "platform/linux/xkb.keymap_text.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

namespace charvex::linux_desktop {
namespace {

// Owns one compiled keymap and answers what a key does in it. Each query builds a state of its
// own, so no modifier or latch from one query reaches the next. The keymap is null when the text
// does not compile, so a test checks it before asking for a key.
struct Compiled {
  // The flag keeps the XKB_DEFAULT_* variables of the machine running the tests out of the result.
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{
      xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), xkb_context_unref};
  // The deleter is a function pointer, so it has to be given here even though there is no keymap
  // yet; reset() later replaces the pointer and keeps the deleter.
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};

  explicit Compiled(const std::string& text) {
    keymap.reset(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS));
  }
  // The character that the key (an evdev code) types with no modifier held.
  char32_t typed(std::uint32_t key) const {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()),
                                                                 xkb_state_unref);
    // XKB keycodes are evdev codes plus 8, so evdev 30 is asked for as 38.
    return xkb_state_key_get_utf32(state.get(), key + 8);
  }
  xkb_keysym_t keysym(std::uint32_t key) const {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()),
                                                                 xkb_state_unref);
    // This yields a keysym only when the key has exactly one at its current level, and NoSymbol
    // otherwise.
    return xkb_state_key_get_one_sym(state.get(), key + 8);
  }
};

TEST(VirtualKeyboardKeymap, EachCharactersKeyTypesItAstralOnesIncluded) {
  struct Case {
    const char* what;
    std::u32string characters;
  };
  const Case cases[] = {
      {"a Latin letter", U"a"},
      {"a letter with an accent", U"é"},
      {"a symbol without a legacy keysym", U"☃"},
      {"an astral character", U"😀"},
      {"all of them, repeated", U"aé☃😀aé"},
      {"a capital, a digit and punctuation", U"Z9;<"},
      {"a character of a private use plane", U"\U0010FFFD"},
  };
  for (const Case& c : cases) {
    const auto layout = keymap_for(c.characters);
    ASSERT_TRUE(layout) << c.what;
    const Compiled compiled(layout->text);
    ASSERT_NE(compiled.keymap, nullptr) << c.what << "\n" << layout->text;
    // character_keys runs parallel to the characters, one entry for each even when they repeat;
    // the loop below indexes both with i.
    ASSERT_EQ(layout->character_keys.size(), c.characters.size()) << c.what;
    for (std::size_t i = 0; i < c.characters.size(); ++i) {
      EXPECT_EQ(compiled.typed(layout->character_keys[i]), c.characters[i]) << c.what << " at " << i;
      // Keys within what X clients (XWayland) can read.
      EXPECT_LE(layout->character_keys[i] + 8, 255u) << c.what;
    }
  }
}

TEST(VirtualKeyboardKeymap, RepeatedCharactersShareAKeyAndDistinctOnesDoNot) {
  const auto layout = keymap_for(U"aba");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->character_keys[0], layout->character_keys[2]);
  EXPECT_NE(layout->character_keys[0], layout->character_keys[1]);
}

TEST(VirtualKeyboardKeymap, TheNamedKeysAreControlShiftAndInsertAndTheModifiersWork) {
  const auto layout = keymap_for(U"v");
  ASSERT_TRUE(layout);
  const Compiled compiled(layout->text);
  ASSERT_NE(compiled.keymap, nullptr);
  EXPECT_EQ(compiled.keysym(layout->control), XKB_KEY_Control_L);
  EXPECT_EQ(compiled.keysym(layout->shift), XKB_KEY_Shift_L);
  EXPECT_EQ(compiled.keysym(layout->insert), XKB_KEY_Insert);

  // Unlike typed() and keysym(), the checks below need one state that lives across calls, because
  // held modifiers accumulate in it.
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(compiled.keymap.get()),
                                                               xkb_state_unref);
  xkb_state_update_key(state.get(), layout->control + 8, XKB_KEY_DOWN);
  // The call returns -1 for a modifier the keymap lacks, which would count as true, hence the
  // comparison with 1.
  EXPECT_EQ(xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE), 1);
  xkb_state_update_key(state.get(), layout->shift + 8, XKB_KEY_DOWN);
  EXPECT_EQ(xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE), 1);
  // Ctrl+Shift+V: the V key with Shift held still reads as V, as terminals' paste expects.
  EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), layout->character_keys[0] + 8), XKB_KEY_V);
}

TEST(VirtualKeyboardKeymap, MoreDistinctCharactersThanKeysAreRefused) {
  std::u32string many;
  // Counting up from U+4E00 gives distinct characters, none of them the 'a' added below, so that
  // one is number keymap_capacity + 1.
  for (char32_t c = 0x4E00; many.size() < keymap_capacity; ++c) many.push_back(c);
  EXPECT_TRUE(keymap_for(many));
  many.push_back(U'a');
  EXPECT_FALSE(keymap_for(many));
  // Repeats need no more keys.
  many.back() = many.front();
  // The text is still one character longer than the capacity, but its last character repeats the
  // first, so the distinct ones fit again.
  EXPECT_TRUE(keymap_for(many));
}

}  // namespace
}  // namespace charvex::linux_desktop
