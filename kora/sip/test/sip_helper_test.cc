#include "kora/sip/sip_helper.h"

#include "gtest/gtest.h"

namespace kora {
namespace {

TEST(SipHelperTest, InternationalRangesBoundsIncluded) {
  struct Case {
    uint32_t id;
    bool international;
  };
  const Case kCases[] = {
      {19999999u, false},  {20000000u, true},    {25000000u, true},
      {29999999u, true},   {30000000u, false},   {1719999999u, false},
      {1720000000u, true}, {1729999999u, true},  {1730000000u, false},
      {0u, false},         {1400000001u, false}, {4294967295u, false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(SipHelper::isSingaporeSDK(c.id), c.international) << c.id;
}

TEST(SipHelperTest, SafeCStringTurnsNullIntoEmpty) {
  const char* text = "x";
  EXPECT_EQ(SipHelper::safeCString(text), text);
  EXPECT_STREQ(SipHelper::safeCString(nullptr), "");
}

}  // namespace
}  // namespace kora
