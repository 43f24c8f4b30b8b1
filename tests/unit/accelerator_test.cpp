/*
 * Checks reading a hotkey text into a KeyCombination, writing one back as text, and judging
 * whether a combination is fit for a system-wide grab. Tables hold the inputs with their expected
 * results, and the tests walk them, putting the case's own words into the failure message. The
 * accepted key names are written out by hand and completed by every_key_name, so they do not
 * depend on the parser's own table. The round-trip test joins the two directions: what
 * accelerator_text writes, read_accelerator must read back to an equal value.
 */
#include "core/accelerator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace charvex {
namespace {

// Modifiers as bits of one mask, so that ctrl | alt in the tables compares directly with
// KeyCombination::modifiers. A mask keeps neither order nor count, which is why Ctrl+Ctrl+U
// expects just ctrl.
constexpr std::uint8_t alt = static_cast<std::uint8_t>(Modifier::alt);
constexpr std::uint8_t ctrl = static_cast<std::uint8_t>(Modifier::control);
constexpr std::uint8_t shift = static_cast<std::uint8_t>(Modifier::shift);
constexpr std::uint8_t super = static_cast<std::uint8_t>(Modifier::super);

// The last three are failures, which read_accelerator reports as a text, so the test knows them by
// what that text quotes: the offending token for unrecognised, the whole input for the other two.
enum class Outcome { combination, empty_token, format, unrecognised };

// The default initialisers let a row stop after its outcome; an unrecognised row has to pass {}
// for the unused combination to reach named_token.
struct ReadCase {
  const char* what;
  std::string text;
  Outcome outcome;
  KeyCombination expected{};    // for Outcome::combination
  std::string named_token{};    // for Outcome::unrecognised: the token the error names
};

// The failing rows also fix which error wins. An empty part comes first, so "U++Ctrl" is
// empty_token although something follows its key. The place of a token counts before its meaning,
// so "Ctrl+U+Nonsense" is a format error and not an unknown word. A text without a plus sign is
// read as a key alone and untrimmed: "Ctrl" is unrecognised where "Ctrl+Alt" is a format error,
// and " U" fails where "Ctrl + Alt + U" is read.
const std::vector<ReadCase> read_cases = {
    {"reads the default hotkey", "Ctrl+Alt+U", Outcome::combination, {ctrl | alt, Key::u}},
    {"ignores case", "ctrl+alt+u", Outcome::combination, {ctrl | alt, Key::u}},
    {"trims spaces around the plus signs", "Ctrl + Alt + U", Outcome::combination,
     {ctrl | alt, Key::u}},
    {"trims tabs and no-break spaces", "\tCtrl\u00A0+ Alt+U\n", Outcome::combination,
     {ctrl | alt, Key::u}},
    {"takes the modifiers in any order", "Alt+Ctrl+U", Outcome::combination,
     {ctrl | alt, Key::u}},
    {"reads Super as the Windows key", "Super+Space", Outcome::combination,
     {super, Key::space}},
    {"reads CmdOrCtrl as Control", "CmdOrCtrl+K", Outcome::combination, {ctrl, Key::k}},
    {"reads Option as Alt and Command as the Windows key", "option+command+F1",
     Outcome::combination, {alt | super, Key::f1}},
    {"reads the other Control words", "CommandOrControl+CmdOrControl+CommandOrCtrl+Control+A",
     Outcome::combination, {ctrl, Key::a}},
    {"reads Cmd as the Windows key", "Cmd+Shift+B", Outcome::combination,
     {super | shift, Key::b}},
    {"allows a modifier twice", "Ctrl+Ctrl+U", Outcome::combination, {ctrl, Key::u}},
    {"reads all four modifiers", "Shift+Super+Alt+Ctrl+Tab", Outcome::combination,
     {ctrl | alt | shift | super, Key::tab}},
    {"reads a lone key without modifiers", "U", Outcome::combination, {0, Key::u}},
    {"reads a lone key name in any case", "pageup", Outcome::combination, {0, Key::page_up}},
    {"reads an arrow key", "Ctrl+ArrowUp", Outcome::combination, {ctrl, Key::arrow_up}},
    {"reads a digit as the page writes it", "Ctrl+Shift+5", Outcome::combination,
     {ctrl | shift, Key::digit5}},
    {"reads a digit by its key code", "Ctrl+Digit5", Outcome::combination,
     {ctrl, Key::digit5}},
    {"reads the last function key", "Ctrl+F24", Outcome::combination, {ctrl, Key::f24}},
    {"reads the keypad plus by its long name", "Ctrl+NumpadAdd", Outcome::combination,
     {ctrl, Key::numpad_add}},
    {"reads the keypad plus by its short name", "Ctrl+NumPlus", Outcome::combination,
     {ctrl, Key::numpad_add}},
    {"reads a media key", "Ctrl+MediaTrackPrevious", Outcome::combination,
     {ctrl, Key::media_track_previous}},
    {"reads a punctuation character as its key", "Ctrl+/", Outcome::combination,
     {ctrl, Key::slash}},
    {"reads the minus character after a modifier", "Alt+-", Outcome::combination,
     {alt, Key::minus}},
    {"reads a key by the letter it types", "Ctrl+Alt+\u00D6", Outcome::combination,
     {ctrl | alt, Key::symbol, U'\u00F6'}},
    {"reads the letter a key types in either case", "ctrl+alt+\u00F6", Outcome::combination,
     {ctrl | alt, Key::symbol, U'\u00F6'}},
    {"reads a Cyrillic capital as its small letter", "Ctrl+\u042F", Outcome::combination,
     {ctrl, Key::symbol, U'\u044F'}},
    {"keeps a capital whose small form is two characters", "Ctrl+\u0130",
     Outcome::combination, {ctrl, Key::symbol, U'\u0130'}},
    {"reads a letter without a capital", "Alt+\u00DF", Outcome::combination,
     {alt, Key::symbol, U'\u00DF'}},
    {"reads punctuation that has no name in the table as its character", "Ctrl+Alt+#",
     Outcome::combination, {ctrl | alt, Key::symbol, U'#'}},
    {"reads a symbol beyond the basic plane", "Super+\U0001F600", Outcome::combination,
     {super, Key::symbol, U'\U0001F600'}},
    {"reads Plus as the key that types the plus sign", "Ctrl+plus", Outcome::combination,
     {ctrl, Key::symbol, U'+'}},
    {"reads a lone character as its key", "\u00E9", Outcome::combination,
     {0, Key::symbol, U'\u00E9'}},
    {"still reads table punctuation by the table", "Ctrl+;", Outcome::combination,
     {ctrl, Key::semicolon}},

    {"rejects an empty last token", "Ctrl+Alt+", Outcome::empty_token},
    {"rejects an empty token between plus signs", "Ctrl++U", Outcome::empty_token},
    {"rejects a token of spaces only", "Ctrl+ +U", Outcome::empty_token},
    {"rejects a lone plus sign", "+", Outcome::empty_token},
    {"reports an empty token before a token after the key", "U++Ctrl", Outcome::empty_token},

    {"rejects modifiers without a key", "Ctrl+Alt", Outcome::format},
    {"rejects a modifier after the key", "U+Ctrl", Outcome::format},
    {"rejects a second key", "Ctrl+U+V", Outcome::format},
    {"rejects any token after the key, even an unknown one", "Ctrl+U+Nonsense",
     Outcome::format},

    {"rejects a physical key code that is not in the table", "Ctrl+IntlBackslash",
     Outcome::unrecognised, {}, "IntlBackslash"},
    {"rejects the other international keys", "Ctrl+IntlRo", Outcome::unrecognised, {},
     "IntlRo"},
    {"rejects the context-menu key", "Alt+ContextMenu", Outcome::unrecognised, {},
     "ContextMenu"},
    {"rejects a modifier key as the main key", "Ctrl+ControlLeft", Outcome::unrecognised, {},
     "ControlLeft"},
    {"rejects function keys past F24", "Ctrl+F25", Outcome::unrecognised, {}, "F25"},
    {"rejects a function key with a leading zero", "Ctrl+F05", Outcome::unrecognised, {},
     "F05"},
    {"does not trim a lone token", " U", Outcome::unrecognised, {}, " U"},
    {"rejects a lone modifier word", "Ctrl", Outcome::unrecognised, {}, "Ctrl"},
    {"rejects the empty text", "", Outcome::unrecognised, {}, ""},
    {"names the trimmed token", "Ctrl+ Foo ", Outcome::unrecognised, {}, "Foo"},
    {"rejects a letter family name with two letters", "Ctrl+KeyAB", Outcome::unrecognised, {},
     "KeyAB"},
    {"rejects the keypad family without a digit", "Ctrl+Num", Outcome::unrecognised, {},
     "Num"},
    {"rejects two characters", "Ctrl+\u00D6\u00C4", Outcome::unrecognised, {},
     "\u00D6\u00C4"},
    {"rejects a control character", "Ctrl+\x01", Outcome::unrecognised, {}, "\x01"},
    {"rejects a lone white-space character", "\u00A0", Outcome::unrecognised, {},
     "\u00A0"},
    {"rejects a malformed byte", "Ctrl+\xC3", Outcome::unrecognised, {}, "\xC3"},
    {"rejects the name Symbol", "Ctrl+Symbol", Outcome::unrecognised, {}, "Symbol"},
};

// Compares the parts of a combination one by one, so that a failure shows which of them is off.
// Rows without a symbol expect the default one, so a key from the table must not carry a character
// along.
TEST(ReadAccelerator, ReadsOrRejectsEveryCase) {
  for (const auto& c : read_cases) {
    const Result<KeyCombination> got = read_accelerator(c.text);
    if (c.outcome == Outcome::combination) {
      // ASSERT and not EXPECT, because got-> may be used on success only. A failed ASSERT leaves
      // the whole test, so the rows after it are not tried.
      ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
      EXPECT_EQ(got->modifiers, c.expected.modifiers) << c.what;
      EXPECT_EQ(got->key, c.expected.key) << c.what << ": got " << key_display_name(got->key);
      EXPECT_EQ(got->symbol, c.expected.symbol) << c.what;
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_FALSE(got.error().empty()) << c.what;
    switch (c.outcome) {
      case Outcome::unrecognised:
        // The quotes are part of the search, so the test sees whether the token was trimmed: for
        // "Ctrl+ Foo " the error must hold "Foo" with the quotes right against the word, and for "
        // U" it must keep the space.
        EXPECT_NE(got.error().find("\"" + c.named_token + "\""), std::string::npos)
            << c.what << ": " << got.error();
        break;
      case Outcome::empty_token:
      case Outcome::format:
        // Both quote the whole text; they must also differ from each other.
        EXPECT_NE(got.error().find("\"" + c.text + "\""), std::string::npos)
            << c.what << ": " << got.error();
        break;
      // Not reached, as these rows left at the continue above; listed so that the switch names
      // every Outcome.
      case Outcome::combination:
        break;
    }
  }
}

// Pins the exact wording, which the table test leaves open. Two of the three inputs are the same
// Outcome::format, yet each has its own sentence: "Ctrl+Alt" lacks a key, while "U+Ctrl" goes on
// after one.
TEST(ReadAccelerator, GivesDifferentTextsForEmptyTokenAndFormatErrors) {
  const auto empty = read_accelerator("Ctrl++U");
  const auto format = read_accelerator("Ctrl+Alt");
  const auto after_key = read_accelerator("U+Ctrl");
  ASSERT_FALSE(empty.ok());
  ASSERT_FALSE(format.ok());
  ASSERT_FALSE(after_key.ok());
  EXPECT_EQ(empty.error(), "\"Ctrl++U\" has an empty part between its \"+\" signs");
  EXPECT_EQ(format.error(), "\"Ctrl+Alt\" has modifiers but no key");
  EXPECT_EQ(after_key.error(), "\"U+Ctrl\" has something after its key; the key must come last");
}

// The names are kept in upper case, because the test makes the second form of each with to_lower.
struct KeyNames {
  Key key;
  std::vector<std::string> names;
};

// Every accepted name, written out from the key-name table of the hotkey format (the
// families of letters, digits, keypad digits and function keys are added in the test below).
const std::vector<KeyNames> named_keys = {
    {Key::backquote, {"`", "BACKQUOTE"}},
    {Key::backslash, {"\\", "BACKSLASH"}},
    {Key::bracket_left, {"[", "BRACKETLEFT"}},
    {Key::bracket_right, {"]", "BRACKETRIGHT"}},
    {Key::comma, {",", "COMMA"}},
    {Key::equal, {"=", "EQUAL"}},
    {Key::minus, {"-", "MINUS"}},
    {Key::period, {".", "PERIOD"}},
    {Key::quote, {"'", "QUOTE"}},
    {Key::semicolon, {";", "SEMICOLON"}},
    {Key::slash, {"/", "SLASH"}},
    {Key::backspace, {"BACKSPACE"}},
    {Key::enter, {"ENTER"}},
    {Key::space, {"SPACE"}},
    {Key::tab, {"TAB"}},
    {Key::del, {"DELETE"}},
    {Key::insert, {"INSERT"}},
    {Key::home, {"HOME"}},
    {Key::end, {"END"}},
    {Key::page_up, {"PAGEUP"}},
    {Key::page_down, {"PAGEDOWN"}},
    {Key::arrow_up, {"ARROWUP", "UP"}},
    {Key::arrow_down, {"ARROWDOWN", "DOWN"}},
    {Key::arrow_left, {"ARROWLEFT", "LEFT"}},
    {Key::arrow_right, {"ARROWRIGHT", "RIGHT"}},
    {Key::caps_lock, {"CAPSLOCK"}},
    {Key::num_lock, {"NUMLOCK"}},
    {Key::scroll_lock, {"SCROLLLOCK"}},
    {Key::print_screen, {"PRINTSCREEN"}},
    {Key::pause, {"PAUSE", "PAUSEBREAK"}},
    {Key::escape, {"ESCAPE", "ESC"}},
    {Key::numpad_add, {"NUMPADADD", "NUMADD", "NUMPADPLUS", "NUMPLUS"}},
    {Key::numpad_subtract, {"NUMPADSUBTRACT", "NUMSUBTRACT"}},
    {Key::numpad_multiply, {"NUMPADMULTIPLY", "NUMMULTIPLY"}},
    {Key::numpad_divide, {"NUMPADDIVIDE", "NUMDIVIDE"}},
    {Key::numpad_decimal, {"NUMPADDECIMAL", "NUMDECIMAL"}},
    {Key::numpad_enter, {"NUMPADENTER", "NUMENTER"}},
    {Key::numpad_equal, {"NUMPADEQUAL", "NUMEQUAL"}},
    {Key::volume_up, {"AUDIOVOLUMEUP", "VOLUMEUP"}},
    {Key::volume_down, {"AUDIOVOLUMEDOWN", "VOLUMEDOWN"}},
    {Key::volume_mute, {"AUDIOVOLUMEMUTE", "VOLUMEMUTE"}},
    {Key::media_play, {"MEDIAPLAY"}},
    {Key::media_pause, {"MEDIAPAUSE"}},
    {Key::media_play_pause, {"MEDIAPLAYPAUSE"}},
    {Key::media_stop, {"MEDIASTOP"}},
    {Key::media_track_next, {"MEDIATRACKNEXT"}},
    {Key::media_track_previous, {"MEDIATRACKPREV", "MEDIATRACKPREVIOUS"}},
};

// Copies named_keys and appends four families, one entry per key: 26 letters, 10 digits, 10 keypad
// digits and 24 function keys, 70 in all. The suffix parameter is auto because each family passes
// a lambda, and every lambda has its own type.
std::vector<KeyNames> every_key_name() {
  std::vector<KeyNames> all = named_keys;
  auto add_family = [&all](Key first, int count, const std::vector<std::string>& prefixes,
                           auto suffix) {
    for (int i = 0; i < count; ++i) {
      // Counts up from the first key of the family, so the enum must keep each family in one
      // unbroken run: Key::a plus 20 has to be Key::u, which gets the names "U" and "KEYU".
      KeyNames entry{static_cast<Key>(static_cast<int>(first) + i), {}};
      for (const auto& prefix : prefixes) entry.names.push_back(prefix + suffix(i));
      all.push_back(entry);
    }
  };
  auto letter = [](int i) { return std::string(1, static_cast<char>('A' + i)); };
  auto digit = [](int i) { return std::to_string(i); };
  add_family(Key::a, 26, {"", "KEY"}, letter);
  add_family(Key::digit0, 10, {"", "DIGIT"}, digit);
  // No empty prefix here, since a bare "7" already names digit7; the keypad key is "NUMPAD7" or
  // "NUM7".
  add_family(Key::numpad0, 10, {"NUMPAD", "NUM"}, digit);
  // Function keys count from 1, so i = 0 gives "F1" and i = 23 gives "F24".
  add_family(Key::f1, 24, {"F"}, [](int i) { return std::to_string(i + 1); });
  return all;
}

// Changes ASCII letters only, which is enough for the names in the table; punctuation such as "["
// comes back as it was, and its two forms are then the same text.
std::string to_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads each name twice in two forms: alone, where no modifier may appear, and after "Ctrl+",
// since a text without a plus sign follows rules of its own.
TEST(ReadAccelerator, ReadsEveryNameOfTheKeyTableInUpperAndLowerCase) {
  const auto all = every_key_name();
  std::size_t keys_seen = 0;
  for (const auto& entry : all) {
    ++keys_seen;
    for (const auto& name : entry.names) {
      for (const std::string& form : {name, to_lower(name)}) {
        const auto alone = read_accelerator(form);
        ASSERT_TRUE(alone.ok()) << form << ": " << alone.error();
        EXPECT_EQ(alone->key, entry.key) << form;
        EXPECT_EQ(alone->modifiers, 0) << form;
        // None of the names holds a plus sign, so this text has exactly two parts.
        const auto with_modifier = read_accelerator("Ctrl+" + form);
        ASSERT_TRUE(with_modifier.ok()) << form << ": " << with_modifier.error();
        EXPECT_EQ(with_modifier->key, entry.key) << form;
      }
    }
  }
  // Every key of the combination type has at least one name in the table.
  EXPECT_EQ(keys_seen, static_cast<std::size_t>(Key::media_track_previous) + 1);
}

struct TextCase {
  const char* what;
  KeyCombination combination;
  std::string expected;
};

// Reading takes several spellings, writing settles on one: letters and digits lose their family
// prefix, other keys are written by their key code, as Minus for "-". The plus character becomes
// "Plus", since a bare "+" would be read back as a separator with an empty part after it.
const std::vector<TextCase> text_cases = {
    {"writes the default hotkey", {ctrl | alt, Key::u}, "Ctrl+Alt+U"},
    {"orders the modifiers Ctrl, Alt, Shift, Super", {super | shift | alt | ctrl, Key::f5},
     "Ctrl+Alt+Shift+Super+F5"},
    {"writes a digit without its family prefix", {ctrl | shift, Key::digit5}, "Ctrl+Shift+5"},
    {"writes a lone key", {0, Key::space}, "Space"},
    {"writes an arrow by its key code", {super, Key::arrow_up}, "Super+ArrowUp"},
    {"writes a keypad digit by its key code", {alt, Key::numpad1}, "Alt+Numpad1"},
    {"writes punctuation by its key code", {ctrl, Key::minus}, "Ctrl+Minus"},
    {"writes a volume key by its key code", {ctrl, Key::volume_mute}, "Ctrl+AudioVolumeMute"},
    {"writes a symbol key as its character", {ctrl | alt, Key::symbol, U'\u00F6'},
     "Ctrl+Alt+\u00F6"},
    {"writes the plus key as Plus", {ctrl, Key::symbol, U'+'}, "Ctrl+Plus"},
};

TEST(AcceleratorText, WritesModifiersInFixedOrderAndTheKeyCode) {
  for (const auto& c : text_cases) {
    EXPECT_EQ(accelerator_text(c.combination), c.expected) << c.what;
  }
}

// Goes through the named keys by number, then through a few characters under Key::symbol, which
// has no name of its own and needs its character to be compared as well.
TEST(AcceleratorText, ReadsBackToTheSameCombinationForEveryKey) {
  for (int i = 0; i <= static_cast<int>(Key::media_track_previous); ++i) {
    const KeyCombination combination{ctrl | shift, static_cast<Key>(i)};
    const std::string text = accelerator_text(combination);
    const auto back = read_accelerator(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error();
    EXPECT_EQ(*back, combination) << text;
  }
  // Characters that reading leaves as they are. A capital such as U+00D6 would not do here,
  // because it is read back as its small letter U+00F6 and the combinations would differ.
  for (char32_t symbol : {U'\u00F6', U'#', U'+', U'\u00DF', U'<', U'\u0444'}) {
    const KeyCombination combination{ctrl | alt, Key::symbol, symbol};
    const std::string text = accelerator_text(combination);
    const auto back = read_accelerator(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error();
    EXPECT_EQ(*back, combination) << text;
  }
}

struct SafetyCase {
  std::string text;
  bool safe;
};

// A system-wide key grab takes the key from every other program: it is safe only with
// Ctrl, Alt or Super held, or on a function key, which types nothing.
const std::vector<SafetyCase> safety_cases = {
    {"Ctrl+Alt+U", true},      {"Ctrl+A", true},         {"Alt+Space", true},
    {"Super+Space", true},     {"Ctrl+Shift+5", true},   {"Shift+Alt+Tab", true},
    {"A", false},              {"Shift+A", false},       {"Space", false},
    {"Shift+Space", false},    {"Escape", false},        {"Shift+Shift+Enter", false},
    {"Numpad5", false},        {"ArrowUp", false},       {"AudioVolumeUp", false},
    {"F1", true},              {"Shift+F12", true},      {"F24", true},
};

// The texts go through read_accelerator first, so "Shift+Shift+Enter" arrives with shift alone in
// its mask: pressing Shift twice adds nothing that would make the key safe.
TEST(HotkeySafety, NeedsCtrlAltOrSuperUnlessTheKeyIsAFunctionKey) {
  for (const auto& c : safety_cases) {
    auto combination = read_accelerator(c.text);
    // Ends the test before a failed result could be dereferenced in the next line.
    ASSERT_TRUE(combination) << c.text;
    EXPECT_EQ(is_safe_hotkey(*combination), c.safe) << c.text;
  }
}

TEST(HotkeySafety, TheRefusalNamesTheCombinationAndWhatToAdd) {
  const std::string text = unsafe_hotkey_text("Shift+A");
  // Searching backwards from position 0 can match at 0 only, so this asks whether the text starts
  // with the combination; the space after it makes sure that the combination ends there.
  EXPECT_EQ(text.rfind("Shift+A ", 0), 0u) << text;
  // "Shift+A" holds none of these words, so finding them shows that the refusal itself names the
  // modifiers to add.
  for (const char* word : {"Ctrl", "Alt", "Super"}) {
    EXPECT_NE(text.find(word), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace charvex
