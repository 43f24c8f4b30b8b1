// Which keys paste where: the terminals' own documented paste keys, by the WM_CLASS (or
// Windows class) their windows carry.
#include "app/paste_keys.hpp"

#include <gtest/gtest.h>

namespace charvex::testing {
namespace {

using platform::WindowClass;

// The second name of the pair, the class, has to be enough: an xterm started with -name reports
// "logs" as its first name and still gets Shift+Insert. Names must match as a whole, since
// "xterm-notes" is an ordinary window and gets Ctrl+V. Windows has a class name only, so those
// rows leave the first name empty.
TEST(PasteKeys, TerminalsGetTheirOwnPasteKeyAndEveryOtherWindowCtrlV) {
  struct Case {
    const char* what;
    // Empty when no window has the focus, which is a different input from a window whose two names
    // are empty. Both fall back to Ctrl+V.
    std::optional<WindowClass> window;
    // Ctrl+V is the fallback, so a terminal missing from the lookup shows up here as ctrl_v in
    // place of its own key. The rows of ordinary windows guard the other direction, a match that
    // is too wide.
    PasteKeys expected;
  };
  const Case cases[] = {
      // X terminals without a clipboard paste key paste PRIMARY with Shift+Insert.
      {"xterm", WindowClass{"xterm", "XTerm"}, PasteKeys::shift_insert},
      {"uxterm", WindowClass{"uxterm", "UXTerm"}, PasteKeys::shift_insert},
      {"xterm started with -name", WindowClass{"logs", "XTerm"}, PasteKeys::shift_insert},
      {"rxvt-unicode", WindowClass{"urxvt", "URxvt"}, PasteKeys::shift_insert},
      {"Eterm", WindowClass{"Eterm", "Eterm"}, PasteKeys::shift_insert},
      // VTE terminals.
      {"gnome-terminal", WindowClass{"gnome-terminal-server", "Gnome-terminal"}, PasteKeys::ctrl_shift_v},
      {"xfce4-terminal", WindowClass{"xfce4-terminal", "Xfce4-terminal"}, PasteKeys::ctrl_shift_v},
      {"lxterminal", WindowClass{"lxterminal", "Lxterminal"}, PasteKeys::ctrl_shift_v},
      {"sakura", WindowClass{"sakura", "Sakura"}, PasteKeys::ctrl_shift_v},
      {"terminator", WindowClass{"terminator", "Terminator"}, PasteKeys::ctrl_shift_v},
      {"tilix", WindowClass{"tilix", "Tilix"}, PasteKeys::ctrl_shift_v},
      {"mate-terminal", WindowClass{"mate-terminal", "Mate-terminal"}, PasteKeys::ctrl_shift_v},
      // Qt terminals.
      {"konsole", WindowClass{"konsole", "konsole"}, PasteKeys::ctrl_shift_v},
      {"qterminal", WindowClass{"qterminal", "qterminal"}, PasteKeys::ctrl_shift_v},
      // Others.
      {"kitty", WindowClass{"kitty", "kitty"}, PasteKeys::ctrl_shift_v},
      {"alacritty", WindowClass{"Alacritty", "Alacritty"}, PasteKeys::ctrl_shift_v},
      {"st", WindowClass{"st-256color", "St"}, PasteKeys::ctrl_shift_v},
      {"wezterm", WindowClass{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"}, PasteKeys::ctrl_shift_v},
      {"foot", WindowClass{"foot", "foot"}, PasteKeys::ctrl_shift_v},
      // Windows: the console pastes with Ctrl+V, mintty and PuTTY with Shift+Insert.
      {"the Windows console", WindowClass{"", "ConsoleWindowClass"}, PasteKeys::ctrl_v},
      {"Windows Terminal", WindowClass{"", "CASCADIA_HOSTING_WINDOW_CLASS"}, PasteKeys::ctrl_v},
      {"mintty", WindowClass{"", "mintty"}, PasteKeys::shift_insert},
      {"PuTTY", WindowClass{"", "PuTTY"}, PasteKeys::shift_insert},
      // Everything else.
      {"a text editor", WindowClass{"gedit", "Gedit"}, PasteKeys::ctrl_v},
      {"a browser", WindowClass{"Navigator", "firefox"}, PasteKeys::ctrl_v},
      {"a GTK entry", WindowClass{"gtk_entry_target.py", "Gtk_entry_target.py"}, PasteKeys::ctrl_v},
      {"a name holding a terminal's name", WindowClass{"xterm-notes", "Xterm-notes"}, PasteKeys::ctrl_v},
      {"a class without names", WindowClass{"", ""}, PasteKeys::ctrl_v},
      {"no focused window", std::nullopt, PasteKeys::ctrl_v},
  };
  // A failing row does not stop the loop, so one run shows every terminal whose key is wrong.
  for (const Case& c : cases) {
    // Adds the row's name to whatever fails inside this pass, as the expectation below does not
    // print it.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(paste_keys_for(c.window), c.expected);
  }
}

}  // namespace
}  // namespace charvex::testing
