/*
 * Turns the environment's locale setting or a language tag into an id such as zh_Hant_TW, and
 * lists that id with its ancestors from most to least specific. The POSIX route ends by passing
 * its id through the language-tag route, so both yield the same spelling and the same Chinese
 * script rule. cldr_locale_chain then asks parent_of for the next id until it gets an empty one.
 * An empty string stands for no usable locale, or for root as a parent, and is not listed in the
 * chain.
 */
#include "locale_chain.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace charvex {
namespace {

bool is_alpha(std::string_view s) {
  // The lambda takes unsigned char because isalpha is undefined for negative values, which bytes
  // from 0x80 up are where char is signed. The empty text needs its own test, since all_of accepts
  // it.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c); });
}
bool is_digit(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// language, optional script, optional region, already split; empty id when the language
// is no language code.
std::string join(std::string_view language, std::string_view script, std::string_view region) {
  // Script and region are not checked here; callers must pass them empty or already validated.
  if (!is_alpha(language) || language.size() < 2 || language.size() > 3) return {};
  std::string id = lower(language);
  if (!script.empty()) {
    std::string s = lower(script);
    // Gives "HANT" and "hant" the one spelling "Hant"; the tables in this file are compared
    // case-sensitively.
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "_" + std::string&&.
    id += '_';
    id += s;
  }
  if (!region.empty()) {
    id += '_';
    id += upper(region);
  }
  return id;
}

bool is_script(std::string_view s) { return s.size() == 4 && is_alpha(s); }
bool is_region(std::string_view s) {
  return (s.size() == 2 && is_alpha(s)) || (s.size() == 3 && is_digit(s));
}

// CLDR's explicit parents for the locales that do not simply drop their last part.
// Regions of English that follow British rather than American usage inherit en_001
// (or en_150, which inherits en_001); Latin American Spanish inherits es_419; Portuguese
// outside Brazil inherits pt_PT; Norwegian Bokmål and Nynorsk inherit no.
constexpr std::array<std::string_view, 9> ENGLISH_US_LIKE = {"US", "AS", "GU", "MH", "MP",
                                                             "PR", "UM", "VI", "001"};
constexpr std::array<std::string_view, 9> ENGLISH_150 = {"AT", "BE", "CH", "DE", "DK",
                                                         "FI", "NL", "SE", "SI"};
constexpr std::array<std::string_view, 22> SPANISH_419 = {
    "AR", "BO", "BR", "BZ", "CL", "CO", "CR", "CU", "DO", "EC", "GT",
    "HN", "MX", "NI", "PA", "PE", "PR", "PY", "SV", "US", "UY", "VE"};
// Locales in a script other than their language's usual one start afresh from root.
constexpr std::array<std::string_view, 12> ROOT_CHILDREN = {
    "zh_Hant", "sr_Latn", "pa_Arab", "yue_Hans", "az_Cyrl", "bs_Cyrl",
    "uz_Arab", "uz_Cyrl", "hi_Latn", "ha_Arab", "ms_Arab", "mn_Mong"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

std::string parent_of(const std::string& id) {
  // Must come before the general cut, which would turn zh_Hant into zh and so mix the two scripts.
  if (among(ROOT_CHILDREN, id)) return {};
  const auto cut = id.rfind('_');
  const std::string_view language = std::string_view(id).substr(0, id.find('_'));
  const std::string_view last = cut == std::string::npos ? "" : std::string_view(id).substr(cut + 1);
  // True only for one separator, so the rules below see es_MX but not zh_Hant_TW. The region test
  // then keeps a language with a script out of them.
  const bool two_parts = cut != std::string::npos && id.find('_') == cut;
  if (two_parts && is_region(last)) {
    // Has to precede the en_001 rule, which would also match these regions and skip en_150.
    if (language == "en" && among(ENGLISH_150, last)) return "en_150";
    // "001" is in ENGLISH_US_LIKE because en_001 would otherwise become its own parent; instead it
    // is cut to en. pt_PT is excepted below for the same reason.
    if (language == "en" && !among(ENGLISH_US_LIKE, last)) return "en_001";
    if (language == "es" && among(SPANISH_419, last)) return "es_419";
    if (language == "pt" && last != "BR" && last != "PT") return "pt_PT";
  }
  if (id == "en_150") return "en_001";
  if (id == "zh_Hant_MO") return "zh_Hant_HK";
  if (id == "nb" || id == "nn") return "no";
  if (cut == std::string::npos) return {};
  return id.substr(0, cut);
}

}  // namespace

std::string messages_locale_value(std::string_view lc_all, std::string_view lc_messages,
                                  std::string_view lang) {
  for (const std::string_view v : {lc_all, lc_messages, lang}) {
    // The first value that is not empty wins, so a variable set to nothing counts as unset.
    if (!v.empty()) return std::string(v);
  }
  return {};
}

std::string messages_locale_from_environment() {
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    // A string_view must not be built from a null pointer, so an unset variable becomes the empty
    // text.
    return std::string_view(value ? value : "");
  };
  return cldr_locale_from_posix(
      messages_locale_value(env("LC_ALL"), env("LC_MESSAGES"), env("LANG")));
}

std::string cldr_locale_from_posix(std::string_view value) {
  // language[_territory][.codeset][@modifier]
  std::string_view modifier;
  // The modifier comes last and is taken off first: "sr_RS.UTF-8@latin" leaves "sr_RS.UTF-8", then
  // "sr_RS", and ends as sr_Latn_RS.
  if (const auto at = value.find('@'); at != std::string_view::npos) {
    modifier = value.substr(at + 1);
    value = value.substr(0, at);
  }
  if (const auto dot = value.find('.'); dot != std::string_view::npos) value = value.substr(0, dot);
  std::string_view language = value, region;
  if (const auto bar = value.find('_'); bar != std::string_view::npos) {
    language = value.substr(0, bar);
    region = value.substr(bar + 1);
    // A malformed territory, even the empty one in "en_", rejects the whole value instead of
    // falling back to the language.
    if (!is_region(region)) return {};
  }
  // The codeset is gone by now, so "C.UTF-8" counts as C too.
  if (language == "C" || language == "POSIX") return {};
  const std::string_view script = modifier == "latin"      ? "Latn"
                                  : modifier == "cyrillic" ? "Cyrl"
                                                           : "";
  std::string id = join(language, script, region);
  // The second pass adds the script for Chinese: zh_TW becomes zh_Hant_TW.
  return id.empty() ? id : cldr_locale_from_language_tag(std::string(id));
}

std::string cldr_locale_from_language_tag(std::string_view tag) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The test includes the end position, so even an empty tag yields one empty part and parts[0]
  // exists.
  while (start <= tag.size()) {
    std::size_t end = tag.find_first_of("-_", start);
    if (end == std::string_view::npos) end = tag.size();
    parts.push_back(tag.substr(start, end - start));
    start = end + 1;
  }
  std::string_view script, region;
  // Script and region are accepted only right after the language, in that order. In
  // "de-DE-u-nu-latn" the last part looks like a script but is never examined.
  std::size_t i = 1;
  if (i < parts.size() && is_script(parts[i])) script = parts[i++];
  if (i < parts.size() && is_region(parts[i])) region = parts[i++];
  // Variants and extensions ("-u-nu-latn", "-x-...") do not change the keywords' locale.
  std::string language = lower(parts[0]);
  // Chinese is split by script first: Taiwan, Hong Kong and Macao write traditional.
  if (language == "zh" && script.empty()) {
    // Uppercased for the comparison because a tag may arrive as "zh-tw"; plain "zh" has no region
    // and gets no script.
    const std::string r = upper(region);
    if (r == "TW" || r == "HK" || r == "MO") script = "Hant";
  }
  return join(language, script, region);
}

std::vector<std::string> cldr_locale_chain(std::string_view id) {
  std::vector<std::string> chain;
  // en_AT gives en_AT, en_150, en_001, en. The limit of eight ends the walk even if the parent
  // rules came to hold a cycle.
  for (std::string at(id); !at.empty() && chain.size() < 8; at = parent_of(at)) {
    chain.push_back(at);
  }
  return chain;
}

}  // namespace charvex
