/*
 * Pairs gtest's capture of standard error with a lowered console log level, so a capture must be
 * ended by GetCapturedConsoleLog to restore the level.
 */
#include "testing/console_log_capture.h"

#include <gtest/gtest.h>

#include "base/logging.h"

namespace mav_testing {

int DefaultConsoleLogLevelForTesting() {
  return mav_logging::LOG_WARNING;
}

void CaptureConsoleLog() {
  mav_logging::SetMinConsoleLogLevel(mav_logging::LOG_VERBOSE);
  testing::internal::CaptureStderr();
}

std::string GetCapturedConsoleLog() {
  std::string captured = testing::internal::GetCapturedStderr();
  mav_logging::SetMinConsoleLogLevel(DefaultConsoleLogLevelForTesting());
  return captured;
}

}  // namespace mav_testing
