/*
 * Checks how SyncBuffer keeps a fixed length while audio is pushed, inserted, replaced and read.
 * The next index separates samples already played from those still to come, so the tests follow it
 * through each operation. It stays between 0 and the size.
 */
#include "common_audio/neteq/sync_buffer.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

namespace mav_webrtc {
namespace {

TEST(SyncBufferTest, NextIndexFollowsPushesAndInsertions) {
  SyncBuffer buffer(1, 10);
  EXPECT_EQ(10u, buffer.next_index());
  EXPECT_EQ(0u, buffer.FutureLength());

  AudioMultiVector more(1);
  const std::vector<int16_t> s = {1, 2, 3, 4};
  more.PushBackInterleaved(s.data(), s.size());
  // The four oldest samples fall out at the front, so the next index moves back by four to stay on
  // the same sample: 10 - 4 = 6.
  buffer.PushBack(more);
  EXPECT_EQ(10u, buffer.Size());
  EXPECT_EQ(6u, buffer.next_index());
  EXPECT_EQ(4u, buffer.FutureLength());
  EXPECT_EQ(4, buffer[0][9]);

  // More samples than the history: next index stops at 0.
  AudioMultiVector lots(1, 20);
  buffer.PushBack(lots);
  EXPECT_EQ(0u, buffer.next_index());
  EXPECT_EQ(10u, buffer.Size());

  buffer.set_next_index(100);
  EXPECT_EQ(10u, buffer.next_index());
  buffer.set_next_index(4);
  // The zeros go in before the next index, which moves from 4 to 7.
  buffer.InsertZerosAtIndex(3, 2);
  EXPECT_EQ(10u, buffer.Size());
  EXPECT_EQ(7u, buffer.next_index());
  buffer.InsertZerosAtIndex(3, 9);  // after the next index: it stays
  EXPECT_EQ(7u, buffer.next_index());
  buffer.PushFrontZeros(5);
  // 7 + 5 would be 12, so it stops at the size.
  EXPECT_EQ(10u, buffer.next_index());

  SyncBuffer r(1, 6);
  r.ReplaceAtIndex(more, 4);  // only two fit
  EXPECT_EQ(6u, r.Size());
  EXPECT_EQ(2, r[0][5]);
  // The length of 10 is cut to the four samples available.
  r.ReplaceAtIndex(more, 10, 0);
  EXPECT_EQ(4, r[0][3]);

  buffer.set_end_timestamp(0xFFFFFFF0u);
  buffer.IncreaseEndTimestamp(0x20);
  EXPECT_EQ(0x10u, buffer.end_timestamp());
}

TEST(SyncBufferTest, GetNextAudioInterleaved) {
  SyncBuffer buffer(2, 8);
  AudioMultiVector more(2);
  const int16_t s[] = {1, -1, 2, -2, 3, -3};
  more.PushBackInterleaved(s, 6);
  buffer.PushBack(more);

  AudioFrame frame;
  frame.sample_rate_hz_ = 16000;
  frame.timestamp_ = 77;
  EXPECT_TRUE(frame.muted());
  // Reading advances the next index and clears the frame's rate and timestamp, so a caller has to
  // set those afterwards.
  buffer.GetNextAudioInterleaved(2, &frame);
  EXPECT_FALSE(frame.muted());
  EXPECT_EQ(2u, frame.samples_per_channel_);
  EXPECT_EQ(2u, frame.num_channels_);
  EXPECT_EQ(0, frame.sample_rate_hz_);
  EXPECT_EQ(0u, frame.timestamp_);
  EXPECT_EQ(-1, frame.elapsed_time_ms_);
  EXPECT_EQ(1, frame.data()[0]);
  EXPECT_EQ(-2, frame.data()[3]);
  EXPECT_EQ(0, frame.data()[4]);  // zeroed when the frame was muted
  EXPECT_EQ(1u, buffer.FutureLength());

  buffer.GetNextAudioInterleaved(10, &frame);
  EXPECT_EQ(1u, frame.samples_per_channel_);
  EXPECT_EQ(3, frame.data()[0]);
  // With nothing left the frame has no samples but keeps its channel count.
  buffer.GetNextAudioInterleaved(10, &frame);
  EXPECT_EQ(0u, frame.samples_per_channel_);
  EXPECT_EQ(2u, frame.num_channels_);
}

}  // namespace
}  // namespace mav_webrtc
