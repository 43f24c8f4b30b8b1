#pragma once
// The file operations of the store, behind one interface. The store's own rules (what is
// kept, what is reported, what is retried) are tested by making one of these fail the way
// an unreadable file, a read-only folder or a full disk does; tests running as root could
// not arrange most of those for real.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace charvex {

// The name a file is kept under when it cannot be used: "<path>.damaged" for 0, else
// "<path>.damaged.<number>".
std::filesystem::path aside_path(const std::filesystem::path& path, int number);

class StoreFiles {
 public:
  virtual ~StoreFiles() = default;

  // The whole file, or nothing when no file has that name. Anything that is not a regular
  // file is an error without being read ("Is a directory", "a FIFO, not a regular file"),
  // and so is a file of more than `limit` bytes; nothing here ever waits for a writer.
  // Errors are the reason only, for instance "Permission denied".
  virtual Result<std::optional<std::string>> read(const std::filesystem::path& path,
                                                  std::uintmax_t limit);

  // The file that a chain of symbolic links starting at `path` ends at, whether that file
  // exists or not; `path` itself when it is no link.
  virtual Result<std::filesystem::path> final_target(const std::filesystem::path& path);

  // The names in a folder; none when it cannot be listed.
  virtual std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder);

  virtual Status remove(const std::filesystem::path& path);

  // Creates the folder and any missing folders above it.
  virtual Status create_folders(const std::filesystem::path& folder);

  // Moves the regular file, FIFO or socket at `path` to the first free name of
  // "<path>.damaged", "<path>.damaged.1", "<path>.damaged.2"... (`aside_path`) in the same
  // folder, never replacing anything there, and returns that name. Nothing when there is no
  // such file (missing, or a folder), which then stays as it is. A device is an error: it is
  // never moved, so nothing may take its name.
  virtual Result<std::optional<std::filesystem::path>> keep_aside(
      const std::filesystem::path& path);

  // Replaces the file whole (see atomic_file.hpp); the folder must exist.
  virtual Status replace(const std::filesystem::path& path, std::string_view bytes);
};

}  // namespace charvex
