#include "kora/sip/sipx/name_addr.h"

#include "gtest/gtest.h"

namespace kora {
namespace sipx {
namespace {

TEST(NameAddrTest, ParsesAddressesInTheirForms) {
  struct Case {
    const char* text;
    const char* display;
    const char* scheme;
    const char* user;
    const char* host;
    int port;
    const char* params;
    const char* aor;
  } const kCases[] = {
      {"sip:1001@example.org", "", "sip", "1001", "example.org", 0, "",
       "1001@example.org"},
      {"sip:1001", "", "sip", "", "1001", 0, "", "1001"},
      {"\"Agent One\" <sip:1001@10.0.0.1:5060;transport=tcp>;tag=x",
       "Agent One", "sip", "1001", "10.0.0.1", 5060, "transport=tcp",
       "1001@10.0.0.1:5060"},
      {"<sips:a%40b@h:65535>", "", "sips", "a%40b", "h", 65535, "",
       "a%40b@h:65535"},
      {"  sip:u@h:1  ", "", "sip", "u", "h", 1, "", "u@h:1"},
      {"\"Caf\xc3\xa9 \\\"x\\\"\" <sip:a@h>", "Caf\xc3\xa9 \\\"x\\\"", "sip", "a",
       "h", 0, "", "a@h"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    NameAddr addr;
    ASSERT_EQ(NameAddr::parse(c.text, &addr), 0);
    EXPECT_EQ(addr.displayName(), c.display);
    EXPECT_EQ(addr.scheme(), c.scheme);
    EXPECT_EQ(addr.user(), c.user);
    EXPECT_EQ(addr.host(), c.host);
    EXPECT_EQ(addr.port(), c.port);
    EXPECT_EQ(addr.uriParams(), c.params);
    EXPECT_EQ(addr.aor(), c.aor);
  }
}

TEST(NameAddrTest, RefusesWhatTheStackWouldTake) {
  const char* const kCases[] = {
      "", "   ", "sip:", "sip:a@", "sip:a@b@c", "sip:a@h:99999", "sip:a@h:0",
      "sip:a@h:65536", "sip:a@h:12x", "sip:a b@h", "sip:a\x01@h",
      "sip:a@h\x7f", "\"x\ny\" <sip:a@h>", "<sip:a\"b@h>", "<sip:a@h",
      "<sip:a@h>>", "sip:a%zz@h", "sip:a%4@h", "sip:a@h%", "tel:+1234",
      "http://h/", "mailto:a@h", "<<sip:a@h>>", "sip:1\xff<a'p]>@\x98",
      "sip:caf\xc3\xa9@h", "<sip:a@h> junk", "\"open <sip:a@h>",
      "a\"b <sip:a@h>", "<sip:a@h>;tag=\x01",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    NameAddr addr;
    ASSERT_EQ(NameAddr::parse("sip:keep@me", &addr), 0);
    EXPECT_EQ(NameAddr::parse(text, &addr), NameAddr::kErrorAddress);
    EXPECT_EQ(addr.aor(), "keep@me");
  }
}

TEST(NameAddrTest, WritesBackAndReadsUriParameters) {
  NameAddr addr;
  ASSERT_EQ(NameAddr::parse("\"A\" <sip:1001@h:5060;transport=TLS;lr>", &addr),
            0);
  EXPECT_EQ(addr.uri(), "sip:1001@h:5060;transport=TLS;lr");
  EXPECT_EQ(addr.toString(), "\"A\" <sip:1001@h:5060;transport=TLS;lr>");
  EXPECT_EQ(addr.uriParam("TRANSPORT"), "TLS");
  EXPECT_EQ(addr.uriParam("lr"), "");
  EXPECT_EQ(addr.uriParam("maddr"), "");
  NameAddr again;
  ASSERT_EQ(NameAddr::parse(addr.toString(), &again), 0);
  EXPECT_EQ(again.uri(), addr.uri());
}

}  // namespace
}  // namespace sipx
}  // namespace kora
