#pragma once
// The character properties Charvex needs, answered from tables generated at build time
// from the Unicode data files in data/ucd/, so every platform gives the same answers.
#include <optional>
#include <string>
#include <string_view>

namespace charvex {

// The Unicode version of the generated tables, e.g. "15.0.0".
std::string_view unicode_version();

// The Name property of a code point in lower case ("latin small letter a",
// "cjk unified ideograph-4e00", "hangul syllable ga"), or nothing when it has none.
std::optional<std::string> character_name(char32_t cp);

// The White_Space property.
bool is_white_space(char32_t cp);

// The text without its leading and trailing White_Space characters (malformed bytes are
// never white space).
std::string_view trim_white_space(std::string_view utf8);

// The full lower-case mapping (unconditional SpecialCasing mappings included) of a
// UTF-8 text; malformed bytes are copied unchanged.
std::string to_lower_full(std::string_view utf8);

}  // namespace charvex
