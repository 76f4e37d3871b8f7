/*
 * Checks how appended lines are joined and how an overlong log is cut. Texts are stored as UTF-8
 * bytes but the cap counts UTF-16 units, so the cases mix characters of one, two and four bytes.
 * Each case starts from a fresh object and compares the whole remaining text.
 */
#include "sdk/common/dashboard/ios/zyc_dashboard_info.h"

#include <string>

#include <gtest/gtest.h>

namespace mavel {
namespace dashboard {
namespace {

constexpr size_t kCap = ZyCDashboardInfo::kMaxLogLength;

TEST(ZyCDashboardInfoTest, AppendsLinesAndCopiesCarryBothTexts) {
  ZyCDashboardInfo info;
  EXPECT_FALSE(info.log());
  info.setLog(std::string("one"));
  info.setLog(std::nullopt);
  info.setLog(std::string("two"));
  info.setStatus(std::string("s"));
  EXPECT_EQ(*info.log(), "one\ntwo");
  ZyCDashboardInfo copy = info;
  // The copy has its own log, so this append must not reach it.
  info.setLog(std::string("three"));
  EXPECT_EQ(*copy.log(), "one\ntwo");
  EXPECT_EQ(*copy.status(), "s");
  // An empty old text takes the new one without a line break.
  ZyCDashboardInfo empty;
  empty.setLog(std::string(""));
  empty.setLog(std::string("x"));
  EXPECT_EQ(*empty.log(), "x");
}

TEST(ZyCDashboardInfoTest, CapDropsWholeLinesThenKeepsTheTail) {
  // Joined with breaks, these make 300000 + 1 + 300000 + 1 + 100000 = 700002 units. Dropping the
  // first line leaves 400001, which fits, so the second line stays.
  const std::string a(300000, 'a');
  const std::string b(300000, 'b');
  const std::string c(100000, 'c');
  // "\u00e9" is one unit in two bytes; "\U0001F600" two units in four.
  const std::string e_acute = "\xC3\xA9";
  const std::string smile = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string before;
    std::string line;
    std::string after;
  } cases[] = {
      {"one long line keeps its tail", "", std::string(600000, 'x'),
       std::string(kCap, 'x')},
      {"first lines go", a, b + "\n" + c, b + "\n" + c},
      {"exactly the cap stays", std::string(kCap - 2, 'x'), "y",
       std::string(kCap - 2, 'x') + "\ny"},
      {"one unit over drops the first line", std::string(kCap - 1, 'x'), "y",
       "y"},
      {"no line left: the tail", a, std::string(kCap, 'z') + "q",
       std::string(kCap - 1, 'z') + "q"},
      {"two-byte characters count one unit", "",
       [&] {
         std::string s;
         // Five units too many, so five characters go, although the text that stays is twice the
         // cap in bytes.
         for (size_t i = 0; i < kCap + 5; ++i)
           s += e_acute;
         return s;
       }(),
       [&] {
         std::string s;
         for (size_t i = 0; i < kCap; ++i)
           s += e_acute;
         return s;
       }()},
      {"a pair is never split", "",
       "x" +
           [&] {
             std::string s;
             for (size_t i = 0; i < kCap / 2; ++i)
               s += smile;
             return s;
           }(),
       [&] {
         std::string s;
         for (size_t i = 0; i < kCap / 2; ++i)
           s += smile;
         return s;
       }()},
      {"an odd cut drops the straddling pair", "",
       "x" +
           [&] {
             std::string s;
             for (size_t i = 0; i < kCap / 2; ++i)
               s += smile;
             return s;
           }() +
           "y",
       [&] {
         std::string s;
         // The text has cap + 2 units. Cutting two would take the x and half of the first pair, so
         // that pair goes whole and cap - 1 units stay.
         for (size_t i = 0; i < kCap / 2 - 1; ++i)
           s += smile;
         return s;
       }() +
           "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyCDashboardInfo info;
    // Skipped when empty, so the log is still nil when the line arrives.
    if (!c.before.empty())
      info.setLog(c.before);
    info.setLog(c.line);
    ASSERT_TRUE(info.log());
    EXPECT_EQ(info.log()->size(), c.after.size());
    // EXPECT_TRUE keeps texts of half a megabyte out of a failure message.
    EXPECT_TRUE(*info.log() == c.after);
    EXPECT_LE(zy_shim::NSStringLength(*info.log()), kCap);
  }
}

}  // namespace
}  // namespace dashboard
}  // namespace mavel
