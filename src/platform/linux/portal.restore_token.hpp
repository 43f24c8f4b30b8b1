#pragma once
// The RemoteDesktop portal's restore token, kept beside state.json so that the next start
// gets the keyboard again without asking the user. One line of text, replaced atomically.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.hpp"
#include "core/result.hpp"

namespace charvex::linux_desktop {

// The file's name inside the configuration folder.
inline constexpr std::string_view restore_token_file_name = "remote-desktop.token";

// The token kept in the file, or nothing when there is no file. An error for a file that
// cannot be read or holds no token (empty, too long, characters a token never has), which
// the caller treats as no token: the portal then asks again.
Result<std::optional<std::string>> read_restore_token(const std::filesystem::path& file);

// Replaces the file with the token. An error for a token the reading would refuse.
Status write_restore_token(const std::filesystem::path& file, std::string_view token,
                           FileOps& ops = system_file_ops());

}  // namespace charvex::linux_desktop
