#pragma once
// The one persistent store: settings and pick counts, mirrored to "state.json".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entries.hpp"
#include "result.hpp"
#include "skin_tone.hpp"
#include "store_files.hpp"

namespace charvex {

inline constexpr std::size_t FAVOURITES_LIMIT = 64;

struct Settings {
  std::string hotkey = "Ctrl+Alt+U";
  std::string insert_mode = "type";
  std::optional<std::vector<std::string>> sheets;  // nothing: the catalogue's defaults
  // Written as "skin_tone" only when set, so that the file of a user who never set it
  // stays as it was. A text that names no tone reads as none.
  SkinTone skin_tone = SkinTone::none;

  bool operator==(const Settings&) const = default;
};

struct StoredState {
  std::map<std::string, std::uint32_t> counts;
  Settings settings;

  bool operator==(const StoredState&) const = default;
};

// Reading and writing the file's JSON, apart from any file, so both can be tested alone.
// An invalid text gives nothing; the caller then uses the defaults.
std::optional<StoredState> parse_stored_state(std::string_view text);
// The same, with what is wrong with an invalid text, for instance "not valid JSON at byte 12"
// or "invalid type for field `hotkey`: expected a string".
Result<StoredState> read_stored_state(std::string_view text);
std::string write_stored_state(const StoredState& state);
// Reads a `Settings` object (or its array form) as "state.json" holds it; used for the
// "save_settings" argument too. The error names what is wrong.
Result<Settings> settings_from_json(std::string_view json);
std::string settings_to_json(const Settings& settings);

// The most bytes of "state.json" that are read: far beyond any real file (every character
// of Unicode picked gives a few MiB), and a bound on how long a start can take.
inline constexpr std::uintmax_t STATE_FILE_LIMIT = 64 * 1024 * 1024;

// The store writes the file on a thread of its own, after the change that asked for it:
// a change returns at once, changes that come while a write runs are written together by
// the next one (the latest state wins), and every write replaces the file atomically.
class Store {
 public:
  // Where the store's own messages go: one line each, without the program's name (a file
  // that could not be read, where its content was kept, a save that failed). Any thread.
  using Reporter = std::function<void(std::string_view line)>;
  // How the line of a failed save begins: "could not save state.json: <reason>".
  static constexpr std::string_view SAVE_FAILURE_PREFIX = "could not save ";

  // Reads the file by the reading rules and removes temporary files that an interrupted
  // save left beside it. Never fails: anything unreadable gives the defaults. A file that
  // exists but could not be used is moved aside (to "state.json.damaged") by the first
  // save, before the new file takes its name. A file that could not be used is reported
  // here, once, so that a run that never saves still says why the settings are gone:
  // "state.json is damaged (<what is wrong>); starting from the defaults; the old file is
  // kept as state.json.damaged when the first change is saved", or "could not read <path>:
  // <reason>" for a file that could not be read at all.
  static Store load(std::filesystem::path path, Reporter report = {},
                    std::shared_ptr<StoreFiles> files = nullptr);

  Store(Store&& other) noexcept;
  Store& operator=(Store&&) = delete;
  // Waits for a pending write.
  ~Store();

  void record_pick(std::string_view text);
  std::vector<CharEntry> favourites() const;
  Settings settings() const;
  void set_settings(Settings settings);
  void clear_counts();

  // Waits until every change made so far is written, or its write has failed, and returns
  // how the last write went: "could not save state.json: <reason>" when it failed.
  Status flush();

  const std::filesystem::path& path() const;

 private:
  struct Shared;
  explicit Store(std::unique_ptr<Shared> shared);

  std::unique_ptr<Shared> m_shared;
};

}  // namespace charvex
