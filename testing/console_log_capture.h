// Reading what the console log writes, for tests that check log lines.
//
// The test binaries show warnings and errors only on the console (see
// test_main.cc); a test that reads the console lowers that floor for the
// span of its capture. Single-threaded use from the test body, like the
// standard-error capture it wraps.
#ifndef TESTING_CONSOLE_LOG_CAPTURE_H_
#define TESTING_CONSOLE_LOG_CAPTURE_H_

#include <string>

namespace mav_testing {

// The console level the test binaries run with.
int DefaultConsoleLogLevelForTesting();

// Starts capturing standard error, with console lines of every level.
void CaptureConsoleLog();

// Ends the capture and returns what was written; the console goes back to
// the tests' default level.
std::string GetCapturedConsoleLog();

}  // namespace mav_testing

#endif  // TESTING_CONSOLE_LOG_CAPTURE_H_
