#include "app/launch.hpp"

#include <chrono>

#include "app/config.hpp"
#include "app/hotkey.hpp"
#include "app/insertion.hpp"
#include "app/tray.hpp"
#include "core/store.hpp"

namespace charvex {

namespace {

using platform::Delivery;
using platform::InstanceRequest;
using platform::Ownership;

// How long `--quit` waits for the running copy to end: it first lets a pick being
// inserted finish, which takes a moment (the installer replaces the files after it).
constexpr auto quit_wait = std::chrono::seconds(10);

std::string error_line(std::string_view message) {
  return std::string("charvex: ") + std::string(message) + "\n";
}

Launch ask_to_quit(platform::InstanceChannel& channel) {
  const Result<Delivery> sent = channel.send(InstanceRequest::quit);
  if (!sent) return {false, 1, {}, error_line("cannot reach the running copy: " + sent.error())};
  // Nothing to end is what was asked for.
  if (*sent == Delivery::nobody_running) return {false, 0, {}, {}};
  if (!channel.wait_until_gone(quit_wait)) {
    return {false, 1, {}, error_line("the running copy did not end within 10 s")};
  }
  return {false, 0, {}, {}};
}

// A plain launch asks the running copy to open its panel; `--toggle` asks it to toggle the
// panel, and a copy that starts for it opens its panel once it runs.
Launch run_or_hand_over(platform::InstanceChannel& channel, InstanceRequest request) {
  const bool open_at_start = request == InstanceRequest::toggle_panel;
  // Twice at most: the running copy can end between this copy's claim and its request.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Result<Ownership> owned = channel.claim();
    // Without a session-wide name (no session bus, no runtime folder) copies cannot find
    // each other: this one runs, as every copy did before there was a check, and says so,
    // since a second copy would now rewrite the same state file.
    if (!owned) {
      return {true, 0, {},
              error_line("cannot make sure that only one copy runs (" + owned.error() + "); running anyway"),
              open_at_start};
    }
    if (*owned == Ownership::claimed) return {true, 0, {}, {}, open_at_start};
    const Result<Delivery> sent = channel.send(request);
    if (!sent) return {false, 1, {}, error_line("cannot reach the running copy: " + sent.error())};
    if (*sent == Delivery::delivered) return {false, 0, {}, {}};
  }
  return {false, 1, {}, error_line("another copy is starting; try again in a moment")};
}

}  // namespace

void open_panel_if_asked(App& app, const Launch& launch) {
  if (launch.open_panel) open_panel_when_free(app);
}

CommandLine read_command_line(std::span<const std::string_view> arguments) {
  bool help = false, version = false, quit = false, toggle = false;
  for (std::string_view argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--quit") {
      quit = true;
    } else if (argument == "--toggle") {
      toggle = true;
    } else {
      return {LaunchAction::unknown_option, std::string(argument)};
    }
  }
  // Help, then the version, answer whatever else was asked, as most programs' do.
  if (help) return {LaunchAction::help, {}};
  if (version) return {LaunchAction::version, {}};
  if (quit) return {LaunchAction::quit, {}};
  if (toggle) return {LaunchAction::toggle, {}};
  return {};
}

std::string help_text() {
  return "Usage: charvex [OPTION]\n"
         "A Unicode character picker in the tray: its hotkey (" + Settings{}.hotkey +
         " unless changed in its settings) opens the panel.\n"
         "Started while it runs, charvex opens the running copy's panel.\n"
         "\n"
         "  --toggle    open the running copy's panel, or hide it when shown (for a\n"
         "              shortcut of the desktop); starts charvex when it is not running\n"
         "  --quit      end the running copy\n"
         "  --version   print the version and exit\n"
         "  -h, --help  print this help and exit\n";
}

std::string version_text() {
  return "charvex " + std::string(config::version) + "\n";
}

Launch decide_launch(const CommandLine& command, platform::InstanceChannel& channel) {
  switch (command.action) {
    case LaunchAction::help:
      return {false, 0, help_text(), {}};
    case LaunchAction::version:
      return {false, 0, version_text(), {}};
    case LaunchAction::unknown_option:
      return {false, 2, {}, error_line("unknown option " + command.unknown + "; see charvex --help")};
    case LaunchAction::quit:
      return ask_to_quit(channel);
    case LaunchAction::toggle:
      return run_or_hand_over(channel, InstanceRequest::toggle_panel);
    case LaunchAction::run:
      break;
  }
  return run_or_hand_over(channel, InstanceRequest::open_panel);
}

void serve_instance_requests(App& app, platform::InstanceChannel& channel) {
  channel.set_request_handler([self = app.shared_from_this()](InstanceRequest request) {
    switch (request) {
      case InstanceRequest::open_panel:
        open_panel_when_free(*self);
        break;
      case InstanceRequest::toggle_panel:
        toggle_panel(*self);
        break;
      case InstanceRequest::quit:
        quit_program(*self);
        break;
    }
  });
}

}  // namespace charvex
