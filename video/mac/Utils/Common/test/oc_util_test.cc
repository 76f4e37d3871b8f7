/*
 * Checks error equality from a table, and the clean-up helper by counting locks across the ways
 * out of a function.
 */
#include "video/mac/Utils/Common/oc_util.h"

#include <gtest/gtest.h>

namespace mavel {
namespace {

using zy_shim::NSError;

TEST(OcUtilTest, ErrorsCompareByDomainAndCode) {
  const NSError base{"AVFoundationErrorDomain", -11800, "failed", "", ""};
  struct Case {
    const char* name;
    NSError other;
    bool equal;
  };
  const Case kCases[] = {
      {"same", base, true},
      {"other texts",
       {"AVFoundationErrorDomain", -11800, "other", "reason", "try again"},
       true},
      {"other code",
       {"AVFoundationErrorDomain", -11819, "failed", "", ""},
       false},
      {"other domain",
       {"NSOSStatusErrorDomain", -11800, "failed", "", ""},
       false},
  };
  for (const Case& c : kCases) {
    // Both argument orders are tried, since the answer must not depend on which error comes first.
    EXPECT_EQ(c.equal, NSErrorEqualToNSError(&base, &c.other)) << c.name;
    EXPECT_EQ(c.equal, NSErrorEqualToNSError(&c.other, &base)) << c.name;
  }
  // A missing error equals nothing, as a message to nil answers NO.
  EXPECT_FALSE(NSErrorEqualToNSError(&base, nullptr));
  EXPECT_FALSE(NSErrorEqualToNSError(nullptr, &base));
  EXPECT_FALSE(NSErrorEqualToNSError(nullptr, nullptr));
}

// Locks, then leaves by the way `exit` names; the clean-up unlocks.
int LockAndLeave(int exit, int* locks) {
  ++*locks;
  // The count has already gone up by one, so the block brings it back to 0 as the scope ends,
  // after the return expression was evaluated.
  ocutil_cleanupBlock_t unlock
      __attribute__((cleanup(ocutil_processCleanup))) = [locks] { --*locks; };
  if (exit == 0)
    return 0;
  for (int i = 0; i < 3; ++i) {
    if (i == exit)
      return i;
  }
  return -1;
}

TEST(OcUtilTest, CleanupRunsOnEveryWayOut) {
  // 0 leaves before the loop, 1 and 2 from inside it; 7 matches no index, so the loop runs out and
  // -1 is returned.
  for (int exit : {0, 1, 2, 7}) {
    int locks = 0;
    LockAndLeave(exit, &locks);
    EXPECT_EQ(0, locks) << exit;
  }
}

TEST(OcUtilTest, CleanupWithoutBlockDoesNothing) {
  // Calling an empty std::function throws, so the helper has to test the block as well as the
  // pointer.
  ocutil_cleanupBlock_t none;
  ocutil_processCleanup(&none);
  ocutil_processCleanup(nullptr);
  int runs = 0;
  ocutil_cleanupBlock_t once = [&runs] { ++runs; };
  ocutil_processCleanup(&once);
  EXPECT_EQ(1, runs);
}

}  // namespace
}  // namespace mavel
