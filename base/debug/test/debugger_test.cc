/*
 * Checks that BeingDebugged remembers a yes or a failed lookup but looks again after a no, and
 * that ParseTracerPid rejects malformed fields. BeingDebuggedTest replaces the real lookup with a
 * fake reader; two globals script its answer and count its calls, so a test sets them before it
 * asks.
 */
#include "base/debug/debugger.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace mav_base {
namespace debug {
namespace {

int g_reader_calls = 0;
int g_reader_answer = 0;

int FakeTracerPidReader() {
  ++g_reader_calls;
  return g_reader_answer;
}

class BeingDebuggedTest : public testing::Test {
 protected:
  void SetUp() override {
    g_reader_calls = 0;
    internal::SetTracerPidReaderForTesting(&FakeTracerPidReader);
  }
  // Null takes the fake out, so the plain DebuggerTest cases do not get scripted answers.
  void TearDown() override { internal::SetTracerPidReaderForTesting(nullptr); }
};

TEST_F(BeingDebuggedTest, KeepsYesAndFailureButAsksAgainAfterNo) {
  struct Case {
    const char* name;
    int tracer_pid;
    bool expected;
    int reader_calls_for_three_questions;
  };
  const Case kCases[] = {
      {"not traced", 0, false, 3},
      {"traced", 4242, true, 1},
      {"cannot tell", -1, false, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Installed afresh for each row: the traced row leaves a kept yes behind, yet the row after it
    // expects one new reader call.
    internal::SetTracerPidReaderForTesting(&FakeTracerPidReader);
    g_reader_calls = 0;
    g_reader_answer = c.tracer_pid;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(BeingDebugged(), c.expected);
    EXPECT_EQ(g_reader_calls, c.reader_calls_for_three_questions);
  }
}

TEST_F(BeingDebuggedTest, NoThenYesIsSeen) {
  g_reader_answer = 0;
  EXPECT_FALSE(BeingDebugged());
  g_reader_answer = 77;  // A debugger attached.
  EXPECT_TRUE(BeingDebugged());
}

TEST(DebuggerTest, NotDebuggedUnderTheTestRunner) {
  // No fake here, so this fails when the test binary itself runs under a debugger.
  EXPECT_FALSE(BeingDebugged());
}

TEST(DebuggerTest, ParsesTheTracerPidField) {
  struct Case {
    const char* status;
    int expected;
  };
  // 12345678901 is above 2147483647, the largest 32-bit int, and 12a ends in a letter; both must
  // give -1, not a partial number.
  const Case kCases[] = {
      {"Name:\tx\nTracerPid:\t0\nUid:\t0\n", 0},
      {"Name:\tx\nTracerPid:\t1234\nUid:\t0\n", 1234},
      {"TracerPid:\t99", 99},
      {"Name:\tx\nUid:\t0\n", -1},
      {"Name:\tx\nTracerPid:\t\nUid:\t0\n", -1},
      {"Name:\tx\nTracerPid:\t12a\n", -1},
      {"Name:\tx\nTracerPid:\t12345678901\n", -1},
      {"Name:\tNotTracerPid:\t5\n", -1},
      {"", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(internal::ParseTracerPid(c.status, strlen(c.status)), c.expected);
  }
}

TEST(DebuggerDeathTest, BreakDebuggerEndsTheProcess) {
  EXPECT_DEATH(BreakDebugger(), "");
}

}  // namespace
}  // namespace debug
}  // namespace mav_base
