#pragma once
// The search over the names of every named Unicode character.
#include <string_view>
#include <vector>

#include "entries.hpp"

namespace charvex {

inline constexpr std::size_t SEARCH_LIMIT = 500;

// Builds the searchable name list once per process; any thread may call it, a caller
// that arrives during the build waits for it.
void ensure_named_characters();

// The ranked entries for a query, at most SEARCH_LIMIT. Safe to call from any thread.
std::vector<CharEntry> search_characters(std::string_view query);

}  // namespace charvex
