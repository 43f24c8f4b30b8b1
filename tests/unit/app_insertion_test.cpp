// Typing and pasting a picked text, over the recording desktop.
#include "app/insertion.hpp"

#include <algorithm>

#include "app_fixture.hpp"

namespace charvex::testing {
namespace {

using Log = std::vector<std::string>;

class Insertion : public ::testing::Test {
 protected:
  InsertionRequest request(std::string text, std::string mode, bool pinned = true,
                           bool keep = false) {
    return {state, std::move(text), std::move(mode), pinned, keep};
  }

  // Runs one insertion and returns what it wrote to the standard error stream.
  std::string run(const InsertionRequest& r) {
    ::testing::internal::CaptureStderr();
    insert_text(r);
    desktop.run_until_idle();
    return ::testing::internal::GetCapturedStderr();
  }

  platform::RecordingDesktop desktop;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(desktop);
};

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

TEST_F(Insertion, PastePutsThePreviousTextBack) {
  desktop.set_clipboard_text("previous");
  EXPECT_EQ(run(request("😀", "paste")), "");
  EXPECT_EQ(desktop.log(), (Log{"clipboard_read", "clipboard_write 😀", "key control press",
                                "key v click", "key control release", "clipboard_write previous"}));
  EXPECT_EQ(desktop.clipboard_text(), "previous");
}

TEST_F(Insertion, PasteWithoutPreviousTextLeavesTheInsertedOne) {
  desktop.set_clipboard_text(std::nullopt);
  run(request("é", "paste"));
  EXPECT_EQ(desktop.clipboard_text(), "é");
  EXPECT_EQ(desktop.log().back(), "key control release");
}

TEST_F(Insertion, FailuresGoToStandardErrorAndStopTheMode) {
  desktop.set_clipboard_text("previous");
  desktop.fail_clipboard_write("the clipboard is locked");
  EXPECT_EQ(run(request("é", "paste")), "charvex: insert failed: the clipboard is locked\n");
  EXPECT_EQ(desktop.log(), (Log{"clipboard_read", "clipboard_write é"}));
}

TEST_F(Insertion, AFailedKeyEventLeavesTheInsertedTextOnTheClipboard) {
  desktop.set_clipboard_text("previous");
  desktop.fail_synthesiser("not all input events were sent");
  EXPECT_EQ(run(request("é", "paste")), "charvex: insert failed: not all input events were sent\n");
  EXPECT_EQ(desktop.clipboard_text(), "é");

  EXPECT_EQ(run(request("é", "type")), "charvex: insert failed: not all input events were sent\n");
}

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

}  // namespace
}  // namespace charvex::testing
