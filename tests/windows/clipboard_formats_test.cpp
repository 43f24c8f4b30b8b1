// Every format of the clipboard through a paste: what another program offered (text,
// formatted text, pictures, a file list, a format it renders only when asked) comes back
// byte for byte and in its order, and the paste's own write stays out of the clipboard
// history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>


#include "app/insertion.hpp"
#include "app/shell_config.hpp"
#include "platform/windows/win32.shell.hpp"
#include "win32_fixture.hpp"

// After windows.h, which the fixture brings: DROPFILES.
#include <shlobj.h>

namespace charvex::windows_desktop {
namespace {

using namespace std::chrono_literals;
using testing::from_another_thread;
using testing::pump_until;
using testing::TextTarget;

// Windows gives the same number for the same name throughout a session, so the ids here match
// those any other code gets for these names. They lie in 0xC000 to 0xFFFF, which clipboard_now
// relies on.
UINT registered(const wchar_t* name) { return RegisterClipboardFormatW(name); }

// Takes an explicit size because the data holds zero bytes that a C string would end at.
std::string bytes_of(const void* data, std::size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

// Sizes are in bytes, not characters: "plain" becomes 5 * 2 + 2 = 12 bytes.
std::string wide_bytes(std::wstring_view text) {  // with its terminating NUL
  return bytes_of(text.data(), text.size() * sizeof(wchar_t)) + std::string(sizeof(wchar_t), '\0');
}

// A 2 x 2 picture of 32 bits a pixel, as CF_DIB holds it.
std::string dib_bytes() {
  // The result is the 40-byte header followed directly by 16 bytes of pixels. A row is 2 * 4 = 8
  // bytes, already a multiple of four, so the rows need no padding.
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 2;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  const unsigned char pixels[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  return bytes_of(&header, sizeof header) + bytes_of(pixels, sizeof pixels);
}

// A file list of one file, as Explorer's copy puts it.
std::string hdrop_bytes() {
  DROPFILES files{};
  // pFiles is the offset from the start of the block to the first name, so the names must follow
  // the structure directly; fWide marks them as UTF-16.
  files.pFiles = sizeof files;
  files.fWide = TRUE;
  // The list ends with an empty name: after the path's own NUL comes one more wide NUL, the two
  // extra bytes.
  return bytes_of(&files, sizeof files) + wide_bytes(L"C:\\users\\a.txt") + std::string(2, '\0');
}

struct Offered {
  UINT format;
  std::string bytes;
  bool late = false;  // put as a promise, rendered when a reader asks for it
};

// Another program's window that copies formats, as that program's Ctrl+C would.
class OtherProgram {
 public:
  // A message-only window is enough to own the clipboard and answer for its promises. If an
  // earlier test in the process registered the class, registering it again fails and the window is
  // made from the existing class.
  OtherProgram() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = &OtherProgram::proc;
    info.hInstance = GetModuleHandleW(nullptr);
    info.lpszClassName = L"CharvexOtherProgram";
    RegisterClassExW(&info);
    m_window = CreateWindowExW(0, info.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               info.hInstance, nullptr);
    // Messages sent during creation arrive before this pointer is set, which is why proc checks
    // for null.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~OtherProgram() { DestroyWindow(m_window); }
  // The window keeps this object's address and the destructor destroys the window, so a copy would
  // destroy it twice while messages still went to the original.
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool copy(const std::vector<Offered>& formats) {
    // Stored before anything is put on the clipboard, because a promise can be called in as soon
    // as the clipboard is closed, and proc looks its bytes up here.
    m_offered = formats;
    m_rendered = 0;
    if (!OpenClipboard(m_window)) return false;
    // Emptying makes m_window, given to OpenClipboard, the owner. Without an owner window the
    // system would have nobody to send WM_RENDERFORMAT to.
    EmptyClipboard();
    bool ok = true;
    // The order of these calls is the order in which readers enumerate the formats; after a
    // failure the remaining ones are not put.
    for (const Offered& f : formats) ok = ok && put(f, /*now=*/!f.late);
    CloseClipboard();
    return ok;
  }
  int rendered() const { return m_rendered; }

 private:
  static bool put(const Offered& f, bool now) {
    if (!now) {
      // A promise: its answer is no handle either way.
      SetClipboardData(f.format, nullptr);
      return true;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, f.bytes.size());
    std::memcpy(GlobalLock(block), f.bytes.data(), f.bytes.size());
    GlobalUnlock(block);
    // Once this succeeds the block belongs to the system, so it is not freed here. The clipboard
    // requires memory allocated with GMEM_MOVEABLE.
    return SetClipboardData(f.format, block) != nullptr;
  }

  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<OtherProgram*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Sent when a reader asks for a promised format, whose id is in wparam. The reader already has
    // the clipboard open, so the answer calls SetClipboardData without opening it. It runs on the
    // thread that made the window, which must therefore be handling messages at that time.
    if (self != nullptr && message == WM_RENDERFORMAT) {
      for (const Offered& f : self->m_offered) {
        if (f.format == static_cast<UINT>(wparam)) {
          put(f, true);
          ++self->m_rendered;
        }
      }
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND m_window = nullptr;
  std::vector<Offered> m_offered;
  int m_rendered = 0;
};

// What the clipboard holds, format by format in its order, read as any program would.
std::vector<std::pair<UINT, std::string>> clipboard_now() {
  std::vector<std::pair<UINT, std::string>> held;
  // An empty result can mean either an empty clipboard or one that could not be opened.
  if (!OpenClipboard(nullptr)) return held;
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    std::string bytes;
    // Only formats known to be memory blocks are read; CF_BITMAP, for one, is a GDI handle that
    // GlobalLock cannot take. The others are still listed, with empty bytes, so that the order
    // stays complete.
    if (format == CF_UNICODETEXT || format == CF_DIB || format == CF_HDROP || format >= 0xC000) {
      if (HANDLE data = GetClipboardData(format)) {
        if (const void* locked = GlobalLock(data)) {
          bytes = bytes_of(locked, GlobalSize(data));
          GlobalUnlock(data);
        }
      }
    }
    held.emplace_back(format, std::move(bytes));
  }
  CloseClipboard();
  return held;
}

// Tells an absent format (nullopt) from one that is present with empty bytes.
std::optional<std::string> held_bytes(const std::vector<std::pair<UINT, std::string>>& held, UINT format) {
  for (const auto& [f, bytes] : held) {
    if (f == format) return bytes;
  }
  return std::nullopt;
}

// Records what the clipboard holds at every change, as a clipboard history would see it.
class ClipboardWatcher {
 public:
  ClipboardWatcher() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = &ClipboardWatcher::proc;
    info.hInstance = GetModuleHandleW(nullptr);
    info.lpszClassName = L"CharvexClipboardWatcher";
    RegisterClassExW(&info);
    m_window = CreateWindowExW(0, info.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               info.hInstance, nullptr);
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Registered last, when the window can already find its object.
    m_listening = AddClipboardFormatListener(m_window) != FALSE;
  }
  ~ClipboardWatcher() {
    RemoveClipboardFormatListener(m_window);
    DestroyWindow(m_window);
  }
  ClipboardWatcher(const ClipboardWatcher&) = delete;
  ClipboardWatcher& operator=(const ClipboardWatcher&) = delete;

  bool listening() const { return m_listening; }
  const std::vector<std::vector<std::pair<UINT, std::string>>>& seen() const { return m_seen; }

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<ClipboardWatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_CLIPBOARDUPDATE) {
      // The update message is posted, so this records the clipboard as it is when the message is
      // handled, not at the moment of the change. Two changes in quick succession can both show
      // the later contents, and nothing is recorded unless this thread pumps messages.
      self->m_seen.push_back(clipboard_now());
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND m_window = nullptr;
  bool m_listening = false;
  std::vector<std::vector<std::pair<UINT, std::string>>> m_seen;
};

class ClipboardFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    auto shell = Win32Shell::create(shell_config());
    // A fatal failure here makes googletest skip the test body, so the tests can use m_shell
    // without checking it.
    ASSERT_TRUE(shell) << shell.error();
    m_shell = std::move(*shell);
  }
  std::unique_ptr<Win32Shell> m_shell;
};

const std::string html =
    "Version:0.9\r\nStartHTML:0000000097\r\nEndHTML:0000000170\r\nStartFragment:0000000131\r\n"
    "EndFragment:0000000134\r\n<html><body>\r\n<!--StartFragment--><b>\xc3\xa9</b><!--EndFragment-->\r\n"
    "</body>\r\n</html>";
const std::string rtf = "{\\rtf1\\ansi{\\b \\'e9}}";
// The explicit length keeps the zero bytes; built from the pointer alone, the string would end
// after the 8-byte signature.
const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 26);

