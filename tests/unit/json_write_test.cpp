// The compact JSON the commands send: exact bytes for entries, sheets and catalogue rows.
#include "core/json_write.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace charvex {
namespace {

// The writer appends, so starting from an empty string leaves exactly the bytes it produced for
// this text, surrounding quotes included.
std::string string_json(std::string_view text) {
  std::string out;
  write_json_string(out, text);
  return out;
}

// Compares whole byte strings instead of parsing them back, because a parser would accept an
// unneeded escape such as \/ or upper-case hex and hide the difference. Bytes from 0x80 up must
// pass through untouched, so those expectations spell out the UTF-8.
TEST(JsonString, EscapesOnlyQuotesBackslashesAndControls) {
  using namespace std::string_literals;
  // The input is a std::string so that it can carry a NUL: the s suffix keeps the length of
  // "a\0b", where a plain literal would end at the NUL. Expected texts such as "\xBD" "ez" are
  // split because a hex escape would otherwise swallow the e as another digit.
  const struct {
    const char* what;
    std::string input;
    std::string expected;
  } cases[] = {
      {"empty", "", R"("")"},
      {"plain ascii", "Box & Blocks", R"("Box & Blocks")"},
      {"quotation mark", "say \"hi\"", R"("say \"hi\"")"},
      {"backslash", "a\\b", R"("a\\b")"},
      {"slash stays", "a/b", R"("a/b")"},
      {"nul", "a\0b"s, R"("a\u0000b")"},
      {"u+0001", "\x01", R"("\u0001")"},
      {"u+001b escape", "\x1b", R"("\u001b")"},
      {"u+001f, lower-case hex", "\x1f", R"("\u001f")"},
      {"short forms", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"vertical tab has no short form", "\v", R"("\u000b")"},
      {"space is plain", " ", R"(" ")"},
      {"delete is plain", "\x7f", "\"\x7f\""},
      {"two-byte utf-8 as is", "Ge\u02BDez", "\"Ge\xCA\xBD" "ez\""},
      {"three-byte utf-8 as is", "\u2028\u25CC", "\"\xE2\x80\xA8\xE2\x97\x8C\""},
      {"four-byte utf-8 as is", "\U0001F600", "\"\xF0\x9F\x98\x80\""},
      {"mixed", "\"\\\n\u00e9", R"("\"\\\n)" "\xC3\xA9\""},
  };
  // EXPECT lets the remaining rows run after a failure, and the label tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(string_json(c.input), c.expected) << c.what;
}

// The array is left unclosed on purpose: the opening bracket must survive and nothing may follow
// the closing quote.
TEST(JsonString, AppendsToWhatIsAlreadyWritten) {
  std::string out = "[";
  write_json_string(out, "a");
  EXPECT_EQ(out, R"(["a")");
}

// The key u is the code point as a decimal number, so 0x0301 becomes 769, while c holds the
// entry's whole text, which may be longer than that one code point. An empty name is still written
// as "", but the key a appears, last, only when the matched alias is not empty.
TEST(JsonCharEntry, WritesTheFourKeysInOrder) {
  const struct {
    const char* what;
    CharEntry entry;
    std::string expected;
  } cases[] = {
      {"capital a", {"A", "latin capital letter a", 0x41, false, {}},
       R"({"c":"A","n":"latin capital letter a","u":65,"k":false})"},
      {"combining mark", {"\u0301", "combining acute accent", 0x0301, true, {}},
       "{\"c\":\"\xCC\x81\",\"n\":\"combining acute accent\",\"u\":769,\"k\":true}"},
      {"favourite without a name", {"\uE000x", "", 0xE000, false, {}},
       "{\"c\":\"\xEE\x80\x80x\",\"n\":\"\",\"u\":57344,\"k\":false}"},
      {"quotation mark", {"\"", "quotation mark", 0x22, false, {}},
       R"({"c":"\"","n":"quotation mark","u":34,"k":false})"},
      {"reverse solidus", {"\\", "reverse solidus", 0x5C, false, {}},
       R"({"c":"\\","n":"reverse solidus","u":92,"k":false})"},
      {"last code point", {"\U0010FFFF", "", 0x10FFFF, false, {}},
       "{\"c\":\"\xF4\x8F\xBF\xBF\",\"n\":\"\",\"u\":1114111,\"k\":false}"},
      {"found through an alias: the text that matched last",
       {"\u00DF", "latin small letter sharp s", 0xDF, false, "eszett"},
       "{\"c\":\"\xC3\x9F\",\"n\":\"latin small letter sharp s\",\"u\":223,\"k\":false,"
       "\"a\":\"eszett\"}"},
      {"an alias with a quotation mark", {"\"", "quotation mark", 0x22, false, "double \"quote\""},
       R"({"c":"\"","n":"quotation mark","u":34,"k":false,"a":"double \"quote\""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.entry), c.expected) << c.what;
}

