// Start at login on Windows: the value "Charvex" of the user's Run key, holding the quoted
// path of the exe (the installer's "Start Charvex when I sign in" writes the same value).
#include <string>

#include "platform/desktop.hpp"
#include "platform/windows/win32.errors.hpp"

namespace charvex::windows_desktop {

namespace {

using platform::LoginStartState;

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* run_value = L"Charvex";

// GetModuleFileNameW returns the full buffer size when the path was cut, so the buffer doubles
// (260, 520, 1040) until the length is smaller. The quotes keep a path with spaces together as one
// program name in the command line.
std::wstring quoted_own_path() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return L"\"" + path + L"\"";
}

class Win32LoginStart final : public platform::LoginStart {
 public:
  // An entry that holds anything but this exe's quoted path, such as that of a copy in another
  // folder, counts as on_elsewhere.
  Result<LoginStartState> state() override {
    DWORD size = 0;
    // Without a buffer the call only reports the size, in bytes.
    LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, run_key, run_value, RRF_RT_REG_SZ, nullptr,
                                  nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return LoginStartState::off;
    if (status != ERROR_SUCCESS) return win32_error("RegGetValueW", static_cast<DWORD>(status));
    std::wstring value(size / sizeof(wchar_t), L'\0');
    status = RegGetValueW(HKEY_CURRENT_USER, run_key, run_value, RRF_RT_REG_SZ, nullptr,
                          value.data(), &size);
    if (status != ERROR_SUCCESS) return win32_error("RegGetValueW", static_cast<DWORD>(status));
    // The reported size counts the terminating null, so the string is cut at the first one.
    value.resize(wcsnlen(value.c_str(), value.size()));
    // Paths on Windows compare without regard to case.
    return CompareStringOrdinal(value.c_str(), -1, quoted_own_path().c_str(), -1, TRUE) == CSTR_EQUAL
               ? LoginStartState::on
               : LoginStartState::on_elsewhere;
  }

  Status set_on(bool on) override {
    HKEY key = nullptr;
    // Opens the key, or makes it where the user has none yet.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return win32_error("RegCreateKeyExW", static_cast<DWORD>(status));
    if (on) {
      const std::wstring value = quoted_own_path();
      // The size is in bytes and includes the null: "C:\a.exe" with its quotes is 10 characters,
      // so 22 bytes.
      status = RegSetValueExW(key, run_value, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    } else {
      status = RegDeleteValueW(key, run_value);
      // A value that is already gone is the state asked for, so switching off twice succeeds.
      if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    // Closed before the status is looked at, so that a failure does not leak the key.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
      return win32_error(on ? "RegSetValueExW" : "RegDeleteValueW", static_cast<DWORD>(status));
    }
    return {};
  }
};

}  // namespace

}  // namespace charvex::windows_desktop

namespace charvex::platform {

std::unique_ptr<LoginStart> create_login_start(std::string_view) {
  return std::make_unique<windows_desktop::Win32LoginStart>();
}

}  // namespace charvex::platform
