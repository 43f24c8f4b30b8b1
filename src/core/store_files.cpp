// The store's file operations over the standard library and the atomic replace.
#include "store_files.hpp"

#include <system_error>

#include "atomic_file.hpp"

namespace charvex {
namespace {

namespace fs = std::filesystem;

Error error_of(std::errc code) { return Error{std::make_error_code(code).message()}; }

// What a file that is neither missing nor regular is, in words.
std::string kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::symlink: return "a symbolic link";
    default: return "an unknown kind of file";
  }
}

bool taken(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

}  // namespace

fs::path aside_path(const fs::path& path, int number) {
  fs::path kept = path;
  kept += number == 0 ? std::string(".damaged") : ".damaged." + std::to_string(number);
  return kept;
}

Result<std::optional<std::string>> StoreFiles::read(const fs::path& path, std::uintmax_t limit) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return std::optional<std::string>();
  if (error) return Error{error.message()};
  if (status.type() == fs::file_type::directory) return error_of(std::errc::is_a_directory);
  if (status.type() != fs::file_type::regular) {
    return Error{kind_of(status.type()) + ", not a regular file"};
  }
  // What is there may change between the look above and the opening: the read checks again.
  auto text = read_regular_file(path, limit);
  if (!text) return Error{text.error()};
  return std::optional<std::string>(std::move(*text));
}

Result<fs::path> StoreFiles::final_target(const fs::path& path) {
  // Linux gives up after 40 links in a chain; so does this, which also ends loops.
  fs::path current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(current, error);
    if (status.type() != fs::file_type::symlink) {
      if (error && status.type() != fs::file_type::not_found) return Error{error.message()};
      return current;
    }
    fs::path target = fs::read_symlink(current, error);
    if (error) return Error{error.message()};
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return error_of(std::errc::too_many_symbolic_link_levels);
}

std::vector<fs::path> StoreFiles::folder_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

Status StoreFiles::remove(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (error) return Error{error.message()};
  return {};
}

Status StoreFiles::create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Error{error.message()};
  return {};
}

Result<std::optional<fs::path>> StoreFiles::keep_aside(const fs::path& path) {
  std::error_code error;
  const fs::file_type type = fs::symlink_status(path, error).type();
  // A folder stays, and every save fails on it with its reason. A device is someone else's
  // (a link to /dev/null leads here): it is neither moved nor replaced, so saving is refused.
  if (type == fs::file_type::character || type == fs::file_type::block) {
    return Error{kind_of(type) + ", which is never moved or replaced"};
  }
  // A FIFO or a socket is moved aside like a damaged file: the name is ours.
  if (type != fs::file_type::regular && type != fs::file_type::fifo &&
      type != fs::file_type::socket) {
    return std::optional<fs::path>();
  }
  for (int number = 0; number < 1000; ++number) {
    const fs::path kept = aside_path(path, number);
    // A hard link is made only under a free name, so no earlier copy is ever replaced.
    fs::create_hard_link(path, kept, error);
    if (!error) {
      fs::remove(path, error);
      if (error) {
        std::error_code ignored;
        fs::remove(kept, ignored);
        return Error{error.message()};
      }
      return std::optional<fs::path>(kept);
    }
    if (error == std::errc::file_exists || taken(kept)) continue;
    // Some file systems have no hard links: a rename to the name just seen free.
    fs::rename(path, kept, error);
    if (error) return Error{error.message()};
    return std::optional<fs::path>(kept);
  }
  return Error{"no free name to keep it under"};
}

Status StoreFiles::replace(const fs::path& path, std::string_view bytes) {
  return replace_file(path, bytes);
}

}  // namespace charvex
