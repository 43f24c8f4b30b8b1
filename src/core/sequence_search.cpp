#include "sequence_search.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <mutex>
#include <cstdint>
#include <tuple>

#include "emoji_tables.hpp"
#include "ucd_tables.hpp"
#include "utf8.hpp"

// Each locale's keyword set is searched as the alias sets are: a word is looked for among
// the set's distinct pieces, which give the entries holding them. A sequence with a skin
// tone has no texts of its own: CLDR makes its name from its base's and its tones' names
// ("thumbs up: medium skin tone") and its keywords from the base's, so it matches when
// every word is in its base's name or a tone's name, or all in one keyword of the base.

namespace charvex {
namespace {

using emoji::KeywordSet;

constexpr std::uint16_t ITEM_MASK = 0x7FFF;
constexpr std::uint8_t KEYWORD = 0;
constexpr std::uint8_t NAME = 1;

std::size_t item_of(const KeywordSet& set, std::size_t entry) { return set.items[entry] & ITEM_MASK; }
std::uint8_t kind_of(const KeywordSet& set, std::size_t entry) {
  return static_cast<std::uint8_t>(set.items[entry] >> 15);
}

std::string_view entry_text(const KeywordSet& set, std::size_t i) {
  return set.text.substr(set.entry_offsets[i], set.entry_offsets[i + 1] - set.entry_offsets[i] - 1);
}

std::string_view slice(std::string_view text, std::span<const std::uint32_t> offsets, std::size_t i) {
  return text.substr(offsets[i], offsets[i + 1] - offsets[i] - 1);
}

std::size_t item_count() { return emoji::ITEM_OFFSETS.size() - 1; }

struct Reach {
  std::uint32_t entry;
  AliasFit fit;
};

// Which byte triples a set's pieces hold (hashed into a bit set), made on the first search
// of the set. Most words of most queries are in no emoji's text at all: a triple of the word
// that no piece holds says so without a scan of the set's pieces.
class TripleFilter {
 public:
  explicit TripleFilter(std::string_view pieces) {
    for (std::size_t i = 0; i + 2 < pieces.size(); ++i) m_bits.set(hash(&pieces[i]));
  }
  bool may_hold(std::string_view word) const {
    for (std::size_t i = 0; i + 2 < word.size(); ++i) {
      if (!m_bits.test(hash(&word[i]))) return false;
    }
    return true;
  }

