#include "base/memory/ref_counted.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace ref_counted_test {
namespace {

class Counted : public RefCounted<Counted> {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}

 private:
  friend class RefCounted<Counted>;
  ~Counted() { ++*destroyed_; }

  int* destroyed_;
};

class SharedCounted : public RefCountedThreadSafe<SharedCounted> {
 public:
  explicit SharedCounted(std::atomic<int>* destroyed) : destroyed_(destroyed) {}

 private:
  friend class RefCountedThreadSafe<SharedCounted>;
  ~SharedCounted() { destroyed_->fetch_add(1); }

  std::atomic<int>* destroyed_;
};

// Traits that hand the object to a hook instead of deleting it, as task
// runners do.
class Hooked;
struct HookedTraits {
  static void Destruct(const Hooked* hooked);
};

class Hooked : public RefCountedThreadSafe<Hooked, HookedTraits> {
 public:
  int destruct_calls = 0;
};

void HookedTraits::Destruct(const Hooked* hooked) {
  ++const_cast<Hooked*>(hooked)->destruct_calls;
}

// Exposes the checked increment of an adopting class.
class Adopting : public subtle::RefCountedThreadSafeBase {
 public:
  explicit Adopting(bool start_from_one)
      : subtle::RefCountedThreadSafeBase(subtle::kStartRefCountFromZeroTag) {
    if (start_from_one)
      AddRef();
  }
  using subtle::RefCountedThreadSafeBase::AddRefWithCheck;
  using subtle::RefCountedThreadSafeBase::Release;
};

// Exposes the plain count's primitives.
class Plain : public subtle::RefCountedBase {
 public:
  Plain() : subtle::RefCountedBase(subtle::kStartRefCountFromZeroTag) {}
  using subtle::RefCountedBase::AddRef;
  using subtle::RefCountedBase::Release;
};

TEST(RefCountedTest, LastReleaseDestroysOnce) {
  int destroyed = 0;
  {
    scoped_refptr<Counted> a = MakeRefCounted<Counted>(&destroyed);
    EXPECT_TRUE(a->HasOneRef());
    scoped_refptr<Counted> b = a;
    EXPECT_FALSE(a->HasOneRef());
    EXPECT_TRUE(a->HasAtLeastOneRef());
    a = nullptr;
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(b->HasOneRef());
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedTest, PlainReleaseReportsTheLastReference) {
  Plain plain;
  plain.AddRef();
  plain.AddRef();
  EXPECT_FALSE(plain.Release());
  EXPECT_TRUE(plain.Release());
}

TEST(RefCountedTest, ThreadSafeReleaseGoesThroughTraits) {
  Hooked hooked;
  hooked.AddRef();
  hooked.AddRef();
  hooked.Release();
  EXPECT_EQ(hooked.destruct_calls, 0);
  hooked.Release();
  EXPECT_EQ(hooked.destruct_calls, 1);
}

TEST(RefCountedTest, CheckedIncrementOfLiveObject) {
  Adopting adopting(/*start_from_one=*/true);
  adopting.AddRefWithCheck();
  EXPECT_FALSE(adopting.HasOneRef());
  EXPECT_FALSE(adopting.Release());
  EXPECT_TRUE(adopting.Release());
}

TEST(RefCountedTest, ThreadSafeCountSurvivesManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kCopiesPerThread = 1000;
  std::atomic<int> destroyed{0};
  scoped_refptr<SharedCounted> object =
      MakeRefCounted<SharedCounted>(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread owns one reference and churns copies of it; whichever
    // thread lets go last destroys the object.
    threads.emplace_back([ref = object]() mutable {
      for (int i = 0; i < kCopiesPerThread; ++i) {
        scoped_refptr<SharedCounted> copy = ref;
        EXPECT_TRUE(copy->HasAtLeastOneRef());
      }
      ref = nullptr;
    });
  }
  object = nullptr;
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCountedTest, RefCountedDataSharesOneValue) {
  auto data = MakeRefCounted<RefCountedData<std::string>>("abc");
  scoped_refptr<RefCountedData<std::string>> other = data;
  other->data += "d";
  EXPECT_EQ(data->data, "abcd");

  auto built =
      MakeRefCounted<RefCountedData<std::string>>(std::in_place, 3, 'x');
  EXPECT_EQ(built->data, "xxx");
  EXPECT_TRUE(MakeRefCounted<RefCountedData<int>>()->data == 0);
}

TEST(RefCountedDeathTest, ReleaseOfUnreferencedObjectIsFatal) {
  Plain plain;
  EXPECT_DEATH(plain.Release(),
               "Check failed: --ref_count_ != "
               "std::numeric_limits<decltype\\(ref_count_\\)>::max\\(\\)");
}

TEST(RefCountedDeathTest, CheckedIncrementOfDeadObjectIsFatal) {
  Adopting adopting(/*start_from_one=*/false);
  EXPECT_DEATH(adopting.AddRefWithCheck(),
               "Check failed: ref_count_.Increment\\(\\) > 0");
}

}  // namespace
}  // namespace ref_counted_test
}  // namespace mav_base
