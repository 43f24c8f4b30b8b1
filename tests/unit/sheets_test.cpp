// Sheet building: which rows are taken, in which order, and which code points of their
// ranges become entries, checked against the Unicode data file itself.
#include "core/sheets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue.hpp"

namespace charvex {
namespace {

// Checks build_sheets in two ways: short written-out lists for which sheets are taken and a few
// telling code points, and a full recomputation of every catalogue row. The recomputation walks a
// row's ranges, looks up each code point in the map from read_names, drops what skipped_on_sheets
// lists and encodes the rest with its own UTF-8 routine. The result is compared entry by entry
// with the built sheet, so order, names, mark flags and display text are all covered. The small
// helpers reduce sheets to ids or code points and keep their order.
std::vector<std::string_view> ids_of(const std::vector<Sheet>& sheets) {
  std::vector<std::string_view> ids;
  for (const Sheet& sheet : sheets) ids.push_back(sheet.id);
  return ids;
}

// The one built sheet with this id, or an empty one named "missing".
Sheet find_sheet(std::vector<Sheet> sheets, std::string_view id) {
  const auto it = std::ranges::find(sheets, id, &Sheet::id);
  // An EXPECT, because an ASSERT returns without a value and cannot be used in a function that
  // returns one. The caller goes on with the empty "missing" sheet.
  EXPECT_NE(it, sheets.end()) << "no sheet " << id;
  // The sheets are taken by value, so the one found can be moved out without changing anything of
  // the caller's.
  return it == sheets.end() ? Sheet{"missing", "", {}} : std::move(*it);
}

std::vector<char32_t> code_points_of(const Sheet& sheet) {
  std::vector<char32_t> cps;
  for (const CharEntry& entry : sheet.chars) cps.push_back(entry.code_point);
  return cps;
}

bool contains(const std::vector<char32_t>& cps, char32_t cp) {
  return std::ranges::find(cps, cp) != cps.end();
}

// Gives every row of the catalogue, also those left out of the default set, as the owned strings
// that an enabled list is made of.
std::vector<std::string> all_ids() {
  std::vector<std::string> ids;
  for (const SheetDef& row : catalogue()) ids.emplace_back(row.id);
  return ids;
}

TEST(BuildSheets, WithoutAListBuildsTheThirteenDefaultSheetsInCatalogueOrder) {
  const std::vector<std::string_view> expected{"arrows",  "math",  "punctuation", "currency",
                                               "numbers", "symbols", "technical", "box",
                                               "emoji",   "greek", "latin",       "ipa",
                                               "cyrillic"};
  // No list at all means the default sheets. An empty list is a different input and gives no
  // sheets, as the next test shows.
  EXPECT_EQ(ids_of(build_sheets(std::nullopt)), expected);
}

TEST(BuildSheets, TakesTheListedIdsInCatalogueOrderIgnoringUnknownsAndRepeats) {
  using Ids = std::vector<std::string>;
  using Expected = std::vector<std::string_view>;
  const struct {
    const char* what;
    Ids enabled;
    Expected expected;
  } cases[] = {
      {"order, unknown id and repeat", {"kana", "arrows", "no-such-sheet", "arrows"}, {"arrows", "kana"}},
      {"empty list", {}, {}},
      {"only unknown ids", {"Arrows", "arrows ", ""}, {}},
      {"a non-default sheet alone", {"diacritics"}, {"diacritics"}},
      {"defaults are not implied", {"ugaritic", "math"}, {"math", "ugaritic"}},
  };
  // Ids must match exactly: "Arrows" with a capital and "arrows " with a trailing space find
  // nothing. The order of the list has no effect either: "kana" given before "arrows" still comes
  // out after it.
  for (const auto& c : cases) EXPECT_EQ(ids_of(build_sheets(c.enabled)), c.expected) << c.what;
}

TEST(BuildSheets, SheetsShareTheCatalogueText) {
  const std::vector<Sheet> sheets = build_sheets(std::vector<std::string>{"box", "ethiopic"});
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].label, "Box & Blocks");
  // The literal is split because a hex escape takes every hex digit that follows. Unsplit, the "e"
  // of "ez" would be read as part of \xBD.
  EXPECT_EQ(sheets[1].label, "Ethiopic (Ge\xCA\xBD" "ez)");
  // These compare addresses, not letters: the sheet must point at the catalogue's own text. The
  // indexes 7 and 48 are row positions, so a row added before them means changing the numbers
  // here.
  EXPECT_EQ(sheets[0].id.data(), catalogue()[7].id.data());
  EXPECT_EQ(sheets[1].label.data(), catalogue()[48].label.data());
}

