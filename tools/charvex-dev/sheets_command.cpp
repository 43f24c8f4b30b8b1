// Placeholder until this subcommand is written.
#include <cstdio>

#include "subcommands.hpp"

namespace charvex::dev {

int sheets_main(Args) {
  std::fputs("charvex-dev: sheets is not built yet\n", stderr);
  return 1;
}

}  // namespace charvex::dev
