#include "common_audio/neteq/audio_vector.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

namespace mav_webrtc {
namespace {

std::vector<int16_t> Contents(const AudioVector& v) {
  std::vector<int16_t> out(v.Size());
  v.CopyTo(out.size(), 0, out.data());
  return out;
}

TEST(AudioVectorTest, ConstructionPushAndPopOnBothSides) {
  AudioVector empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(0u, empty.Size());
  AudioVector zeros(5);
  EXPECT_EQ(std::vector<int16_t>(5, 0), Contents(zeros));

  AudioVector v;
  const int16_t a[] = {1, 2, 3};
  const int16_t b[] = {-1, -2};
  v.PushBack(a, 3);
  v.PushFront(b, 2);
  EXPECT_EQ((std::vector<int16_t>{-1, -2, 1, 2, 3}), Contents(v));
  // Past the initial capacity of 10, on both sides.
  for (int i = 0; i < 4; ++i) {
    v.PushBack(a, 3);
    v.PushFront(b, 2);
  }
  EXPECT_EQ(25u, v.Size());
  EXPECT_EQ(-1, v[0]);
  EXPECT_EQ(3, v[24]);
  v.PopFront(10);
  v.PopBack(12);
  EXPECT_EQ((std::vector<int16_t>{1, 2, 3}), Contents(v));
  v.PopBack(100);
  EXPECT_TRUE(v.Empty());
  v.PushBack(a, 3);
  v.PopFront(100);
  EXPECT_TRUE(v.Empty());
}

TEST(AudioVectorTest, WrapsAroundItsStorage) {
  AudioVector v(4);  // capacity 5
  v.PopFront(3);     // begin 3, end 4
  const int16_t a[] = {7, 8, 9};
  v.PushBack(a, 3);  // wraps to index 2
  EXPECT_EQ((std::vector<int16_t>{0, 7, 8, 9}), Contents(v));
  const int16_t b[] = {5};
  v.PushFront(b, 1);
  EXPECT_EQ((std::vector<int16_t>{5, 0, 7, 8, 9}), Contents(v));
  AudioVector copy;
  v.CopyTo(&copy);
  EXPECT_EQ(Contents(v), Contents(copy));
  AudioVector other;
  other.PushBack(v, 2, 3);  // from the wrapped part
  EXPECT_EQ((std::vector<int16_t>{8, 9}), Contents(other));
  other.PushFront(v);
  EXPECT_EQ((std::vector<int16_t>{5, 0, 7, 8, 9, 8, 9}), Contents(other));
  AudioVector dst(6);
  dst.OverwriteAt(v, 4, 1);  // from the wrapped vector
  EXPECT_EQ((std::vector<int16_t>{0, 5, 0, 7, 8, 0}), Contents(dst));
  v.PushBack(v);
  EXPECT_EQ(10u, v.Size());
  EXPECT_EQ((std::vector<int16_t>{5, 0, 7, 8, 9, 5, 0, 7, 8, 9}), Contents(v));
  v.PushFront(v);
  EXPECT_EQ(20u, v.Size());
}

TEST(AudioVectorTest, InsertionsAndOverwrites) {
  struct Case {
    size_t position;
    std::vector<int16_t> expected;
  } const kCases[] = {
      {0, {9, 9, 1, 2, 3, 4, 5}},
      {1, {1, 9, 9, 2, 3, 4, 5}},
      {4, {1, 2, 3, 4, 9, 9, 5}},   // the shorter back side moves
      {5, {1, 2, 3, 4, 5, 9, 9}},
      {50, {1, 2, 3, 4, 5, 9, 9}},  // clamped to the end
  };
  const int16_t base[] = {1, 2, 3, 4, 5};
  const int16_t ins[] = {9, 9};
  for (const auto& c : kCases) {
    AudioVector v;
    v.PushBack(base, 5);
    v.InsertAt(ins, 2, c.position);
    EXPECT_EQ(c.expected, Contents(v)) << c.position;
    AudioVector z;
    z.PushBack(base, 5);
    z.InsertZerosAt(2, c.position);
    std::vector<int16_t> zeros = c.expected;
    for (auto& s : zeros)
      if (s == 9)
        s = 0;
    EXPECT_EQ(zeros, Contents(z)) << c.position;
  }
  {
    // Zeros in front of a ring that starts at its second slot wrap round
    // its end.
    AudioVector w;
    const int16_t six[] = {7, 1, 2, 3, 4, 5};
    w.PushBack(six, 6);
    w.PopFront(1);
    w.InsertZerosAt(2, 0);
    EXPECT_EQ((std::vector<int16_t>{0, 0, 1, 2, 3, 4, 5}), Contents(w));
  }
  AudioVector v;
  v.PushBack(base, 5);
  v.OverwriteAt(ins, 2, 4);  // grows by one
  EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4, 9, 9}), Contents(v));
  v.OverwriteAt(ins, 2, 100);  // clamped: appends
  EXPECT_EQ(8u, v.Size());
  v.Extend(3);
  EXPECT_EQ(11u, v.Size());
  EXPECT_EQ(0, v[10]);
}

TEST(AudioVectorTest, CrossFadeOverTheShorterLength) {
  AudioVector a;
  AudioVector b;
  const std::vector<int16_t> ones(10, 1000);
  const std::vector<int16_t> minus(4, -1000);
  a.PushBack(ones.data(), ones.size());
  b.PushBack(minus.data(), minus.size());
  a.CrossFade(b, 100);  // fades over 4 samples, nothing appended
  EXPECT_EQ(10u, a.Size());
  // step = 16384 / 5 = 3276: weights 13108/3276 first, 3280/13104 last.
  EXPECT_EQ(1000, a[5]);
  EXPECT_EQ((13108 * 1000 - 3276 * 1000 + 8192) >> 14, a[6]);
  EXPECT_EQ((3280 * 1000 - 13104 * 1000 + 8192) >> 14, a[9]);

  AudioVector c;
  c.PushBack(ones.data(), 3);
  AudioVector d;
  d.PushBack(minus.data(), 4);
  c.CrossFade(d, 2);
  EXPECT_EQ(5u, c.Size());  // d's last two samples appended
  EXPECT_EQ(-1000, c[4]);

  AudioVector e;
  e.PushBack(ones.data(), 3);
  AudioVector none;
  e.CrossFade(none, 5);
  EXPECT_EQ((std::vector<int16_t>{1000, 1000, 1000}), Contents(e));
}

}  // namespace
}  // namespace mav_webrtc
