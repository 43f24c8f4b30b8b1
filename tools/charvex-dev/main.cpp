// charvex-dev: runs parts of Charvex from the command line, for development and tests.
#include <cstdio>
#include <string_view>
#include <vector>

#include "subcommands.hpp"

namespace {

constexpr const char* usage =
    "usage: charvex-dev search QUERY\n"
    "       charvex-dev sheets [ID...]\n"
    "       charvex-dev invoke COMMAND [JSON-ARGS] --config-dir DIR\n"
    "       charvex-dev serve [--port N] [--config-dir DIR] [--font-coverage RANGES]\n";

}  // namespace

int main(int argc, char** argv) {
  // The views point into argv, whose text lasts as long as the process, so nothing is copied.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::string_view command = args.front();
  // The empty check above keeps size() - 1 from wrapping round. For "search alpha", rest holds
  // just "alpha".
  const charvex::dev::Args rest(args.data() + 1, args.size() - 1);
  if (command == "search") return charvex::dev::search_main(rest);
  if (command == "sheets") return charvex::dev::sheets_main(rest);
  if (command == "invoke") return charvex::dev::invoke_main(rest);
  if (command == "serve") return charvex::dev::serve_main(rest);
  // A string_view has no promised terminator, so the precision bounds what is printed. Status 2
  // matches the missing-subcommand case above.
  std::fprintf(stderr, "charvex-dev: unknown subcommand %.*s\n%s", static_cast<int>(command.size()),
               command.data(), usage);
  return 2;
}