// Passing b before a shows that the list's own order is kept and nothing is sorted. Empty lists
// give [] and an empty sheet keeps its chars key.
TEST(JsonLists, WriteArraysInListOrder) {
  const CharEntry a{"A", "latin capital letter a", 0x41, false, {}};
  const CharEntry b{"b", "latin small letter b", 0x62, false, {}};
  const std::string a_json = R"({"c":"A","n":"latin capital letter a","u":65,"k":false})";
  const std::string b_json = R"({"c":"b","n":"latin small letter b","u":98,"k":false})";
  // The expected texts are appended piece by piece: "lit" + std::string makes GCC 12 warn
  // -Wrestrict falsely in the release build.
  const auto joined = [](std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out += piece;
    return out;
  };

  EXPECT_EQ(to_json(std::span<const CharEntry>()), "[]");
  // The temporary vector lives until the end of the full expression, so the span stays valid while
  // to_json reads it.
  EXPECT_EQ(to_json(std::span<const CharEntry>(std::vector{b, a})), joined({"[", b_json, ",", a_json, "]"}));

  const Sheet empty{"box", "Box & Blocks", {}};
  const Sheet letters{"latin", "Latin", {a, b}};
  EXPECT_EQ(to_json(empty), R"({"id":"box","label":"Box & Blocks","chars":[]})");
  EXPECT_EQ(to_json(letters),
            joined({R"({"id":"latin","label":"Latin","chars":[)", a_json, ",", b_json, "]}"}));
  EXPECT_EQ(to_json(std::span<const Sheet>()), "[]");
  // joined only views its pieces; the strings returned by to_json here outlive the call because
  // they are temporaries of the same expression.
  EXPECT_EQ(to_json(std::span<const Sheet>(std::vector{letters, empty})),
            joined({"[", to_json(letters), ",", to_json(empty), "]"}));
}

TEST(JsonCatalogueEntry, WritesDefaultAsABooleanLiteral) {
  EXPECT_EQ(to_json(CatalogueEntry{"arrows", "Arrows", "Everyday", true}),
            R"({"id":"arrows","label":"Arrows","group":"Everyday","default":true})");
  EXPECT_EQ(to_json(CatalogueEntry{"ethiopic", "Ethiopic (Ge\u02BDez)", "Modern scripts", false}),
            "{\"id\":\"ethiopic\",\"label\":\"Ethiopic (Ge\xCA\xBD" "ez)\",\"group\":\"Modern "
            "scripts\",\"default\":false}");
}

