#pragma once
// A started application over the recording desktop, with its own configuration folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/app.hpp"
#include "app/insertion.hpp"
#include "app/start_up.hpp"
#include "core/accelerator.hpp"
#include "faulty_files.hpp"
#include "platform/fake/recording_desktop.hpp"

namespace charvex::testing {

inline std::filesystem::path make_temp_folder() {
  std::random_device random;
  auto folder = std::filesystem::temp_directory_path() /
                ("charvex-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop.set_config_folder(config_folder);
    install_handlers(app);
  }
  void TearDown() override {
    wait_for_insertions(app);
    desktop.run_until_idle();
    (void)wait_for_saving(app);
    std::filesystem::remove_all(root);
  }

  // Starts the application and forgets what start-up asked of the desktop.
  void start() {
    ASSERT_TRUE(set_up(app).ok());
    desktop.clear_log();
  }

  platform::CommandReply call(const std::string& name, const std::string& args = "{}") {
    return desktop.call_command(name, args);
  }

  std::filesystem::path state_file() const { return config_folder / "state.json"; }
  // The file once every change so far has been written (the store writes off the UI thread).
  std::string saved_state() {
    (void)wait_for_saving(app);
    return read_file(state_file());
  }

  std::filesystem::path root = make_temp_folder();
  std::filesystem::path config_folder = root / "dev.charvex.app";
  platform::RecordingDesktop desktop;
  // The store's files: the real ones until a test makes them fail.
  std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
  // The application lives in a shared pointer, as its handlers and deferred work need.
  std::shared_ptr<App> shared_app = std::make_shared<App>(desktop, files);
  App& app = *shared_app;
};

}  // namespace charvex::testing
