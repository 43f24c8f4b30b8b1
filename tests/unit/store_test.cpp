/*
 * Pins down how the store reads, keeps and saves its counts and settings, down to the exact bytes
 * of the JSON and the wording of the reported lines. Tables of cases drive the functions that
 * parse and write JSON, and the table for reading is also run through a real file. The tests on
 * disk mostly follow one path: put bytes at m_path, load a Store, change it, flush, then compare
 * the file, the names in its folder and the collected lines. The flush is needed because changes
 * are written on another thread, so the file may lag behind until it returns. FaultyFiles takes
 * the place of the file layer where a test needs a failing read, keep or replace, or a write held
 * in flight.
 */
#include "core/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/atomic_file.hpp"
#include "faulty_files.hpp"

namespace charvex {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFiles;
using testing::FaultyOps;

using Counts = std::map<std::string, std::uint32_t>;
using Sheets = std::vector<std::string>;

// Spliced into expected files that are compared byte for byte, so spacing and field order count.
// It must stay defined above write_cases, which uses it while the globals of this source are
// initialised in order of definition.
const std::string default_settings_json =
    R"({"hotkey":"Ctrl+Alt+U","insert_mode":"type","sheets":null})";

// Leaving out the settings gives Settings{}, which is what a file without a settings member must
// read as.
StoredState state_of(Counts counts, Settings settings = {}) {
  return StoredState{std::move(counts), std::move(settings)};
}

// The default arguments match the store's own defaults, so a case names just the fields that
// differ. A missing sheets value and an empty Sheets{} are different settings: the first is
// written as null, the second as [].
Settings settings_of(std::string hotkey, std::string insert_mode = "type",
                     std::optional<Sheets> sheets = std::nullopt) {
  return Settings{std::move(hotkey), std::move(insert_mode), std::move(sheets)};
}

// One input for the reader, used twice: directly by the parser's test and through a file on disk
// by the store's test.
struct ReadCase {
  const char* what;
  std::string text;
  std::optional<StoredState> expected;  // nothing: invalid, the store starts from defaults
};

// The invalid half matters as much as the valid one: one bad value rejects the whole text, so
// {"a":1,"b":-1,"c":3} yields no counts at all rather than a and c. Repeats are treated by place:
// a repeated key inside counts takes the later value, a repeated unknown member is ignored, but a
// repeated known field is an error. Unknown members are skipped by meaning, yet their strings must
// still be valid UTF-8.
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

// The assertion on has_value comes first and ends the test on a mismatch, so the dereference of
// c.expected below happens only where both sides hold a state.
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
class StoreOnDisk : public ::testing::Test {
 protected:
  // The random number keeps test processes that run side by side out of each other's folders. Only
  // the root is made here: the two levels below it stay missing until a test or a save creates
  // them.
  void SetUp() override {
    std::random_device random;
    m_root = fs::temp_directory_path() / ("charvex-store-test-" + std::to_string(random()));
    fs::create_directories(m_root);
    m_path = m_root / "roaming" / "dev.charvex.app" / "state.json";
  }
  // The overload with an error code does not report a failed clean-up by throwing, so a leftover
  // folder cannot turn a passed test into a failed one.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  // Binary mode keeps "\n" and "\r\n" as given on Windows, which the byte comparisons need. The
  // stream is a temporary, so it is flushed and closed at the end of the statement, before a
  // following load opens the file.
  void write_file(const std::string& bytes) {
    fs::create_directories(m_path.parent_path());
    std::ofstream(m_path, std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, the same as an empty file; tests that must tell the
  // two apart ask fs::exists.
  std::string read_file() const {
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The iterator gives names in no fixed order, so comparing this vector directly suits folders
  // expected to hold a single file. For several names use file_set(). It throws if the folder does
  // not exist.
  std::vector<std::string> files_in_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_path.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // For comparing folders with several files, whose listing order is not fixed. The list is held
  // in a local first because both iterators have to come from the same vector.
  std::set<std::string> file_set() const {
    const auto names = files_in_folder();
    return {names.begin(), names.end()};
  }
  // Collects the store's lines; the saving thread reports too.
  Store::Reporter reporter() {
    // The line arrives as a view, so its text is copied into m_lines under the lock. The callback
    // holds a pointer to the fixture; the stores are locals of the test bodies and are destroyed
    // before it.
    return [this](std::string_view line) {
      std::lock_guard lock(m_lines_mutex);
      m_lines.emplace_back(line);
    };
  }
  // Returns a copy made under the lock, so a caller can go through it while the saving thread adds
  // further lines.
  std::vector<std::string> lines() {
    std::lock_guard lock(m_lines_mutex);
    return m_lines;
  }
  // The same as read_file() for any path, used for kept copies and link targets.
  static std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Creates the missing folders above the path, then replaces what the file held. Writing through
  // a symbolic link changes its target, so tests with links pass the target's path.
  static void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Starts the next case of a table from an empty folder.
  void empty_the_folder() {
    // Call it only when the store of the preceding case is gone, since a store still saving could
    // put files back. The loops meet this by declaring the store inside the loop body. The lines
    // are cleared too, so each case sees its own reports.
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    std::lock_guard lock(m_lines_mutex);
    m_lines.clear();
  }

  fs::path m_root;
  fs::path m_path;
  std::mutex m_lines_mutex;
  std::vector<std::string> m_lines;
};

// What the saved file holds after the given counts, with the default settings.
std::string saved_counts(const std::string& counts_json) {
  // Takes the counts as finished JSON: {"b":1} becomes {"counts":{"b":1},"settings":...} with the
  // default settings after it. The keys must be in byte order, as the store writes them.
  return R"({"counts":)" + counts_json + R"(,"settings":)" + default_settings_json + "}";
}

// Reduces the entries to their texts but keeps their order, which is what the favourites tests
// check.
std::vector<std::string> texts_of(const std::vector<CharEntry>& entries) {
  std::vector<std::string> texts;
  for (const auto& entry : entries) texts.push_back(entry.text);
  return texts;
}

// Runs the reader's table through the file system. Invalid text must leave the store with
// defaults, hence value_or(StoredState{}), and loading alone must leave the file and its folder as
// they were, even when the content is damaged.
TEST_F(StoreOnDisk, LoadsEveryCaseFromAFileAndNeverWritesIt) {
  for (const auto& c : read_cases) {
    write_file(c.text);
    const Store store = Store::load(m_path);
    const StoredState expected = c.expected.value_or(StoredState{});
    EXPECT_EQ(store.settings(), expected.settings) << c.what;
    EXPECT_EQ(read_file(), c.text) << c.what;
    // Shows that a damaged file is not copied aside at load; that waits for the first save.
    EXPECT_EQ(files_in_folder(), std::vector<std::string>{"state.json"}) << c.what;
  }
}

// The expected values are spelled out as well as compared with Settings{}, so a changed default
// fails here instead of changing both sides alike.
TEST_F(StoreOnDisk, StartsFromDefaultsWithoutAFileAndCreatesNothingUntilTheFirstChange) {
  Store store = Store::load(m_path);
  EXPECT_EQ(store.settings(), Settings{});
  EXPECT_EQ(store.settings().hotkey, "Ctrl+Alt+U");
  EXPECT_EQ(store.settings().insert_mode, "type");
  EXPECT_FALSE(store.settings().sheets.has_value());
  EXPECT_TRUE(store.favourites().empty());
  // The parent folder is checked, not just the file: loading must not create the folder either.
  EXPECT_FALSE(fs::exists(m_path.parent_path()));

  store.record_pick("é");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_file(), R"({"counts":{"é":1},"settings":)" + default_settings_json + "}");
}

// The picks arrive as → first, but é is written first: keys are ordered by their bytes, and é
// begins with C3 while → begins with E2.
TEST_F(StoreOnDisk, CountsASecondPickOfTheSameText) {
  Store store = Store::load(m_path);
  store.record_pick("→");
  store.record_pick("→");
  store.record_pick("é");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_file(), R"({"counts":{"é":1,"→":2},"settings":)" + default_settings_json + "}");
}

// Counts stop at the 32-bit maximum instead of wrapping to 0. x is already there and stays; y goes
// from 4294967294 to 4294967295 on its first pick and stays there on the second.
TEST_F(StoreOnDisk, KeepsTheLargestCountOnAFurtherPick) {
  write_file(R"({"counts":{"x":4294967295,"y":4294967294}})");
  Store store = Store::load(m_path);
  store.record_pick("x");
  store.record_pick("y");
  store.record_pick("y");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_file(), R"({"counts":{"x":4294967295,"y":4294967295},"settings":)" +
                             default_settings_json + "}");
}

// A save writes the known fields from memory, so "extra" and "more" disappear and the missing
// hotkey appears with its default. Values the store knows are not tidied: "TYPE" keeps its
// capitals and [] does not turn into null.
TEST_F(StoreOnDisk, DropsIgnoredMembersAndKeepsUnusualSettingsOnTheNextSave) {
  write_file(R"({"extra":1,"settings":{"insert_mode":"TYPE","sheets":[],"more":true}})");
  Store store = Store::load(m_path);
  EXPECT_EQ(store.settings().insert_mode, "TYPE");
  store.record_pick("a");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_file(),
            R"({"counts":{"a":1},"settings":{"hotkey":"Ctrl+Alt+U","insert_mode":"TYPE",)"
            R"("sheets":[]}})");
}

