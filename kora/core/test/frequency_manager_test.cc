/*
 * Checks the per-operation call limiter: which calls it admits, what a refused caller is told, and
 * that racing threads get one admission between them. Apart from the singleton test, each case
 * builds its own limiter on a hand-driven clock, so windows are tested to the millisecond without
 * sleeping and no state passes from one case to the next. Recording callbacks keep what the
 * limiter reports.
 */
#include "kora/core/frequency_manager.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kora/telemetry/zy_logger.h"
#include "testing/simple_test_tick_clock.h"

namespace kora {
namespace {

// Keeps every report instead of the last one, so a refusal delivered twice shows up as a second
// entry in codes.
class RecordingCallback : public IZyCallback {
 public:
  void OnSuccess() override { ++successes; }
  void OnError(KoraError code, const char* message) override {
    codes.push_back(code);
    texts.push_back(message);
  }
  int successes = 0;
  std::vector<int> codes;
  std::vector<std::string> texts;
};

// The same for the value-callback type that login uses, which isOverLimit has to accept as well.
class RecordingLoginCallback : public IZyValueCallback<KoraLoginInfo> {
 public:
  void OnSuccess(const KoraLoginInfo&) override {}
  void OnError(KoraError code, const char* message) override {
    codes.push_back(code);
    texts.push_back(message);
  }
  std::vector<int> codes;
  std::vector<std::string> texts;
};

// Refusals and unknown names are reported through the telemetry, which the
// tests flush and take down after each case.
class FrequencyManagerTest : public ::testing::Test {
 protected:
  void TearDown() override { ZyLogger::destroyInstance(); }
};

// One step: at `at_ms` from the start, ask for `name` (or close its window).
struct Step {
  // True closes the window through removeLimitByName instead of asking; refused is then not read.
  bool close;
  const char* name;
  // Counted from the start of the scenario, not from the previous step.
  int64_t at_ms;
  bool refused;
};

struct Scenario {
  const char* title;
  std::vector<Step> steps;
};

// A window runs from the last admitted call and ends exactly at its interval. genTestTokenByUser
// admitted at 1999 is refused at 4998, after 2999 ms, and admitted at 4999, after 3000. For
// logout, a refusal at 700 that restarted the window would leave only 200 ms by 900, and that call
// would fail.
TEST_F(FrequencyManagerTest, WindowTable) {
  const Scenario kScenarios[] = {
      {"second call within its window is refused",
       {{false, "call", 0, false}, {false, "call", 500, true}}},
      {"closed window admits at once",
       {{false, "call", 0, false},
        {true, "call", 100, false},
        {false, "call", 500, false}}},
      {"login admitted again after its interval while still running",
       {{false, "login", 0, false},
        {false, "login", 2999, true},
        {false, "login", 3000, false},
        {false, "login", 3100, true}}},
      {"a refusal does not restart the window",
       {{false, "logout", 0, false},
        {false, "logout", 700, true},
        {false, "logout", 900, false}}},
      {"every first call is admitted",
       {{false, "login", 0, false},
        {false, "checkLogin", 0, false},
        {false, "logout", 0, false},
        {false, "call", 0, false},
        {false, "genTestTokenByUser", 0, false}}},
      {"operations have their own windows",
       {{false, "checkLogin", 0, false},
        {false, "checkLogin", 1999, true},
        {false, "genTestTokenByUser", 1999, false},
        {false, "checkLogin", 2000, false},
        {false, "genTestTokenByUser", 4998, true},
        {false, "genTestTokenByUser", 4999, false}}},
      {"names outside the table are always admitted",
       {{false, "dial", 0, false},
        {false, "dial", 1, false},
        {true, "dial", 2, false},
        {false, "Call", 3, false}}},
  };
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.title);
    // A new clock and limiter for each scenario, so no window stays open from the one before.
    mav_base::SimpleTestTickClock clock;
    const mav_base::TimeTicks start = clock.NowTicks();
    FrequencyManager limiter(&clock);
    for (const Step& step : s.steps) {
      SCOPED_TRACE(std::string(step.name) + "@" + std::to_string(step.at_ms));
      clock.SetNowTicks(start +
                        mav_base::TimeDelta::FromMilliseconds(step.at_ms));
      if (step.close) {
        limiter.removeLimitByName(step.name);
        continue;
      }
      RecordingCallback callback;
      EXPECT_EQ(limiter.isOverLimit(step.name, true, &callback), step.refused);
      if (step.refused) {
        // ASSERT rather than EXPECT: it ends the test when nothing was recorded, before texts[0]
        // below reads an empty vector.
        ASSERT_EQ(callback.codes, std::vector<int>{-10006});
        EXPECT_EQ(callback.texts[0], std::string("Function ") + step.name +
                                         " call exceeds frequency limit");
      } else {
        EXPECT_TRUE(callback.codes.empty());
      }
      // The limiter reports refusals only; an admitted call leaves success to the operation
      // itself.
      EXPECT_EQ(callback.successes, 0);
    }
  }
}

