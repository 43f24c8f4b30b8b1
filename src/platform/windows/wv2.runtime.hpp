#pragma once
// Where the WebView2 runtime is. The SDK's loader does this search inside a static
// library built for MSVC only, so the program does it itself, in the loader's order: a
// fixed-version runtime named by the WEBVIEW2_BROWSER_EXECUTABLE_FOLDER environment
// variable first; else the Evergreen runtime's folder that EdgeUpdate keeps in the
// runtime's client state (value "EBWebView"), per user and then per machine; else its
// client key, whose "pv" value is the installed version, per machine and then per user.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {

// Where users get the runtime: named by every failure to find it.
inline constexpr std::string_view runtime_download_page =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// The variable that names a fixed-version runtime's folder.
inline constexpr std::wstring_view fixed_runtime_variable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The Evergreen runtime's keys with EdgeUpdate, under SOFTWARE of HKCU or HKLM: its client
// key (the version, "pv") and its client state (the runtime's folder, "EBWebView").
inline constexpr std::wstring_view evergreen_client_key =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::wstring_view evergreen_client_state_key =
    L"Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Which view of the machine's registry a 64-bit program reads: its own, or the 32-bit one
// (WOW6432Node) that EdgeUpdate, a 32-bit program, writes to. HKCU's keys are the same in both.
enum class RegistryView { native, wow6432 };

// The runtime's own library inside its folder, which creates the environment.
inline constexpr std::wstring_view runtime_library_path = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

struct RuntimeLocation {
  enum class Kind { fixed_version, evergreen };
  Kind kind = Kind::evergreen;
  std::wstring folder;  // the runtime's folder, which holds EBWebView\ and msedgewebview2.exe
  std::wstring library() const { return folder + L"\\" + std::wstring(runtime_library_path); }
};

// What the search looks at, so that it can be tested on made-up machines.
struct RuntimeSearch {
  std::function<std::optional<std::wstring>(std::wstring_view name)> environment;
  // A string value of a registry key, or nothing.
  std::function<std::optional<std::wstring>(HKEY root, RegistryView view, std::wstring_view key,
                                            std::wstring_view value)>
      registry;
  std::function<bool(const std::wstring& path)> file_exists;
  std::wstring program_files_x86;  // where a machine-wide Evergreen runtime lives by default
  std::wstring local_app_data;     // where a per-user one does
};

// The search of this machine.
RuntimeSearch system_runtime_search();

// The runtime to use, or why there is none (a text that names the WebView2 runtime and
// where to get it).
Result<RuntimeLocation> find_runtime(const RuntimeSearch& search);

}  // namespace charvex::windows_desktop
