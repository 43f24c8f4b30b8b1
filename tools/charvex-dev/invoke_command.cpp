// charvex-dev invoke COMMAND [JSON-ARGS] --config-dir DIR: runs one command against the
// store in DIR with the recording desktop, as the page would call it.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/insertion.hpp"
#include "app/start_up.hpp"
#include "platform/fake/recording_desktop.hpp"
#include "subcommands.hpp"

namespace charvex::dev {

namespace {

constexpr const char* invoke_usage = "usage: charvex-dev invoke COMMAND [JSON-ARGS] --config-dir DIR\n";

void print_line(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

// What the insertion delivered, as one line: the typed text, or the pasted text and the
// clipboard text afterwards.
std::string insertion_summary(const std::vector<std::string>& log) {
  std::string typed, pasted;
  bool pressed_paste = false;
  for (const auto& line : log) {
    if (line.rfind("type ", 0) == 0) typed += line.substr(5);
    if (line.rfind("clipboard_write ", 0) == 0 && pasted.empty()) pasted = line.substr(16);
    if (line == "key v click") pressed_paste = true;
  }
  if (pressed_paste) return "inserted by paste: " + pasted;
  return "inserted by typing: " + typed;
}

}  // namespace

int invoke_main(Args args) {
  std::string command, args_json, config_dir;
  int positional = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config-dir") {
      if (i + 1 >= args.size()) {
        std::fputs(invoke_usage, stderr);
        return 2;
      }
      config_dir = std::string(args[++i]);
    } else if (positional == 0) {
      command = std::string(args[i]);
      ++positional;
    } else if (positional == 1) {
      args_json = std::string(args[i]);
      ++positional;
    } else {
      std::fputs(invoke_usage, stderr);
      return 2;
    }
  }
  if (command.empty() || config_dir.empty()) {
    std::fputs(invoke_usage, stderr);
    return 2;
  }

  platform::RecordingDesktop desktop;
  desktop.set_config_folder(config_dir);
  const auto shared_app = std::make_shared<App>(desktop);
  App& app = *shared_app;
  install_handlers(app);
  if (Status ready = set_up(app); !ready) {
    print_line(stderr, "charvex-dev: " + ready.error());
    return 1;
  }
  desktop.clear_log();

  const platform::CommandReply reply = desktop.call_command(command, args_json);
  if (!reply.ok) {
    // Errors travel as JSON strings; the text itself is what a user would read.
    auto error = nlohmann::json::parse(reply.json, nullptr, false);
    print_line(stderr, error.is_string() ? error.get<std::string>() : reply.json);
    return 1;
  }
  print_line(stdout, reply.json);
  std::fflush(stdout);
  if (command == "pick") {
    wait_for_insertions(app);
    desktop.run_until_idle();
    print_line(stderr, insertion_summary(desktop.log()));
  }
  // The change is written off the command's thread; a write that failed has printed its
  // line, and the tool's status says so too.
  if (Status saved = wait_for_saving(app); !saved) return 1;
  return 0;
}

}  // namespace charvex::dev
