#include "core/store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/atomic_file.hpp"

namespace charvex {
namespace {

namespace fs = std::filesystem;

using Counts = std::map<std::string, std::uint32_t>;
using Sheets = std::vector<std::string>;

const std::string default_settings_json =
    R"({"hotkey":"Ctrl+Alt+U","insert_mode":"type","sheets":null})";

StoredState state_of(Counts counts, Settings settings = {}) {
  return StoredState{std::move(counts), std::move(settings)};
}

Settings settings_of(std::string hotkey, std::string insert_mode = "type",
                     std::optional<Sheets> sheets = std::nullopt) {
  return Settings{std::move(hotkey), std::move(insert_mode), std::move(sheets)};
}

struct ReadCase {
  const char* what;
  std::string text;
  std::optional<StoredState> expected;  // nothing: invalid, the store starts from defaults
};

const std::vector<ReadCase> read_cases = {
    // Valid files.
    {"only counts", R"({"counts":{"a":2}})", state_of({{"a", 2}})},
    {"settings with only a hotkey", R"({"settings":{"hotkey":"Ctrl+Shift+K"}})",
     state_of({}, settings_of("Ctrl+Shift+K"))},
    {"an empty object", "{}", StoredState{}},
    {"the written form", R"({"counts":{"é":3,"→":1},"settings":{"hotkey":"Ctrl+Alt+U",)"
                         R"("insert_mode":"paste","sheets":["arrows","math"]}})",
     state_of({{"é", 3}, {"→", 1}},
              settings_of("Ctrl+Alt+U", "paste", Sheets{"arrows", "math"}))},
    {"white space around and inside", " \r\n\t{ \"counts\" : { \"a\" : 1 } }\n ",
     state_of({{"a", 1}})},
    {"escaped keys", R"({"counts":{"\u00e9":3,"\ud83d\ude00":1,"a\"b\\c\n":4}})",
     state_of({{"é", 3}, {"😀", 1}, {"a\"b\\c\n", 4}})},
    {"an empty key", R"({"counts":{"":1}})", state_of({{"", 1}})},
    {"a count of 0", R"({"counts":{"a":0}})", state_of({{"a", 0}})},
    {"the largest count", R"({"counts":{"a":4294967295}})", state_of({{"a", 4294967295u}})},
    {"a repeated key in counts: the later wins", R"({"counts":{"a":1,"b":2,"a":7}})",
     state_of({{"a", 7}, {"b", 2}})},
    {"extra members at the top and in settings are ignored",
     R"({"theme":"dark","counts":{"a":1},"settings":{"hotkey":"A","colour":[1,{"x":null}],)"
     R"("n":-1.5e3,"b":true},"z":[[[]]]})",
     state_of({{"a", 1}}, settings_of("A"))},
    {"an extra member may occur twice", R"({"x":1,"x":2,"counts":{}})", StoredState{}},
    {"insert_mode in capitals is kept", R"({"settings":{"insert_mode":"PASTE"}})",
     state_of({}, settings_of("Ctrl+Alt+U", "PASTE"))},
    {"sheets [] is an empty list", R"({"settings":{"sheets":[]}})",
     state_of({}, settings_of("Ctrl+Alt+U", "type", Sheets{}))},
    {"sheets null is the defaults", R"({"settings":{"sheets":null}})", StoredState{}},
    {"unknown and repeated sheet ids are kept in order",
     R"({"settings":{"sheets":["math","nope","math"]}})",
     state_of({}, settings_of("Ctrl+Alt+U", "type", Sheets{"math", "nope", "math"}))},
    {"the array form of the state", R"([{"a":1},{"hotkey":"X"}])",
     state_of({{"a", 1}}, settings_of("X"))},
    {"the array form with counts only", R"([{"a":1}])", state_of({{"a", 1}})},
    {"the empty array form", "[]", StoredState{}},
    {"the array form of settings", R"({"settings":["X","paste",["math"]]})",
     state_of({}, settings_of("X", "paste", Sheets{"math"}))},
    {"the array form of settings with only a hotkey", R"({"settings":["X"]})",
     state_of({}, settings_of("X"))},
    {"both array forms", R"([{},["X","paste",null]])", state_of({}, settings_of("X", "paste"))},

    // Invalid files.
    {"an empty file", "", std::nullopt},
    {"white space only", " \n", std::nullopt},
    {"a negative count", R"({"counts":{"a":-1}})", std::nullopt},
    {"minus zero", R"({"counts":{"a":-0}})", std::nullopt},
    {"a count with a fraction", R"({"counts":{"a":1.5}})", std::nullopt},
    {"a whole count written with a fraction", R"({"counts":{"a":1.0}})", std::nullopt},
    {"a count with an exponent", R"({"counts":{"a":1e2}})", std::nullopt},
    {"a count with a capital exponent", R"({"counts":{"a":1E2}})", std::nullopt},
    {"a count above 32 bits", R"({"counts":{"a":4294967296}})", std::nullopt},
    {"a count above 64 bits", R"({"counts":{"a":18446744073709551616}})", std::nullopt},
    {"one bad count among good ones", R"({"counts":{"a":1,"b":-1,"c":3}})", std::nullopt},
    {"counts twice", R"({"counts":{},"counts":{}})", std::nullopt},
    {"settings twice", R"({"settings":{},"settings":{}})", std::nullopt},
    {"a hotkey twice", R"({"settings":{"hotkey":"A","hotkey":"B"}})", std::nullopt},
    {"insert_mode twice", R"({"settings":{"insert_mode":"a","insert_mode":"a"}})",
     std::nullopt},
    {"sheets twice", R"({"settings":{"sheets":null,"sheets":null}})", std::nullopt},
    {"text after the closing brace", R"({"counts":{}}x)", std::nullopt},
    {"a second value after the first", R"({"counts":{}} {})", std::nullopt},
    {"a comment after the value", "{} // note", std::nullopt},
    {"a byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
    {"invalid UTF-8 in a key", "{\"counts\":{\"\xFF\":1}}", std::nullopt},
    {"invalid UTF-8 in an ignored member", "{\"x\":\"\xC3\"}", std::nullopt},
    {"an encoded surrogate", "{\"x\":\"\xED\xA0\x80\"}", std::nullopt},
    {"an overlong encoding", "{\"x\":\"\xC0\xAF\"}", std::nullopt},
    {"a lone escaped surrogate", R"({"counts":{"\ud800":1}})", std::nullopt},
    {"a raw control character in a string", "{\"x\":\"a\tb\"}", std::nullopt},
    {"a truncated file", R"({"counts":{"a":1)", std::nullopt},
    {"a trailing comma", R"({"counts":{"a":1,}})", std::nullopt},
    {"a string at the top", R"("x")", std::nullopt},
    {"a number at the top", "5", std::nullopt},
    {"null at the top", "null", std::nullopt},
    {"an element beyond the last field of the state", R"([{},{},1])", std::nullopt},
    {"an element beyond the last field of settings", R"({"settings":["A","type",null,1]})",
     std::nullopt},
    {"counts as an array", R"({"counts":[]})", std::nullopt},
    {"counts null", R"({"counts":null})", std::nullopt},
    {"a count as a string", R"({"counts":{"a":"2"}})", std::nullopt},
    {"a count as a boolean", R"({"counts":{"a":true}})", std::nullopt},
    {"a count null", R"({"counts":{"a":null}})", std::nullopt},
    {"settings as a string", R"({"settings":"x"})", std::nullopt},
    {"settings null", R"({"settings":null})", std::nullopt},
    {"a hotkey as a number", R"({"settings":{"hotkey":5}})", std::nullopt},
    {"a hotkey null", R"({"settings":{"hotkey":null}})", std::nullopt},
    {"insert_mode as a boolean", R"({"settings":{"insert_mode":false}})", std::nullopt},
    {"sheets as a string", R"({"settings":{"sheets":"math"}})", std::nullopt},
    {"sheets as an object", R"({"settings":{"sheets":{}}})", std::nullopt},
    {"a sheet id as a number", R"({"settings":{"sheets":[1]}})", std::nullopt},
    {"a sheet id null", R"({"settings":{"sheets":[null]}})", std::nullopt},
    {"a wrong type in the array form of settings", R"({"settings":[1]})", std::nullopt},
    {"a wrong type in the array form of the state", R"([[]])", std::nullopt},
};

