// Placeholder until the page is embedded.
#include "app/page_assets.hpp"

namespace charvex {
std::optional<PageAsset> find_page_asset(std::string_view) { return std::nullopt; }
}  // namespace charvex
