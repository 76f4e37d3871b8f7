/*
 * Runs tables of host texts through IPv4AddressToNumber and IPv6AddressToNumber and compares the
 * outcome and the address bytes with literal expectations. Table rows are measured with strlen and
 * passed as a component starting at offset 0; one extra IPv4 test uses an inner range instead. The
 * IPv4 table also pins what a failed call leaves in its outputs, while the IPv6 table looks at the
 * bytes of accepted rows only.
 */
#include "url/url_canon_ip.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace mavel_url {
namespace {

TEST(IPv4AddressToNumberTest, Table) {
  // For kIPv4 rows, bytes and parts are what the call must write; in the other rows they are
  // fillers that the loop ignores. An empty part after a final dot isn't counted: "1.2.3." has 3
  // parts, and its last one fills two bytes, giving 1, 2, 0, 3.
  struct Case {
    const char* text;
    IPv4Outcome outcome;
    std::vector<unsigned char> bytes;
    int parts;
  } const kCases[] = {
      {"1.2.3.4", kIPv4, {1, 2, 3, 4}, 4},
      {"1.2.3.4.", kIPv4, {1, 2, 3, 4}, 4},
      {"0x01020304", kIPv4, {1, 2, 3, 4}, 1},
      {"1.0x20304", kIPv4, {1, 2, 3, 4}, 2},
      {"127.1", kIPv4, {127, 0, 0, 1}, 2},
      {"0x7f.0.0.1", kIPv4, {127, 0, 0, 1}, 4},
      {"0177.0.0.1", kIPv4, {127, 0, 0, 1}, 4},
      {"1.2.65535", kIPv4, {1, 2, 255, 255}, 3},
      {"4294967295", kIPv4, {255, 255, 255, 255}, 1},
      {"0x", kIPv4, {0, 0, 0, 0}, 1},
      {"0X00000000000000000000000000001", kIPv4, {0, 0, 0, 1}, 1},
      {"1.2.3.", kIPv4, {1, 2, 0, 3}, 3},
      {"1.2.3.256", kBrokenIPv4, {}, 0},
      {"256.1.1.1", kBrokenIPv4, {}, 0},
      {"4294967296", kBrokenIPv4, {}, 0},
      {"0x11111111111111111", kBrokenIPv4, {}, 0},
      {"1.2.16777216", kBrokenIPv4, {}, 0},
      {"1.2.3.4.5", kNotIPv4, {}, 0},
      {"1.2.3.4..", kNotIPv4, {}, 0},
      {"08", kNotIPv4, {}, 0},
      {"1..2", kNotIPv4, {}, 0},
      {".", kNotIPv4, {}, 0},
      {".1", kNotIPv4, {}, 0},
      {"", kNotIPv4, {}, 0},
      {"1.2.3.4:80", kNotIPv4, {}, 0},
      {"0xg", kNotIPv4, {}, 0},
      {"1.2.3.4\xc3\xa9", kNotIPv4, {}, 0},
      {"host", kNotIPv4, {}, 0},
      // A bad character in a later part outranks a broken earlier one.
      {"999.x1", kNotIPv4, {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // No row expects a 9 or a -7, so a stray write by a failing call shows up in the checks below.
    unsigned char address[4] = {9, 9, 9, 9};
    int parts = -7;
    const int len = static_cast<int>(strlen(c.text));
    EXPECT_EQ(c.outcome,
              IPv4AddressToNumber(c.text, Component(0, len), address, &parts));
    if (c.outcome == kIPv4) {
      EXPECT_EQ(c.bytes, std::vector<unsigned char>(address, address + 4));
      EXPECT_EQ(c.parts, parts);
    } else {
      // kNotIPv4 and kBrokenIPv4 alike must leave both outputs at their preset values.
      EXPECT_EQ(std::vector<unsigned char>(4, 9),
                std::vector<unsigned char>(address, address + 4));
      EXPECT_EQ(-7, parts);
    }
  }
}

TEST(IPv4AddressToNumberTest, ReadsOnlyTheComponent) {
  const std::string text = "x1.2.3.4y";
  unsigned char address[4];
  int parts;
  EXPECT_EQ(kIPv4,
            IPv4AddressToNumber(text.data(), Component(1, 7), address, &parts));
  EXPECT_EQ(4, address[3]);
}

TEST(IPv6AddressToNumberTest, Table) {
  // Rows with ok false have no bytes, since the content of the buffer after a refusal isn't
  // checked.
  struct Case {
    const char* text;
    bool ok;
    std::vector<unsigned char> bytes;
  } const kCases[] = {
      {"[::]", true, std::vector<unsigned char>(16, 0)},
      {"[::1]", true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"[1::]", true, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"[::1.2.3.4]", true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
      {"[::ffff:1.2.3.4]",
       true,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4}},
      {"[::ffff:0x7f.1]",
       true,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}},
      {"[2001:db8::]",
       true,
       {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"[1:2:3:4:5:6:7::]",
       true,
       {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0}},
      {"[::2:3:4:5:6:7:8]",
       true,
       {0, 0, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
      {"[1:2:3:4:5:6:7:8]",
       true,
       {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
      {"[ABCD:ef01::]",
       true,
       {0xab, 0xcd, 0xef, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"[1:2:3:4:5:6:7:8:9]", false, {}},
      {"[1:2:3:4:5:6:7:8::]", false, {}},
      {"[1:2:3:4:5:6:7]", false, {}},
      {"[12345::]", false, {}},
      {"[1::2::3]", false, {}},
      {"[1:::2]", false, {}},
      {"[:1]", false, {}},
      {"[1:]", false, {}},
      {"[::1%en0]", false, {}},
      {"[[::1]]", false, {}},
      {"[::1.2.3.4.5]", false, {}},
      {"[::1.2.3.256]", false, {}},
      {"[1.2.3.4::]", false, {}},
      {"[::g]", false, {}},
      {"[]", false, {}},
      {"[:]", false, {}},
      {"::1", false, {}},
      {"[::\xc3\xa9]", false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    unsigned char address[16];
    const int len = static_cast<int>(strlen(c.text));
    // Fatal, unlike the checks of the IPv4 table: the first row with a wrong result ends the test,
    // and the rows after it don't run.
    ASSERT_EQ(c.ok, IPv6AddressToNumber(c.text, Component(0, len), address));
    if (c.ok) {
      EXPECT_EQ(c.bytes, std::vector<unsigned char>(address, address + 16));
    }
  }
}

}  // namespace
}  // namespace mavel_url
