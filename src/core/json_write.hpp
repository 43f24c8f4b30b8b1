#pragma once
// Compact JSON writers for the records the commands return, keys in their fixed order.
// Non-ASCII text is written as plain UTF-8; only the quotation mark, the reverse solidus
// and the controls U+0000..U+001F are escaped.
#include <span>
#include <string>
#include <string_view>

#include "catalogue.hpp"
#include "entries.hpp"
#include "sheets.hpp"

namespace charvex {

void write_json_string(std::string& out, std::string_view text);
void write_json(std::string& out, const CharEntry& entry);
void write_json(std::string& out, std::span<const CharEntry> entries);
void write_json(std::string& out, const Sheet& sheet);
void write_json(std::string& out, std::span<const Sheet> sheets);
void write_json(std::string& out, const CatalogueEntry& entry);
// All 54 catalogue entries, in catalogue order.
void write_catalogue_json(std::string& out);

// Appends JSON text with every character beyond ASCII written as a \u escape (a pair of
// them, a surrogate pair, above U+FFFF): the same value, in text that a JavaScript engine
// holds at one byte a character. Outside its strings JSON text is ASCII already. The
// encoded surrogates a favourite may hold become their own escapes; a byte that starts no
// UTF-8 sequence becomes U+FFFD.
void append_json_as_ascii(std::string& out, std::string_view json);

template <class T>
std::string to_json(const T& value) {
  std::string out;
  write_json(out, value);
  return out;
}

}  // namespace charvex
