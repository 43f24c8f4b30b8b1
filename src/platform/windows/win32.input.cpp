/*
 * Turns text and single keys into batches of INPUT records and hands each batch to SendInput in
 * one call. Text goes as Unicode packets, which need no key on the layout, while named and
 * character keys become a virtual-key and scan-code pair that press() sends down, up or both. Keys
 * sent down without an up are remembered in m_held, and the destructor lets go of what is left
 * there. The window class lookup at the end stands apart from the synthesiser.
 */
#include "platform/windows/win32.input.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "platform/windows/win32.errors.hpp"

namespace charvex::windows_desktop {
namespace {

using platform::KeyDirection;

// Marks the events as this program's, for anyone watching the input stream.
constexpr ULONG_PTR input_tag = 0x43525658;  // "CRVX"

// The unit travels in wScan; wVk keeps its 0 from the initialiser, which KEYEVENTF_UNICODE
// requires.
INPUT unicode_packet(wchar_t unit, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wScan = static_cast<WORD>(unit);
  input.ki.dwFlags = KEYEVENTF_UNICODE | (down ? 0U : KEYEVENTF_KEYUP);
  input.ki.dwExtraInfo = input_tag;
  return input;
}

struct PhysicalKey {
  WORD virtual_key = 0;
  WORD scan_code = 0;
  // Keys of the navigation block share their scan codes with the keypad's and differ by
  // this flag (Insert and keypad 0 are both 0x52).
  bool extended = false;
  bool operator==(const PhysicalKey&) const = default;
};

// With KEYEVENTF_SCANCODE the system goes by wScan and ignores wVk, so the virtual key counts only
// for a key whose scan code is 0.
INPUT key_event(PhysicalKey key, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key.virtual_key;
  input.ki.wScan = key.scan_code;
  input.ki.dwFlags = (key.scan_code != 0 ? KEYEVENTF_SCANCODE : 0U) | (down ? 0U : KEYEVENTF_KEYUP) |
                    (key.extended ? KEYEVENTF_EXTENDEDKEY : 0U);
  input.ki.dwExtraInfo = input_tag;
  return input;
}

// The layout of the window that will receive the keys.
HKL foreground_layout() {
  const HWND foreground = GetForegroundWindow();
  // Thread 0 makes GetKeyboardLayout answer for the calling thread when no window is in front.
  const DWORD thread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  return GetKeyboardLayout(thread);
}

std::string code_point_text(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

class Win32Synthesiser final : public platform::KeyboardSynthesiser {
 public:
  Win32Synthesiser() = default;
  ~Win32Synthesiser() override {
    std::vector<INPUT> releases;
    // Latest press first, so a modifier pressed before another key is let go after it.
    for (auto held = m_held.rbegin(); held != m_held.rend(); ++held)
      releases.push_back(key_event(*held, false));
    if (!releases.empty())
      SendInput(static_cast<UINT>(releases.size()), releases.data(), sizeof(INPUT));
  }
  Win32Synthesiser(const Win32Synthesiser&) = delete;
  Win32Synthesiser& operator=(const Win32Synthesiser&) = delete;

  Status type_text(std::string_view utf8) override {
    std::vector<INPUT> inputs;
    for (std::size_t pos = 0; pos < utf8.size();) {
      const std::optional<char32_t> code_point = utf8_next(utf8, pos);
      // Nothing has been sent yet, so text with a bad sequence anywhere types nothing at all
      // rather than its first part.
      if (!code_point) return Error{"the text is not valid UTF-8"};
      for (wchar_t unit : utf16_units(*code_point)) {
        // Ends a BMP character after its one unit; U+0000 itself stops here at once and sends no
        // packet.
        if (unit == 0) break;
        inputs.push_back(unicode_packet(unit, true));
        inputs.push_back(unicode_packet(unit, false));
      }
    }
    return send(inputs);
  }

  Status named_key(platform::NamedKey key, KeyDirection direction) override {
    switch (key) {
      // The scan codes of Ctrl and Shift are those of the left keys, and these decide which key
      // goes down.
      case platform::NamedKey::control:
        return press(PhysicalKey{VK_CONTROL, scan_of(VK_LCONTROL)}, direction);
      case platform::NamedKey::shift:
        return press(PhysicalKey{VK_SHIFT, scan_of(VK_LSHIFT)}, direction);
      case platform::NamedKey::insert:
        return press(PhysicalKey{VK_INSERT, scan_of(VK_INSERT), true}, direction);
    }
    return Error{"no such key"};
  }

  Status character_key(char32_t character, KeyDirection direction) override {
    // VkKeyScanExW takes one UTF-16 unit: without this check U+1F600 would be cut to 0xF600 and
    // looked up as another character.
    if (character > 0xFFFF) return Error{"no single key types " + code_point_text(character)};
    const HKL layout = foreground_layout();
    const SHORT found = VkKeyScanExW(static_cast<wchar_t>(character), layout);
    if (found == -1)
      return Error{"no key of the keyboard layout types " + code_point_text(character)};
    // The high byte, the Shift, Ctrl and Alt state the character needs, is dropped: on a US layout
    // 'V' gives 0x0156 and so key 0x56, the same as 'v'.
    const auto virtual_key = static_cast<WORD>(LOBYTE(found));
    const auto scan = static_cast<WORD>(MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC, layout));
    return press(PhysicalKey{virtual_key, scan}, direction);
  }

 private:
  static WORD scan_of(UINT virtual_key) {
    return static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
  }

  // A code point's UTF-16 units; the second is 0 inside the BMP.
  static std::array<wchar_t, 2> utf16_units(char32_t code_point) {
    if (code_point < 0x10000) return {static_cast<wchar_t>(code_point), 0};
    // U+1F600 leaves the offset 0xF600: its upper bits 0x3D give 0xD83D, its lower ten bits 0x200
    // give 0xDE00.
    const char32_t offset = code_point - 0x10000;
    return {static_cast<wchar_t>(0xD800 + (offset >> 10)),
            static_cast<wchar_t>(0xDC00 + (offset & 0x3FF))};
  }

  Status press(PhysicalKey key, KeyDirection direction) {
    std::vector<INPUT> inputs;
    // A direction that is neither press nor release passes both tests and sends down, then up.
    if (direction != KeyDirection::release) inputs.push_back(key_event(key, true));
    if (direction != KeyDirection::press) inputs.push_back(key_event(key, false));
    Status sent = send(inputs);
    // m_held changes only once the whole batch was taken. One release erases every equal entry, so
    // a key pressed twice is not released again by the destructor.
    if (sent && direction == KeyDirection::press) m_held.push_back(key);
    if (sent && direction == KeyDirection::release) std::erase(m_held, key);
    return sent;
  }

  static Status send(std::vector<INPUT>& inputs) {
    if (inputs.empty()) return {};
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // A short count is an error, though the events before the cut have already gone into the input
    // stream.
    if (sent != inputs.size()) return Error{std::string(input_blocked_text)};
    return {};
  }

  std::vector<PhysicalKey> m_held;
};

}  // namespace

std::unique_ptr<platform::KeyboardSynthesiser> create_win32_synthesiser() {
  return std::make_unique<Win32Synthesiser>();
}

std::optional<platform::WindowClass> foreground_window_class() {
  const HWND foreground = GetForegroundWindow();
  if (foreground == nullptr) return std::nullopt;
  // Window class names are at most 256 characters long.
  wchar_t name[257] = {};
  const int length = GetClassNameW(foreground, name, 257);
  if (length <= 0) return std::nullopt;
  return platform::WindowClass{{}, to_utf8(std::wstring_view(name, static_cast<std::size_t>(length)))};
}

}  // namespace charvex::windows_desktop
