// Start at login on Linux: the XDG autostart entry $XDG_CONFIG_HOME/autostart/<id>.desktop,
// which desktop sessions run at sign-in, naming this program by its present path.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/desktop.hpp"
#include "platform/linux/xdg_folders.hpp"

namespace charvex::linux_desktop {

namespace {

using platform::LoginStartState;

// The program's own path; the entry starts this one.
std::string own_path() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("charvex") : path.string();
}

// The Exec value of a desktop entry for a path: quoted, with the characters that the
// Desktop Entry Specification escapes inside quotes.
std::string exec_value(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

class XdgLoginStart final : public platform::LoginStart {
 public:
  explicit XdgLoginStart(std::string_view identifier) : m_file_name(std::string(identifier) + ".desktop") {}

  Result<LoginStartState> state() override {
    auto file = entry_path();
    if (!file) return Error{file.error()};
    std::ifstream in(*file);
    if (!in) return LoginStartState::off;
    std::string line;
    std::string exec;
    bool hidden = false;
    while (std::getline(in, line)) {
      if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
      // Sessions skip an entry that is Hidden, as they do one that names no program.
      if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") hidden = true;
    }
    if (hidden || exec.empty()) return LoginStartState::off;
    return exec == exec_value(own_path()) ? LoginStartState::on : LoginStartState::on_elsewhere;
  }

  Status set_on(bool on) override {
    auto file = entry_path();
    if (!file) return Error{file.error()};
    std::error_code error;
    if (!on) {
      std::filesystem::remove(*file, error);
      if (error) return Error{"cannot remove " + file->string() + ": " + error.message()};
      return {};
    }
    std::filesystem::create_directories(file->parent_path(), error);
    if (error) return Error{"cannot make " + file->parent_path().string() + ": " + error.message()};
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Charvex\n"
             "Comment=Start the Charvex character picker in the tray at log-in\n"
             "Exec=" << exec_value(own_path()) << "\n"
             "Icon=dev.charvex.app\n"
             "Terminal=false\n"
             "NoDisplay=true\n"
             "X-GNOME-Autostart-enabled=true\n";
    // Written beside and renamed over, so that a session never reads half an entry.
    const auto temporary = file->string() + ".new";
    {
      std::ofstream out(temporary, std::ios::trunc);
      out << entry.str();
      if (!out.flush()) return Error{"cannot write " + temporary};
    }
    std::filesystem::rename(temporary, *file, error);
    if (error) return Error{"cannot write " + file->string() + ": " + error.message()};
    return {};
  }

 private:
  Result<std::filesystem::path> entry_path() const {
    auto home = xdg_config_home(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!home) return Error{home.error()};
    return *home / "autostart" / m_file_name;
  }

  std::string m_file_name;
};

}  // namespace

}  // namespace charvex::linux_desktop

namespace charvex::platform {

std::unique_ptr<LoginStart> create_login_start(std::string_view identifier) {
  return std::make_unique<linux_desktop::XdgLoginStart>(identifier);
}

}  // namespace charvex::platform
