// Charvex: build this platform's desktop from the application's configuration, hand it to
// the application, run.
#include <cstdio>

#include "app/app.hpp"
#include "app/start_up.hpp"
#include "app/shell_config.hpp"
#include "platform/desktop.hpp"

int main() {
  auto shell = charvex::platform::create_shell(charvex::shell_config());
  if (!shell) {
    std::fprintf(stderr, "failed to start charvex: %s\n", shell.error().c_str());
    return 1;
  }
  const auto app = std::make_shared<charvex::App>(**shell);
  charvex::install_handlers(*app);
  const int status = (*shell)->run([&] { return charvex::set_up(*app); });
  // The program's own threads end before it does: none may still run while the process
  // tears its libraries down. (The desktop waits for its own when it goes.)
  app->insertions.finish();
  return status;
}
