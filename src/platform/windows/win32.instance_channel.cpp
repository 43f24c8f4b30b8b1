// One copy at a time on Windows: the running copy holds the session's instance marker
// (win32.instance.hpp) and a message-only window of a class named after the application; a
// later launch finds that window and sends it its request.
#include <string>

#include "platform/desktop.hpp"
#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.instance.hpp"
#include "platform/windows/win32.message_window.hpp"

namespace charvex::windows_desktop {

namespace {

using platform::Delivery;
using platform::InstanceRequest;
using platform::Ownership;

// The request, in wParam.
constexpr UINT request_message = WM_APP + 1;
// A running copy answers from its message loop at once; one that takes longer is stuck.
constexpr UINT answer_ms = 5000;

class Win32InstanceChannel final : public platform::InstanceChannel {
 public:
  explicit Win32InstanceChannel(std::string_view identifier)
      : m_mutex_name(instance_mutex_name(identifier)),
        m_class_name(to_utf16(identifier) + L".instance") {}
  ~Win32InstanceChannel() override {
    if (m_window != nullptr) {
      SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
      DestroyWindow(m_window);
    }
    if (m_process != nullptr) CloseHandle(m_process);
  }

  Result<Ownership> claim() override {
    // The window comes first: a copy that finds the marker taken finds the window too.
    if (m_window == nullptr) {
      auto window = create_message_window(m_class_name.c_str(), &window_proc, this,
                                          WindowKind::message_only);
      if (!window) return Error{"cannot create the instance window: " + window.error()};
      m_window = *window;
    }
    InstanceMarker marker(m_mutex_name);
    if (!marker.held()) return win32_error("CreateMutexW");
    if (marker.another_was_running()) {
      SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
      DestroyWindow(m_window);
      m_window = nullptr;
      return Ownership::taken;
    }
    m_marker = std::move(marker);
    return Ownership::claimed;
  }

  void set_request_handler(std::function<void(InstanceRequest)> handler) override {
    m_handler = std::move(handler);
  }

  Result<Delivery> send(InstanceRequest request) override {
    HWND running = nullptr;
    // This copy's own window, if it made one, is not the running copy's.
    do {
      running = FindWindowExW(HWND_MESSAGE, running, m_class_name.c_str(), nullptr);
    } while (running != nullptr && running == m_window);
    if (running == nullptr) return Delivery::nobody_running;
    DWORD process_id = 0;
    GetWindowThreadProcessId(running, &process_id);
    // The running copy opens its panel in front of the window that has the focus, which
    // Windows allows it only when the foreground process, this launch, lets it.
    AllowSetForegroundWindow(process_id);
    if (m_process == nullptr) m_process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    DWORD_PTR answer = 0;
    const WPARAM code = request == InstanceRequest::open_panel     ? 1
                        : request == InstanceRequest::toggle_panel ? 3
                                                                   : 2;
    if (SendMessageTimeoutW(running, request_message, code, 0, SMTO_ABORTIFHUNG, answer_ms,
                            &answer) == 0) {
      // The window went with its copy between the search and the message.
      if (!IsWindow(running)) return Delivery::nobody_running;
      return win32_error("SendMessageTimeoutW");
    }
    return Delivery::delivered;
  }

  bool wait_until_gone(std::chrono::milliseconds limit) override {
    if (m_process == nullptr) return false;
    return WaitForSingleObject(m_process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    store_window_owner(window, message, lparam);
    auto* self = window_owner<Win32InstanceChannel>(window);
    if (self == nullptr || message != request_message) {
      return DefWindowProcW(window, message, wparam, lparam);
    }
    // The sender is answered first: it ends as soon as the request has arrived.
    ReplyMessage(1);
    if (self->m_handler) {
      self->m_handler(wparam == 1   ? InstanceRequest::open_panel
                      : wparam == 3 ? InstanceRequest::toggle_panel
                                    : InstanceRequest::quit);
    }
    return 1;
  }

  std::wstring m_mutex_name;
  std::wstring m_class_name;
  InstanceMarker m_marker;
  HWND m_window = nullptr;
  HANDLE m_process = nullptr;
  std::function<void(InstanceRequest)> m_handler;
};

}  // namespace

}  // namespace charvex::windows_desktop

namespace charvex::platform {

std::unique_ptr<InstanceChannel> create_instance_channel(std::string_view identifier) {
  return std::make_unique<windows_desktop::Win32InstanceChannel>(identifier);
}

}  // namespace charvex::platform
