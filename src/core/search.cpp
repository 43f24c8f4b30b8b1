#include "search.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "alias_search.hpp"
#include "sequence_search.hpp"
#include "ucd_tables.hpp"
#include "unicode.hpp"
#include "utf8.hpp"

// The searchable list is laid out by tools/gen_ucd.py: every stored name, in lower case,
// in the order (astral, name length, code point), which is how matches with the same
// number of misses are ranked. A scan in that order therefore finds each group of matches
// already sorted, and can stop once the first SEARCH_LIMIT entries are certain. Two
// indexes narrow the work: the items holding a word as a whole piece (whose union holds
// every match with fewer misses than words) and, per two- and three-byte sequence, the
// items containing it.

namespace charvex {
namespace {

using Rank = std::uint16_t;
using Postings = std::span<const Rank>;

// One more than the limit: the exact character may push one match out of the list.
constexpr std::size_t WANTED = SEARCH_LIMIT + 1;

class NamedCharacters {
 public:
  NamedCharacters()
      : m_text(ucd::NAME_TEXT),
        m_offsets(ucd::NAME_OFFSETS),
        m_code_points(ucd::NAME_CODE_POINTS),
        m_masks(ucd::NAME_LETTER_MASKS) {
    assert(m_offsets.size() == m_code_points.size() + 1);
    assert(m_masks.size() == m_code_points.size());
    assert(m_offsets.back() == m_text.size());
  }

  std::size_t size() const { return m_code_points.size(); }
  char32_t code_point(Rank r) const { return m_code_points[r]; }
  std::uint64_t mask(Rank r) const { return m_masks[r]; }
  std::string_view name(Rank r) const {
    return m_text.substr(m_offsets[r], m_offsets[r + 1u] - m_offsets[r] - 1);
  }

  // The items whose name holds `word` as a whole piece.
  Postings piece_postings(std::string_view word) const {
    const auto offsets = ucd::PIECE_TEXT_OFFSETS;
    const auto piece = [&](std::size_t j) {
      return m_text.substr(offsets[j], ucd::PIECE_LENGTHS[j]);
    };
    std::size_t low = 0, high = offsets.size();
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (piece(mid) < word) low = mid + 1;
      else high = mid;
    }
    if (low == offsets.size() || piece(low) != word) return {};
    return ucd::PIECE_POSTINGS.subspan(ucd::PIECE_STARTS[low],
                                       ucd::PIECE_STARTS[low + 1] - ucd::PIECE_STARTS[low]);
  }

  // The items containing the two bytes at `at`, which must be of the name alphabet.
  Postings bigram_postings(const char* at) const {
    const std::uint16_t key = ucd::bigram_key(at[0], at[1]);
    return ucd::BIGRAM_POSTINGS.subspan(ucd::BIGRAM_STARTS[key],
                                        ucd::BIGRAM_STARTS[key + 1u] - ucd::BIGRAM_STARTS[key]);
  }

  // The items containing the three bytes at `at`, which must be of the name alphabet.
  Postings trigram_postings(const char* at) const {
    const std::uint16_t key = ucd::trigram_key(at[0], at[1], at[2]);
    const auto keys = ucd::TRIGRAM_KEYS;
    const auto it = std::lower_bound(keys.begin(), keys.end(), key);
    if (it == keys.end() || *it != key) return {};
    const auto j = static_cast<std::size_t>(it - keys.begin());
    return ucd::TRIGRAM_POSTINGS.subspan(ucd::TRIGRAM_STARTS[j],
                                         ucd::TRIGRAM_STARTS[j + 1] - ucd::TRIGRAM_STARTS[j]);
  }

