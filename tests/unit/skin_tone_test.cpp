// The skin tone setting: its place in "state.json", and the toned forms it puts before the
// emoji that take a tone. Expected emoji come from data/emoji/emoji-test.txt, read here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/entries.hpp"
#include "core/json_write.hpp"
#include "core/sheets.hpp"
#include "core/skin_tone.hpp"
#include "core/store.hpp"
#include "emoji_data.hpp"

namespace charvex {
namespace {

using testing::emoji_named;

// Follows the skin tone from the saved settings to the lists shown, and checks how emoji are
// marked for drawing as text or as emoji. apply_skin_tone puts the toned form directly before the
// emoji that takes it, and build_sheets is expected to do so on the emoji sheet alone. The
// settings tests read a tone from JSON, write it back and read it again. The presentation tests
// compare presentation_text with emoji-data.txt, then check the display text on entries and in
// their JSON.
const char* const TONE_WORDS[] = {"light", "medium-light", "medium", "medium-dark", "dark"};
// Runs parallel to TONE_WORDS: index t must mean the same tone in both, as the first test uses one
// for the expected name and the other for the call.
constexpr SkinTone TONES[] = {SkinTone::light, SkinTone::medium_light, SkinTone::medium, SkinTone::medium_dark,
                              SkinTone::dark};

// Builds an entry with no alias and no display text. The code point is the first one of the text,
// or 0 when there is none, so a flag carries its first regional indicator only.
CharEntry entry_of(const std::string& text, const std::string& name) {
  return CharEntry{text, name, first_code_point(text).value_or(0), false, {}, {}};
}

std::vector<std::string> texts_of(const std::vector<CharEntry>& entries) {
  std::vector<std::string> out;
  for (const CharEntry& e : entries) out.push_back(e.text);
  return out;
}

TEST(SkinTone, EachToneComesBeforeTheToneFreeEmojiThatTakesIt) {
  for (std::size_t t = 0; t < 5; ++t) {
    SCOPED_TRACE(TONE_WORDS[t]);
    const std::string suffix = std::string(": ") + TONE_WORDS[t] + " skin tone";
    // The toned text is looked up in the data and not made by appending a modifier. That would be
    // wrong for "woman technologist", where the modifier stands inside the sequence, and for
    // U+261D, which loses its U+FE0F when toned.
    struct Case {
      const char* what;
      std::string base;  // its emoji-test.txt name
      std::string toned_text;
    };
    const Case cases[] = {
        {"a hand", "thumbs up", emoji_named("thumbs up" + suffix).text},
        {"a ZWJ sequence", "woman technologist", emoji_named("woman technologist" + suffix).text},
        // U+261D is fully-qualified with U+FE0F, and toned without it.
        {"an emoji written with U+FE0F", "index pointing up", emoji_named("index pointing up" + suffix).text},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_FALSE(c.toned_text.empty());
      CharEntry base = entry_of(emoji_named(c.base).text, c.base);
      // Set to a text that no lookup would give, so finding it on the toned entry shows that it
      // was carried over from the base.
      base.matched_alias = "what matched";
      const std::vector<CharEntry> out = apply_skin_tone({base}, TONES[t]);
      // Fatal, because both elements are read below: the toned form first, then the base entry,
      // unchanged in every compared field.
      ASSERT_EQ(out.size(), 2u);
      EXPECT_EQ(out[0].text, c.toned_text);
      EXPECT_EQ(out[0].name, c.base + suffix);
      EXPECT_EQ(out[0].code_point, base.code_point);
      EXPECT_EQ(out[0].matched_alias, "what matched");
      EXPECT_EQ(out[1], base);
    }
  }
}

TEST(SkinTone, LeavesAloneWhatTakesNoTone) {
  const CharEntry thumbs = entry_of(emoji_named("thumbs up").text, "thumbs up sign");
  const CharEntry grin = entry_of(emoji_named("grinning face").text, "grinning face");
  const CharEntry letter = entry_of("a", "latin small letter a");
  const CharEntry flag = entry_of(emoji_named("flag: Germany").text, "flag: germany");
  const CharEntry toned = entry_of(emoji_named("thumbs up: dark skin tone").text, "thumbs up: dark skin tone");
  struct Case {
    const char* what;
    std::vector<CharEntry> in;
    SkinTone tone;
    std::vector<std::string> expected;
  };
  // In the last row the medium thumb is put in before the plain one, and the same text at the end
  // of the input is then left out: three entries in, three out, in a new order. A form that
  // already has a tone neither changes nor gains a second one.
  const Case cases[] = {
      {"no tone set", {thumbs, grin}, SkinTone::none, {thumbs.text, grin.text}},
      {"an emoji without toned forms", {grin}, SkinTone::medium, {grin.text}},
      {"a letter", {letter}, SkinTone::dark, {letter.text}},
      {"a flag", {flag}, SkinTone::light, {flag.text}},
      {"a form with another tone stays", {toned}, SkinTone::light, {toned.text}},
      {"a toned form listed later is not listed twice",
       {thumbs, grin, entry_of(emoji_named("thumbs up: medium skin tone").text, "")},
       SkinTone::medium,
       {emoji_named("thumbs up: medium skin tone").text, thumbs.text, grin.text}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(texts_of(apply_skin_tone(c.in, c.tone)), c.expected);
  }
  // Without the limit there would be three entries: the dark thumb, the plain one and the grinning
  // face. The limit counts the added form too.
  EXPECT_EQ(apply_skin_tone({thumbs, grin}, SkinTone::dark, 2).size(), 2u) << "the limit";
}

TEST(SkinTone, TheEmojiSheetShowsTheToneAndTheOthersDoNot) {
  // In catalogue order: the symbols, then the emoji.
  const std::vector<Sheet> plain = build_sheets(std::vector<std::string>{"emoji", "symbols"});
  const std::vector<Sheet> toned = build_sheets(std::vector<std::string>{"emoji", "symbols"}, SkinTone::medium);
  ASSERT_EQ(toned.size(), 2u);
  // The list names the emoji sheet first, yet it is expected at index 1. Checking the id here
  // makes sure that the indexes below mean the sheets they seem to.
  ASSERT_EQ(toned[1].id, "emoji");
  const std::vector<std::string> emoji = texts_of(toned[1].chars);
  const std::string thumbs = emoji_named("thumbs up").text;
  const auto at = std::find(emoji.begin(), emoji.end(), thumbs);
  ASSERT_NE(at, emoji.end());
  // The entry before the thumb is read next, so the thumb must not be the first one.
  ASSERT_NE(at, emoji.begin());
  EXPECT_EQ(*(at - 1), emoji_named("thumbs up: medium skin tone").text);
  EXPECT_GT(toned[1].chars.size(), plain[1].chars.size());
  EXPECT_EQ(toned[0].chars, plain[0].chars) << "U+261D on the symbols sheet takes no tone";
}

TEST(SkinTone, IsSavedOnlyWhenSetAndAnUnknownValueReadsAsNone) {
  // Also serves as the expected output, so its keys must stand in the order in which the settings
  // are written, without spaces.
  const std::string before = R"({"hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"]})";
  struct Case {
    const char* what;
    std::string json;
    SkinTone expected;
  };
  // The medium-light row has the tone as its first key, which shows that reading does not depend
  // on the order. The rows after "dark" are values that name no tone, of several JSON types; each
  // must read as none without failing the whole text.
  const Case cases[] = {
      {"absent", before, SkinTone::none},
      {"light", R"({"hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"],"skin_tone":"light"})", SkinTone::light},
      {"medium-light", R"({"skin_tone":"medium-light","hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"]})", SkinTone::medium_light},
      {"medium", R"({"hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"],"skin_tone":"medium"})", SkinTone::medium},
      {"medium-dark", R"({"hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"],"skin_tone":"medium-dark"})", SkinTone::medium_dark},
      {"dark", R"({"hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"],"skin_tone":"dark"})", SkinTone::dark},
      {"unknown text", R"({"hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"],"skin_tone":"purple"})", SkinTone::none},
      {"upper case", R"({"hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"],"skin_tone":"Dark"})", SkinTone::none},
      {"null", R"({"hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"],"skin_tone":null})", SkinTone::none},
      {"a number", R"({"hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"],"skin_tone":3})", SkinTone::none},
      {"an object", R"({"hotkey":"Ctrl+Alt+Z","insert_mode":"paste","sheets":["emoji"],"skin_tone":{"a":[1]}})", SkinTone::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto state = read_stored_state(R"({"counts":{"x":2},"settings":)" + c.json + "}");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->settings.skin_tone, c.expected);
    EXPECT_EQ(state->settings.hotkey, "Ctrl+Alt+Z") << "nothing else is lost";
    EXPECT_EQ(state->settings.sheets, std::vector<std::string>{"emoji"});
    EXPECT_EQ(state->counts.at("x"), 2u);
    // Written back: the key only when a tone is set, and read again as it was.
    const std::string written = settings_to_json(state->settings);
    // The expected text is the plain one with its closing brace cut off and the tone added, so it
    // ends in ,"skin_tone":"dark"} for the dark row. This fixes the tone as the last key, wherever
    // it stood in the input.
    EXPECT_EQ(written, c.expected == SkinTone::none
                           ? before
                           : before.substr(0, before.size() - 1) + ",\"skin_tone\":\"" +
                                 std::string(skin_tone_id(c.expected)) + "\"}");
    // Reading back what was written must give equal settings, so nothing is lost on the way
    // through the file's form.
    const auto again = settings_from_json(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, state->settings);
  }
  const auto twice = settings_from_json(R"({"skin_tone":"dark","skin_tone":"light"})");
  EXPECT_FALSE(twice);
}

TEST(Presentation, EmojiDrawnAsTextByDefaultCarryTheirVariationSelector) {
  // Emoji=Yes and Emoji_Presentation=No, from emoji-data.txt read here.
  std::set<char32_t> emoji, presented;
  std::ifstream in(testing::EMOJI_DIR / "emoji-data.txt");
  for (std::string line; std::getline(in, line);) {
    // Everything from "#" on is a remark in this file. A line that is blank or only a remark has
    // no semicolon left and is passed over.
    const std::string data = line.substr(0, line.find('#'));
    const auto semi = data.find(';');
    if (semi == std::string::npos) continue;
    std::string prop = data.substr(semi + 1);
    // The blanks around the property are cut off because it is compared whole below. A prefix test
    // would take "Emoji_Modifier" for "Emoji".
    prop.erase(0, prop.find_first_not_of(' '));
    prop.erase(prop.find_last_not_of(' ') + 1);
    const std::string range = data.substr(0, data.find_first_of(" ;"));
    const auto dots = range.find("..");
    const auto first = static_cast<char32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
    // "231A..231B" has its dots at 4, so the end is read from 6 on. A line with a single code
    // point has no dots and is a range of one.
    const auto last = dots == std::string::npos ? first : static_cast<char32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
    for (char32_t cp = first; cp <= last; ++cp) {
      if (prop == "Emoji") emoji.insert(cp);
      if (prop == "Emoji_Presentation") presented.insert(cp);
    }
  }
  std::size_t text_default = 0;
  // Starts above ASCII because digits, "#" and "*" are emoji without emoji presentation in the
  // data, yet are expected to get no selector.
  for (char32_t cp = 0x80; cp < 0x20000; ++cp) {
    const bool expected = emoji.count(cp) && !presented.count(cp);
    text_default += expected;
    const std::string c = utf8_encode(cp);
    // Fatal, so a general mistake stops at the first code point instead of being reported for each
    // one in the range.
    ASSERT_EQ(presentation_text(cp, Presentation::text), expected ? c + "\uFE0E" : "") << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(presentation_text(cp, Presentation::emoji), expected ? c + "\uFE0F" : "") << std::hex << static_cast<unsigned>(cp);
  }
  // If the data file could not be read, both sets would be empty and each comparison above would
  // only expect an empty text. This count rules that out.
  EXPECT_GT(text_default, 200u);
  EXPECT_EQ(presentation_text(U'#', Presentation::text), "") << "ASCII is left alone";
}

TEST(Presentation, TextSheetsAndResultsDrawTextTheEmojiSheetEmoji) {
  const auto arrow = char_entry(U'\u2194');
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->display, "\u2194\uFE0E");
  const std::vector<Sheet> sheets = build_sheets(std::vector<std::string>{"emoji"});
  ASSERT_EQ(sheets.size(), 1u);
  const auto thermometer = std::find_if(sheets[0].chars.begin(), sheets[0].chars.end(),
                                        [](const CharEntry& e) { return e.code_point == U'\U0001F321'; });
  ASSERT_NE(thermometer, sheets[0].chars.end());
  // The thermometer is drawn as text by default, so on the emoji sheet it needs U+FE0F after it.
  EXPECT_EQ(thermometer->display, "\U0001F321\uFE0F");
  const auto grin = std::find_if(sheets[0].chars.begin(), sheets[0].chars.end(),
                                 [](const CharEntry& e) { return e.code_point == U'\U0001F600'; });
  ASSERT_NE(grin, sheets[0].chars.end());
  // The grinning face is drawn as emoji by default. It needs no selector, and an empty display
  // text says so.
  EXPECT_EQ(grin->display, "");
}

TEST(Presentation, TheJsonCarriesTheDisplayTextOnlyWhenItDiffersFromTheText) {
  struct Case {
    const char* what;
    std::string display;
    std::string expected;
  };
  const Case cases[] = {
      {"none", "", R"({"c":"↔","n":"left right arrow","u":8596,"k":false})"},
      {"the text itself", "↔", R"({"c":"↔","n":"left right arrow","u":8596,"k":false})"},
      {"text presentation", "↔\uFE0E", "{\"c\":\"↔\",\"n\":\"left right arrow\",\"u\":8596,\"k\":false,\"d\":\"↔\uFE0E\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    // The code point is written as a decimal number, so 0x2194 appears as 8596.
    write_json(out, CharEntry{"↔", "left right arrow", 0x2194, false, {}, c.display});
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
}  // namespace charvex
