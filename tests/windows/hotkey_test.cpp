// RegisterHotKey through the facility: refusals, the virtual-key table, and the presses
// and releases that synthesised key events make of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/accelerator.hpp"
#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.hotkey.hpp"
#include "win32_fixture.hpp"

namespace charvex::windows_desktop {
namespace {

using platform::HotkeyState;

// Registers combinations through Win32Hotkeys, sends real key events and compares the states
// reported back. A Recorder owns one facility and collects its callbacks in a vector; messages are
// pumped between the keys and the comparison so that reports can arrive. The tables cover key
// codes, symbols looked up on the layout and press sequences. Text that does not parse fails the
// test here but still yields an empty combination, so the test runs on.
KeyCombination combination(const char* text) {
  auto read = read_accelerator(text);
  EXPECT_TRUE(read) << text;
  return read ? *read : KeyCombination{};
}

// The callback captures this, so a Recorder must stay where it was built: a moved one would leave
// the callback writing to the old object. The facility is declared after the vector and so
// destroyed before it.
struct Recorder {
  std::vector<HotkeyState> states;
  std::unique_ptr<Win32Hotkeys> facility;
  Recorder() {
    auto made = Win32Hotkeys::create([this](HotkeyState state) { states.push_back(state); });
    EXPECT_TRUE(made) << (made ? "" : made.error());
    if (made) facility = std::move(*made);
  }
};

TEST(Win32Hotkeys, RefusesACombinationThatIsAlreadyRegisteredAsTaken) {
  Recorder first;
  Recorder second;
  const KeyCombination ctrl_alt_u = combination("Ctrl+Alt+U");
  ASSERT_TRUE(first.facility->register_hotkey(ctrl_alt_u));
  const Status refused = second.facility->register_hotkey(ctrl_alt_u);
  ASSERT_FALSE(refused);
  // Compared with the exact text, so that a refusal for some other reason does not pass as
  // "taken".
  EXPECT_EQ(refused.error(), hotkey_taken_text);
  // Registering again where it is held changes nothing and succeeds.
  EXPECT_TRUE(first.facility->register_hotkey(ctrl_alt_u));
  // Once let go, the other one may have it.
  EXPECT_TRUE(first.facility->unregister_hotkey(ctrl_alt_u));
  EXPECT_TRUE(second.facility->register_hotkey(ctrl_alt_u));
  // The second facility holds the combination now, so the first has nothing to let go and must
  // report failure.
  EXPECT_FALSE(first.facility->unregister_hotkey(ctrl_alt_u));
  EXPECT_TRUE(second.facility->unregister_hotkey(ctrl_alt_u));
}

struct KeyCase {
  Key key;
  UINT virtual_key;  // from the virtual-key code table of the Win32 documentation
};

// Runs of keys are sampled at their ends, where a wrong base or a gap would show: a is 0x41 and z
// 25 further at 0x5A, f1 is 0x70 and f24 23 further at 0x87.
const KeyCase key_cases[] = {
    {Key::a, 0x41},         {Key::z, 0x5A},          {Key::digit0, 0x30},
    {Key::digit9, 0x39},    {Key::backquote, 0xC0},  {Key::backslash, 0xDC},
    {Key::bracket_left, 0xDB}, {Key::bracket_right, 0xDD}, {Key::comma, 0xBC},
    {Key::equal, 0xBB},     {Key::minus, 0xBD},      {Key::period, 0xBE},
    {Key::quote, 0xDE},     {Key::semicolon, 0xBA},  {Key::slash, 0xBF},
    {Key::backspace, 0x08}, {Key::enter, 0x0D},      {Key::space, 0x20},
    {Key::tab, 0x09},       {Key::del, 0x2E},        {Key::insert, 0x2D},
    {Key::home, 0x24},      {Key::end, 0x23},        {Key::page_up, 0x21},
    {Key::page_down, 0x22}, {Key::arrow_up, 0x26},   {Key::arrow_down, 0x28},
    {Key::arrow_left, 0x25}, {Key::arrow_right, 0x27}, {Key::caps_lock, 0x14},
    {Key::num_lock, 0x90},  {Key::scroll_lock, 0x91}, {Key::print_screen, 0x2C},
    {Key::pause, 0x13},     {Key::escape, 0x1B},     {Key::numpad0, 0x60},
    {Key::numpad9, 0x69},   {Key::numpad_add, 0x6B}, {Key::numpad_subtract, 0x6D},
    {Key::numpad_multiply, 0x6A}, {Key::numpad_divide, 0x6F}, {Key::numpad_decimal, 0x6E},
    {Key::f1, 0x70},        {Key::f12, 0x7B},        {Key::f24, 0x87},
    {Key::volume_up, 0xAF}, {Key::volume_down, 0xAE}, {Key::volume_mute, 0xAD},
    {Key::media_play_pause, 0xB3}, {Key::media_stop, 0xB2}, {Key::media_track_next, 0xB0},
    {Key::media_track_previous, 0xB1},
};

TEST(Win32Hotkeys, MapsEveryKeyToItsDocumentedVirtualKeyCode) {
  for (const KeyCase& c : key_cases)
    EXPECT_EQ(virtual_key_of(c.key), c.virtual_key) << key_display_name(c.key);
}

struct SymbolCase {
  const char* what;
  const char* text;
  UINT virtual_key;  // 0: no key types it unshifted on the us layout the tests run with
};

// Keys named by the character they type, as the settings view names them, on a us layout.
const SymbolCase symbol_cases[] = {
    {"a character that only Shift types names no key", "Ctrl+Alt+#", 0},
    {"a letter that the layout lacks names no key", "Ctrl+Alt+\u00D6", 0},
    {"a character beyond the basic plane names no key", "Ctrl+Alt+\U0001F600", 0},
    {"a letter named by the table keeps its key", "Ctrl+Alt+U", 'U'},
};

TEST(Win32Hotkeys, FindsTheKeyThatTypesASymbolUnshiftedOrRefusesIt) {
  Recorder recorder;
  for (const SymbolCase& c : symbol_cases) {
    // The text has to parse even when the layout has no such key, so the refusal below comes from
    // the layout lookup and not from the reader.
    const KeyCombination wanted = combination(c.text);
    EXPECT_EQ(virtual_key_for(wanted), c.virtual_key) << c.what;
    // Ctrl+Alt+U has a key and would not be refused for the layout, so only the cases with 0 go
    // on.
    if (c.virtual_key != 0) continue;
    const Status refused = recorder.facility->register_hotkey(wanted);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_NE(refused.error().find("is not on the current keyboard layout"), std::string::npos)
        << c.what << ": " << refused.error();
  }
}

struct KeyStep {
  WORD virtual_key;
  bool down;
};

struct PressCase {
  const char* what;
  std::vector<KeyStep> steps;
  std::vector<HotkeyState> expected;
};

constexpr WORD ctrl = VK_CONTROL;
constexpr WORD alt = VK_MENU;
constexpr WORD u = 'U';
constexpr auto P = HotkeyState::pressed;
constexpr auto R = HotkeyState::released;

// Every case ends with all its keys up, since a modifier left down would leak into the next one.
// In the held case four downs and one up of U still give one P and one R; in the last case the
// release is expected although Alt and Ctrl went up before U.
const PressCase press_cases[] = {
    {"another combination", {{ctrl, true}, {u, true}, {u, false}, {ctrl, false}}, {}},
    {"one tap", {{ctrl, true}, {alt, true}, {u, true}, {u, false}, {alt, false}, {ctrl, false}},
     {P, R}},
    {"held with the keyboard's repeats",
     {{ctrl, true}, {alt, true}, {u, true}, {u, true}, {u, true}, {u, true}, {u, false},
      {alt, false}, {ctrl, false}},
     {P, R}},
    {"two taps without letting go of the modifiers",
     {{ctrl, true}, {alt, true}, {u, true}, {u, false}, {u, true}, {u, false}, {alt, false},
      {ctrl, false}},
     {P, R, P, R}},
    {"modifiers let go before the key",
     {{ctrl, true}, {alt, true}, {u, true}, {alt, false}, {ctrl, false}, {u, false}}, {P, R}},
};

void send_key(KeyStep step) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = step.virtual_key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(step.virtual_key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = step.down ? 0U : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
}

TEST(Win32Hotkeys, ReportsOnePressAndOneReleasePerTapWhateverTheRepeats) {
  testing::TextTarget target;  // somewhere for the keys to go that does nothing with them
  Recorder recorder;
  const KeyCombination ctrl_alt_u = combination("Ctrl+Alt+U");
  ASSERT_TRUE(recorder.facility->register_hotkey(ctrl_alt_u));
  for (const PressCase& c : press_cases) {
    // One recorder serves all cases, so the states of the case before must go first.
    recorder.states.clear();
    // Keys go out singly with pumping after each, so that a press can be handled before its
    // release is sent.
    for (const KeyStep& step : c.steps) {
      send_key(step);
      testing::pump_for(std::chrono::milliseconds(80));
    }
    // Ends as soon as enough states are in. With nothing expected the size test would hold at
    // once, so the second condition makes that case wait the full 500 ms for a press that should
    // not come.
    testing::pump_until([&] { return recorder.states.size() >= c.expected.size() && !c.expected.empty(); },
                        std::chrono::milliseconds(500));
    // Leaves time for a surplus report: without it a third state after P, R could arrive unseen.
    testing::pump_for(std::chrono::milliseconds(150));
    EXPECT_EQ(recorder.states, c.expected) << c.what;
  }
  EXPECT_TRUE(recorder.facility->unregister_hotkey(ctrl_alt_u));
}

}  // namespace
}  // namespace charvex::windows_desktop
