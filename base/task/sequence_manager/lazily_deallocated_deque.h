// LazilyDeallocatedDeque: the store of the task queues' incoming and work
// queues. A chain of rings: growth appends a ring and never moves elements,
// and memory is given back only from explicit MaybeShrinkQueue() calls, at
// most once per five seconds, so that a queue that empties and refills on
// every pass keeps its rings. Owned by its queue and used on the owner's
// terms (the owner locks where several threads reach it), except Publish(),
// which any thread may call for its claim.
//
// Design note: this is the tuned part of posting a task.
// - What. A push may be split: ClaimBack() takes the back slot under the
//   owner's lock, and the posting thread moves the task in with Publish()
//   after it has released the lock. Reading an element (front, back, an
//   iterator, a pop, clear, WaitForPublished) waits until it is published;
//   a consumer that works through the elements in order waits only when it
//   reaches one still being written, and usually not at all. The owner's
//   lock is taken through ScopedClaimLock, which tries a contended lock a
//   few times, with pauses, before it blocks.
// - Why. A slot's cache lines were last written by the thread that ran the
//   task before, and fetching them takes longer than everything else a
//   post does under the lock; inside the lock, every other poster waited
//   for that transfer too. Split, the lock covers the numbering and the
//   claim, a few dozen instructions: far less than a blocked thread costs
//   the one that wakes it, hence the short spin before blocking. Guarded
//   by bench/pump_bench BM_ThreadPost with pump 3 and 8 producers against
//   BM_BareQueuePost (target: no slower): writing the task under the lock
//   made it about 20% slower, and a lock that blocks at once about 7%.
//   BM_ThreadRoundTrip with pump 3 must stay within 1.2 times
//   BM_BareEventfdEpollRoundTrip meanwhile.
// - Waiting. Nothing spins while it holds a lock, and every spin ends in a
//   block. A publisher needs no lock between its claim and its store, so
//   a reader that finds its element unpublished looks again a bounded
//   number of times, with a pause between looks (zy_shim::SpinPause), and
//   then sleeps on the slot's state word (a futex) until Publish() wakes
//   it: a reader of any priority leaves the processor to a preempted
//   publisher. The owner never reads an element while it holds its lock:
//   under the lock it only claims, counts and swaps, and MaybeShrinkQueue()
//   leaves a deque with an open claim as it is.
#ifndef BASE_TASK_SEQUENCE_MANAGER_LAZILY_DEALLOCATED_DEQUE_H_
#define BASE_TASK_SEQUENCE_MANAGER_LAZILY_DEALLOCATED_DEQUE_H_

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "shims/cpu/spin_pause.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

// A slot's publication state, shared by every element type.
class SlotPublication {
 public:
  enum State : uint32_t {
    // Free, or claimed and still being written.
    kUnpublished = 0,
    kPublished = 1,
    // Claimed, with the reader asleep until it is published.
    kAwaited = 2,
  };

  // The reader's side, once it found the slot unpublished: a bounded spin,
  // then sleep until `state` is kPublished.
  static void Wait(std::atomic<uint32_t>& state);
  // The publisher's side, when its store found kAwaited.
  static void WakeReader(std::atomic<uint32_t>& state);
};

template <typename T, TimeTicks (*now_source)() = TimeTicks::Now>
class LazilyDeallocatedDeque {
 public:
  // Shrinking below this many slots is never worth it.
  static constexpr size_t kMinimumRingSize = 4;
  // A shrink must give back at least this many slots.
  static constexpr size_t kReclaimThreshold = 16;
  static constexpr TimeDelta kMinimumShrinkInterval =
      TimeDelta::FromMicroseconds(5000000);

  LazilyDeallocatedDeque() = default;
  LazilyDeallocatedDeque(const LazilyDeallocatedDeque&) = delete;
  LazilyDeallocatedDeque& operator=(const LazilyDeallocatedDeque&) = delete;
  ~LazilyDeallocatedDeque() { clear(); }

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

  size_t capacity() const {
    size_t total = 0;
    for (const Ring* ring = head_.get(); ring; ring = ring->next_.get())
      total += ring->capacity();
    return total;
  }

  void clear() {
    // Freed one ring at a time, so that a long chain does not recurse.
    while (head_)
      head_ = std::move(head_->next_);
    tail_ = nullptr;
    size_ = 0;
  }