 private:
  std::string_view m_text;
  std::span<const std::uint32_t> m_offsets;
  std::span<const char32_t> m_code_points;
  std::span<const std::uint64_t> m_masks;
};

// A function-local static: the first caller builds it, concurrent callers wait for that
// build, and later calls only read it.
const NamedCharacters& named_characters() {
  static const NamedCharacters list;
  return list;
}

struct Query {
  std::string lowered;
  std::vector<std::string_view> words;  // into `lowered`
  std::optional<char32_t> exact;
  bool single_code_point = false;
  bool u_prefix = false;
};

bool is_white_space_at(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  const auto cp = utf8_next(text, pos);
  if (!cp) {
    pos = start + 1;  // a malformed byte is never white space
    return false;
  }
  return is_white_space(*cp);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, word_start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const bool space = is_white_space_at(text, pos);
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::optional<char32_t> parse_hex(std::string_view digits) {
  if (digits.size() < 2 || digits.size() > 6) return std::nullopt;
  char32_t value = 0;
  for (const char d : digits) {
    int v = 0;
    if (d >= '0' && d <= '9') v = d - '0';
    else if (d >= 'a' && d <= 'f') v = d - 'a' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<char32_t>(v);
  }
  return value;
}

// Steps before the scan: trimming, lower-casing, the exact character and the words.
// False when the query is blank. Fills `q` in place, since its words point into its
// lower-cased text.
bool parse_query(std::string_view text, Query& q) {
  const std::string_view trimmed = trim_white_space(text);
  q.lowered = to_lower_full(trimmed);
  if (q.lowered.empty()) return false;
  std::size_t pos = 0;
  const auto first = utf8_next(trimmed, pos);
  if (first && pos == trimmed.size()) {
    q.single_code_point = true;
    q.exact = *first;
  }
  std::string_view rest = q.lowered;
  if (rest.starts_with("u+")) {
    q.u_prefix = true;
    rest.remove_prefix(2);
  }
  if (!q.exact) q.exact = parse_hex(rest);
  q.words = split_words(q.lowered);
  assert(!q.words.empty());
  return true;
}

// The ranked matches of the scan, as item ranks grouped by misses: buckets[m] holds the
// first WANTED matches with m misses, in rank order.
//
// An item can only have fewer misses than there are words if it holds some word as a
// whole piece, so the buckets below the last are found among the union of the words'
// pieces postings, visited in rank order. Only the last bucket, where no word is a whole
// piece, needs a scan, and by then the matches it looks for are usually dense, so it ends
// early. When one pass over the items that hold every word's sequences is cheaper (long
// words, whose sequences few names hold, beside words that are pieces of thousands of
// names), the matches are found in that pass instead.
class Matcher {
 public:
  Matcher(const NamedCharacters& list, const std::vector<std::string_view>& words)
      : m_list(list), m_all_words(words) {}

  std::vector<std::vector<Rank>> run() {
    if (!alphabet_only()) return {};  // no name can contain such a word
    distinct_words();
    if (m_absent) return {};  // some word's sequence is in no name
    std::vector<std::vector<Rank>> buckets(m_all_words.size() + 1);
    if (m_piece_words.empty() || pass_cost() <= pieces_cost()) {
      scan_everything(buckets);
      return buckets;
    }
    RankSet whole(m_list.size());
    pieces_first(buckets, whole);
    std::size_t known = 0;
    for (const std::vector<Rank>& bucket : buckets) known += bucket.size();
    if (known < WANTED) scan_without_pieces(buckets.back(), WANTED - known, whole);
    return buckets;
  }

  // Items one pass over the candidates visits at most.
  std::size_t pass_cost() const {
    std::size_t cost = m_list.size();
    for (const Word& w : m_words) {
      if (w.containing) cost = std::min(cost, w.containing->size());
    }
    return cost;
  }

  // Items the union of the pieces postings holds at most, and a guess for the last scan,
  // whose matches are usually dense enough to end it early.
  std::size_t pieces_cost() const {
    std::size_t cost = pass_cost() / 8;
    for (const std::size_t i : m_piece_words) cost += m_words[i].pieces.size();
    return cost;
  }

 private:
  struct Word {
    std::string_view text;
    std::size_t count = 0;   // how often the query holds it
    Postings pieces;         // the items holding it as a whole piece
    std::optional<Postings> containing;  // a superset of the items containing it
  };

  // A set of ranks as one bit each: cheap to fill from postings in any order, and read
  // back in rank order.
  class RankSet {
   public:
    explicit RankSet(std::size_t size) : m_bits((size + 63) / 64) {}
    void insert(Rank r) { m_bits[r / 64u] |= std::uint64_t{1} << (r % 64u); }
    bool contains(Rank r) const { return m_bits[r / 64u] >> (r % 64u) & 1u; }
    // Calls `visit` for each rank in ascending order until it returns false.
    template <class Visit>
    void for_each(Visit visit) const {
      for (std::size_t i = 0; i < m_bits.size(); ++i) {
        for (std::uint64_t bits = m_bits[i]; bits != 0; bits &= bits - 1) {
          const auto r = static_cast<Rank>(i * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
          if (!visit(r)) return;
        }
      }
    }

   private:
    std::vector<std::uint64_t> m_bits;
  };

  // Whether items, visited in rank order, hold each word as a whole piece: one cursor per
  // word moves forward through its postings instead of a search from the start each time.
  class PieceCursors {
   public:
    explicit PieceCursors(const std::vector<Word>& words) {
      for (const Word& w : words) m_at.push_back({w.pieces.data(), w.pieces.data() + w.pieces.size()});
    }
    bool holds(std::size_t word, Rank r) {
      auto& [at, end] = m_at[word];
      at = gallop(at, end, r);
      return at != end && *at == r;
    }

   private:
    std::vector<std::pair<const Rank*, const Rank*>> m_at;
  };

  bool alphabet_only() {
    for (const std::string_view word : m_all_words) {
      for (const char b : word) {
        const int code = ucd::letter_code(b);
        if (code < 0) return false;
        m_mask |= std::uint64_t{1} << code;
      }
    }
    return true;
  }

  // Repeated words are tested once and count once per occurrence.
  void distinct_words() {
    for (const std::string_view text : m_all_words) {
      auto it = std::find_if(m_words.begin(), m_words.end(),
                             [&](const Word& w) { return w.text == text; });
      if (it != m_words.end()) {
        ++it->count;
        continue;
      }
      Word w;
      w.text = text;
      w.count = 1;
      w.pieces = m_list.piece_postings(text);
      w.containing = word_candidates(text, m_absent);
      m_words.push_back(w);
    }
    for (std::size_t i = 0; i < m_words.size(); ++i) {
      if (!m_words[i].pieces.empty()) m_piece_words.push_back(i);
    }
  }

  // The first item at or after `at` that is not below `r`. The next few items are looked
  // at one by one before the steps double: most steps through dense postings are short.
  static const Rank* gallop(const Rank* at, const Rank* end, Rank r) {
    for (int i = 0; i < 4; ++i, ++at) {
      if (at == end || *at >= r) return at;
    }
    std::size_t step = 1;
    const Rank* low = at;
    while (at < end && *at < r) {
      low = at + 1;
      at = static_cast<std::size_t>(end - at) > step ? at + step : end;
      step *= 2;
    }
    return std::lower_bound(low, at, r);
  }

  bool contains(Rank r, const Word& w) const {
    return m_list.name(r).find(w.text) != std::string_view::npos;
  }

  // The misses of item `r`, or nothing when its name lacks some word. The letter masks
  // settle words of one byte; `listed` says that `r` is in every word's candidate list
  // (for_each_candidate), which is exact for words of two and three bytes, so that only
  // longer words need a look at the name.
  std::optional<std::size_t> misses_at(Rank r, PieceCursors& cursors, bool listed) const {
    if ((m_list.mask(r) & m_mask) != m_mask) return std::nullopt;
    const std::size_t settled = listed ? 3 : 1;
    std::size_t misses = 0;
    for (std::size_t i = 0; i < m_words.size(); ++i) {
      const Word& w = m_words[i];
      if (!w.pieces.empty() && cursors.holds(i, r)) continue;
      if (w.text.size() > settled && !contains(r, w)) return std::nullopt;
      misses += w.count;
    }
    return misses;
  }

  // Every bucket but the last from the items that hold some word as a whole piece, which
  // go into `whole`. Stops once the first bucket is full, since every later item ranks
  // after it.
  void pieces_first(std::vector<std::vector<Rank>>& buckets, RankSet& whole) const {
    PieceCursors cursors(m_words);
    const auto place = [&](Rank r) {
      if (const auto misses = misses_at(r, cursors, false)) {
        if (buckets[*misses].size() < WANTED) buckets[*misses].push_back(r);
      }
      return buckets[0].size() < WANTED;
    };
    if (m_piece_words.size() == 1) {  // its postings are already the union, in order
      const Postings pieces = m_words[m_piece_words[0]].pieces;
      if (m_words.size() == 1) {  // one word: its pieces are the first bucket, as they are
        buckets[0].assign(pieces.begin(), pieces.begin() + std::min(pieces.size(), WANTED));
        if (pieces.size() < WANTED) {
          for (const Rank r : pieces) whole.insert(r);
        }
        return;
      }
      for (const Rank r : pieces) {
        whole.insert(r);
        if (!place(r)) return;
      }
      return;
    }
    for (const std::size_t i : m_piece_words) {
      for (const Rank r : m_words[i].pieces) whole.insert(r);
    }
    whole.for_each(place);
  }

  // The items that contain every word and hold none as a whole piece: those outside
  // `whole`, the union of the words' pieces postings.
  void scan_without_pieces(std::vector<Rank>& out, std::size_t need, const RankSet& whole) const {
    PieceCursors cursors(m_words);
    for_each_candidate([&](Rank r) {
      if (whole.contains(r) || !misses_at(r, cursors, true)) return true;
      out.push_back(r);
      return out.size() < need;
    });
  }

  // Without the pieces first, in one pass: every item containing all words, by its misses.
  void scan_everything(std::vector<std::vector<Rank>>& buckets) const {
    PieceCursors cursors(m_words);
    for_each_candidate([&](Rank r) {
      if (const auto misses = misses_at(r, cursors, true)) {
        if (buckets[*misses].size() < WANTED) buckets[*misses].push_back(r);
      }
      return buckets[0].size() < WANTED;  // later items rank after a full first bucket
    });
  }

  // Calls `visit`, in rank order, for the items in every word's candidate list, or for
  // every item when all words are single bytes, until it returns false.
  template <class Visit>
  void for_each_candidate(Visit visit) const {
    std::vector<Postings> lists;
    for (const Word& w : m_words) {
      if (w.containing) lists.push_back(*w.containing);
    }
    if (lists.empty()) {
      for (std::size_t r = 0; r < m_list.size(); ++r) {
        if (!visit(static_cast<Rank>(r))) return;
      }
      return;
    }
    std::sort(lists.begin(), lists.end(),
              [](Postings a, Postings b) { return a.size() < b.size(); });
    std::vector<const Rank*> cursors;
    for (const Postings& p : lists) cursors.push_back(p.data());
    for (const Rank r : lists[0]) {
      bool everywhere = true;
      for (std::size_t i = 1; i < lists.size() && everywhere; ++i) {
        const Rank* end = lists[i].data() + lists[i].size();
        cursors[i] = gallop(cursors[i], end, r);
        if (cursors[i] == end) return;
        everywhere = *cursors[i] == r;
      }
      if (everywhere && !visit(r)) return;
    }
  }

  // The shortest list of items containing one of the word's two- or three-byte sequences;
  // none for a single byte. `absent` is set when some sequence is in no name at all.
  std::optional<Postings> word_candidates(std::string_view word, bool& absent) const {
    std::optional<Postings> best;
    const auto consider = [&](Postings p) {
      if (p.empty()) absent = true;
      if (!best || p.size() < best->size()) best = p;
    };
    if (word.size() == 2) consider(m_list.bigram_postings(word.data()));
    for (std::size_t i = 0; i + 3 <= word.size() && !absent; ++i) {
      consider(m_list.trigram_postings(word.data() + i));
    }
    return best;
  }

  const NamedCharacters& m_list;
  const std::vector<std::string_view>& m_all_words;
  std::uint64_t m_mask = 0;
  bool m_absent = false;  // some word's sequence is in no name: nothing matches
  std::vector<Word> m_words;               // distinct, in query order
  std::vector<std::size_t> m_piece_words;  // indexes of words that are a piece somewhere
};

CharEntry entry_for(char32_t cp, std::string name) {
  return CharEntry{utf8_encode(cp), std::move(name), cp, is_combining_mark(cp), {},
                   presentation_text(cp, Presentation::text)};
}

std::vector<CharEntry> search_names(const Query& q);

// The alias sets of the search locale, packed as up to eight (index + 1) of 8 bits each;
// zero until start-up sets a locale, which means Unicode's aliases and English.
constexpr std::size_t MAX_PACKED_SETS = 8;
std::atomic<std::uint64_t> g_search_sets{0};

std::vector<std::size_t> search_sets() {
  const std::uint64_t packed = g_search_sets.load(std::memory_order_relaxed);
  if (packed == 0) return alias_sets_for("");
  std::vector<std::size_t> sets;
  for (std::size_t i = 0; i < MAX_PACKED_SETS; ++i) {
    const auto v = static_cast<std::size_t>(packed >> (8 * i) & 0xFF);
    if (v) sets.push_back(v - 1);
  }
  return sets;
}

std::vector<CharEntry> search_with(std::string_view query, const std::vector<std::size_t>& sets) {
  Query q;
  if (!parse_query(query, q)) return {};
  std::vector<CharEntry> result = search_names(q);
  if (result.size() >= SEARCH_LIMIT) return result;
  std::vector<char32_t> found;
  found.reserve(result.size());
  for (const CharEntry& e : result) found.push_back(e.code_point);
  // A query of one character asks for that character: "é" is not every keyword with an e.
  const AliasWords how = q.single_code_point ? AliasWords::as_typed : AliasWords::folded;
  for (const AliasMatch& m : find_aliases(q.words, sets, found, SEARCH_LIMIT - result.size(), how)) {
    auto name = character_name(m.cp);
    CharEntry entry = entry_for(m.cp, name.value_or(std::string()));
    entry.matched_alias = std::string(m.text);
    result.push_back(std::move(entry));
  }
  append_sequences(result, q.words, sets, how, SEARCH_LIMIT);
  return result;
}

}  // namespace

void ensure_named_characters() { (void)named_characters(); }

std::vector<CharEntry> search_names(std::string_view query) {
  Query q;
  if (!parse_query(query, q)) return {};
  return search_names(q);
}

std::vector<CharEntry> search_characters(std::string_view query, std::string_view cldr_locale) {
  return search_with(query, alias_sets_for(cldr_locale));
}

std::vector<CharEntry> search_characters(std::string_view query) {
  return search_with(query, search_sets());
}

void set_search_locale(std::string_view cldr_locale) {
  std::uint64_t packed = 0;
  const std::vector<std::size_t> sets = alias_sets_for(cldr_locale);
  for (std::size_t i = 0; i < sets.size() && i < MAX_PACKED_SETS; ++i) {
    packed |= static_cast<std::uint64_t>(sets[i] + 1) << (8 * i);
  }
  g_search_sets.store(packed, std::memory_order_relaxed);
}

namespace {

std::vector<CharEntry> search_names(const Query& q) {
  const NamedCharacters& list = named_characters();
  const std::vector<std::vector<Rank>> buckets = Matcher(list, q.words).run();

  std::size_t match_count = 0;
  for (const auto& bucket : buckets) match_count += bucket.size();
  std::optional<std::string> exact_name;
  if (q.exact && (q.single_code_point || q.u_prefix || match_count == 0) &&
      is_scalar_value(*q.exact)) {
    exact_name = character_name(*q.exact);
  }

  std::vector<CharEntry> result;
  result.reserve(std::min(match_count + 1, SEARCH_LIMIT));
  const bool exact_first = exact_name.has_value();
  if (exact_first) result.push_back(entry_for(*q.exact, std::move(*exact_name)));
  for (const auto& bucket : buckets) {
    for (const Rank r : bucket) {
      if (result.size() == SEARCH_LIMIT) return result;
      const char32_t cp = list.code_point(r);
      if (exact_first && cp == *q.exact) continue;
      result.push_back(entry_for(cp, std::string(list.name(r))));
    }
  }
  return result;
}

}  // namespace
}  // namespace charvex
