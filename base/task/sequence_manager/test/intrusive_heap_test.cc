/*
 * Checks the heap's order and the handles through which owners find their elements again. Each
 * node points at an owner outside the heap, and the heap reports every move of a node through
 * SetHeapHandle, so an owner's handle must equal the node's present index. The helpers compare
 * both after each kind of change: insert, pop, erase, replace and clear.
 */
#include "base/task/sequence_manager/intrusive_heap.h"

#include <algorithm>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace mav_base {
namespace intrusive_heap_test {
namespace {

// An owner that keeps its heap position, as the work queues and task queues
// do.
struct Owner {
  HeapHandle handle;
};

// The handle lives in the owner, not in the node, because nodes are moved about inside the heap
// while the owner stays put. The owner must therefore outlive its node and keep its address.
struct Node {
  int key;
  Owner* owner;

  bool operator<(const Node& other) const { return key < other.key; }
  void SetHeapHandle(HeapHandle h) { owner->handle = h; }
  void ClearHeapHandle() { owner->handle = HeapHandle(); }
};

void ExpectHandlesMatch(const IntrusiveHeap<Node>& heap) {
  for (size_t i = 0; i < heap.size(); ++i) {
    ASSERT_TRUE(heap.at(i).owner->handle.IsValid());
    EXPECT_EQ(heap.at(i).owner->handle.index(), i);
  }
}

// In the array form of a binary heap the parent of index i is at (i - 1) / 2, so 3 and 4 both have
// parent 1. Equal keys are allowed.
void ExpectHeapOrder(const IntrusiveHeap<Node>& heap) {
  for (size_t i = 1; i < heap.size(); ++i)
    EXPECT_LE(heap.at((i - 1) / 2).key, heap.at(i).key);
}

TEST(IntrusiveHeapTest, PopsInKeyOrderAndClearsHandles) {
  std::vector<Owner> owners(32);
  IntrusiveHeap<Node> heap;
  std::vector<int> keys(owners.size());
  // As 17 and 32 share no factor, this yields each key from 0 to 31 once, out of order: 0, 17, 2,
  // 19 and so on.
  for (size_t i = 0; i < keys.size(); ++i)
    keys[i] = static_cast<int>((i * 17) % 32);
  for (size_t i = 0; i < owners.size(); ++i)
    heap.insert({keys[i], &owners[i]});
  ExpectHandlesMatch(heap);
  for (int expected = 0; expected < 32; ++expected) {
    ASSERT_FALSE(heap.empty());
    EXPECT_EQ(heap.top().key, expected);
    // Read before the pop, which removes the node that holds the pointer.
    Owner* owner = heap.top().owner;
    heap.pop();
    EXPECT_FALSE(owner->handle.IsValid());
    ExpectHandlesMatch(heap);
  }
  EXPECT_TRUE(heap.empty());
}

TEST(IntrusiveHeapTest, EraseAnywhereKeepsOrderAndHandles) {
  // The fixed seed makes the shuffles the same on each run.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<Owner> owners(40);
    IntrusiveHeap<Node> heap;
    std::vector<int> keys(owners.size());
    for (size_t i = 0; i < keys.size(); ++i)
      keys[i] = static_cast<int>(i);
    std::shuffle(keys.begin(), keys.end(), random);
    for (size_t i = 0; i < owners.size(); ++i)
      heap.insert({keys[i], &owners[i]});
    // Erase half the owners through their handles.
    for (size_t i = 0; i < owners.size(); i += 2) {
      heap.erase(owners[i].handle);
      EXPECT_FALSE(owners[i].handle.IsValid());
      ExpectHandlesMatch(heap);
      ExpectHeapOrder(heap);
    }
    EXPECT_EQ(heap.size(), owners.size() / 2);
  }
}

TEST(IntrusiveHeapTest, ReplaceMovesTheElementUpOrDown) {
  struct Case {
    int new_key;
  };
  // The other keys are 0 to 90 in steps of ten without the replaced 50: -5 is below them all, 3
  // falls between 0 and 10, 21 between 20 and 30, and 100 is above 90.
  const Case kCases[] = {{-5}, {3}, {100}, {21}};
  for (const Case& c : kCases) {
    std::vector<Owner> owners(10);
    IntrusiveHeap<Node> heap;
    for (size_t i = 0; i < owners.size(); ++i)
      heap.insert({static_cast<int>(i) * 10, &owners[i]});
    heap.Replace(owners[5].handle, {c.new_key, &owners[5]});
    ExpectHandlesMatch(heap);
    ExpectHeapOrder(heap);
    EXPECT_EQ(heap.at(owners[5].handle).key, c.new_key);
  }
}

TEST(IntrusiveHeapTest, ReplaceTopSinksTheNewTop) {
  std::vector<Owner> owners(8);
  IntrusiveHeap<Node> heap;
  for (size_t i = 0; i < owners.size(); ++i)
    heap.insert({static_cast<int>(i), &owners[i]});
  // The old top had key 0, so 1 is the least key left and 50 must end below it.
  heap.ReplaceTop({50, &owners[0]});
  EXPECT_EQ(heap.top().key, 1);
  ExpectHandlesMatch(heap);
  ExpectHeapOrder(heap);
}

TEST(IntrusiveHeapTest, ClearInvalidatesEveryHandle) {
  std::vector<Owner> owners(5);
  IntrusiveHeap<Node> heap;
  for (size_t i = 0; i < owners.size(); ++i)
    heap.insert({static_cast<int>(i), &owners[i]});
  heap.clear();
  for (const Owner& owner : owners)
    EXPECT_FALSE(owner.handle.IsValid());
}

}  // namespace
}  // namespace intrusive_heap_test
}  // namespace mav_base
