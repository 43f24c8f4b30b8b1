#include "accelerator.hpp"

#include <iterator>
#include <cstddef>
#include <optional>
#include <vector>

#include "unicode.hpp"
#include "utf8.hpp"

namespace charvex {
namespace {

// The display name of every key, in the order of `Key`: the browser's physical key code
// (KeyboardEvent.code) with a leading "Key" or "Digit" removed, as the page writes it.
// Each of them is also a key name that the reader accepts, ignoring case.
constexpr std::string_view display_names[] = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Equal", "Minus",
    "Period", "Quote", "Semicolon", "Slash",
    "Backspace", "Enter", "Space", "Tab", "Delete", "Insert",
    "Home", "End", "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
    "CapsLock", "NumLock", "ScrollLock", "PrintScreen", "Pause", "Escape",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
    "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9",
    "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal",
    "NumpadEnter", "NumpadEqual",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "AudioVolumeUp", "AudioVolumeDown", "AudioVolumeMute",
    "MediaPlay", "MediaPause", "MediaPlayPause", "MediaStop", "MediaTrackNext",
    "MediaTrackPrevious",
    "Symbol",
};
static_assert(std::size(display_names) == static_cast<std::size_t>(Key::symbol) + 1,
              "one display name per key");

struct KeyAlias {
  std::string_view name;  // upper case
  Key key;
};

// The other accepted names of keys (upper case), besides the display names and the
// "KEY"+letter, "DIGIT"+digit and "NUM"+digit forms that `find_key` reads by rule: the
// punctuation characters themselves and the short forms used by other accelerator syntaxes.
constexpr KeyAlias key_aliases[] = {
    {"`", Key::backquote},           {"\\", Key::backslash},
    {"[", Key::bracket_left},        {"]", Key::bracket_right},
    {",", Key::comma},               {"=", Key::equal},
    {"-", Key::minus},               {".", Key::period},
    {"'", Key::quote},               {";", Key::semicolon},
    {"/", Key::slash},               {"UP", Key::arrow_up},
    {"DOWN", Key::arrow_down},       {"LEFT", Key::arrow_left},
    {"RIGHT", Key::arrow_right},     {"PAUSEBREAK", Key::pause},
    {"ESC", Key::escape},            {"NUMADD", Key::numpad_add},
    {"NUMPADPLUS", Key::numpad_add}, {"NUMPLUS", Key::numpad_add},
    {"NUMSUBTRACT", Key::numpad_subtract}, {"NUMMULTIPLY", Key::numpad_multiply},
    {"NUMDIVIDE", Key::numpad_divide},     {"NUMDECIMAL", Key::numpad_decimal},
    {"NUMENTER", Key::numpad_enter},       {"NUMEQUAL", Key::numpad_equal},
    {"VOLUMEUP", Key::volume_up},          {"VOLUMEDOWN", Key::volume_down},
    {"VOLUMEMUTE", Key::volume_mute},      {"MEDIATRACKPREV", Key::media_track_previous},
};

struct ModifierWord {
  std::string_view word;  // upper case
  Modifier modifier;
};

// "Cmd" means the Windows key here; the "CmdOrCtrl" family is Control, as on every system
// that is not a Mac.
constexpr ModifierWord modifier_words[] = {
    {"ALT", Modifier::alt},
    {"OPTION", Modifier::alt},
    {"CTRL", Modifier::control},
    {"CONTROL", Modifier::control},
    {"SHIFT", Modifier::shift},
    {"SUPER", Modifier::super},
    {"CMD", Modifier::super},
    {"COMMAND", Modifier::super},
    {"CMDORCTRL", Modifier::control},
    {"CMDORCONTROL", Modifier::control},
    {"COMMANDORCTRL", Modifier::control},
    {"COMMANDORCONTROL", Modifier::control},
};

// Every key name and modifier word is ASCII, so only ASCII letters need changing.
std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Key key_at(Key first, int offset) {
  return static_cast<Key>(static_cast<int>(first) + offset);
}

// "KEY"+"A" gives Key::a, "DIGIT"+"5" gives Key::digit5, and so on: the families of names
// that differ only in their last character.
std::optional<Key> find_family(std::string_view upper, std::string_view prefix, char low,
                               char high, Key first) {
  if (upper.size() != prefix.size() + 1 || !upper.starts_with(prefix)) return std::nullopt;
  const char last = upper.back();
  if (last < low || last > high) return std::nullopt;
  return key_at(first, last - low);
}

std::optional<Key> find_key(std::string_view upper) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(Key::symbol); ++i) {
    if (to_upper(display_names[i]) == upper) return static_cast<Key>(i);
  }
  for (const auto& alias : key_aliases) {
    if (alias.name == upper) return alias.key;
  }
  if (auto key = find_family(upper, "KEY", 'A', 'Z', Key::a)) return key;
  if (auto key = find_family(upper, "DIGIT", '0', '9', Key::digit0)) return key;
  if (auto key = find_family(upper, "NUM", '0', '9', Key::numpad0)) return key;
  return std::nullopt;
}