TEST(ParseStoredState, ReadsValidFilesAndRejectsInvalidOnesWhole) {
  for (const auto& c : read_cases) {
    const auto got = parse_stored_state(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->counts, c.expected->counts) << c.what;
      EXPECT_EQ(got->settings, c.expected->settings) << c.what;
    }
  }
}

// A fresh folder per test; the store's file lies two levels further down, so saving has
// to create folders.
class StoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_root = fs::temp_directory_path() / ("charvex-store-test-" + std::to_string(random()));
    fs::create_directories(m_root);
    m_path = m_root / "roaming" / "dev.charvex.app" / "state.json";
  }
  void TearDown() override {
    fail_replace_file_at(std::nullopt);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  void write_file(const std::string& bytes) {
    fs::create_directories(m_path.parent_path());
    std::ofstream(m_path, std::ios::binary) << bytes;
  }
  std::string read_file() const {
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> files_in_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_path.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path m_root;
  fs::path m_path;
};

std::vector<std::string> texts_of(const std::vector<CharEntry>& entries) {
  std::vector<std::string> texts;
  for (const auto& entry : entries) texts.push_back(entry.c);
  return texts;
}

TEST_F(StoreFiles, LoadsEveryCaseFromAFileAndNeverWritesIt) {
  for (const auto& c : read_cases) {
    write_file(c.text);
    const Store store = Store::load(m_path);
    const StoredState expected = c.expected.value_or(StoredState{});
    EXPECT_EQ(store.settings(), expected.settings) << c.what;
    EXPECT_EQ(read_file(), c.text) << c.what;
    EXPECT_EQ(files_in_folder(), std::vector<std::string>{"state.json"}) << c.what;
  }
}

TEST_F(StoreFiles, StartsFromDefaultsWithoutAFileAndCreatesNothingUntilTheFirstChange) {
  Store store = Store::load(m_path);
  EXPECT_EQ(store.settings(), Settings{});
  EXPECT_EQ(store.settings().hotkey, "Ctrl+Alt+U");
  EXPECT_EQ(store.settings().insert_mode, "type");
  EXPECT_FALSE(store.settings().sheets.has_value());
  EXPECT_TRUE(store.favourites().empty());
  EXPECT_FALSE(fs::exists(m_path.parent_path()));

  store.record_pick("é");
  EXPECT_EQ(read_file(), R"({"counts":{"é":1},"settings":)" + default_settings_json + "}");
}

TEST_F(StoreFiles, CountsASecondPickOfTheSameText) {
  Store store = Store::load(m_path);
  store.record_pick("→");
  store.record_pick("→");
  store.record_pick("é");
  EXPECT_EQ(read_file(), R"({"counts":{"é":1,"→":2},"settings":)" + default_settings_json + "}");
}

TEST_F(StoreFiles, KeepsTheLargestCountOnAFurtherPick) {
  write_file(R"({"counts":{"x":4294967295,"y":4294967294}})");
  Store store = Store::load(m_path);
  store.record_pick("x");
  store.record_pick("y");
  store.record_pick("y");
  EXPECT_EQ(read_file(), R"({"counts":{"x":4294967295,"y":4294967295},"settings":)" +
                             default_settings_json + "}");
}

TEST_F(StoreFiles, DropsIgnoredMembersAndKeepsUnusualSettingsOnTheNextSave) {
  write_file(R"({"extra":1,"settings":{"insert_mode":"TYPE","sheets":[],"more":true}})");
  Store store = Store::load(m_path);
  EXPECT_EQ(store.settings().insert_mode, "TYPE");
  store.record_pick("a");
  EXPECT_EQ(read_file(),
            R"({"counts":{"a":1},"settings":{"hotkey":"Ctrl+Alt+U","insert_mode":"TYPE",)"
            R"("sheets":[]}})");
}

TEST_F(StoreFiles, ClearsCountsAndKeepsTheSettings) {
  write_file(R"({"counts":{"a":3,"b":1},"settings":{"hotkey":"Alt+K","insert_mode":"paste"}})");
  Store store = Store::load(m_path);
  store.clear_counts();
  EXPECT_TRUE(store.favourites().empty());
  EXPECT_EQ(read_file(),
            R"({"counts":{},"settings":{"hotkey":"Alt+K","insert_mode":"paste","sheets":null}})");
}

TEST_F(StoreFiles, ReplacesAllSettingsAtOnce) {
  write_file(R"({"counts":{"a":3},"settings":{"hotkey":"Alt+K","sheets":["math"]}})");
  Store store = Store::load(m_path);
  store.set_settings(settings_of("Ctrl+Shift+5", "paste"));
  EXPECT_EQ(store.settings(), settings_of("Ctrl+Shift+5", "paste"));
  EXPECT_EQ(read_file(), R"({"counts":{"a":3},"settings":{"hotkey":"Ctrl+Shift+5",)"
                         R"("insert_mode":"paste","sheets":null}})");
}

struct FavouritesCase {
  const char* what;
  std::string file;
  std::vector<std::string> expected;
};

// 70 texts: "k00".."k59" with the distinct counts 100..159 (the higher number, the higher
// count) and "k60".."k69" all with the count 5. The 64 favourites are k59 down to k00, then
// the first four of the tied texts.
std::string seventy_counts() {
  std::string file = R"({"counts":{)";
  for (int i = 0; i < 70; ++i) {
    const std::string key = (i < 10 ? "k0" : "k") + std::to_string(i);
    file += (i > 0 ? "," : "") + ("\"" + key + "\":") + std::to_string(i < 60 ? 100 + i : 5);
  }
  return file + "}}";
}

std::vector<std::string> seventy_expected() {
  std::vector<std::string> texts;
  for (int i = 59; i >= 0; --i) texts.push_back((i < 10 ? "k0" : "k") + std::to_string(i));
  for (const char* tied : {"k60", "k61", "k62", "k63"}) texts.emplace_back(tied);
  return texts;
}

// 65 texts with one count each and the empty text picked most: the empty text takes the
// first place but yields no entry, so only 63 of the others are listed.
std::string empty_text_counts() {
  std::string file = R"({"counts":{"":9)";
  for (int i = 0; i < 65; ++i) file += ",\"e" + std::to_string(100 + i) + "\":1";
  return file + "}}";
}

std::vector<std::string> empty_text_expected() {
  std::vector<std::string> texts;
  for (int i = 0; i < 63; ++i) texts.push_back("e" + std::to_string(100 + i));
  return texts;
}

const std::vector<FavouritesCase> favourites_cases = {
    {"highest count first, ties by text", R"({"counts":{"b":2,"a":2,"c":5}})", {"c", "a", "b"}},
    {"ties ordered by UTF-8 bytes, ASCII before all other characters",
     R"({"counts":{"😀":1,"Ω":1,"é":1,"~":1,"z":1}})", {"z", "~", "é", "Ω", "😀"}},
    {"a count of 0 still counts", R"({"counts":{"a":0,"b":1}})", {"b", "a"}},
    {"the largest counts come first", R"({"counts":{"a":4294967295,"b":4294967294}})",
     {"a", "b"}},
    {"at most 64, the highest counts and the first of the ties", seventy_counts(),
     seventy_expected()},
    {"the empty text takes a place without an entry", empty_text_counts(),
     empty_text_expected()},
};

TEST_F(StoreFiles, ListsFavouritesBestFirstUpToTheLimit) {
  for (const auto& c : favourites_cases) {
    write_file(c.file);
    const Store store = Store::load(m_path);
    EXPECT_EQ(texts_of(store.favourites()), c.expected) << c.what;
  }
}

TEST_F(StoreFiles, KeepsTheOldFileAndTheChangeInMemoryWhenASaveFails) {
  Store store = Store::load(m_path);
  store.record_pick("a");
  const std::string before = read_file();
  int picks = 1;
  for (ReplaceStep step :
       {ReplaceStep::open, ReplaceStep::write, ReplaceStep::sync, ReplaceStep::rename}) {
    fail_replace_file_at(step);
    store.record_pick("a");
    ++picks;
    EXPECT_EQ(read_file(), before) << static_cast<int>(step);
    EXPECT_EQ(files_in_folder(), std::vector<std::string>{"state.json"})
        << static_cast<int>(step);
  }
  fail_replace_file_at(std::nullopt);
  store.record_pick("b");
  EXPECT_EQ(read_file(), R"({"counts":{"a":)" + std::to_string(picks) + R"(,"b":1},"settings":)" +
                             default_settings_json + "}");
}

TEST_F(StoreFiles, KeepsTheChangeInMemoryWhenTheFolderCannotBeCreated) {
  // A file where the folder should be: neither the folder nor the file can be made.
  fs::create_directories(m_root / "roaming");
  std::ofstream(m_root / "roaming" / "dev.charvex.app") << "in the way";
  Store store = Store::load(m_path);
  store.set_settings(settings_of("Alt+Q"));
  EXPECT_EQ(store.settings().hotkey, "Alt+Q");
  EXPECT_TRUE(fs::is_regular_file(m_root / "roaming" / "dev.charvex.app"));
}

TEST_F(StoreFiles, CountsEveryPickFromSeveralThreads) {
  Store store = Store::load(m_path);
  constexpr int threads = 4;
  constexpr int picks_per_thread = 12;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&store, t] {
      for (int i = 0; i < picks_per_thread; ++i) {
        store.record_pick(i % 2 == 0 ? "shared" : "own" + std::to_string(t));
        if (i % 4 == 0) (void)store.favourites();
      }
    });
  }
  for (auto& worker : workers) worker.join();

  const auto saved = parse_stored_state(read_file());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->counts, (Counts{{"shared", 24}, {"own0", 6}, {"own1", 6}, {"own2", 6},
                                   {"own3", 6}}));
}

