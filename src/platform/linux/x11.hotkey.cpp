#include "platform/linux/x11.hotkey.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/linux/grab_masks.hpp"
#include "platform/linux/key_positions.hpp"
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

// The keycode whose XKB name is `name` ("AC01"), or 0.
KeyCode keycode_named(Display* display, std::string_view name) {
  XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (xkb == nullptr) return 0;
  KeyCode found = 0;
  if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names != nullptr &&
      xkb->names->keys != nullptr) {
    for (int code = xkb->min_key_code; code <= xkb->max_key_code && found == 0; ++code) {
      const char* key_name = xkb->names->keys[code].name;
      if (std::string_view(key_name, strnlen(key_name, XkbKeyNameLength)) == name) {
        found = static_cast<KeyCode>(code);
      }
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
  return found;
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
  // Key events of a passive grab on the root window arrive as core events for the root.
  gdk_window_add_filter(gdk_get_default_root_window(), &X11Hotkeys::filter, this);
}

X11Hotkeys::~X11Hotkeys() {
  gdk_window_remove_filter(gdk_get_default_root_window(), &X11Hotkeys::filter, this);
  for (const Grab& grab : m_grabs) ungrab(grab);
  XFlush(m_xdisplay);
}

unsigned int X11Hotkeys::lock_mask() const { return LockMask | m_num_lock | m_scroll_lock; }

std::vector<unsigned int> X11Hotkeys::lock_combinations() const {
  return linux_desktop::lock_combinations(LockMask, m_num_lock, m_scroll_lock);
}

Result<X11Hotkeys::Grab> X11Hotkeys::resolve(const KeyCombination& combination) const {
  // The key that types the key's symbol on the current layout, so that "A" is the key
  // labelled A on AZERTY too; on a layout that has no such key (Cyrillic, Greek...) the key
  // at its us position, which is what the page recorded there.
  const KeySym keysym = keysym_of(combination.key);
  KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(m_xdisplay, keysym);
  if (keycode == 0) {
    if (auto position = us_position_name(combination.key)) {
      keycode = keycode_named(m_xdisplay, *position);
    }
  }
  if (keycode == 0)
    return Error{"the key " + std::string(key_display_name(combination.key)) +
                 " is not on this keyboard"};
  return Grab{combination, keycode, grab_modifiers(combination), false};
}

Status X11Hotkeys::register_hotkey(const KeyCombination& combination) {
  m_ui_thread.check("HotkeyFacility::register_hotkey");
  auto grab = resolve(combination);
  if (!grab) return Error{grab.error()};
  for (const Grab& held : m_grabs)
    if (held.keycode == grab->keycode && held.modifiers == grab->modifiers) return {};

  // A grab that another client holds fails asynchronously with BadAccess; the trap
  // collects it after a round trip instead of letting Xlib's default handler exit.
  gdk_x11_display_error_trap_push(m_display);
  for (unsigned int locks : lock_combinations())
    XGrabKey(m_xdisplay, grab->keycode, grab->modifiers | locks, m_root, False, GrabModeAsync,
             GrabModeAsync);
  const int error = gdk_x11_display_error_trap_pop(m_display);
  if (error != 0) {
    ungrab(*grab);
    if (error == BadAccess) return Error{std::string(hotkey_taken_text)};
    return Error{"the key grab failed: " + x_error_text(m_xdisplay, error)};
  }
  m_grabs.push_back(*grab);
  return {};
}

void X11Hotkeys::ungrab(const Grab& grab) {
  // Releasing a combination that this client never grabbed is harmless.
  gdk_x11_display_error_trap_push(m_display);
  for (unsigned int locks : lock_combinations())
    XUngrabKey(m_xdisplay, grab.keycode, grab.modifiers | locks, m_root);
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

GdkFilterReturn X11Hotkeys::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  return static_cast<X11Hotkeys*>(self)->on_xevent(xevent);
}

GdkFilterReturn X11Hotkeys::on_xevent(const void* xevent) {
  const XEvent& event = *static_cast<const XEvent*>(xevent);
  if (event.type != KeyPress && event.type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event.xkey;
  for (Grab& grab : m_grabs) {
    if (key.keycode != grab.keycode) continue;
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