TEST_F(ClipboardFormats, APasteOffersEveryFormatAgainByteForByteInItsOrder) {
  struct Case {
    const char* what;
    std::vector<Offered> copied;
  };
  const Case cases[] = {
      {"formatted text from a word processor",
       {{registered(L"Rich Text Format"), rtf},
        {registered(L"HTML Format"), html},
        {CF_UNICODETEXT, wide_bytes(L"\u00e9")}}},
      {"a picture from a browser", {{registered(L"PNG"), png}, {CF_DIB, dib_bytes()}}},
      {"a file list from Explorer",
       {{CF_HDROP, hdrop_bytes()}, {CF_UNICODETEXT, wide_bytes(L"C:\\users\\a.txt")}}},
      {"a format rendered only when asked for",
       {{CF_UNICODETEXT, wide_bytes(L"plain")}, {registered(L"Rich Text Format"), rtf, true}}},
  };
  TextTarget target;
  OtherProgram other;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target.clear();
    ASSERT_TRUE(other.copy(c.copied));
    ASSERT_TRUE(target.focus());
    // The paste runs on another thread while this one owns the target, the shell and the other
    // program's window, and so has to answer their messages, the request for the promised format
    // among them.
    const Status pasted = from_another_thread([&] { return paste_text(*m_shell, "\xe2\x86\x92"); });
    ASSERT_TRUE(pasted) << pasted.error();
    EXPECT_TRUE(pump_until([&] { return target.text() == L"\u2192"; })) << "the paste arrived";

    const auto held = clipboard_now();
    std::vector<UINT> order;
    for (const auto& [format, bytes] : held) order.push_back(format);
    // Only the relative order is checked, since the system may list formats it derives itself.
    // Places 0, 2, 3 pass; 1 followed by 0 fails because 0 is below last_place.
    std::size_t last_place = 0;
    for (const Offered& f : c.copied) {
      const auto bytes = held_bytes(held, f.format);
      // Fatal, because the next line dereferences the result.
      ASSERT_TRUE(bytes) << "format " << f.format << " is back";
      EXPECT_EQ(*bytes, f.bytes) << "format " << f.format;
      const std::size_t place = std::find(order.begin(), order.end(), f.format) - order.begin();
      EXPECT_GE(place, last_place) << "format " << f.format << " keeps its place";
      last_place = place;
    }
    if (std::any_of(c.copied.begin(), c.copied.end(), [](const Offered& f) { return f.late; })) {
      // Exactly one: copy resets the count, the paste's reading asks once, and clipboard_now
      // afterwards finds restored bytes instead of a promise.
      EXPECT_EQ(other.rendered(), 1) << "the promised format was rendered for the reading";
    }
  }
}

