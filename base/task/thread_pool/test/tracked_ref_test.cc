/*
 * Counts the live references to an object and checks that its destructor waits for them. The small
 * class below owns a factory that hands out references to it. One test walks the count through
 * copies and moves on one thread. The other two destroy the object on one thread while another
 * holds a reference.
 */
#include "base/task/thread_pool/tracked_ref.h"

#include <memory>
#include <thread>
#include <utility>

#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace {

class ObjectWithTrackedRefs {
 public:
  ObjectWithTrackedRefs() : tracked_ref_factory_(this) {}
  ObjectWithTrackedRefs(const ObjectWithTrackedRefs&) = delete;
  ObjectWithTrackedRefs& operator=(const ObjectWithTrackedRefs&) = delete;

  TrackedRef<ObjectWithTrackedRefs> GetTrackedRef() {
    return tracked_ref_factory_.GetTrackedRef();
  }
  int32_t NumLiveRefs() const {
    return tracked_ref_factory_.NumLiveTrackedRefsForTesting();
  }

  int value = 42;

 private:
  // Declared last, so it is destroyed first: whatever its destructor waits for can still read
  // `value`.
  TrackedRefFactory<ObjectWithTrackedRefs> tracked_ref_factory_;
};

TEST(TrackedRefTest, CopiesAndMovesKeepTheCountRight) {
  ObjectWithTrackedRefs obj;
  // The count starts at 1 with no reference handed out, so each expected number below is the
  // handed-out references plus one.
  EXPECT_EQ(1, obj.NumLiveRefs());
  {
    TrackedRef<ObjectWithTrackedRefs> ref = obj.GetTrackedRef();
    EXPECT_EQ(2, obj.NumLiveRefs());
    EXPECT_EQ(42, ref->value);
    TrackedRef<ObjectWithTrackedRefs> copy(ref);
    EXPECT_EQ(3, obj.NumLiveRefs());
    TrackedRef<ObjectWithTrackedRefs> moved(std::move(copy));
    EXPECT_EQ(3, obj.NumLiveRefs());
    EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(&obj, moved.get());
    // Assignment gives up the reference `moved` held and counts a new one: 3 - 1 + 1 = 3.
    moved = ref;
    EXPECT_EQ(3, obj.NumLiveRefs());
    // Here `ref` hands its own count over, so only the one `moved` held before is lost: 3 - 1 = 2.
    moved = std::move(ref);
    EXPECT_EQ(2, obj.NumLiveRefs());
  }
  EXPECT_EQ(1, obj.NumLiveRefs());
}

TEST(TrackedRefTest, DestructionWaitsForOutstandingRefs) {
  auto obj = std::make_unique<ObjectWithTrackedRefs>();
  auto ref =
      std::make_unique<TrackedRef<ObjectWithTrackedRefs>>(obj->GetTrackedRef());

  WaitableEvent destroyed;
  std::thread destroyer([&obj, &destroyed] {
    obj.reset();
    destroyed.Signal();
  });
  // The destroyer is blocked for as long as the reference lives.
  EXPECT_FALSE(destroyed.TimedWait(TimeDelta::FromMilliseconds(50)));
  // Reads through the reference, since the destroyer thread is busy changing `obj` itself.
  EXPECT_EQ(42, (*ref)->value);
  ref.reset();
  EXPECT_TRUE(destroyed.TimedWait(TimeDelta::FromSeconds(10)));
  destroyer.join();
}

TEST(TrackedRefTest, LastRefReleasedOnAnotherThreadUnblocksDestruction) {
  auto obj = std::make_unique<ObjectWithTrackedRefs>();
  WaitableEvent release;
  std::thread holder(
      [&release](TrackedRef<ObjectWithTrackedRefs> ref) {
        release.Wait();
        // `ref` goes when the lambda returns.
      },
      obj->GetTrackedRef());
  // Must come before the reset: the holder keeps its reference until this signal, so the reset
  // would otherwise wait forever.
  release.Signal();
  obj.reset();
  holder.join();
  EXPECT_FALSE(obj);
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
