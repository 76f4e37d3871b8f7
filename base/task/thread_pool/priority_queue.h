// PriorityQueue: the task sources of a thread group (or of a single-thread
// delegate) that have work and no worker, highest priority first and, among
// equal priorities, the one whose first task was queued earliest. Entries
// whose keys tie come out in no set order. Each source keeps its own place
// in the heap, so it can be re-keyed or removed without a search.
//
// No lock of its own: the owner's lock guards it. Lock order: a source's
// lock (an open transaction) before the owner's.
#ifndef BASE_TASK_THREAD_POOL_PRIORITY_QUEUE_H_
#define BASE_TASK_THREAD_POOL_PRIORITY_QUEUE_H_

#include <stddef.h>

#include <array>
#include <memory>

#include "base/containers/heap_handle.h"
#include "base/task/sequence_manager/intrusive_heap.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/sequence_sort_key.h"
#include "base/task/thread_pool/task_source.h"

namespace mav_base {
namespace internal {

// One heap entry: a registered source and the key it was queued with. The
// heap tells the source its place.
class TaskSourceAndSortKey {
 public:
  TaskSourceAndSortKey();
  TaskSourceAndSortKey(RegisteredTaskSource task_source,
                       const SequenceSortKey& sort_key);
  TaskSourceAndSortKey(TaskSourceAndSortKey&& other);
  TaskSourceAndSortKey& operator=(TaskSourceAndSortKey&& other);
  TaskSourceAndSortKey(const TaskSourceAndSortKey&) = delete;
  TaskSourceAndSortKey& operator=(const TaskSourceAndSortKey&) = delete;
  ~TaskSourceAndSortKey();

  // Called by the heap.
  void SetHeapHandle(const HeapHandle& handle);
  void ClearHeapHandle();

  // Takes the source out of the entry; its place becomes invalid.
  RegisteredTaskSource take_task_source();

  const RegisteredTaskSource& task_source() const { return task_source_; }
  const SequenceSortKey& sort_key() const { return sort_key_; }

 private:
  RegisteredTaskSource task_source_;
  SequenceSortKey sort_key_;
};

class PriorityQueue {
 public:
  PriorityQueue();
  PriorityQueue(const PriorityQueue&) = delete;
  PriorityQueue& operator=(const PriorityQueue&) = delete;
  // Takes over `other`'s entries, counters and flush flag; `other` is left
  // empty. Entries already here stay.
  PriorityQueue& operator=(PriorityQueue&& other);
  // With flush-on-destroy set, every queued source's tasks are destroyed
  // unrun first (through its clear task); the registrations end either way.
  ~PriorityQueue();

  // Queues the source with the key read through the transaction.
  void Push(TransactionWithRegisteredTaskSource transaction_with_task_source);

  // The top entry; the queue must not be empty.
  const SequenceSortKey& PeekSortKey() const;
  const RegisteredTaskSource& PeekTaskSource() const;

  // Removes the top entry and returns its source; the queue must not be
  // empty.
  RegisteredTaskSource PopTaskSource();

  // Removes `task_source` if this queue holds it; otherwise returns an
  // empty registration and changes nothing.
  RegisteredTaskSource RemoveTaskSource(const TaskSource& task_source);

  // Re-keys the transaction's source if this queue holds it.
  void UpdateSortKey(const TaskSource::Transaction& transaction);

  bool IsEmpty() const;
  size_t Size() const;
  // The queued sources of `priority`.
  size_t GetNumTaskSourcesWithPriority(TaskPriority priority) const;

  void EnableFlushTaskSourcesOnDestroyForTesting();

 private:
  // The entry that precedes or ties the other belongs above it.
  struct Compare {
    bool operator()(const TaskSourceAndSortKey& a,
                    const TaskSourceAndSortKey& b) const {
      return a.sort_key() <= b.sort_key();
    }
  };
  using Heap = IntrusiveHeap<TaskSourceAndSortKey, Compare>;

  static constexpr size_t kNumPriorities =
      static_cast<size_t>(TaskPriority::HIGHEST) + 1;

  void IncrementNumTaskSourcesForPriority(TaskPriority priority);
  void DecrementNumTaskSourcesForPriority(TaskPriority priority);
  // Whether `task_source` is the entry at its own heap handle here.
  bool Holds(const TaskSource& task_source) const;

  // Owned through a pointer so that a whole queue can be handed over; the
  // entries' places (indices) stay valid.
  std::unique_ptr<Heap> container_;
  std::array<size_t, kNumPriorities> num_task_sources_per_priority_ = {};
  bool is_flush_task_sources_on_destroy_enabled_ = false;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_PRIORITY_QUEUE_H_
