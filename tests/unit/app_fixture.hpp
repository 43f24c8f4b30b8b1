#pragma once
// A started application over the recording desktop, with its own configuration folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/app.hpp"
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
    app.install_handlers();
  }
  void TearDown() override {
    app.wait_for_insertions();
    desktop.run_until_idle();
    (void)app.wait_for_saving();
    std::filesystem::remove_all(root);
  }

  // Starts the application and forgets what start-up asked of the desktop.
  void start() {
    ASSERT_TRUE(app.set_up().ok());
    desktop.clear_log();
  }

  platform::CommandReply call(const std::string& name, const std::string& args = "{}") {
    return desktop.call_command(name, args);
  }

  std::filesystem::path state_file() const { return config_folder / "state.json"; }
  // The file once every change so far has been written (the store writes off the UI thread).
  std::string saved_state() {
    (void)app.wait_for_saving();
    return read_file(state_file());
  }

  std::filesystem::path root = make_temp_folder();
  std::filesystem::path config_folder = root / "dev.charvex.app";
  platform::RecordingDesktop desktop;
  // The store's files: the real ones until a test makes them fail.
  std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
  App app{desktop, files};
};

}  // namespace charvex::testing