TEST_F(ClipboardFormats, WhatDoesNotFitTheLimitIsLeftOutWholeAndTheTextComesFirst) {
  OtherProgram other;
  // At 4000 bytes the picture alone exceeds the limit of 3000. It is offered first, so a reader
  // that stopped at the first format too large would lose the HTML and the text, which together
  // take under 200 bytes.
  const std::string large(4000, 'p');
  ASSERT_TRUE(other.copy({{registered(L"PNG"), large},
                          {registered(L"HTML Format"), html},
                          {CF_UNICODETEXT, wide_bytes(L"text")}}));
  // Room for the text and the HTML, not for the picture offered before them.
  const std::size_t limit = 3000;
  const platform::ClipboardContents kept =
      from_another_thread([&] { return m_shell->clipboard().read_all(limit); });
  std::map<std::string, std::string> by_target;
  std::size_t total = 0;
  // The total is summed from the list and not from the map, so a format listed twice would count
  // twice.
  for (const platform::ClipboardFormat& f : kept.formats) {
    by_target[f.target] = f.bytes;
    total += f.bytes.size();
  }
  EXPECT_LE(total, limit);
  EXPECT_EQ(by_target.count("PNG"), 0u) << "the picture does not fit";
  EXPECT_EQ(by_target["HTML Format"], html);
  // Predefined formats have no registered name and appear as # and their number; 13 is
  // CF_UNICODETEXT. The numbers below are CF_BITMAP, CF_METAFILEPICT, CF_PALETTE and
  // CF_ENHMETAFILE.
  EXPECT_EQ(by_target["#13"], wide_bytes(L"text"));
  // No handle of the system's is kept as bytes.
  for (const char* handle_format : {"#2", "#3", "#9", "#14"}) {
    EXPECT_EQ(by_target.count(handle_format), 0u) << handle_format;
  }
}

