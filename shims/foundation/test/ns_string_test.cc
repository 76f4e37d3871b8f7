#include "shims/foundation/ns_string.h"

#include <gtest/gtest.h>

#include "base/strings/sys_string_conversions.h"

namespace zy_shim {
namespace {

TEST(NSStringTest, ConversionLengthsAndTails) {
  struct Case {
    std::string bytes;
    bool valid;
    size_t units;
  } cases[] = {
      {"", true, 0},
      {"abc", true, 3},
      {"\xC3\xA9", true, 1},
      {"\xE2\x82\xAC", true, 1},
      {"\xF0\x9F\x98\x80", true, 2},
      {"\xEF\xBF\xBE", true, 1},  // a noncharacter passes
      {"\xFF", false, 0},
      {"\xC0\xAF", false, 0},          // overlong
      {"\xED\xA0\x80", false, 0},      // a surrogate
      {"\xF4\x90\x80\x80", false, 0},  // above U+10FFFF
      {"\xE2\x82", false, 0},          // cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const NSString s = mav_base::SysUTF8ToNSString(c.bytes);
    EXPECT_EQ(s.has_value(), c.valid);
    if (s) {
      EXPECT_EQ(NSStringLength(*s), c.units);
    }
  }
  const std::string mixed =
      "a\xF0\x9F\x98\x80"
      "b";
  EXPECT_EQ(NSStringOffsetOfLastUnits(mixed, 1), 5u);
  EXPECT_EQ(NSStringOffsetOfLastUnits(mixed, 2), 5u);  // the pair would split
  EXPECT_EQ(NSStringOffsetOfLastUnits(mixed, 3), 1u);
  EXPECT_EQ(NSStringOffsetOfLastUnits(mixed, 9), 0u);
  EXPECT_EQ(NSStringDescription(std::nullopt), "(null)");
}

}  // namespace
}  // namespace zy_shim
