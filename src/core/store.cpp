#include "store.hpp"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "atomic_file.hpp"

namespace charvex {

namespace {

// One change, as the saving thread replays it on its own copy of the state.
struct Change {
  enum class Kind { pick, settings, clear_counts };
  Kind kind;
  std::string text;   // pick
  Settings settings;  // settings
};

void apply(StoredState& state, const Change& change) {
  switch (change.kind) {
    case Change::Kind::pick: {
      std::uint32_t& count = state.counts[change.text];
      // A count that has reached the top stays there rather than wrapping to 0, which
      // would drop the most-picked text from the favourites.
      if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
      break;
    }
    case Change::Kind::settings: state.settings = change.settings; break;
    case Change::Kind::clear_counts: state.counts.clear(); break;
  }
}

}  // namespace

// Everything the saving thread shares with the store's callers. It lives on the heap so that
// moving a `Store` leaves the thread's view of it in place.
//
// The saving thread keeps a copy of the state of its own and brings it up to date by
// replaying the changes made since its last write, so the store's lock is never held for
// longer than a change takes, however large the state: making the file's text from millions
// of counts is done on the copy.
struct Store::Shared {
  std::filesystem::path path;
  Reporter report;
  std::shared_ptr<StoreFiles> files;

  // Guards everything below: the state and the bookkeeping of the writes.
  mutable std::mutex mutex;
  StoredState state;
  std::vector<Change> unwritten;  // changes not yet replayed on `saver_state`
  std::uint64_t changes = 0;  // changes made so far
  std::uint64_t written = 0;  // changes that the last finished write covered
  Status last_write;          // how that write went
  bool failure_reported = false;  // since the last write that worked
  // The file there at start-up could not be used: the first write moves it aside.
  bool keep_old_file = false;
  bool stopping = false;
  bool writing = false;  // one write at a time, whichever thread runs it
  std::condition_variable wake_saver;
  std::condition_variable write_done;
  std::thread saver;

  // The writer's copy: touched only by the write under way (`writing`). The first write
  // makes it from the text read at start-up (parsing it again costs that thread less than
  // a copy would cost the start), then replays every change since.
  std::optional<StoredState> saver_state;
  std::string loaded_text;

  struct WriteOutcome {
    Status status;
    bool old_file_settled = false;              // kept aside, or gone meanwhile
    std::optional<std::filesystem::path> kept;  // where it went
  };

  void change(Change change);
  void changed(std::unique_lock<std::mutex>& lock);
  void run_saver();
  void write_once(std::unique_lock<std::mutex>& lock);
  WriteOutcome write_file(const std::string& bytes, bool keep_old);
};

namespace {

// The start's line for a file that holds no valid state. It names the file the first save
// will keep it under: the one a link leads to, and the first name not taken yet.
std::string damaged_line(StoreFiles& files, const std::filesystem::path& path,
                         const std::string& reason) {
  const auto target = files.final_target(path);
  const std::filesystem::path& file = target ? *target : path;
  std::filesystem::path aside = aside_path(file, 0);
  for (int number = 1; number < 1000; ++number) {
    std::error_code error;
    if (std::filesystem::symlink_status(aside, error).type() ==
        std::filesystem::file_type::not_found) {
      break;
    }
    aside = aside_path(file, number);
  }
  // Beside the file, the names alone say it; a file elsewhere is named whole.
  const bool beside = file.parent_path() == path.parent_path();
  return path.filename().string() + " is damaged (" + reason +
         "); starting from the defaults; the old file is kept as " +
         (beside ? aside.filename() : aside).string() + " when the first change is saved";
}

// Temporary files that a save cut short (a crash, a kill) left beside the file.
void remove_leftovers(StoreFiles& files, const std::filesystem::path& path) {
  for (const auto& entry : files.folder_entries(path.parent_path())) {
    if (is_temporary_of(path, entry)) (void)files.remove(entry);
  }
}

}  // namespace

Store Store::load(std::filesystem::path path, Reporter report,
                  std::shared_ptr<StoreFiles> files) {
  auto shared = std::make_unique<Shared>();
  shared->files = files ? std::move(files) : std::make_shared<StoreFiles>();
  shared->report = std::move(report);
  StoreFiles& io = *shared->files;

  remove_leftovers(io, path);
  if (auto target = io.final_target(path); target && *target != path) {
    remove_leftovers(io, *target);
  }

  // Anything unreadable gives the complete defaults, and the file is left alone until the
  // first change; that change keeps its bytes beside it before replacing it.
  auto text = io.read(path, STATE_FILE_LIMIT);
  if (!text) {
    if (shared->report) {
      // A FIFO or a socket is kept aside by the first save just like a damaged file.
      std::error_code error;
      const auto type = std::filesystem::status(path, error).type();
      if (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket) {
        shared->report(damaged_line(io, path, text.error()));
      } else {
        shared->report("could not read " + path.string() + ": " + text.error());
      }
    }
    shared->keep_old_file = true;
  } else if (*text) {
    if (auto parsed = read_stored_state(**text)) {
      shared->state = std::move(*parsed);
      shared->loaded_text = std::move(**text);
    } else {
      if (shared->report) {
        shared->report(damaged_line(io, path, (*text)->empty() ? "empty file" : parsed.error()));
      }
      shared->keep_old_file = true;
    }
  }
  shared->path = std::move(path);
  return Store(std::move(shared));
}

Store::Store(std::unique_ptr<Shared> shared) : m_shared(std::move(shared)) {}

Store::Store(Store&& other) noexcept = default;

Store::~Store() {
  if (!m_shared) return;
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopping = true;
  }
  m_shared->wake_saver.notify_one();
  // The saver writes what is pending before it ends.
  if (m_shared->saver.joinable()) m_shared->saver.join();
}

