/*
 * Turns code points into UTF-8 bytes and back. utf8_next is the single decoder; is_valid_utf8 and
 * first_code_point go through it, so they agree on what is malformed. It moves the position only
 * on success, so a loop that carries on after a failure must step forward itself or never end.
 */
#include "utf8.hpp"

namespace charvex {

void append_utf8(std::string& out, char32_t cp) {
  const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC splits into 2, 0x02 and 0x2C, which gives the bytes E2 82 AC.
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
}

std::string utf8_encode(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::optional<char32_t> utf8_next(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;  // the smallest value that needs this many bytes (no overlong forms)
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // Stops a sequence cut off by the end of the text before the loop reads past it.
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  // C0 80 decodes to 0, below its minimum 0x80, and ED A0 80 to the surrogate 0xD800; both are
  // refused here.
  if (cp < minimum || !is_scalar_value(cp)) return std::nullopt;
  pos += length;
  return cp;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!utf8_next(text, pos)) return false;
  }
  return true;
}

std::optional<char32_t> first_code_point(std::string_view text) {
  std::size_t pos = 0;
  return utf8_next(text, pos);
}

bool is_scalar_value(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

}  // namespace charvex