  // By reference: the owner pushes under a lock, and a by-value parameter
  // would add a move and a destruction to it.
  void push_back(T&& t) {
    PrepareBackSlot();
    tail_->push_back(std::move(t));
    ++size_;
    max_size_ = std::max(max_size_, size_);
  }

  void push_back(const T& t) requires std::is_copy_constructible_v<T> {
    push_back(T(t));
  }

  void push_front(T&& t) {
    if (!head_) {
      head_ = std::make_unique<Ring>(kMinimumRingSize);
      tail_ = head_.get();
    }
    if (head_->IsFull()) {
      auto new_head = std::make_unique<Ring>(kMinimumRingSize);
      new_head->next_ = std::move(head_);
      head_ = std::move(new_head);
    }
    head_->push_front(std::move(t));
    ++size_;
    max_size_ = std::max(max_size_, size_);
  }

  void push_front(const T& t) requires std::is_copy_constructible_v<T> {
    push_front(T(t));
  }

  // A non-empty deque has a head and a tail ring. Forced inline, like
  // pop_front: a queue's owner calls them for every element.
  [[gnu::always_inline]] T& front() {
    CHECK(!empty());
    return head_->front();
  }
  [[gnu::always_inline]] const T& front() const {
    CHECK(!empty());
    return head_->front();
  }

  T& back() {
    CHECK(!empty());
    return tail_->back();
  }
  const T& back() const {
    CHECK(!empty());
    return tail_->back();
  }

  // Holds the owner's lock around a claim (a posting thread) or a swap (the
  // owner): a contended lock is tried a few times, with growing pauses,
  // before the holder blocks. A poster tries only a little, since a holder
  // that has not let go within a few microseconds has been preempted and a
  // spinning thread would keep the processor from it; the owner, which
  // takes the lock once for a whole batch and competes with every poster
  // for it, tries longer: while it sleeps, no task runs.
  class ScopedClaimLock {
   public:
    enum class Holder { kPoster, kOwner };

    ScopedClaimLock(Lock& lock, Holder holder) : lock_(lock) {
      const int attempts = holder == Holder::kPoster ? 8 : 16;
      const int max_pauses = holder == Holder::kPoster ? 8 : 64;
      int pauses = 1;
      for (int attempt = 0; attempt < attempts; ++attempt) {
        if (lock_.Try())
          return;
        for (int i = 0; i < pauses; ++i)
          zy_shim::SpinPause();
        pauses = std::min(pauses * 2, max_pauses);
      }
      lock_.Acquire();
    }
    ScopedClaimLock(const ScopedClaimLock&) = delete;
    ScopedClaimLock& operator=(const ScopedClaimLock&) = delete;
    ~ScopedClaimLock() { lock_.Release(); }

   private:
    Lock& lock_;
  };

  // A slot claimed by ClaimBack(), to be filled by Publish().
  class Claim {
   public:
    Claim() = default;

   private:
    friend class LazilyDeallocatedDeque;
    explicit Claim(void* slot) : slot_(slot) {}
    void* slot_ = nullptr;
  };

  // Takes the back slot without constructing it. The element counts (size,
  // empty) at once; reading it waits until it is published.
  Claim ClaimBack() {
    PrepareBackSlot();
    Claim claim(tail_->ClaimBack());
    ++size_;
    max_size_ = std::max(max_size_, size_);
    return claim;
  }

  // Any thread, without the owner's lock: constructs the claimed element and
  // makes it readable, waking the owner if it waits for it.
  static void Publish(Claim claim, T&& t) {
    CHECK(claim.slot_);
    Slot* slot = static_cast<Slot*>(claim.slot_);
    new (&slot->value) T(std::move(t));
    if (slot->state.exchange(SlotPublication::kPublished,
                             std::memory_order_release) ==
        SlotPublication::kAwaited) {
      SlotPublication::WakeReader(slot->state);
    }
  }

  // Waits until every claimed element has been published. Not under a lock.
  void WaitForPublished() const {
    for (const Ring* ring = head_.get(); ring; ring = ring->next_.get())
      ring->WaitForPublished();
  }

  // Whether every claimed element has been published; does not wait.
  bool IsPublished() const {
    for (const Ring* ring = head_.get(); ring; ring = ring->next_.get()) {
      if (!ring->IsPublished())
        return false;
    }
    return true;
  }

