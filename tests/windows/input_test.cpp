// Typing with SendInput into a real EDIT control of this process, in front with the focus.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/windows/win32.focus.hpp"
#include "platform/windows/win32.input.hpp"
#include "win32_fixture.hpp"

namespace charvex::windows_desktop {
namespace {

using testing::pump_until;
using testing::TextTarget;

// Types UTF-8 text through the synthesiser into a focused text field and compares what the field
// then holds, in UTF-16. Malformed text must be refused with nothing typed, and empty text must
// succeed with nothing typed. Another test follows one window through shown, hidden and destroyed
// in the foreground state. Each typing step needs the target focused first and messages pumped
// before the field is read.
struct TypingCase {
  const char* what;
  std::string utf8;
  std::wstring expected;  // what the field holds: the compiler's own UTF-16 of the text
};

// U+1F600 is four bytes in UTF-8 and two units in UTF-16, so the mixed batch expects 1 + 2 + 1 + 2
// = 6 units. Its literal is split before the b, which would otherwise be read as another digit of
// the hex escape.
const TypingCase typing_cases[] = {
    {"ASCII letters", "abc", L"abc"},
    {"a Latin letter with an accent", "\xc3\xa9", L"\u00e9"},
    {"an arrow", "\xe2\x86\x92", L"\u2192"},
    {"a character beyond the BMP, as its two surrogates", "\xf0\x9f\x98\x80", L"\U0001F600"},
    {"a base letter and a combining mark", "a\xcc\x81", L"a\u0301"},
    {"characters of several planes in one batch", "a\xf0\x9f\x98\x80" "b\xf0\x9d\x94\xb8",
     L"a\U0001F600b\U0001D538"},
    {"ideographs", "\xe6\xbc\xa2\xe5\xad\x97", L"\u6f22\u5b57"},
};

TEST(Win32Synthesiser, TypesEveryTextIntoTheFocusedFieldWhateverItsPlane) {
  TextTarget target;
  for (const TypingCase& c : typing_cases) {
    target.clear();
    ASSERT_TRUE(target.focus()) << c.what << ": the target did not get the focus";
    auto synthesiser = create_win32_synthesiser();
    const Status typed = synthesiser->type_text(c.utf8);
    ASSERT_TRUE(typed) << c.what << ": " << typed.error();
    // Counts UTF-16 units, not characters. A timeout needs no check of its own, as the comparison
    // below then fails.
    pump_until([&] { return target.text().size() >= c.expected.size(); });
    EXPECT_EQ(target.text(), c.expected) << c.what;
  }
}

TEST(Win32Foreground, AWindowOfThisProcessInFrontIsThePanelsAndAClosedWindowIsGone) {
  // Declared outside the block so that the handle can still be asked about after its window is
  // destroyed.
  std::optional<platform::FocusTarget> asked;
  {
    TextTarget target;
    ASSERT_TRUE(target.focus());
    // The panel is this program's only window that can be in front.
    EXPECT_EQ(foreground_focus_state(std::nullopt).holder, platform::FocusHolder::panel);
    asked = platform::FocusTarget{reinterpret_cast<std::uintptr_t>(target.window()),
                                  GetCurrentProcessId(), 0};
    EXPECT_TRUE(foreground_focus_state(asked).asked_exists);
    ShowWindow(target.window(), SW_HIDE);
    EXPECT_FALSE(foreground_focus_state(asked).asked_exists) << "a hidden window cannot take the focus";
    ShowWindow(target.window(), SW_SHOW);
    EXPECT_TRUE(foreground_focus_state(asked).asked_exists);
  }
  EXPECT_FALSE(foreground_focus_state(asked).asked_exists) << "the window was destroyed";
}

struct RejectCase {
  const char* what;
  std::string utf8;
};

// The first case starts with a valid letter: an a in the field would show that typing began before
// the whole text was checked. The second decodes to U+D800; the third announces three bytes and
// has two.
const RejectCase reject_cases[] = {
    {"a lone continuation byte", "a\x80"},
    {"an encoded surrogate", "\xed\xa0\x80"},
    {"a cut-off sequence", "\xe2\x86"},
};

TEST(Win32Synthesiser, RejectsTextThatIsNotUtf8AndTypesNothingOfIt) {
  TextTarget target;
  for (const RejectCase& c : reject_cases) {
    target.clear();
    ASSERT_TRUE(target.focus()) << c.what;
    auto synthesiser = create_win32_synthesiser();
    const Status typed = synthesiser->type_text(c.utf8);
    EXPECT_FALSE(typed) << c.what;
    // Nothing is expected, so there is no condition to wait for; a fixed time lets stray
    // characters arrive.
    testing::pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(target.text(), L"") << c.what;
  }
}

TEST(Win32Synthesiser, TypesNothingForAnEmptyText) {
  TextTarget target;
  ASSERT_TRUE(target.focus());
  auto synthesiser = create_win32_synthesiser();
  EXPECT_TRUE(synthesiser->type_text(""));
  testing::pump_for(std::chrono::milliseconds(100));
  EXPECT_EQ(target.text(), L"");
}

}  // namespace
}  // namespace charvex::windows_desktop
