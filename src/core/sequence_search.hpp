#pragma once
// The search over emoji sequences (flags, keycaps, skin-tone forms, ZWJ sequences): their
// CLDR names and keywords in English and in the search locale with its parents.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "alias_search.hpp"
#include "entries.hpp"

namespace charvex {

// The sequences whose names or keywords, in the locales of `alias_sets` (indexes into the
// generated ALIAS_SETS, as alias_sets_for() gives them) and English, hold every word of
// the lower-cased query, matched as find_aliases() matches (folded unless `how` says the
// words stay as typed): whole words first, then word starts, then inner matches, each in
// emoji-test.txt's order; at most `limit`. An entry's text is the whole sequence, its name
// the English name, its code point the first; matched_alias is the text that matched when
// it is not that name.
std::vector<CharEntry> find_sequences(std::span<const std::string_view> words,
                                      std::span<const std::size_t> alias_sets, std::size_t limit,
                                      AliasWords how = AliasWords::folded);

// Appends find_sequences() to `result` up to `limit` entries in all.
void append_sequences(std::vector<CharEntry>& result, std::span<const std::string_view> words,
                      std::span<const std::size_t> alias_sets, AliasWords how, std::size_t limit);

// The English name of an emoji sequence's text (with or without its U+FE0F), or nothing
// when the text is no sequence of emoji-test.txt.
std::optional<std::string_view> sequence_name(std::string_view text);

// The entry of result item `item` (below emoji::SEQUENCE_COUNT), without a matched text.
CharEntry sequence_entry(std::size_t item);

}  // namespace charvex
