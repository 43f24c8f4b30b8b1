// Typing and pasting a picked text, over the recording desktop.
#include "app/insertion.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "app_fixture.hpp"

namespace charvex::testing {
namespace {

using Log = std::vector<std::string>;

// Hands requests straight to insert_text() on an application that has neither been set up nor
// given handlers, so the log holds just what the insertion asks of the desktop. Tests prepare the
// clipboard, focus or failures on the desktop, call run(), then compare the error stream, the log
// and what the clipboard holds.
class Insertion : public ::testing::Test {
 protected:
  // The defaults describe a pinned pick that is not kept, which leaves the panel alone and adds no
  // "show" or "focus" to the log. No target is given; tests about focus set r.target afterwards.
  InsertionRequest request(std::string text, std::string mode, bool pinned = true,
                           bool keep = false) {
    return {state, std::move(text), std::move(mode), pinned, keep, std::nullopt};
  }

  // Runs one insertion and returns what it wrote to the standard error stream.
  std::string run(const InsertionRequest& r) {
    ::testing::internal::CaptureStderr();
    insert_text(r);
    // Work left with the desktop has to end before the stream and the log are read, or a late
    // message or restore would be missed.
    desktop.run_until_idle();
    return ::testing::internal::GetCapturedStderr();
  }

  platform::RecordingDesktop desktop;
  // Declared after the desktop because the application is built on it; members go in reverse
  // order, so the fixture drops its hold on the application first.
  std::shared_ptr<App> state = std::make_shared<App>(desktop);
};

// The comparison is exact, including case and spaces, and other words fall back to typing: "Paste"
// logs "type →" and no "key v click".
TEST_F(Insertion, OnlyTheExactWordPasteSelectsPasting) {
  struct Case {
    const char* mode;
    bool pastes;
  };
  for (const Case c : {Case{"paste", true}, Case{"type", false}, Case{"Paste", false},
                       Case{"", false}, Case{" paste", false}, Case{"clipboard", false}}) {
    SCOPED_TRACE(c.mode);
    desktop.clear_log();
    EXPECT_EQ(run(request("→", c.mode)), "");
    const Log log = desktop.log();
    EXPECT_EQ(std::find(log.begin(), log.end(), "type →") != log.end(), !c.pastes);
    EXPECT_EQ(std::find(log.begin(), log.end(), "key v click") != log.end(), c.pastes);
  }
}

TEST_F(Insertion, AnEmptyTextTypesNothing) {
  run(request("", "type"));
  EXPECT_TRUE(desktop.log().empty());
}

// The read has to come before the write, or the previous text would be lost. The restore comes
// after Control is released, when the whole key combination has been sent.
TEST_F(Insertion, PastePutsThePreviousTextBack) {
  desktop.set_clipboard_text("previous");
  EXPECT_EQ(run(request("😀", "paste")), "");
  EXPECT_EQ(desktop.log(), (Log{"clipboard_read", "clipboard_write 😀", "key control press",
                                "key v click", "key control release", "clipboard_write previous"}));
  EXPECT_EQ(desktop.clipboard_text(), "previous");
}

// The previous text goes back only while the clipboard still holds what the insertion put there.
// Each row lets another program copy at a different moment after that write, and the newer text
// has to survive.
TEST_F(Insertion, PasteNeverPutsThePreviousTextOverANewerCopy) {
  struct Case {
    const char* what;
    const char* copied_at;  // the request after which another program copies; "" none
    const char* expected;
  };
  const Case cases[] = {
      {"nobody copies meanwhile", "", "previous"},
      {"a copy while Control goes down", "key control press", "newer"},
      {"a copy right after Ctrl+V", "key v click", "newer"},
      {"a copy while the target reads the clipboard", "key control release", "newer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.clear_log();
    desktop.set_clipboard_text("previous");
    if (*c.copied_at != '\0') {
      // The callback runs when the desktop records this very line, which places the copy at an
      // exact step without any timing.
      desktop.when_recorded(c.copied_at, [this] { desktop.set_clipboard_text("newer"); });
    }
    EXPECT_EQ(run(request("😀", "paste")), "");
    EXPECT_EQ(desktop.clipboard_text(), c.expected);
    const Log log = desktop.log();
    // Looks for the restoring write itself, since the final text alone would not show a write that
    // was overwritten afterwards.
    const bool restored = std::find(log.begin(), log.end(), "clipboard_write previous") != log.end();
    EXPECT_EQ(restored, std::string_view(c.expected) == "previous");
  }
}

// The class of the focused window decides the keys. Terminals that need Ctrl+Shift+V get Shift
// pressed inside Control and released before it; an unknown window is treated as an ordinary one.
TEST_F(Insertion, PasteSendsTheFocusedTerminalsOwnPasteKeys) {
  using platform::WindowClass;
  struct Case {
    const char* what;
    std::optional<WindowClass> focused;
    Log expected;
  };
  const Case cases[] = {
      {"an ordinary window", WindowClass{"gedit", "Gedit"},
       {"clipboard_read", "clipboard_write →", "key control press", "key v click",
        "key control release", "clipboard_write previous"}},
      {"no window the system can name", std::nullopt,
       {"clipboard_read", "clipboard_write →", "key control press", "key v click",
        "key control release", "clipboard_write previous"}},
      {"a VTE terminal", WindowClass{"sakura", "Sakura"},
       {"clipboard_read", "clipboard_write →", "key control press", "key shift press",
        "key v click", "key shift release", "key control release", "clipboard_write previous"}},
      {"a Qt terminal", WindowClass{"qterminal", "qterminal"},
       {"clipboard_read", "clipboard_write →", "key control press", "key shift press",
        "key v click", "key shift release", "key control release", "clipboard_write previous"}},
      // xterm pastes PRIMARY with Shift+Insert: the text goes there too, and what was
      // selected before comes back like the clipboard.
      {"xterm", WindowClass{"xterm", "XTerm"},
       {"clipboard_read", "primary_read", "clipboard_write →", "primary_write →",
        "key shift press", "key insert click", "key shift release", "clipboard_write previous",
        "primary_write selected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.clear_log();
    desktop.set_clipboard_text("previous");
    // Set for the Ctrl+V rows as well, to show that they neither read nor change the primary
    // selection.
    desktop.set_primary_text("selected");
    desktop.set_focused_window_class(c.focused);
    EXPECT_EQ(run(request("→", "paste")), "");
    EXPECT_EQ(desktop.log(), c.expected);
    EXPECT_EQ(desktop.clipboard_text(), "previous");
    EXPECT_EQ(desktop.primary_text(), "selected");
  }
}

// Clipboard and primary selection are judged separately: a newer selection stops the restore of
// the selection but not that of the clipboard, and the other way round.
TEST_F(Insertion, ShiftInsertLeavesANewerSelectionAndANewerCopyAlone) {
  struct Case {
    const char* what;
    bool select_meanwhile;
    bool copy_meanwhile;
  };
  const Case cases[] = {
      {"the user selects text while xterm pastes", true, false},
      {"another program copies while xterm pastes", false, true},
      {"both", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.clear_log();
    desktop.set_clipboard_text("previous");
    desktop.set_primary_text("selected");
    desktop.set_focused_window_class(platform::WindowClass{"xterm", "XTerm"});
    desktop.when_recorded("key insert click", [this, c] {
      if (c.select_meanwhile) desktop.set_primary_text("newer selection");
      if (c.copy_meanwhile) desktop.set_clipboard_text("newer copy");
    });
    EXPECT_EQ(run(request("→", "paste")), "");
    EXPECT_EQ(desktop.primary_text(), c.select_meanwhile ? "newer selection" : "selected");
    EXPECT_EQ(desktop.clipboard_text(), c.copy_meanwhile ? "newer copy" : "previous");
  }
}

// Only keys that went down are released. When the press of Shift is refused in Ctrl+Shift+V,
// Control alone is let go and there is no "key shift release"; when Insert is refused, Shift is
// let go.
TEST_F(Insertion, AFailedPasteKeyLetsGoOfTheKeysItHeld) {
  struct Case {
    const char* what;
    platform::WindowClass focused;
    const char* failing;  // the first key event that the system refuses
    Log keys;
  };
  const Case cases[] = {
      {"Ctrl+Shift+V", {"sakura", "Sakura"}, "key shift press",
       {"key control press", "key shift press", "key control release"}},
      {"Shift+Insert", {"xterm", "XTerm"}, "key insert click",
       {"key shift press", "key insert click", "key shift release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failing synthesiser keeps failing, so each row needs a fresh desktop for its first key to
    // succeed.
    platform::RecordingDesktop fresh;
    auto app = std::make_shared<App>(fresh);
    fresh.set_clipboard_text("previous");
    fresh.set_focused_window_class(c.focused);
    // The failure begins while the named event is being recorded, so the keys before it have gone
    // through. The release that follows is still asked for and recorded.
    fresh.when_recorded(c.failing, [&fresh] { fresh.fail_synthesiser("blocked"); });
    ::testing::internal::CaptureStderr();
    insert_text({app, "é", "paste", true, false, std::nullopt});
    fresh.run_until_idle();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "charvex: insert failed: blocked\n");
    Log keys;
    for (const std::string& line : fresh.log()) {
      // rfind with position 0 is a prefix test; it drops the clipboard lines and keeps the key
      // events in order.
      if (line.rfind("key ", 0) == 0) keys.push_back(line);
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(fresh.clipboard_text(), "é") << "the inserted text stays after a failure";
  }
}

// Saving and restoring cover the formats the clipboard offered, not just its text, within a bound
// on the total size.
TEST_F(Insertion, PasteOffersEveryPreviousFormatAgain) {
  using platform::ClipboardContents;
  using platform::ClipboardFormat;
  // The length is given because the data contains zero bytes, at the first of which a plain C
  // string would end.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // "previous" takes 8 bytes, so this picture would bring the total to the limit plus 4 and is
  // left out. The small picture after it adds 16 bytes to those 8 and is kept, so one format that
  // does not fit does not end the saving.
  const std::string large_picture(CLIPBOARD_KEEP_LIMIT - 4, 'x');  // with the text, 4 bytes past
  const ClipboardFormat text{"text/plain;charset=utf-8", "", 8, "previous"};
  const ClipboardFormat html{"text/html", "text/html", 8, "<b>previous</b>"};
  const ClipboardFormat picture{"image/png", "image/png", 8, png};
  const ClipboardFormat files{"text/uri-list", "text/uri-list", 8, "file:///tmp/a.txt\r\n"};
  struct Case {
    const char* what;
    ClipboardContents before;
    ClipboardContents expected;
    // The desktop logs the text first and the other formats as "+" and their name, whatever their
    // order on the clipboard: the file list comes before the text in its row but after it in the
    // line.
    const char* restore_line;
  };
  const Case cases[] = {
      {"formatted text with its plain text", {{text, html}}, {{text, html}},
       "clipboard_write previous +text/html"},
      {"a picture alone", {{picture}}, {{picture}}, "clipboard_write +image/png"},
      {"a file list", {{files, text}}, {{files, text}}, "clipboard_write previous +text/uri-list"},
      // Together past the bound: the picture that does not fit is left out, the rest kept.
      {"a picture too large for what is kept",
       {{text, ClipboardFormat{"image/bmp", "image/bmp", 8, large_picture}, picture}},
       {{text, picture}}, "clipboard_write previous +image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.clear_log();
    desktop.set_clipboard_contents(c.before);
    EXPECT_EQ(run(request("😀", "paste")), "");
    const Log log = desktop.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.restore_line);
    const ClipboardContents after = desktop.clipboard_contents();
    // Stops the test on a different count, because the loop below uses the same index in both
    // lists.
    ASSERT_EQ(after.formats.size(), c.expected.formats.size());
    for (std::size_t i = 0; i < after.formats.size(); ++i) {
      EXPECT_EQ(after.formats[i].target, c.expected.formats[i].target);
      EXPECT_EQ(after.formats[i].bytes, c.expected.formats[i].bytes);
    }
  }
}

// The newer copy replaces the clipboard as a whole. One format at the end shows that the saved
// picture was not added beside the new text.
TEST_F(Insertion, ANewerCopyKeepsItsPlaceOverSavedFormats) {
  desktop.set_clipboard_contents({{platform::ClipboardFormat{"image/png", "image/png", 8, "png"}}});
  desktop.when_recorded("key v click", [this] { desktop.set_clipboard_text("newer"); });
  EXPECT_EQ(run(request("😀", "paste")), "");
  EXPECT_EQ(desktop.clipboard_text(), "newer");
  EXPECT_EQ(desktop.clipboard_contents().formats.size(), 1u);
}

// With nothing saved there is nothing to write back, so the log ends with the release of Control
// and the inserted text remains.
TEST_F(Insertion, PasteWithoutPreviousTextLeavesTheInsertedOne) {
  desktop.set_clipboard_text(std::nullopt);
  run(request("é", "paste"));
  EXPECT_EQ(desktop.clipboard_text(), "é");
  EXPECT_EQ(desktop.log().back(), "key control release");
}

// Without the text on the clipboard, Ctrl+V would paste the old contents, so no key is sent after
// a refused write. Nothing is restored either, as the previous text was not replaced.
TEST_F(Insertion, FailuresGoToStandardErrorAndStopTheMode) {
  desktop.set_clipboard_text("previous");
  desktop.fail_clipboard_write("the clipboard is locked");
  EXPECT_EQ(run(request("é", "paste")), "charvex: insert failed: the clipboard is locked\n");
  EXPECT_EQ(desktop.log(), (Log{"clipboard_read", "clipboard_write é"}));
}

// The inserted text is not swapped for the previous one after a failure, so the user can still
// paste it by hand. The second run shows that typing reports the same error.
TEST_F(Insertion, AFailedKeyEventLeavesTheInsertedTextOnTheClipboard) {
  desktop.set_clipboard_text("previous");
  desktop.fail_synthesiser("not all input events were sent");
  EXPECT_EQ(run(request("é", "paste")), "charvex: insert failed: not all input events were sent\n");
  EXPECT_EQ(desktop.clipboard_text(), "é");

  EXPECT_EQ(run(request("é", "type")), "charvex: insert failed: not all input events were sent\n");
}

// An unpinned panel is hidden for the insertion, so a kept pick has to show and focus it again; a
// pinned one stays where it is and needs neither request.
TEST_F(Insertion, KeepShowsThePanelAgainOnlyWhenNotPinned) {
  run(request("x", "type", /*pinned=*/false, /*keep=*/true));
  EXPECT_EQ(desktop.log(), (Log{"type x", "show", "focus"}));

  desktop.clear_log();
  run(request("x", "type", /*pinned=*/true, /*keep=*/true));
  EXPECT_EQ(desktop.log(), (Log{"type x"}));

  desktop.clear_log();
  desktop.fail_synthesiser("blocked");
  run(request("x", "type", /*pinned=*/false, /*keep=*/true));
  EXPECT_EQ(desktop.log(), (Log{"type x", "show", "focus"})) << "shown again after a failure too";
}

using platform::FocusHolder;
using platform::FocusState;
using platform::FocusTarget;

// The window the panel was opened over, another window of the same application, and a
// window of another application.
const FocusTarget target_window{0x400001, 1234, 0x400000};
// Shares process 1234 and client leader 0x400000 with the target, which is what makes it count as
// the same application although the window differs.
const FocusTarget targets_other_window{0x400077, 1234, 0x400000};
// Differs from the target in window, process and leader, so that no comparison can take it for the
// target's application.
const FocusTarget other_application{0x600001, 5678, 0x600000};

// target_exists speaks of the window the pick was meant for, not of the focused one; false stands
// for a target that has been closed meanwhile.
FocusState on_window(const FocusTarget& window, bool target_exists = true) {
  return {FocusHolder::window, window, target_exists};
}
FocusState on_panel(bool target_exists = true) { return {FocusHolder::panel, std::nullopt, target_exists}; }

// The insertion asks for the focus again and again until FOCUS_RETURN_LIMIT has passed, then gives
// up without a key and leaves the text on the clipboard. The previous text is not restored here,
// because the message tells the user to find the new one there.
TEST_F(Insertion, AFocusThatNeverComesBackLeavesTheTextOnTheClipboardAndSaysSo) {
  struct Case {
    const char* what;
    const char* mode;
    bool pinned;
    FocusState focus;  // all along
  };
  const Case cases[] = {
      {"typing, the focus stays on the panel's frame", "type", false, on_panel()},
      {"pasting, the focus stays on the panel's frame", "paste", false, on_panel()},
      {"the focus goes to another application", "type", false, on_window(other_application)},
      {"pinned, the focus on the panel itself", "type", true, on_panel()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.clear_log();
    desktop.set_clipboard_text("previous");
    desktop.set_focus(c.focus);
    // The desktop counts questions over its whole life, so a row has to compare with the count at
    // its start.
    const int asked = desktop.focus_questions();
    InsertionRequest r = request("é", c.mode, c.pinned, /*keep=*/true);
    r.target = target_window;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(r), "charvex: insert failed: the focus did not come back; é is on the clipboard\n");
    // Giving up early would fail a slow but ordinary return of the focus, so the whole limit must
    // have been used.
    EXPECT_GE(std::chrono::steady_clock::now() - start, FOCUS_RETURN_LIMIT);
    EXPECT_GT(desktop.focus_questions() - asked, 1) << "it asked again while it waited";
    // Nothing typed or pasted anywhere; the panel comes back after a kept pick as ever.
    // A pinned pick asks once for the focus back, in vain here.
    const Log expected = c.pinned ? Log{"activate 400001", "clipboard_write é"}
                                  : Log{"clipboard_write é", "show", "focus"};
    EXPECT_EQ(desktop.log(), expected);
    EXPECT_EQ(desktop.clipboard_text(), "é");
  }
  // Done after the rows, which need the clipboard to take the text. With both ways closed, one
  // message has to carry both reasons.
  desktop.fail_clipboard_write("the clipboard is locked");
  desktop.set_focus(on_panel());
  InsertionRequest r = request("é", "type", false);
  r.target = target_window;
  EXPECT_EQ(run(r), "charvex: insert failed: the focus did not come back; the clipboard did not "
                    "take é either: the clipboard is locked\n");
}

// An unpinned pick waits for the target's application, known by its process or its client leader.
// It accepts another window only when the target is gone or was never known; a pinned pick accepts
// any window but the panel. A window that cannot be named does not count as the target.
TEST_F(Insertion, KeysWaitUntilTheFocusIsBackOnTheTargetsApplication) {
  struct Case {
    const char* what;
    bool pinned;
    std::optional<FocusTarget> target;
    std::vector<FocusState> answers;  // then the last one for ever
  };
  const Case cases[] = {
      {"the frame, then another application, then the target", false, target_window,
       {on_panel(), on_window(other_application), on_window(other_application), on_window(target_window)}},
      {"another window of the target's application", false, target_window,
       {on_panel(), on_window(targets_other_window)}},
      {"the target's window by its client leader alone", false, target_window,
       {on_window(other_application), on_window(FocusTarget{0x400099, 0, 0x400000})}},
      {"a window the system cannot name, then the target", false, target_window,
       {FocusState{FocusHolder::window, std::nullopt, true}, on_window(target_window)}},
      {"no window at all, then the target", false, target_window,
       {FocusState{FocusHolder::nobody, std::nullopt, true}, on_window(target_window)}},
      // The window is closed: any window but the panel will do.
      {"the target gone, the focus on the panel, then on another window", false, target_window,
       {on_panel(false), on_panel(false), on_window(other_application, false)}},
      {"no target known: any window but the panel", false, std::nullopt,
       {on_panel(), on_window(other_application)}},
      // The user may click into another window between two clicks on a pinned panel.
      {"pinned: any window but the panel", true, target_window,
       {on_panel(), on_window(other_application)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.clear_log();
    // Repeats the last scripted state once the script has run out, so a question too many still
    // gets an answer and shows up in the count.
    desktop.set_focus(c.answers.back());
    desktop.script_focus(c.answers);
    const int asked = desktop.focus_questions();
    InsertionRequest r = request("é", "type", c.pinned);
    r.target = c.target;
    EXPECT_EQ(run(r), "");
    // A pinned panel found in front asks for the focus back first.
    EXPECT_EQ(desktop.log(), c.pinned ? (Log{"activate 400001", "type é"}) : (Log{"type é"}));
    // The count gives the exact moment of typing. In the first row three answers are not the
    // target and the fourth is, so four questions are expected: fewer means keys sent too early,
    // more means an acceptable window was passed over.
    EXPECT_EQ(desktop.focus_questions() - asked, static_cast<int>(c.answers.size()))
        << "typed before the focus was where it belongs";
  }
}

// The pick is refused when the target's level is above our own: 0x3000 over 0x2000, and 0x4000
// over 0x3000. Equal and lower levels are typed into, and so is a program when either level is
// unknown, since nothing then shows that the keys would be blocked.
TEST_F(Insertion, AProgramRunningWithHigherRightsGetsNothingTypedAndTheTextGoesOnTheClipboard) {
  // Windows' integrity levels: a program run as administrator is high, the user's are medium.
  constexpr std::uint32_t low = 0x1000, medium = 0x2000, high = 0x3000, system = 0x4000;
  const std::string refused = ": é is on the clipboard, press Ctrl+V\n";
  struct Case {
    const char* what;
    const char* mode;
    bool pinned;
    std::optional<std::uint32_t> target_level;
    std::optional<std::uint32_t> own_level;
    std::string program;
    std::string expected_stderr;  // empty: inserted
  };
  const Case cases[] = {
      {"typing into an administrator's program", "type", false, high, medium, "regedit.exe",
       "charvex: insert failed: regedit.exe runs as administrator" + refused},
      {"pasting into it", "paste", false, high, medium, "regedit.exe",
       "charvex: insert failed: regedit.exe runs as administrator" + refused},
      {"a pinned pick into it", "type", true, high, medium, "regedit.exe",
       "charvex: insert failed: regedit.exe runs as administrator" + refused},
      {"a system program above an administrator's", "type", false, system, high, "services.exe",
       "charvex: insert failed: services.exe runs as administrator" + refused},
      {"a program whose name the system does not give", "type", false, high, medium, "",
       "charvex: insert failed: the program in front runs as administrator" + refused},
      {"the same level", "type", false, medium, medium, "notepad.exe", ""},
      {"a lower level", "type", false, low, medium, "sandboxed.exe", ""},
      {"the target's level cannot be read", "type", false, std::nullopt, medium, "regedit.exe", ""},
      {"our own level cannot be read", "type", false, high, std::nullopt, "regedit.exe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.clear_log();
    desktop.set_clipboard_text("previous");
    // The focus is on the target from the start, so the rights alone decide the outcome and no
    // wait for the focus is involved.
    desktop.set_focus(on_window(target_window));
    desktop.set_process_rights(target_window.process, {c.program, c.target_level});
    desktop.set_own_rights({"charvex.exe", c.own_level});
    InsertionRequest r = request("é", c.mode, c.pinned);
    r.target = target_window;
    EXPECT_EQ(run(r), c.expected_stderr);
    if (c.expected_stderr.empty()) {
      EXPECT_EQ(desktop.log(), (Log{"type é"}));
    } else {
      // This also holds for the paste row: the text is written once, with no read before it and no
      // restore after it, because the user is told to press Ctrl+V.
      EXPECT_EQ(desktop.log(), (Log{"clipboard_write é"})) << "keys sent to a program above ours";
      EXPECT_EQ(desktop.clipboard_text(), "é");
    }
  }
  // The refusal and the failed write have to appear in the same message, as the text has then
  // reached neither the program nor the clipboard.
  desktop.fail_clipboard_write("the clipboard is locked");
  desktop.set_process_rights(target_window.process, {"regedit.exe", high});
  desktop.set_own_rights({"charvex.exe", medium});
  InsertionRequest r = request("é", "type", false);
  r.target = target_window;
  EXPECT_EQ(run(r), "charvex: insert failed: regedit.exe runs as administrator; the clipboard did "
                    "not take é either: the clipboard is locked\n");
}

// A click on a pinned panel may leave the focus there, and typing would then go to the panel. The
// window the user activated last is preferred, and the request's target serves when the system
// reports none.
TEST_F(Insertion, APinnedPickWithTheFocusOnThePanelHandsItBackBeforeAnyKey) {
  struct Case {
    const char* what;
    std::optional<FocusTarget> last_active;  // what the system says the user activated last
    std::string activated;
  };
  const Case cases[] = {
      {"to the window the user activated since the panel opened", other_application,
       "activate 600001"},
      {"to the window the panel was opened over, where the system keeps no track", std::nullopt,
       "activate 400001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.clear_log();
    desktop.set_focus(on_panel());
    desktop.set_last_active_window(c.last_active);
    // Answers the activation by moving the focus to the expected window; otherwise it would stay
    // on the panel and the pick would end in the focus error.
    desktop.activate_gives_focus(on_window(c.last_active.value_or(target_window)));
    InsertionRequest r = request("é", "type", /*pinned=*/true);
    r.target = target_window;
    EXPECT_EQ(run(r), "");
    EXPECT_EQ(desktop.log(), (Log{c.activated, "type é"}));
  }
}

// The application with insertions that the test holds up half-way, to do something else
// meanwhile (pick again, press the hotkey, quit). Racing threads: run under ThreadSanitizer.
class InsertionRace : public AppFixture {
 protected:
  // The base has to set the configuration folder and install the handlers before start() sets the
  // application up. start() also clears the log, so positions count from the test's own requests.
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }
  void TearDown() override {
    // Opens the gate before the base waits for the insertions; a test that ended early with one
    // still held would otherwise hang here.
    release();
    AppFixture::TearDown();
  }

  // The request that logs `line` does not return until release().
  void hold_at(const std::string& line) {
    // Opens an earlier gate first, so that at most one is closed at a time and replacing it
    // strands no thread.
    release();
    m_gate = std::make_shared<std::promise<void>>();
    // The callback keeps its own shared future and not the promise, so it may go on waiting or
    // return after release() has dropped the gate.
    desktop.when_recorded(line, [opened = m_gate->get_future().share()] { opened.wait(); });
  }
  void release() {
    if (m_gate) m_gate->set_value();
    // Forgets the opened gate, because setting the same promise twice throws. That lets finish()
    // and TearDown() both call release().
    m_gate.reset();
  }

  bool logged(const std::string& line) const {
    // Takes one copy of the log for both iterators; the worker may add lines while this thread
    // searches.
    const Log log = desktop.log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  void wait_logged(const std::string& line) {
    for (int waited = 0; !logged(line); ++waited) {
      // Allows 5000 rounds of at least 1 ms, so about five seconds or more. The assertion leaves
      // only this helper, and the calling test goes on after recording the failure.
      ASSERT_LT(waited, 5000) << "never logged: " << line;
      std::this_thread::sleep_for(1ms);
    }
  }
  // Where the line stands in the log; the log's length when it is not there.
  std::size_t position(const std::string& line) const {
    // A missing line counts as coming after every line that is there, so position(a) < position(b)
    // also holds when b was never logged. Tests therefore compare the last line of a chain with
    // the log's length as well.
    const Log log = desktop.log();
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), line) - log.begin());
  }

  void open_panel() {
    desktop.press_hotkey();
    ASSERT_TRUE(desktop.recorded_panel().visible);
    // Drops the lines of this opening, so that a later "focus" or "emit panel-opened null" can
    // only come from a second one.
    desktop.clear_log();
  }
  void pick(const std::string& ch) {
    // The text goes into the JSON as it stands, so callers have to pass characters that need no
    // escaping.
    ASSERT_TRUE(call("pick", R"({"ch":")" + ch + R"(","keep":false})").ok);
  }
  void finish() {
    // The gate has to open before the wait, which would not end with an insertion still held. The
    // desktop runs last, to carry out what the finished insertions left for it.
    release();
    wait_for_insertions(app);
    desktop.run_until_idle();
  }

  // Long enough for an insertion that does not wait (90 ms focus delay) to send its keys.
  static constexpr auto a_while = 300ms;

 private:
  std::shared_ptr<std::promise<void>> m_gate;
};

// Four picks are made while the first is held inside its typing. The others must not run beside it
// and have to follow in the order of the clicks, since mixed keys would garble the text.
TEST_F(InsertionRace, PicksQueueBehindTheRunningInsertionInPickOrder) {
  desktop.recorded_panel().visible = true;
  ASSERT_TRUE(call("set_pinned", R"({"on":true})").ok);
  hold_at("type a");
  for (const char* ch : {"a", "b", "c", "d"}) pick(ch);
  wait_logged("type a");
  // Nothing signals that an insertion did not start, so the test allows enough time for one that
  // failed to wait to show itself in the log.
  std::this_thread::sleep_for(a_while);
  for (const char* later : {"type b", "type c", "type d"}) {
    EXPECT_FALSE(logged(later)) << later << " ran beside the held insertion";
  }
  finish();
  EXPECT_LT(position("type a"), position("type b"));
  EXPECT_LT(position("type b"), position("type c"));
  EXPECT_LT(position("type c"), position("type d"));
  EXPECT_LT(position("type d"), desktop.log().size());
}

// A panel opened at this point would take the focus and with it the rest of the keys. Each way of
// opening is therefore put off until the insertion ends, and then shows, focuses and reports the
// panel in that order.
TEST_F(InsertionRace, AnOpeningDuringAnInsertionWaitsUntilTheTextIsIn) {
  struct Case {
    const char* what;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"the hotkey", [&] { desktop.press_hotkey(); }},
      {"a tray click",
       [&] {
         desktop.click_tray({platform::TrayEvent::Kind::click, platform::MouseButton::left,
                             platform::ButtonState::down});
       }},
      {"Open picker", [&] { desktop.choose_menu_item("open"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_panel();
    hold_at("type é");
    pick("é");
    wait_logged("type é");
    c.open();
    // Gives a wrongly immediate opening its chance to happen before the panel is checked.
    desktop.run_pending();
    EXPECT_FALSE(desktop.recorded_panel().visible) << "opened while the text was still being typed";
    EXPECT_FALSE(logged("focus"));
    finish();
    EXPECT_TRUE(desktop.recorded_panel().visible);
    EXPECT_TRUE(desktop.recorded_panel().focused);
    EXPECT_LT(position("type é"), position("focus"));
    EXPECT_LT(position("focus"), position("emit panel-opened null"));
    EXPECT_LT(position("emit panel-opened null"), desktop.log().size());
    // Leaves the panel hidden, so that the next row's hotkey press opens it again.
    ASSERT_TRUE(call("close").ok);
  }
}

// The first press leaves an opening waiting behind the insertion and the second withdraws it, just
// as a second press would close an open panel. After the insertion nothing may appear.
TEST_F(InsertionRace, ASecondHotkeyPressCancelsAWaitingOpening) {
  open_panel();
  hold_at("type é");
  pick("é");
  wait_logged("type é");
  desktop.press_hotkey();
  desktop.press_hotkey();
  finish();
  EXPECT_FALSE(desktop.recorded_panel().visible);
  EXPECT_FALSE(logged("emit panel-opened null"));
}

// Keys sent while the user still holds a modifier would arrive as shortcuts, and keys sent while
// the panel has the focus would miss the target. Each row keeps one such condition up for longer
// than the usual 90 ms delay and then ends it.
TEST_F(InsertionRace, KeysWaitWhileTheHotkeyOrAModifierIsHeldOrTheFocusIsOnThePanel) {
  struct Case {
    const char* what;
    std::function<void()> hold;
    std::function<void()> let_go;
  };
  const Case cases[] = {
      // The press opens the panel; the pick hides it while the keys are still down.
      {"the hotkey", [&] { desktop.send_hotkey(platform::HotkeyState::pressed); },
       [&] { desktop.send_hotkey(platform::HotkeyState::released); }},
      // Control of the hotkey still down after its letter came up.
      {"Control", [&] {
         desktop.press_hotkey();
         desktop.hold_modifier_keys(true);
       },
       [&] { desktop.hold_modifier_keys(false); }},
      // The focus on the hidden panel's frame until a busy window manager gives it on.
      {"the focus", [&] {
         desktop.press_hotkey();
         desktop.keep_focus_on_panel(-1);
       },
       [&] { desktop.keep_focus_on_panel(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.clear_log();
    c.hold();
    ASSERT_TRUE(desktop.recorded_panel().visible);
    pick("é");
    std::this_thread::sleep_for(a_while);
    // The marker goes into the log before the condition ends; recorded afterwards, it could lose
    // the race against the typing it allows.
    desktop.record("let go");
    c.let_go();
    finish();
    ASSERT_TRUE(logged("type é"));
    EXPECT_LT(position("let go"), position("type é"));
  }
}

// The target is remembered when the panel opens from hidden. Showing an open panel again must not
// replace it, because the focus is then on the panel itself.
TEST_F(InsertionRace, APickGoesToTheWindowThePanelWasOpenedOver) {
  desktop.set_focus(on_window(target_window));
  desktop.press_hotkey();
  // Opened again over itself (a tray click while it is open): still the first window.
  desktop.set_focus(on_panel());
  desktop.click_tray({platform::TrayEvent::Kind::click, platform::MouseButton::left,
                      platform::ButtonState::down});
  ASSERT_TRUE(desktop.recorded_panel().visible);
  desktop.clear_log();
  desktop.set_focus(on_window(target_window));
  // The other application comes before the target on purpose: had the second opening lost the
  // target, any window but the panel would do and typing would start at the second question
  // instead of the third.
  desktop.script_focus({on_panel(), on_window(other_application), on_window(target_window)});
  const int asked = desktop.focus_questions();
  pick("é");
  finish();
  EXPECT_TRUE(logged("type é"));
  EXPECT_EQ(desktop.focus_questions() - asked, 3) << "typed before the target had the focus";

  // Opened over no window at all: any window but the panel will do.
  desktop.set_focus(FocusState{FocusHolder::nobody, std::nullopt, true});
  open_panel();
  // With no target remembered, this window is acceptable although the panel was not opened over
  // it.
  desktop.set_focus(on_window(other_application));
  pick("ß");
  finish();
  EXPECT_TRUE(logged("type ß"));
}

// The copy has to wait its turn behind the pick. The pick writes é only once its wait for the
// focus has run out, so a copy done at once would be overwritten by the older text.
TEST_F(InsertionRace, ACopyQueuedAfterAPickThatCouldNotBeTypedStaysOnTheClipboard) {
  desktop.set_focus(on_window(target_window));
  open_panel();
  // Keeps the focus on the panel for the whole pick, which is what makes it fail and fall back to
  // the clipboard.
  desktop.set_focus(on_panel());
  ::testing::internal::CaptureStderr();
  pick("é");
  ASSERT_TRUE(call("copy", R"({"ch":"ß"})").ok);
  finish();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "charvex: insert failed: the focus did not come back; é is on the clipboard\n");
  ASSERT_TRUE(logged("clipboard_write é"));
  EXPECT_LT(position("clipboard_write é"), position("clipboard_write ß"));
  EXPECT_EQ(desktop.clipboard_text(), "ß");
}

// Quitting is put off while a text is half typed. After the release the insertion ends normally,
// so nothing is reported and the program still ends with status 0.
TEST_F(InsertionRace, QuitLetsTheRunningInsertionFinishFirst) {
  // The bound is another test's; here the insertion must end before quit, however slowly
  // a sanitizer on a busy machine lets this thread get from the menu to the release.
  app.quit_wait_limit = std::chrono::minutes(1);
  hold_at("type é");
  pick("é");
  wait_logged("type é");
  desktop.choose_menu_item("quit");
  desktop.run_pending();
  EXPECT_EQ(desktop.quit_status(), std::nullopt) << "quit while the text was being typed";
  ::testing::internal::CaptureStderr();
  finish();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(desktop.quit_status(), 0);
  EXPECT_LT(position("type é"), position("quit 0"));
  // Shows that "quit 0" is really in the log, since the comparison above would also hold without
  // it.
  EXPECT_LT(position("quit 0"), desktop.log().size());
}

// Both picks are reported, the held one and the one queued behind it, so the same line is expected
// twice. Lost insertions do not change the exit status. The gate stays closed until TearDown(), so
// quitting cannot owe its end to a finished insertion.
TEST_F(InsertionRace, QuitWaitsABoundedWhileAndReportsWhatDidNotEnd) {
  hold_at("type é");
  pick("é");
  pick("x");  // queued behind the held one
  wait_logged("type é");
  ::testing::internal::CaptureStderr();
  desktop.choose_menu_item("quit");
  // The insertions stay held: only the bound lets the program end.
  while (!desktop.quit_status()) {
    // The wait on the quit limit moves on only while the desktop's pending work is run, so the
    // loop has to keep running it.
    desktop.run_pending();
    std::this_thread::sleep_for(1ms);
  }
  const std::string reported = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reported,
            "charvex: insert failed: the program quit before the text was inserted\n"
            "charvex: insert failed: the program quit before the text was inserted\n");
  EXPECT_EQ(desktop.quit_status(), 0);
}

// The worker's own thread_local objects go when its thread ends, so they tell whether
// finish() has waited for the thread itself, not only for the jobs.
std::atomic<int> g_worker_threads_ended{0};
// Counts in its destructor, which for a thread_local object runs as its thread ends, after the job
// itself has returned.
struct AtThreadEnd {
  ~AtThreadEnd() { g_worker_threads_ended.fetch_add(1); }
};

// Each round uses two workers and the counter is never reset between rounds, so it has to read 2
// after the first round and 20 after the tenth. Repeating makes it likelier that a finish() which
// returns too early is caught.
TEST(InsertionQueue, FinishReturnsOnceEveryWorkerThreadHasEnded) {
  g_worker_threads_ended = 0;
  for (int round = 1; round <= 10; ++round) {
    InsertionQueue queue;
    // Two bursts: the second push starts a new worker, which joins the first.
    for (int burst = 0; burst < 2; ++burst) {
      queue.push([] {
        // Initialised when a worker first passes here, so each worker thread owns one mark however
        // many jobs it runs.
        thread_local AtThreadEnd mark;
        (void)mark;
      });
      // Lets the first worker run out of jobs, so that the second push needs a new one instead of
      // handing its job to the old.
      queue.wait_until_idle();
    }
    queue.finish();
    // Read straight after finish() with no pause, because a pause would hide a thread that was
    // still ending.
    EXPECT_EQ(g_worker_threads_ended.load(), 2 * round) << "round " << round;
  }
}

// finish() has to return even though a job is blocked, as quitting relies on it once the wait
// limit has passed. The queue still counts as busy until the job ends.
TEST(InsertionQueue, FinishLeavesAJobThatStillRunsAndReturnsAtOnce) {
  InsertionQueue queue;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started = false;
  queue.push([released, &started] {
    started = true;
    released.wait();
  });
  while (!started) std::this_thread::sleep_for(1ms);
  // Were finish() to wait for the job, it would wait for ever: the job waits for the test.
  auto finished = std::async(std::launch::async, [&queue] { queue.finish(); });
  // The bound turns a finish() that blocks into a failed check instead of a test that never ends.
  const bool returned = finished.wait_for(30s) == std::future_status::ready;
  EXPECT_TRUE(returned) << "finish waited for the running job";
  EXPECT_TRUE(queue.busy());
  // Releases the job before waiting for the other thread; if finish() did block on the job, the
  // opposite order would never end.
  release.set_value();
  finished.wait();
  // The job uses the local flag by reference, so it has to be over before the test returns.
  queue.wait_until_idle();
  EXPECT_FALSE(queue.busy());
}

}  // namespace
}  // namespace charvex::testing
