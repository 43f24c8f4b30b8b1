// The POSIX form of the atomic replace. A Windows build needs a sibling source with the same
// two functions (CreateFileW, WriteFile, FlushFileBuffers, MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), chosen by the build.
#include "atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace charvex {
namespace {

// -1: no injected failure; otherwise the ReplaceStep that fails.
std::atomic<int> g_failing_step{-1};

bool injected(ReplaceStep step) {
  return g_failing_step.load(std::memory_order_relaxed) == static_cast<int>(step);
}

Error system_error(const char* what, int error_number) {
  return Error{std::string(what) + ": " + std::strerror(error_number)};
}

// A name beside the target that no other writer picks: the target's name, a random part
// and ".tmp". O_EXCL makes a clash fail instead of sharing a file, and the next try picks
// another name.
int open_temporary(const std::filesystem::path& path, std::filesystem::path& temporary) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = path;
    temporary += "." + std::to_string(random()) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

Status write_all(int fd, std::string_view bytes) {
  if (injected(ReplaceStep::write)) return Error{"write: injected failure"};
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error("write", errno);
    }
    if (written == 0) return Error{"write: no bytes accepted"};
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Without the flush, a crash soon after the rename can leave the new name on an empty file.
Status sync_file(int fd) {
  if (injected(ReplaceStep::sync)) return Error{"fsync: injected failure"};
  if (::fsync(fd) != 0) return system_error("fsync", errno);
  return {};
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (injected(ReplaceStep::rename)) return Error{"rename: injected failure"};
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (error) return Error{"rename: " + error.message()};
  return {};
}

// The rename itself must reach the disk too, or a crash may bring back the old name.
// Failure here is not an error of the replace: the new content is already in place.
void sync_folder(const std::filesystem::path& folder) {
  const char* name = folder.empty() ? "." : folder.c_str();
  const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void fail_replace_file_at(std::optional<ReplaceStep> step) {
  g_failing_step.store(step ? static_cast<int>(*step) : -1, std::memory_order_relaxed);
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  if (injected(ReplaceStep::open)) return Error{"open: injected failure"};
  std::filesystem::path temporary;
  const int fd = open_temporary(path, temporary);
  if (fd < 0) return system_error("open", errno);

  Status status = write_all(fd, bytes);
  if (status) status = sync_file(fd);
  if (::close(fd) != 0 && status) status = system_error("close", errno);
  if (status) status = rename_file(temporary, path);
  if (!status) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return status;
  }
  sync_folder(path.parent_path());
  return status;
}

}  // namespace charvex
