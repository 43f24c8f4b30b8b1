#include "store.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include "atomic_file.hpp"

namespace charvex {
namespace {

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

Store Store::load(std::filesystem::path path) {
  // Anything unreadable gives the complete defaults, and the file is left alone until the
  // first change replaces it.
  StoredState state;
  if (auto text = read_whole_file(path)) {
    if (auto parsed = parse_stored_state(*text)) state = std::move(*parsed);
  }
  return Store(std::move(path), std::move(state));
}

Store::Store(std::filesystem::path path, StoredState state)
    : m_path(std::move(path)), m_state(std::move(state)) {}

Store::Store(Store&& other) noexcept {
  std::lock_guard lock(other.m_mutex);
  m_path = std::move(other.m_path);
  m_state = std::move(other.m_state);
}

void Store::record_pick(std::string_view text) {
  std::lock_guard lock(m_mutex);
  std::uint32_t& count = m_state.counts[std::string(text)];
  // A count that has reached the top stays there rather than wrapping to 0, which would
  // drop the most-picked text from the favourites.
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
  save();
}

std::vector<CharEntry> Store::favourites() const {
  std::vector<std::pair<std::string, std::uint32_t>> ranked;
  {
    std::lock_guard lock(m_mutex);
    ranked.assign(m_state.counts.begin(), m_state.counts.end());
  }
  // Highest count first; equal counts by their UTF-8 bytes (std::string compares bytes as
  // unsigned, which is code-point order).
  const auto better = [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  };
  const std::size_t kept = std::min(ranked.size(), FAVOURITES_LIMIT);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept),
                    ranked.end(), better);
  ranked.resize(kept);

  // The empty text has taken one of the places but has no entry.
  std::vector<CharEntry> entries;
  entries.reserve(kept);
  for (const auto& [text, count] : ranked) {
    if (auto entry = favourite_entry(text)) entries.push_back(std::move(*entry));
  }
  return entries;
}

Settings Store::settings() const {
  std::lock_guard lock(m_mutex);
  return m_state.settings;
}

void Store::set_settings(Settings settings) {
  std::lock_guard lock(m_mutex);
  m_state.settings = std::move(settings);
  save();
}

void Store::clear_counts() {
  std::lock_guard lock(m_mutex);
  m_state.counts.clear();
  save();
}

void Store::save() {
  // Failures are not reported: the change stays in memory and the next change writes the
  // whole state again. The replace keeps the old file whole when a write is cut short.
  std::error_code ignored;
  std::filesystem::create_directories(m_path.parent_path(), ignored);
  (void)replace_file(m_path, write_stored_state(m_state));
}

}  // namespace charvex
