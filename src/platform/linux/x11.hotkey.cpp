#include "platform/linux/x11.hotkey.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <string_view>

#include "platform/linux/grab_masks.hpp"
#include "platform/linux/key_lookup.hpp"
#include "platform/linux/x11.errors.hpp"
#include "platform/linux/x11.include.hpp"

namespace charvex::linux_desktop {

static_assert(x_mask::shift == ShiftMask && x_mask::lock == LockMask &&
              x_mask::control == ControlMask && x_mask::mod1 == Mod1Mask &&
              x_mask::mod4 == Mod4Mask);

unsigned long keysym_of(Key key) {
  const auto index = static_cast<unsigned>(key);
  if (key >= Key::a && key <= Key::z) return XK_a + (index - static_cast<unsigned>(Key::a));
  if (key >= Key::digit0 && key <= Key::digit9)
    return XK_0 + (index - static_cast<unsigned>(Key::digit0));
  if (key >= Key::numpad0 && key <= Key::numpad9)
    return XK_KP_0 + (index - static_cast<unsigned>(Key::numpad0));
  if (key >= Key::f1 && key <= Key::f24) return XK_F1 + (index - static_cast<unsigned>(Key::f1));
  // The remaining keys, from X11/keysymdef.h and X11/XF86keysym.h.
  switch (key) {
    case Key::backquote: return XK_grave;
    case Key::backslash: return XK_backslash;
    case Key::bracket_left: return XK_bracketleft;
    case Key::bracket_right: return XK_bracketright;
    case Key::comma: return XK_comma;
    case Key::equal: return XK_equal;
    case Key::minus: return XK_minus;
    case Key::period: return XK_period;
    case Key::quote: return XK_apostrophe;
    case Key::semicolon: return XK_semicolon;
    case Key::slash: return XK_slash;
    case Key::backspace: return XK_BackSpace;
    case Key::enter: return XK_Return;
    case Key::space: return XK_space;
    case Key::tab: return XK_Tab;
    case Key::del: return XK_Delete;
    case Key::insert: return XK_Insert;
    case Key::home: return XK_Home;
    case Key::end: return XK_End;
    case Key::page_up: return XK_Page_Up;
    case Key::page_down: return XK_Page_Down;
    case Key::arrow_up: return XK_Up;
    case Key::arrow_down: return XK_Down;
    case Key::arrow_left: return XK_Left;
    case Key::arrow_right: return XK_Right;
    case Key::caps_lock: return XK_Caps_Lock;
    case Key::num_lock: return XK_Num_Lock;
    case Key::scroll_lock: return XK_Scroll_Lock;
    case Key::print_screen: return XK_Print;
    case Key::pause: return XK_Pause;
    case Key::escape: return XK_Escape;
    case Key::numpad_add: return XK_KP_Add;
    case Key::numpad_subtract: return XK_KP_Subtract;
    case Key::numpad_multiply: return XK_KP_Multiply;
    case Key::numpad_divide: return XK_KP_Divide;
    case Key::numpad_decimal: return XK_KP_Decimal;
    case Key::numpad_enter: return XK_KP_Enter;
    case Key::numpad_equal: return XK_KP_Equal;
    case Key::volume_up: return XF86XK_AudioRaiseVolume;
    case Key::volume_down: return XF86XK_AudioLowerVolume;
    case Key::volume_mute: return XF86XK_AudioMute;
    case Key::media_play: return XF86XK_AudioPlay;
    case Key::media_pause: return XF86XK_AudioPause;
    // X has no separate play/pause key: keyboards send XF86AudioPlay for it.
    case Key::media_play_pause: return XF86XK_AudioPlay;
    case Key::media_stop: return XF86XK_AudioStop;
    case Key::media_track_next: return XF86XK_AudioNext;
    case Key::media_track_previous: return XF86XK_AudioPrev;
    default: return NoSymbol;
  }
}

namespace {

struct XkbDescDeleter {
  void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
};

// Every key of the core keyboard with its XKB name and its symbols in the active group.
std::vector<MappedKey> read_active_map(Display* display) {
  std::vector<MappedKey> map;
  std::unique_ptr<XkbDescRec, XkbDescDeleter> xkb(
      XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
  XkbStateRec state{};
  if (!xkb || !xkb->map || XkbGetState(display, XkbUseCoreKbd, &state) != Success) return map;
  const bool named = XkbGetNames(display, XkbKeyNamesMask, xkb.get()) == Success &&
                     xkb->names != nullptr && xkb->names->keys != nullptr;
  for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
    const auto keycode = static_cast<KeyCode>(code);
    MappedKey key{keycode, {}, {}};
    if (named) {
      const char* name = xkb->names->keys[code].name;
      key.name.assign(name, strnlen(name, XkbKeyNameLength));
    }
    const int groups = XkbKeyNumGroups(xkb.get(), keycode);
    if (groups > 0) {
      // A key with fewer groups than the active one wraps round, as XKB's default does.
      const int group = state.group % groups;
      for (int level = 0; level < XkbKeyGroupWidth(xkb.get(), keycode, group); ++level)
        key.levels.push_back(XkbKeySymEntry(xkb.get(), keycode, level, group));
    }
    map.push_back(std::move(key));
  }
  return map;
}

// The modifier bit (Mod1..Mod5) that a lock key is mapped to, or 0.
unsigned int modifier_mask_of(Display* display, KeySym keysym) {
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return 0;
  unsigned int mask = 0;
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) {
        mask = 1U << modifier;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

X11Hotkeys::X11Hotkeys(GdkDisplay* display, std::function<void(platform::HotkeyState)> report)
    : m_display(display),
      m_xdisplay(gdk_x11_display_get_xdisplay(display)),
      m_root(DefaultRootWindow(m_xdisplay)),
      m_report(std::move(report)) {
  m_num_lock = modifier_mask_of(m_xdisplay, XK_Num_Lock);
  m_scroll_lock = modifier_mask_of(m_xdisplay, XK_Scroll_Lock);
  // Held keys then repeat as presses without releases, which the key-down flag drops.
  XkbSetDetectableAutoRepeat(m_xdisplay, True, nullptr);
  // A new keyboard map (setxkbmap, another keyboard plugged in) and a switch of the layout
  // group move the symbols to other keys; the grab follows them. GDK selects these events
  // too: the selection below only adds to its own.
  int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(m_xdisplay, &opcode, &m_xkb_event, &error_base, &major, &minor)) {
    constexpr unsigned long map_events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(m_xdisplay, XkbUseCoreKbd, map_events, map_events);
    XkbSelectEventDetails(m_xdisplay, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                          XkbGroupStateMask);
  } else {
    m_xkb_event = -1;
  }
  // Key events of a passive grab on the root window arrive as core events for the root.
  gdk_window_add_filter(gdk_get_default_root_window(), &X11Hotkeys::filter, this);
  // XKB's events name no window: only a filter of all events sees them.
  gdk_window_add_filter(nullptr, &X11Hotkeys::keyboard_filter, this);
}

X11Hotkeys::~X11Hotkeys() {
  gdk_window_remove_filter(nullptr, &X11Hotkeys::keyboard_filter, this);
  gdk_window_remove_filter(gdk_get_default_root_window(), &X11Hotkeys::filter, this);
  if (m_regrab_source != 0) g_source_remove(m_regrab_source);
  for (const Grab& grab : m_grabs) ungrab(grab);
  XFlush(m_xdisplay);
}

void X11Hotkeys::set_lost_handler(
    std::function<void(const KeyCombination&, const std::string&)> handler) {
  m_ui_thread.check("HotkeyFacility::set_lost_handler");
  m_lost = std::move(handler);
}

unsigned int X11Hotkeys::lock_mask() const { return LockMask | m_num_lock | m_scroll_lock; }

std::vector<unsigned int> X11Hotkeys::lock_combinations() const {
  return linux_desktop::lock_combinations(LockMask, m_num_lock, m_scroll_lock);
}

Result<std::vector<unsigned char>> X11Hotkeys::resolve(const KeyCombination& combination) const {
  // The keys that type the key's symbol on the active group, so that "A" is the key
  // labelled A on AZERTY too and "Ö" the key labelled Ö on a German keyboard.
  std::vector<unsigned char> keycodes =
      keys_carrying(read_active_map(m_xdisplay), combination.key, keysym_of(combination.key),
                    combination.symbol);
  if (keycodes.empty())
    return Error{"the key " + accelerator_text(KeyCombination{0, combination.key,
                                                                  combination.symbol}) +
                 " is not on the current keyboard layout"};
  return keycodes;
}

Status X11Hotkeys::grab(const Grab& grab) {
  // A grab that another client holds fails asynchronously with BadAccess; the trap
  // collects it after a round trip instead of letting Xlib's default handler exit.
  gdk_x11_display_error_trap_push(m_display);
  for (unsigned char keycode : grab.keycodes) {
    for (unsigned int locks : lock_combinations())
      XGrabKey(m_xdisplay, keycode, grab.modifiers | locks, m_root, False, GrabModeAsync,
               GrabModeAsync);
  }
  const int error = gdk_x11_display_error_trap_pop(m_display);
  if (error == 0) return {};
  ungrab(grab);
  if (error == BadAccess) return Error{std::string(hotkey_taken_text)};
  return Error{"the key grab failed: " + x_error_text(m_xdisplay, error)};
}

Status X11Hotkeys::register_hotkey(const KeyCombination& combination) {
  m_ui_thread.check("HotkeyFacility::register_hotkey");
  for (const Grab& held : m_grabs)
    if (held.combination == combination) return {};
  auto keycodes = resolve(combination);
  if (!keycodes) return Error{keycodes.error()};
  Grab next{combination, std::move(*keycodes), grab_modifiers(combination), false};
  if (Status grabbed = grab(next); !grabbed) return grabbed;
  m_grabs.push_back(std::move(next));
  return {};
}

void X11Hotkeys::ungrab(const Grab& grab) {
  // Releasing a combination that this client never grabbed is harmless.
  gdk_x11_display_error_trap_push(m_display);
  for (unsigned char keycode : grab.keycodes) {
    for (unsigned int locks : lock_combinations())
      XUngrabKey(m_xdisplay, keycode, grab.modifiers | locks, m_root);
  }
  gdk_x11_display_error_trap_pop_ignored(m_display);
}

Status X11Hotkeys::unregister_hotkey(const KeyCombination& combination) {
  m_ui_thread.check("HotkeyFacility::unregister_hotkey");
  const auto held = std::find_if(m_grabs.begin(), m_grabs.end(), [&](const Grab& grab) {
    return grab.combination == combination;
  });
  if (held == m_grabs.end()) return Error{"the key combination is not registered"};
  ungrab(*held);
  m_grabs.erase(held);
  XFlush(m_xdisplay);
  return {};
}

void X11Hotkeys::regrab() {
  m_ui_thread.check("X11Hotkeys::regrab");
  const unsigned int num_lock = modifier_mask_of(m_xdisplay, XK_Num_Lock);
  const unsigned int scroll_lock = modifier_mask_of(m_xdisplay, XK_Scroll_Lock);
  const bool locks_moved = num_lock != m_num_lock || scroll_lock != m_scroll_lock;
  std::vector<Result<std::vector<unsigned char>>> next;
  std::vector<bool> moving;
  for (Grab& held : m_grabs) {
    next.push_back(resolve(held.combination));
    const bool same = next.back() && *next.back() == held.keycodes;
    moving.push_back(locks_moved || !same);
    // The old grabs go with the lock masks they were made with.
    if (moving.back()) ungrab(held);
  }
  m_num_lock = num_lock;
  m_scroll_lock = scroll_lock;

  std::vector<std::pair<KeyCombination, std::string>> lost;
  for (std::size_t i = 0; i < m_grabs.size(); ++i) {
    if (!moving[i]) continue;
    Grab& held = m_grabs[i];
    const bool was_grabbed = !held.keycodes.empty();
    held.down = false;
    held.keycodes.clear();
    Status grabbed = next[i] ? Status{} : Status{Error{next[i].error()}};
    if (next[i]) {
      held.keycodes = *next[i];
      grabbed = grab(held);
      if (!grabbed) held.keycodes.clear();
    }
    // Said once, when the combination stops working, not at every later change.
    if (!grabbed && was_grabbed) lost.emplace_back(held.combination, grabbed.error());
  }
  XFlush(m_xdisplay);
  // The handler may register or unregister: it runs once the list is left alone.
  if (m_lost) {
    for (const auto& [combination, error] : lost) m_lost(combination, error);
  }
}

GdkFilterReturn X11Hotkeys::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  return static_cast<X11Hotkeys*>(self)->on_xevent(xevent);
}

GdkFilterReturn X11Hotkeys::keyboard_filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  static_cast<X11Hotkeys*>(self)->on_keyboard_event(xevent);
  // GDK reads the same events for its own keymap.
  return GDK_FILTER_CONTINUE;
}