TEST_F(StoreOnDisk, ClearsCountsAndKeepsTheSettings) {
  write_file(R"({"counts":{"a":3,"b":1},"settings":{"hotkey":"Alt+K","insert_mode":"paste"}})");
  Store store = Store::load(m_path);
  // The file must end up with an empty counts object, not without the member, and with the
  // settings it was loaded with.
  store.clear_counts();
  ASSERT_TRUE(store.flush());
  EXPECT_TRUE(store.favourites().empty());
  EXPECT_EQ(read_file(),
            R"({"counts":{},"settings":{"hotkey":"Alt+K","insert_mode":"paste","sheets":null}})");
}

// The new settings are not merged with the old ones: they have no sheets value, so the loaded
// ["math"] is gone and null is written. The counts are left alone.
TEST_F(StoreOnDisk, ReplacesAllSettingsAtOnce) {
  write_file(R"({"counts":{"a":3},"settings":{"hotkey":"Alt+K","sheets":["math"]}})");
  Store store = Store::load(m_path);
  store.set_settings(settings_of("Ctrl+Shift+5", "paste"));
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(store.settings(), settings_of("Ctrl+Shift+5", "paste"));
  EXPECT_EQ(read_file(), R"({"counts":{"a":3},"settings":{"hotkey":"Ctrl+Shift+5",)"
                         R"("insert_mode":"paste","sheets":null}})");
}

// The expected texts are in ranking order, and the comparison covers that order as well as the
// number of entries.
struct FavouritesCase {
  const char* what;
  std::string file;
  std::vector<std::string> expected;
};

// 70 texts: "k00".."k59" with the distinct counts 100..159 (the higher number, the higher
// count) and "k60".."k69" all with the count 5. The 64 favourites are k59 down to k00, then
// the first four of the tied texts.
std::string seventy_counts() {
  // Keys have two digits so that text order equals number order: without the padding, "k10" would
  // sort before "k9".
  std::string file = R"({"counts":{)";
  for (int i = 0; i < 70; ++i) {
    const std::string key = (i < 10 ? "k0" : "k") + std::to_string(i);
    // The inner parentheses build a std::string first; two adjacent character pointers could not
    // be added. For i = 7 the piece is ,"k07":107 and for i = 65 it is ,"k65":5.
    file += (i > 0 ? "," : "") + ("\"" + key + "\":") + std::to_string(i < 60 ? 100 + i : 5);
  }
  return file + "}}";
}

