#pragma once
// Keyboard synthesis with SendInput: text as Unicode key packets (KEYEVENTF_UNICODE, one
// down and up per UTF-16 unit, so a character beyond the BMP goes as its two surrogates),
// single keys by the scan code of the foreground window's layout. Any thread.
#include <memory>
#include <optional>

#include "platform/desktop.hpp"

namespace charvex::windows_desktop {

std::unique_ptr<platform::KeyboardSynthesiser> create_win32_synthesiser();

// The window class of the foreground window, where keys go; nothing without one. Any thread.
std::optional<platform::WindowClass> foreground_window_class();

// The text of a batch that the system did not take whole: with UIPI, input to a window of
// a process with higher rights is dropped.
inline constexpr std::string_view input_blocked_text =
    "not all input events were sent. they may have been blocked by UIPI";

}  // namespace charvex::windows_desktop
