#include "base/system/sys_info.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

TEST(SysInfoTest, NumberOfProcessorsIsTheConfiguredCount) {
  const int count = SysInfo::NumberOfProcessors();
  EXPECT_GE(count, 1);
  EXPECT_EQ(count, static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)));
}

}  // namespace
}  // namespace mav_base
