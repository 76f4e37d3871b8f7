#include "base/task/sequenced_task_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/memory/ref_counted.h"
#include "base/threading/platform_thread.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace sequenced_task_runner_test {
namespace {

class Tracked {
 public:
  Tracked(bool* deleted, PlatformThreadId* deleted_on)
      : deleted_(deleted), deleted_on_(deleted_on) {}
  ~Tracked() {
    *deleted_ = true;
    *deleted_on_ = PlatformThread::CurrentId();
  }

 private:
  bool* const deleted_;
  PlatformThreadId* const deleted_on_;
};

class CountedTracked : public RefCountedThreadSafe<CountedTracked> {
 public:
  CountedTracked(bool* deleted, PlatformThreadId* deleted_on)
      : tracked_(deleted, deleted_on) {}

 private:
  friend class RefCountedThreadSafe<CountedTracked>;
  ~CountedTracked() = default;

  Tracked tracked_;
};

TEST(SequencedTaskRunnerTest, DeleteSoonDeletesWhenTheNonNestableTaskRuns) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  struct Case {
    const char* name;
    bool as_unique_ptr;
  } const kCases[] = {{"raw pointer", false}, {"unique_ptr", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool deleted = false;
    PlatformThreadId deleted_on = 0;
    auto* object = new Tracked(&deleted, &deleted_on);
    if (c.as_unique_ptr)
      EXPECT_TRUE(
          runner->DeleteSoon(FROM_HERE, std::unique_ptr<Tracked>(object)));
    else
      EXPECT_TRUE(runner->DeleteSoon(FROM_HERE, object));
    EXPECT_FALSE(deleted);

    std::deque<PendingTask> tasks = runner->TakePendingTasks();
    ASSERT_EQ(1u, tasks.size());
    EXPECT_EQ(Nestable::kNonNestable, tasks.front().nestable);
    std::move(tasks.front().task).Run();
    EXPECT_TRUE(deleted);
  }
}

TEST(SequencedTaskRunnerTest, DeleteSoonFromOtherThreadDeletesOnRunnerThread) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  bool deleted = false;
  PlatformThreadId deleted_on = 0;
  bool posted = false;
  std::thread other([&] {
    posted = runner->DeleteSoon(
        FROM_HERE, std::make_unique<Tracked>(&deleted, &deleted_on));
  });
  other.join();
  ASSERT_TRUE(posted);
  EXPECT_FALSE(deleted);
  runner->RunPendingTasks();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(PlatformThread::CurrentId(), deleted_on);
}

TEST(SequencedTaskRunnerTest, ReleaseSoonDropsTheReferenceWhenTaskRuns) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  struct Case {
    const char* name;
    bool keep_another_reference;
  } const kCases[] = {{"last reference", false}, {"shared", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool deleted = false;
    PlatformThreadId deleted_on = 0;
    auto object = MakeRefCounted<CountedTracked>(&deleted, &deleted_on);
    scoped_refptr<CountedTracked> kept;
    if (c.keep_another_reference)
      kept = object;

    EXPECT_TRUE(runner->ReleaseSoon(FROM_HERE, std::move(object)));
    EXPECT_EQ(nullptr, object.get());
    EXPECT_FALSE(deleted);
    if (kept) {
      EXPECT_FALSE(kept->HasOneRef());
    }

    runner->RunPendingTasks();
    EXPECT_EQ(!c.keep_another_reference, deleted);
    if (kept) {
      EXPECT_TRUE(kept->HasOneRef());
    }
  }
}

}  // namespace
}  // namespace sequenced_task_runner_test
}  // namespace mav_base
