#include "platform/linux/portal.restore_token.hpp"

#include <algorithm>
#include <system_error>

namespace charvex::linux_desktop {

namespace {

// Portals hand out UUIDs; anything of printable ASCII up to this length is taken, so that
// another portal's form of token still works.
constexpr std::size_t token_limit = 512;

bool is_token(std::string_view token) {
  return !token.empty() && token.size() <= token_limit &&
         std::ranges::all_of(token, [](char c) { return c > ' ' && c < 0x7f; });
}

}  // namespace

Result<std::optional<std::string>> read_restore_token(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return std::optional<std::string>{};
  }
  // The line end is optional, so the limit leaves room for one.
  Result<std::string> bytes = read_regular_file(file, token_limit + 1);
  if (!bytes) return Error{bytes.error()};
  std::string_view token = *bytes;
  if (token.ends_with('\n')) token.remove_suffix(1);
  if (!is_token(token)) return Error{"it holds no restore token"};
  return std::optional<std::string>{std::string(token)};
}

Status write_restore_token(const std::filesystem::path& file, std::string_view token,
                           FileOps& ops) {
  if (!is_token(token)) return Error{"the portal's restore token is not one line of text"};
  return replace_file(file, std::string(token) + "\n", ops);
}

}  // namespace charvex::linux_desktop
