/*
 * Puts toned emoji ahead of their plain forms in a list of entries, and maps tones to and from
 * setting texts. Entry texts are compared without U+FE0F, so spellings differing only in it count
 * as one.
 */
#include "skin_tone.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "emoji_tables.hpp"
#include "sequence_search.hpp"

namespace charvex {
namespace {

// Indexed by SkinTone's value, so the order must follow the enum.
constexpr std::array<std::string_view, 6> TONE_IDS{"", "light", "medium-light", "medium", "medium-dark", "dark"};

std::string without_variation_selector(std::string_view text) {
  std::string out(text);
  for (std::size_t p; (p = out.find("\xEF\xB8\x8F")) != std::string::npos;) out.erase(p, 3);
  return out;
}

// The binary search needs TONED_FORMS sorted by base, with no U+FE0F in the bases.
const emoji::TonedForms* toned_forms(std::string_view text) {
  const std::string key = without_variation_selector(text);
  const auto forms = emoji::TONED_FORMS;
  const auto it = std::lower_bound(forms.begin(), forms.end(), key,
                                   [](const emoji::TonedForms& f, const std::string& v) { return f.base < v; });
  return it != forms.end() && it->base == key ? &*it : nullptr;
}

}  // namespace

std::string_view skin_tone_id(SkinTone tone) { return TONE_IDS[static_cast<std::size_t>(tone)]; }

std::optional<SkinTone> skin_tone_from_id(std::string_view id) {
  // Starts at 1, so an empty text gives nothing rather than SkinTone::none.
  for (std::size_t i = 1; i < TONE_IDS.size(); ++i) {
    if (TONE_IDS[i] == id) return static_cast<SkinTone>(i);
  }
  return std::nullopt;
}

std::vector<CharEntry> apply_skin_tone(std::vector<CharEntry> entries, SkinTone tone, std::size_t limit) {
  // Without a tone, neither the limit nor the removal of repeats applies.
  if (tone == SkinTone::none) return entries;
  std::vector<CharEntry> out;
  out.reserve(std::min(limit, entries.size() * 2));
  std::set<std::string> listed;
  const auto add = [&](CharEntry entry) {
    if (out.size() < limit && listed.insert(without_variation_selector(entry.text)).second) {
      out.push_back(std::move(entry));
    }
  };
  for (CharEntry& entry : entries) {
    if (const emoji::TonedForms* forms = toned_forms(entry.text)) {
      // SkinTone::none has no slot here: medium, value 3, reads toned[2].
      CharEntry toned = sequence_entry(forms->toned[static_cast<std::size_t>(tone) - 1]);
      // Copied, not moved: the plain entry added next still needs its matched text.
      toned.matched_alias = entry.matched_alias;
      add(std::move(toned));
    }
    add(std::move(entry));
  }
  return out;
}

}  // namespace charvex
