#include "app/insertion.hpp"

#include <thread>

#include "app/diagnostics.hpp"
#include "app/panel_control.hpp"

namespace charvex {

void insert_text(const InsertionRequest& request) {
  platform::Desktop& desktop = request.app->desktop;
  if (!request.pinned) std::this_thread::sleep_for(FOCUS_DELAY);

  const Status inserted = request.mode == "paste" ? paste_text(desktop, request.text)
                                                  : type_text(desktop, request.text);
  if (!inserted) report_error_line("insert failed: " + inserted.error());

  if (!request.pinned && request.keep) show_panel_again(request.app);
}

Status type_text(platform::Desktop& desktop, std::string_view text) {
  auto synthesiser = desktop.create_synthesiser();
  if (text.empty()) return {};
  return synthesiser->type_text(text);
}

Status paste_text(platform::Desktop& desktop, std::string_view text) {
  auto& clipboard = desktop.clipboard();
  // Only text is kept; pictures and other formats are gone once the new text is written.
  const std::optional<std::string> previous = clipboard.read_text();
  if (Status written = clipboard.write_text(text); !written) return written;

  // Disposing the synthesiser releases Control if a later step fails.
  auto synthesiser = desktop.create_synthesiser();
  if (Status s = synthesiser->control_key(platform::KeyDirection::press); !s) return s;
  if (Status s = synthesiser->character_key(U'v', platform::KeyDirection::click); !s) return s;
  if (Status s = synthesiser->control_key(platform::KeyDirection::release); !s) return s;

  if (previous) {
    std::this_thread::sleep_for(PASTE_SETTLE_DELAY);
    clipboard.wait_until_taken(PASTE_TAKEN_LIMIT);
    (void)clipboard.write_text(*previous);
    std::this_thread::sleep_for(RESTORE_DELAY);
  }
  return {};
}

void start_insertion(InsertionRequest request) {
  request.app->insertions.started();
  std::thread([request = std::move(request)] {
    insert_text(request);
    request.app->insertions.ended();
  }).detach();
}

}  // namespace charvex