std::vector<std::string> seventy_expected() {
  std::vector<std::string> texts;
  // Goes downwards because k59 has the highest count, 159, and k00 the lowest of the distinct
  // ones, 100. These 60 leave four places for the ten texts tied at 5, which go to the smallest by
  // text.
  for (int i = 59; i >= 0; --i) texts.push_back((i < 10 ? "k0" : "k") + std::to_string(i));
  for (const char* tied : {"k60", "k61", "k62", "k63"}) texts.emplace_back(tied);
  return texts;
}

// 65 texts with one count each and the empty text picked most: the empty text takes the
// first place but yields no entry, so only 63 of the others are listed.
std::string empty_text_counts() {
  // The keys run from "e100" to "e164", three digits throughout, so their order as text is their
  // order as numbers. With the empty text there are 66 counted texts.
  std::string file = R"({"counts":{"":9)";
  for (int i = 0; i < 65; ++i) file += ",\"e" + std::to_string(100 + i) + "\":1";
  return file + "}}";
}

std::vector<std::string> empty_text_expected() {
  std::vector<std::string> texts;
  // One of the 64 places is used up by the empty text, so the list ends at "e162", the 63rd of the
  // tied texts, and no further text moves up to fill the gap.
  for (int i = 0; i < 63; ++i) texts.push_back("e" + std::to_string(100 + i));
  return texts;
}

// Ties are ordered by bytes, not by the rules of a language: z is 7A and ~ is 7E, é starts with C3
// and 😀 with F0. A count of 0 is still listed, which is why "a" follows "b" in its case.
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

// Ranks counts that were loaded and never picked in this run, so the order has to come from the
// file's counts alone.
TEST_F(StoreOnDisk, ListsFavouritesBestFirstUpToTheLimit) {
  for (const auto& c : favourites_cases) {
    write_file(c.file);
    const Store store = Store::load(m_path);
    EXPECT_EQ(texts_of(store.favourites()), c.expected) << c.what;
  }
}

// Fails a save at five different steps in turn. After each failure the earlier file must be intact
// byte for byte and no temporary file may remain, while the pick stays counted in memory.
TEST_F(StoreOnDisk, KeepsTheOldFileAndTheChangeInMemoryWhenASaveFails) {
  auto files = std::make_shared<FaultyFiles>();
  // Declared before the store because files points at it: locals are destroyed in reverse order,
  // so ops is still alive when the store's destructor runs.
  FaultyOps ops;
  files->ops = &ops;
  Store store = Store::load(m_path, {}, files);
  store.record_pick("a");
  ASSERT_TRUE(store.flush());
  const std::string before = read_file();
  // Starts at 1 for the pick already saved. The five failing steps bring it to 6, so the final
  // file must hold "a":6 although five of those picks met a failed save.
  int picks = 1;
  for (FaultyOps::Step step : {FaultyOps::Step::open, FaultyOps::Step::write,
                               FaultyOps::Step::flush, FaultyOps::Step::close,
                               FaultyOps::Step::rename}) {
    // Switched between the end of one flush and the next pick, so that the chosen step applies to
    // the save of that pick.
    ops.failing = step;
    store.record_pick("a");
    ++picks;
    EXPECT_FALSE(store.flush()) << static_cast<int>(step);
    EXPECT_EQ(read_file(), before) << static_cast<int>(step);
    EXPECT_EQ(files_in_folder(), std::vector<std::string>{"state.json"})
        << static_cast<int>(step);
  }
  ops.failing = FaultyOps::Step::none;
  // A change of another text is enough to write the whole state, including the picks whose saves
  // failed.
  store.record_pick("b");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_file(), R"({"counts":{"a":)" + std::to_string(picks) + R"(,"b":1},"settings":)" +
                             default_settings_json + "}");
}

TEST_F(StoreOnDisk, KeepsTheChangeInMemoryWhenTheFolderCannotBeCreated) {
  // A file where the folder should be: neither the folder nor the file can be made.
  fs::create_directories(m_root / "roaming");
  // A regular file takes the name of the folder that should hold state.json, so creating the
  // folders has to fail.
  std::ofstream(m_root / "roaming" / "dev.charvex.app") << "in the way";
  Store store = Store::load(m_path);
  store.set_settings(settings_of("Alt+Q"));
  EXPECT_FALSE(store.flush());
  EXPECT_EQ(store.settings().hotkey, "Alt+Q");
  // The file in the way must not be removed to make room for the folder.
  EXPECT_TRUE(fs::is_regular_file(m_root / "roaming" / "dev.charvex.app"));
}

// Lost updates would show up in the totals. Of its 12 picks a thread makes 6 with even i on
// "shared" and 6 with odd i on its own text, so four threads give 4 * 6 = 24 shared picks and 6
// for each own text.
TEST_F(StoreOnDisk, CountsEveryPickFromSeveralThreads) {
  Store store = Store::load(m_path);
  constexpr int threads = 4;
  constexpr int picks_per_thread = 12;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The store is captured by reference because the threads share it, and t by value because the
    // loop changes it while they run.
    workers.emplace_back([&store, t] {
      for (int i = 0; i < picks_per_thread; ++i) {
        store.record_pick(i % 2 == 0 ? "shared" : "own" + std::to_string(t));
        // Reads at i = 0, 4 and 8 mix the ranking with picks from the other threads; the result is
        // of no interest here.
        if (i % 4 == 0) (void)store.favourites();
      }
    });
  }
  // Joining first ensures that the last pick is made before the flush, which then covers them all.
  for (auto& worker : workers) worker.join();

  ASSERT_TRUE(store.flush());
  const auto saved = parse_stored_state(read_file());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->counts, (Counts{{"shared", 24}, {"own0", 6}, {"own1", 6}, {"own2", 6},
                                   {"own3", 6}}));
}

// The state is both the input of the writer and the value that reading its output must give back.
struct WriteCase {
  const char* what;
  StoredState state;
  std::string expected;
};

// In the escapes case, quote, backslash and control characters below 20 hex are escaped, while /,
// 7F and U+2028 go out as they are. That key is built with an explicit length of 11 and the zero
// byte is appended separately, because a std::string made from a plain literal stops at its first
// zero byte.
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

