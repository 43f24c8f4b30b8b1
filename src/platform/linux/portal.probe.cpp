// charvex-portal-probe: the portal facilities alone, for the desktop tests of a Wayland
// session, which need them without the panel:
//   charvex-portal-probe shortcut ACCELERATOR   binds the hotkey through GlobalShortcuts,
//       prints "bound TRIGGER", then "pressed" and "released" as the portal reports them,
//       until its standard input closes;
//   charvex-portal-probe type TOKEN-FILE   starts a RemoteDesktop session, keeping the
//       permission's restore token in TOKEN-FILE, prints "started", then types each line
//       of its standard input (a JSON string) and prints "typed" after each, until the
//       input ends.
// Errors go to standard error with exit status 1.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/accelerator.hpp"
#include "platform/linux/portal.global_shortcuts.hpp"
#include "platform/linux/portal.remote_desktop.hpp"
#include "platform/linux/portal.trigger.hpp"

namespace {

using namespace charvex;

int fail(const std::string& text) {
  std::fprintf(stderr, "charvex-portal-probe: %s\n", text.c_str());
  return 1;
}

int bind_shortcut(std::string_view accelerator) {
  Result<KeyCombination> combination = read_accelerator(accelerator);
  if (!combination) return fail(combination.error());
  auto hotkeys = linux_desktop::create_portal_global_shortcuts([](platform::HotkeyState state) {
    std::printf("%s\n", state == platform::HotkeyState::pressed ? "pressed" : "released");
    std::fflush(stdout);
  });
  if (!hotkeys) return fail(hotkeys.error());
  if (Status bound = (*hotkeys)->register_hotkey(*combination); !bound) {
    return fail(bound.error());
  }
  std::printf("bound %s\n", linux_desktop::portal_trigger(*combination).c_str());
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The test ends the probe by closing its standard input.
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(
      input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](GIOChannel* channel, GIOCondition, gpointer running) -> gboolean {
        gchar buffer[64];
        gsize read = 0;
        const GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr);
        if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
          g_main_loop_quit(static_cast<GMainLoop*>(running));
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      loop);
  g_main_loop_run(loop);
  g_io_channel_unref(input);
  g_main_loop_unref(loop);
  return 0;
}

int type_lines(const char* token_file) {
  auto keyboard = linux_desktop::create_portal_keyboard(token_file);
  if (!keyboard) return fail(keyboard.error());
  if (Status started = (*keyboard)->start_session(); !started) return fail(started.error());
  std::printf("started\n");
  std::fflush(stdout);
  std::string line;
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    const auto text = nlohmann::json::parse(line, nullptr, false);
    line.clear();
    if (!text.is_string()) return fail("a line is not a JSON string");
    auto synthesiser = linux_desktop::create_portal_synthesiser(*keyboard);
    if (Status typed = synthesiser->type_text(text.get<std::string>()); !typed) {
      return fail(typed.error());
    }
    std::printf("typed\n");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "shortcut" && argc == 3) return bind_shortcut(argv[2]);
  if (command == "type" && argc == 3) return type_lines(argv[2]);
  return fail("usage: charvex-portal-probe shortcut ACCELERATOR | type TOKEN-FILE");
}
