#include "mavel_base/http/zyc_custom_http_dns.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace {

class FakeResolver : public ZyCCustomHttpDNSDelegate {
 public:
  std::vector<std::string> ResolveHost(const std::string& host) override {
    return {"127.0.0.1"};
  }
};

TEST(ZyCCustomHttpDNSTest, SwitchedOffHookGivesFixedAnswers) {
  ZyCCustomHttpDNS* dns = ZyCCustomHttpDNS::SharedInstance();
  EXPECT_EQ(dns, ZyCCustomHttpDNS::SharedInstance());
  auto resolver = std::make_shared<FakeResolver>();
  // Switching it on changes none of the answers.
  dns->EnableCustomHttpDNS(true, resolver);
  dns->OnCustomHttpDNS("a.example", {"127.0.0.2"});
  EXPECT_FALSE(dns->IsEnableCustomHttpDNS());
  EXPECT_EQ("", dns->ParseAddressUseCustomHttpDNS("a.example", "GET"));
  EXPECT_TRUE(dns->IsInWhiteHost("a.example"));
  EXPECT_FALSE(dns->IsIPAddress("127.0.0.1"));
  EXPECT_TRUE(dns->GetProtocolClasses().empty());
}

TEST(ZyCCustomHttpDNSTest, PropertiesKeepWhatIsSet) {
  ZyCCustomHttpDNS* dns = ZyCCustomHttpDNS::SharedInstance();
  auto resolver = std::make_shared<FakeResolver>();
  dns->set_enable_custom_http_dns(true);
  dns->set_custom_http_dns_delegate(resolver);
  dns->set_white_host_array({"a.example", "b.example"});
  EXPECT_TRUE(dns->enable_custom_http_dns());
  EXPECT_EQ(resolver, dns->custom_http_dns_delegate().lock());
  EXPECT_EQ((std::vector<std::string>{"a.example", "b.example"}),
            dns->white_host_array());
  // The delegate is held weakly.
  resolver.reset();
  EXPECT_EQ(nullptr, dns->custom_http_dns_delegate().lock());
  dns->set_enable_custom_http_dns(false);
  EXPECT_FALSE(dns->enable_custom_http_dns());
}

}  // namespace
}  // namespace mavel