// Checks the exact bytes first and then reads them back, so the writer cannot produce a form that
// the reader rejects or takes for another state.
TEST(WriteStoredState, WritesCompactJsonInFieldOrder) {
  for (const auto& c : write_cases) {
    const std::string written = write_stored_state(c.state);
    EXPECT_EQ(written, c.expected) << c.what;
    const auto back = parse_stored_state(written);
    ASSERT_TRUE(back.has_value()) << c.what;
    EXPECT_EQ(*back, c.state) << c.what;
  }
}

// Valid cases fill expected; invalid ones leave it empty and say in error_names what the message
// must mention.
struct SettingsCase {
  const char* what;
  std::string json;
  std::optional<Settings> expected;
  std::string error_names{};  // for an invalid argument: a text the error must contain
};

// A wrong type is reported under its field name even in the array form, where the text has no
// names: [1] must mention `hotkey`, the first field. A wrong element inside sheets is reported as
// `sheets`.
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

// Errors are matched by a fragment, not the whole message, so wording around the field name may
// change. The message is read only when there is no value.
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

// Covers both forms of sheets, null and a list, and a quote that has to be escaped.
TEST(SettingsToJson, WritesTheThreeFieldsInOrder) {
  EXPECT_EQ(settings_to_json(Settings{}), default_settings_json);
  EXPECT_EQ(settings_to_json(settings_of("Ctrl+\"", "paste", Sheets{"a", "b"})),
            R"({"hotkey":"Ctrl+\"","insert_mode":"paste","sheets":["a","b"]})");
}


// --- files that cannot be read, kept copies, failed saves, leftovers, links ---

struct UnreadableCase {
  // Names the case in failure messages. The next two fields are alternatives: a real folder at the
  // path, or a valid file whose read is made to fail.
  const char* what;
  bool folder_in_place;                   // a real folder where the file should be
  std::optional<std::string> read_error;  // or a read that fails with this reason
  // What must follow the path in the reported line. For the folder it comes from a real attempt to
  // read, for the other two from the text handed to FaultyFiles.
  std::string expected_reason;
};

// An unreadable file is told apart from a missing one, which gives the defaults without a line.
TEST_F(StoreOnDisk, AFileThatCannotBeReadGivesTheDefaultsAndOneLineNamingItAndTheReason) {
  const UnreadableCase cases[] = {
      {"a folder in place of the file", true, std::nullopt, "Is a directory"},
      {"no permission to read it", false, "Permission denied", "Permission denied"},
      {"an input/output error", false, "Input/output error", "Input/output error"},
  };
  for (const auto& c : cases) {
    empty_the_folder();
    if (c.folder_in_place) {
      // Creating a folder below m_path makes m_path itself a folder, and one that is not empty.
      fs::create_directories(m_path / "inside");
    } else {
      // The file on disk is valid and differs from the defaults, so getting the defaults shows
      // that nothing of it was taken after the failed read.
      write_bytes(m_path, R"({"counts":{"a":5},"settings":{"hotkey":"Alt+K"}})");
    }
    auto files = std::make_shared<FaultyFiles>();
    files->read_error = c.read_error;
    const Store store = Store::load(m_path, reporter(), files);
    EXPECT_EQ(store.settings(), Settings{}) << c.what;
    EXPECT_TRUE(store.favourites().empty()) << c.what;
    EXPECT_EQ(lines(), std::vector<std::string>{"could not read " + m_path.string() + ": " +
                                                c.expected_reason})
        << c.what;
  }
}

// The bytes must come back unchanged in the kept copy, which is why some are deliberately not text
// in UTF-8.
struct DamagedCase {
  const char* what;
  std::string bytes;
  std::string reason;  // what the start's line says is wrong
};

// Byte positions count from 1. In the case with text after the value, the object fills bytes 1 to
// 18, a space is 19 and the offending "a" is 20. The cut-off text has 47 bytes, so the error is at
// 48, just past its end.
const DamagedCase damaged_cases[] = {
    {"cut off", R"({"counts":{"a":3},"settings":{"hotkey":"Ctrl+Al)",
     "not valid JSON at byte 48"},
    {"a negative count", R"({"counts":{"a":-1},"settings":{"hotkey":"Alt+K"}})",
     "count of \"a\" is not an integer from 0 to 4294967295"},
    {"a hotkey that is a number", R"({"settings":{"hotkey":5}})",
     "invalid type for field `hotkey`: expected a string"},
    {"not UTF-8", "{\"counts\":{\"\xFF\":1}}", "not valid UTF-8"},
    {"text after the value", R"({"counts":{"a":1}} and more)", "not valid JSON at byte 20"},
    {"empty", "", "empty file"},
};

// The start's line for a damaged file kept aside under `kept`.
std::string damaged_line(const std::string& reason,
                         const std::string& kept = "state.json.damaged") {
  // Built whole so that tests compare the full line. The kept name is a parameter because it
  // changes when an earlier copy already holds the usual one.
  return "state.json is damaged (" + reason +
         "); starting from the defaults; the old file is kept as " + kept +
         " when the first change is saved";
}

// Follows a damaged file through its life: loading reports it and leaves it in place, the first
// save moves its content aside before writing the new state, and later saves treat the file as an
// ordinary one.
TEST_F(StoreOnDisk, ADamagedFileIsSaidAtStartAndKeptBesideItWhenTheFirstSaveReplacesIt) {
  for (const auto& c : damaged_cases) {
    empty_the_folder();
    write_bytes(m_path, c.bytes);
    Store store = Store::load(m_path, reporter());
    EXPECT_EQ(files_in_folder(), std::vector<std::string>{"state.json"}) << c.what;
    // The line has to be there straight after loading, before any change is made.
    EXPECT_EQ(lines(), std::vector<std::string>{damaged_line(c.reason)}) << c.what;

    store.record_pick("b");
    ASSERT_TRUE(store.flush()) << c.what;
    const fs::path kept = m_path.string() + ".damaged";
    // Compared as bytes, so a copy that was decoded or repaired on the way would fail, notably the
    // one that is not UTF-8.
    EXPECT_EQ(read_bytes(kept), c.bytes) << c.what;
    EXPECT_EQ(read_file(), saved_counts(R"({"b":1})")) << c.what;
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           damaged_line(c.reason),
                           m_path.string() + " could not be read; its old content is kept in " +
                               kept.string()}))
        << c.what;

    // Only the file found at start-up is kept, once, and said once.
    store.record_pick("b");
    // A second save could keep the store's own good file as another copy; the file names and the
    // number of lines below rule that out.
    ASSERT_TRUE(store.flush()) << c.what;
    EXPECT_EQ(file_set(), (std::set<std::string>{"state.json", "state.json.damaged"}))
        << c.what;
    EXPECT_EQ(lines().size(), 2u) << c.what;
  }
}

