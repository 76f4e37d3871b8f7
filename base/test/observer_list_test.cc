/*
 * Runs the same observer list tests over a plain interface and one derived from CheckedObserver,
 * then adds tests for the checked kind alone. Recorder observers append their names to a log
 * shared with the fixture, so a test compares one vector to see who was called and in what order.
 * Their on_observe hooks change or destroy the list in the middle of a walk, which is where most
 * of the rules lie. The observers are locals or owned by the test; the list is handed only
 * pointers to them.
 */
#include "base/observer_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/observer_list_types.h"

namespace mav_base {
namespace {

// Has no CheckedObserver base, which is what makes the list choose the unchecked adapter for it.
class Foo {
 public:
  virtual ~Foo() = default;
  virtual void Observe() = 0;
};

// Something in front of the CheckedObserver base, so that the base sits at
// an offset inside the observer.
class Padding {
 public:
  virtual ~Padding() = default;
  virtual void Unused() {}
  int padding = 0;
};

class CheckedFoo : public Padding, public CheckedObserver {
 public:
  virtual void Observe() = 0;
};

// The typed tests cover both adapters only while these two choices hold. If both interfaces picked
// the same adapter, the second run would prove nothing new.
static_assert(std::is_same_v<internal::DefaultObserverAdapter<Foo>,
                             internal::UncheckedObserverAdapter>);
static_assert(std::is_same_v<internal::DefaultObserverAdapter<CheckedFoo>,
                             internal::CheckedObserverAdapter>);

// Deriving from the template parameter lets one recorder serve both interfaces. The log is
// borrowed and must outlive the recorder's last call.
template <class Interface>
class Recorder : public Interface {
 public:
  Recorder(std::vector<std::string>* log, std::string name)
      : log_(log), name_(std::move(name)) {}

  void Observe() override {
    // The name is logged before the hook runs, so an observer that removes itself or destroys the
    // list still leaves its entry, and nested calls appear after it.
    log_->push_back(name_);
    if (on_observe)
      on_observe();
  }

  std::function<void()> on_observe;

 private:
  std::vector<std::string>* const log_;
  const std::string name_;
};

template <class Interface>
class ObserverListTest : public testing::Test {
 protected:
  using List = ObserverList<Interface>;
  using Observer = Recorder<Interface>;

  // Leaves the log alone, unlike Notify, so a hook can start an inner walk without erasing what
  // the outer one has recorded.
  static void NotifyAll(const List& list) {
    for (auto& observer : list)
      observer.Observe();
  }

  // The log of one notification, cleared first.
  std::vector<std::string> Notify(const List& list) {
    log_.clear();
    NotifyAll(list);
    return log_;
  }

