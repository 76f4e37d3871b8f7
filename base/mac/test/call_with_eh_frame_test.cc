#include "base/mac/call_with_eh_frame.h"

#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include <gtest/gtest.h>

namespace mav_base {
namespace mac {
namespace {

TEST(CallWithEHFrameTest, RunsTheBlockAndReturns) {
  int runs = 0;
  CallWithEHFrame([&runs] { ++runs; });
  const auto increment = [&runs] { runs += 10; };
  CallWithEHFrame(increment);
  EXPECT_EQ(runs, 11);
}

TEST(CallWithEHFrameTest, ExceptionsCaughtInsideTheBlockStayThere) {
  bool caught = false;
  CallWithEHFrame([&caught] {
    try {
      throw std::runtime_error("inner");
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  EXPECT_TRUE(caught);
}

TEST(CallWithEHFrameTest, PersonalityEndsTheSearchPhase) {
  EXPECT_EQ(CxxPersonalityRoutine(1, _UA_SEARCH_PHASE, 0, nullptr, nullptr),
            _URC_END_OF_STACK);
}

// Leaving the scope would end the child with status 0, which the death
// test does not accept: it passes only if nothing was unwound.
struct ExitOnUnwind {
  ~ExitOnUnwind() { _exit(0); }
};

__attribute__((noinline)) void ThrowWithLocal() {
  ExitOnUnwind local;
  throw std::runtime_error("escaped");
}

TEST(CallWithEHFrameDeathTest, EscapingExceptionTerminatesAtTheThrow) {
  EXPECT_EXIT(
      {
        try {
          CallWithEHFrame([] { ThrowWithLocal(); });
        } catch (...) {
          _exit(0);
        }
      },
      testing::KilledBySignal(SIGABRT), "terminate called");
}

}  // namespace
}  // namespace mac
}  // namespace mav_base
