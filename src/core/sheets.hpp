#pragma once
// Building sheets from the catalogue.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entries.hpp"

namespace charvex {

struct Sheet {
  std::string_view id;     // the catalogue row's, never copied
  std::string_view label;
  std::vector<CharEntry> chars;
};

// The sheets for the enabled ids in catalogue order, or the default sheets when no list
// is given. Ids that name no row are ignored.
std::vector<Sheet> build_sheets(const std::optional<std::vector<std::string>>& enabled);

}  // namespace charvex
