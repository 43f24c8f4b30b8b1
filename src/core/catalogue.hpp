#pragma once
// The fixed catalogue of the 54 character sheets, in the order of every list of sheets.
#include <cstdint>
#include <span>
#include <string_view>

namespace charvex {

struct CodeRange {
  char32_t first;
  char32_t last;  // inclusive
};

struct SheetDef {
  std::string_view id;
  std::string_view label;
  std::string_view group;
  std::span<const CodeRange> ranges;
  bool is_default;
};

// The 54 rows, in table order.
std::span<const SheetDef> catalogue();

// What the page knows of one row.
struct CatalogueEntry {
  std::string_view id;
  std::string_view label;
  std::string_view group;
  bool is_default;
};

}  // namespace charvex
