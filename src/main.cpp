// Charvex: settle what this launch does (its options, and whether another copy runs), then
// build this platform's desktop from the application's configuration, hand it to the
// application, run.
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/launch.hpp"
#include "app/start_up.hpp"
#include "app/shell_config.hpp"
#include "platform/desktop.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto channel = charvex::platform::create_instance_channel(charvex::config::identifier);
  const charvex::Launch launch = charvex::decide_launch(charvex::read_command_line(arguments), *channel);
  std::fputs(launch.out.c_str(), stdout);
  std::fputs(launch.err.c_str(), stderr);
  if (!launch.run) return launch.status;

  auto shell = charvex::platform::create_shell(charvex::shell_config());
  if (!shell) {
    std::fprintf(stderr, "failed to start charvex: %s\n", shell.error().c_str());
    return 1;
  }
  const auto app = std::make_shared<charvex::App>(**shell);
  app->login_start = charvex::platform::create_login_start(charvex::config::identifier);
  charvex::install_handlers(*app);
  charvex::serve_instance_requests(*app, *channel);
  const int status = (*shell)->run([&] {
    charvex::Status ready = charvex::set_up(*app);
    if (ready) charvex::open_panel_if_asked(*app, launch);
    return ready;
  });
  channel->set_request_handler(nullptr);
  // The program's own threads end before it does: none may still run while the process
  // tears its libraries down. (The desktop waits for its own when it goes.)
  app->insertions.finish();
  return status;
}
