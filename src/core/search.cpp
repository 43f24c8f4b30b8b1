#include "search.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ucd_tables.hpp"
#include "unicode.hpp"
#include "utf8.hpp"

// The searchable list is laid out by tools/gen_ucd.py: every stored name, in lower case,
// in the order (astral, name length, code point), which is how matches with the same
// number of misses are ranked. A scan in that order therefore finds each group of matches
// already sorted, and can stop once the first SEARCH_LIMIT entries are certain. Two
// indexes narrow the scan: the items holding a word as a whole piece (exactly the
// matches without misses, and with several words also those with one miss) and, per
// two- and three-byte sequence, the items containing it.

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
class Matcher {
 public:
  Matcher(const NamedCharacters& list, const std::vector<std::string_view>& words)
      : m_list(list), m_words(words), m_buckets(words.size() + 1), m_seen(words.size()) {}

  std::vector<std::vector<Rank>> run() {
    if (!alphabet_only()) return {};  // no name can contain such a word
    m_buckets[0] = piece_matches(m_words.size());
    m_complete = 1;
    if (m_buckets[0].size() >= WANTED) return std::move(m_buckets);
    if (m_words.size() > 1) {
      m_buckets[1] = one_miss_matches();
      m_complete = 2;
      if (m_buckets[0].size() + m_buckets[1].size() >= WANTED) return std::move(m_buckets);
    }
    scan_for_misses();
    return std::move(m_buckets);
  }

 private:
  bool alphabet_only() {
    for (const std::string_view word : m_words) {
      for (const char b : word) {
        const int code = ucd::letter_code(b);
        if (code < 0) return false;
        m_mask |= std::uint64_t{1} << code;
      }
    }
    return true;
  }

  // The matches without misses (skip == the word count): the items holding every word as
  // a whole piece. With `skip` a word index: the items holding every other word as a whole
  // piece and containing the skipped one, with exactly one miss. At most WANTED of them
  // are needed.
  std::vector<Rank> piece_matches(std::size_t skip) {
    std::vector<Postings> lists;
    for (std::size_t w = 0; w < m_words.size(); ++w) {
      if (w == skip) continue;
      const Postings p = m_list.piece_postings(m_words[w]);
      if (p.empty()) return {};
      lists.push_back(p);
    }
    if (skip < m_words.size()) {
      // The skipped word must still occur in the name: its sequences narrow the lists.
      bool absent = false;
      const std::optional<Postings> p = word_candidates(m_words[skip], absent);
      if (absent) return {};
      if (p) lists.push_back(*p);
    }
    if (lists.empty()) return {};
    std::sort(lists.begin(), lists.end(),
              [](Postings a, Postings b) { return a.size() < b.size(); });
    std::vector<Rank> out;
    std::vector<const Rank*> cursors;
    for (const Postings& p : lists) cursors.push_back(p.data());
    for (const Rank r : lists[0]) {
      bool everywhere = true;
      for (std::size_t i = 1; i < lists.size() && everywhere; ++i) {
        const Rank* end = lists[i].data() + lists[i].size();
        cursors[i] = std::lower_bound(cursors[i], end, r);
        everywhere = cursors[i] != end && *cursors[i] == r;
      }
      if (everywhere && (skip == m_words.size() || is_match_with_misses(r, 1))) {
        out.push_back(r);
        if (out.size() == WANTED) break;
      }
    }
    return out;
  }

  // The matches with one miss: one word is not a whole piece, all the others are.
  std::vector<Rank> one_miss_matches() {
    std::vector<Rank> out;
    for (std::size_t skip = 0; skip < m_words.size(); ++skip) {
      const std::vector<Rank> some = piece_matches(skip);
      out.insert(out.end(), some.begin(), some.end());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.size() > WANTED) out.resize(WANTED);
    return out;
  }

  bool contains_all_words(Rank r) const {
    if ((m_list.mask(r) & m_mask) != m_mask) return false;
    const std::string_view name = m_list.name(r);
    for (const std::string_view word : m_words) {
      if (name.find(word) == std::string_view::npos) return false;
    }
    return true;
  }

  bool is_match_with_misses(Rank r, std::size_t expected) {
    return contains_all_words(r) && misses(m_list.name(r)) == expected;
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

  // The candidates for the scan: the shortest list of any word, or every item when all
  // words are single bytes.
  std::optional<Postings> candidates(bool& absent) const {
    std::optional<Postings> best;
    for (const std::string_view word : m_words) {
      const std::optional<Postings> p = word_candidates(word, absent);
      if (absent) return std::nullopt;
      if (p && (!best || p->size() < best->size())) best = p;
    }
    return best;
  }

  // Finds the remaining matches, in rank order. The first m_complete buckets are already
  // whole, so the scan stops once they and the next bucket fill the list: every later
  // match ranks after all of those.
  void scan_for_misses() {
    bool absent = false;
    const std::optional<Postings> driver = candidates(absent);
    if (absent) return;
    std::size_t known = 0;
    for (std::size_t m = 0; m < m_complete; ++m) known += m_buckets[m].size();
    std::vector<Rank>& next = m_buckets[m_complete];
    const auto visit = [&](Rank r) {
      if (!contains_all_words(r)) return true;
      const std::size_t m = misses(m_list.name(r));
      if (m < m_complete) return true;  // already found by the pieces index
      if (m_buckets[m].size() < WANTED) m_buckets[m].push_back(r);
      return known + next.size() < WANTED;
    };
    if (driver) {
      for (const Rank r : *driver) {
        if (!visit(r)) return;
      }
    } else {
      for (std::size_t r = 0; r < m_list.size(); ++r) {
        if (!visit(static_cast<Rank>(r))) return;
      }
    }
  }

  // The number of words equal to none of the name's pieces (split at space and hyphen).
  std::size_t misses(std::string_view name) {
    std::fill(m_seen.begin(), m_seen.end(), false);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
      if (i < name.size() && name[i] != ' ' && name[i] != '-') continue;
      const std::string_view piece = name.substr(start, i - start);
      for (std::size_t w = 0; w < m_words.size(); ++w) {
        if (!m_seen[w] && m_words[w] == piece) m_seen[w] = true;
      }
      start = i + 1;
    }
    return static_cast<std::size_t>(std::count(m_seen.begin(), m_seen.end(), false));
  }

  const NamedCharacters& m_list;
  const std::vector<std::string_view>& m_words;
  std::uint64_t m_mask = 0;
  std::vector<std::vector<Rank>> m_buckets;
  std::size_t m_complete = 0;  // buckets[0 .. m_complete) hold all their matches
  std::vector<bool> m_seen;
};

CharEntry entry_for(char32_t cp, std::string name) {
  return CharEntry{utf8_encode(cp), std::move(name), cp, is_combining_mark(cp)};
}

}  // namespace

void ensure_named_characters() { (void)named_characters(); }

std::vector<CharEntry> search_characters(std::string_view query) {
  Query q;
  if (!parse_query(query, q)) return {};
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

}  // namespace charvex