// The free name is looked for at load, so the announcement and the later copy agree. With
// "state.json.damaged" taken, both must use "state.json.damaged.1".
TEST_F(StoreOnDisk, TheStartsLineNamesTheFreeNameTheDamagedFileWillBeKeptUnder) {
  write_bytes(m_path.string() + ".damaged", "earlier");
  write_bytes(m_path, "");
  Store store = Store::load(m_path, reporter());
  EXPECT_EQ(lines(), std::vector<std::string>{damaged_line("empty file", "state.json.damaged.1")});
  store.record_pick("a");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_bytes(m_path.string() + ".damaged"), "earlier");
  // Even an empty damaged file is kept, so the copy exists with nothing in it.
  EXPECT_TRUE(fs::exists(m_path.string() + ".damaged.1"));
}

// With the plain name and ".1" taken, the next free one is ".2", and the two earlier copies keep
// their bytes.
TEST_F(StoreOnDisk, AKeptCopyNeverReplacesAnEarlierOne) {
  write_bytes(m_path.string() + ".damaged", "first");
  write_bytes(m_path.string() + ".damaged.1", "second");
  write_bytes(m_path, "third");
  Store store = Store::load(m_path, reporter());
  // There are no counts to clear after a damaged start, yet the call still counts as a change and
  // leads to a save.
  store.clear_counts();
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_bytes(m_path.string() + ".damaged"), "first");
  EXPECT_EQ(read_bytes(m_path.string() + ".damaged.1"), "second");
  EXPECT_EQ(read_bytes(m_path.string() + ".damaged.2"), "third");
  EXPECT_EQ(read_file(), saved_counts("{}"));
}

// The content is valid, just unreadable at start, so overwriting it would lose good counts. It
// must be kept whole even though the store never saw its bytes.
TEST_F(StoreOnDisk, AFileThatCouldNotBeReadIsKeptWholeBeforeTheFirstSave) {
  const std::string unread = R"({"counts":{"a":5},"settings":{"hotkey":"Alt+K"}})";
  write_bytes(m_path, unread);
  auto files = std::make_shared<FaultyFiles>();
  files->read_error = "Permission denied";
  Store store = Store::load(m_path, reporter(), files);
  store.record_pick("b");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_bytes(m_path.string() + ".damaged"), unread);
  EXPECT_EQ(read_file(), saved_counts(R"({"b":1})"));
  // The first line tells of the failed read and the second of the copy. No line calls the file
  // damaged, since its content was never judged.
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "could not read " + m_path.string() + ": Permission denied",
                m_path.string() + " could not be read; its old content is kept in " +
                    m_path.string() + ".damaged"}));
}

// Covers starts that have nothing to put aside, where a copy or a line would be noise.
struct NeverCopiedCase {
  const char* what;
  std::optional<std::string> file;  // nothing: no file
};

// A file with ignored members counts as read correctly, although the save drops them: no copy is
// made for their sake.
TEST_F(StoreOnDisk, FilesThatReadCorrectlyAndMissingFilesAreNeverCopied) {
  const NeverCopiedCase cases[] = {
      {"no file", std::nullopt},
      {"a valid file", R"({"counts":{"a":1}})"},
      {"a valid file with ignored members", R"({"counts":{"a":1},"theme":"dark"})"},
  };
  for (const auto& c : cases) {
    empty_the_folder();
    if (c.file) write_bytes(m_path, *c.file);
    Store store = Store::load(m_path, reporter());
    store.record_pick("b");
    ASSERT_TRUE(store.flush()) << c.what;
    EXPECT_EQ(files_in_folder(), std::vector<std::string>{"state.json"}) << c.what;
    EXPECT_TRUE(lines().empty()) << c.what;
  }
}

// If the old content cannot be put aside, the save has to fail before it touches the file;
// otherwise the only copy would be lost.
TEST_F(StoreOnDisk, ADamagedFileThatCannotBeKeptIsNotReplaced) {
  write_bytes(m_path, "{damaged");
  auto files = std::make_shared<FaultyFiles>();
  files->keep_error = "Read-only file system";
  Store store = Store::load(m_path, reporter(), files);
  store.record_pick("a");
  const Status saved = store.flush();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "could not save state.json: could not keep the old file: Read-only file system");
  EXPECT_EQ(read_file(), "{damaged");
  EXPECT_EQ(files_in_folder(), std::vector<std::string>{"state.json"});
  // The line from loading comes first, then the failure of the save, in the same words that flush
  // returned.
  EXPECT_EQ(lines(), (std::vector<std::string>{damaged_line("not valid JSON at byte 2"), saved.error()}));

  // Once it can be kept, the next change keeps it and saves everything in memory.
  files->keep_error.reset();
  // The earlier pick stayed in memory, so this one makes the count 2. The store also has to
  // remember that the old file still needs keeping.
  store.record_pick("a");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_bytes(m_path.string() + ".damaged"), "{damaged");
  EXPECT_EQ(read_file(), saved_counts(R"({"a":2})"));
}

