#include "platform/linux/key_positions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace charvex::linux_desktop {
namespace {

struct PositionCase {
  Key key;
  const char* keysym_name;  // the symbol the key types on a us keyboard, as symbols/us writes it
};

const std::vector<PositionCase> cases = {
    {Key::a, "a"}, {Key::q, "q"}, {Key::z, "z"}, {Key::y, "y"}, {Key::m, "m"}, {Key::p, "p"},
    {Key::l, "l"}, {Key::digit1, "1"}, {Key::digit0, "0"}, {Key::backquote, "grave"},
    {Key::minus, "minus"}, {Key::equal, "equal"}, {Key::bracket_left, "bracketleft"},
    {Key::bracket_right, "bracketright"}, {Key::backslash, "backslash"},
    {Key::semicolon, "semicolon"}, {Key::quote, "apostrophe"}, {Key::comma, "comma"},
    {Key::period, "period"}, {Key::slash, "slash"},
};

// The first-level symbol of every key of the "basic" map in xkeyboard-config's symbols/us,
// by the XKB name of the key.
std::map<std::string, std::string> us_basic_keys() {
  std::ifstream file(CHARVEX_XKB_SYMBOLS_US);
  std::map<std::string, std::string> by_symbol;
  const std::regex key(R"(key\s+<(\w+)>\s*\{\s*\[\s*(\w+))");
  std::string line;
  bool in_basic = false;
  while (std::getline(file, line)) {
    if (line.find("xkb_symbols") != std::string::npos) {
      if (in_basic) break;  // the next map begins
      in_basic = line.find("\"basic\"") != std::string::npos;
      continue;
    }
    std::smatch match;
    if (in_basic && std::regex_search(line, match, key)) by_symbol[match[2].str()] = match[1].str();
  }
  return by_symbol;
}

TEST(KeyPositions, NameTheUsPositionOfEveryMainBlockKey) {
  const auto by_symbol = us_basic_keys();
  ASSERT_GT(by_symbol.size(), 40u) << CHARVEX_XKB_SYMBOLS_US;
  for (const auto& c : cases) {
    const auto found = by_symbol.find(c.keysym_name);
    ASSERT_NE(found, by_symbol.end()) << c.keysym_name;
    EXPECT_EQ(us_position_name(c.key), found->second) << c.keysym_name;
  }
  // Every letter too, by the letter's own name.
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const Key key = static_cast<Key>(static_cast<int>(Key::a) + (letter - 'a'));
    EXPECT_EQ(us_position_name(key), by_symbol.at(std::string(1, letter))) << letter;
  }
}

TEST(KeyPositions, LeaveOutKeysThatTypeTheSameOnEveryLayout) {
  for (Key key : {Key::f1, Key::space, Key::enter, Key::numpad5, Key::arrow_up, Key::escape}) {
    EXPECT_FALSE(us_position_name(key)) << key_display_name(key);
  }
}

}  // namespace
}  // namespace charvex::linux_desktop