TEST(BuildSheets, PunctuationLeavesOutTheInvisibleSpacesAndControls) {
  const Sheet punctuation = find_sheet(build_sheets(std::nullopt), "punctuation");
  const std::vector<char32_t> cps = code_points_of(punctuation);
  ASSERT_FALSE(cps.empty());
  EXPECT_EQ(cps.front(), 0x2010u);
  EXPECT_TRUE(contains(cps, 0x202F)) << "narrow no-break space";
  EXPECT_TRUE(contains(cps, 0x00AD)) << "soft hyphen";
  for (char32_t cp = 0x2000; cp <= 0x206F; ++cp) {
    // The gaps in this condition are the visible stretches U+2010 to U+2027 and U+202F to U+205F.
    // U+202F comes right after the skipped U+202E, so an end that is one too high would lose it.
    const bool skipped = cp <= 0x200F || (cp >= 0x2028 && cp <= 0x202E) || cp >= 0x2060;
    if (skipped) {
      EXPECT_FALSE(contains(cps, cp)) << std::hex << static_cast<std::uint32_t>(cp);
    }
  }
}

TEST(BuildSheets, GreekSkipsUnassignedCodePointsWithoutAGap) {
  const Sheet greek = find_sheet(build_sheets(std::nullopt), "greek");
  const std::vector<char32_t> cps = code_points_of(greek);
  EXPECT_FALSE(contains(cps, 0x0378));
  EXPECT_FALSE(contains(cps, 0x03A2));
  const auto alpha_rho = std::ranges::find(cps, char32_t{0x03A1});
  // Both iterators are checked before the one after U+03A1 is read. As U+03A2 is unassigned, the
  // next entry must be U+03A3, with no placeholder between.
  ASSERT_NE(alpha_rho, cps.end());
  ASSERT_NE(alpha_rho + 1, cps.end());
  EXPECT_EQ(*(alpha_rho + 1), 0x03A3u);
}

TEST(BuildSheets, DiacriticsCarryTheirNamesAndMarkFlags) {
  const Sheet diacritics = find_sheet(build_sheets(std::vector<std::string>{"diacritics"}), "diacritics");
  // The middle row is a letter, not a mark, although it is on the same sheet, so the flag has to
  // come from the code point and not from the sheet.
  const struct {
    char32_t cp;
    const char* name;
    bool k;
  } cases[] = {
      {0x0301, "combining acute accent", true},
      {0x02B0, "modifier letter small h", false},
      {0x1DC0, "combining dotted grave accent", true},
  };
  for (const auto& c : cases) {
    const auto it = std::ranges::find(diacritics.chars, c.cp, &CharEntry::code_point);
    ASSERT_NE(it, diacritics.chars.end()) << c.name;
    EXPECT_EQ(it->name, c.name);
    EXPECT_EQ(it->combining, c.k) << c.name;
  }
}

TEST(BuildSheets, MathListsItsSingleCodePointsBeforeItsBlocks) {
  const Sheet math = find_sheet(build_sheets(std::nullopt), "math");
  const std::vector<char32_t> cps = code_points_of(math);
  // Fatal, because the five-element slice below would otherwise run past the end.
  ASSERT_GE(cps.size(), 5u);
  EXPECT_EQ(std::vector<char32_t>(cps.begin(), cps.begin() + 5),
            (std::vector<char32_t>{0x00B1, 0x00D7, 0x00F7, 0x2200, 0x2201}));
  EXPECT_EQ(cps.back(), 0x27EFu);
}

