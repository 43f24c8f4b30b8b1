#include "alias_search.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>

#include "locale_chain.hpp"
#include "ucd_tables.hpp"
#include "utf8.hpp"

// Each alias set keeps its distinct pieces (the runs between separators) sorted, with the
// entries holding each. A query word is looked for only among the pieces, which are far
// fewer than the texts: every piece that contains it gives its entries, with the fit
// (whole piece, start of a piece, inside a piece). Entries that every word reaches are
// the matches.

namespace charvex {
namespace {

using Entry = std::uint16_t;

constexpr std::size_t UNICODE_SET = 0;

struct Reach {
  Entry entry;
  AliasFit fit;
};

std::string_view entry_text(const ucd::AliasSet& set, std::size_t i) {
  return set.text.substr(set.entry_offsets[i], set.entry_offsets[i + 1] - set.entry_offsets[i] - 1);
}

// The entries of `set` whose text holds `word` inside one piece, by entry, each with its
// best fit.
std::vector<Reach> reach_of(const ucd::AliasSet& set, std::string_view word) {
  std::vector<Reach> out;
  const std::string_view pieces = set.pieces;
  const auto offsets = set.piece_offsets;
  std::size_t pos = 0;
  while ((pos = pieces.find(word, pos)) != std::string_view::npos) {
    // The piece holding this occurrence: the last one starting at or before it.
    const auto after = std::upper_bound(offsets.begin(), offsets.end(), static_cast<std::uint32_t>(pos));
    const auto j = static_cast<std::size_t>(after - offsets.begin()) - 1;
    const std::size_t start = offsets[j], end = offsets[j + 1] - 1;
    if (pos + word.size() > end) {  // ran over the piece's end: look again from the next
      pos = end + 1;
      continue;
    }
    const AliasFit fit = pos != start                      ? AliasFit::inner
                         : start + word.size() == end ? AliasFit::whole_word
                                                      : AliasFit::prefix;
    for (std::uint32_t p = set.piece_starts[j]; p < set.piece_starts[j + 1]; ++p) {
      out.push_back({set.piece_postings[p], fit});
    }
    pos = end + 1;  // a piece gives its entries once, with its first (best) fit
  }
  std::sort(out.begin(), out.end(), [](const Reach& a, const Reach& b) {
    return std::tie(a.entry, a.fit) < std::tie(b.entry, b.fit);
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const Reach& a, const Reach& b) { return a.entry == b.entry; }),
            out.end());
  return out;
}

// Whether `set` has an entry for (cp, kind), which then hides a less specific locale's.
bool defines(const ucd::AliasSet& set, char32_t cp, std::uint8_t kind) {
  const auto cps = set.code_points;
  auto it = std::lower_bound(cps.begin(), cps.end(), cp);
  for (; it != cps.end() && *it == cp; ++it) {
    if (set.kinds[static_cast<std::size_t>(it - cps.begin())] == kind) return true;
  }
  return false;
}


const ucd::LowerMapping* find_fold(char32_t cp) {
  const auto table = ucd::FOLD_MAPPINGS;
  const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                   [](const ucd::LowerMapping& m, char32_t v) { return m.cp < v; });
  return it != table.end() && it->cp == cp ? &*it : nullptr;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Up to this many entries, the next word is looked for in their texts one by one.
constexpr std::size_t FEW_ENTRIES = 256;

// The best fit of `word` inside one piece of `text`, as reach_of() finds it through the
// pieces index; nothing when no piece holds it.
std::optional<AliasFit> fit_in_text(std::string_view text, std::string_view word) {
  std::optional<AliasFit> best;
  std::size_t start = 0, pos = 0;
  while (start <= text.size()) {
    std::size_t next = pos;
    bool at_end = pos >= text.size();
    if (!at_end) {
      const auto cp = utf8_next(text, next);
      if (!cp) next = pos + 1;
      at_end = cp && is_alias_separator(*cp);
    }
    if (at_end) {  // the piece [start, pos) ends here
      const std::string_view piece = text.substr(start, pos - start);
      const std::size_t at = piece.find(word);
      if (at != std::string_view::npos) {
        const AliasFit fit = at != 0                      ? AliasFit::inner
                             : piece.size() == word.size() ? AliasFit::whole_word
                                                           : AliasFit::prefix;
        if (!best || fit < *best) best = fit;
      }
      if (pos >= text.size()) break;
      start = next;
    }
    pos = next;
  }
  return best;
}

// The entries of `reach` whose text also holds `word`, each with the worse of both fits.
std::vector<Reach> narrow_by_text(const ucd::AliasSet& set, const std::vector<Reach>& reach,
                                  std::string_view word) {
  std::vector<Reach> out;
  std::string folded;
  for (const Reach& r : reach) {
    // The index holds the folded texts' pieces; most texts are ASCII, which folding keeps.
    std::string_view text = entry_text(set, r.entry);
    if (!is_ascii(text)) {
      folded = fold_for_search(text);
      text = folded;
    }
    // A text that does not hold the word at all has no piece that does: most texts are
    // ruled out by one search instead of a walk over their pieces.
    if (text.find(word) == std::string_view::npos) continue;
    if (const auto fit = fit_in_text(text, word)) {
      out.push_back({r.entry, std::max(r.fit, *fit)});
    }
  }
  return out;
}

}  // namespace