TEST_F(ClipboardFormats, ThePastesOwnWriteStaysOutOfTheClipboardHistory) {
  const UINT exclude = registered(L"ExcludeClipboardContentFromMonitorProcessing");
  const UINT history = registered(L"CanIncludeInClipboardHistory");
  const UINT cloud = registered(L"CanUploadToCloudClipboard");
  // A DWORD of 0, with which the history and cloud formats ask Windows to leave the contents out.
  const std::string zero(4, '\0');
  OtherProgram other;
  ASSERT_TRUE(other.copy({{CF_UNICODETEXT, wide_bytes(L"previous")}}));
  TextTarget target;
  // Created after the copy of "previous", so a recorded entry with that text can only come from
  // the paste putting it back.
  ClipboardWatcher watcher;
  ASSERT_TRUE(watcher.listening()) << "AddClipboardFormatListener";
  ASSERT_TRUE(target.focus());
  const Status pasted = from_another_thread([&] { return paste_text(*m_shell, "\xc3\xa9"); });
  ASSERT_TRUE(pasted) << pasted.error();
  ASSERT_TRUE(pump_until([&] {
    return !watcher.seen().empty() &&
           held_bytes(watcher.seen().back(), CF_UNICODETEXT) == wide_bytes(L"previous");
  })) << "the previous text came back";

  // This iterator and the reference to the last entry point into the watcher's vector, which grows
  // as messages are handled, so nothing may pump messages while they are in use.
  const auto pasted_write = std::find_if(watcher.seen().begin(), watcher.seen().end(), [](const auto& held) {
    return held_bytes(held, CF_UNICODETEXT) == wide_bytes(L"\u00e9");
  });
  ASSERT_NE(pasted_write, watcher.seen().end()) << "the watcher saw the pasted text";
  EXPECT_EQ(held_bytes(*pasted_write, exclude), zero);
  EXPECT_EQ(held_bytes(*pasted_write, history), zero);
  EXPECT_EQ(held_bytes(*pasted_write, cloud), zero);

  // The previous contents were in the history once; their return is not a second entry,
  // but the monitors see them again.
  const auto& restored = watcher.seen().back();
  EXPECT_EQ(held_bytes(restored, history), zero);
  EXPECT_EQ(held_bytes(restored, cloud), zero);
  EXPECT_EQ(held_bytes(restored, exclude), std::nullopt);

  // A copy is the user's: it carries none of them.
  ASSERT_TRUE(m_shell->clipboard().write_text("copied"));
  const auto copied = clipboard_now();
  for (UINT marker : {exclude, history, cloud}) EXPECT_EQ(held_bytes(copied, marker), std::nullopt);
}

}  // namespace
}  // namespace charvex::windows_desktop
