#include <gtest/gtest.h>

#include <string>

#include "shims/foundation/ns_notification_center.h"

namespace zy_shim {
namespace {

TEST(NSNotificationUserInfoTest, PostsCarryTheirUserInfo) {
  NSNotificationCenter center;
  NSNotification heard;
  center.AddObserverForName("n", nullptr,
                            [&](const NSNotification& n) { heard = n; });
  int sender = 0;
  center.PostNotificationName("n", &sender,
                              {{"count", uint64_t{3}},
                               {"flag", true},
                               {"text", std::string("hi")},
                               {"object", 2.5}});
  EXPECT_EQ(&sender, heard.object);
  uint64_t value = 0;
  EXPECT_TRUE(NSNotificationUserInfoNumber(heard, "count", &value));
  EXPECT_EQ(3u, value);
  EXPECT_TRUE(NSNotificationUserInfoNumber(heard, "flag", &value));
  EXPECT_EQ(1u, value);
  EXPECT_FALSE(NSNotificationUserInfoNumber(heard, "text", &value));
  EXPECT_FALSE(NSNotificationUserInfoNumber(heard, "missing", &value));
  const std::string text = NSNotificationDescription(heard);
  EXPECT_EQ(0u, text.find("NSConcreteNotification name = n; object = 0x"))
      << text;
  EXPECT_NE(std::string::npos,
            text.find("userInfo = { count = 3; flag = 1; object = <object>; "
                      "text = hi; }"))
      << text;

  center.PostNotificationName("n", nullptr);
  EXPECT_TRUE(heard.user_info.empty());
  EXPECT_EQ("NSConcreteNotification name = n; object = (null)",
            NSNotificationDescription(heard));
}

}  // namespace
}  // namespace zy_shim
