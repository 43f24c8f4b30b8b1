/*
 * Checks the UTF-8 encoder, decoder, validator and scalar-value test against tables of
 * hand-written byte sequences, then against each other over the whole code space. The tables pin
 * the exact bytes at the edges of each sequence length and the malformed inputs that must be
 * refused. The exhaustive round trip covers the values between those edges, where an encoder and
 * decoder that disagree would show. The tests share no state and can run in any order.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace charvex {
namespace {

struct EncodeCase {
  const char* what;
  char32_t cp;
  // The NUL row gives its length explicitly, since a view made from the bare literal would stop at
  // the zero byte and be empty.
  std::string_view bytes;
};

TEST(Utf8, EncodesEachLengthAtItsBoundaries) {
  // Worked example: 0xE9 is 11101001 in binary; its top two bits go into 110xxxxx as C3 and its
  // low six into 10xxxxxx as A9.
  const EncodeCase cases[] = {
      {"nul", 0x0, std::string_view("\0", 1)},
      {"last one-byte", 0x7F, "\x7F"},
      {"first two-byte", 0x80, "\xC2\x80"},
      {"e acute", 0xE9, "\xC3\xA9"},
      {"last two-byte", 0x7FF, "\xDF\xBF"},
      {"first three-byte", 0x800, "\xE0\xA0\x80"},
      {"euro sign", 0x20AC, "\xE2\x82\xAC"},
      {"a surrogate, kept for favourites", 0xD800, "\xED\xA0\x80"},
      {"last three-byte", 0xFFFF, "\xEF\xBF\xBF"},
      {"first four-byte", 0x10000, "\xF0\x90\x80\x80"},
      {"grinning face", 0x1F600, "\xF0\x9F\x98\x80"},
      {"last code point", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_encode(c.cp), c.bytes) << c.what;
    // Starting from a non-empty string shows that append_utf8 adds to the end and keeps what was
    // there.
    std::string appended = "x";
    append_utf8(appended, c.cp);
    // Appended piece by piece: "x" + std::string(...) makes GCC 12 warn -Wrestrict falsely
    // in the release build.
    std::string expected = "x";
    expected += c.bytes;
    EXPECT_EQ(appended, expected) << c.what;
  }
}

struct DecodeCase {
  const char* what;
  std::string_view text;
  std::optional<char32_t> first;
  std::size_t consumed;  // bytes taken by a successful decode
};

TEST(Utf8, DecodesWellFormedAndRejectsMalformedSequences) {
  const DecodeCase cases[] = {
      {"empty text", "", std::nullopt, 0},
      {"ascii", "Ab", U'A', 1},
      {"two bytes", "\xC3\xA9z", 0xE9, 2},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"overlong slash", "\xC0\xAF", std::nullopt, 0},
      {"overlong three-byte", "\xE0\x80\xAF", std::nullopt, 0},
      {"overlong four-byte", "\xF0\x80\x80\xAF", std::nullopt, 0},
      {"encoded surrogate", "\xED\xA0\x80", std::nullopt, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 0},
      {"stray continuation byte", "\x80", std::nullopt, 0},
      {"truncated sequence", "\xE2\x82", std::nullopt, 0},
      {"lead byte followed by ascii", "\xC3(", std::nullopt, 0},
      {"invalid lead byte", "\xFF", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    std::size_t pos = 0;
    EXPECT_EQ(utf8_next(c.text, pos), c.first) << c.what;
    // A refused sequence must leave pos at 0, so the caller decides how to go on.
    EXPECT_EQ(pos, c.consumed) << c.what;
    EXPECT_EQ(first_code_point(c.text), c.first) << c.what;
    // The "Ab" and "\xC3\xA9z" rows have text left after the first character and skip both
    // validity checks; so does the empty text, which has no first character to decode.
    if (c.consumed == c.text.size() && c.first) {
      EXPECT_TRUE(is_valid_utf8(c.text)) << c.what;
    }
    if (!c.first && !c.text.empty()) {
      EXPECT_FALSE(is_valid_utf8(c.text)) << c.what;
    }
  }
}

TEST(Utf8, EveryScalarValueSurvivesARoundTrip) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (!is_scalar_value(cp)) continue;
    const std::string bytes = utf8_encode(cp);
    std::size_t pos = 0;
    const auto back = utf8_next(bytes, pos);
    // ASSERT stops at the first mismatch, where EXPECT could print over a million failures.
    ASSERT_EQ(back, cp) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(pos, bytes.size());
  }
}

TEST(Utf8, ScalarValuesExcludeSurrogatesAndValuesBeyondUnicode) {
  // The rows sit in pairs on both sides of each edge: D7FF/D800, DFFF/E000 and 10FFFF/110000.
  const struct {
    char32_t cp;
    bool scalar;
  } cases[] = {{0, true},       {0xD7FF, true},    {0xD800, false},  {0xDFFF, false},
               {0xE000, true},  {0x10FFFF, true},  {0x110000, false}, {0xFFFFFFFF, false}};
  for (const auto& c : cases) EXPECT_EQ(is_scalar_value(c.cp), c.scalar) << std::hex << static_cast<unsigned>(c.cp);
}

TEST(Utf8, ValidatesWholeTexts) {
  EXPECT_TRUE(is_valid_utf8("plain text, caf\xC3\xA9, \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("good then \xC3"));
  // ED BF BF has the shape of a three-byte sequence but would decode to 0xDFFF, the last
  // surrogate.
  EXPECT_FALSE(is_valid_utf8("\xED\xBF\xBF surrogate in the middle"));
}

}  // namespace
}  // namespace charvex