void X11Hotkeys::on_keyboard_event(const void* xevent) {
  const XEvent& event = *static_cast<const XEvent*>(xevent);
  bool changed = event.type == MappingNotify;
  if (m_xkb_event >= 0 && event.type == m_xkb_event) {
    const auto& xkb = *reinterpret_cast<const XkbEvent*>(&event);
    switch (xkb.any.xkb_type) {
      case XkbNewKeyboardNotify:
      case XkbMapNotify: changed = true; break;
      case XkbStateNotify: changed = (xkb.state.changed & XkbGroupStateMask) != 0; break;
      default: break;
    }
  }
  // One new map comes as several events: the grab moves once, when they have been read.
  if (changed && m_regrab_source == 0)
    m_regrab_source = g_idle_add(&X11Hotkeys::regrab_on_idle, this);
}

gboolean X11Hotkeys::regrab_on_idle(gpointer self) {
  auto* hotkeys = static_cast<X11Hotkeys*>(self);
  hotkeys->m_regrab_source = 0;
  hotkeys->regrab();
  return G_SOURCE_REMOVE;
}

GdkFilterReturn X11Hotkeys::on_xevent(const void* xevent) {
  const XEvent& event = *static_cast<const XEvent*>(xevent);
  if (event.type != KeyPress && event.type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event.xkey;
  for (Grab& grab : m_grabs) {
    if (std::find(grab.keycodes.begin(), grab.keycodes.end(), key.keycode) ==
        grab.keycodes.end())
      continue;
    if (event.type == KeyPress) {
      if (!state_matches(key.state, grab.modifiers, lock_mask())) continue;
      if (grab.down) return GDK_FILTER_REMOVE;  // auto-repeat
      grab.down = true;
      m_report(platform::HotkeyState::pressed);
      return GDK_FILTER_REMOVE;
    }
    // Matched by key alone: the modifiers may have been let go first.
    if (!grab.down) continue;
    grab.down = false;
    m_report(platform::HotkeyState::released);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace charvex::linux_desktop
