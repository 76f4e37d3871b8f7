#include "codec/h264_encoder/row_band_tasks.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// The bands cover the rows once, in order, each starting on the
// alignment; bands past the rows are empty.
TEST(RowBandOfTest, BandsCoverTheRowsOnceOnTheirAlignment) {
  struct Case {
    int32_t rows, count, align;
  };
  const Case kCases[] = {{0, 4, 1},  {1, 4, 1},   {45, 4, 1}, {720, 4, 2},
                         {18, 8, 2}, {6, 8, 2},   {7, 3, 2},  {3, 1, 16},
                         {16, 5, 1}, {100, 3, 16}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.count
                                    << " bands of " << c.align);
    int32_t next = 0, largest = 0, smallest = c.rows;
    for (int32_t b = 0; b < c.count; ++b) {
      int32_t begin, end;
      RowBandOf(c.rows, c.count, c.align, b, &begin, &end);
      EXPECT_EQ(begin, next);
      EXPECT_LE(begin, end);
      if (begin < c.rows) {
        EXPECT_EQ(begin % c.align, 0);
      }
      largest = std::max(largest, end - begin);
      smallest = std::min(smallest, end - begin);
      next = end;
    }
    EXPECT_EQ(next, c.rows);
    // Shares differ by one alignment unit, and the last one's shortfall.
    if (c.rows >= c.count * c.align) {
      EXPECT_LT(largest - smallest, 2 * c.align);
    }
  }
}

// With a layout, a picture of the layout's height is cut at its rows (in
// pixel rows and in whole macroblock rows, the last band to the bottom);
// a layout refused, or a picture of another height, gives the even bands.
TEST(RowBandTasksTest, BandsFollowALayoutForItsHeightOnly) {
  struct Case {
    const char* what;
    std::vector<int32_t> layout;
    int32_t mb_rows;
    int32_t rows, unit;
    std::vector<int32_t> begins;  // empty: the even bands
  };
  const Case kCases[] = {
      {"pixel rows", {0, 10, 28, 36}, 45, 720, 16, {0, 160, 448, 576}},
      {"macroblock rows", {0, 10, 28, 36}, 45, 45, 1, {0, 10, 28, 36}},
      {"whole macroblock rows of a part row", {0, 1, 2, 3}, 4, 3, 1,
       {0, 1, 2, 3}},
      {"a part macroblock row", {0, 1, 2, 3}, 4, 50, 16, {0, 16, 32, 48}},
      {"empty and past the rows", {0, 0, 9, 9}, 4, 64, 16, {0, 0, 64, 64}},
      {"another height", {0, 10, 28, 36}, 45, 480, 16, {}},
      {"too few", {0, 10, 28}, 45, 720, 16, {}},
      {"not from row 0", {1, 10, 28, 36}, 45, 720, 16, {}},
      {"falling", {0, 28, 10, 36}, 45, 720, 16, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CQvsRowBandTasks tasks(4);
    tasks.SetLayout(c.layout.data(), static_cast<int32_t>(c.layout.size()),
                    c.mb_rows);
    int32_t next = 0;
    for (int32_t b = 0; b < 4; ++b) {
      int32_t begin, end, even_begin, even_end;
      tasks.RowsOf(c.rows, c.unit, 2, b, &begin, &end);
      RowBandOf(c.rows, 4, 2, b, &even_begin, &even_end);
      EXPECT_EQ(begin, next) << "band " << b;
      EXPECT_LE(begin, end);
      EXPECT_EQ(begin, c.begins.empty() ? even_begin : c.begins[b]);
      next = end;
    }
    EXPECT_EQ(next, c.rows);
  }
}

struct Marks {
  std::vector<int> runs;
  std::atomic<int> total{0};
};

void MarkBand(void* arg, int32_t band) {
  auto* m = static_cast<Marks*>(arg);
  ++m->runs[band];  // each band its own slot: no two bands share one
  m->total.fetch_add(1, std::memory_order_relaxed);
}

// Every band runs once per Run, and Run returns only after all did: the
// slots are read here without a lock, which TSan checks. The bands' own
// tasks and the calling thread take bands at once: each its own first,
// then any left.
TEST(RowBandTasksTest, EveryBandRunsOnceBeforeRunReturns) {
  for (int32_t bands : {2, 3, 4, 8}) {
    CQvsRowBandTasks tasks(bands);
    ASSERT_TRUE(tasks.valid());
    ASSERT_EQ(tasks.bands(), bands);
    Marks marks;
    marks.runs.assign(bands, 0);
    constexpr int kRounds = 50;
    for (int r = 0; r < kRounds; ++r) {
      tasks.Run(&MarkBand, &marks);
      for (int32_t b = 0; b < bands; ++b)
        ASSERT_EQ(marks.runs[b], r + 1) << "band " << b;
    }
    EXPECT_EQ(marks.total.load(), kRounds * bands);
  }
}

}  // namespace
}  // namespace Qv264Enc
