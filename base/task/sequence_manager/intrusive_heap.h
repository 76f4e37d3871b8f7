// IntrusiveHeap: a binary min-heap whose elements know where they are. Each
// placement of an element tells it its index (T::SetHeapHandle) and each
// removal clears it (T::ClearHeapHandle), so that the owner of a heap entry
// can change or remove it in logarithmic time without searching. `Compare`
// says which of two elements belongs above the other. Used by the work queue
// sets and the time domains (and later the pool's queues); single-threaded,
// owned by its container.
#ifndef BASE_TASK_SEQUENCE_MANAGER_INTRUSIVE_HEAP_H_
#define BASE_TASK_SEQUENCE_MANAGER_INTRUSIVE_HEAP_H_

#include <stddef.h>

#include <functional>
#include <utility>
#include <vector>

#include "base/containers/heap_handle.h"
#include "base/logging.h"

namespace mav_base {

template <typename T, typename Compare = std::less<T>>
class IntrusiveHeap {
 public:
  static constexpr size_t kInitialCapacity = 4;

  IntrusiveHeap() { nodes_.reserve(kInitialCapacity); }
  IntrusiveHeap(const IntrusiveHeap&) = delete;
  IntrusiveHeap& operator=(const IntrusiveHeap&) = delete;
  ~IntrusiveHeap() { clear(); }

  bool empty() const { return nodes_.empty(); }
  size_t size() const { return nodes_.size(); }

  const T& top() const {
    CHECK(!empty());
    return nodes_[0];
  }
  const T& at(size_t index) const {
    CHECK_LT(index, nodes_.size());
    return nodes_[index];
  }
  const T& at(HeapHandle handle) const { return at(handle.index()); }

  void insert(T value) {
    nodes_.push_back(std::move(value));
    const size_t hole = nodes_.size() - 1;
    T moving = std::move(nodes_[hole]);
    Place(MoveHoleUp(hole, moving), std::move(moving));
  }

  void erase(size_t index) {
    CHECK_LT(index, nodes_.size());
    nodes_[index].ClearHeapHandle();
    const size_t last = nodes_.size() - 1;
    if (index != last) {
      nodes_[last].ClearHeapHandle();
      T last_value = std::move(nodes_[last]);
      // Keys are unique, so sinking the hole all the way and refilling it
      // from below keeps the order.
      size_t hole = MoveHoleDownToLeaf(index, last);
      hole = MoveHoleUp(hole, last_value);
      Place(hole, std::move(last_value));
    }
    nodes_.pop_back();
  }
  void erase(HeapHandle handle) { erase(handle.index()); }

  void pop() { erase(size_t{0}); }

  // Puts `value` where the element at `index` was, then restores the order.
  void Replace(size_t index, T value) {
    CHECK_LT(index, nodes_.size());
    nodes_[index].ClearHeapHandle();
    size_t hole;
    if (compare_(value, nodes_[index]))
      hole = MoveHoleUp(index, value);
    else
      hole = MoveHoleDown(index, value);
    Place(hole, std::move(value));
  }
  void Replace(HeapHandle handle, T value) {
    Replace(handle.index(), std::move(value));
  }

  void ReplaceTop(T value) {
    CHECK(!empty());
    nodes_[0].ClearHeapHandle();
    const size_t hole = MoveHoleDown(0, value);
    Place(hole, std::move(value));
  }

  void clear() {
    for (T& node : nodes_)
      node.ClearHeapHandle();
    nodes_.clear();
  }

 private:
  static size_t Parent(size_t index) { return (index - 1) / 2; }
  static size_t LeftChild(size_t index) { return 2 * index + 1; }

  void Place(size_t index, T&& value) {
    nodes_[index] = std::move(value);
    nodes_[index].SetHeapHandle(HeapHandle(index));
  }

  // Moves the hole towards the root while `value` belongs above its parent;
  // returns where the hole ends.
  size_t MoveHoleUp(size_t hole, const T& value) {
    while (hole > 0 && compare_(value, nodes_[Parent(hole)])) {
      const size_t parent = Parent(hole);
      Place(hole, std::move(nodes_[parent]));
      hole = parent;
    }
    return hole;
  }

  // Moves the hole down, always into the smaller child, until `value`
  // belongs above both children.
  size_t MoveHoleDown(size_t hole, const T& value) {
    const size_t count = nodes_.size();
    while (true) {
      const size_t left = LeftChild(hole);
      if (left >= count)
        return hole;
      const size_t right = left + 1;
      const size_t child =
          (right < count && compare_(nodes_[right], nodes_[left])) ? right
                                                                   : left;
      if (!compare_(nodes_[child], value))
        return hole;
      Place(hole, std::move(nodes_[child]));
      hole = child;
    }
  }

  // Moves the hole down to a leaf of the first `count` nodes, always into
  // the smaller child.
  size_t MoveHoleDownToLeaf(size_t hole, size_t count) {
    while (true) {
      const size_t left = LeftChild(hole);
      if (left >= count)
        return hole;
      const size_t right = left + 1;
      const size_t child =
          (right < count && compare_(nodes_[right], nodes_[left])) ? right
                                                                   : left;
      Place(hole, std::move(nodes_[child]));
      hole = child;
    }
  }

  std::vector<T> nodes_;
  [[no_unique_address]] Compare compare_;
};

}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_INTRUSIVE_HEAP_H_
