#pragma once
// emoji-test.txt and data/cldr/sequences read on their own, for the tests of the sequence
// search and the skin tone: the expected emoji come from the data files, not from the
// generated tables.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8.hpp"

namespace charvex::testing {

inline const std::filesystem::path EMOJI_DIR = std::filesystem::path(CHARVEX_SOURCE_DIR) / "data" / "emoji";
inline const std::filesystem::path SEQUENCE_DIR =
    std::filesystem::path(CHARVEX_SOURCE_DIR) / "data" / "cldr" / "sequences";

struct TestEmoji {
  std::string text;
  std::string name;  // as emoji-test.txt writes it
  std::vector<char32_t> cps;
};

inline std::string without_vs16(std::string text) {
  for (std::size_t p; (p = text.find("\xEF\xB8\x8F")) != std::string::npos;) text.erase(p, 3);
  return text;
}

// The fully-qualified lines: "1F44D 1F3FD ; fully-qualified # 👍🏽 E1.0 thumbs up: medium skin tone".
inline const std::vector<TestEmoji>& fully_qualified() {
  static const std::vector<TestEmoji> all = [] {
    std::vector<TestEmoji> out;
    std::ifstream in(EMOJI_DIR / "emoji-test.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.find("; fully-qualified") == std::string::npos) continue;
      TestEmoji e;
      std::istringstream cps(line.substr(0, line.find(';')));
      for (std::string hex; cps >> hex;) e.cps.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
      for (const char32_t cp : e.cps) append_utf8(e.text, cp);
      const std::size_t hash = line.find("# ");
      const std::size_t version = line.find(" E", hash + 2);
      e.name = line.substr(line.find(' ', version + 1) + 1);
      out.push_back(std::move(e));
    }
    return out;
  }();
  return all;
}

inline const TestEmoji& emoji_named(const std::string& name) {
  for (const TestEmoji& e : fully_qualified()) {
    if (e.name == name) return e;
  }
  static const TestEmoji none{"", "(no such emoji)", {}};
  return none;
}

inline bool is_sequence_text(const std::string& text) {
  const std::string plain = without_vs16(text);
  std::size_t pos = 0, count = 0;
  while (pos < plain.size() && utf8_next(plain, pos)) ++count;
  return count > 1;
}

}  // namespace charvex::testing
