#include "platform/windows/wv2.runtime.hpp"

#include <shlobj.h>

#include <array>
#include <vector>

#include "platform/windows/win32.errors.hpp"

namespace charvex::windows_desktop {
namespace {

std::wstring without_trailing_separators(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

std::string where_to_get_it() {
  return "; get it from " + std::string(runtime_download_page);
}

// "0.0.0.0" is what an uninstalled client leaves behind.
bool usable_version(const std::optional<std::wstring>& version) {
  return version && !version->empty() && *version != L"0.0.0.0";
}

std::wstring known_folder(const KNOWNFOLDERID& id) {
  wchar_t* folder = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder))) path = folder;
  CoTaskMemFree(folder);
  return path;
}

}  // namespace

RuntimeSearch system_runtime_search() {
  RuntimeSearch search;
  search.environment = [](std::wstring_view name) -> std::optional<std::wstring> {
    const std::wstring variable(name);
    const DWORD size = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(variable.c_str(), value.data(), size);
    if (written == 0 || written >= size) return std::nullopt;
    value.resize(written);
    return value;
  };
  search.registry = [](HKEY root, std::wstring_view key,
                       std::wstring_view value) -> std::optional<std::wstring> {
    const std::wstring key_text(key);
    const std::wstring value_text(value);
    DWORD size = 0;
    // The installer is a 32-bit program: its machine-wide key is in the 32-bit view.
    const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
    if (RegGetValueW(root, key_text.c_str(), value_text.c_str(), flags, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < sizeof(wchar_t))
      return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key_text.c_str(), value_text.c_str(), flags, nullptr, text.data(),
                     &size) != ERROR_SUCCESS)
      return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
  };
  search.file_exists = [](const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  };
  search.program_files_x86 = known_folder(FOLDERID_ProgramFilesX86);
  search.local_app_data = known_folder(FOLDERID_LocalAppData);
  return search;
}

Result<RuntimeLocation> find_runtime(const RuntimeSearch& search) {
  if (auto fixed = search.environment(fixed_runtime_variable); fixed && !fixed->empty()) {
    RuntimeLocation location{RuntimeLocation::Kind::fixed_version,
                             without_trailing_separators(*fixed)};
    if (!search.file_exists(location.library()))
      return Error{"no Microsoft Edge WebView2 Runtime in " + to_utf8(location.folder) +
                   ", the folder that WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names (it lacks " +
                   to_utf8(runtime_library_path) + ")" + where_to_get_it()};
    return location;
  }

  struct Install {
    HKEY root;
    std::wstring key;
    std::wstring default_parent;  // used when the key gives no location
  };
  const std::array<Install, 2> installs{{
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + std::wstring(evergreen_client_key),
       search.program_files_x86 + L"\\Microsoft\\EdgeWebView\\Application"},
      {HKEY_CURRENT_USER, L"Software\\" + std::wstring(evergreen_client_key),
       search.local_app_data + L"\\Microsoft\\EdgeWebView\\Application"},
  }};
  std::vector<std::wstring> registered_but_missing;
  for (const Install& install : installs) {
    const auto version = search.registry(install.root, install.key, L"pv");
    if (!usable_version(version)) continue;
    const auto location_value = search.registry(install.root, install.key, L"location");
    const std::wstring parent = location_value && !location_value->empty()
                                    ? without_trailing_separators(*location_value)
                                    : install.default_parent;
    RuntimeLocation location{RuntimeLocation::Kind::evergreen, parent + L"\\" + *version};
    if (search.file_exists(location.library())) return location;
    registered_but_missing.push_back(location.folder);
  }
  if (!registered_but_missing.empty())
    return Error{"the Microsoft Edge WebView2 Runtime is registered but missing from " +
                 to_utf8(registered_but_missing.front()) + where_to_get_it()};
  return Error{"the Microsoft Edge WebView2 Runtime is not installed" + where_to_get_it()};
}

}  // namespace charvex::windows_desktop
