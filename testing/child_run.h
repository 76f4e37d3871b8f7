// Another process of the running test binary, for tests of what crosses
// processes (a post, a file written by another run of the app). A bare fork
// of a test process that already runs threads may only call
// async-signal-safe functions in the child, and the code under test takes
// locks and allocates, so the child is a fresh run of the binary instead:
// SpawnChildRun starts it, the shared test main sees the child's name before
// the tests and runs only that child's body.
//
//   MAV_TEST_CHILD(NotifyChildPosts) {
//     return notify_post(getenv("NAME")) == NOTIFY_STATUS_OK ? 0 : 1;
//   }
//   pid_t pid = mav_testing::SpawnChildRun("NotifyChildPosts", {"NAME=x"});
//   EXPECT_EQ(0, mav_testing::WaitForChildRun(pid));
#ifndef TESTING_CHILD_RUN_H_
#define TESTING_CHILD_RUN_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace mav_testing {

using ChildBody = int (*)();

// Registers a child body under `name`; used by MAV_TEST_CHILD.
bool RegisterChildRun(const char* name, ChildBody body);

// Starts this binary as the child `name`, with the test process's
// environment plus `extra_env` ("KEY=value", replacing a KEY already set).
// The pid, or -1 when the child could not be started.
pid_t SpawnChildRun(const std::string& name,
                    const std::vector<std::string>& extra_env = {});

// Waits for the child: its exit code, or -1 when it did not exit normally.
int WaitForChildRun(pid_t pid);

// Called by the test main before the tests: when this process was started
// as a child, runs its body and exits with its answer; otherwise returns.
void RunChildIfAsked();

}  // namespace mav_testing

#define MAV_TEST_CHILD(name)                                           \
  static int name##_ChildBody();                                       \
  [[maybe_unused]] static const bool name##_child_registered =         \
      ::mav_testing::RegisterChildRun(#name, &name##_ChildBody);       \
  static int name##_ChildBody()

#endif  // TESTING_CHILD_RUN_H_