// Every flush returns the failure to its caller, but the reporter hears of it once per run of
// failures. A save that works ends the run, so the next failure is reported again.
TEST_F(StoreOnDisk, AFailedSaveIsReportedOnceUntilASaveWorksAgain) {
  auto files = std::make_shared<FaultyFiles>();
  Store store = Store::load(m_path, reporter(), files);
  const std::string failure = "could not save state.json: open: Permission denied";

  // The error stays in force until it is changed, so the three picks and the new settings below
  // all fail in the same way.
  files->set_replace_error("open: Permission denied");
  for (const char* text : {"a", "b", "a"}) {
    store.record_pick(text);
    const Status saved = store.flush();
    ASSERT_FALSE(saved) << text;
    EXPECT_EQ(saved.error(), failure) << text;
  }
  store.set_settings(settings_of("Alt+K"));
  EXPECT_FALSE(store.flush());
  EXPECT_EQ(lines(), std::vector<std::string>{failure});
  EXPECT_EQ(store.settings().hotkey, "Alt+K") << "the change holds for this run";
  EXPECT_FALSE(fs::exists(m_path));

  files->set_replace_error(std::nullopt);
  // This save carries everything the failed ones left in memory: two picks of a, one of b, one of
  // c and the new hotkey.
  store.record_pick("c");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_file(), R"({"counts":{"a":2,"b":1,"c":1},"settings":{"hotkey":"Alt+K",)"
                         R"("insert_mode":"type","sheets":null}})");

  files->set_replace_error("write: No space left on device");
  store.record_pick("c");
  EXPECT_FALSE(store.flush());
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         failure, "could not save state.json: write: No space left on device"}));
}

// The read fails at load and the rename at save. A folder is not put aside as a damaged file would
// be: no ".damaged" appears and the temporary file is gone too.
TEST_F(StoreOnDisk, AFolderInPlaceOfTheFileFailsEverySaveWithTheReason) {
  fs::create_directories(m_path / "inside");
  Store store = Store::load(m_path, reporter());
  store.set_settings(settings_of("Alt+Q"));
  const Status saved = store.flush();
  ASSERT_FALSE(saved);
  // Only the start is compared; the reason after "rename: " may be any text.
  EXPECT_TRUE(saved.error().starts_with("could not save state.json: rename: ")) << saved.error();
  EXPECT_EQ(store.settings().hotkey, "Alt+Q");
  EXPECT_TRUE(fs::is_directory(m_path / "inside"));
  EXPECT_EQ(files_in_folder(), std::vector<std::string>{"state.json"});
  EXPECT_EQ(lines(), (std::vector<std::string>{"could not read " + m_path.string() +
                                                   ": Is a directory",
                                               saved.error()}));
}

// Loading alone does the cleaning, without a change or a save. A leftover is recognised by its
// full form: the file's own name, a number in decimal digits, then ".tmp".
TEST_F(StoreOnDisk, StartUpRemovesTheTemporaryFilesOfInterruptedSavesAndNothingElse) {
  const std::string valid = R"({"counts":{"a":1}})";
  write_bytes(m_path, valid);
  // The last of these numbers is the largest that fits in 64 bits, so the digits must be accepted
  // over that whole range.
  const char* leftovers[] = {"state.json.123.tmp", "state.json.3735928559.tmp",
                             "state.json.18446744073709551615.tmp"};
  // Each name misses the form in one way: a kept copy, a letter before the digits, another file's
  // name, no number at all, or text after ".tmp". Removing a kept copy would destroy the user's
  // old content.
  const char* others[] = {"state.json.damaged", "state.json.x1.tmp", "other.json.5.tmp",
                          "notes.tmp", "state.json.7.tmp.bak"};
  for (const char* name : leftovers) write_bytes(m_path.parent_path() / name, R"({"counts":{)");
  for (const char* name : others) write_bytes(m_path.parent_path() / name, "keep me");

  const Store store = Store::load(m_path, reporter());
  std::set<std::string> expected{"state.json"};
  for (const char* name : others) expected.insert(name);
  EXPECT_EQ(file_set(), expected);
  EXPECT_EQ(read_file(), valid);
  for (const char* name : others) EXPECT_EQ(read_bytes(m_path.parent_path() / name), "keep me");
  EXPECT_TRUE(lines().empty());
}

// Sorted, so the result can be compared with a plain vector in byte order. Unlike
// files_in_folder() it takes any folder, such as the one of a link's target.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether this system's C++ library can make symbolic links. The Windows build's (mingw-w64
// libstdc++) cannot, so there the cases that need a link are skipped; the Linux build runs
// them all.
bool can_make_links() {
  // The static initialiser runs the probe once and later calls reuse its answer. The link's target
  // need not exist, since creating a link does not look at it.
  static const bool can = [] {
    const fs::path folder = fs::temp_directory_path() / ("charvex-link-probe-" + std::to_string(std::random_device{}()));
    std::error_code error;
    fs::create_directories(folder, error);
    fs::create_symlink("target", folder / "link", error);
    // Taken before the clean-up, because remove_all overwrites the same error code.
    const bool made = !error;
    fs::remove_all(folder, error);
    return made;
  }();
  return can;
}

// An empty link_text asks for the absolute path of the target, which is known only once the test
// has its folder.
struct LinkCase {
  const char* what;
  fs::path link_text;                 // what the link holds, relative to the link's folder
  std::optional<std::string> before;  // the target's content; nothing: no target yet
  std::string expected_counts;
};

// Behind a link the copy is kept beside the target, not beside the link. The line therefore gives
// the full path, as the bare name would point the reader to the wrong folder.
TEST_F(StoreOnDisk, ALinkToADamagedFileElsewhereIsSaidWithThePlaceItWillBeKept) {
  if (!can_make_links()) GTEST_SKIP() << "this system's C++ library cannot make symbolic links";
  const fs::path target = m_root / "dotfiles" / "state.json";
  write_bytes(target, "{");
  fs::create_directories(m_path.parent_path());
  fs::create_symlink(target, m_path);
  Store store = Store::load(m_path, reporter());
  // Ends the test if there is no line, before the first one is taken by index.
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_TRUE(lines()[0].starts_with("state.json is damaged (")) << lines()[0];
  EXPECT_TRUE(lines()[0].ends_with("the old file is kept as " + target.string() +
                                   ".damaged when the first change is saved"))
      << lines()[0];
  store.record_pick("a");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_bytes(target.string() + ".damaged"), "{");
  EXPECT_TRUE(fs::is_symlink(m_path));
}

