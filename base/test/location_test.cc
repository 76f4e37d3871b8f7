/*
 * Checks how a Location prints and what FROM_HERE captures.
 */
#include "base/location.h"

#include <gtest/gtest.h>

#include <string>

#include "base/strings/stringprintf.h"

namespace mav_base {
namespace {

TEST(LocationTest, ToStringPrintsFileAndLineOrProgramCounter) {
  // Only compared and printed, never dereferenced, so an arbitrary non-null address will do.
  const void* const pc = reinterpret_cast<const void*>(0x1234);
  struct Case {
    const char* name;
    Location location;
    std::string expected;
  } const kCases[] = {
      {"default", Location(), StringPrintf("pc:%p", nullptr)},
      {"file and line", Location("base/run_loop.cc", 42, pc),
       "@base/run_loop.cc:42"},
      {"file without pc", Location("a/b.cc", 0, nullptr), "@a/b.cc:0"},
      {"pc only", Location(nullptr, 7, pc), StringPrintf("pc:%p", pc)},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, c.location.ToString()) << c.name;
}

TEST(LocationTest, DefaultHasNothingSet) {
  const Location location;
  EXPECT_EQ(nullptr, location.file_name());
  EXPECT_EQ(-1, location.line_number());
  EXPECT_EQ(nullptr, location.program_counter());
  EXPECT_FALSE(location.has_source_info());
}

TEST(LocationTest, FromHereRecordsCallSite) {
  // The expected line is that of the next statement, so nothing may be put between the two.
  const int line = __LINE__ + 1;
  const Location first = FROM_HERE;
  const Location second = FROM_HERE;

  EXPECT_STREQ(__FILE__, first.file_name());
  EXPECT_EQ(line, first.line_number());
  ASSERT_NE(nullptr, first.program_counter());
  // Two call sites are two different return addresses.
  EXPECT_NE(first.program_counter(), second.program_counter());
  EXPECT_EQ(std::string("@") + __FILE__ + ":" + std::to_string(line),
            first.ToString());
}

}  // namespace
}  // namespace mav_base