 private:
  static std::size_t hash(const char* at) {
    const auto byte = [&](int k) { return static_cast<std::size_t>(static_cast<unsigned char>(at[k])); };
    return (byte(0) * 961 + byte(1) * 31 + byte(2)) & 0xFFFF;
  }
  std::bitset<0x10000> m_bits;
};

const TripleFilter& triple_filter(const KeywordSet& set) {
  static const std::size_t count = emoji::KEYWORD_SETS.size();
  static std::vector<std::once_flag> made(count);
  static std::vector<std::unique_ptr<TripleFilter>> filters(count);
  const auto i = static_cast<std::size_t>(&set - emoji::KEYWORD_SETS.data());
  std::call_once(made[i], [&] { filters[i] = std::make_unique<TripleFilter>(set.pieces); });
  return *filters[i];
}

// The entries whose text holds `word` inside one piece, ascending, each with its best fit.
std::vector<Reach> reach_of(const KeywordSet& set, std::string_view word) {
  std::vector<Reach> out;
  const emoji::Offsets offsets = set.piece_offsets;
  std::size_t pos = 0;
  while ((pos = set.pieces.find(word, pos)) != std::string_view::npos) {
    // The piece holding this occurrence: the last one starting at or before it.
    std::size_t low = 0, high = offsets.size();
    while (high - low > 1) {
      const std::size_t mid = (low + high) / 2;
      (offsets[mid] <= pos ? low : high) = mid;
    }
    const std::size_t j = low;
    const std::size_t start = offsets[j], end = offsets[j + 1] - 1;
    if (pos + word.size() > end) {
      pos = end + 1;
      continue;
    }
    const AliasFit fit = pos != start                 ? AliasFit::inner
                         : start + word.size() == end ? AliasFit::whole_word
                                                      : AliasFit::prefix;
    for (std::uint32_t p = set.piece_starts[j]; p < set.piece_starts[j + 1]; ++p) {
      out.push_back({set.piece_postings[p], fit});
    }
    pos = end + 1;
  }
  std::sort(out.begin(), out.end(),
            [](const Reach& a, const Reach& b) { return std::tie(a.entry, a.fit) < std::tie(b.entry, b.fit); });
  out.erase(std::unique(out.begin(), out.end(), [](const Reach& a, const Reach& b) { return a.entry == b.entry; }),
            out.end());
  return out;
}

// The first entry of (item, kind) in `set`, or nothing.
std::optional<std::size_t> find_entry(const KeywordSet& set, std::size_t item, std::uint8_t kind) {
  const auto it = std::lower_bound(set.items.begin(), set.items.end(), item,
                                   [](std::uint16_t packed, std::size_t v) { return (packed & ITEM_MASK) < v; });
  for (auto e = it; e != set.items.end() && (*e & ITEM_MASK) == item; ++e) {
    const auto i = static_cast<std::size_t>(e - set.items.begin());
    if (kind_of(set, i) == kind) return i;
  }
  return std::nullopt;
}

const KeywordSet* keyword_set(std::string_view locale) {
  const auto sets = emoji::KEYWORD_SETS;
  const auto it = std::lower_bound(sets.begin(), sets.end(), locale,
                                   [](const KeywordSet& s, std::string_view v) { return s.locale < v; });
  return it != sets.end() && it->locale == locale ? &*it : nullptr;
}

// The query's words as the alias search takes them: folded (unless as typed), cut at the
// separators, distinct, longest first.
std::vector<std::string> query_words(std::span<const std::string_view> query, AliasWords how) {
  std::vector<std::string> words;
  for (const std::string_view typed : query) {
    const std::string word = how == AliasWords::folded ? fold_for_search(typed) : std::string(typed);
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
  std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return words;
}

// A match, with what its text is made of: one entry of a set, or, for a toned sequence
// matched by its made name, the base's name and the tones' (texts are made for the
// winners only).
struct Candidate {
  std::size_t item;
  AliasFit fit;
  std::size_t length;
  std::size_t order;
  const KeywordSet* set;
  std::int64_t entry;             // the matching entry, or -1 for a made name
  const emoji::Derived* derived;  // for a made name

  auto key() const { return std::tie(item, fit, length, order); }
};

std::string made_name(const KeywordSet& set, const emoji::Derived& d) {
  // The name as CLDR makes it: the base's, a colon, the tones'.
  std::string text;
  if (const auto e = find_entry(set, d.base, NAME)) text = entry_text(set, *e);
  for (const std::uint16_t tone : {d.tone, d.second_tone}) {
    if (tone == emoji::NO_ITEM) continue;
    text += tone == d.tone ? ": " : ", ";
    if (const auto e = find_entry(set, tone, NAME)) text += entry_text(set, *e);
  }
  return text;
}

std::string text_of(const Candidate& c) {
  return c.entry >= 0 ? std::string(entry_text(*c.set, static_cast<std::size_t>(c.entry))) : made_name(*c.set, *c.derived);
}

// The sets in search order: the user's locales, most specific first, then English.
std::vector<const KeywordSet*> sets_for(std::span<const std::size_t> alias_sets) {
  std::vector<const KeywordSet*> out;
  for (const std::size_t s : alias_sets) {
    if (s == 0 || s >= ucd::ALIAS_SETS.size() || ucd::ALIAS_SETS[s].locale == "en") continue;
    if (const KeywordSet* set = keyword_set(ucd::ALIAS_SETS[s].locale)) out.push_back(set);
  }
  if (const KeywordSet* en = keyword_set("en")) out.push_back(en);
  return out;
}

// The toned forms by base, and the tones' own items, made once.
struct DerivedIndex {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> by_base;  // (base item, index in DERIVED)
  std::vector<std::uint16_t> tones;
};

const DerivedIndex& derived_index() {
  static const DerivedIndex index = [] {
    DerivedIndex out;
    for (std::size_t i = 0; i < emoji::DERIVED.size(); ++i) {
      const emoji::Derived& d = emoji::DERIVED[i];
      out.by_base.emplace_back(d.base, static_cast<std::uint16_t>(i));
      for (const std::uint16_t tone : {d.tone, d.second_tone}) {
        if (tone != emoji::NO_ITEM) out.tones.push_back(tone);
      }
    }
    std::ranges::sort(out.by_base);
    std::ranges::sort(out.tones);
    out.tones.erase(std::unique(out.tones.begin(), out.tones.end()), out.tones.end());
    return out;
  }();
  return index;
}

// The matches in one set, as candidates; `hidden` says whether a more specific locale
// already has texts of (item, kind).
template <typename Hidden>
void match_set(const KeywordSet& set, std::size_t order, const std::vector<std::string>& words,
               Hidden hidden, std::vector<Candidate>& found) {
  std::vector<std::vector<Reach>> reaches;
  for (const std::string& word : words) {
    if (!triple_filter(set).may_hold(word)) return;
    reaches.push_back(reach_of(set, word));
    // Every match, direct or made, needs every word somewhere in this set.
    if (reaches.back().empty()) return;
  }
  constexpr std::int8_t NONE = -1;
  // Per word, the best fit of each item's name; and the entries every word reaches.
  std::vector<std::int8_t> name_fit(words.size() * item_count(), NONE);
  std::vector<Reach> all;
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::int8_t* fits = name_fit.data() + w * item_count();
    for (const Reach& r : reaches[w]) {
      if (kind_of(set, r.entry) != NAME) continue;
      std::int8_t& best = fits[item_of(set, r.entry)];
      if (best == NONE || static_cast<std::int8_t>(r.fit) < best) best = static_cast<std::int8_t>(r.fit);
    }
    all = w == 0 ? reaches[0] : intersect_reaches(all, reaches[w]);
  }
  // The best keyword of each base that holds every word, for the toned forms of it.
  std::vector<std::pair<std::size_t, Reach>> keywords;  // (item, entry and fit), by item
  for (const Reach& r : all) {
    const std::size_t item = item_of(set, r.entry);
    const std::uint8_t kind = kind_of(set, r.entry);
    if (hidden(item, kind)) continue;
    const std::size_t length = entry_text(set, r.entry).size();
    if (item < emoji::SEQUENCE_COUNT) {
      found.push_back({item, r.fit, length, order, &set, static_cast<std::int64_t>(r.entry), nullptr});
    }
    if (kind == KEYWORD) keywords.push_back({item, r});
  }
  std::sort(keywords.begin(), keywords.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second.fit) < std::tie(b.first, b.second.fit);
  });
  const auto fit_of = [&](std::size_t w, std::uint16_t item) {
    return item == emoji::NO_ITEM ? NONE : name_fit[w * item_count() + item];
  };
  const auto consider = [&](const emoji::Derived& d) {
    const auto k = std::lower_bound(keywords.begin(), keywords.end(), std::size_t{d.base},
                                    [](const auto& e, std::size_t v) { return e.first < v; });
    if (k != keywords.end() && k->first == d.base) {
      found.push_back({d.item, k->second.fit, entry_text(set, k->second.entry).size(), order, &set,
                       static_cast<std::int64_t>(k->second.entry), nullptr});
    }
    AliasFit worst = AliasFit::whole_word;
    bool every = true;
    for (std::size_t w = 0; w < words.size() && every; ++w) {
      std::int8_t best = fit_of(w, d.base);
      for (const std::int8_t f : {fit_of(w, d.tone), fit_of(w, d.second_tone)}) {
        if (f != NONE && (best == NONE || f < best)) best = f;
      }
      every = best != NONE;
      if (every) worst = std::max(worst, static_cast<AliasFit>(best));
    }
    if (!every || hidden(d.base, NAME)) return;
    std::size_t length = 0;
    if (const auto e = find_entry(set, d.base, NAME)) length = entry_text(set, *e).size();
    found.push_back({d.item, worst, length + 20, order, &set, -1, &d});
  };
  // A toned form matches through a keyword of its base, or when each word is in its base's
  // name or a tone's. So unless every word names a tone ("medium skin tone"), only the
  // bases that a keyword or the first other word reaches can have matching toned forms:
  // those are looked at alone, not the thousands of toned forms one by one.
  const DerivedIndex& index = derived_index();
  std::size_t pivot = words.size();
  for (std::size_t w = 0; w < words.size() && pivot == words.size(); ++w) {
    const bool names_a_tone = std::ranges::any_of(index.tones, [&](std::uint16_t t) { return fit_of(w, t) != NONE; });
    if (!names_a_tone) pivot = w;
  }
  if (pivot == words.size()) {
    for (const emoji::Derived& d : emoji::DERIVED) consider(d);
    return;
  }
  std::vector<std::uint16_t> bases;
  for (const auto& [item, reach] : keywords) bases.push_back(static_cast<std::uint16_t>(item));
  for (const Reach& r : reaches[pivot]) {
    if (kind_of(set, r.entry) == NAME) bases.push_back(static_cast<std::uint16_t>(item_of(set, r.entry)));
  }
  std::ranges::sort(bases);
  bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
  for (const std::uint16_t base : bases) {
    const auto [from, to] = std::ranges::equal_range(index.by_base, base, {}, &std::pair<std::uint16_t, std::uint16_t>::first);
    for (auto it = from; it != to; ++it) consider(emoji::DERIVED[it->second]);
  }
}

}  // namespace

