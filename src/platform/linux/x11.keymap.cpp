#include <X11/XKBlib.h>
#include <X11/keysym.h>
// Xlib names its int return type Status with a macro; nothing here needs it.
#undef Status

#include "platform/linux/x11.keymap.hpp"

#include <array>
#include <bit>
#include <memory>

namespace charvex::linux_desktop {

static_assert(keysym_return == XK_Return && keysym_tab == XK_Tab);

namespace {

struct XkbDescDeleter {
  void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
};

struct ModifierMapDeleter {
  void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};

// One key per real modifier (Shift, Lock, Control, Mod1..Mod5) whose press sets it.
std::array<KeyCode, 8> modifier_keys(Display* display) {
  std::array<KeyCode, 8> keys{};
  std::unique_ptr<XModifierKeymap, ModifierMapDeleter> map(XGetModifierMapping(display));
  if (!map) return keys;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
      if (code != 0) {
        keys[modifier] = code;
        break;
      }
    }
  }
  return keys;
}

// The modifier keys that select `level` in a key type, using the entry with the fewest
// modifiers. Entries that need Lock are skipped: pressing Caps Lock would latch it.
std::optional<std::vector<KeyCode>> modifiers_for_level(XkbKeyTypePtr type, int level,
                                                         const std::array<KeyCode, 8>& keys) {
  if (level == 0) return std::vector<KeyCode>{};
  std::optional<unsigned> best;
  for (int i = 0; i < type->map_count; ++i) {
    const XkbKTMapEntryRec& entry = type->map[i];
    if (!entry.active || entry.level != level) continue;
    const unsigned mask = entry.mods.mask;
    if (mask == 0 || (mask & LockMask) != 0) continue;
    bool pressable = true;
    for (int modifier = 0; modifier < 8; ++modifier) {
      if ((mask & (1u << modifier)) != 0 && keys[modifier] == 0) pressable = false;
    }
    if (pressable && (!best || std::popcount(mask) < std::popcount(*best))) best = mask;
  }
  if (!best) return std::nullopt;
  std::vector<KeyCode> codes;
  for (int modifier = 0; modifier < 8; ++modifier) {
    if ((*best & (1u << modifier)) != 0) codes.push_back(keys[modifier]);
  }
  return codes;
}

}  // namespace

std::optional<Keymap> Keymap::read(Display* display) {
  std::unique_ptr<XkbDescRec, XkbDescDeleter> xkb(
      XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
  if (!xkb || !xkb->map) return std::nullopt;
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
  const std::array<KeyCode, 8> keys = modifier_keys(display);

  Keymap keymap;
  // Lower levels first, so that a character reachable without modifiers is typed so.
  constexpr int max_level = 8;
  for (int level = 0; level < max_level; ++level) {
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      const auto keycode = static_cast<KeyCode>(code);
      const int groups = XkbKeyNumGroups(xkb.get(), keycode);
      if (groups == 0) {
        if (level == 0) keymap.m_spares.push_back(keycode);
        continue;
      }
      const int group = state.group % groups;
      if (level >= XkbKeyGroupWidth(xkb.get(), keycode, group)) continue;
      const KeySym keysym = XkbKeySymEntry(xkb.get(), keycode, level, group);
      std::optional<char32_t> character = character_of(keysym);
      // Return and Tab are function keysyms, but they are what a line end or a tab types.
      if (keysym == XK_Return) character = U'\n';
      if (keysym == XK_Tab) character = U'\t';
      if (!character || keymap.m_strokes.contains(*character)) continue;
      std::optional<std::vector<KeyCode>> modifiers =
          modifiers_for_level(XkbKeyKeyType(xkb.get(), keycode, group), level, keys);
      if (!modifiers) continue;
      keymap.m_strokes.emplace(*character, KeyStroke{keycode, std::move(*modifiers)});
    }
  }
  // Keys with groups but no symbol in any of them are spare as well.
  for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
    const auto keycode = static_cast<KeyCode>(code);
    const int groups = XkbKeyNumGroups(xkb.get(), keycode);
    if (groups == 0) continue;
    bool empty = true;
    for (int i = 0; i < XkbKeyNumSyms(xkb.get(), keycode); ++i) {
      if (XkbKeySymsPtr(xkb.get(), keycode)[i] != NoSymbol) empty = false;
    }
    if (empty) keymap.m_spares.push_back(keycode);
  }
  return keymap;
}

std::optional<KeyStroke> Keymap::stroke_for(char32_t code_point) const {
  const auto found = m_strokes.find(code_point == U'\r' ? U'\n' : code_point);
  if (found == m_strokes.end()) return std::nullopt;
  return found->second;
}

}  // namespace charvex::linux_desktop