// A save that simply renamed over m_path would replace the link with a regular file and leave the
// target out of date. The link must survive with its text unchanged and the target must get the
// new content.
TEST_F(StoreOnDisk, ALinkedFileStaysALinkAndTheFileItPointsToIsReplaced) {
  if (!can_make_links()) GTEST_SKIP() << "this system's C++ library cannot make symbolic links";
  // The link lies in roaming/dev.charvex.app, so "../../" climbs to m_root and the path goes down
  // again into dotfiles/charvex.
  const LinkCase cases[] = {
      {"a relative link into another folder", "../../dotfiles/charvex/state.json",
       R"({"counts":{"a":1}})", R"({"a":1,"b":1})"},
      {"an absolute link", "", R"({"counts":{"a":4}})", R"({"a":4,"b":1})"},
      {"a link to a file not made yet", "../../dotfiles/charvex/state.json", std::nullopt,
       R"({"b":1})"},
  };
  for (const auto& c : cases) {
    empty_the_folder();
    const fs::path target = m_root / "dotfiles" / "charvex" / "state.json";
    const fs::path link_text = c.link_text.empty() ? target : c.link_text;
    fs::create_directories(m_path.parent_path());
    fs::create_symlink(link_text, m_path);
    // Without earlier content the target's folder is missing as well, so the save has to create
    // it. A link to nothing counts as no file, and so no line is expected.
    if (c.before) write_bytes(target, *c.before);
    // A save of the link's target cut short by a crash left this.
    if (c.before) write_bytes(target.parent_path() / "state.json.99.tmp", "{");

    Store store = Store::load(m_path, reporter());
    store.record_pick("b");
    ASSERT_TRUE(store.flush()) << c.what;
    ASSERT_TRUE(fs::is_symlink(m_path)) << c.what;
    EXPECT_EQ(fs::read_symlink(m_path), link_text) << c.what;
    EXPECT_EQ(read_bytes(target), saved_counts(c.expected_counts)) << c.what;
    // Temporary files must not stay in the link's folder, nor, by the next check, in the target's,
    // where the leftover of the interrupted save must be gone as well.
    EXPECT_EQ(names_in(m_path.parent_path()), std::vector<std::string>{"state.json"}) << c.what;
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"}) << c.what;
    EXPECT_TRUE(lines().empty()) << c.what;
  }
}

// The target has another file name than the link, so the save must take its name from the end of
// the chain.
TEST_F(StoreOnDisk, AChainOfLinksIsFollowedToItsEnd) {
  if (!can_make_links()) GTEST_SKIP() << "this system's C++ library cannot make symbolic links";
  const fs::path target = m_root / "real" / "charvex.json";
  const fs::path middle = m_root / "middle" / "state.json";
  write_bytes(target, R"({"counts":{"a":1}})");
  fs::create_directories(middle.parent_path());
  fs::create_directories(m_path.parent_path());
  // A relative link is resolved from the folder it lies in: from middle/ this leads to
  // m_root/real, while from the folder of m_path it would lead to roaming/real, which does not
  // exist.
  fs::create_symlink("../real/charvex.json", middle);
  fs::create_symlink(middle, m_path);
  Store store = Store::load(m_path, reporter());
  store.record_pick("a");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read_bytes(target), saved_counts(R"({"a":2})"));
  EXPECT_TRUE(fs::is_symlink(m_path));
  EXPECT_TRUE(fs::is_symlink(middle));
}

// Following the link never reaches a file, so there is no target to write. The save must fail
// rather than put a regular file in the link's place.
TEST_F(StoreOnDisk, ALinkThatPointsAtItselfLoadsTheDefaultsAndIsNeverReplaced) {
  if (!can_make_links()) GTEST_SKIP() << "this system's C++ library cannot make symbolic links";
  fs::create_directories(m_path.parent_path());
  fs::create_symlink("state.json", m_path);
  Store store = Store::load(m_path, reporter());
  EXPECT_EQ(store.settings(), Settings{});
  store.record_pick("a");
  const Status saved = store.flush();
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("could not save state.json: ")) << saved.error();
  EXPECT_TRUE(fs::is_symlink(m_path));
  EXPECT_EQ(fs::read_symlink(m_path), "state.json");
  // One line for the failed read and one for the failed save; the first is checked by its start
  // only.
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_TRUE(lines()[0].starts_with("could not read " + m_path.string() + ": ")) << lines()[0];
}

TEST_F(StoreOnDisk, AFileAboveTheSizeLimitIsNotReadAndIsKeptBeforeTheFirstSave) {
  // A sparse file: one byte over the limit without writing 64 MiB.
  write_bytes(m_path, "{");
  // Extending a file this way fills the new part with zero bytes, so reading it would also fail as
  // JSON. The expected line shows that the size is judged before the content.
  fs::resize_file(m_path, STATE_FILE_LIMIT + 1);
  Store store = Store::load(m_path, reporter());
  EXPECT_EQ(store.settings(), Settings{});
  store.record_pick("a");
  ASSERT_TRUE(store.flush());
  // The limit applies to reading, not to keeping: the copy has the full length, one byte over it.
  EXPECT_EQ(fs::file_size(m_path.string() + ".damaged"), STATE_FILE_LIMIT + 1);
  EXPECT_EQ(read_file(), saved_counts(R"({"a":1})"));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "could not read " + m_path.string() + ": larger than 67108864 bytes",
                         m_path.string() + " could not be read; its old content is kept in " +
                             m_path.string() + ".damaged"}));
}

// Describes one thing to place at the path and what the file layer must answer when it reads
// there.
struct ReadCaseOfFiles {
  const char* what;
  std::function<void(const fs::path&)> make;
  std::uintmax_t limit;
  // Has three outcomes: an error, a success without a value for no file, and a success with the
  // bytes. An empty file is the third with an empty string, so it is not mistaken for a missing
  // one.
  Result<std::optional<std::string>> expected;
  bool needs_link = false;
};

