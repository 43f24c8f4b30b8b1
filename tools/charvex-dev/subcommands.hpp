#pragma once
// The subcommands of charvex-dev. Each takes the arguments after its own name and
// returns the process exit status.
#include <span>
#include <string_view>

namespace charvex::dev {

using Args = std::span<const std::string_view>;

int search_main(Args args);  // search QUERY
int sheets_main(Args args);  // sheets [ID...]
int invoke_main(Args args);  // invoke COMMAND [JSON-ARGS] --config-dir DIR
int serve_main(Args args);   // serve [--port N] [--config-dir DIR]

}  // namespace charvex::dev
