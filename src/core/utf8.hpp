#pragma once
// UTF-8 encoding and decoding of code points.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace charvex {

// Appends the UTF-8 form of a code point (any value up to U+10FFFF; surrogates too,
// since favourites keep whatever text was picked).
void append_utf8(std::string& out, char32_t cp);
std::string utf8_encode(char32_t cp);

// Decodes the code point at `pos` and advances `pos`; nothing for a malformed sequence
// (overlong forms, surrogates and values above U+10FFFF are malformed).
std::optional<char32_t> utf8_next(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// The first code point of the text, or nothing when the text is empty or starts malformed.
std::optional<char32_t> first_code_point(std::string_view text);

bool is_scalar_value(char32_t cp);

}  // namespace charvex
