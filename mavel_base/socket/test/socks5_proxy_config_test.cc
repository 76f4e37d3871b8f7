#include "mavel_base/socket/socks5_proxy_config.h"

#include <gtest/gtest.h>

#include <string>

namespace mavel {
namespace {

TEST(Socks5ProxyConfigHolderTest, RefusesOverlongTextsAndPortZero) {
  const std::string k255(255, 'h');
  const std::string k256(256, 'h');
  struct Case {
    const char* name;
    std::string host;
    uint16_t port;
    std::string user;
    std::string password;
    bool accepted;
  } const kCases[] = {
      {"host of 255 bytes", k255, 1080, "", "", true},
      {"host of 256 bytes", k256, 1080, "", "", false},
      {"user of 255 bytes", "127.0.0.1", 1080, k255, "p", true},
      {"user of 256 bytes", "127.0.0.1", 1080, k256, "p", false},
      {"password of 255 bytes", "127.0.0.1", 1080, "u", k255, true},
      {"password of 256 bytes", "127.0.0.1", 1080, "u", k256, false},
      {"port 0", "127.0.0.1", 0, "", "", false},
      {"port 0 with an empty host", "", 0, "", "", false},
      {"empty host switches off", "", 1080, "", "", true},
  };
  for (const Case& c : kCases) {
    Socks5ProxyConfigHolder holder;
    ASSERT_TRUE(holder.SetConfig("10.0.0.1", 9, "before", "before"));
    EXPECT_EQ(c.accepted, holder.SetConfig(c.host, c.port, c.user, c.password))
        << c.name;
    const Socks5ProxyConfig config = holder.GetConfig();
    if (c.accepted) {
      EXPECT_EQ(c.host, config.host) << c.name;
      EXPECT_EQ(c.port, config.port) << c.name;
      EXPECT_EQ(c.user, config.username) << c.name;
      EXPECT_EQ(c.password, config.password) << c.name;
    } else {
      EXPECT_EQ("10.0.0.1", config.host) << c.name;
      EXPECT_EQ(9, config.port) << c.name;
      EXPECT_EQ("before", config.username) << c.name;
    }
  }
}

TEST(Socks5ProxyConfigHolderTest, DefaultRecordIsNoProxy) {
  Socks5ProxyConfigHolder holder;
  const Socks5ProxyConfig config = holder.GetConfig();
  EXPECT_TRUE(config.host.empty());
  EXPECT_EQ(0, config.port);
  EXPECT_FALSE(config.enabled());
  EXPECT_EQ(GetSocks5ProxyConfigHolder(), GetSocks5ProxyConfigHolder());
}

}  // namespace
}  // namespace mavel
