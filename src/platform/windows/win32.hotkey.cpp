#include "platform/windows/win32.hotkey.hpp"

#include <algorithm>
#include <string>

#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.message_window.hpp"

namespace charvex::windows_desktop {
namespace {

constexpr wchar_t window_class[] = L"CharvexHotkeys";
constexpr UINT_PTR release_timer = 1;
// How often a held hotkey is looked at until it is let go.
constexpr UINT release_poll_ms = 25;

bool key_is_down(UINT virtual_key) {
  return (GetAsyncKeyState(static_cast<int>(virtual_key)) & 0x8000) != 0;
}

}  // namespace

UINT virtual_key_of(Key key) {
  const auto index = static_cast<unsigned>(key);
  if (key >= Key::a && key <= Key::z) return 'A' + (index - static_cast<unsigned>(Key::a));
  if (key >= Key::digit0 && key <= Key::digit9)
    return '0' + (index - static_cast<unsigned>(Key::digit0));
  if (key >= Key::numpad0 && key <= Key::numpad9)
    return VK_NUMPAD0 + (index - static_cast<unsigned>(Key::numpad0));
  if (key >= Key::f1 && key <= Key::f24) return VK_F1 + (index - static_cast<unsigned>(Key::f1));
  // The remaining keys, from the virtual-key code table of winuser.h; the punctuation
  // keys are named by their place on a US keyboard.
  switch (key) {
    case Key::backquote: return VK_OEM_3;
    case Key::backslash: return VK_OEM_5;
    case Key::bracket_left: return VK_OEM_4;
    case Key::bracket_right: return VK_OEM_6;
    case Key::comma: return VK_OEM_COMMA;
    case Key::equal: return VK_OEM_PLUS;
    case Key::minus: return VK_OEM_MINUS;
    case Key::period: return VK_OEM_PERIOD;
    case Key::quote: return VK_OEM_7;
    case Key::semicolon: return VK_OEM_1;
    case Key::slash: return VK_OEM_2;
    case Key::backspace: return VK_BACK;
    case Key::enter: return VK_RETURN;
    case Key::space: return VK_SPACE;
    case Key::tab: return VK_TAB;
    case Key::del: return VK_DELETE;
    case Key::insert: return VK_INSERT;
    case Key::home: return VK_HOME;
    case Key::end: return VK_END;
    case Key::page_up: return VK_PRIOR;
    case Key::page_down: return VK_NEXT;
    case Key::arrow_up: return VK_UP;
    case Key::arrow_down: return VK_DOWN;
    case Key::arrow_left: return VK_LEFT;
    case Key::arrow_right: return VK_RIGHT;
    case Key::caps_lock: return VK_CAPITAL;
    case Key::num_lock: return VK_NUMLOCK;
    case Key::scroll_lock: return VK_SCROLL;
    case Key::print_screen: return VK_SNAPSHOT;
    case Key::pause: return VK_PAUSE;
    case Key::escape: return VK_ESCAPE;
    case Key::numpad_add: return VK_ADD;
    case Key::numpad_subtract: return VK_SUBTRACT;
    case Key::numpad_multiply: return VK_MULTIPLY;
    case Key::numpad_divide: return VK_DIVIDE;
    case Key::numpad_decimal: return VK_DECIMAL;
    // The keypad's Enter shares VK_RETURN with the main one (it differs only by the
    // extended-key flag, which RegisterHotKey does not look at).
    case Key::numpad_enter: return VK_RETURN;
    case Key::numpad_equal: return VK_OEM_NEC_EQUAL;
    case Key::volume_up: return VK_VOLUME_UP;
    case Key::volume_down: return VK_VOLUME_DOWN;
    case Key::volume_mute: return VK_VOLUME_MUTE;
    // Keyboards for Windows have one play/pause key.
    case Key::media_play:
    case Key::media_pause:
    case Key::media_play_pause: return VK_MEDIA_PLAY_PAUSE;
    case Key::media_stop: return VK_MEDIA_STOP;
    case Key::media_track_next: return VK_MEDIA_NEXT_TRACK;
    case Key::media_track_previous: return VK_MEDIA_PREV_TRACK;
    default: return 0;
  }
}

UINT virtual_key_for(const KeyCombination& combination) {
  if (combination.key != Key::symbol) return virtual_key_of(combination.key);
  // One UTF-16 unit only: VkKeyScanW takes no surrogate pairs, and no key types one.
  if (combination.symbol > 0xffff) return 0;
  const SHORT scan = VkKeyScanW(static_cast<wchar_t>(combination.symbol));
  // A character typed only with Shift, Ctrl or Alt would name a combination the user did
  // not choose; -1 is no key at all.
  if (scan == -1 || (scan & 0xff00) != 0) return 0;
  return static_cast<UINT>(scan & 0xff);
}

UINT hotkey_modifiers_of(const KeyCombination& combination) {
  UINT modifiers = MOD_NOREPEAT;
  if (combination.has(Modifier::alt)) modifiers |= MOD_ALT;
  if (combination.has(Modifier::control)) modifiers |= MOD_CONTROL;
  if (combination.has(Modifier::shift)) modifiers |= MOD_SHIFT;
  if (combination.has(Modifier::super)) modifiers |= MOD_WIN;
  return modifiers;
}

std::optional<std::string> altgr_text(UINT virtual_key, bool shift, HKL layout) {
  // AltGr reaches programs as Left Ctrl with Right Alt; the generic keys count as well.
  BYTE keys[256] = {};
  keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
  keys[VK_MENU] = keys[VK_RMENU] = 0x80;
  if (shift) keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
  const UINT scan = MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC, layout);
  wchar_t typed[8] = {};
  // Flag bit 2 (Windows 10 1607): the call leaves the keyboard state alone, so that asking
  // neither starts nor ends a dead key the user is typing.
  constexpr UINT keep_keyboard_state = 0x4;
  const int count = ToUnicodeEx(virtual_key, scan, keys, typed, 8, keep_keyboard_state, layout);
  if (count == 0) return std::nullopt;
  // A negative count is a dead key, whose own character is in the buffer.
  const std::wstring_view text(typed, count < 0 ? 1 : static_cast<std::size_t>(std::min(count, 8)));
  // Control characters are Ctrl's doing on a layout without AltGr, not a character a user
  // types.
  for (wchar_t unit : text) {
    if (unit < 0x20 || unit == 0x7f) return std::nullopt;
  }
  return to_utf8(text);
}

