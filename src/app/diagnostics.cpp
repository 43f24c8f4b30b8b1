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

void report_insert_failure(std::string_view what) {
  report_error_line("insert failed: " + std::string(what));
}

}  // namespace charvex
