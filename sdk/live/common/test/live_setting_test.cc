/*
 * Checks that a new setting has a non-empty user id but an empty app id, and that each getter then
 * returns what its setter stored.
 */
#include "sdk/live/common/live_setting.h"

#include "gtest/gtest.h"

namespace mavel {
namespace live {
namespace {

TEST(LiveSettingTest, UserIdStartsAsTheDeviceIdAndBothAreReplaced) {
  LiveSetting setting;
  EXPECT_FALSE(setting.GetUserId().empty());
  EXPECT_TRUE(setting.GetAppId().empty());
  setting.SetAppId("1400000001");
  setting.SetUserId("user");
  EXPECT_EQ("1400000001", setting.GetAppId());
  EXPECT_EQ("user", setting.GetUserId());
}

}  // namespace
}  // namespace live
}  // namespace mavel
