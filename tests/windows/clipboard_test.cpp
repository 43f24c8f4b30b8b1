// The clipboard through the whole shell (its owner window on this thread, calls from other
// threads carried here), and the paste insertion of the application with its restore.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "app/insertion.hpp"
#include "app/shell_config.hpp"
#include "platform/windows/win32.shell.hpp"
#include "win32_fixture.hpp"

namespace charvex::windows_desktop {
namespace {

using testing::from_another_thread;
using testing::pump_until;
using testing::TextTarget;

// The ASSERT needs a function returning void, and on failure leaves only this helper; the calling
// test goes on.
void empty_clipboard() {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
}

class ShellClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    auto shell = Win32Shell::create(shell_config());
    // If creation fails, googletest skips the test body, so m_shell is set wherever a test uses
    // it.
    ASSERT_TRUE(shell) << shell.error();
    m_shell = std::move(*shell);
  }
  std::unique_ptr<Win32Shell> m_shell;
};

struct RoundTripCase {
  const char* what;
  std::string written;
  // Differs from written only in the NUL row, as clipboard text is NUL-terminated.
  std::string read;  // what a reader gets back
};

const RoundTripCase round_trip_cases[] = {
    {"ASCII", "hello", "hello"},
    {"accents and arrows", "\xc3\xa9\xe2\x86\x92", "\xc3\xa9\xe2\x86\x92"},
    {"characters beyond the BMP", "\xf0\x9f\x98\x80\xf0\x9d\x94\xb8", "\xf0\x9f\x98\x80\xf0\x9d\x94\xb8"},
    {"line breaks", "a\r\nb", "a\r\nb"},
    {"an empty text", "", ""},
    {"a NUL inside: the text ends there", std::string("a\0b", 3), "a"},
};

TEST_F(ShellClipboard, ReadsBackWhatItWroteOnTheUiThreadAndFromAnother) {
  auto& clipboard = m_shell->clipboard();
  for (const RoundTripCase& c : round_trip_cases) {
    const Status written = clipboard.write_text(c.written);
    ASSERT_TRUE(written) << c.what << ": " << written.error();
    // Comparing optionals makes the empty text come back as a present, empty string, distinct from
    // the nullopt of an empty clipboard.
    EXPECT_EQ(clipboard.read_text(), std::optional<std::string>(c.read)) << c.what;

    // Without this, the read below could succeed on the text left by the first write.
    empty_clipboard();
    const Status written_elsewhere = from_another_thread([&] { return clipboard.write_text(c.written); });
    ASSERT_TRUE(written_elsewhere) << c.what << ": " << written_elsewhere.error();
    EXPECT_EQ(from_another_thread([&] { return clipboard.read_text(); }),
              std::optional<std::string>(c.read))
        << c.what << " (from another thread)";
  }
}

TEST_F(ShellClipboard, ReadsNothingFromAnEmptyClipboard) {
  empty_clipboard();
  EXPECT_EQ(m_shell->clipboard().read_text(), std::nullopt);
  EXPECT_EQ(from_another_thread([&] { return m_shell->clipboard().read_text(); }), std::nullopt);
}

struct PasteCase {
  const char* what;
  std::optional<std::string> before;  // nothing: an empty clipboard
  std::string inserted;
  // UTF-16 on Windows, so U+1F600 is held as two units, D83D DE00.
  std::wstring typed;              // what the field holds afterwards
  std::optional<std::string> after;  // what the clipboard holds afterwards
};

const PasteCase paste_cases[] = {
    {"the previous text comes back", "keep me", "\xe2\x86\x92", L"\u2192", "keep me"},
    {"beyond the BMP, the previous text comes back", "prev", "\xf0\x9f\x98\x80", L"\U0001F600", "prev"},
    {"without a previous text the inserted one stays", std::nullopt, "\xc3\xa9", L"\u00e9",
     "\xc3\xa9"},
};

TEST_F(ShellClipboard, PastesIntoTheFocusedFieldAndPutsThePreviousTextBack) {
  TextTarget target;
  for (const PasteCase& c : paste_cases) {
    target.clear();
    if (c.before) {
      ASSERT_TRUE(m_shell->clipboard().write_text(*c.before)) << c.what;
    } else {
      // The row before leaves "prev" on the clipboard; unless it is emptied, the paste would find
      // a previous text to restore.
      empty_clipboard();
    }
    // Focused just before the paste, after the clipboard is prepared, because the paste goes to
    // whichever field has the focus.
    ASSERT_TRUE(target.focus()) << c.what;
    const Status pasted = from_another_thread([&] { return paste_text(*m_shell, c.inserted); });
    ASSERT_TRUE(pasted) << c.what << ": " << pasted.error();
    // The result is ignored on purpose: if the wait runs out, the comparison below fails and
    // prints what the field really holds.
    pump_until([&] { return target.text() == c.typed; });
    EXPECT_EQ(target.text(), c.typed) << c.what;
    // Read once with no waiting, so the previous text has to be back by the time the field shows
    // the inserted one.
    EXPECT_EQ(m_shell->clipboard().read_text(), c.after) << c.what;
  }
}

}  // namespace
}  // namespace charvex::windows_desktop
