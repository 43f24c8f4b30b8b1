#pragma once
// File operations that fail on request the way the system does (a read-only folder, a full
// disk, an unreadable file), for tests that run as root, where permission bits would not
// stop anything.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/store_files.hpp"

namespace charvex::testing {

// The system's own calls, with one step made to fail as the system would refuse it (after
// the earlier steps really ran), or made to behave oddly within what the interface allows.
class FaultyOps final : public FileOps {
 public:
  enum class Step { none, open, write, flush, close, rename };

  Step failing = Step::none;
  int names_taken = 0;           // so many names in a row are reported as taken
  std::size_t write_limit = 0;   // when not 0: at most so many bytes per write
  bool accepts_nothing = false;  // every write accepts 0 bytes
  std::vector<std::filesystem::path> tried;   // every name create_new was asked for

  Result<std::optional<FileHandle>> create_new(const std::filesystem::path& path) override {
    tried.push_back(path);
    if (failing == Step::open) return Error{"Permission denied"};
    if (names_taken > 0) {
      --names_taken;
      return std::optional<FileHandle>();
    }
    return real().create_new(path);
  }
  Result<std::size_t> write_some(FileHandle file, std::string_view bytes) override {
    if (failing == Step::write) return Error{"No space left on device"};
    if (accepts_nothing) return std::size_t{0};
    if (write_limit != 0 && bytes.size() > write_limit) bytes = bytes.substr(0, write_limit);
    return real().write_some(file, bytes);
  }
  Status flush(FileHandle file) override {
    if (failing == Step::flush) {
      (void)real().flush(file);
      return Error{"Input/output error"};
    }
    return real().flush(file);
  }
  Status close(FileHandle file) override {
    Status closed = real().close(file);  // the handle is gone either way
    if (failing == Step::close) return Error{"Input/output error"};
    return closed;
  }
  Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (failing == Step::rename) return Error{"Read-only file system"};
    return real().rename_over(from, to);
  }
  void flush_folder(const std::filesystem::path& folder) override { real().flush_folder(folder); }

 private:
  static FileOps& real() { return system_file_ops(); }
};

// The store's file operations, each forwarding to the real one unless told to fail. A write
// can also be held in flight until the test lets it go.
class FaultyFiles final : public StoreFiles {
 public:
  // Reasons the operations fail with; nothing: they work.
  std::optional<std::string> read_error;
  std::optional<std::string> keep_error;
  std::optional<std::string> folders_error;
  std::optional<std::string> replace_error;
  // When set, replace goes through these system calls instead of the plain ones.
  FileOps* ops = nullptr;

  Result<std::optional<std::string>> read(const std::filesystem::path& path,
                                          std::uintmax_t limit) override {
    std::lock_guard lock(m_mutex);
    read_limits.push_back(limit);
    if (read_error) return Error{*read_error};
    return StoreFiles::read(path, limit);
  }
  Status create_folders(const std::filesystem::path& folder) override {
    if (auto error = locked(folders_error)) return Error{*error};
    return StoreFiles::create_folders(folder);
  }
  Result<std::optional<std::filesystem::path>> keep_aside(
      const std::filesystem::path& path) override {
    if (auto error = locked(keep_error)) return Error{*error};
    return StoreFiles::keep_aside(path);
  }
  Status replace(const std::filesystem::path& path, std::string_view bytes) override {
    std::optional<std::string> error;
    FileOps* through = nullptr;
    {
      std::unique_lock lock(m_mutex);
      m_replaced.emplace_back(bytes);
      ++m_in_flight;
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return !m_held; });
      error = replace_error;
      through = ops;
    }
    Status status = error        ? Status(Error{*error})
                    : through    ? replace_file(path, bytes, *through)
                                 : StoreFiles::replace(path, bytes);
    {
      std::lock_guard lock(m_mutex);
      --m_in_flight;
    }
    m_changed.notify_all();
    return status;
  }

  // Writes that start from now on wait in replace until `release`.
  void hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
  }
  void release() {
    {
      std::lock_guard lock(m_mutex);
      m_held = false;
    }
    m_changed.notify_all();
  }
  // Waits until a write has come to replace (and is held there, if held).
  void wait_for_write_in_flight() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_in_flight > 0; });
  }
  void set_replace_error(std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    replace_error = std::move(error);
  }
  std::vector<std::string> replaced_bytes() {
    std::lock_guard lock(m_mutex);
    return m_replaced;
  }

  std::vector<std::uintmax_t> read_limits;

 private:
  std::optional<std::string> locked(const std::optional<std::string>& error) {
    std::lock_guard lock(m_mutex);
    return error;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false;
  int m_in_flight = 0;
  std::vector<std::string> m_replaced;  // the bytes of every write, in order
};

}  // namespace charvex::testing
