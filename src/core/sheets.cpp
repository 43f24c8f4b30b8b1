#include "sheets.hpp"

#include <algorithm>

#include "catalogue.hpp"

namespace charvex {
namespace {

bool is_taken(const SheetDef& row, const std::optional<std::vector<std::string>>& enabled) {
  if (!enabled) return row.is_default;
  return std::ranges::find(*enabled, row.id) != enabled->end();
}

Sheet build_sheet(const SheetDef& row, SkinTone tone) {
  Sheet sheet{row.id, row.label, {}};
  const bool emoji = row.id == EMOJI_SHEET_ID;
  for (const CodeRange& range : row.ranges) {
    // Ranges are bounded by U+10FFFF, so `cp <= range.last` cannot wrap around.
    for (char32_t cp = range.first; cp <= range.last; ++cp) {
      if (std::optional<CharEntry> entry = char_entry(cp)) {
        if (emoji) entry->display = presentation_text(cp, Presentation::emoji);
        sheet.chars.push_back(std::move(*entry));
      }
    }
  }
  if (emoji) sheet.chars = apply_skin_tone(std::move(sheet.chars), tone);
  return sheet;
}

}  // namespace

std::vector<Sheet> build_sheets(const std::optional<std::vector<std::string>>& enabled, SkinTone tone) {
  // Catalogue order, never the order of the ids: the tabs and the settings list agree.
  std::vector<Sheet> sheets;
  for (const SheetDef& row : catalogue()) {
    if (is_taken(row, enabled)) sheets.push_back(build_sheet(row, tone));
  }
  return sheets;
}

}  // namespace charvex