bool is_alias_separator(char32_t cp) {
  return std::binary_search(ucd::ALIAS_SEPARATORS.begin(), ucd::ALIAS_SEPARATORS.end(), cp);
}

std::string fold_for_search(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto cp = utf8_next(text, pos);
    if (!cp) {
      pos = start + 1;
      out += text[start];
      continue;
    }
    const ucd::LowerMapping* fold = find_fold(*cp);
    if (!fold) {
      out.append(text.substr(start, pos - start));
      continue;
    }
    for (const char32_t to : fold->to) {
      if (to == 0) break;
      append_utf8(out, to);
    }
  }
  return out;
}

std::vector<std::string_view> keyword_locales() {
  std::vector<std::string_view> out;
  for (std::size_t s = UNICODE_SET + 1; s < ucd::ALIAS_SETS.size(); ++s) {
    out.push_back(ucd::ALIAS_SETS[s].locale);
  }
  return out;
}

std::vector<std::size_t> alias_sets_for(std::string_view cldr_locale) {
  const auto find = [](std::string_view id) -> std::optional<std::size_t> {
    const auto sets = ucd::ALIAS_SETS;
    const auto it = std::lower_bound(
        sets.begin() + 1, sets.end(), id,
        [](const ucd::AliasSet& s, std::string_view v) { return s.locale < v; });
    if (it == sets.end() || it->locale != id) return std::nullopt;
    return static_cast<std::size_t>(it - sets.begin());
  };
  std::vector<std::size_t> out{UNICODE_SET};
  for (const std::string& id : cldr_locale_chain(cldr_locale)) {
    if (id == "en") continue;  // English comes last in any case
    if (const auto s = find(id)) out.push_back(*s);
  }
  if (const auto en = find("en")) out.push_back(*en);
  return out;
}

std::vector<AliasMatch> find_aliases(std::span<const std::string_view> query_words,
                                     std::span<const std::size_t> sets,
                                     std::span<const char32_t> excluded, std::size_t limit,
                                     AliasWords how) {
  // Folded before they are cut: a folding may give a separator (Greek ";" is ";").
  std::vector<std::string> typed;
  typed.reserve(query_words.size());
  for (const std::string_view word : query_words) {
    typed.push_back(how == AliasWords::folded ? fold_for_search(word) : std::string(word));
  }
  // Pieces never hold a separator, so the words are cut at them too ("t-shirt").
  std::vector<std::string_view> words;
  for (const std::string_view word : typed) {
    std::size_t start = 0, pos = 0;
    while (pos < word.size()) {
      std::size_t next = pos;
      const auto cp = utf8_next(word, next);
      if (!cp) next = pos + 1;
      if (cp && is_alias_separator(*cp)) {
        if (pos > start) words.push_back(word.substr(start, pos - start));
        start = next;
      }
      pos = next;
    }
    if (word.size() > start) words.push_back(word.substr(start));
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  if (words.empty() || limit == 0) return {};
  // Longest first: a long word is held by few texts, and once few entries are left the
  // other words are looked for in those texts alone rather than in all the pieces (a
  // one-letter word is inside thousands of them).
  std::stable_sort(words.begin(), words.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });

  std::vector<char32_t> skip(excluded.begin(), excluded.end());
  std::sort(skip.begin(), skip.end());

  // (fit, code point, text length, set order, text): the best text per code point first.
  struct Candidate {
    AliasFit fit;
    char32_t cp;
    std::size_t length;
    std::size_t order;
    std::string_view text;
    auto key() const { return std::tie(cp, fit, length, order, text); }
  };
  std::vector<Candidate> found;
  for (std::size_t order = 0; order < sets.size(); ++order) {
    const ucd::AliasSet& set = ucd::ALIAS_SETS[sets[order]];
    // The user's locales, between Unicode's aliases and English, inherit: a more specific
    // one's texts for a character replace a parent's texts of the same kind.
    const bool inherits = order > 1 && order + 1 < sets.size();
    std::vector<Reach> matches = reach_of(set, words[0]);
    for (std::size_t w = 1; w < words.size() && !matches.empty(); ++w) {
      matches = matches.size() <= FEW_ENTRIES ? narrow_by_text(set, matches, words[w])
                                              : intersect_reaches(matches, reach_of(set, words[w]));
    }
    for (const Reach& first : matches) {
      const char32_t cp = set.code_points[first.entry];
      if (std::binary_search(skip.begin(), skip.end(), cp)) continue;
      if (inherits) {
        bool hidden = false;
        for (std::size_t o = 1; o < order && !hidden; ++o) {
          hidden = defines(ucd::ALIAS_SETS[sets[o]], cp, set.kinds[first.entry]);
        }
        if (hidden) continue;
      }
      const std::string_view text = entry_text(set, first.entry);
      found.push_back({first.fit, cp, text.size(), order, text});
    }
  }

  std::sort(found.begin(), found.end(),
            [](const Candidate& a, const Candidate& b) { return a.key() < b.key(); });
  std::vector<AliasMatch> best;
  for (const Candidate& c : found) {
    if (best.empty() || best.back().cp != c.cp) best.push_back({c.cp, c.fit, c.text});
  }
  std::sort(best.begin(), best.end(), [](const AliasMatch& a, const AliasMatch& b) {
    return std::tie(a.fit, a.cp) < std::tie(b.fit, b.cp);
  });
  if (best.size() > limit) best.resize(limit);
  return best;
}

}  // namespace charvex
