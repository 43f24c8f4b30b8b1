// A stand-in for Microsoft's WebView2Loader.dll, for the tests that the program goes
// through a loader beside it before its own search for the runtime. Microsoft's loader
// finds no runtime under wine (it never looks into the fake runtime's folder), so this one
// starts the fake runtime that CHARVEX_FAKE_LOADER_RUNTIME names, through the runtime's
// entry point, as an installed runtime, the way the real loader starts a real one.
#include <string>

#include "platform/windows/wv2.include.hpp"

namespace {

using CreateInternal = HRESULT(STDMETHODCALLTYPE*)(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
constexpr int installed_runtime = 0;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  wchar_t folder[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"CHARVEX_FAKE_LOADER_RUNTIME", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  const std::wstring library = std::wstring(folder) + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  HMODULE runtime = LoadLibraryW(library.c_str());
  if (runtime == nullptr) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  auto create = reinterpret_cast<CreateInternal>(
      reinterpret_cast<void*>(GetProcAddress(runtime, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) return E_NOINTERFACE;
  return create(true, installed_runtime, user_data_folder, options, handler);
}
