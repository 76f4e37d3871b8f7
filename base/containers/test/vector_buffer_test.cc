#include "base/containers/vector_buffer.h"

#include <stdint.h>

#include <limits>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace internal {
namespace vector_buffer_test {
namespace {

// Records constructions, moves and destructions in order.
class Tracked {
 public:
  Tracked(std::vector<std::string>* log, int id) : log_(log), id_(id) {}
  Tracked(Tracked&& other) : log_(other.log_), id_(other.id_) {
    log_->push_back("move " + std::to_string(id_));
  }
  ~Tracked() { log_->push_back("destroy " + std::to_string(id_)); }
  int id() const { return id_; }

 private:
  std::vector<std::string>* log_;
  int id_;
};

TEST(VectorBufferTest, MoveRangeMovesThenDestroysEachSourceElement) {
  std::vector<std::string> log;
  VectorBuffer<Tracked> from(3);
  VectorBuffer<Tracked> to(3);
  for (int i = 0; i < 3; ++i)
    new (from.begin() + i) Tracked(&log, i);

  VectorBuffer<Tracked>::MoveRange(from.begin(), from.end(), to.begin());
  EXPECT_EQ(log,
            (std::vector<std::string>{"move 0", "destroy 0", "move 1",
                                      "destroy 1", "move 2", "destroy 2"}));
  EXPECT_EQ(to[2].id(), 2);

  log.clear();
  to.DestructRange(to.begin(), to.end());
  EXPECT_EQ(log,
            (std::vector<std::string>{"destroy 0", "destroy 1", "destroy 2"}));
}

TEST(VectorBufferTest, TriviallyCopyableElementsAreMovedByBytes) {
  VectorBuffer<uint32_t> from(4);
  VectorBuffer<uint32_t> to(4);
  for (uint32_t i = 0; i < 4; ++i)
    from[i] = 0xabcd0000u + i;
  VectorBuffer<uint32_t>::MoveRange(from.begin() + 1, from.end(), to.begin());
  EXPECT_EQ(to[0], 0xabcd0001u);
  EXPECT_EQ(to[2], 0xabcd0003u);
  // An empty range moves nothing, wherever it points.
  VectorBuffer<uint32_t>::MoveRange(from.begin(), from.begin(), from.begin());
}

TEST(VectorBufferTest, MovingTheBufferTransfersTheStorage) {
  VectorBuffer<int> a(5);
  int* const storage = a.begin();
  VectorBuffer<int> b(std::move(a));
  EXPECT_EQ(b.begin(), storage);
  EXPECT_EQ(b.capacity(), 5u);
  EXPECT_EQ(a.capacity(), 0u);  // NOLINT: checking the moved-from state
  EXPECT_EQ(a.begin(), nullptr);

  VectorBuffer<int> c(2);
  c = std::move(b);  // Frees c's old buffer (ASan reports a leak if not).
  EXPECT_EQ(c.begin(), storage);
  EXPECT_EQ(c.capacity(), 5u);
  EXPECT_EQ(&c[5], storage + 5);  // The one-past-the-end slot may be named.

  VectorBuffer<int> empty(0);
  EXPECT_EQ(empty.begin(), nullptr);
}

TEST(VectorBufferDeathTest, OverlappingMoveStopsTheProcess) {
  struct Case {
    size_t from_begin;
    size_t from_end;
    size_t to;
    bool overlaps;
  };
  // Slots of one buffer of 10.
  const Case kCases[] = {
      {0, 3, 3, false},  // Adjacent after.
      {3, 6, 0, false},  // Adjacent before.
      {0, 3, 2, true},   // Destination starts inside the source.
      {2, 5, 0, true},   // Destination ends inside the source.
      {2, 5, 2, true},   // Same range.
      {0, 6, 2, true},   // Destination inside the source.
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.from_begin << "-" << c.from_end << " to " << c.to);
    VectorBuffer<int> buffer(10);
    int* const base = buffer.begin();
    if (c.overlaps) {
      EXPECT_DEATH(VectorBuffer<int>::MoveRange(base + c.from_begin,
                                                base + c.from_end, base + c.to),
                   "Check failed: !RangesOverlap\\(from_begin, from_end, "
                   "to\\)");
    } else {
      VectorBuffer<int>::MoveRange(base + c.from_begin, base + c.from_end,
                                   base + c.to);
    }
  }
}

TEST(VectorBufferDeathTest, BadIndicesAndSizesStopTheProcess) {
  VectorBuffer<int> buffer(4);
  EXPECT_DEATH((void)buffer[5], "Check failed: i <= capacity_ \\(5 vs. 4\\)");
  EXPECT_DEATH(buffer.DestructRange(buffer.begin() + 2, buffer.begin() + 1),
               "Check failed: begin <= end");
  // The byte size of the allocation does not fit size_t.
  EXPECT_DEATH(VectorBuffer<uint64_t>(std::numeric_limits<size_t>::max() / 4),
               "Check failed");
}

}  // namespace
}  // namespace vector_buffer_test
}  // namespace internal
}  // namespace mav_base