// The limit is inclusive: the 13 bytes pass with a limit of 13 and fail with 12, and the message
// names the limit rather than the file's size.
TEST_F(StoreOnDisk, ReadsOnlyRegularFilesWithinTheLimit) {
  const std::string content = R"({"counts":{}})";  // 13 bytes
  const ReadCaseOfFiles cases[] = {
      {"no file", [](const fs::path&) {}, 100, std::optional<std::string>()},
      {"a file", [&](const fs::path& p) { write_bytes(p, content); }, 100,
       std::optional<std::string>(content)},
      {"a file of exactly the limit", [&](const fs::path& p) { write_bytes(p, content); }, 13,
       std::optional<std::string>(content)},
      {"a file one byte above the limit", [&](const fs::path& p) { write_bytes(p, content); },
       12, Error{"larger than 12 bytes"}},
      {"an empty file", [](const fs::path& p) { write_bytes(p, ""); }, 100,
       std::optional<std::string>("")},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, 100,
       Error{"Is a directory"}},
      {"a link to a file",
       [&](const fs::path& p) {
         write_bytes(p.parent_path() / "real.json", content);
         fs::create_symlink("real.json", p);
       },
       100, std::optional<std::string>(content), true},
      {"a link to nothing",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         fs::create_symlink("missing.json", p);
       },
       100, std::optional<std::string>(), true},
  };
  for (const auto& c : cases) {
    // Passes over a single case instead of skipping the test, so the others still run where links
    // cannot be made.
    if (c.needs_link && !can_make_links()) continue;
    empty_the_folder();
    fs::create_directories(m_path.parent_path());
    c.make(m_path);
    // The real file layer, without a store around it.
    charvex::StoreFiles files;
    const auto got = files.read(m_path, c.limit);
    ASSERT_EQ(got.ok(), c.expected.ok()) << c.what << (got ? "" : ": " + got.error());
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.what;
    } else {
      EXPECT_EQ(got.error(), c.expected.error()) << c.what;
    }
  }
}

// A reader that called itself for each level would run out of stack here. The counts after the
// nested member must still be read, so the skipping has to stop at exactly the right bracket.
TEST_F(StoreOnDisk, ReadsIgnoredMembersNestedMillionsDeep) {
  // An ignored member nested 2,000,000 deep: the reader keeps no frame per level.
  const std::size_t depth = 2'000'000;
  const std::string text = R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
                           R"(,"counts":{"a":3}})";
  const auto parsed = parse_stored_state(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->counts, (Counts{{"a", 3}}));
}

// --- saving off the caller's thread ---

class ConcurrentSaving : public StoreOnDisk {};

// Relies on a fixed order: hold, first pick, wait until its write is in flight, then the other
// changes. The first write must already have taken its content, or a later change could slip into
// it and the two writes could not be told apart.
TEST_F(ConcurrentSaving, ChangesReturnWhileAWriteIsInFlightAndAreWrittenTogetherNext) {
  auto files = std::make_shared<FaultyFiles>();
  Store store = Store::load(m_path, reporter(), files);
  // Set before the pick, so the first write cannot finish before the test gets to wait for it.
  files->hold();
  store.record_pick("a");
  files->wait_for_write_in_flight();
  // None of these waits for the held write.
  store.record_pick("b");
  store.record_pick("a");
  store.set_settings(settings_of("Alt+K"));
  // The ranking already shows both picks of a while the file layer is still busy with the first
  // one.
  EXPECT_EQ(texts_of(store.favourites()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(store.settings().hotkey, "Alt+K");
  files->release();
  ASSERT_TRUE(store.flush());

  const std::vector<std::string> writes = files->replaced_bytes();
  // Three changes arrive during the held write and go out in a single further one, so the writes
  // number two and not four.
  ASSERT_EQ(writes.size(), 2u) << "the changes made during the first write go in one";
  EXPECT_EQ(writes[0], saved_counts(R"({"a":1})"));
  const std::string last = R"({"counts":{"a":2,"b":1},"settings":{"hotkey":"Alt+K",)"
                           R"("insert_mode":"type","sheets":null}})";
  EXPECT_EQ(writes[1], last);
  EXPECT_EQ(read_file(), last);
}

// There is no flush here: b is still waiting when the block ends, so the destructor has to write
// it before it returns.
TEST_F(ConcurrentSaving, DestroyingTheStoreWritesWhatIsPending) {
  auto files = std::make_shared<FaultyFiles>();
  {
    Store store = Store::load(m_path, reporter(), files);
    files->hold();
    store.record_pick("a");
    files->wait_for_write_in_flight();
    store.record_pick("b");
    // Must come before the block ends, because the write of b cannot begin while the first one is
    // held.
    files->release();
  }
  EXPECT_EQ(read_file(), saved_counts(R"({"a":1,"b":1})"));
}

// The flush has to cover b, which is not yet being written when it is called, and not just the
// write already in flight.
TEST_F(ConcurrentSaving, AFlushWaitsForTheWriteOfTheLatestChange) {
  auto files = std::make_shared<FaultyFiles>();
  Store store = Store::load(m_path, reporter(), files);
  files->hold();
  store.record_pick("a");
  files->wait_for_write_in_flight();
  store.record_pick("b");
  std::atomic<bool> flushed{false};
  // Runs on its own thread because the flush blocks until the release, which the test's thread has
  // to give.
  std::thread flusher([&] {
    EXPECT_TRUE(store.flush());
    flushed = true;
  });
  // Leaves time for a flush that returns too early to show itself. A slow machine cannot make a
  // correct store fail, since the flag cannot be set before the release, however long the pause
  // lasts.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(flushed) << "the flush returned while the write was held";
  // Has to precede the join: the thread cannot end while its flush waits for the held write.
  files->release();
  flusher.join();
  EXPECT_EQ(read_file(), saved_counts(R"({"a":1,"b":1})"));
}
}  // namespace
}  // namespace charvex
