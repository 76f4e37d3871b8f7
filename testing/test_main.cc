// Test entry point shared by every area's test binary.
#include <gtest/gtest.h>

#include "base/logging.h"
#include "base/mavel_base/logging/log_operator_manager.h"
#include "testing/child_run.h"
#include "testing/console_log_capture.h"

// Defined by the video library when a test binary links it: waits for GL
// set-up still running on the video queues (zyc_dispatch_queue.cc).
extern "C" void MavSettleVideoBeforeExit() __attribute__((weak));

int main(int argc, char** argv) {
  // A child run started by a test (testing/child_run.h) runs only its body.
  mav_testing::RunChildIfAsked();
  // Death tests re-execute the binary; "threadsafe" keeps them correct when
  // the test process already runs threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Per-call-site rate control would span the whole run and make tests that
  // read log lines depend on their order; its own tests install a manager.
  mav_logging::LogOperatorManagerInterface::InstallForTesting(nullptr);
  // The console gets warnings and errors only, so that a failure is not
  // buried in the lines of the tests that pass. Lines are still made at
  // every level: a test reads lower ones through its own log recorder or
  // through CaptureConsoleLog().
  mav_logging::SetMinConsoleLogLevel(
      mav_testing::DefaultConsoleLogLevelForTesting());
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (MavSettleVideoBeforeExit)
    MavSettleVideoBeforeExit();
  return result;
}
