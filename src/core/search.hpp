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
// First the name search (search_names), then the characters that only an alias or a
// keyword of English or of the search locale finds, each entry with the text that
// matched in `a`, then the emoji sequences that their names and keywords find
// (find_sequences).
std::vector<CharEntry> search_characters(std::string_view query);
// The same for the given CLDR locale instead of the search locale.
std::vector<CharEntry> search_characters(std::string_view query, std::string_view cldr_locale);

// The search over the names alone.
std::vector<CharEntry> search_names(std::string_view query);

// The CLDR locale ("en_GB", "de_AT") whose keywords search_characters uses besides
// English, with the locales it inherits from; empty (the default) for English only.
// Start-up sets it once from the user's locale; any thread may call it.
void set_search_locale(std::string_view cldr_locale);

}  // namespace charvex