  [[gnu::always_inline]] void pop_front() {
    CHECK(!empty());
    head_->pop_front();
    if (head_->empty() && head_->next_)
      head_ = std::move(head_->next_);
    --size_;
  }

  void swap(LazilyDeallocatedDeque& other) {
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
    std::swap(size_, other.size_);
    std::swap(max_size_, other.max_size_);
    std::swap(next_resize_time_, other.next_resize_time_);
    std::swap(resize_time_passed_, other.resize_time_passed_);
  }

  // Gives memory back when the deque has been much larger than it needed to
  // be since the last call. Never waits: with a claim still open the shrink
  // is left to a later call.
  void MaybeShrinkQueue() {
    if (!tail_)
      return;
    // The clock is read only while a shrink may still be too recent: once
    // it has been seen at or after the next shrink time it stays there (the
    // time only moves when a shrink happens), and queues that empty on
    // every pass need no clock reading for it.
    if (!resize_time_passed_) {
      if (now_source() < next_resize_time_)
        return;
      resize_time_passed_ = true;
    }
    const size_t target = std::max(max_size_ + 1, kMinimumRingSize);
    if (target + kReclaimThreshold >= capacity()) {
      max_size_ = size_;
      return;
    }
    if (!IsPublished())
      return;
    max_size_ = size_;
    SetCapacity(target);
    next_resize_time_ = now_source() + kMinimumShrinkInterval;
    resize_time_passed_ = false;
  }

  // Replaces all rings by one of `new_capacity` slots (it holds one element
  // fewer), keeping the elements in order; waits for open claims.
  void SetCapacity(size_t new_capacity) {
    CHECK_GT(new_capacity, size_);
    WaitForPublished();
    auto new_ring = std::make_unique<Ring>(new_capacity);
    while (head_) {
      while (!head_->empty()) {
        new_ring->push_back(std::move(head_->front()));
        head_->pop_front();
      }
      head_ = std::move(head_->next_);
    }
    head_ = std::move(new_ring);
    tail_ = head_.get();
  }

  size_t max_size_for_testing() const { return max_size_; }
  size_t ring_count_for_testing() const {
    size_t count = 0;
    for (const Ring* ring = head_.get(); ring; ring = ring->next_.get())
      ++count;
    return count;
  }
  // Capacity of the ring at `index` in the chain, head first.
  size_t ring_capacity_for_testing(size_t index) const {
    const Ring* ring = head_.get();
    while (ring && index--)
      ring = ring->next_.get();
    CHECK(ring);
    return ring->capacity();
  }

 private:
  // An element and its SlotPublication state (only claimed slots are ever
  // unpublished). Large elements get whole lines, so that posting threads
  // that publish neighbouring slots at once do not write the same line.
  struct alignas(sizeof(T) >= 64 ? 64 : alignof(T)) Slot {
    T value;
    std::atomic<uint32_t> state;
  };