const std::filesystem::path& Store::path() const { return m_shared->path; }

void Store::record_pick(std::string_view text) {
  m_shared->change(Change{Change::Kind::pick, std::string(text), {}});
}

std::vector<CharEntry> Store::favourites() const {
  std::vector<std::pair<std::string, std::uint32_t>> ranked;
  {
    std::lock_guard lock(m_shared->mutex);
    ranked.assign(m_shared->state.counts.begin(), m_shared->state.counts.end());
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
  std::lock_guard lock(m_shared->mutex);
  return m_shared->state.settings;
}

void Store::set_settings(Settings settings) {
  m_shared->change(Change{Change::Kind::settings, {}, std::move(settings)});
}

void Store::clear_counts() { m_shared->change(Change{Change::Kind::clear_counts, {}, {}}); }

Status Store::flush() {
  std::unique_lock lock(m_shared->mutex);
  const std::uint64_t wanted = m_shared->changes;
  m_shared->write_done.wait(lock, [&] { return m_shared->written >= wanted; });
  return m_shared->last_write;
}

void Store::Shared::change(Change change) {
  std::unique_lock lock(mutex);
  apply(state, change);
  unwritten.push_back(std::move(change));
  changed(lock);
}

// With the lock held, after a change: hands the write to the saving thread.
void Store::Shared::changed(std::unique_lock<std::mutex>& lock) {
  ++changes;
  if (!saver.joinable()) {
    try {
      saver = std::thread([this] { run_saver(); });
    } catch (const std::system_error&) {
      // No thread to spare: write on the caller's thread rather than not at all.
      write_once(lock);
      return;
    }
  }
  wake_saver.notify_one();
}

void Store::Shared::run_saver() {
  std::unique_lock lock(mutex);
  for (;;) {
    wake_saver.wait(lock, [&] { return stopping || written != changes; });
    if (written == changes) return;  // stopping, nothing pending
    write_once(lock);
  }
}

// Writes the state as it is now, which covers every change made so far. Only taking the
// list of changes needs the lock; they are replayed, turned into text and written without
// it, so changes go on meanwhile and are written by the next round.
void Store::Shared::write_once(std::unique_lock<std::mutex>& lock) {
  write_done.wait(lock, [&] { return !writing; });
  writing = true;
  const std::uint64_t covered = changes;
  std::vector<Change> replay;
  replay.swap(unwritten);
  const bool keep_old = keep_old_file;
  lock.unlock();
  if (!saver_state) {
    saver_state = parse_stored_state(loaded_text).value_or(StoredState{});
    loaded_text = std::string();
  }
  for (const Change& change : replay) apply(*saver_state, change);
  replay.clear();
  WriteOutcome outcome = write_file(write_stored_state(*saver_state), keep_old);
  lock.lock();

  std::vector<std::string> lines;
  if (outcome.old_file_settled) keep_old_file = false;
  if (outcome.kept) {
    lines.push_back(path.string() + " could not be read; its old content is kept in " +
                    outcome.kept->string());
  }
  Status status = std::move(outcome.status);
  if (status) {
    failure_reported = false;
  } else {
    status = Error{std::string(SAVE_FAILURE_PREFIX) + path.filename().string() + ": " +
                   status.error()};
    // One line for a run of failures, not one per pick.
    if (!failure_reported) lines.push_back(status.error());
    failure_reported = true;
  }
  // The lines go out before anyone waiting for this write is woken, so they come first.
  if (!lines.empty() && report) {
    lock.unlock();
    for (const auto& line : lines) report(line);
    lock.lock();
  }
  written = std::max(written, covered);
  last_write = std::move(status);
  writing = false;
  write_done.notify_all();
}

// Replaces the file that `path` names, or the file its symbolic link points to, so that the
// link stays.
Store::Shared::WriteOutcome Store::Shared::write_file(const std::string& bytes,
                                                      bool keep_old) {
  WriteOutcome outcome;
  auto target = files->final_target(path);
  if (!target) {
    outcome.status = Error{target.error()};
    return outcome;
  }
  if (Status made = files->create_folders(target->parent_path()); !made) {
    outcome.status = made;
    return outcome;
  }
  if (keep_old) {
    // The old file must be safe before anything takes its name.
    auto kept = files->keep_aside(*target);
    if (!kept) {
      outcome.status = Error{"could not keep the old file: " + kept.error()};
      return outcome;
    }
    outcome.kept = std::move(*kept);
    outcome.old_file_settled = true;
  }
  outcome.status = files->replace(*target, bytes);
  return outcome;
}

}  // namespace charvex
