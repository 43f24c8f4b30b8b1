// charvex-dev sheets [ID...]: prints the built sheets as one line of JSON, the default
// sheets when no id is given.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/json_write.hpp"
#include "core/sheets.hpp"
#include "subcommands.hpp"

namespace charvex::dev {

int sheets_main(Args args) {
  std::optional<std::vector<std::string>> enabled;
  if (!args.empty()) enabled.emplace(args.begin(), args.end());
  const std::vector<Sheet> sheets = build_sheets(enabled);
  std::string out;
  write_json(out, std::span<const Sheet>(sheets));
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace charvex::dev
