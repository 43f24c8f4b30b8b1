#pragma once
// What one launch of the program does: its command line (--help, --version, --quit,
// --toggle), and
// one copy at a time: a launch while another copy runs hands its request over and ends.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "platform/desktop.hpp"

namespace charvex {

enum class LaunchAction { run, help, version, quit, toggle, unknown_option };

struct CommandLine {
  LaunchAction action = LaunchAction::run;
  std::string unknown;  // the option that was not understood
};

// The arguments after the program's name.
CommandLine read_command_line(std::span<const std::string_view> arguments);

// What main does: run the program (as the one running copy, or without the check when the
// system has no way to tell), or end at once with a status and texts for its two streams.
struct Launch {
  bool run = false;
  int status = 0;
  std::string out;  // standard output
  std::string err;  // standard error, whole lines
  // The copy that runs opens its panel once it is set up (`--toggle` with no copy running).
  bool open_panel = false;
};

std::string help_text();
std::string version_text();

// Decides the launch. For "run", a copy that claims the session's name runs; a later one
// asks the running copy to open its panel and ends with status 0. For "toggle" alike, but
// the running copy toggles its panel, and a copy that runs instead opens its panel.
Launch decide_launch(const CommandLine& command, platform::InstanceChannel& channel);

// The running copy's answers to later launches (UI thread): open the panel as the hotkey
// does, or quit as the tray menu does. The channel's handler keeps the application alive.
void serve_instance_requests(App& app, platform::InstanceChannel& channel);

// After set_up (UI thread): opens the panel when the launch asked for it.
void open_panel_if_asked(App& app, const Launch& launch);

}  // namespace charvex
