#include "platform/windows/win32.clipboard_formats.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/windows/win32.errors.hpp"

namespace charvex::windows_desktop {

bool is_memory_format(UINT format) {
  // Registered formats are global memory by the rules of RegisterClipboardFormat.
  if (format >= 0xC000 && format <= 0xFFFF) return true;
  switch (format) {
    case CF_TEXT:
    case CF_SYLK:
    case CF_DIF:
    case CF_TIFF:
    case CF_OEMTEXT:
    case CF_DIB:
    case CF_RIFF:
    case CF_WAVE:
    case CF_UNICODETEXT:
    case CF_HDROP:
    case CF_LOCALE:
    case CF_DIBV5:
    case CF_DSPTEXT:
      return true;
    default:
      return false;
  }
}

bool is_text_format(UINT format) {
  return format == CF_UNICODETEXT || format == CF_TEXT || format == CF_OEMTEXT ||
         format == CF_LOCALE;
}

std::string format_target(UINT format) {
  if (format < 0xC000) return "#" + std::to_string(format);
  // Registered names are at most 255 characters long.
  wchar_t name[256];
  const int length = GetClipboardFormatNameW(format, name, 256);
  if (length <= 0) return {};
  return to_utf8(std::wstring_view(name, static_cast<std::size_t>(length)));
}

UINT format_of_target(std::string_view target) {
  if (target.empty()) return 0;
  if (target.front() == '#') {
    UINT number = 0;
    for (char digit : target.substr(1)) {
      if (digit < '0' || digit > '9' || number > 0xFFFF) return 0;
      number = number * 10 + static_cast<UINT>(digit - '0');
    }
    return target.size() > 1 && number < 0xC000 ? number : 0;
  }
  return RegisterClipboardFormatW(to_utf16(target).c_str());
}

namespace {

// A copy of the format's block, or nothing when it is not memory or is empty.
std::optional<std::string> copy_block(UINT format) {
  HANDLE data = GetClipboardData(format);
  if (data == nullptr) return std::nullopt;
  const SIZE_T size = GlobalSize(data);
  if (size == 0) return std::nullopt;
  const void* bytes = GlobalLock(data);
  if (bytes == nullptr) return std::nullopt;
  std::string copy(static_cast<const char*>(bytes), size);
  GlobalUnlock(data);
  return copy;
}

}  // namespace

platform::ClipboardContents read_open_clipboard(std::size_t limit,
                                                std::chrono::steady_clock::time_point until) {
  std::vector<UINT> offered;
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    offered.push_back(format);
  }
  // The text formats are read first, so that a large picture cannot crowd out the text;
  // what is kept is then put back into the owner's order.
  std::vector<std::pair<std::size_t, platform::ClipboardFormat>> kept;
  std::size_t total = 0;
  for (const bool text_pass : {true, false}) {
    for (std::size_t place = 0; place < offered.size(); ++place) {
      const UINT format = offered[place];
      if (!is_memory_format(format) || is_text_format(format) != text_pass) continue;
      if (std::chrono::steady_clock::now() >= until) break;
      std::string target = format_target(format);
      if (target.empty()) continue;
      // The size is known only once the block is there, which for a late-rendered format
      // is after the owner made it.
      std::optional<std::string> bytes = copy_block(format);
      if (!bytes || bytes->size() > limit - total) continue;
      total += bytes->size();
      kept.emplace_back(place, platform::ClipboardFormat{std::move(target), {}, 8, std::move(*bytes)});
    }
  }
  std::sort(kept.begin(), kept.end(),
            [](const auto& one, const auto& other) { return one.first < other.first; });
  platform::ClipboardContents contents;
  for (auto& [place, format] : kept) contents.formats.push_back(std::move(format));
  return contents;
}

Status put_on_open_clipboard(const std::vector<FormatBlock>& blocks) {
  if (!EmptyClipboard()) return win32_error("EmptyClipboard");
  for (const FormatBlock& block : blocks) {
    // GlobalAlloc of 0 bytes gives a discarded block, which no reader can lock.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, std::max<std::size_t>(block.bytes.size(), 1));
    if (memory == nullptr) return win32_error("GlobalAlloc");
    void* target = GlobalLock(memory);
    if (target == nullptr) {
      GlobalFree(memory);
      return win32_error("GlobalLock");
    }
    std::copy(block.bytes.begin(), block.bytes.end(), static_cast<char*>(target));
    GlobalUnlock(memory);
    // From here the system owns the block.
    if (SetClipboardData(block.format, memory) == nullptr) {
      const DWORD error = GetLastError();
      GlobalFree(memory);
      return win32_error("SetClipboardData", error);
    }
  }
  return {};
}

}  // namespace charvex::windows_desktop
