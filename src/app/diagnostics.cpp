#include "app/diagnostics.hpp"

#include <cstdio>
#include <string>

namespace charvex {

void report_error_line(std::string_view message) {
  std::string line = "charvex: ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace charvex
