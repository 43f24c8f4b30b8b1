#pragma once
// The search beyond the names: Unicode's aliases of a character and CLDR's keywords and
// short names of it, in English and in one locale with the locales it inherits from.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace charvex {

// How well a text matched the query: every word a whole piece of it, every word at least
// the start of a piece, or some word only inside a piece. Better matches rank first.
enum class AliasFit { whole_word, prefix, inner };

struct AliasMatch {
  char32_t cp = 0;
  AliasFit fit = AliasFit::inner;
  std::string_view text;  // the alias or keyword that matched, in lower case
};

// The alias sets (indexes into the generated ALIAS_SETS) a search uses: Unicode's own
// aliases, English, and `cldr_locale` with the locales it inherits from, most specific
// first. Locales that ship no keywords are left out.
std::vector<std::size_t> alias_sets_for(std::string_view cldr_locale);

// The CLDR locale ids that ship keywords, ascending.
std::vector<std::string_view> keyword_locales();

// `text` without accents or ligatures, as aliases and keywords are matched: each code
// point's canonical decomposition less its nonspacing marks, with œ, æ and ß spelled oe,
// ae and ss ("cœur" gives "coeur", "flèche" "fleche", "straße" "strasse"). Bytes that are
// no UTF-8 are kept.
std::string fold_for_search(std::string_view text);

// Whether `cp` separates the words of an alias or keyword (a space, a hyphen, a colon...).
bool is_alias_separator(char32_t cp);

// The matches in both lists (each ascending by `entry`, with a `fit`), each with the worse
// of both fits: what every word of a query reaches.
template <typename Reach>
std::vector<Reach> intersect_reaches(const std::vector<Reach>& a, const std::vector<Reach>& b) {
  std::vector<Reach> out;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (i->entry < j->entry) {
      ++i;
    } else if (j->entry < i->entry) {
      ++j;
    } else {
      out.push_back({i->entry, i->fit < j->fit ? j->fit : i->fit});
      ++i;
      ++j;
    }
  }
  return out;
}

// How find_aliases takes the query's words: folded, so that "coeur" finds "cœur", or as
// typed, for a query that is one character and so asks for that character itself.
enum class AliasWords { folded, as_typed };

// The characters whose aliases or keywords, in `sets`, hold every word of the lower-cased
// query (both folded, unless `how` says the words stay as typed), best first (whole words, then prefixes, then inner matches; then by code point),
// leaving out the code points of `excluded`, at most `limit` of them. A character that
// several texts match is listed once, with its best-fitting text (shorter first).
std::vector<AliasMatch> find_aliases(std::span<const std::string_view> words,
                                     std::span<const std::size_t> sets,
                                     std::span<const char32_t> excluded, std::size_t limit,
                                     AliasWords how = AliasWords::folded);

}  // namespace charvex
