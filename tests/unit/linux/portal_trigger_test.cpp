/*
 * Checks what is handed to the desktop portals: the trigger string for a hotkey and the keysyms
 * for typed text. Accelerators go through read_accelerator first, so those cases cover the parser
 * and portal_trigger together. A further test walks the key table and looks each name up in the X
 * headers installed on the system. The typing half feeds UTF-8 to portal_keysyms and expects one
 * keysym per character, or an error for malformed text.
 */
#include "platform/linux/portal.trigger.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace charvex::linux_desktop {
namespace {

// The accelerator may list its modifiers in any order and the letter in either case; the expected
// trigger has one fixed form, so "Alt+Ctrl+u" and "Ctrl+Alt+U" both give "CTRL+ALT+U".
struct TriggerCase {
  const char* accelerator;
  const char* expected;
};

// The portals' shortcut form: the modifiers CTRL, ALT, SHIFT, LOGO in that order, then an
// XKB keysym name (xkbcommon-keysyms.h).
const std::vector<TriggerCase> trigger_cases = {
    {"Ctrl+Alt+U", "CTRL+ALT+U"},
    {"Alt+Ctrl+u", "CTRL+ALT+U"},
    {"Super+Shift+Ctrl+Alt+Z", "CTRL+ALT+SHIFT+LOGO+Z"},
    {"Super+A", "LOGO+A"},
    {"F5", "F5"},
    {"Ctrl+F24", "CTRL+F24"},
    {"Ctrl+Alt+0", "CTRL+ALT+0"},
    {"Ctrl+Alt+9", "CTRL+ALT+9"},
    {"Ctrl+Numpad7", "CTRL+KP_7"},
    {"Ctrl+NumpadAdd", "CTRL+KP_Add"},
    {"Ctrl+Alt+Space", "CTRL+ALT+space"},
    {"Ctrl+Alt+Enter", "CTRL+ALT+Return"},
    {"Ctrl+Alt+PageUp", "CTRL+ALT+Page_Up"},
    {"Ctrl+Alt+ArrowLeft", "CTRL+ALT+Left"},
    {"Ctrl+Alt+Backquote", "CTRL+ALT+grave"},
    {"Ctrl+Alt+Quote", "CTRL+ALT+apostrophe"},
    {"Ctrl+Alt+BracketLeft", "CTRL+ALT+bracketleft"},
    {"Ctrl+Alt+Delete", "CTRL+ALT+Delete"},
    {"Ctrl+AudioVolumeUp", "CTRL+XF86AudioRaiseVolume"},
    {"Ctrl+Alt+Ö", "CTRL+ALT+U00F6"},
    {"Ctrl+Alt+Plus", "CTRL+ALT+U002B"},
    {"Ctrl+Alt+€", "CTRL+ALT+U20AC"},
};

TEST(PortalTrigger, NamesTheCombinationInThePortalsShortcutForm) {
  for (const TriggerCase& c : trigger_cases) {
    Result<KeyCombination> combination = read_accelerator(c.accelerator);
    ASSERT_TRUE(combination) << c.accelerator << ": " << combination.error();
    EXPECT_EQ(portal_trigger(*combination), c.expected) << c.accelerator;
  }
}

// The keysym names that X11/keysymdef.h and XF86keysym.h define (XK_grave is "grave",
// XF86XK_AudioPlay is "XF86AudioPlay"): the names XKB's lookup knows.
std::set<std::string> defined_keysym_names() {
  std::set<std::string> names;
  const std::filesystem::path keysymdef = CHARVEX_KEYSYMDEF_H;
  // The first group is empty for a plain XK_ name, so joining both groups gives "grave" for
  // XK_grave and "XF86AudioPlay" for XF86XK_AudioPlay.
  const std::regex define(R"(^#define (XF86)?XK_([A-Za-z0-9_]+)\s)");
  for (const auto& header : {keysymdef, keysymdef.parent_path() / "XF86keysym.h"}) {
    std::ifstream in(header);
    // ASSERT_TRUE cannot be used in a function that returns a value; the size check in the test
    // stops it when the headers gave too little.
    EXPECT_TRUE(in) << header;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
      if (std::regex_search(line, match, define)) names.insert(match[1].str() + match[2].str());
    }
  }
  return names;
}

TEST(PortalTrigger, EveryKeyOfTheTableIsNamedByAKeysymThatXkbKnows) {
  const std::set<std::string> names = defined_keysym_names();
  ASSERT_GT(names.size(), 1000u);
  // Key::symbol ends the walk and is left out, since its name comes from the character and not
  // from the key. The walk relies on the enumerators from Key::a up to it having consecutive
  // values.
  for (auto key = static_cast<unsigned>(Key::a); key < static_cast<unsigned>(Key::symbol);
       ++key) {
    // Without modifiers the trigger is the bare key name, which can be looked up as it is.
    const KeyCombination combination{0, static_cast<Key>(key), 0};
    const std::string name = portal_trigger(combination);
    EXPECT_TRUE(names.contains(name))
        << key_display_name(static_cast<Key>(key)) << " is named " << name;
  }
}

struct KeysymCase {
  const char* what;
  std::string text;
  std::vector<KeySym> expected;
};

// Beyond Latin-1 the keysym is 0x1000000 plus the code point, so U+2603 gives 0x1002603.
const std::vector<KeysymCase> keysym_cases = {
    {"ASCII letters are their own keysyms", "ab", {0x61, 0x62}},
    {"Latin-1 letters too", "\u00e9\u00ff", {0xe9, 0xff}},
    {"the no-break space", "\u00a0", {0xa0}},
    {"beyond Latin-1, the Unicode keysym", "\u0101\u2603", {0x1000101, 0x1002603}},
    {"the euro sign", "\u20ac", {0x10020ac}},
    {"astral characters whole, not as surrogates", "\U0001F600\U00010348",
     {0x101f600, 0x1010348}},
    {"a line end is the Return key", "a\nb", {0x61, 0xff0d, 0x62}},
    {"a tab is the Tab key", "\t", {0xff09}},
    {"nothing for no text", "", {}},
};

TEST(PortalTrigger, ChoosesOneKeysymPerCharacter) {
  for (const KeysymCase& c : keysym_cases) {
    Result<std::vector<KeySym>> keysyms = portal_keysyms(c.text);
    ASSERT_TRUE(keysyms) << c.what << ": " << keysyms.error();
    EXPECT_EQ(*keysyms, c.expected) << c.what;
  }
}

TEST(PortalTrigger, RefusesTextThatIsNotUtf8) {
  // In order: a byte that UTF-8 never uses, the surrogate U+D800 in encoded form, a lead byte
  // without its continuation, and U+110000, one past the last code point.
  const std::vector<std::string> bad = {"a\xff", "\xed\xa0\x80", "\xc3", "\xf4\x90\x80\x80"};
  for (const std::string& text : bad) {
    Result<std::vector<KeySym>> keysyms = portal_keysyms(text);
    // PrintToString escapes the bytes, which keeps the failure message readable.
    EXPECT_FALSE(keysyms) << "accepted " << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace charvex::linux_desktop
