#include "base/task/sequence_manager/atomic_flag_set.h"

#include <utility>

#include "base/logging.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

AtomicFlagSet::AtomicFlagSet(
    scoped_refptr<AssociatedThreadId> associated_thread)
    : associated_thread_(std::move(associated_thread)) {}

AtomicFlagSet::~AtomicFlagSet() {
  CHECK(!alloc_list_head_);
  CHECK(!partially_free_list_head_);
}

AtomicFlagSet::AtomicFlag::AtomicFlag() = default;

AtomicFlagSet::AtomicFlag::AtomicFlag(AtomicFlagSet* outer,
                                      Group* element,
                                      uint64_t flag_bit)
    : outer_(outer), group_(element), flag_bit_(flag_bit) {}

AtomicFlagSet::AtomicFlag::AtomicFlag(AtomicFlag&& other)
    : outer_(other.outer_), group_(other.group_), flag_bit_(other.flag_bit_) {
  other.outer_ = nullptr;
  other.group_ = nullptr;
  other.flag_bit_ = 0;
}

AtomicFlagSet::AtomicFlag& AtomicFlagSet::AtomicFlag::operator=(
    AtomicFlag&& other) {
  if (this != &other) {
    ReleaseAtomicFlag();
    outer_ = other.outer_;
    group_ = other.group_;
    flag_bit_ = other.flag_bit_;
    other.outer_ = nullptr;
    other.group_ = nullptr;
    other.flag_bit_ = 0;
  }
  return *this;
}

AtomicFlagSet::AtomicFlag::~AtomicFlag() {
  ReleaseAtomicFlag();
}

void AtomicFlagSet::AtomicFlag::SetActive(bool active) {
  DCHECK(group_);
  // Release pairs with the acquire of RunActiveCallbacks, so that what the
  // raising thread wrote before is visible to the callback.
  if (active)
    group_->flags.fetch_or(flag_bit_, std::memory_order_release);
  else
    group_->flags.fetch_and(~flag_bit_, std::memory_order_release);
}

void AtomicFlagSet::AtomicFlag::ReleaseAtomicFlag() {
  if (!group_)
    return;
  SetActive(false);

  // A full group gets a free bit now.
  if (group_->IsFull())
    outer_->AddToPartiallyFreeList(group_);

  const size_t index = Group::IndexOfFlag(flag_bit_);
  group_->flag_callbacks[index] = RepeatingClosure();
  group_->allocated_flags &= ~flag_bit_;

  if (group_->IsEmpty()) {
    outer_->RemoveFromPartiallyFreeList(group_);
    outer_->RemoveFromAllocList(group_);
  }

  outer_ = nullptr;
  group_ = nullptr;
  flag_bit_ = 0;
}

AtomicFlagSet::AtomicFlag AtomicFlagSet::AddFlag(RepeatingClosure callback) {
  if (!partially_free_list_head_) {
    AddToAllocList(std::make_unique<Group>());
    AddToPartiallyFreeList(alloc_list_head_.get());
  }

  Group* group = partially_free_list_head_;
  const size_t index = Group::IndexOfFirstFreeFlag(group->allocated_flags);
  const uint64_t flag_bit = uint64_t{1} << index;
  group->allocated_flags |= flag_bit;
  group->flag_callbacks[index] = std::move(callback);

  if (group->IsFull())
    RemoveFromPartiallyFreeList(group);

  return AtomicFlag(this, group, flag_bit);
}

void AtomicFlagSet::RunRaisedCallbacks() const {
  for (Group* group = alloc_list_head_.get(); group;
       group = group->next.get()) {
    // Most passes find nothing raised: a read leaves the line shared with
    // the posting threads instead of taking it from them.
    if (group->flags.load(std::memory_order_relaxed) == 0)
      continue;
    uint64_t active_flags = group->flags.exchange(0, std::memory_order_acquire);
    while (active_flags) {
      const uint64_t lowest = active_flags & (~active_flags + 1);
      active_flags &= ~lowest;
      const RepeatingClosure& callback =
          group->flag_callbacks[Group::IndexOfFlag(lowest)];
      // A flag released after it was raised leaves no callback behind.
      if (callback)
        callback.Run();
    }
  }
}

size_t AtomicFlagSet::group_count_for_testing() const {
  size_t count = 0;
  for (const Group* group = alloc_list_head_.get(); group;
       group = group->next.get()) {
    ++count;
  }
  return count;
}

AtomicFlagSet::Group::Group() = default;

AtomicFlagSet::Group::~Group() {
  CHECK_EQ(allocated_flags, 0u);
  CHECK(!partially_free_list_prev);
  CHECK(!partially_free_list_next);
}

// static
size_t AtomicFlagSet::Group::IndexOfFirstFreeFlag(uint64_t allocated_flags) {
  CHECK_NE(allocated_flags, kAllFlags);
  return static_cast<size_t>(__builtin_ctzll(~allocated_flags));
}

// static
size_t AtomicFlagSet::Group::IndexOfFlag(uint64_t flag) {
  DCHECK(flag);
  return static_cast<size_t>(__builtin_ctzll(flag));
}

void AtomicFlagSet::AddToAllocList(std::unique_ptr<Group> group) {
  if (alloc_list_head_)
    alloc_list_head_->prev = group.get();
  group->next = std::move(alloc_list_head_);
  alloc_list_head_ = std::move(group);
}

void AtomicFlagSet::RemoveFromAllocList(Group* group) {
  if (group->next)
    group->next->prev = group->prev;
  if (group->prev) {
    // Destroys `group`.
    group->prev->next = std::move(group->next);
  } else {
    alloc_list_head_ = std::move(group->next);
  }
}

void AtomicFlagSet::AddToPartiallyFreeList(Group* group) {
  CHECK_NE(partially_free_list_head_, group);
  CHECK(!group->partially_free_list_prev);
  CHECK(!group->partially_free_list_next);
  if (partially_free_list_head_)
    partially_free_list_head_->partially_free_list_prev = group;
  group->partially_free_list_next = partially_free_list_head_;
  partially_free_list_head_ = group;
}

void AtomicFlagSet::RemoveFromPartiallyFreeList(Group* group) {
  CHECK(partially_free_list_head_);
  // Only a group that is not full is on the list.
  CHECK(partially_free_list_head_ == group || group->partially_free_list_prev);
  if (group->partially_free_list_next) {
    group->partially_free_list_next->partially_free_list_prev =
        group->partially_free_list_prev;
  }
  if (group->partially_free_list_prev) {
    group->partially_free_list_prev->partially_free_list_next =
        group->partially_free_list_next;
  } else {
    partially_free_list_head_ = group->partially_free_list_next;
  }
  group->partially_free_list_prev = nullptr;
  group->partially_free_list_next = nullptr;
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