  // A circular buffer of `capacity` slots that holds at most capacity - 1
  // elements: empty when front == back, full when the slot after back is
  // front; the first element sits in the slot after front. Aligned: its
  // indices change on every claim, under the owner's lock.
  class alignas(64) Ring {
   public:
    explicit Ring(size_t capacity)
        : capacity_(capacity),
          data_(static_cast<Slot*>(
              ::operator new(sizeof(Slot) * capacity,
                             std::align_val_t(alignof(Slot))))) {
      CHECK_GE(capacity_, 2u);
      // Every free slot reads as unpublished, so that a claim writes
      // nothing into the slot under the owner's lock.
      for (size_t i = 0; i < capacity_; ++i) {
        new (&data_[i].state)
            std::atomic<uint32_t>(SlotPublication::kUnpublished);
      }
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring() {
      while (!empty())
        pop_front();
      ::operator delete(data_, std::align_val_t(alignof(Slot)));
    }

    size_t capacity() const { return capacity_; }
    bool empty() const { return front_index_ == back_index_; }
    bool IsFull() const {
      return CircularIncrement(back_index_) == front_index_;
    }

    void push_back(T&& t) {
      back_index_ = CircularIncrement(back_index_);
      Slot& slot = data_[back_index_];
      new (&slot.value) T(std::move(t));
      slot.state.store(SlotPublication::kPublished, std::memory_order_relaxed);
    }

    // The raw back slot; its element is built by Publish().
    Slot* ClaimBack() {
      back_index_ = CircularIncrement(back_index_);
      return &data_[back_index_];
    }

    void push_front(T&& t) {
      // The slot at front is free by the ring's invariant.
      Slot& slot = data_[front_index_];
      new (&slot.value) T(std::move(t));
      slot.state.store(SlotPublication::kPublished, std::memory_order_relaxed);
      front_index_ = CircularDecrement(front_index_);
    }

    T& front() { return Element(CircularIncrement(front_index_)); }
    const T& front() const { return Element(CircularIncrement(front_index_)); }
    T& back() { return Element(back_index_); }
    const T& back() const { return Element(back_index_); }

    void pop_front() {
      front_index_ = CircularIncrement(front_index_);
      Slot& slot = data_[front_index_];
      WaitForSlot(slot);
      slot.value.~T();
      slot.state.store(SlotPublication::kUnpublished,
                       std::memory_order_relaxed);
    }

    void WaitForPublished() const {
      for (size_t i = front_index_; i != back_index_;) {
        i = CircularIncrement(i);
        WaitForSlot(data_[i]);
      }
    }

    bool IsPublished() const {
      for (size_t i = front_index_; i != back_index_;) {
        i = CircularIncrement(i);
        if (data_[i].state.load(std::memory_order_acquire) !=
            SlotPublication::kPublished) {
          return false;
        }
      }
      return true;
    }

    // The element in slot `index`, once it is published.
    T& Element(size_t index) const {
      Slot& slot = data_[index];
      WaitForSlot(slot);
      return slot.value;
    }

    // Inline for the usual case, an element published long ago.
    static void WaitForSlot(Slot& slot) {
      if (slot.state.load(std::memory_order_acquire) !=
          SlotPublication::kPublished) [[unlikely]] {
        SlotPublication::Wait(slot.state);
      }
    }

    size_t CircularIncrement(size_t index) const {
      ++index;
      return index == capacity_ ? 0 : index;
    }
    size_t CircularDecrement(size_t index) const {
      return index == 0 ? capacity_ - 1 : index - 1;
    }

    // Public to the deque and its iterator; the class itself is private.
    const size_t capacity_;
    size_t front_index_ = 0;
    size_t back_index_ = 0;
    Slot* data_;
    std::unique_ptr<Ring> next_;
  };

 public:
  // Forward iteration from front to back across the rings.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    Iterator() = default;

    reference operator*() const { return ring_->Element(index_); }
    pointer operator->() const { return &ring_->Element(index_); }

    Iterator& operator++() {
      if (index_ == ring_->back_index_) {
        ring_ = ring_->next_.get();
        Settle();
      } else {
        index_ = ring_->CircularIncrement(index_);
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator previous = *this;
      ++*this;
      return previous;
    }

    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.ring_ == b.ring_ && (!a.ring_ || a.index_ == b.index_);
    }

   private:
    friend class LazilyDeallocatedDeque;

    explicit Iterator(Ring* ring) : ring_(ring) { Settle(); }

    // Moves to the first element of the current ring, skipping empty rings.
    void Settle() {
      while (ring_ && ring_->empty())
        ring_ = ring_->next_.get();
      if (ring_)
        index_ = ring_->CircularIncrement(ring_->front_index_);
    }

    Ring* ring_ = nullptr;
    size_t index_ = 0;
  };

  using iterator = Iterator;

  iterator begin() {
    return iterator(head_.get());
  }
  iterator end() {
    return iterator();
  }

 private:
  // Makes sure the tail ring has a free slot at its back.
  void PrepareBackSlot() {
    if (!head_) {
      head_ = std::make_unique<Ring>(kMinimumRingSize);
      tail_ = head_.get();
    }
    if (tail_->IsFull()) {
      const size_t new_capacity = tail_->capacity() + tail_->capacity() / 2 + 2;
      tail_->next_ = std::make_unique<Ring>(new_capacity);
      tail_ = tail_->next_.get();
    }
  }

  std::unique_ptr<Ring> head_;
  Ring* tail_ = nullptr;
  size_t size_ = 0;
  // The largest size since the last shrink decision.
  size_t max_size_ = 0;
  TimeTicks next_resize_time_;
  // The clock has been seen at or after `next_resize_time_`.
  bool resize_time_passed_ = false;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_LAZILY_DEALLOCATED_DEQUE_H_
