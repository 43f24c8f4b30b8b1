#pragma once
// The one place where the Windows backend turns native failures (Win32 error codes,
// HRESULTs) into the error texts that the application shows or logs, and where UTF-8 and
// UTF-16 meet.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {

// The system's wording of a Win32 error code, without the trailing line break.
std::string win32_message(DWORD code);

// "<what>: <system's wording>", for the code of GetLastError() unless one is given.
Error win32_error(std::string_view what);
Error win32_error(std::string_view what, DWORD code);
Error hresult_error(std::string_view what, HRESULT result);

// UTF-8 to UTF-16 and back. Invalid sequences become U+FFFD rather than failing: text
// from other programs (the clipboard) is not ours to reject.
std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

// The text of a refused hotkey registration: another program holds the combination.
inline constexpr std::string_view hotkey_taken_text =
    "the key combination is already taken by another application";

}  // namespace charvex::windows_desktop
