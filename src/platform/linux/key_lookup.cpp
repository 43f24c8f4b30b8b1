/*
 * Finds the keycodes to grab for a hotkey by running ever looser tests over the whole keyboard map
 * and stopping at the first that matches. Symbol keys get a single test on the character typed;
 * other keys are tried by keysym, then some by physical position. An empty result means no key
 * qualifies.
 */
#include "platform/linux/key_lookup.hpp"

#include <functional>
#include <optional>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "platform/linux/key_positions.hpp"

namespace charvex::linux_desktop {
namespace {

std::vector<unsigned char> keys_where(const std::vector<MappedKey>& map,
                                      const std::function<bool(const MappedKey&)>& carries) {
  std::vector<unsigned char> found;
  for (const MappedKey& mapped : map) {
    if (carries(mapped)) found.push_back(mapped.keycode);
  }
  return found;
}

bool unshifted_is(const MappedKey& mapped, KeySym keysym) {
  return !mapped.levels.empty() && mapped.levels.front() == keysym;
}

bool on_any_level(const MappedKey& mapped, KeySym keysym) {
  for (KeySym level : mapped.levels) {
    if (level == keysym) return true;
  }
  return false;
}

// The character in lower case when that is one character, as the accelerator reads it.
char32_t lower_case(char32_t character) {
  // If lowering yields several characters, end stops short of the size and the original character
  // is returned.
  const std::string lower = to_lower_full(utf8_encode(character));
  std::size_t end = 0;
  const std::optional<char32_t> first = utf8_next(lower, end);
  return first && end == lower.size() ? *first : character;
}

// Both range tests rely on the order of the Key enumerators, so a key inserted inside a range
// joins its class.
bool is_table_punctuation(Key key) { return key >= Key::backquote && key <= Key::slash; }

bool is_letter_or_digit(Key key) {
  return (key >= Key::a && key <= Key::z) || (key >= Key::digit0 && key <= Key::digit9);
}

}  // namespace

std::vector<unsigned char> keys_carrying(const std::vector<MappedKey>& map, Key key,
                                         KeySym keysym, char32_t symbol) {
  if (key == Key::symbol) {
    return keys_where(map, [symbol](const MappedKey& mapped) {
      if (mapped.levels.empty()) return false;
      const std::optional<char32_t> typed = character_of(mapped.levels.front());
      // Only the typed side is lowered, so an upper-case Ä passed as symbol would not match.
      return typed && lower_case(*typed) == symbol;
    });
  }
  if (keysym != 0) {
    auto found = keys_where(map, [keysym](const MappedKey& m) { return unshifted_is(m, keysym); });
    if (!found.empty()) return found;
    // On a German layout slash is Shift+7: punctuation skips this search, so the 7 key is not
    // taken and the us position decides.
    if (!is_table_punctuation(key)) {
      found = keys_where(map, [keysym](const MappedKey& m) { return on_any_level(m, keysym); });
      if (!found.empty()) return found;
    }
  }
  if (is_letter_or_digit(key) || is_table_punctuation(key)) {
    if (const auto position = us_position_name(key)) {
      return keys_where(map, [&](const MappedKey& m) { return m.name == *position; });
    }
  }
  return {};
}

}  // namespace charvex::linux_desktop
