#pragma once
// The one persistent store: settings and pick counts, mirrored to "state.json".
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entries.hpp"
#include "result.hpp"

namespace charvex {

inline constexpr std::size_t FAVOURITES_LIMIT = 64;

struct Settings {
  std::string hotkey = "Ctrl+Alt+U";
  std::string insert_mode = "type";
  std::optional<std::vector<std::string>> sheets;  // nothing: the catalogue's defaults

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
std::string write_stored_state(const StoredState& state);
// Reads a `Settings` object (or its array form) as "state.json" holds it; used for the
// "save_settings" argument too. The error names what is wrong.
Result<Settings> settings_from_json(std::string_view json);
std::string settings_to_json(const Settings& settings);

class Store {
 public:
  // Reads the file by the reading rules; never fails (defaults for anything unreadable).
  static Store load(std::filesystem::path path);

  Store(Store&& other) noexcept;

  void record_pick(std::string_view text);
  std::vector<CharEntry> favourites() const;
  Settings settings() const;
  void set_settings(Settings settings);
  void clear_counts();

  const std::filesystem::path& path() const { return m_path; }

 private:
  Store(std::filesystem::path path, StoredState state);
  void save();  // with m_mutex held

  std::filesystem::path m_path;
  mutable std::mutex m_mutex;
  StoredState m_state;
};

}  // namespace charvex