CharEntry sequence_entry(std::size_t item) {
  const std::string_view text = slice(emoji::ITEM_TEXT, emoji::ITEM_OFFSETS, item);
  std::size_t pos = 0;
  const char32_t first = utf8_next(text, pos).value_or(U'\uFFFD');
  return CharEntry{std::string(text), std::string(slice(emoji::NAME_TEXT, emoji::NAME_OFFSETS, item)), first,
                   false, {}, {}};
}

std::vector<CharEntry> find_sequences(std::span<const std::string_view> query,
                                      std::span<const std::size_t> alias_sets, std::size_t limit,
                                      AliasWords how) {
  const std::vector<std::string> words = query_words(query, how);
  if (words.empty() || limit == 0) return {};
  const std::vector<const KeywordSet*> sets = sets_for(alias_sets);
  std::vector<Candidate> found;
  for (std::size_t order = 0; order < sets.size(); ++order) {
    // The user's locales inherit: a more specific one's texts of a kind for an emoji
    // replace a parent's. English is searched besides them, whole.
    const bool inherits = order > 0 && order + 1 < sets.size();
    auto hidden = [&](std::size_t item, std::uint8_t kind) {
      for (std::size_t o = 0; inherits && o < order; ++o) {
        if (find_entry(*sets[o], item, kind)) return true;
      }
      return false;
    };
    match_set(*sets[order], order, words, hidden, found);
  }
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.key() < b.key(); });
  std::vector<const Candidate*> best;
  for (const Candidate& c : found) {
    if (best.empty() || best.back()->item != c.item) best.push_back(&c);
  }
  std::stable_sort(best.begin(), best.end(), [](const Candidate* a, const Candidate* b) {
    return std::tie(a->fit, a->item) < std::tie(b->fit, b->item);
  });
  if (best.size() > limit) best.resize(limit);
  std::vector<CharEntry> out;
  out.reserve(best.size());
  for (const Candidate* c : best) {
    CharEntry entry = sequence_entry(c->item);
    if (std::string text = text_of(*c); text != entry.name) entry.matched_alias = std::move(text);
    out.push_back(std::move(entry));
  }
  return out;
}

