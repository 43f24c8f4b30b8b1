// Types its arguments into the focused window with the XTest synthesiser only:
//   type_probe TEXT...      each argument typed as one insertion
//   type_probe --paste-keys presses Control, clicks "v", releases Control
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/x11.input.hpp"

using charvex::platform::KeyDirection;
using charvex::platform::NamedKey;

int main(int argc, char** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    auto synthesiser = charvex::linux_desktop::create_x11_synthesiser();
    charvex::Status status;
    if (argument == "--paste-keys") {
      status = synthesiser->named_key(NamedKey::control, KeyDirection::press);
      if (status) status = synthesiser->character_key(U'v', KeyDirection::click);
      if (status) status = synthesiser->named_key(NamedKey::control, KeyDirection::release);
    } else {
      status = synthesiser->type_text(argument);
    }
    if (!status) {
      std::fprintf(stderr, "type_probe: %s\n", status.error().c_str());
      ++failures;
    }
  }
  // Remapped keycodes are restored on a thread of their own once the targets are done.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  return failures == 0 ? 0 : 1;
}
