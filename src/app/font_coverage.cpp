#include "app/font_coverage.hpp"

#include "app/app.hpp"
#include "app/diagnostics.hpp"
#include "core/code_ranges.hpp"

namespace charvex {

void start_font_coverage(App& app) {
  platform::Desktop& desktop = app.desktop;
  // The desktop outlives its background work; the application may not, so the answer
  // finds it through a weak reference.
  std::weak_ptr<App> weak = app.weak_from_this();
  desktop.run_in_background([&desktop, weak] {
    auto coverage = desktop.font_coverage();
    std::string json;
    if (coverage) {
      write_ranges_json(json, *coverage);
    } else {
      // The page then draws every character as it comes, as without any coverage.
      report_error_line("could not read the installed fonts: " + coverage.error());
      json = "null";
    }
    desktop.run_on_ui_thread([weak, json = std::move(json)] {
      auto state = weak.lock();
      if (!state) return;
      state->font_coverage_json = json;
      auto waiting = std::move(state->font_coverage_waiting);
      state->font_coverage_waiting.clear();
      for (auto& reply : waiting) reply({true, json});
    });
  });
}

void answer_font_coverage(App& app, std::function<void(platform::CommandReply)> reply) {
  if (app.font_coverage_json) {
    reply({true, *app.font_coverage_json});
  } else {
    app.font_coverage_waiting.push_back(std::move(reply));
  }
}

}  // namespace charvex
