#pragma once
// The skin tone setting: which of the five Fitzpatrick tones (U+1F3FB..U+1F3FF), if any,
// the emoji that take one are shown and inserted with.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "entries.hpp"

namespace charvex {

enum class SkinTone { none, light, medium_light, medium, medium_dark, dark };

// The setting's text in "state.json": "light", "medium-light", "medium", "medium-dark",
// "dark"; empty for none.
std::string_view skin_tone_id(SkinTone tone);
// The tone a text names, or nothing for any other text.
std::optional<SkinTone> skin_tone_from_id(std::string_view id);

// The entries with `tone` applied, as search results and the Emoji sheet show them: each
// entry for an emoji that takes a tone (an Emoji_Modifier_Base whose toned forms are all
// fully-qualified) is preceded by its toned form (text, English name and code point; the
// matched text kept), so that the tone-free emoji stays reachable right after it. A text
// already listed is not listed again; at most `limit` entries. SkinTone::none changes
// nothing.
std::vector<CharEntry> apply_skin_tone(std::vector<CharEntry> entries, SkinTone tone,
                                       std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace charvex