  std::vector<std::string> log_;
};

using ObserverKinds = testing::Types<Foo, CheckedFoo>;
TYPED_TEST_SUITE(ObserverListTest, ObserverKinds);

using Log = std::vector<std::string>;

TYPED_TEST(ObserverListTest, NotifiesInOrderAndKeepsOneEntryPerObserver) {
  typename TestFixture::List list;
  typename TestFixture::Observer a(&this->log_, "a"), b(&this->log_, "b"),
      c(&this->log_, "c");
  EXPECT_TRUE(list.begin() == list.end());

  list.AddObserver(&a);
  list.AddObserver(&b);
  // Adding a second time changes neither the count nor the position; a duplicate entry would log
  // "a", "b", "a".
  list.AddObserver(&a);
  EXPECT_EQ((Log{"a", "b"}), this->Notify(list));

  list.RemoveObserver(&c);  // not there: nothing changes
  EXPECT_EQ((Log{"a", "b"}), this->Notify(list));
  EXPECT_TRUE(list.HasObserver(&a));
  EXPECT_FALSE(list.HasObserver(&c));
  EXPECT_FALSE(list.HasObserver(nullptr));

  list.RemoveObserver(&a);
  EXPECT_EQ((Log{"b"}), this->Notify(list));
  EXPECT_FALSE(list.HasObserver(&a));
}

TYPED_TEST(ObserverListTest, RemovalDuringNotificationLeavesNoGap) {
  typename TestFixture::List list;
  typename TestFixture::Observer a(&this->log_, "a"), b(&this->log_, "b"),
      c(&this->log_, "c"), d(&this->log_, "d");
  list.AddObserver(&a);
  list.AddObserver(&b);
  list.AddObserver(&c);
  list.AddObserver(&d);
  // The walk goes: "a" runs and removes "c", "b" runs and removes itself, the slot of "c" is
  // skipped, and "d" still runs. Erasing entries at once would shift "d" under the iterator.
  b.on_observe = [&] { list.RemoveObserver(&b); };  // itself
  a.on_observe = [&] { list.RemoveObserver(&c); };  // one not reached yet

  EXPECT_EQ((Log{"a", "b", "d"}), this->Notify(list));
  a.on_observe = nullptr;
  EXPECT_EQ((Log{"a", "d"}), this->Notify(list));
  EXPECT_FALSE(list.HasObserver(&b));
  EXPECT_FALSE(list.HasObserver(&c));

  // The removed entries are gone: a new observer goes to the end.
  list.AddObserver(&b);
  EXPECT_EQ((Log{"a", "d", "b"}), this->Notify(list));
}

TYPED_TEST(ObserverListTest, AdditionDuringNotificationFollowsThePolicy) {
  // The policy decides whether a walk already under way reaches an observer added during it. The
  // list holds the newcomer afterwards in either case.
  struct Case {
    ObserverListPolicy policy;
    Log first_notification;
  } const kCases[] = {
      {ObserverListPolicy::ALL, {"a", "b", "new"}},
      {ObserverListPolicy::EXISTING_ONLY, {"a", "b"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    typename TestFixture::List list(c.policy);
    typename TestFixture::Observer a(&this->log_, "a"), b(&this->log_, "b"),
        added(&this->log_, "new");
    list.AddObserver(&a);
    list.AddObserver(&b);
    a.on_observe = [&] { list.AddObserver(&added); };

    EXPECT_EQ(c.first_notification, this->Notify(list));
    // The hook has done its work; the next walk should only show the membership, without another
    // AddObserver call.
    a.on_observe = nullptr;
    EXPECT_EQ((Log{"a", "b", "new"}), this->Notify(list));
  }
}

// An inner iteration that ends must not erase the entries the outer one is
// still walking over: "a" removes itself and then notifies everybody again.
TYPED_TEST(ObserverListTest, NestedIterationCompactsOnlyWhenOutermostEnds) {
  typename TestFixture::List list;
  typename TestFixture::Observer a(&this->log_, "a"), b(&this->log_, "b"),
      c(&this->log_, "c"), d(&this->log_, "d");
  for (auto* observer : {&a, &b, &c, &d})
    list.AddObserver(observer);

  // Lets the hook act once, so a second call to it could not start another nested walk.
  bool nested = false;
  a.on_observe = [&] {
    if (nested)
      return;
    nested = true;
    list.RemoveObserver(&a);
    this->log_.push_back("(");
    TestFixture::NotifyAll(list);
    this->log_.push_back(")");
  };
  // The inner walk no longer sees "a" and logs the other three between the brackets. The outer
  // walk then goes on from the slot of "a" and must find "b", "c" and "d" still in place.
  EXPECT_EQ((Log{"a", "(", "b", "c", "d", ")", "b", "c", "d"}),
            this->Notify(list));
  EXPECT_EQ((Log{"b", "c", "d"}), this->Notify(list));
}

TYPED_TEST(ObserverListTest, CopiedIteratorKeepsTheIterationLive) {
  typename TestFixture::List list;
  typename TestFixture::Observer a(&this->log_, "a"), b(&this->log_, "b");
  list.AddObserver(&a);
  list.AddObserver(&b);

  auto it = list.begin();
  {
    // The copy has a position of its own: advancing it to "b" leaves the first iterator at "a".
    // Its destruction at the end of the block must not count as the end of the whole iteration.
    auto copy = it;
    ++copy;
    EXPECT_EQ(&b, &*copy);
    EXPECT_FALSE(copy == it);
  }
  // One iterator still lives: removal only marks.
  list.RemoveObserver(&a);
  EXPECT_FALSE(list.HasObserver(&a));
  // The iterator stands on an entry that has just been removed, and must still be able to step
  // from it to "b".
  ++it;
  EXPECT_EQ(&b, &*it);
  ++it;
  EXPECT_TRUE(it == list.end());
}

TYPED_TEST(ObserverListTest, DestroyingTheListEndsTheIteration) {
  auto list = std::make_unique<typename TestFixture::List>();
  typename TestFixture::Observer a(&this->log_, "a"), b(&this->log_, "b");
  list->AddObserver(&a);
  list->AddObserver(&b);
  a.on_observe = [&] { list.reset(); };

  // The loop must stop instead of reading the freed list.
  typename TestFixture::List* const raw = list.get();
  // The loop goes through the raw pointer because the hook empties the unique_ptr. "b" is still
  // alive here, yet it is not called, since its list is gone after the first step.
  for (auto& observer : *raw)
    observer.Observe();
  EXPECT_EQ((Log{"a"}), this->log_);
}

// Counts calls instead of logging them, so it needs no log and can be created and destroyed on its
// own.
class CheckedRecorder : public CheckedFoo {
 public:
  void Observe() override { ++calls; }
  int calls = 0;
};

TEST(CheckedObserverListTest, ObserverRemovedBeforeDeathIsNotReached) {
  ObserverList<CheckedFoo> list;
  CheckedRecorder stays;
  auto leaves = std::make_unique<CheckedRecorder>();
  list.AddObserver(leaves.get());
  list.AddObserver(&stays);
  // Removal has to come before the reset. A checked observer that dies while still listed is fatal
  // when the walk reaches it, as the death test below shows.
  list.RemoveObserver(leaves.get());
  leaves.reset();

  for (auto& observer : list)
    observer.Observe();
  EXPECT_EQ(1, stays.calls);
}

// The whole scenario sits inside EXPECT_DEATH, so it runs in the child process and the parent
// never holds a list with a dead observer. The walk passes "first" and fails at the entry whose
// weak pointer was invalidated.
TEST(CheckedObserverListDeathTest, ObserverDestroyedInTheListIsFatal) {
  EXPECT_DEATH(
      {
        ObserverList<CheckedFoo> list;
        CheckedRecorder first;
        auto dies = std::make_unique<CheckedRecorder>();
        list.AddObserver(&first);
        list.AddObserver(dies.get());
        dies.reset();
        for (auto& observer : list)
          observer.Observe();
      },
      "Check failed: !weak_ptr_\\.WasInvalidated\\(\\)");
}

}  // namespace
}  // namespace mav_base
