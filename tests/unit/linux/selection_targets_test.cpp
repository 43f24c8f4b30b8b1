/*
 * Checks which of the targets offered by a selection's owner are worth saving, and in what order.
 * targets_to_save gets the offered names and returns a filtered, reordered list, which is compared
 * whole, so both order and count matter.
 */
#include "platform/linux/selection_targets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace charvex::linux_desktop {
namespace {

using Targets = std::vector<std::string>;

// Text targets, text/html and text/uri-list among them, move ahead of the others, and each group
// keeps the owner's order: image/png, text/html, UTF8_STRING, image/bmp becomes text/html,
// UTF8_STRING, image/png, image/bmp. Repeats and empty names drop out.
TEST(SelectionTargets, TextFirstThenTheRestWithoutTheRequests) {
  struct Case {
    const char* what;
    Targets offered;
    Targets expected;
  };
  const Case cases[] = {
      // What xclip -t image/png offers.
      {"a picture alone", {"TARGETS", "image/png"}, {"image/png"}},
      // What a GTK program that copies text offers (gtk_target_list_add_text_targets).
      {"GTK's text targets", {"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "UTF8_STRING",
        "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8", "text/plain"},
       {"UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8", "text/plain"}},
      {"formatted text before a picture, whatever the owner's order",
       {"TARGETS", "image/png", "text/html", "UTF8_STRING", "image/bmp"},
       {"text/html", "UTF8_STRING", "image/png", "image/bmp"}},
      {"a file manager's copy", {"TARGETS", "x-special/gnome-copied-files", "text/uri-list"},
       {"text/uri-list", "x-special/gnome-copied-files"}},
      {"DELETE and the insert requests are never asked for",
       {"DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "STRING"}, {"STRING"}},
      {"each target once", {"STRING", "image/png", "STRING", "image/png", ""}, {"STRING", "image/png"}},
      {"nothing offered", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(targets_to_save(c.offered), c.expected);
  }
}

}  // namespace
}  // namespace charvex::linux_desktop