struct WriteCase {
  const char* what;
  StoredState state;
  std::string expected;
};

const std::vector<WriteCase> write_cases = {
    {"the defaults", StoredState{}, R"({"counts":{},"settings":)" + default_settings_json + "}"},
    {"non-ASCII text as plain UTF-8", state_of({{"é", 3}, {"→", 1}}),
     R"({"counts":{"é":3,"→":1},"settings":)" + default_settings_json + "}"},
    {"counts as plain decimals", state_of({{"a", 0}, {"b", 4294967295u}}),
     R"({"counts":{"a":0,"b":4294967295},"settings":)" + default_settings_json + "}"},
    {"sheets in the given order, repeats kept",
     state_of({}, settings_of("Alt+K", "PASTE", Sheets{"math", "arrows", "math"})),
     R"({"counts":{},"settings":{"hotkey":"Alt+K","insert_mode":"PASTE",)"
     R"("sheets":["math","arrows","math"]}})"},
    {"an empty sheet list", state_of({}, settings_of("U", "type", Sheets{})),
     R"({"counts":{},"settings":{"hotkey":"U","insert_mode":"type","sheets":[]}})"},
    {"the standard escapes only",
     state_of({{std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f", 11) + std::string(1, '\0'), 1}},
              settings_of("\u2028")),
     "{\"counts\":{\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\":1},"
     "\"settings\":{\"hotkey\":\"\u2028\",\"insert_mode\":\"type\",\"sheets\":null}}"},
};

TEST(WriteStoredState, WritesCompactJsonInFieldOrder) {
  for (const auto& c : write_cases) {
    const std::string written = write_stored_state(c.state);
    EXPECT_EQ(written, c.expected) << c.what;
    const auto back = parse_stored_state(written);
    ASSERT_TRUE(back.has_value()) << c.what;
    EXPECT_EQ(*back, c.state) << c.what;
  }
}

struct SettingsCase {
  const char* what;
  std::string json;
  std::optional<Settings> expected;
  std::string error_names{};  // for an invalid argument: a text the error must contain
};

const std::vector<SettingsCase> settings_cases = {
    {"a whole object", R"({"hotkey":"Alt+K","insert_mode":"paste","sheets":["math"]})",
     settings_of("Alt+K", "paste", Sheets{"math"})},
    {"missing fields take their defaults", R"({"insert_mode":"paste"})",
     settings_of("Ctrl+Alt+U", "paste")},
    {"an empty object is the defaults", "{}", Settings{}},
    {"other fields are ignored", R"({"hotkey":"A","theme":{"x":[1,2]}})", settings_of("A")},
    {"the array form", R"(["Alt+K","paste",[]])", settings_of("Alt+K", "paste", Sheets{})},
    {"a short array form", R"(["Alt+K"])", settings_of("Alt+K")},
    {"a hotkey of the wrong type", R"({"hotkey":5})", std::nullopt, "`hotkey`"},
    {"an insert mode of the wrong type", R"({"insert_mode":null})", std::nullopt,
     "`insert_mode`"},
    {"sheets of the wrong type", R"({"sheets":"math"})", std::nullopt, "`sheets`"},
    {"a sheet id of the wrong type", R"({"sheets":[true]})", std::nullopt, "`sheets`"},
    {"a wrong type in the array form", R"([1])", std::nullopt, "`hotkey`"},
    {"a repeated field", R"({"hotkey":"A","hotkey":"B"})", std::nullopt, "`hotkey`"},
    {"too many elements", R"(["A","type",null,1])", std::nullopt, "elements"},
    {"not an object", R"("Alt+K")", std::nullopt, "`settings`"},
    {"not JSON", R"({"hotkey":)", std::nullopt, "JSON"},
    {"text after the value", R"({} x)", std::nullopt, "JSON"},
    {"invalid UTF-8", "{\"hotkey\":\"\xFE\"}", std::nullopt, "UTF-8"},
};

TEST(SettingsFromJson, ReadsTheSettingsRecordAndNamesWhatIsWrong) {
  for (const auto& c : settings_cases) {
    const Result<Settings> got = settings_from_json(c.json);
    ASSERT_EQ(got.ok(), c.expected.has_value()) << c.what << (got ? "" : ": " + got.error());
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.what;
    } else {
      EXPECT_NE(got.error().find(c.error_names), std::string::npos)
          << c.what << ": " << got.error();
    }
  }
}

TEST(SettingsToJson, WritesTheThreeFieldsInOrder) {
  EXPECT_EQ(settings_to_json(Settings{}), default_settings_json);
  EXPECT_EQ(settings_to_json(settings_of("Ctrl+\"", "paste", Sheets{"a", "b"})),
            R"({"hotkey":"Ctrl+\"","insert_mode":"paste","sheets":["a","b"]})");
}

}  // namespace
}  // namespace charvex
