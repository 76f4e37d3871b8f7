#include "gtest/gtest.h"
#include "sdk/live/player/player.h"
#include "sdk/live/player/player_dummy.h"

namespace mavel {
namespace live {
namespace {

TEST(PlayerConfigTest, ToStringPrintsDefaultsAndHeadersInKeyOrder) {
  Config config;
  EXPECT_EQ(
      "[url: enable_realtime:0][enable_mete_data:0][audio_decoder_type:1]"
      "[connect_timeout_ms:8000][read_timeout_ms:8000][write_timeout_ms:8000]"
      "[retry_limits:3][retry_intervals_ms:3000][flv_session_key:]"
      "[quor_domain:][prefer_ip_stack:1][header:]",
      config.ToString());
  config.url = "http://127.0.0.1/a.flv";
  config.header = {{"b", "2"}, {"a", "1"}};
  config.enable_meta_data = true;
  config.stream_rsp_info_ids = {"x-not-printed"};
  const std::string s = config.ToString();
  EXPECT_EQ(0u, s.find("[url:http://127.0.0.1/a.flv enable_realtime:0]"
                       "[enable_mete_data:1]"));
  const std::string tail = "[header: key:a value:1 key:b value:2]";
  ASSERT_GE(s.size(), tail.size());
  EXPECT_EQ(tail, s.substr(s.size() - tail.size()));
  EXPECT_EQ(std::string::npos, s.find("x-not-printed"));
}

TEST(PlayerConfigTest, CacheParamsToString) {
  CacheParams params;
  EXPECT_EQ("force:0 min:0 max:0 target:0", params.ToString());
  params = {true, 200, 100, 1200};
  EXPECT_EQ("force:1 min:100 max:1200 target:200", params.ToString());
}

TEST(PlayerDummyTest, AnswersWithoutEffect) {
  std::unique_ptr<Player> players[] = {Player::CreateVexaPlayer({}, nullptr),
                                       Player::CreateRoomPlayer({}, nullptr)};
  for (const auto& player : players) {
    Config config;
    config.url = "vexa://room";
    EXPECT_EQ(0, player->Start(config));
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_FALSE(player->Switch("vexa://other"));
    EXPECT_FALSE(player->SetVolume(50));
    EXPECT_FALSE(player->SetCacheParams({}));
    EXPECT_EQ(0, player->GetRenderingTimestamp());
    EXPECT_TRUE(player->GetStreamList().empty());
    EXPECT_EQ(0, player->SetProperty("any", nullptr));
    EXPECT_EQ(0, player->CallExperimentalAPI("{}"));
  }
}

}  // namespace
}  // namespace live
}  // namespace mavel
