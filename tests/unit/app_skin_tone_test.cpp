// The skin tone and emoji sequences through the commands, over the recording desktop.
#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "emoji_data.hpp"

namespace charvex::testing {
namespace {

using nlohmann::json;

// Runs the commands as the page does and reads their answers as JSON, with the app started before
// each test.
class SkinToneCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }

  // Uses EXPECT because GoogleTest's ASSERT_ macros cannot return from a function with a result.
  // The parse throws on text that is not JSON, which fails the test too.
  json ok_result(const std::string& name, const std::string& args = "{}") {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << " failed: " << reply.json;
    return json::parse(reply.json);
  }
};

TEST_F(SkinToneCommands, ASearchWithTheToneSetGivesTheTonedFormThenTheToneFreeOne) {
  const std::string medium = emoji_named("thumbs up: medium skin tone").text;
  const std::string plain = emoji_named("thumbs up").text;
  EXPECT_EQ(ok_result("search", R"({"query":"thumbs up"})")[0]["c"], plain) << "no tone at first";

  ok_result("save_settings",
            R"({"settings":{"hotkey":"Ctrl+Alt+U","insert_mode":"type","sheets":null,"skin_tone":"medium"}})");
  EXPECT_EQ(ok_result("boot")["settings"]["skin_tone"], "medium");
  const json result = ok_result("search", R"({"query":"thumbs up"})");
  // Must stop the test when it fails: indexing a constant JSON array past its end is undefined.
  ASSERT_GE(result.size(), 2u);
  EXPECT_EQ(result[0]["c"], medium);
  EXPECT_EQ(result[0]["n"], "thumbs up: medium skin tone");
  EXPECT_EQ(result[1]["c"], plain);
  std::size_t listed = 0;
  // The comparison adds 1 for each match. The toned form is also an entry that the search can find
  // by itself, so it must not be listed a second time.
  for (const json& e : result) listed += e["c"] == medium;
  EXPECT_EQ(listed, 1u);
  EXPECT_NE(saved_state().find(R"("skin_tone":"medium")"), std::string::npos);

  // The Emoji sheet of the next boot shows the tone too.
  const json boot = ok_result("boot");
  // Stays false when there is no sheet with the id "emoji", so a missing sheet fails the test as
  // well.
  bool toned_on_sheet = false;
  for (const json& sheet : boot["sheets"]) {
    if (sheet["id"] != "emoji") continue;
    for (const json& e : sheet["chars"]) toned_on_sheet = toned_on_sheet || e["c"] == medium;
  }
  EXPECT_TRUE(toned_on_sheet);
}

TEST_F(SkinToneCommands, APickOfASequenceTypesItWholeAndCountsOneKey) {
  // A flag is two code points, the regional indicators D and E, which makes it a good check that
  // nothing splits the sequence into characters.
  const std::string flag = emoji_named("flag: Germany").text;
  ok_result("pick", R"({"ch":")" + flag + R"(","keep":false})");
  ok_result("pick", R"({"ch":")" + flag + R"(","keep":false})");
  wait_for_insertions(app);
  desktop.run_until_idle();
  EXPECT_EQ(desktop.log().back(), "type " + flag);
  // The brace right after the 2 shows that the flag is the only key; counting its code points
  // separately would give two.
  EXPECT_NE(saved_state().find(R"({"counts":{")" + flag + R"(":2})"), std::string::npos) << saved_state();
  const json favourites = ok_result("favourites");
  ASSERT_EQ(favourites.size(), 1u);
  EXPECT_EQ(favourites[0]["c"], flag);
  // Looked up above as "flag: Germany", but the app answers with the name in lower case.
  EXPECT_EQ(favourites[0]["n"], "flag: germany");
}

}  // namespace
}  // namespace charvex::testing
