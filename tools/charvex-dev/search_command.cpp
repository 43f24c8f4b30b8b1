// charvex-dev search QUERY: prints the search result as one line of JSON, the same array
// of entries that the "search" command returns to the page. Keywords are those of the
// locale of messages, chosen as the program chooses it on Linux, so that the command line
// answers as the panel does.
#include <cstdio>
#include <string>

#include "core/json_write.hpp"
#include "core/locale_chain.hpp"
#include "core/search.hpp"
#include "subcommands.hpp"

namespace charvex::dev {

int search_main(Args args) {
  if (args.size() != 1) {
    std::fputs("usage: charvex-dev search QUERY\n", stderr);
    return 2;
  }
  const std::vector<CharEntry> entries =
      search_characters(args[0], messages_locale_from_environment());
  std::string out;
  write_json(out, std::span<const CharEntry>(entries));
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace charvex::dev
