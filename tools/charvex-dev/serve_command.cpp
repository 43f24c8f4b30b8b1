// charvex-dev serve [--port N] [--config-dir DIR] [--refuse-hotkey TEXT]...
// [--hotkey-types TEXT=CHARS]... [--font-coverage RANGES]: the panel page in any browser,
// backed by the real commands, a store in DIR and the recording desktop, whose fonts draw
// RANGES when given, and on whose keyboard layout the combination TEXT types CHARS (as
// AltGr does on Windows).
// Loopback only, and only for its own page (serve_guard.hpp). Ends on SIGINT or SIGTERM.
#include <httplib.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/insertion.hpp"
#include "app/start_up.hpp"
#include "core/accelerator.hpp"
#include "core/code_ranges.hpp"
#include "platform/fake/recording_desktop.hpp"
#include "serve_events.hpp"
#include "serve_gate.hpp"
#include "serve_guard.hpp"
#include "serve_routes.hpp"
#include "subcommands.hpp"

namespace charvex::dev {

namespace {

constexpr const char* serve_usage =
    "usage: charvex-dev serve [--port N] [--config-dir DIR] [--refuse-hotkey TEXT]...\n"
    "                         [--hotkey-types TEXT=CHARS]... [--font-coverage RANGES]\n";

// The error text the fake hotkey facility gives for a refused combination.
constexpr const char* refused_hotkey_error = "the combination is taken by another program";

// A connection takes one of the server's threads only once its whole request has arrived
// (serve_gate.hpp), and until it is answered; an event stream holds its thread for as long
// as its page is open. Event streams may take at most a quarter of the threads, so that
// pages left open and browsers' spare connections leave threads for the commands.
constexpr std::size_t server_threads = 64;
constexpr std::size_t most_event_streams = server_threads / 4;
// A request must arrive whole within this, however slowly its client sends it.
constexpr std::chrono::seconds request_deadline{10};
constexpr time_t read_timeout_seconds = 5;
constexpr time_t write_timeout_seconds = 5;
constexpr time_t keep_alive_timeout_seconds = 1;

// httplib listens with room for five connections not yet accepted. A burst of connections
// overflows that, and the kernel then drops handshakes that their clients believe done:
// their first bytes arrive only after retransmission, so late that the keep-alive
// time-out closes them unread. Listening again on the bound socket widens the queue.
constexpr int connection_queue = 256;

struct ServeOptions {
  int port = 0;
  std::optional<std::filesystem::path> config_dir;
  std::vector<std::string> refused_hotkeys;
  // "Ctrl+Alt+U=ū": the hotkey text before the last "=", what it types after it.
  std::vector<std::string> typing_hotkeys;
  // The code points the fake desktop's fonts draw ("0020-007E,2190-21FF"); without it,
  // the desktop cannot tell and the page draws everything.
  std::optional<std::vector<CodeRange>> font_coverage;
};

std::optional<ServeOptions> read_options(Args args) {
  ServeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string_view flag = args[i];
    const std::string value(args[++i]);
    if (flag == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || port < 0 || port > 65535) return std::nullopt;
      options.port = static_cast<int>(port);
    } else if (flag == "--config-dir") {
      options.config_dir = value;
    } else if (flag == "--refuse-hotkey") {
      options.refused_hotkeys.push_back(value);
    } else if (flag == "--hotkey-types") {
      if (value.rfind('=') == std::string::npos) return std::nullopt;
      options.typing_hotkeys.push_back(value);
    } else if (flag == "--font-coverage") {
      auto ranges = read_ranges(value);
      if (!ranges) return std::nullopt;
      options.font_coverage = std::move(*ranges);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

std::optional<std::filesystem::path> make_temporary_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "charvex-dev-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

// Blocks SIGINT and SIGTERM in this thread and every thread started after it, so that they
// reach only the waiter, which stops the server in an orderly way.
sigset_t block_stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

Status set_up_on_ui_thread(platform::RecordingDesktop& desktop, App& app) {
  std::promise<Status> answer;
  auto status = answer.get_future();
  desktop.run_on_ui_thread([&] { answer.set_value(set_up(app)); });
  return status.get();
}

}  // namespace

int serve_main(Args args) {
  const auto options = read_options(args);
  if (!options) {
    std::fputs(serve_usage, stderr);
    return 2;
  }
  const sigset_t stop_signals = block_stop_signals();

  const bool own_folder = !options->config_dir;
  const auto config_dir = own_folder ? make_temporary_folder() : options->config_dir;
  if (!config_dir) {
    std::fputs("charvex-dev: could not make a temporary configuration folder\n", stderr);
    return 1;
  }

  platform::RecordingDesktop desktop;
  desktop.set_config_folder(*config_dir);
  for (const auto& text : options->refused_hotkeys) {
    const auto combination = read_accelerator(text);
    if (!combination) {
      std::fprintf(stderr, "charvex-dev: --refuse-hotkey %s: %s\n", text.c_str(),
                   combination.error().c_str());
      return 2;
    }
    desktop.refuse_hotkey(*combination, refused_hotkey_error);
  }

  for (const auto& pair : options->typing_hotkeys) {
    const std::size_t split = pair.rfind('=');
    const std::string text = pair.substr(0, split);
    const auto combination = read_accelerator(text);
    if (!combination) {
      std::fprintf(stderr, "charvex-dev: --hotkey-types %s: %s\n", text.c_str(),
                   combination.error().c_str());
      return 2;
    }
    desktop.set_typed_text(*combination, pair.substr(split + 1));
  }

  if (options->font_coverage) {
    desktop.set_font_coverage([ranges = *options->font_coverage] {
      return Result<std::optional<std::vector<CodeRange>>>(std::optional(ranges));
    });
  }

  EventHub events(most_event_streams);
  desktop.set_emit_listener(
      [&events](std::string_view event, std::string_view payload) { events.publish(event, payload); });

  const auto shared_app = std::make_shared<App>(desktop);
  App& app = *shared_app;
  install_handlers(app);
  desktop.start_ui_thread();
  if (Status ready = set_up_on_ui_thread(desktop, app); !ready) {
    std::fprintf(stderr, "charvex-dev: %s\n", ready.error().c_str());
    desktop.stop_ui_thread();
    return 1;
  }

  GateLimits limits;
  limits.request_deadline = request_deadline;
  limits.idle_limit = std::chrono::seconds(keep_alive_timeout_seconds);
  limits.most_awaited_body_bytes = most_body_bytes;
  limits.workers = server_threads;
  GatedServer server(limits);
  server.set_keep_alive_timeout(keep_alive_timeout_seconds);
  server.set_read_timeout(read_timeout_seconds);
  server.set_write_timeout(write_timeout_seconds);
  server.set_payload_max_length(most_body_bytes);

  const int port = options->port == 0 ? server.bind_to_any_port("127.0.0.1")
                                      : (server.bind_to_port("127.0.0.1", options->port)
                                             ? options->port
                                             : -1);
  if (port < 0) {
    std::fprintf(stderr, "charvex-dev: could not listen on 127.0.0.1:%d\n", options->port);
    desktop.stop_ui_thread();
    return 1;
  }
  if (!server.widen_connection_queue(connection_queue)) {
    std::fprintf(stderr, "charvex-dev: could not widen the connection queue; bursts of "
                         "connections may stall\n");
  }
  // The routes check every request's Host against the port, known only now.
  install_routes(server, ServeContext{app, desktop, events, port});

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    events.shut_down();
    server.stop();
  });

  std::printf("listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  const bool served = server.listen_after_bind();

  if (!served) {
    // The server failed on its own: wake the stopper so it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
  }
  stopper.join();
  // The event streams have ended with the hub: the requests being served end now.
  server.shut_down_gate();
  wait_for_insertions(app);
  desktop.stop_ui_thread();
  if (own_folder) {
    std::error_code ignored;
    std::filesystem::remove_all(*config_dir, ignored);
  }
  return served ? 0 : 1;
}

}  // namespace charvex::dev
