#pragma once
// Building sheets from the catalogue.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entries.hpp"
#include "skin_tone.hpp"

namespace charvex {

struct Sheet {
  std::string_view id;     // the catalogue row's, never copied
  std::string_view label;
  std::vector<CharEntry> chars;
};

// The id of the sheet whose characters are drawn as emoji and take the skin tone.
inline constexpr std::string_view EMOJI_SHEET_ID = "emoji";

// The sheets for the enabled ids in catalogue order, or the default sheets when no list
// is given. Ids that name no row are ignored. The Emoji sheet draws its characters as
// emoji and has `tone` applied (apply_skin_tone); the others draw them as text.
std::vector<Sheet> build_sheets(const std::optional<std::vector<std::string>>& enabled,
                                SkinTone tone = SkinTone::none);

}  // namespace charvex
