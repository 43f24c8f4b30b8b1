#include "platform/windows/win32.clipboard.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/windows/win32.clipboard_formats.hpp"
#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.message_window.hpp"

namespace charvex::windows_desktop {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t window_class[] = L"CharvexClipboard";

// How long a worker waits for the UI thread. A busy loop must not hang an insertion: a
// read then counts as no text, a write as failed.
constexpr auto read_limit = 500ms;
constexpr auto write_limit = 2s;
// How long the owner of what the clipboard holds has to hand its formats over, as on X11.
constexpr auto read_all_limit = 1500ms;
// Another program may hold the clipboard open for a moment (a clipboard manager reading
// it); opening is tried this often, this far apart.
constexpr int open_attempts = 20;
constexpr DWORD open_pause_ms = 5;

// The clipboard opened for this window, closed again at the end of the scope.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) {
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
      if (OpenClipboard(owner)) {
        m_open = true;
        return;
      }
      m_error = GetLastError();
      Sleep(open_pause_ms);
    }
  }
  ~OpenClipboardScope() {
    if (m_open) CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;

  bool is_open() const { return m_open; }
  DWORD error() const { return m_error; }

 private:
  bool m_open = false;
  DWORD m_error = 0;
};

// Runs `work` on the UI thread and waits at most `limit` for its answer, which is
// `fallback` when it does not come in time. The promise outlives a timed-out wait: the
// late answer lands in it harmlessly.
template <class T, class Work>
T on_ui_thread_within(const UiThreadRunner& run, std::chrono::milliseconds limit, T fallback,
                      Work work) {
  auto answer = std::make_shared<std::promise<T>>();
  std::future<T> future = answer->get_future();
  run([answer, work = std::move(work)]() mutable { answer->set_value(work()); });
  if (future.wait_for(limit) != std::future_status::ready) return fallback;
  return future.get();
}

class Win32ClipboardFacility final : public platform::Clipboard {
 public:
  Win32ClipboardFacility(UiThreadRunner run, HWND owner)
      : m_run(std::move(run)), m_owner(owner), m_ui_thread(GetCurrentThreadId()) {}
  ~Win32ClipboardFacility() override { DestroyWindow(m_owner); }
  Win32ClipboardFacility(const Win32ClipboardFacility&) = delete;
  Win32ClipboardFacility& operator=(const Win32ClipboardFacility&) = delete;

  std::optional<std::string> read_text() override {
    if (on_ui_thread()) return read_now();
    return on_ui_thread_within<std::optional<std::string>>(m_run, read_limit, std::nullopt,
                                                           [this] { return read_now(); });
  }

  // The clipboard's sequence number moves with every change by anyone; the owner is the
  // window that emptied it last.
  bool holds_written_text() override {
    if (!m_written.load()) return false;
    return GetClipboardSequenceNumber() == m_sequence.load() && GetClipboardOwner() == m_owner;
  }

  Status write_text(std::string_view utf8) override { return write({text_block(utf8)}); }

  Status write_paste_text(std::string_view utf8) override {
    return write({text_block(utf8), marker(exclude_from_monitors_format), marker(history_format),
                  marker(cloud_format)});
  }

  // Read on the calling thread, which may wait for an owner that renders late without
  // holding up the UI thread's messages. An owner whose window does not answer messages
  // would keep each late format waiting for 30 s: nothing is kept from it.
  platform::ClipboardContents read_all(std::size_t limit) override {
    const auto until = std::chrono::steady_clock::now() + read_all_limit;
    HWND owner = GetClipboardOwner();
    if (owner != nullptr && IsHungAppWindow(owner)) return {};
    OpenClipboardScope clipboard(nullptr);
    if (!clipboard.is_open()) return {};
    return read_open_clipboard(limit, until);
  }

  // The contents were in the clipboard history already when they were copied; a second
  // entry, or a second upload, would only repeat them. A marker of their own stays as
  // they had it.
  Status write_all(const platform::ClipboardContents& contents) override {
    std::vector<FormatBlock> blocks;
    for (const platform::ClipboardFormat& format : contents.formats) {
      const UINT id = format_of_target(format.target);
      if (id != 0) blocks.push_back({id, format.bytes});
    }
    if (blocks.empty()) return Error{"nothing to offer that this clipboard can hold"};
    for (std::wstring_view name : {history_format, cloud_format}) {
      FormatBlock added = marker(name);
      const bool present = std::any_of(blocks.begin(), blocks.end(),
                                       [&](const FormatBlock& b) { return b.format == added.format; });
      if (!present) blocks.push_back(std::move(added));
    }
    return write(std::move(blocks));
  }

 private:
  bool on_ui_thread() const { return GetCurrentThreadId() == m_ui_thread; }

  static FormatBlock text_block(std::string_view utf8) {
    const std::wstring text = to_utf16(utf8);
    std::string bytes(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
    return {CF_UNICODETEXT, std::move(bytes)};
  }

  static FormatBlock marker(std::wstring_view name) {
    const DWORD zero = 0;
    return {RegisterClipboardFormatW(std::wstring(name).c_str()),
            std::string(reinterpret_cast<const char*>(&zero), sizeof zero)};
  }

  Status write(std::vector<FormatBlock> blocks) {
    if (on_ui_thread()) return write_now(blocks);
    return on_ui_thread_within<Status>(
        m_run, write_limit, Error{"the message loop did not take the clipboard in time"},
        [this, blocks = std::move(blocks)] { return write_now(blocks); });
  }

  std::optional<std::string> read_now() {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
    OpenClipboardScope clipboard(m_owner);
    if (!clipboard.is_open()) return std::nullopt;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return std::nullopt;
    const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
    if (text == nullptr) return std::nullopt;
    // The text ends at its first NUL, and never beyond the block that holds it.
    const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < capacity && text[length] != L'\0') ++length;
    std::string copy = to_utf8(std::wstring_view(text, length));
    GlobalUnlock(data);
    return copy;
  }

  Status write_now(const std::vector<FormatBlock>& blocks) {
    m_written = false;
    {
      OpenClipboardScope clipboard(m_owner);
      if (!clipboard.is_open()) return win32_error("OpenClipboard", clipboard.error());
      if (Status put = put_on_open_clipboard(blocks); !put) return put;
    }
    // Read once the clipboard is closed again, when the change has been counted.
    m_sequence = GetClipboardSequenceNumber();
    m_written = true;
    return {};
  }

  UiThreadRunner m_run;
  HWND m_owner;
  DWORD m_ui_thread;
  // Written on the UI thread, read by the insertion worker.
  std::atomic<bool> m_written{false};
  std::atomic<DWORD> m_sequence{0};
};

LRESULT CALLBACK clipboard_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Result<std::unique_ptr<platform::Clipboard>> create_win32_clipboard(UiThreadRunner run_on_ui_thread) {
  auto owner = create_message_window(window_class, &clipboard_window_proc, nullptr,
                                     WindowKind::message_only);
  if (!owner) return Error{"cannot create the clipboard window: " + owner.error()};
  return std::unique_ptr<platform::Clipboard>(
      std::make_unique<Win32ClipboardFacility>(std::move(run_on_ui_thread), *owner));
}

}  // namespace charvex::windows_desktop
