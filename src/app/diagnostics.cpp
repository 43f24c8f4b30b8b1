#include "app/diagnostics.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/app.hpp"

namespace charvex {

void report_error_line(std::string_view message) {
  std::string line = "charvex: ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string facility_channel_line(const platform::FacilityChannel& channel) {
  std::string line = channel.facility + ": " + channel.channel;
  if (!channel.advice.empty()) line += "; " + channel.advice;
  return line;
}

void report_failure(App& app, NoticeKind kind, std::string_view line,
                    platform::Notification notice) {
  report_error_line(line);
  if (!app.notices.allow(kind)) return;
  // Insertions and saves fail on threads of their own; notifications belong to the UI
  // thread, as the tray icon that shows them on Windows does.
  app.desktop.run_on_ui_thread([weak = app.weak_from_this(), kind, notice = std::move(notice)] {
    auto self = weak.lock();
    if (!self) return;
    // Telling that there is no tray is pointless once a tray shows the icon.
    if (kind == NoticeKind::tray && self->tray_shown) return;
    if (!self->desktop.notify(notice) && kind != NoticeKind::tray) self->unshown_notice = notice;
  });
}

void report_insert_failure(App& app, const InsertFailure& failure) {
  report_failure(app, NoticeKind::insertion,
                 "insert failed: " + failure.reason + failure.clipboard_note,
                 insertion_notice(failure.text, failure.reason, !failure.clipboard_note.empty()));
}

void report_insert_failure(std::string_view reason) {
  report_error_line("insert failed: " + std::string(reason));
}

}  // namespace charvex
