/*
 * Checks what the bind functions accept as functor, receiver and argument, and how long the
 * objects they bind stay alive. Small targets at the top give each binding something to call, and
 * two of the types add to an atomic owned by the test when they are destroyed. The lifetime tests
 * bind, let go of their own references, then run or reset the callbacks and read that counter. The
 * weak receiver tests look at whether a call was skipped instead, through the receiver's recorded
 * values.
 */
#include "base/functional/bind.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"

namespace mav_base {
namespace bind_test {
namespace {

int Add(int a, int b) {
  return a + b;
}

int AddNoexcept(int a, int b) noexcept {
  return a + b;
}

class Adder {
 public:
  int Add(int a, int b) { return offset_ + a + b; }
  int AddConst(int a, int b) const { return offset_ + a + b; }
  void Record(int value) { last_ = value; }
  int Bump() { return ++bumps_; }

  int last() const { return last_; }
  int bumps() const { return bumps_; }

  WeakPtr<Adder> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }
  void Invalidate() { weak_factory_.InvalidateWeakPtrs(); }

 private:
  // Stays 0, so the methods return the plain sum; reading it still makes the result depend on a
  // valid receiver.
  int offset_ = 0;
  int last_ = 0;
  int bumps_ = 0;
  // Declared last, so it is destroyed first and weak pointers are invalidated before the other
  // fields go.
  WeakPtrFactory<Adder> weak_factory_{this};
};

struct AddFunctor {
  int operator()(int a, int b) const { return a + b; }
};

// Counts destructions from any thread.
class Counted : public RefCountedThreadSafe<Counted> {
 public:
  explicit Counted(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  int Get() const { return 5; }

 private:
  // The destructor is private, so the object can't be put on the stack or deleted directly; the
  // last released reference destroys it.
  friend class RefCountedThreadSafe<Counted>;
  ~Counted() { destroyed_->fetch_add(1); }

  std::atomic<int>* destroyed_;
};

// Has no reference count: its one owner deletes it. The counter then tells an object still alive
// (0) from one deleted once (1).
struct OwnedObject {
  explicit OwnedObject(std::atomic<int>* destroyed) : destroyed(destroyed) {}
  ~OwnedObject() { destroyed->fetch_add(1); }
  int Value() const { return 9; }
  std::atomic<int>* destroyed;
};

// The -1 for null can't be mistaken for the 5 that Get() returns.
int TakeRaw(Counted* counted) {
  return counted ? counted->Get() : -1;
}

// True when something besides the parameter itself holds a reference, as the callback's state does
// while it passes a copy.
bool TakeRef(scoped_refptr<Counted> counted) {
  return counted && !counted->HasOneRef();
}

int ReadOwned(OwnedObject* object) {
  return object->Value();
}

TEST(BindTest, BindsEveryKindOfFunctor) {
  Adder adder;
  int captured = 1;
  struct Case {
    const char* name;
    RepeatingCallback<int(int)> cb;
    int expected;  // for the argument 2
  };
  // Each row binds all but the last argument and gets 2 at the call. The lambda row adds its
  // capture: 1 + 7 + 2 = 10. The last row binds a method with no receiver first, then adds the
  // receiver and 10: 0 + 10 + 2 = 12.
  const Case kCases[] = {
      {"function", BindRepeating(&Add, 3), 5},
      {"function by name", BindRepeating(Add, 4), 6},
      {"noexcept function", BindRepeating(&AddNoexcept, 5), 7},
      {"method, unretained", BindRepeating(&Adder::Add, Unretained(&adder), 1),
       3},
      {"method, raw pointer", BindRepeating(&Adder::Add, &adder, 2), 4},
      {"const method", BindRepeating(&Adder::AddConst, &adder, 6), 8},
      {"capturing lambda",
       BindRepeating([captured](int a, int b) { return captured + a + b; }, 7),
       10},
      {"function object", BindRepeating(AddFunctor(), 8), 10},
      {"callback with more arguments", BindRepeating(BindRepeating(&Add), 9),
       11},
      {"unbound receiver",
       BindRepeating(BindRepeating(&Adder::Add), &adder, 10), 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.cb.is_null());
    EXPECT_EQ(c.cb.Run(2), c.expected);
    // The second run must give the same result, since a repeating callback keeps its bound
    // arguments.
    EXPECT_EQ(c.cb.Run(2), c.expected);
  }
}

TEST(BindTest, OnceFunctorsAndArgumentsAreMovedIntoTheCall) {
  // A unique_ptr can't be copied, so this compiles only if the argument is moved both into the
  // state and out of it into the call.
  auto number = std::make_unique<int>(4);
  OnceCallback<int()> owning = BindOnce(
      [](std::unique_ptr<int> n) { return *n * 2; }, std::move(number));
  EXPECT_EQ(std::move(owning).Run(), 8);

  // A move-only lambda, called as an rvalue.
  auto moved_capture = std::make_unique<std::string>("abc");
  OnceCallback<size_t()> mutable_lambda =
      BindOnce([s = std::move(moved_capture)]() mutable { return s->size(); });
  EXPECT_EQ(std::move(mutable_lambda).Run(), 3U);

  // The bound 1 fills `a`, and the move-only argument given to Run() passes through to `b`: 1 + 2
  // = 3.
  OnceCallback<int(std::unique_ptr<int>)> unbound =
      BindOnce([](int a, std::unique_ptr<int> b) { return a + *b; }, 1);
  EXPECT_EQ(std::move(unbound).Run(std::make_unique<int>(2)), 3);

  // A callback as a bound argument is moved into the call.
  int done_runs = 0;
  OnceClosure with_done =
      BindOnce([](OnceClosure done) { std::move(done).Run(); },
               BindOnce([](int* runs) { ++*runs; }, &done_runs));
  std::move(with_done).Run();
  EXPECT_EQ(done_runs, 1);

  // A once callback bound as the functor of another.
  OnceCallback<int(int)> inner =
      BindOnce([](std::unique_ptr<int> a, int b) { return *a + b; },
               std::make_unique<int>(10));
  // Binding 5 to the remaining parameter leaves nothing to pass: 10 + 5 = 15. The move hands the
  // inner state over, so `inner` is null from here on.
  OnceCallback<int()> outer = BindOnce(std::move(inner), 5);
  EXPECT_TRUE(inner.is_null());
  EXPECT_EQ(std::move(outer).Run(), 15);
}

TEST(BindTest, ArgumentsAreCopiedWhenBound) {
  std::string text = "before";
  // The state holds its own string, so the lambda's reference refers to that copy and the later
  // assignment to `text` isn't seen.
  RepeatingCallback<std::string()> cb =
      BindRepeating([](const std::string& s) { return s; }, text);
  text = "after";
  EXPECT_EQ(cb.Run(), "before");
}

TEST(BindTest, IgnoreResultDropsTheResult) {
  Adder adder;
  // Bump() returns an int, which a closure can't. The result is dropped but the call still
  // happens, as the count of 1 shows.
  OnceClosure bump = BindOnce(IgnoreResult(&Adder::Bump), &adder);
  std::move(bump).Run();
  RepeatingCallback<void(int)> add = BindRepeating(IgnoreResult(&Add), 1);
  add.Run(2);
  EXPECT_EQ(adder.bumps(), 1);
}

TEST(BindTest, RetainedReceiversLiveUntilTheCallbackGoes) {
  struct Case {
    const char* name;
    bool run_it;
  };
  const Case kCases[] = {{"run", true}, {"dropped unrun", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> destroyed{0};
    auto counted = MakeRefCounted<Counted>(&destroyed);
    OnceCallback<int()> by_ref = BindOnce(&Counted::Get, counted);
    auto shared = std::make_shared<Adder>();
    std::weak_ptr<Adder> shared_watch = shared;
    OnceClosure by_shared = BindOnce(&Adder::Record, shared, 3);

    // From here the callbacks hold the only references, so the objects' lifetime depends on them
    // alone.
    counted = nullptr;
    shared.reset();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_FALSE(shared_watch.expired());

    // Both ways out must release the receivers: running a once callback consumes its state, and
    // Reset() drops the state without a call.
    if (c.run_it) {
      EXPECT_EQ(std::move(by_ref).Run(), 5);
      std::move(by_shared).Run();
    } else {
      by_ref.Reset();
      by_shared.Reset();
    }
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(shared_watch.expired());
  }
}

TEST(BindTest, ScopedRefptrArgumentFitsItsParameter) {
  std::atomic<int> destroyed{0};
  auto counted = MakeRefCounted<Counted>(&destroyed);
  // The same object is bound three times: to a raw pointer parameter, to a scoped_refptr
  // parameter, and through RetainedRef to a raw pointer parameter.
  RepeatingCallback<int()> raw = BindRepeating(&TakeRaw, counted);
  RepeatingCallback<bool()> ref = BindRepeating(&TakeRef, counted);
  RepeatingCallback<int()> retained =
      BindRepeating(&TakeRaw, RetainedRef(counted));
  counted = nullptr;
  EXPECT_EQ(raw.Run(), 5);
  EXPECT_TRUE(ref.Run());
  EXPECT_EQ(retained.Run(), 5);
  raw.Reset();
  ref.Reset();
  // `retained` still holds its reference, so the object goes only with the last of the three
  // callbacks.
  EXPECT_EQ(destroyed.load(), 0);
  retained.Reset();
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(BindTest, WeakReceiverCallsAreSkippedOnceItIsGone) {
  // kInvalidated leaves the object alive but cuts its weak pointers; kNeverSet binds a weak
  // pointer that never had an object. Both must behave like a destroyed receiver.
  enum class Gone { kNo, kInvalidated, kDestroyed, kNeverSet };
  struct Case {
    const char* name;
    Gone gone;
    bool rebind;  // bind the callback again with one more argument
  };
  const Case kCases[] = {
      {"alive", Gone::kNo, false},
      {"alive, rebound", Gone::kNo, true},
      {"invalidated", Gone::kInvalidated, false},
      {"invalidated, rebound", Gone::kInvalidated, true},
      {"destroyed", Gone::kDestroyed, false},
      {"destroyed, rebound", Gone::kDestroyed, true},
      {"null pointer", Gone::kNeverSet, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto adder = std::make_unique<Adder>();
    WeakPtr<Adder> weak =
        c.gone == Gone::kNeverSet ? WeakPtr<Adder>() : adder->GetWeakPtr();
    OnceClosure once;
    RepeatingClosure repeating;
    if (c.rebind) {
      // The outer callback binds only the 11; the weak receiver sits in the inner one. Asking the
      // outer whether it is cancelled must therefore reach the inner.
      once = BindOnce(BindOnce(&Adder::Record, weak), 11);
      repeating = BindRepeating(BindRepeating(&Adder::Record, weak), 11);
    } else {
      once = BindOnce(&Adder::Record, weak, 11);
      repeating = BindRepeating(&Adder::Record, weak, 11);
    }
    Adder* raw = adder.get();
    if (c.gone == Gone::kInvalidated)
      adder->Invalidate();
    if (c.gone == Gone::kDestroyed)
      adder.reset();

    const bool alive = c.gone == Gone::kNo;
    // Asked before the runs, because running `once` consumes it and leaves it null.
    EXPECT_EQ(once.IsCancelled(), !alive);
    EXPECT_EQ(once.MaybeValid(), alive);
    EXPECT_EQ(repeating.IsCancelled(), !alive);
    EXPECT_EQ(repeating.MaybeValid(), alive);
    // Runs do nothing when the receiver is gone; with ASan a call on the
    // destroyed object would be reported.
    repeating.Run();
    std::move(once).Run();
    // Guards the use of `raw`, which dangles once the adder is destroyed. An adder that is merely
    // invalidated can still be read and must show 0, its value before any call.
    if (adder) {
      EXPECT_EQ(raw->last(), alive ? 11 : 0);
    }
  }
}

TEST(BindTest, WeakReceiverMayIgnoreAResult) {
  Adder adder;
  // A skipped call has no result to hand back, so the int from Bump() is dropped to make the
  // callback void.
  OnceClosure cb = BindOnce(IgnoreResult(&Adder::Bump), adder.GetWeakPtr());
  adder.Invalidate();
  EXPECT_TRUE(cb.IsCancelled());
  std::move(cb).Run();
  EXPECT_EQ(adder.bumps(), 0);
}

TEST(BindTest, OwnedObjectDiesWithTheLastCopy) {
  struct Case {
    const char* name;
    int runs;
  };
  const Case kCases[] = {{"never run", 0}, {"run twice", 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> destroyed{0};
    RepeatingCallback<int()> cb =
        BindRepeating(&ReadOwned, Owned(new OwnedObject(&destroyed)));
    // The copy shares the state and with it the one owned object, so resetting `cb` alone destroys
    // nothing.
    RepeatingCallback<int()> copy = cb;
    for (int i = 0; i < c.runs; ++i)
      EXPECT_EQ(copy.Run(), 9);
    cb.Reset();
    EXPECT_EQ(destroyed.load(), 0);
    copy.Reset();
    EXPECT_EQ(destroyed.load(), 1);
  }

  std::atomic<int> destroyed{0};
  OnceCallback<int()> once =
      BindOnce(&ReadOwned, Owned(std::make_unique<OwnedObject>(&destroyed)));
  // The object must live until its value has been read; the run then releases the state, so the
  // counter is 1 right after.
  EXPECT_EQ(std::move(once).Run(), 9);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(BindTest, BoundObjectsDieOnceWhenCopiesDropOnManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> owned_destroyed{0};
    std::atomic<int> ref_destroyed{0};
    std::atomic<int> retained_destroyed{0};
    RepeatingCallback<int()> cb = BindRepeating(
        [](OwnedObject* owned, scoped_refptr<Counted> ref, Counted* retained) {
          return owned->Value() + ref->Get() + retained->Get();
        },
        Owned(new OwnedObject(&owned_destroyed)),
        MakeRefCounted<Counted>(&ref_destroyed),
        RetainedRef(MakeRefCounted<Counted>(&retained_destroyed)));

    // The threads spin on this flag until all have been started, so their runs and drops overlap
    // as much as possible; the rounds repeat the attempt.
    std::atomic<bool> go{false};
    std::atomic<int> sum{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread's copy is made here on the starting thread, so the threads share only the
      // bound state, not a callback object.
      threads.emplace_back([copy = cb, &go, &sum]() mutable {
        while (!go.load()) {
        }
        sum.fetch_add(copy.Run());
        copy.Reset();
      });
    }
    // Dropped before the threads are let go, so the last reference is released on one of them.
    cb.Reset();
    go.store(true);
    for (auto& thread : threads)
      thread.join();
    // Each run returns 9 + 5 + 5 = 19, so eight threads add up to 152.
    EXPECT_EQ(sum.load(), kThreads * 19);
    EXPECT_EQ(owned_destroyed.load(), 1);
    EXPECT_EQ(ref_destroyed.load(), 1);
    EXPECT_EQ(retained_destroyed.load(), 1);
  }
}

// A null functor must not be hidden inside a callback that looks runnable: callers can still find
// it with is_null().
TEST(BindTest, BindingANullCallbackGivesANullCallback) {
  EXPECT_TRUE(BindOnce(OnceCallback<void(int)>(), 1).is_null());
  EXPECT_TRUE(BindRepeating(RepeatingCallback<void(int)>(), 1).is_null());
}

}  // namespace
}  // namespace bind_test
}  // namespace mav_base