// "+" cannot be a part of its own: it separates them.
constexpr std::string_view plus_name = "Plus";

// A key named by the one character it types: any character but a control or white space
// (ASCII letters, digits and the punctuation of the table have their keys already). Read
// in lower case, so that "Ö" and "ö" name one key.
std::optional<char32_t> find_symbol(std::string_view token) {
  if (to_upper(token) == to_upper(plus_name)) return U'+';
  std::size_t end = 0;
  const std::optional<char32_t> cp = utf8_next(token, end);
  if (!cp || end != token.size()) return std::nullopt;
  if (*cp < 0x20 || (*cp >= 0x7f && *cp <= 0x9f) || is_white_space(*cp)) return std::nullopt;
  const std::string lower = to_lower_full(token);
  std::size_t lower_end = 0;
  const std::optional<char32_t> lower_cp = utf8_next(lower, lower_end);
  // A capital whose lower case is longer than one character (U+0130) stays as it is.
  return lower_cp && lower_end == lower.size() ? *lower_cp : *cp;
}

// The key a token names, by the key table or by the character it types.
std::optional<KeyCombination> find_main_key(std::string_view token) {
  if (auto key = find_key(to_upper(token))) return KeyCombination{0, *key};
  if (auto symbol = find_symbol(token)) return KeyCombination{0, Key::symbol, *symbol};
  return std::nullopt;
}

std::optional<Modifier> find_modifier(std::string_view upper) {
  for (const auto& entry : modifier_words) {
    if (entry.word == upper) return entry.modifier;
  }
  return std::nullopt;
}


std::vector<std::string_view> split_at_plus(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (std::size_t plus = text.find('+'); plus != std::string_view::npos;
       plus = text.find('+', start)) {
    tokens.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  tokens.push_back(text.substr(start));
  return tokens;
}

// The text in double quotes. Messages are appended to a string rather than written as
// `"literal" + std::string(...)`: GCC 12 warns (-Wrestrict, a false positive) about the
// libstdc++ insert that a literal followed by a temporary string inlines to.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

Error unrecognised_key(std::string_view token) {
  std::string message = "unrecognised key ";
  message += quoted(token);
  return Error{std::move(message)};
}

}  // namespace

Result<KeyCombination> read_accelerator(std::string_view text) {
  const std::vector<std::string_view> tokens = split_at_plus(text);

  // A lone token is read as it stands: without a "+" there is nothing to trim around.
  if (tokens.size() == 1) {
    if (auto key = find_main_key(tokens.front())) return *key;
    return unrecognised_key(tokens.front());
  }

  KeyCombination combination;
  bool has_key = false;
  for (std::string_view raw : tokens) {
    const std::string_view token = trim_white_space(raw);
    if (token.empty()) {
      return Error{quoted(text) + " has an empty part between its \"+\" signs"};
    }
    if (has_key) {
      return Error{quoted(text) + " has something after its key; the key must come last"};
    }
    const std::string upper = to_upper(token);
    if (auto modifier = find_modifier(upper)) {
      combination.modifiers |= static_cast<std::uint8_t>(*modifier);
    } else if (auto key = find_main_key(token)) {
      combination.key = key->key;
      combination.symbol = key->symbol;
      has_key = true;
    } else {
      return unrecognised_key(token);
    }
  }
  if (!has_key) return Error{quoted(text) + " has modifiers but no key"};
  return combination;
}

std::string_view key_display_name(Key key) {
  const auto index = static_cast<std::size_t>(key);
  return index < std::size(display_names) ? display_names[index] : std::string_view{};
}

std::string accelerator_text(const KeyCombination& combination) {
  std::string text;
  constexpr std::pair<Modifier, std::string_view> order[] = {
      {Modifier::control, "Ctrl"},
      {Modifier::alt, "Alt"},
      {Modifier::shift, "Shift"},
      {Modifier::super, "Super"},
  };
  for (const auto& [modifier, word] : order) {
    if (combination.has(modifier)) {
      text += word;
      text += '+';
    }
  }
  if (combination.key != Key::symbol) {
    text += key_display_name(combination.key);
  } else if (combination.symbol == U'+') {
    text += plus_name;
  } else {
    append_utf8(text, combination.symbol);
  }
  return text;
}

bool is_safe_hotkey(const KeyCombination& combination) {
  if (combination.key >= Key::f1 && combination.key <= Key::f24) return true;
  return combination.has(Modifier::control) || combination.has(Modifier::alt) ||
         combination.has(Modifier::super);
}

std::string unsafe_hotkey_text(std::string_view text) {
  return std::string(text) +
         " needs Ctrl, Alt or Super: without one, that key would stop working in every "
         "other program";
}

}  // namespace charvex
