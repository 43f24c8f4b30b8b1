// The user's locale as Windows gives it, and the keywords the search then uses. The
// display language comes from the environment wine starts with, so test_facilities.py
// runs this with each of its locales and says what to expect; the plain run of every
// facility test has nothing to compare with and skips it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/search.hpp"
#include "core/utf8.hpp"
#include "platform/windows/win32.shell.hpp"

namespace charvex::windows_desktop {
namespace {

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The query comes as hexadecimal code points: the narrow environment of a Windows program
// is in the locale's code page, which is not UTF-8 for most of them.
std::string query_of(const std::string& code_points) {
  std::istringstream in(code_points);
  std::string out;
  for (std::string hex; in >> hex;) {
    append_utf8(out, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
  }
  return out;
}

TEST(UserLocale, IsTheFirstDisplayLanguageAndChoosesTheKeywords) {
  const std::string expected = env("CHARVEX_TEST_UI_LOCALE");
  if (expected.empty()) GTEST_SKIP() << "run by test_facilities.py with a display language";
  const std::string query = query_of(env("CHARVEX_TEST_QUERY"));
  const auto code_point =
      static_cast<char32_t>(std::strtoul(env("CHARVEX_TEST_CODE_POINT"), nullptr, 16));
  const bool found_expected = std::string(env("CHARVEX_TEST_FOUND")) == "1";
  ASSERT_FALSE(query.empty());
  ASSERT_NE(code_point, 0u);

  const std::string locale = preferred_ui_locale();
  EXPECT_EQ(locale, expected);
  set_search_locale(locale);
  const auto got = search_characters(query);
  const bool found = std::any_of(got.begin(), got.end(),
                                 [&](const CharEntry& e) { return e.code_point == code_point; });
  EXPECT_EQ(found, found_expected) << query;
  set_search_locale("");
}

}  // namespace
}  // namespace charvex::windows_desktop
