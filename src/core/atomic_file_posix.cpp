// The system calls of an atomic replace on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "atomic_file.hpp"

namespace charvex {
namespace {

Error errno_error(int error_number) { return Error{std::strerror(error_number)}; }

int descriptor(FileHandle file) { return static_cast<int>(file.value); }

class PosixFileOps final : public FileOps {
 public:
  Result<std::optional<FileHandle>> create_new(const std::filesystem::path& path) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return std::optional<FileHandle>(FileHandle{fd});
    if (errno == EEXIST) return std::optional<FileHandle>();
    return errno_error(errno);
  }

  Result<std::size_t> write_some(FileHandle file, std::string_view bytes) override {
    for (;;) {
      const ssize_t written = ::write(descriptor(file), bytes.data(), bytes.size());
      if (written >= 0) return static_cast<std::size_t>(written);
      if (errno != EINTR) return errno_error(errno);
    }
  }

  Status flush(FileHandle file) override {
    if (::fsync(descriptor(file)) != 0) return errno_error(errno);
    return {};
  }

  Status close(FileHandle file) override {
    if (::close(descriptor(file)) != 0) return errno_error(errno);
    return {};
  }

  Status rename_over(const std::filesystem::path& from,
                     const std::filesystem::path& to) override {
    if (std::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
    return {};
  }

  // The folder's own entry for the new name must reach the disk too, or a crash may bring
  // back the old name.
  void flush_folder(const std::filesystem::path& folder) override {
    const char* name = folder.empty() ? "." : folder.c_str();
    const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }
};

}  // namespace

FileOps& system_file_ops() {
  static PosixFileOps ops;
  return ops;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t limit) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It changes
  // nothing for a regular file, whose reads never wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno_error(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno_error(errno);
  if (!S_ISREG(status.st_mode)) return Error{"not a regular file"};
  const auto too_large = [limit] {
    return Error{"larger than " + std::to_string(limit) + " bytes"};
  };
  if (static_cast<std::uintmax_t>(status.st_size) > limit) return too_large();

  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (got == 0) break;
    // The file may have grown since it was measured.
    text.append(chunk, static_cast<std::size_t>(got));
    if (text.size() > limit) return too_large();
  }
  return text;
}

}  // namespace charvex
