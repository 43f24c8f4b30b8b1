// Which locale's keywords a search uses: the system's locale names turned into CLDR ids,
// and CLDR's inheritance between them.
#include "core/locale_chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace charvex {
namespace {

// Each row leaves out one more variable from the front, so the expected value moves one column to
// the right: LC_ALL, then LC_MESSAGES, then LANG. The values are passed in as arguments, so the
// test does not touch the environment of the process.
TEST(LocaleChain, TheMessagesLocaleIsTheFirstVariableSet) {
  const struct {
    const char* what;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    // The value comes back as it was set, codeset included; cldr_locale_from_posix is what takes
    // off ".UTF-8".
    const char* expected;
  } cases[] = {
      {"LC_ALL wins", "de_AT.UTF-8", "fr_FR.UTF-8", "en_GB.UTF-8", "de_AT.UTF-8"},
      {"then LC_MESSAGES", "", "fr_FR.UTF-8", "en_GB.UTF-8", "fr_FR.UTF-8"},
      {"then LANG", "", "", "en_GB.UTF-8", "en_GB.UTF-8"},
      {"none set", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(messages_locale_value(c.lc_all, c.lc_messages, c.lang), c.expected) << c.what;
  }
}

// A codeset is dropped, but a modifier may matter: sr_RS@latin becomes sr_Latn_RS, with the script
// between language and territory, while @euro just goes. zh_TW gains Hant without a modifier, and
// zh_CN stays as it is. A name with a bad part gives an empty id as a whole, so en_G does not fall
// back to en.
TEST(LocaleChain, PosixLocaleNamesBecomeCldrIds) {
  const struct {
    const char* what;
    const char* value;
    const char* expected;
  } cases[] = {
      {"language and territory with a codeset", "en_GB.UTF-8", "en_GB"},
      {"no codeset", "de_AT", "de_AT"},
      {"a currency modifier", "de_AT@euro", "de_AT"},
      {"codeset and modifier", "fr_BE.ISO-8859-15@euro", "fr_BE"},
      {"the latin modifier names the script", "sr_RS@latin", "sr_Latn_RS"},
      {"the cyrillic modifier", "uz_UZ.UTF-8@cyrillic", "uz_Cyrl_UZ"},
      {"language only", "ja", "ja"},
      {"a three-letter language", "ast_ES.UTF-8", "ast_ES"},
      {"traditional Chinese by territory", "zh_TW.UTF-8", "zh_Hant_TW"},
      {"simplified Chinese", "zh_CN.UTF-8", "zh_CN"},
      {"the C locale", "C", ""},
      {"C with a codeset", "C.UTF-8", ""},
      {"POSIX", "POSIX", ""},
      {"empty", "", ""},
      {"a path is no locale", "/usr/lib/locale/x", ""},
      {"a bad territory", "en_G", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cldr_locale_from_posix(c.value), c.expected) << c.what << ": " << c.value;
  }
}

// Tags must end in the same form as POSIX names, so that one set of chains serves both: zh-TW and
// zh_TW.UTF-8 each give zh_Hant_TW. Hyphens become underscores, and a lower-case region is raised.
TEST(LocaleChain, LanguageTagsBecomeCldrIds) {
  const struct {
    const char* what;
    const char* tag;
    const char* expected;
  } cases[] = {
      {"language and region", "en-GB", "en_GB"},
      {"lower-case region", "de-at", "de_AT"},
      {"a script", "sr-Latn-RS", "sr_Latn_RS"},
      {"Taiwan writes traditional Chinese", "zh-TW", "zh_Hant_TW"},
      {"Hong Kong too", "zh-HK", "zh_Hant_HK"},
      {"a numeric region", "es-419", "es_419"},
      {"an extension is dropped", "de-DE-u-co-phonebk", "de_DE"},
      {"language only", "fr", "fr"},
      {"empty", "", ""},
      {"no language", "-GB", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cldr_locale_from_language_tag(c.tag), c.expected) << c.what << ": " << c.tag;
  }
}

// Cutting an id at its last underscore is not enough to get its parents: en_GB goes through
// en_001, es_MX through es_419, and nb on to no. A script other than the language's default one
// ends the chain early, so sr_Latn stops before sr while sr_Cyrl goes on to it; otherwise a reader
// would get keywords in the wrong script.
TEST(LocaleChain, LocalesInheritAsCldrSays) {
  using Chain = std::vector<std::string>;
  const struct {
    const char* what;
    const char* id;
    // Most specific first, starting with the id itself. Vectors compare element by element, so a
    // wrong order or an extra parent fails too.
    Chain expected;
  } cases[] = {
      {"British English through international English", "en_GB", {"en_GB", "en_001", "en"}},
      {"Australian English", "en_AU", {"en_AU", "en_001", "en"}},
      {"English of a European country through en_150", "en_DE", {"en_DE", "en_150", "en_001", "en"}},
      {"American English directly", "en_US", {"en_US", "en"}},
      {"English of Puerto Rico, as in the United States", "en_PR", {"en_PR", "en"}},
      {"Austrian German", "de_AT", {"de_AT", "de"}},
      {"Swiss German", "de_CH", {"de_CH", "de"}},
      {"Mexican Spanish through Latin American Spanish", "es_MX", {"es_MX", "es_419", "es"}},
      {"Spanish of Spain", "es_ES", {"es_ES", "es"}},
      {"Angolan Portuguese through European Portuguese", "pt_AO", {"pt_AO", "pt_PT", "pt"}},
      {"European Portuguese", "pt_PT", {"pt_PT", "pt"}},
      {"Brazilian Portuguese", "pt_BR", {"pt_BR", "pt"}},
      {"traditional Chinese does not reach the simplified", "zh_Hant_TW", {"zh_Hant_TW", "zh_Hant"}},
      {"Macao through Hong Kong", "zh_Hant_MO", {"zh_Hant_MO", "zh_Hant_HK", "zh_Hant"}},
      {"Serbian in Latin script", "sr_Latn_RS", {"sr_Latn_RS", "sr_Latn"}},
      {"Serbian in Cyrillic", "sr_Cyrl_BA", {"sr_Cyrl_BA", "sr_Cyrl", "sr"}},
      {"Norwegian Bokmål", "nb_NO", {"nb_NO", "nb", "no"}},
      {"a language alone", "ja", {"ja"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cldr_locale_chain(c.id), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace charvex
