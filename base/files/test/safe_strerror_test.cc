#include "base/files/safe_strerror.h"

#include <errno.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

TEST(SafeStrerrorTest, GivesTheSystemTextAndKeepsErrno) {
  const int kErrors[] = {ENOENT, EACCES, EINTR, 0, 99999, -7};
  for (int err : kErrors) {
    errno = EBADF;
    const std::string text = safe_strerror(err);
    EXPECT_EQ(errno, EBADF) << err;
    EXPECT_FALSE(text.empty()) << err;
    // The same text the C library gives (strerror is fine on one thread).
    EXPECT_EQ(text, strerror(err)) << err;
  }
  EXPECT_EQ(safe_strerror(ENOENT), "No such file or directory");
}

TEST(SafeStrerrorTest, SmallBuffersAreTruncatedAndTerminated) {
  char buffer[8];
  memset(buffer, 'x', sizeof(buffer));
  safe_strerror_r(ENOENT, buffer, sizeof(buffer));
  EXPECT_EQ(std::string(buffer), "No such");

  char one[1] = {'x'};
  safe_strerror_r(ENOENT, one, 1);
  EXPECT_EQ(one[0], '\0');

  // Nothing to write into: nothing happens.
  safe_strerror_r(ENOENT, nullptr, 10);
  char untouched[2] = {'x', 'y'};
  safe_strerror_r(ENOENT, untouched, 0);
  EXPECT_EQ(untouched[0], 'x');
}

}  // namespace
}  // namespace mav_base
