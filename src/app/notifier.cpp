/*
 * Limits how often each kind of notification appears and builds the texts of the notifications.
 * The two halves are independent: the limit sees only a kind and the time, while the text
 * functions neither ask the limit nor show anything. The limit's state is guarded by its mutex;
 * the text functions keep none and return strings of their own.
 */
#include "app/notifier.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace charvex {

// Only an allowed call moves the stored time, so refused repeats do not prolong the silence: shown
// at 0 s, refused at 59 s, allowed again at 60 s.
bool NoticeLimit::allow(NoticeKind kind) {
  std::lock_guard lock(m_mutex);
  // The clock runs under the lock, so one set through set_clock must not call back into this
  // object.
  const Clock::time_point now = m_now();
  std::optional<Clock::time_point>& last = m_last_shown.at(static_cast<std::size_t>(kind));
  if (last && now - *last < NOTICE_INTERVAL) return false;
  last = now;
  return true;
}

void NoticeLimit::set_clock(std::function<Clock::time_point()> now) {
  std::lock_guard lock(m_mutex);
  m_now = std::move(now);
}

namespace {

using Severity = platform::Notification::Severity;

// The facilities' and the store's texts start in lower case, as parts of a line; a
// notification's sentence starts with a capital. A first word that is a name (a program's
// file, "regedit.exe") keeps its spelling.
std::string sentence(std::string_view text) {
  std::string out(text);
  // Without a space, find gives npos and min makes the whole text the first word.
  const std::size_t word_end = std::min(out.find(' '), out.size());
  for (std::size_t i = 0; i < word_end; ++i) {
    // One character outside a to z keeps the text as it is: "cannot open" becomes "Cannot open",
    // but "regedit.exe" stops at the dot.
    if (out[i] < 'a' || out[i] > 'z') return out;
  }
  // An empty text or a leading space gives a word of length 0, with no letter to raise.
  if (word_end > 0) out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Starts with a colon because it continues the error's sentence.
constexpr std::string_view choose_another =
    ": open Charvex from its tray icon and choose another hotkey in its settings";

}  // namespace

platform::Notification hotkey_notice(std::string_view hotkey, std::string_view error) {
  return {std::string(hotkey) + " does not open Charvex",
          sentence(error) + std::string(choose_another), Severity::warning};
}

platform::Notification insertion_notice(std::string_view text, std::string_view reason,
                                        bool on_clipboard) {
  std::string title = text.empty() ? std::string("Charvex could not insert a pick")
                                   : "Charvex could not insert " + std::string(text);
  std::string body = sentence(reason);
  if (on_clipboard) {
    body += ": " + std::string(text) + " is on the clipboard, press Ctrl+V";
  } else {
    body += ": pick it again, or copy it with Ctrl+C in the panel and paste it yourself";
  }
  return {std::move(title), std::move(body), Severity::error};
}

platform::Notification saving_notice(std::string_view path) {
  return {"Charvex could not save your settings",
          "Changes last only until Charvex quits: make sure " + std::string(path) +
              " can be written",
          Severity::error};
}

platform::Notification view_notice() {
  return {"The Charvex panel stopped working",
          "Its page failed again and again: open the panel again in a minute, or quit Charvex "
          "from its tray icon and start it again",
          Severity::error};
}

platform::Notification tray_notice(std::string_view hotkey) {
  return {"Charvex has no tray icon",
          "No system tray was found: press " + std::string(hotkey) +
              " to open the panel, and quit from its settings",
          Severity::warning};
}

}  // namespace charvex
