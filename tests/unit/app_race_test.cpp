// "boot" and "set_sheets" on the UI thread while searches run on other threads; run under
// ThreadSanitizer by the test command.
#include <atomic>
#include <thread>

#include "core/search.hpp"
#include "app_fixture.hpp"

namespace charvex::testing {
namespace {

class CommandRace : public AppFixture {};

TEST_F(CommandRace, BootAndSetSheetsRaceWithSearchesAndTheWarmUp) {
  start();  // starts the warm-up thread, which builds the name list while we go on
  std::atomic<bool> done{false};
  std::atomic<int> searches{0};
  std::vector<std::thread> searchers;
  for (int t = 0; t < 2; ++t) {
    searchers.emplace_back([&, t] {
      const char* queries[] = {"arrow", "greek small", "u+2190", "face"};
      while (!done.load()) {
        auto found = search_characters(queries[(searches.fetch_add(1) + t) % 4]);
        EXPECT_FALSE(found.empty());
      }
    });
  }
  const char* sheet_lists[] = {R"({"ids":["arrows"]})", R"({"ids":["kana","runic"]})", R"({"ids":[]})"};
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(call("set_sheets", sheet_lists[round % 3]).ok);
    ASSERT_TRUE(call("boot").ok);
    ASSERT_TRUE(call("search", R"({"query":"arrow"})").ok);
  }
  done = true;
  for (auto& t : searchers) t.join();
  EXPECT_GT(searches.load(), 0);
  const auto boot = call("boot");
  EXPECT_NE(boot.json.find(R"("sheets":[])"), std::string::npos) << "the last set_sheets wins";
}

}  // namespace
}  // namespace charvex::testing
