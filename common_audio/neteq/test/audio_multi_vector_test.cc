#include "common_audio/neteq/audio_multi_vector.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

namespace mav_webrtc {
namespace {

TEST(AudioMultiVectorTest, ChannelsInterleavingAndReads) {
  AudioMultiVector none(0);
  EXPECT_EQ(1u, none.Channels());
  AudioMultiVector zeros(2, 3);
  EXPECT_EQ(3u, zeros.Size());

  AudioMultiVector v(2);
  const int16_t in[] = {1, -1, 2, -2, 3, -3, 4, -4};
  v.PushBackInterleaved(in, 8);
  EXPECT_EQ(4u, v.Size());
  EXPECT_EQ(3, v[0][2]);
  EXPECT_EQ(-3, v[1][2]);
  int16_t out[8] = {0};
  EXPECT_EQ(8u, v.ReadInterleaved(10, out));
  EXPECT_EQ(std::vector<int16_t>(in, in + 8), std::vector<int16_t>(out, out + 8));
  EXPECT_EQ(4u, v.ReadInterleavedFromIndex(2, 5, out));
  EXPECT_EQ(3, out[0]);
  EXPECT_EQ(-4, out[3]);
  EXPECT_EQ(2u, v.ReadInterleavedFromEnd(1, out));
  EXPECT_EQ(4, out[0]);
  EXPECT_EQ(0u, v.ReadInterleavedFromIndex(9, 5, out));

  AudioMultiVector mono(1);
  mono.PushBackInterleaved(in, 3);
  EXPECT_EQ(3u, mono.ReadInterleaved(3, out));
  EXPECT_EQ(2, out[2]);

  v.CopyChannel(0, 1);
  EXPECT_EQ(3, v[1][2]);

  // Into rings that start near their end: the samples wrap round.
  AudioMultiVector ring(2);
  const int16_t pad[16] = {};
  ring.PushBackInterleaved(pad, 16);
  ring.PopFront(7);
  ring.PushBackInterleaved(in, 8);
  ASSERT_EQ(5u, ring.Size());
  const std::vector<int16_t> want = {0, 0, 1, -1, 2, -2, 3, -3, 4, -4};
  int16_t got[10] = {0};
  EXPECT_EQ(10u, ring.ReadInterleaved(5, got));
  EXPECT_EQ(want, std::vector<int16_t>(got, got + 10));
}

TEST(AudioMultiVectorTest, MismatchedChannelCountsChangeNothing) {
  AudioMultiVector stereo(2, 4);
  AudioMultiVector mono(1, 3);
  stereo.PushBack(mono);
  stereo.PushBackFromIndex(mono, 1);
  stereo.OverwriteAt(mono, 3, 0);
  stereo.CrossFade(mono, 2);
  EXPECT_EQ(4u, stereo.Size());
}

TEST(AudioMultiVectorTest, PushBackFromIndexClampsAndSkipsAnEmptySource) {
  AudioMultiVector a(1);
  AudioMultiVector b(1);
  const int16_t s[] = {5, 6, 7};
  b.PushBackInterleaved(s, 3);
  a.PushBackFromIndex(b, 1);
  EXPECT_EQ(2u, a.Size());
  EXPECT_EQ(6, a[0][0]);
  a.PushBackFromIndex(b, 100);  // clamped to the last sample
  EXPECT_EQ(3u, a.Size());
  EXPECT_EQ(7, a[0][2]);
  AudioMultiVector empty(1);
  a.PushBackFromIndex(empty, 0);
  EXPECT_EQ(3u, a.Size());

  a.AssertSize(6);
  EXPECT_EQ(6u, a.Size());
  a.AssertSize(2);
  EXPECT_EQ(6u, a.Size());
  a.Zeros(2);
  EXPECT_EQ(2u, a.Size());
  EXPECT_EQ(0, a[0][0]);
  AudioMultiVector copy(1);
  b.CopyTo(&copy);
  EXPECT_EQ(3u, copy.Size());
  b.CopyTo(nullptr);
}

}  // namespace
}  // namespace mav_webrtc
