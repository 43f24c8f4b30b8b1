/*
 * Appends records to a caller's string as compact JSON, and can turn finished JSON text into pure
 * ASCII. The record writers build on one another: a sheet passes its entries to a shared array
 * loop, which calls write_json for each item, and the text fields go through write_json_string for
 * quoting. Output is added at the end, so what the string already held stays in front.
 * append_json_as_ascii is a separate pass that leaves the ASCII part, quotes and escapes included,
 * as it finds it.
 */
#include "json_write.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "utf8.hpp"

namespace charvex {
namespace {

// The short forms JSON defines for controls; every other control gets \u00XX.
char short_escape(char c) {
  switch (c) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

void write_unit_escape(std::string& out, std::uint32_t unit) {
  constexpr char hex_digits[] = "0123456789abcdef";
  out += "\\u";
  // Takes four bits at a time from the top: 0x1F gives 0, 0, 1, f. Bits above the sixteenth are
  // lost, so larger code points must be split into a surrogate pair first.
  for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(unit >> shift) & 0xF];
}

// A surrogate encoded as if it were a scalar value (ED A0..BF xx), which strict UTF-8
// decoding refuses; nothing for anything else.
std::optional<char32_t> encoded_surrogate(std::string_view text, std::size_t pos) {
  // pos must not be past the end, or the unsigned subtraction would wrap and let the reads below
  // run out of bounds.
  if (text.size() - pos < 3) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[pos]);
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  const auto third = static_cast<unsigned char>(text[pos + 2]);
  if (lead != 0xED || second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) return std::nullopt;
  // For ED A0 BD, the second byte gives 0x20 << 6 = 0x800 and the third 0x3D, which makes D83D.
  return 0xD000 | ((second & 0x3F) << 6) | (third & 0x3F);
}

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void write_number(std::string& out, std::uint32_t value) {
  char digits[10];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

template <class T>
void write_array(std::string& out, std::span<const T> items) {
  out += '[';
  bool first = true;
  for (const T& item : items) {
    if (!first) out += ',';
    first = false;
    write_json(out, item);
  }
  out += ']';
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  out += '"';
  // Copy runs of plain bytes at once: UTF-8 sequences pass through untouched, since no
  // byte of a multi-byte sequence is below 0x80.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    // Flushes the plain bytes before this one and restarts the run after it, so the byte itself
    // goes out only in escaped form.
    out.append(text, run_start, i - run_start);
    run_start = i + 1;
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (const char letter = short_escape(static_cast<char>(byte))) {
      out += '\\';
      out += letter;
    } else {
      write_unit_escape(out, byte);
    }
  }
  // The tail after the last escape, or the whole text when nothing needed one.
  out.append(text, run_start, text.size() - run_start);
  out += '"';
}

void write_json(std::string& out, const CharEntry& entry) {
  out += "{\"c\":";
  write_json_string(out, entry.text);
  out += ",\"n\":";
  write_json_string(out, entry.name);
  out += ",\"u\":";
  write_number(out, static_cast<std::uint32_t>(entry.code_point));
  out += ",\"k\":";
  write_bool(out, entry.combining);
  if (!entry.matched_alias.empty()) {
    out += ",\"a\":";
    write_json_string(out, entry.matched_alias);
  }
  if (!entry.display.empty() && entry.display != entry.text) {
    out += ",\"d\":";
    write_json_string(out, entry.display);
  }
  out += '}';
}

void write_json(std::string& out, std::span<const CharEntry> entries) {
  write_array(out, entries);
}

void write_json(std::string& out, const Sheet& sheet) {
  out += "{\"id\":";
  write_json_string(out, sheet.id);
  out += ",\"label\":";
  write_json_string(out, sheet.label);
  out += ",\"chars\":";
  write_json(out, std::span<const CharEntry>(sheet.chars));
  out += '}';
}

void write_json(std::string& out, std::span<const Sheet> sheets) { write_array(out, sheets); }

void write_json(std::string& out, const CatalogueEntry& entry) {
  out += "{\"id\":";
  write_json_string(out, entry.id);
  out += ",\"label\":";
  write_json_string(out, entry.label);
  out += ",\"group\":";
  write_json_string(out, entry.group);
  out += ",\"default\":";
  write_bool(out, entry.is_default);
  out += '}';
}

void write_catalogue_json(std::string& out) {
  out += '[';
  bool first = true;
  for (const SheetDef& row : catalogue()) {
    if (!first) out += ',';
    first = false;
    // Narrowing the row to a CatalogueEntry leaves its code ranges out of the JSON.
    write_json(out, CatalogueEntry{row.id, row.label, row.group, row.is_default});
  }
  out += ']';
}

void append_json_as_ascii(std::string& out, std::string_view json) {
  // The extra quarter is only an estimate: a two-byte character grows to six bytes, and the string
  // still grows further when needed.
  out.reserve(out.size() + json.size() + json.size() / 4);
  std::size_t pos = 0;
  while (pos < json.size()) {
    // Runs of ASCII go across at once.
    std::size_t run_end = pos;
    while (run_end < json.size() && static_cast<unsigned char>(json[run_end]) < 0x80) ++run_end;
    out.append(json, pos, run_end - pos);
    pos = run_end;
    if (pos == json.size()) break;
    // This loop counts on utf8_next to move pos past a character it decodes and to leave pos alone
    // on failure, since the branches below read and skip the same bytes.
    if (const auto cp = utf8_next(json, pos)) {
      if (*cp > 0xFFFF) {
        // U+1F600 leaves 0xF600: the upper bits, 0x3D, give D83D and the lower ten, 0x200, give
        // DE00.
        const std::uint32_t above = *cp - 0x10000;
        write_unit_escape(out, 0xD800 + (above >> 10));
        write_unit_escape(out, 0xDC00 + (above & 0x3FF));
      } else {
        write_unit_escape(out, *cp);
      }
    } else if (const auto surrogate = encoded_surrogate(json, pos)) {
      write_unit_escape(out, *surrogate);
      pos += 3;
    } else {
      write_unit_escape(out, 0xFFFD);
      // Skipping a single byte guarantees progress and lets decoding resume at the next possible
      // start; each refused byte gets its own U+FFFD.
      ++pos;
    }
  }
}

}  // namespace charvex
