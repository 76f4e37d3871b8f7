/*
 * Exercises the SIP helper functions and the log-only handlers against a temporary config file, a
 * fake address lookup and a log file on disk. The fixture decides which hosts are known proxies,
 * and tests read the log back for effects that a return value does not show. Config, lookup and
 * log target are shared by the whole process, so SetUp installs them and TearDown undoes them for
 * each test.
 */
#include "kora/sip/sip_helper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "gtest/gtest.h"
#include "kora/config/workstation_config.h"
#include "kora/sip/sipx/log.h"
#include "kora/testing/peer_process.h"

namespace kora {
namespace {

// Tells a host that was never looked up from one whose lookup failed, since both leave the proxy
// text unchanged.
std::atomic<int> g_lookups{0};

// Resolves proxy-prod.test and proxy-dev.test; every other name fails.
int FakeLookup(const char* node,
               const char* service,
               const struct addrinfo* hints,
               struct addrinfo** result) {
  ++g_lookups;
  const char* ip = nullptr;
  if (strcmp(node, "proxy-prod.test") == 0)
    ip = "10.1.2.3";
  else if (strcmp(node, "proxy-dev.test") == 0)
    ip = "10.9.8.7";
  if (!ip)
    return EAI_NONAME;
  // The address is a numeric literal, so no name server is asked, and the caller gets a list
  // allocated by getaddrinfo() just as from a real lookup.
  return getaddrinfo(ip, service, hints, result);
}

class SipHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/sip_helper_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    config_path_ = dir_ + "/config.json";
    FILE* f = fopen(config_path_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("{\"sip_proxy\":{\"production\":\"proxy-prod.test\","
          "\"debug\":\"proxy-dev.test\",\"international\":\"intl.test\"}}",
          f);
    fclose(f);
    setenv(WorkstationConfig::kFileVariable, config_path_.c_str(), 1);
    // Comes after the file is written and the variable is set, since both have to be in place when
    // the config is read again.
    WorkstationConfig::Reload();
    SipHelper::SetAddressLookupForTesting(&FakeLookup);
    log_path_ = dir_ + "/sip.log";
    ASSERT_TRUE(sipx::Log::SetFile(log_path_, 0));
    g_lookups = 0;
  }
  void TearDown() override {
    // The log leaves the file before the file is unlinked. rmdir() comes last because it removes
    // only an empty directory.
    sipx::Log::SetFile("", 0);
    SipHelper::SetAddressLookupForTesting(nullptr);
    unsetenv(WorkstationConfig::kFileVariable);
    WorkstationConfig::Reload();
    unlink(config_path_.c_str());
    unlink(log_path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string LogText() { return testing::ReadFile(log_path_); }

  std::string dir_;
  std::string config_path_;
  std::string log_path_;
};

TEST_F(SipHelperTest, RegionRuleIncludesBothEnds) {
  // Each range is probed at both ends and one step outside: 20000000 and 29999999 are in, 19999999
  // and 30000000 are out, and likewise around 1720000000 to 1729999999. The last id is the largest
  // a uint32_t holds.
  struct Case {
    uint32_t id;
    bool international;
  } const kCases[] = {
      {0, false},          {19999999, false},   {20000000, true},
      {29999999, true},    {30000000, false},   {1719999999, false},
      {1720000000, true},  {1729999999, true},  {1730000000, false},
      {4294967295u, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(SipHelper::isSingaporeSDK(c.id), c.international);
  }
  EXPECT_STREQ(SipHelper::safeCString(nullptr), "");
  EXPECT_STREQ(SipHelper::safeCString("x"), "x");
}

TEST_F(SipHelperTest, ConvertsOnlyTheKnownProxyHosts) {
  // The production and debug hosts of the config cost one lookup each. The international host is
  // in the config too, yet its text stays as it is and no lookup is made, as for a host the config
  // does not name.
  struct Case {
    const char* in;
    const char* out;
    int lookups;
  } const kCases[] = {
      {"sip:proxy-prod.test:35090 tcp", "sip:10.1.2.3:35090 tcp", 1},
      {"sip:proxy-dev.test:35090 udp", "sip:10.9.8.7:35090 udp", 1},
      {"sip:intl.test:35090 tcp", "sip:intl.test:35090 tcp", 0},
      {"sip:other.test:5060 tls", "sip:other.test:5060 tls", 0},
      {"", "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    g_lookups = 0;
    std::string proxy = c.in;
    EXPECT_EQ(SipHelper::convertProxyToIp(proxy), c.out);
    // The argument is rewritten in place as well as returned, so both must show the converted
    // text.
    EXPECT_EQ(proxy, c.out);
    EXPECT_EQ(g_lookups.load(), c.lookups);
  }
  EXPECT_NE(LogText().find(":convertProxyToIp, proxyUrl = sip:proxy-prod.test"
                           ":35090 tcp ,ip = 10.1.2.3"),
            std::string::npos);
}

TEST_F(SipHelperTest, FailedLookupLeavesTheTextAndLogs) {
  std::string config = "{\"sip_proxy\":{\"production\":\"gone.test\"}}";
  FILE* f = fopen(config_path_.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(config.c_str(), f);
  fclose(f);
  WorkstationConfig::Reload();
  std::string proxy = "sip:gone.test:35090 tcp";
  // After the reload gone.test is the production host, so it is looked up; the fake answers
  // EAI_NONAME and the text keeps the name.
  EXPECT_EQ(SipHelper::convertProxyToIp(proxy), "sip:gone.test:35090 tcp");
  EXPECT_EQ(SipHelper::getIpByDomain(""), "");
  EXPECT_NE(LogText().find("No interfaces matching gone.test were found"),
            std::string::npos);
  // The system's own lookup of a literal.
  SipHelper::SetAddressLookupForTesting(nullptr);
  EXPECT_EQ(SipHelper::getIpByDomain("127.0.0.9"), "127.0.0.9");
  EXPECT_NE(LogText().find("Local IP address for 127.0.0.9 is 127.0.0.9"),
            std::string::npos);
}

sipx::Message WithHeaders(const std::string& headers) {
  // `headers` is spliced in ahead of Content-Length, so each line in it must bring its own CRLF;
  // an empty text adds no header.
  return sipx::Message::Parse(
      "SIP/2.0 200 OK\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
      "From: <sip:1001@h>;tag=a\r\nTo: <sip:1002@h>;tag=b\r\n"
      "Call-ID: c\r\nCSeq: 1 INVITE\r\n" +
      headers + "Content-Length: 0\r\n\r\n");
}

TEST_F(SipHelperTest, LooksUpExtensionHeadersWithCase) {
  const sipx::Message m = WithHeaders(
      "X-Kora-FAILEDREASON: busy\r\nX-Kora-FAILEDREASON: later\r\n");
  ASSERT_FALSE(m.invalid());
  EXPECT_TRUE(SipHelper::isHadUnknownHeaderByMsg(m, "X-Kora-FAILEDREASON"));
  // Of two headers with the same name the first value wins. The names further down differ only in
  // case and find nothing, and a null name counts as absent.
  EXPECT_EQ(SipHelper::getUnknownHeaderByKey(m, "X-Kora-FAILEDREASON"),
            "busy");
  EXPECT_FALSE(SipHelper::isHadUnknownHeaderByMsg(m, "x-kora-failedreason"));
  EXPECT_EQ(SipHelper::getUnknownHeaderByKey(m, "x-kora-failedreason"), "");
  EXPECT_FALSE(SipHelper::isHadUnknownHeaderByMsg(m, nullptr));
  EXPECT_EQ(SipHelper::getUnknownHeaderByKey(m, nullptr), "");
}

TEST_F(SipHelperTest, ExtensionHeadersAsJson) {
  // A value that parses as JSON keeps its type: 12 stays a number and {"k":[1,2]} an object, while
  // hello becomes a string, as does an array with a comment in it. A repeated name keeps its first
  // value. No extension headers at all give an empty text, but headers that are all left out give
  // "null". The byte 0xe9 alone is not valid UTF-8 and makes the whole result empty.
  struct Case {
    const char* headers;
    const char* json;
  } const kCases[] = {
      {"", ""},
      {"X-Vexa-USERSIG: s\r\nX-Vexa-USERID: u\r\n", "null"},
      {"X-Skill: 12\r\nX-Note: hello\r\n", "{\"X-Note\":\"hello\",\"X-Skill\":12}"},
      {"X-A: true\r\nX-B: abc\r\nX-C: \"abc\"\r\n",
       "{\"X-A\":true,\"X-B\":\"abc\",\"X-C\":\"abc\"}"},
      {"X-Obj: {\"k\":[1,2]}\r\n", "{\"X-Obj\":{\"k\":[1,2]}}"},
      {"X-R: 1\r\nX-R: 2\r\nX-R: 3\r\n", "{\"X-R\":1}"},
      {"X-Comment: [1 /* c */]\r\n", "{\"X-Comment\":\"[1 /* c */]\"}"},
      {"X-Vexa-PRIVATEMAPKEY: k\r\nX-Empty:\r\n", "null"},
      {"X-Utf: caf\xc3\xa9\r\n", "{\"X-Utf\":\"caf\xc3\xa9\"}"},
      {"X-Bad: caf\xe9\r\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.headers);
    const sipx::Message m = WithHeaders(c.headers);
    ASSERT_FALSE(m.invalid());
    EXPECT_EQ(SipHelper::getUnknownHeaderJosnByMsg(m), c.json);
  }
  const std::string log = LogText();
  EXPECT_NE(log.find(":getUnknownHeaderJosnByMsg, key = X-Skill ,value = 12"),
            std::string::npos);
  EXPECT_NE(log.find(":getUnknownHeaderJosnByMsg FastWriter error"),
            std::string::npos);
}

TEST_F(SipHelperTest, HexEncodesEveryByte) {
  EXPECT_EQ(SipHelper::hexEncode("abc"), "616263");
  // The length 3 is passed because the second byte is zero and would end a plain C string. 0xff
  // must give exactly two digits, which a sign-extended char would not.
  EXPECT_EQ(SipHelper::hexEncode(std::string("\xff\x00\x10", 3)), "ff0010");
  EXPECT_EQ(SipHelper::hexEncode(""), "");
}

TEST_F(SipHelperTest, LogOnlyHandlersWriteOneLineEach) {
  const sipx::Message m = WithHeaders("");
  ClientSubscriptionLister client;
  EXPECT_EQ(client.onRequestRetry(m), 0);
  client.onNotifyNotReceived();
  ServerSubscriptionLister server;
  server.onExpired(m);
  ServerPagerMessageListener pager;
  pager.onMessageArrived(m);
  const std::string log = LogText();
  EXPECT_NE(log.find(": ClientSubscriptionLister - onRequestRetry - 200 OK/"
                     "INVITE cid=c"),
            std::string::npos);
  // This callback has no message to describe, so its line ends right after the dash.
  EXPECT_NE(log.find(": ClientSubscriptionLister - onNotifyNotReceived - \n"),
            std::string::npos);
  EXPECT_NE(log.find(": ServerSubscriptionLister - onExpired - "),
            std::string::npos);
}

}  // namespace
}  // namespace kora