Result<std::unique_ptr<Win32Hotkeys>> Win32Hotkeys::create(
    std::function<void(platform::HotkeyState)> report) {
  std::unique_ptr<Win32Hotkeys> hotkeys(new Win32Hotkeys(nullptr, std::move(report)));
  auto window = create_message_window(window_class, &Win32Hotkeys::window_proc, hotkeys.get(),
                                      WindowKind::message_only);
  if (!window) return Error{"cannot create the hotkey window: " + window.error()};
  hotkeys->m_window = *window;
  return hotkeys;
}

Win32Hotkeys::Win32Hotkeys(HWND window, std::function<void(platform::HotkeyState)> report)
    : m_window(window), m_report(std::move(report)) {}

Win32Hotkeys::~Win32Hotkeys() {
  if (m_window == nullptr) return;
  for (const Registration& registration : m_registrations)
    UnregisterHotKey(m_window, registration.id);
  KillTimer(m_window, release_timer);
  SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
  DestroyWindow(m_window);
}

Status Win32Hotkeys::register_hotkey(const KeyCombination& combination) {
  for (const Registration& held : m_registrations)
    if (held.combination == combination) return {};
  const UINT virtual_key = virtual_key_for(combination);
  if (virtual_key == 0 && combination.key == Key::symbol)
    return Error{"the key " + accelerator_text(KeyCombination{0, Key::symbol, combination.symbol}) +
                 " is not on the current keyboard layout"};
  if (virtual_key == 0)
    return Error{"the key " + std::string(key_display_name(combination.key)) +
                 " has no virtual-key code"};
  const int id = m_next_id++;
  if (!RegisterHotKey(m_window, id, hotkey_modifiers_of(combination), virtual_key)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HOTKEY_ALREADY_REGISTERED) return Error{std::string(hotkey_taken_text)};
    return win32_error("RegisterHotKey", error);
  }
  m_registrations.push_back(Registration{combination, id, virtual_key, false});
  return {};
}

Status Win32Hotkeys::unregister_hotkey(const KeyCombination& combination) {
  const auto held = std::find_if(m_registrations.begin(), m_registrations.end(),
                                 [&](const Registration& r) { return r.combination == combination; });
  if (held == m_registrations.end()) return Error{"the key combination is not registered"};
  const int id = held->id;
  m_registrations.erase(held);
  if (!UnregisterHotKey(m_window, id)) return win32_error("UnregisterHotKey");
  return {};
}

std::optional<std::string> Win32Hotkeys::typed_text(const KeyCombination& combination) {
  // Only Ctrl and Alt together are AltGr; with the Windows key they type nothing.
  if (!combination.has(Modifier::control) || !combination.has(Modifier::alt) ||
      combination.has(Modifier::super)) {
    return std::nullopt;
  }
  const UINT virtual_key = virtual_key_for(combination);
  if (virtual_key == 0) return std::nullopt;
  return altgr_text(virtual_key, combination.has(Modifier::shift), GetKeyboardLayout(0));
}

void Win32Hotkeys::on_hotkey(int id) {
  for (Registration& registration : m_registrations) {
    if (registration.id != id) continue;
    // A press while the key is still held since the last one is the keyboard's repeat.
    if (registration.down && key_is_down(registration.virtual_key)) return;
    registration.down = true;
    m_report(platform::HotkeyState::pressed);
    if (!m_watching) {
      m_watching = SetTimer(m_window, release_timer, release_poll_ms, nullptr) != 0;
    }
    return;
  }
}

void Win32Hotkeys::watch_releases() {
  bool held = false;
  // The handler may register or unregister: report after the scan.
  int released = 0;
  for (Registration& registration : m_registrations) {
    if (!registration.down) continue;
    if (key_is_down(registration.virtual_key)) {
      held = true;
    } else {
      registration.down = false;
      ++released;
    }
  }
  if (!held) {
    KillTimer(m_window, release_timer);
    m_watching = false;
  }
  for (; released > 0; --released) m_report(platform::HotkeyState::released);
}

LRESULT CALLBACK Win32Hotkeys::window_proc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  store_window_owner(window, message, lparam);
  auto* self = window_owner<Win32Hotkeys>(window);
  if (self != nullptr) {
    if (message == WM_HOTKEY) {
      self->on_hotkey(static_cast<int>(wparam));
      return 0;
    }
    if (message == WM_TIMER && wparam == release_timer) {
      self->watch_releases();
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace charvex::windows_desktop
