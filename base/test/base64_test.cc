#include "base/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

TEST(Base64Test, DecodesValidTextAndRefusesEverythingElse) {
  struct Case {
    std::string input;
    bool ok;
    std::string expected;
  };
  const Case kCases[] = {
      // RFC 4648, section 10.
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYg==", true, "foob"},
      {"Zm9vYmE=", true, "fooba"},
      {"Zm9vYmFy", true, "foobar"},
      {"QUJD", true, "ABC"},
      {"QUI=", true, "AB"},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"AAAA", true, std::string(3, '\0')},
      // Refused.
      {"QUJD\n", false, ""},
      {"QUJD\r\n", false, ""},
      {"QUJ", false, ""},
      {"Q", false, ""},
      {" QUJD", false, ""},
      {"QU JD", false, ""},
      {"QQ==QUJD", false, ""},
      {"Q=JD", false, ""},
      {"QUJ=QUJD", false, ""},
      {"Q===", false, ""},
      {"====", false, ""},
      {"QUJ-", false, ""},  // URL-safe alphabet is not standard Base64.
      {"QUJ_", false, ""},
      {std::string("QU\0D", 4), false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    std::string output = "untouched";
    EXPECT_EQ(Base64Decode(c.input, &output), c.ok);
    EXPECT_EQ(output, c.ok ? c.expected : "untouched");
  }
}

}  // namespace
}  // namespace mav_base
