#pragma once
// Replacing a small file so that a reader (or the next start after a crash) finds either the
// old content or the new content whole, never a cut-off mix.
//
// The order of the steps and the clean-up after a failure are portable (atomic_file.cpp).
// The few system calls they need are `FileOps`, which each platform supplies in one source
// that the build picks (atomic_file_posix.cpp, atomic_file_win32.cpp). Tests hand
// `replace_file` an implementation of their own to make any one step fail.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "result.hpp"

namespace charvex {

// A file opened by `FileOps::create_new`; what the number is (a descriptor, a handle) is the
// platform's business.
struct FileHandle {
  std::intptr_t value = -1;
};

// The system calls of a replace. Error texts are the system's own reason, for instance
// "Permission denied", with no step name: `replace_file` says which step failed.
class FileOps {
 public:
  virtual ~FileOps() = default;
  // Creates `path` for writing only if nothing has that name yet. Nothing (no error) when
  // the name is taken, so the caller can try another name.
  virtual Result<std::optional<FileHandle>> create_new(const std::filesystem::path& path) = 0;
  // Writes some of `bytes` and returns how many were accepted. A write interrupted by a
  // signal is retried inside; 0 accepted bytes is returned as 0, not as an error.
  virtual Result<std::size_t> write_some(FileHandle file, std::string_view bytes) = 0;
  // Flushes the file's content to the disk.
  virtual Status flush(FileHandle file) = 0;
  virtual Status close(FileHandle file) = 0;
  // Renames `from` to `to` in one step, replacing whatever file `to` names. Both are in
  // the same folder.
  virtual Status rename_over(const std::filesystem::path& from,
                             const std::filesystem::path& to) = 0;
  // Makes the rename itself durable where the system needs that asked separately (POSIX:
  // fsync of the folder). Best effort: the new content is already in place.
  virtual void flush_folder(const std::filesystem::path& folder) = 0;
};

// This platform's system calls (one instance for the process; any thread).
FileOps& system_file_ops();

// Writes `bytes` to a new temporary file beside `path` (named by `temporary_path`), flushes
// it to the disk, then renames it over `path`. On any failure the temporary file is removed,
// `path` is left as it was, and the error says which step failed ("open: ", "write: ",
// "flush: ", "close: ", "rename: " and the reason). The folder must exist. `path` itself is
// replaced: a symbolic link there is replaced by the file (resolve it first to keep it).
// Not safe to call twice at once for the same path.
Status replace_file(const std::filesystem::path& path, std::string_view bytes,
                    FileOps& ops = system_file_ops());

// The temporary file of one replace of `path`: "<name>.<number>.tmp" in the same folder.
std::filesystem::path temporary_path(const std::filesystem::path& path, std::uint64_t number);
// Whether `candidate` is a name `temporary_path` gives for `path` (same folder, any number),
// so that start-up can remove the ones a crash left behind.
bool is_temporary_of(const std::filesystem::path& path, const std::filesystem::path& candidate);

// Reads the whole file at `path` if it is a regular file of at most `limit` bytes. The file
// is opened without waiting for anything and its type is checked on the opened file: a
// FIFO put in the file's place after the caller looked would otherwise block the read until
// some writer came, and a device could hand out bytes for ever. Errors are the reason only
// ("not a regular file", "larger than N bytes", or the system's own).
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t limit);

}  // namespace charvex
