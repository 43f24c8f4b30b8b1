#pragma once
// Failures that no one can be told about go to the standard error stream as one line,
// prefixed with the program's name.
#include <string_view>

namespace charvex {

// Writes "charvex: <message>\n" in one piece, so lines of several threads never mix.
void report_error_line(std::string_view message);

// Any thread. Tells the user that an insertion failed: "charvex: insert failed: <what>".
// Every insertion failure goes through here.
void report_insert_failure(std::string_view what);

}  // namespace charvex
