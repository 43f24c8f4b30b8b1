#pragma once
// The clipboard's formats as bytes: which ones can be saved and offered again, their names,
// and the reading and writing of them while the clipboard is open.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {

// Whether a format's data is a block of global memory that means the same as its bytes
// wherever it is put: the standard formats of that kind (text, DIB pictures, file lists,
// sounds) and every registered format ("HTML Format", "Rich Text Format", "PNG"). The
// others hold a handle of the system's (CF_BITMAP, CF_ENHMETAFILE, CF_PALETTE and the
// metafile picture around a handle), which Windows makes again from the DIB or the other
// metafile format, or a pointer into their owner (the private and GDI-object ranges).
bool is_memory_format(UINT format);
// The text formats, which are kept first when not everything fits.
bool is_text_format(UINT format);

// A format's name as ClipboardFormat::target: "#" and the number of a standard format
// ("#13" for CF_UNICODETEXT), the registered name of any other; empty when the system
// knows no name for it.
std::string format_target(UINT format);
// The format that a target names, registering a name the system does not know yet; 0
// when it names none.
UINT format_of_target(std::string_view target);

// The registered formats that keep a write out of Windows' clipboard history, the cloud
// clipboard and the clipboard monitors that honour them, each with the DWORD 0.
inline constexpr std::wstring_view exclude_from_monitors_format =
    L"ExcludeClipboardContentFromMonitorProcessing";
inline constexpr std::wstring_view history_format = L"CanIncludeInClipboardHistory";
inline constexpr std::wstring_view cloud_format = L"CanUploadToCloudClipboard";

// One format to put on the clipboard.
struct FormatBlock {
  UINT format = 0;
  std::string bytes;
};

// Reads the formats of the open clipboard, as ClipboardContents::read_all describes, in
// the owner's order. A format rendered late (the owner put a promise on the clipboard)
// is rendered by GetClipboardData itself: the system asks the owner and waits for it,
// up to 30 s. No further format is asked for once `until` has passed.
platform::ClipboardContents read_open_clipboard(std::size_t limit,
                                                std::chrono::steady_clock::time_point until);

// Empties the open clipboard, which this process opened for its window, and puts the
// blocks on it in their order. The first failure ends it.
Status put_on_open_clipboard(const std::vector<FormatBlock>& blocks);

}  // namespace charvex::windows_desktop
