// Drives the GTK clipboard facility from a worker thread, as an insertion does:
//   clipboard_probe TEXT
// prints the previous clipboard text, offers TEXT until a client takes it (5 s at most),
// puts the previous text back, waits until that is taken too, and ends.
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/linux/gtk.clipboard.hpp"

namespace {

void run_on_main_loop(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* queued = static_cast<std::function<void()>*>(data);
        (*queued)();
        delete queued;
        return G_SOURCE_REMOVE;
      },
      job);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gtk_init(&argc, &argv);
  auto clipboard = charvex::linux_desktop::create_gtk_clipboard(run_on_main_loop);
  std::thread worker([&] {
    const std::optional<std::string> previous = clipboard->read_text();
    std::printf("previous: %s\n", previous ? previous->c_str() : "(none)");
    std::fflush(stdout);
    const charvex::Status written = clipboard->write_text(argv[1]);
    std::printf("written: %s\n", written ? "ok" : written.error().c_str());
    std::fflush(stdout);
    clipboard->wait_until_taken(std::chrono::seconds(5));
    std::printf("taken\n");
    std::fflush(stdout);
    if (previous) {
      (void)clipboard->write_text(*previous);
      clipboard->wait_until_taken(std::chrono::seconds(5));
      std::printf("restored\n");
    }
    std::fflush(stdout);
    run_on_main_loop([] { gtk_main_quit(); });
  });
  gtk_main();
  worker.join();
  return 0;
}