void append_sequences(std::vector<CharEntry>& result, std::span<const std::string_view> words,
                      std::span<const std::size_t> alias_sets, AliasWords how, std::size_t limit) {
  if (result.size() >= limit) return;
  for (CharEntry& entry : find_sequences(words, alias_sets, limit - result.size(), how)) {
    result.push_back(std::move(entry));
  }
}

std::optional<std::string_view> sequence_name(std::string_view text) {
  // The texts without their U+FE0F, sorted, with their items: made once.
  static const std::vector<std::pair<std::string, std::size_t>> index = [] {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (std::size_t i = 0; i < emoji::SEQUENCE_COUNT; ++i) {
      std::string key(slice(emoji::ITEM_TEXT, emoji::ITEM_OFFSETS, i));
      for (std::size_t p; (p = key.find("\xEF\xB8\x8F")) != std::string::npos;) key.erase(p, 3);
      out.emplace_back(std::move(key), i);
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  std::string key(text);
  for (std::size_t p; (p = key.find("\xEF\xB8\x8F")) != std::string::npos;) key.erase(p, 3);
  const auto it = std::lower_bound(index.begin(), index.end(), key,
                                   [](const auto& e, const std::string& v) { return e.first < v; });
  if (it == index.end() || it->first != key) return std::nullopt;
  return slice(emoji::NAME_TEXT, emoji::NAME_OFFSETS, it->second);
}

}  // namespace charvex
