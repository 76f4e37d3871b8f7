/*
 * Checks the process id helpers against getpid(), the printed form of an id, and that a forked
 * child gets its own id instead of its parent's.
 */
#include "base/process/process_handle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

TEST(ProcessHandleTest, IdsAreThoseOfThisProcess) {
  EXPECT_EQ(GetCurrentProcId(), getpid());
  EXPECT_EQ(GetUniqueIdForProcess().GetUnsafeValue(), getpid());
  EXPECT_EQ(GetUniqueIdForProcess(), UniqueProcId(getpid()));
}

TEST(ProcessHandleTest, UniqueProcIdPrintsAsDecimal) {
  struct Case {
    ProcessId id;
    const char* text;
  };
  const Case kCases[] = {{1, "1"}, {4194304, "4194304"}, {-1, "-1"}};
  for (const auto& c : kCases) {
    std::ostringstream stream;
    stream << UniqueProcId(c.id);
    EXPECT_EQ(stream.str(), c.text);
  }
}

TEST(ProcessHandleTest, ForkedChildSeesItsOwnId) {
  const ProcessId parent = GetCurrentProcId();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls in the child.
    const bool ok = GetUniqueIdForProcess().GetUnsafeValue() == getpid() &&
                    getpid() != parent;
    // Ends the child here, without exit handlers or the remaining tests; the parent reads the
    // verdict from the exit status.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace mav_base
