/*
 * Turns a key combination into the text a portal reads as a shortcut, and UTF-8 text into the
 * keysyms that type it. portal_trigger joins the modifiers that are set and ends with key_name's
 * answer, which is computed for letters, digits and function keys and looked up in key_names for
 * named keys. portal_keysyms walks its text one code point at a time. Nothing is kept between
 * calls.
 */
#include "platform/linux/portal.trigger.hpp"

#include <array>
#include <cstdio>

#include "core/utf8.hpp"

namespace charvex::linux_desktop {

namespace {

struct KeyName {
  Key key;
  std::string_view name;
};

// The keysym names of xkbcommon-keysyms.h (and X11/keysymdef.h, without the XK_ prefix).
// Letters go by their capital, which a shortcut parser maps to the same key as the small
// one; the play/pause key has no keysym of its own and shares XF86AudioPlay.
constexpr std::array key_names{
    KeyName{Key::backquote, "grave"},         KeyName{Key::backslash, "backslash"},
    KeyName{Key::bracket_left, "bracketleft"}, KeyName{Key::bracket_right, "bracketright"},
    KeyName{Key::comma, "comma"},             KeyName{Key::equal, "equal"},
    KeyName{Key::minus, "minus"},             KeyName{Key::period, "period"},
    KeyName{Key::quote, "apostrophe"},        KeyName{Key::semicolon, "semicolon"},
    KeyName{Key::slash, "slash"},             KeyName{Key::backspace, "BackSpace"},
    KeyName{Key::enter, "Return"},            KeyName{Key::space, "space"},
    KeyName{Key::tab, "Tab"},                 KeyName{Key::del, "Delete"},
    KeyName{Key::insert, "Insert"},           KeyName{Key::home, "Home"},
    KeyName{Key::end, "End"},                 KeyName{Key::page_up, "Page_Up"},
    KeyName{Key::page_down, "Page_Down"},     KeyName{Key::arrow_up, "Up"},
    KeyName{Key::arrow_down, "Down"},         KeyName{Key::arrow_left, "Left"},
    KeyName{Key::arrow_right, "Right"},       KeyName{Key::caps_lock, "Caps_Lock"},
    KeyName{Key::num_lock, "Num_Lock"},       KeyName{Key::scroll_lock, "Scroll_Lock"},
    KeyName{Key::print_screen, "Print"},      KeyName{Key::pause, "Pause"},
    KeyName{Key::escape, "Escape"},           KeyName{Key::numpad_add, "KP_Add"},
    KeyName{Key::numpad_subtract, "KP_Subtract"}, KeyName{Key::numpad_multiply, "KP_Multiply"},
    KeyName{Key::numpad_divide, "KP_Divide"}, KeyName{Key::numpad_decimal, "KP_Decimal"},
    KeyName{Key::numpad_enter, "KP_Enter"},   KeyName{Key::numpad_equal, "KP_Equal"},
    KeyName{Key::volume_up, "XF86AudioRaiseVolume"},
    KeyName{Key::volume_down, "XF86AudioLowerVolume"},
    KeyName{Key::volume_mute, "XF86AudioMute"},
    KeyName{Key::media_play, "XF86AudioPlay"},
    KeyName{Key::media_pause, "XF86AudioPause"},
    KeyName{Key::media_play_pause, "XF86AudioPlay"},
    KeyName{Key::media_stop, "XF86AudioStop"},
    KeyName{Key::media_track_next, "XF86AudioNext"},
    KeyName{Key::media_track_previous, "XF86AudioPrev"},
};

// The arithmetic relies on the order of Key: a to z must be its first values, and the digits, the
// numpad digits and f1 to f24 must each be consecutive. Reordering the enum would give wrong names
// without a compile error.
std::string key_name(const KeyCombination& combination) {
  const auto index = static_cast<unsigned>(combination.key);
  if (combination.key <= Key::z) return std::string(1, static_cast<char>('A' + index));
  if (combination.key >= Key::digit0 && combination.key <= Key::digit9) {
    return std::string(1, static_cast<char>('0' + index - static_cast<unsigned>(Key::digit0)));
  }
  if (combination.key >= Key::numpad0 && combination.key <= Key::numpad9) {
    return "KP_" + std::to_string(index - static_cast<unsigned>(Key::numpad0));
  }
  if (combination.key >= Key::f1 && combination.key <= Key::f24) {
    // f5 lies four places after f1, so 4 + 1 gives F5.
    return "F" + std::to_string(index - static_cast<unsigned>(Key::f1) + 1);
  }
  if (combination.key == Key::symbol) {
    char name[16];
    // Four digits are a minimum, not a limit: U+00F6 gives U00F6 and U+1F600 gives U1F600. Even
    // eight hex digits, with the U and the ending null, take 10 of the 16 bytes.
    std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(combination.symbol));
    return name;
  }
  for (const KeyName& entry : key_names) {
    if (entry.key == combination.key) return std::string(entry.name);
  }
  return std::string(key_display_name(combination.key));
}

}  // namespace

std::string portal_trigger(const KeyCombination& combination) {
  std::string trigger;
  const auto add = [&trigger](std::string_view part) {
    // The separator goes before each part but the first, so a key without modifiers stands alone.
    if (!trigger.empty()) trigger += '+';
    trigger += part;
  };
  if (combination.has(Modifier::control)) add("CTRL");
  if (combination.has(Modifier::alt)) add("ALT");
  if (combination.has(Modifier::shift)) add("SHIFT");
  if (combination.has(Modifier::super)) add("LOGO");
  add(key_name(combination));
  return trigger;
}

Result<std::vector<KeySym>> portal_keysyms(std::string_view utf8) {
  std::vector<KeySym> keysyms;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // utf8_next moves pos, so the start of the character is kept for the error message.
    const std::size_t at = pos;
    const std::optional<char32_t> code_point = utf8_next(utf8, pos);
    // A bad sequence discards the keysyms gathered so far, so the caller gets the whole text or an
    // error. Empty text gives an empty list.
    if (!code_point) return Error{"the text is not UTF-8 at byte " + std::to_string(at)};
    keysyms.push_back(keysym_for(*code_point));
  }
  return keysyms;
}

}  // namespace charvex::linux_desktop
