#pragma once
// The code points that the installed fonts can draw, from fontconfig.
#include <filesystem>
#include <optional>
#include <vector>

#include "core/catalogue.hpp"
#include "core/result.hpp"

namespace charvex::linux_desktop {

// The union of the character sets of every scalable font that fontconfig lists, as merged
// ranges. `config_file`: a fontconfig configuration to read instead of the process's own
// (which FONTCONFIG_FILE may name). Reads every font's entry in fontconfig's cache, so it
// takes a moment: any thread, never the UI thread.
Result<std::vector<CodeRange>> installed_font_coverage(
    const std::optional<std::filesystem::path>& config_file = std::nullopt);

}  // namespace charvex::linux_desktop
