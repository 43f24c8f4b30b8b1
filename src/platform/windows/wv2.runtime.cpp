/*
 * Locates a usable WebView2 runtime folder, or builds the error text that says why there is none.
 * The search touches the machine only through the callbacks and folder names of a RuntimeSearch;
 * system_runtime_search fills one from the real environment, registry and disk. find_runtime then
 * works through its candidates in order and returns the first whose library file exists. A
 * registry entry alone is not enough, but the folders it wrongly promised are remembered so that
 * the error can name one.
 */
#include "platform/windows/wv2.runtime.hpp"

#include <shlobj.h>

#include <vector>

#include "platform/windows/win32.errors.hpp"

namespace charvex::windows_desktop {
namespace {

// The limit of three characters keeps a drive root whole: "C:\" stays, while "C:\Edge\\" becomes
// "C:\Edge". Callers append "\" and more to the result, so a separator left at the end would be
// doubled.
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

// Gives an empty string when the folder has no path. The shell wants its buffer freed whether the
// call succeeded or not, and CoTaskMemFree accepts null.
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
    // The first call returns the size with the terminator, the second the length without it: for
    // "C:\wv" they give 6 and 5. An empty variable gives 1 and then 0, so it counts as unset. A
    // result of `size` or more means the value grew between the calls.
    const DWORD size = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(variable.c_str(), value.data(), size);
    if (written == 0 || written >= size) return std::nullopt;
    value.resize(written);
    return value;
  };
  search.registry = [](HKEY root, RegistryView view, std::wstring_view key,
                       std::wstring_view value) -> std::optional<std::wstring> {
    const std::wstring key_text(key);
    const std::wstring value_text(value);
    DWORD size = 0;
    const DWORD flags =
        RRF_RT_REG_SZ | (view == RegistryView::wow6432 ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY);
    // Asks for the size in bytes first. A missing key, a missing value and a value that is not a
    // string all end here as nothing.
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
    // A directory that happens to have the library's name does not count.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  };
  search.program_files_x86 = known_folder(FOLDERID_ProgramFilesX86);
  search.local_app_data = known_folder(FOLDERID_LocalAppData);
  return search;
}

Result<RuntimeLocation> find_runtime(const RuntimeSearch& search) {
  // A variable that is set decides the search: when its folder lacks the library the result is an
  // error, not a fall back to the Evergreen runtime.
  if (auto fixed = search.environment(fixed_runtime_variable); fixed && !fixed->empty()) {
    RuntimeLocation location{RuntimeLocation::Kind::fixed_version,
                             without_trailing_separators(*fixed)};
    if (!search.file_exists(location.library()))
      return Error{"no Microsoft Edge WebView2 Runtime in " + to_utf8(location.folder) +
                   ", the folder that WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names (it lacks " +
                   to_utf8(runtime_library_path) + ")" + where_to_get_it()};
    return location;
  }

  std::vector<std::wstring> registered_but_missing;
  // Turns a candidate folder into a location if the library is there; otherwise notes the folder
  // for the final error and lets the search go on.
  const auto found = [&](std::wstring folder) -> std::optional<RuntimeLocation> {
    RuntimeLocation location{RuntimeLocation::Kind::evergreen, without_trailing_separators(std::move(folder))};
    if (search.file_exists(location.library())) return location;
    registered_but_missing.push_back(location.folder);
    return std::nullopt;
  };

  // The folder that EdgeUpdate keeps for the installed runtime, which Microsoft's loader
  // reads first. The installer is a 32-bit program: a machine-wide runtime's state is in
  // the 32-bit view, where a native key may stand beside it.
  struct State {
    HKEY root;
    RegistryView view;
  };
  const std::wstring state_key = L"SOFTWARE\\" + std::wstring(evergreen_client_state_key);
  for (const State& state : {State{HKEY_CURRENT_USER, RegistryView::native},
                             State{HKEY_LOCAL_MACHINE, RegistryView::wow6432},
                             State{HKEY_LOCAL_MACHINE, RegistryView::native}}) {
    const auto folder = search.registry(state.root, state.view, state_key, L"EBWebView");
    if (!folder || folder->empty()) continue;
    if (auto location = found(*folder)) return *location;
  }

  // The client key's version, in the default folder of the install unless the key names
  // another one.
  struct Install {
    HKEY root;
    std::wstring default_parent;
  };
  const std::wstring client_key = L"SOFTWARE\\" + std::wstring(evergreen_client_key);
  for (const Install& install :
       {Install{HKEY_LOCAL_MACHINE, search.program_files_x86 + L"\\Microsoft\\EdgeWebView\\Application"},
        Install{HKEY_CURRENT_USER, search.local_app_data + L"\\Microsoft\\EdgeWebView\\Application"}}) {
    const auto version = search.registry(install.root, RegistryView::wow6432, client_key, L"pv");
    if (!usable_version(version)) continue;
    const auto location_value = search.registry(install.root, RegistryView::wow6432, client_key, L"location");
    const std::wstring parent = location_value && !location_value->empty()
                                    ? without_trailing_separators(*location_value)
                                    : install.default_parent;
    if (auto location = found(parent + L"\\" + *version)) return *location;
  }
  // Reports the first stale folder in search order. With none recorded, no registry entry named a
  // folder at all.
  if (!registered_but_missing.empty())
    return Error{"the Microsoft Edge WebView2 Runtime is registered but missing from " +
                 to_utf8(registered_but_missing.front()) + where_to_get_it()};
  return Error{"the Microsoft Edge WebView2 Runtime is not installed" + where_to_get_it()};
}

}  // namespace charvex::windows_desktop
