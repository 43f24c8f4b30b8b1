#pragma once
// The fake desktop's clipboard and primary selection: the formats they hold, and whether
// what they hold is our own write.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/recording_desktop.hpp"

namespace charvex::platform {

// The text alone, as the one format a fake selection holds after a write of text.
ClipboardContents text_contents(std::string text);
std::optional<std::string> text_of(const ClipboardContents& contents);
// "é" for the text alone; "é +text/html +image/png" with other formats; "+image/png" for a
// picture alone.
std::string describe(const ClipboardContents& contents);

class RecordingClipboard final : public Clipboard {
 public:
  // `name` starts its log lines: "clipboard_read", "primary_write é".
  RecordingClipboard(RecordingDesktop& desktop, std::string name)
      : m_desktop(desktop), m_name(std::move(name)) {}

  std::optional<std::string> read_text() override {
    std::lock_guard lock(m_mutex);
    m_desktop.record(m_name + "_read");
    return text_of(contents);
  }
  ClipboardContents read_all(std::size_t limit) override {
    std::lock_guard lock(m_mutex);
    m_desktop.record(m_name + "_read");
    ClipboardContents kept;
    std::size_t total = 0;
    for (const ClipboardFormat& format : contents.formats) {
      if (format.bytes.size() > limit - total) continue;
      total += format.bytes.size();
      kept.formats.push_back(format);
    }
    return kept;
  }
  Status write_text(std::string_view utf8) override { return write(text_contents(std::string(utf8))); }
  Status write_paste_text(std::string_view utf8) override {
    {
      std::lock_guard lock(m_mutex);
      paste_writes.emplace_back(utf8);
    }
    return write_text(utf8);
  }
  Status write_all(const ClipboardContents& offered) override { return write(offered); }
  bool holds_written_text() override {
    std::lock_guard lock(m_mutex);
    return written;
  }

  RecordingDesktop& m_desktop;
  std::string m_name;
  std::mutex m_mutex;
  ClipboardContents contents;
  // True from a write of ours until another program puts something on the clipboard.
  bool written = false;
  // The texts written for a paste only (write_paste_text), which a system with a clipboard
  // history keeps out of it; their writes are logged like any other.
  std::vector<std::string> paste_writes;

 private:
  Status write(ClipboardContents offered) {
    m_desktop.record(m_name + "_write " + describe(offered));
    if (auto failure = m_desktop.failure_of(m_name + "_write")) {
      std::lock_guard lock(m_mutex);
      written = false;
      return Error{*failure};
    }
    std::lock_guard lock(m_mutex);
    contents = std::move(offered);
    written = true;
    return {};
  }
};

}  // namespace charvex::platform
