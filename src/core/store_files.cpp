// The store's file operations over the standard library and the atomic replace.
#include "store_files.hpp"

#include <array>
#include <cerrno>
#include <fstream>
#include <ios>
#include <system_error>

#include "atomic_file.hpp"

namespace charvex {
namespace {

namespace fs = std::filesystem;

Error error_of(std::errc code) { return Error{std::make_error_code(code).message()}; }

// The reason a stream operation left in errno, where the library's stream sets it.
Error stream_error(const char* fallback) {
  if (errno != 0) return Error{std::generic_category().message(errno)};
  return Error{fallback};
}

bool taken(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

}  // namespace

Result<std::optional<std::string>> StoreFiles::read(const fs::path& path, std::uintmax_t limit) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return std::optional<std::string>();
  if (error) return Error{error.message()};
  // A folder cannot be read, and a pipe or a device could block the start for ever.
  if (status.type() == fs::file_type::directory) return error_of(std::errc::is_a_directory);
  if (status.type() != fs::file_type::regular) return Error{"not a regular file"};
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return Error{error.message()};
  if (size > limit) return Error{"larger than " + std::to_string(limit) + " bytes"};

  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return stream_error("cannot be opened");
  std::string text;
  std::array<char, 65536> chunk;
  try {
    // The size may have changed since it was asked; read until the end, within the limit.
    text.reserve(static_cast<std::size_t>(size));
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
      if (text.size() > limit) return Error{"larger than " + std::to_string(limit) + " bytes"};
    }
    if (in.bad()) return stream_error("read error");
  } catch (const std::ios_base::failure&) {
    return stream_error("read error");
  }
  return std::optional<std::string>(std::move(text));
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
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return std::optional<fs::path>();
  for (int number = 0; number < 1000; ++number) {
    fs::path kept = path;
    kept += number == 0 ? std::string(".damaged") : ".damaged." + std::to_string(number);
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
