// AtomicFlagSet: flags that any thread may raise with one atomic bit
// operation and whose callbacks the owning thread runs later, in bulk. The
// task queues use one each to ask their manager to reload an emptied
// immediate work queue. Flags live in groups of 64; a group is freed when
// its last flag is released. Owned by the sequence manager; AddFlag,
// releasing and RunActiveCallbacks on its thread only, SetActive anywhere.
#ifndef BASE_TASK_SEQUENCE_MANAGER_ATOMIC_FLAG_SET_H_
#define BASE_TASK_SEQUENCE_MANAGER_ATOMIC_FLAG_SET_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <atomic>
#include <memory>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequence_manager/associated_thread_id.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

class AtomicFlagSet {
 private:
  struct Group;

 public:
  explicit AtomicFlagSet(scoped_refptr<AssociatedThreadId> associated_thread);
  AtomicFlagSet(const AtomicFlagSet&) = delete;
  AtomicFlagSet& operator=(const AtomicFlagSet&) = delete;
  // Every flag must have been released.
  ~AtomicFlagSet();

  // One bit of a group. Move-only; releasing (or destroying) it frees the
  // bit. An empty flag does nothing.
  class AtomicFlag {
   public:
    AtomicFlag();
    AtomicFlag(AtomicFlag&& other);
    AtomicFlag& operator=(AtomicFlag&& other);
    AtomicFlag(const AtomicFlag&) = delete;
    AtomicFlag& operator=(const AtomicFlag&) = delete;
    ~AtomicFlag();

    // Any thread.
    void SetActive(bool active);

    // The owning thread only.
    void ReleaseAtomicFlag();

    bool empty() const { return !group_; }

   private:
    friend class AtomicFlagSet;
    AtomicFlag(AtomicFlagSet* outer, Group* element, uint64_t flag_bit);

    AtomicFlagSet* outer_ = nullptr;
    Group* group_ = nullptr;
    uint64_t flag_bit_ = 0;
  };

  // `callback` runs on the owning thread from RunActiveCallbacks whenever the
  // flag was raised since the last pass.
  AtomicFlag AddFlag(RepeatingClosure callback);

  // Clears every raised flag and runs its callback, lowest bit first within
  // each group. A flag raised meanwhile is kept for the next pass. Inline
  // for the usual case of every selection: one group, nothing raised.
  void RunActiveCallbacks() const {
    const Group* head = alloc_list_head_.get();
    if (head && !head->next &&
        head->flags.load(std::memory_order_relaxed) == 0) {
      return;
    }
    RunRaisedCallbacks();
  }

  size_t group_count_for_testing() const;

 private:
  struct Group {
    static constexpr size_t kNumFlags = 64;
    static constexpr uint64_t kAllFlags = ~uint64_t{0};

    Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    ~Group();

    bool IsFull() const { return allocated_flags == kAllFlags; }
    bool IsEmpty() const { return allocated_flags == 0; }
    static size_t IndexOfFirstFreeFlag(uint64_t allocated_flags);
    static size_t IndexOfFlag(uint64_t flag);

    std::atomic<uint64_t> flags{0};
    uint64_t allocated_flags = 0;
    std::array<RepeatingClosure, kNumFlags> flag_callbacks;
    std::unique_ptr<Group> next;
    Group* prev = nullptr;
    Group* partially_free_list_prev = nullptr;
    Group* partially_free_list_next = nullptr;
  };

  void RunRaisedCallbacks() const;
  void AddToAllocList(std::unique_ptr<Group> element);
  void RemoveFromAllocList(Group* element);
  void AddToPartiallyFreeList(Group* element);
  void RemoveFromPartiallyFreeList(Group* element);

  const scoped_refptr<AssociatedThreadId> associated_thread_;
  std::unique_ptr<Group> alloc_list_head_;
  Group* partially_free_list_head_ = nullptr;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_ATOMIC_FLAG_SET_H_
