#pragma once
// Replacing a small file so that a reader (or the next start after a crash) finds either the
// old content or the new content whole, never a cut-off mix.
#include <filesystem>
#include <optional>
#include <string_view>

#include "result.hpp"

namespace charvex {

// Writes `bytes` to a new temporary file in the same folder, flushes it to the disk, then
// renames it over `path`. On any failure the temporary file is removed and `path` is left
// as it was. The folder must exist. Not safe to call twice at once for the same path.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// The steps of `replace_file`, for making one of them fail in tests.
enum class ReplaceStep { open, write, sync, rename };

// Tests only: while set, every `replace_file` fails at that step as if the system had
// refused it (after the earlier steps really ran). Nothing: no failure.
void fail_replace_file_at(std::optional<ReplaceStep> step);

}  // namespace charvex