TEST_F(FrequencyManagerTest, RefusalReachesTheLoginCallbackOrNone) {
  mav_base::SimpleTestTickClock clock;
  FrequencyManager limiter(&clock);
  RecordingLoginCallback login;
  EXPECT_FALSE(limiter.isOverLimit("login", true, &login));
  EXPECT_TRUE(limiter.isOverLimit("login", true, &login));
  EXPECT_EQ(login.codes, std::vector<int>{-10006});
  EXPECT_EQ(login.texts[0], "Function login call exceeds frequency limit");
  // The clock has not moved, so the window is still open and the refusal must stand with nobody to
  // tell. The casts give the null a type, one for each kind of callback.
  EXPECT_TRUE(limiter.isOverLimit(
      "login", true, static_cast<IZyValueCallback<KoraLoginInfo>*>(nullptr)));
  EXPECT_TRUE(
      limiter.isOverLimit("login", true, static_cast<IZyCallback*>(nullptr)));
}

TEST_F(FrequencyManagerTest, UnarmedCallsLeaveTheWindowClosed) {
  mav_base::SimpleTestTickClock clock;
  FrequencyManager limiter(&clock);
  // With false as second argument a call is checked but opens no window. Had the first one opened
  // it, the second, at the same instant, would be refused.
  EXPECT_FALSE(
      limiter.isOverLimit("call", false, static_cast<IZyCallback*>(nullptr)));
  EXPECT_FALSE(
      limiter.isOverLimit("call", false, static_cast<IZyCallback*>(nullptr)));
}

TEST_F(FrequencyManagerTest, RacingThreadsAdmitOne) {
  for (const char* name :
       {"login", "checkLogin", "logout", "call", "genTestTokenByUser"}) {
    SCOPED_TRACE(name);
    mav_base::SimpleTestTickClock clock;
    FrequencyManager limiter(&clock);
    // Each thread counts itself in and spins until all 8 are there, so that the calls overlap as
    // far as possible. The clock stands still, so no window can expire: a second admission could
    // only come from checking and opening the window in separate steps.
    std::atomic<int> ready{0};
    std::atomic<int> admitted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        // One callback per thread, because RecordingCallback has no lock of its own.
        RecordingCallback callback;
        ++ready;
        while (ready.load() < 8)
          std::this_thread::yield();
        if (!limiter.isOverLimit(name, true, &callback))
          ++admitted;
      });
    }
    // Joined inside the loop, as the threads refer to this round's limiter, counters and name.
    for (std::thread& t : threads)
      t.join();
    EXPECT_EQ(admitted.load(), 1);
  }
}

TEST_F(FrequencyManagerTest, ProcessWideInstanceIsOne) {
  // Windows are shared across the process only if every caller gets the same object.
  EXPECT_EQ(FrequencyManager::getInstance(), FrequencyManager::getInstance());
}

}  // namespace
}  // namespace kora
