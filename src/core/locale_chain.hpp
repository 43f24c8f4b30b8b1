#pragma once
// Which locale the user reads, as a CLDR locale id, and the locales it inherits from.
// Pure rules: the backends pass in what the system says (environment variables on Linux,
// the user's interface language on Windows).
#include <string>
#include <string_view>
#include <vector>

namespace charvex {

// The value that decides the language of messages: the first non-empty one of LC_ALL,
// LC_MESSAGES and LANG, or empty.
std::string messages_locale_value(std::string_view lc_all, std::string_view lc_messages,
                                  std::string_view lang);

// The CLDR locale of messages from this process's environment, as the C library chooses
// it on POSIX systems (LC_ALL, else LC_MESSAGES, else LANG); empty for none or "C".
std::string messages_locale_from_environment();

// A POSIX locale value ("en_GB.UTF-8", "sr_RS@latin", "de_AT@euro") as a CLDR locale id
// ("en_GB", "sr_Latn_RS", "de_AT"); empty for "C", "POSIX" and what is no locale name.
std::string cldr_locale_from_posix(std::string_view value);

// A BCP 47 language tag ("en-GB", "sr-Latn-RS", "zh-TW") as a CLDR locale id; empty for
// what is no language tag.
std::string cldr_locale_from_language_tag(std::string_view tag);

// The locale and the locales it inherits from, most specific first, root left out:
// "en_GB" gives en_GB, en_001, en; "de_AT" gives de_AT, de; "zh_TW" gives zh_Hant_TW,
// zh_Hant (traditional Chinese does not inherit the simplified). Empty for "".
std::vector<std::string> cldr_locale_chain(std::string_view id);

}  // namespace charvex
