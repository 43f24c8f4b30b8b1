#pragma once
// The panel page's files, embedded in the executable at build time from ui/.
#include <optional>
#include <string_view>

namespace charvex {

struct PageAsset {
  std::string_view bytes;
  std::string_view mime_type;  // e.g. "text/html; charset=utf-8"
};

// "/index.html", "/style.css", "/app.js", "/bridge.js"; nothing for any other path.
std::optional<PageAsset> find_page_asset(std::string_view path);

}  // namespace charvex
