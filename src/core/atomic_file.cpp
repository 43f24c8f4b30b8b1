// The steps of an atomic replace, over whichever system calls the platform supplies.
#include "atomic_file.hpp"

#include <random>
#include <string>
#include <system_error>

namespace charvex {
namespace {

Error step_error(const char* step, const std::string& reason) {
  return Error{std::string(step) + ": " + reason};
}

// A name beside the target that no other writer picks. `create_new` refuses a name that is
// taken instead of sharing the file, and the next try picks another number.
Result<FileHandle> create_temporary(FileOps& ops, const std::filesystem::path& path,
                                    std::filesystem::path& temporary) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = temporary_path(path, (std::uint64_t{random()} << 32) | random());
    auto created = ops.create_new(temporary);
    if (!created) return step_error("open", created.error());
    if (*created) return **created;
  }
  return step_error("open", "no free name for a temporary file");
}

Status write_all(FileOps& ops, FileHandle file, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = ops.write_some(file, bytes);
    if (!written) return step_error("write", written.error());
    if (*written == 0) return step_error("write", "no bytes accepted");
    bytes.remove_prefix(*written);
  }
  return {};
}

bool is_decimal(std::string_view text) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& path, std::uint64_t number) {
  std::filesystem::path temporary = path;
  // Appended piece by piece: `"." + std::to_string(...)` makes GCC 12 warn (-Wrestrict, a
  // false positive) about the libstdc++ insert it inlines to.
  temporary += ".";
  temporary += std::to_string(number);
  temporary += ".tmp";
  return temporary;
}

bool is_temporary_of(const std::filesystem::path& path, const std::filesystem::path& candidate) {
  if (candidate.parent_path() != path.parent_path()) return false;
  const std::string name = path.filename().string();
  const std::string other = candidate.filename().string();
  const std::string_view suffix = ".tmp";
  if (other.size() <= name.size() + 1 + suffix.size()) return false;
  if (!other.starts_with(name) || other[name.size()] != '.' || !other.ends_with(suffix)) {
    return false;
  }
  const std::string_view number(other.data() + name.size() + 1,
                                other.size() - name.size() - 1 - suffix.size());
  return is_decimal(number);
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes, FileOps& ops) {
  std::filesystem::path temporary;
  auto file = create_temporary(ops, path, temporary);
  if (!file) return Error{file.error()};

  // Without the flush, a crash soon after the rename can leave the new name on an empty file.
  Status status = write_all(ops, *file, bytes);
  if (status) {
    if (Status flushed = ops.flush(*file); !flushed) status = step_error("flush", flushed.error());
  }
  if (Status closed = ops.close(*file); !closed && status) {
    status = step_error("close", closed.error());
  }
  if (status) {
    if (Status renamed = ops.rename_over(temporary, path); !renamed) {
      status = step_error("rename", renamed.error());
    }
  }
  if (!status) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return status;
  }
  ops.flush_folder(path.parent_path());
  return status;
}

}  // namespace charvex
