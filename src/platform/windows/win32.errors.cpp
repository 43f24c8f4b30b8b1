/*
 * Turns Windows error codes into readable text and converts strings between UTF-8 and UTF-16. The
 * error builders all end in win32_message, which asks the system for its wording in UTF-16 and
 * passes it through to_utf8.
 */
#include "platform/windows/win32.errors.hpp"

namespace charvex::windows_desktop {

std::string win32_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
  // arguments are given.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = to_utf8(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  // A code without system wording still gives a text: 5 would become "error 5".
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

// The code is read before any text is built, since later calls could overwrite it.
Error win32_error(std::string_view what) { return win32_error(what, GetLastError()); }

Error win32_error(std::string_view what, DWORD code) {
  return Error{std::string(what) + ": " + win32_message(code)};
}

Error hresult_error(std::string_view what, HRESULT result) {
  // FormatMessage knows the HRESULTs that wrap Win32 codes and most system ones.
  return Error{std::string(what) + ": " + win32_message(static_cast<DWORD>(result))};
}

std::wstring to_utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. The explicit length means the view needs no terminator and none
  // is counted.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

std::string to_utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

}  // namespace charvex::windows_desktop
