#include "app/paste_keys.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace charvex {
namespace {

struct Terminal {
  std::string_view name;  // an instance or class name of WM_CLASS (or a Windows class), lower case
  PasteKeys keys;
};

// Terminal emulators by the window class names they set, with the key each one's own
// documentation gives for pasting the clipboard (or, where there is none, Shift+Insert).
constexpr Terminal terminals[] = {
    // X terminals without a clipboard paste key: Shift+Insert pastes PRIMARY.
    {"xterm", PasteKeys::shift_insert},
    {"uxterm", PasteKeys::shift_insert},
    {"koi8rxterm", PasteKeys::shift_insert},
    {"rxvt", PasteKeys::shift_insert},
    {"urxvt", PasteKeys::shift_insert},
    {"rxvt-unicode", PasteKeys::shift_insert},
    {"mrxvt", PasteKeys::shift_insert},
    {"aterm", PasteKeys::shift_insert},
    {"eterm", PasteKeys::shift_insert},
    // Shift+Insert pastes the clipboard in these on Windows, and Ctrl+V is sent on.
    {"mintty", PasteKeys::shift_insert},
    {"putty", PasteKeys::shift_insert},
    // VTE (GTK) terminals.
    {"gnome-terminal", PasteKeys::ctrl_shift_v},
    {"gnome-terminal-server", PasteKeys::ctrl_shift_v},
    {"mate-terminal", PasteKeys::ctrl_shift_v},
    {"xfce4-terminal", PasteKeys::ctrl_shift_v},
    {"lxterminal", PasteKeys::ctrl_shift_v},
    {"sakura", PasteKeys::ctrl_shift_v},
    {"terminator", PasteKeys::ctrl_shift_v},
    {"tilix", PasteKeys::ctrl_shift_v},
    {"guake", PasteKeys::ctrl_shift_v},
    {"tilda", PasteKeys::ctrl_shift_v},
    {"roxterm", PasteKeys::ctrl_shift_v},
    {"kgx", PasteKeys::ctrl_shift_v},
    {"org.gnome.console", PasteKeys::ctrl_shift_v},
    {"org.gnome.ptyxis", PasteKeys::ctrl_shift_v},
    {"deepin-terminal", PasteKeys::ctrl_shift_v},
    // Qt terminals.
    {"konsole", PasteKeys::ctrl_shift_v},
    {"qterminal", PasteKeys::ctrl_shift_v},
    {"yakuake", PasteKeys::ctrl_shift_v},
    {"cool-retro-term", PasteKeys::ctrl_shift_v},
    // Terminals with their own toolkits.
    {"terminology", PasteKeys::ctrl_shift_v},
    {"kitty", PasteKeys::ctrl_shift_v},
    {"alacritty", PasteKeys::ctrl_shift_v},
    {"org.wezfurlong.wezterm", PasteKeys::ctrl_shift_v},
    {"foot", PasteKeys::ctrl_shift_v},
    {"footclient", PasteKeys::ctrl_shift_v},
    {"st", PasteKeys::ctrl_shift_v},
    {"st-256color", PasteKeys::ctrl_shift_v},
    {"termite", PasteKeys::ctrl_shift_v},
    {"com.mitchellh.ghostty", PasteKeys::ctrl_shift_v},
    {"hyper", PasteKeys::ctrl_shift_v},
    {"tabby", PasteKeys::ctrl_shift_v},
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<PasteKeys> keys_of(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string key = lower(name);
  for (const Terminal& terminal : terminals) {
    if (terminal.name == key) return terminal.keys;
  }
  return std::nullopt;
}

}  // namespace

PasteKeys paste_keys_for(const std::optional<platform::WindowClass>& window) {
  if (!window) return PasteKeys::ctrl_v;
  // The class names the program (gnome-terminal's instance is "gnome-terminal-server");
  // the instance is what a user may have renamed it to with -name.
  if (auto keys = keys_of(window->name)) return *keys;
  if (auto keys = keys_of(window->instance)) return *keys;
  return PasteKeys::ctrl_v;
}

}  // namespace charvex
