/*
 * Checks that a critical closure holds one background task from its creation until its bound
 * arguments are gone, whether the closure is run, dropped unrun or outlived by its task. The tests
 * put the fake provider on the stack before they make the closure, so that it sees the begin and
 * still exists when the closure goes.
 */
#include "base/critical_closure.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/ios/test/fake_background_task_provider.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace critical_closure_test {
namespace {

// Notes its destruction in the provider's log.
class Witness {
 public:
  explicit Witness(test::FakeBackgroundTaskProvider* provider)
      : provider_(provider) {}
  ~Witness() { provider_->Note("argument destroyed"); }

 private:
  // Not owned; the provider must outlive the closure that holds this object.
  test::FakeBackgroundTaskProvider* const provider_;
};

TEST(CriticalClosureTest, RunsTheClosureAndEndsAfterItsArgumentsAreGone) {
  test::FakeBackgroundTaskProvider provider;
  bool ran = false;
  OnceClosure closure = MakeCriticalClosure(
      BindOnce([](bool* ran, std::unique_ptr<Witness>) { *ran = true; }, &ran,
               std::make_unique<Witness>(&provider)));
  EXPECT_EQ(1, provider.begins());
  EXPECT_EQ(0, provider.ends());

  std::move(closure).Run();
  // Dropped explicitly, so that nothing the closure could still hold is alive when the log is
  // read.
  closure = OnceClosure();
  EXPECT_TRUE(ran);
  EXPECT_EQ(
      (std::vector<std::string>{"begin 1", "argument destroyed", "end 1"}),
      provider.log());
}

TEST(CriticalClosureTest, DestroyedUnrunStillEndsItsTask) {
  test::FakeBackgroundTaskProvider provider;
  bool ran = false;
  {
    // The inner scope destroys the closure before the checks below.
    OnceClosure closure = MakeCriticalClosure(
        BindOnce([](bool* ran, std::unique_ptr<Witness>) { *ran = true; }, &ran,
                 std::make_unique<Witness>(&provider)));
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(
      (std::vector<std::string>{"begin 1", "argument destroyed", "end 1"}),
      provider.log());
}

TEST(CriticalClosureTest, ExpiredTaskIsNotEndedAgain) {
  test::FakeBackgroundTaskProvider provider;
  OnceClosure closure = MakeCriticalClosure(DoNothing());
  // Task 1 is the first one begun, the "begin 1" of the logs above.
  ASSERT_TRUE(provider.Expire(1));
  std::move(closure).Run();
  closure = OnceClosure();
  EXPECT_EQ(1, provider.ends());
  EXPECT_EQ(0, provider.unknown_ends());
}

}  // namespace
}  // namespace critical_closure_test
}  // namespace mav_base
