// Shows the tray icon from a PNG file and prints every event it reports, one per line:
//   tray_probe ICON.png      "event click left down", "menu open", ... until "quit" is chosen
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/linux/sni.tray.hpp"

using charvex::platform::TrayEvent;

namespace {

// The return after the switch covers a value outside the listed kinds, so printf still gets a
// string.
const char* kind_name(TrayEvent::Kind kind) {
  switch (kind) {
    case TrayEvent::Kind::click: return "click";
    case TrayEvent::Kind::double_click: return "double_click";
    case TrayEvent::Kind::enter: return "enter";
    case TrayEvent::Kind::move: return "move";
    case TrayEvent::Kind::leave: return "leave";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gtk_init(&argc, &argv);
  std::ifstream file(argv[1], std::ios::binary);
  // A file that cannot be opened gives an empty vector, which goes on to build as it is.
  const std::vector<unsigned char> png{std::istreambuf_iterator<char>(file), {}};
  auto tray = charvex::linux_desktop::create_linux_tray();
  charvex::platform::TrayIconSpec spec;
  spec.png = png;
  spec.tooltip = "Charvex - Ctrl+Alt+U";
  spec.menu = {{"open", "Open picker", true}, {"quit", "Quit", true}};
  spec.on_tray_event = [](const TrayEvent& event) {
    // Indexed by the numeric value of event.button, so the order must match that enum, with values
    // 0 to 2.
    const char* buttons[] = {"left", "right", "middle"};
    std::printf("event %s %s %s\n", kind_name(event.kind), buttons[static_cast<int>(event.button)],
                event.state == charvex::platform::ButtonState::down ? "down" : "up");
    // On a pipe stdout is buffered in blocks; the flush lets a reader see each event at once.
    std::fflush(stdout);
  };
  spec.on_menu_event = [](const std::string& id) {
    std::printf("menu %s\n", id.c_str());
    std::fflush(stdout);
    // The id is the one given to the Quit entry in spec.menu; this ends gtk_main below and the
    // probe exits with 0.
    if (id == "quit") gtk_main_quit();
  };
  const charvex::Status built = tray->build(spec);
  std::printf("built %s\n", built ? "ok" : built.error().c_str());
  std::fflush(stdout);
  if (!built) return 1;
  gtk_main();
  return 0;
}
