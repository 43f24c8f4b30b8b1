#pragma once
// Failures go to the standard error stream as one line, prefixed with the program's name;
// those the user must know about also become a desktop notification (notifier.hpp), since
// a program started from a desktop's menu has no one reading that stream.
#include <string>
#include <string_view>

#include "app/notifier.hpp"
#include "platform/desktop.hpp"

namespace charvex {

struct App;

// Writes "charvex: <message>\n" in one piece, so lines of several threads never mix.
void report_error_line(std::string_view message);

// Any thread. Writes the line, and shows the notification on the UI thread unless one of
// its kind was shown within the last minute (App::notices).
void report_failure(App& app, NoticeKind kind, std::string_view line,
                    platform::Notification notice);

// The start-up line that says what carries a facility: "typing: XTest, ...; advice".
std::string facility_channel_line(const platform::FacilityChannel& channel);

// An insertion that did not happen.
struct InsertFailure {
  std::string text;    // what was picked
  std::string reason;  // why, e.g. "the focus did not come back"
  // When the text was left on the clipboard instead, what the line says of it after the
  // reason ("; é is on the clipboard"); empty when it was not.
  std::string clipboard_note;
};

// Any thread. Tells the user that an insertion failed: "charvex: insert failed: <reason>"
// and the clipboard note, and a notification. Every insertion failure goes through here.
void report_insert_failure(App& app, const InsertFailure& failure);
// The same line without a notification, for an insertion that the quitting program gave
// up: nobody could act on it any more.
void report_insert_failure(std::string_view reason);

}  // namespace charvex
