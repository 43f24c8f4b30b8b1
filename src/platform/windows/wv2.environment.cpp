/*
 * Starts the creation of a WebView2 environment, through WebView2Loader.dll when it lies in the
 * program's folder and otherwise through the library of a runtime found on the system. Both ways
 * receive the same options object and the same completion handler. Failures to start are returned
 * at once as a Status, while the outcome of the creation itself reaches the caller through the
 * ready callback.
 */
#include "platform/windows/wv2.environment.hpp"

#include "platform/windows/win32.errors.hpp"
#include "platform/windows/wv2.com.hpp"
#include "platform/windows/wv2.runtime.hpp"

namespace charvex::windows_desktop {
namespace {

using CreateWithOptions = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// The runtime library's export behind the loader's CreateCoreWebView2EnvironmentWithOptions;
// the runtime kind tells an installed (Evergreen) runtime from a fixed-version one.
using CreateInternal = HRESULT(STDMETHODCALLTYPE*)(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
constexpr int installed_runtime = 0;
constexpr int fixed_version_runtime = 1;

// The environment options the program gives: only the SDK version it was built against, so
// that an older runtime refuses what it cannot serve rather than failing later.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions() : ComObject(IID_ICoreWebView2EnvironmentOptions) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(L"", value);
  }
  // The options are fixed: the setters refuse, and the getters give the same answers for the
  // object's whole life.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(CHARVEX_WEBVIEW2_TARGET_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }

 private:
  // Private, so the object can live only on the heap and goes away through Release.
  ~EnvironmentOptions() override = default;
  // Strings leave through CoTaskMemAlloc, for the runtime to free.
  static HRESULT copy_out(const wchar_t* text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    // The terminator is counted and copied too: a text of 3 characters takes 4 * 2 = 8 bytes.
    const std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*value == nullptr) return E_OUTOFMEMORY;
    memcpy(*value, text, bytes);
    return S_OK;
  }
};

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that does not fit is cut and the buffer's size is returned, so only a smaller length
    // proves the path whole. A buffer of 260 then grows to 520 and the call is repeated.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The separator is dropped as well, so callers put their own before a file name.
  return path.substr(0, path.find_last_of(L"\\/"));
}

// A library loaded from a full path only, so that no folder of the search path can
// slip in another one.
HMODULE load_library_at(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  // With this flag the library's own dependencies are looked for in its folder instead of the
  // program's, which is defined only for a full path.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <class Function>
Function export_of(HMODULE library, const char* name) {
  // A missing export stays null through both casts, so callers must test the result before calling
  // it. The signature is not checked: Function has to match the export exactly.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

// Success means only that the creation was started; ready then receives the environment or the
// error. The handler owns ready, and by COM's rules the runtime keeps its own reference to the
// handler after the local one is released at return.
Status create_environment(const std::wstring& user_data_folder, EnvironmentReady ready) {
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [ready = std::move(ready)](HRESULT result, ICoreWebView2Environment* environment) {
        // The environment is only lent for the duration of the call, so share adds the reference
        // that ready's ComRef later releases.
        if (FAILED(result) || environment == nullptr)
          ready(hresult_error("the WebView2 runtime could not create its environment", result));
        else
          ready(ComRef<ICoreWebView2Environment>::share(environment));
        return S_OK;
      });
  // A new object starts with a count of one, which adopt takes over; share would add a second
  // reference that nobody releases.
  auto options = ComRef<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);

  // The libraries stay loaded for the life of the process: the environment lives in them.
  if (HMODULE loader = load_library_at(program_folder() + L"\\WebView2Loader.dll")) {
    auto create = export_of<CreateWithOptions>(loader, "CreateCoreWebView2EnvironmentWithOptions");
    if (create == nullptr) return Error{"WebView2Loader.dll next to charvex.exe has no entry point"};
    const HRESULT result = create(nullptr, user_data_folder.c_str(), options.get(), handler.get());
    // Tested before the general failure because this code is a failure as well, and the user can
    // cure it by installing the runtime.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
      return Error{"the Microsoft Edge WebView2 Runtime is not installed; get it from " +
                   std::string(runtime_download_page)};
    if (FAILED(result)) return hresult_error("WebView2Loader.dll could not start the runtime", result);
    return {};
  }

  auto location = find_runtime(system_runtime_search());
  if (!location) return Error{location.error()};
  HMODULE runtime = load_library_at(location->library());
  if (runtime == nullptr)
    return win32_error("the WebView2 runtime's library " + to_utf8(location->library()) +
                       " could not be loaded");
  auto create = export_of<CreateInternal>(runtime, "CreateWebViewEnvironmentWithOptionsInternal");
  if (create == nullptr)
    return Error{"the WebView2 runtime in " + to_utf8(location->folder) +
                 " has no entry point this program knows; put WebView2Loader.dll next to charvex.exe"};
  // The internal export has to be told which kind of runtime it belongs to, so the kind found by
  // the search is mapped to its number here.
  const int kind = location->kind == RuntimeLocation::Kind::fixed_version ? fixed_version_runtime
                                                                          : installed_runtime;
  const HRESULT result = create(true, kind, user_data_folder.c_str(), options.get(), handler.get());
  if (FAILED(result)) return hresult_error("the WebView2 runtime could not be started", result);
  return {};
}

}  // namespace charvex::windows_desktop