// The named code points, read straight from UnicodeData.txt. The catalogue's ranges hold
// no ideographs or Hangul, whose names the file gives only as ranges, so the lines with a
// real name are all that is needed; "<control>" and the like have no Name.
std::map<char32_t, std::string> read_names() {
  std::ifstream file(CHARVEX_UCD_DIR "/UnicodeData.txt");
  std::map<char32_t, std::string> names;
  std::string line;
  while (std::getline(file, line)) {
    // The line "0041;LATIN CAPITAL LETTER A;Lu;..." has its first semicolon at 4 and is stored as
    // 0x41 with "latin capital letter a". The name is what lies between the first two semicolons.
    const auto semi = line.find(';');
    const auto next = line.find(';', semi + 1);
    std::string name = line.substr(semi + 1, next - semi - 1);
    if (name.empty() || name.front() == '<') continue;
    std::ranges::transform(name, name.begin(),
                           [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; });
    names.emplace(static_cast<char32_t>(std::stoul(line.substr(0, semi), nullptr, 16)), std::move(name));
  }
  return names;
}

// UTF-8 written out by hand, so the expected bytes do not come from the code under test. U+00B1
// takes the two-byte branch: 0xB1 >> 6 is 2, giving C2, and the low six bits, 0x31, give B1. There
// is no test for surrogates; the caller passes only code points with a real name, which surrogates
// lack.
std::string encode(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

// Code points that must be on no sheet even when they have a name. U+202F and U+00AD are not
// listed, in step with the punctuation test, which expects both to be present.
bool skipped_on_sheets(char32_t cp) {
  return (cp >= 0x0600 && cp <= 0x0605) || cp == 0x061C || cp == 0x06DD || cp == 0x070F ||
         (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x206F) || cp == 0x110BD;
}

TEST(BuildSheets, EverySheetHoldsTheNamedCodePointsOfItsRangesInRangeOrder) {
  const std::map<char32_t, std::string> names = read_names();
  // An unopened file gives an empty map, and every expected list would then be empty too. Stopping
  // here names the cause instead of reporting each sheet as different.
  ASSERT_GT(names.size(), 30000u) << "UnicodeData.txt not found or unreadable";
  const std::vector<Sheet> sheets = build_sheets(all_ids());
  // All ids were asked for, so sheet i must belong to catalogue row i. The loop relies on that
  // when it pairs them by index.
  ASSERT_EQ(sheets.size(), catalogue().size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const SheetDef& row = catalogue()[i];
    SCOPED_TRACE(std::string(row.id));
    std::vector<CharEntry> expected;
    for (const CodeRange& range : row.ranges) {
      for (char32_t cp = range.first; cp <= range.last; ++cp) {
        const auto name = names.find(cp);
        if (name == names.end() || skipped_on_sheets(cp)) continue;
        // How each form is drawn is checked against emoji-data.txt beside the skin tones.
        const Presentation drawn = row.id == EMOJI_SHEET_ID ? Presentation::emoji : Presentation::text;
        expected.push_back({encode(cp), name->second, cp, is_combining_mark(cp), {}, presentation_text(cp, drawn)});
      }
    }
    EXPECT_EQ(sheets[i].id, row.id);
    EXPECT_EQ(sheets[i].label, row.label);
    const std::vector<CharEntry>& chars = sheets[i].chars;
    EXPECT_EQ(chars.size(), expected.size());
    // When one list is only the beginning of the other, one iterator ends up at its end and must
    // not be read. The size check above reports that case.
    const auto [got, want] = std::ranges::mismatch(chars, expected);
    if (got != chars.end() && want != expected.end()) {
      ADD_FAILURE() << "first difference at U+" << std::hex
                    << static_cast<std::uint32_t>(want->code_point) << ": got U+"
                    << static_cast<std::uint32_t>(got->code_point) << " \"" << got->name
                    << "\" combining=" << got->combining << ", expected \"" << want->name
                    << "\" combining=" << want->combining;
    }
    // Adds up expected entries per sheet, so a code point that is on two sheets counts twice.
    total += expected.size();
  }
  EXPECT_LT(total, 12785u) << "some code points in the ranges are unassigned or skipped";
}

}  // namespace
}  // namespace charvex