// Looks at the raw text first, since parsing would decode escapes and lose the evidence, then
// parses it to check the shape of every row.
TEST(JsonCatalogue, WritesAllRowsInOrderWithTheirKeysInOrder) {
  std::string out;
  write_catalogue_json(out);
  // Row 49's label goes out as raw UTF-8, the ampersands unescaped.
  EXPECT_NE(out.find("\"label\":\"Ethiopic (Ge\xCA\xBD" "ez)\""), std::string::npos);
  EXPECT_NE(out.find(R"({"id":"pahlavi","label":"Parthian & Pahlavi","group":"Ancient Near East","default":false})"),
            std::string::npos);
  EXPECT_EQ(out.find("\\u"), std::string::npos);

  // ordered_json keeps keys in the order they were written; plain nlohmann::json sorts them by
  // name, which would make the key order check below meaningless.
  const auto rows = nlohmann::ordered_json::parse(out);
  ASSERT_TRUE(rows.is_array());
  // Fatal on a mismatch, because the checks at the end index rows up to 53.
  ASSERT_EQ(rows.size(), 54u);
  const std::vector<std::string> keys{"id", "label", "group", "default"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string> row_keys;
    for (const auto& item : rows[i].items()) row_keys.push_back(item.key());
    EXPECT_EQ(row_keys, keys) << "row " << i + 1;
    EXPECT_TRUE(rows[i]["default"].is_boolean()) << "row " << i + 1;
    // Exactly the first 13 rows, indices 0 to 12, are on by default; the messages count rows from
    // 1.
    EXPECT_EQ(rows[i]["default"].get<bool>(), i < 13) << "row " << i + 1;
  }
  EXPECT_EQ(rows[0]["id"], "arrows");
  EXPECT_EQ(rows[31]["label"], "Polytonic Greek");
  EXPECT_EQ(rows[31]["group"], "Ancient Mediterranean & Europe");
  EXPECT_EQ(rows[53]["id"], "kana");
}

std::string as_ascii(std::string_view json) {
  std::string out;
  append_json_as_ascii(out, json);
  return out;
}

TEST(JsonAsAscii, EscapesEveryCharacterBeyondAscii) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string input;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"ascii as is, escapes kept", R"({"c":"a\"\\\n","u":97})", R"({"c":"a\"\\\n","u":97})"},
      {"nul and delete as they are", "\"a\0\x7f\""s, "\"a\0\x7f\""s},
      {"two bytes", "\"\u00e9\"", R"("\u00e9")"},
      {"three bytes, lower-case hex", "\"\u2190\u25CC\"", R"("\u2190\u25cc")"},
      {"four bytes: a surrogate pair", "\"\U0001F600\"", R"("\ud83d\ude00")"},
      {"the last code point", "\"\U0010FFFF\"", R"("\udbff\udfff")"},
      {"between ascii runs", "[\"a\u00e9b\",\"\U0001F600c\"]", R"(["a\u00e9b","\ud83d\ude00c"])"},
      {"an encoded lone surrogate keeps its value", "\"\xED\xA0\xBD\"", R"("\ud83d")"},
      {"a stray continuation byte", "\"a\x80z\"", R"("a\ufffdz")"},
      {"a lead byte with nothing after it", "\"\xE2", R"("\ufffd)"},
      {"a cut sequence before ascii", "\"\xE2\x86\"", R"("\ufffd\ufffd")"},
      {"an overlong form", "\"\xC0\xAF\"", R"("\ufffd\ufffd")"},
      {"a byte no sequence starts with", "\"\xFF\"", R"("\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(as_ascii(c.input), c.expected) << c.what;
}

// Runs the writer's real output through the conversion and parses both forms: the bytes differ,
// but the decoded values must be equal. The entries cover two-, three- and four-byte characters,
// an alias and an escaped quotation mark.
TEST(JsonAsAscii, KeepsTheValueAndAppends) {
  std::vector<CharEntry> entries = {
      {"\u2190", "leftwards arrow", U'\u2190', false, ""},
      {"\u0301", "combining acute accent", U'\u0301', true, ""},
      {"\U0001F600", "grinning face", U'\U0001F600', false, "smile \u00e9"},
      {"\"", "quotation mark", U'"', false, ""},
  };
  std::string json;
  write_json(json, entries);
  std::string out = "x";
  append_json_as_ascii(out, json);
  ASSERT_EQ(out.front(), 'x');
  // Drops the leading x, which is there to show appending and is not JSON.
  const std::string_view ascii = std::string_view(out).substr(1);
  // Without the cast, a signed char of 0x80 or more would be negative and pass the comparison.
  for (const char byte : ascii) EXPECT_LT(static_cast<unsigned char>(byte), 0x80);
  EXPECT_EQ(nlohmann::json::parse(ascii), nlohmann::json::parse(json));
}

}  // namespace
}  // namespace charvex
