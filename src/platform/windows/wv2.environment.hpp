#pragma once
// Creates the WebView2 environment: through WebView2Loader.dll when one sits next to the
// program (Microsoft's own loader, which also finds the runtime), else through the entry
// point of the runtime that find_runtime located, which is what the SDK's static loader
// calls. The completion arrives later, on the calling thread's message loop.
#include <functional>
#include <string>

#include "core/result.hpp"
#include "platform/windows/wv2.com.hpp"

namespace charvex::windows_desktop {

using EnvironmentReady = std::function<void(Result<ComRef<ICoreWebView2Environment>>)>;

// Starts creating the environment with its user data in `user_data_folder`. Fails at once
// when no runtime can be found or started; `ready` is then never called. On the UI thread,
// which must be in a single-threaded COM apartment.
Status create_environment(const std::wstring& user_data_folder, EnvironmentReady ready);

}  // namespace charvex::windows_desktop
