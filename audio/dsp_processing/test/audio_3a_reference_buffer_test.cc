/*
 * Checks that the reference buffer turns byte pieces of arbitrary length into whole 20 ms frames.
 * Each test writes bytes together with their sample rate and channel count, then reads frames
 * until Read20Ms returns null, and checks what stays buffered. The tests also pin down the size
 * bound and the loss of leftover bytes when the format changes.
 */
#include "audio/dsp_processing/audio_3a_reference_buffer.h"

#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

TEST(Audio3aReferenceBufferTest, HandsOutWhole20MsFramesInOrder) {
  struct Case {
    const char* name;
    int sample_rate;
    int channels;
    std::vector<size_t> writes;
    size_t frame_bytes;
    int frames;
    size_t rest;
  };
  // Sizes assume 16-bit samples: 48000 / 50 = 960 mono samples, or 1920 bytes, so writing 2880
  // yields one frame and leaves 960.
  const Case kCases[] = {
      {"48 kHz mono 30 ms", 48000, 1, {2880}, 1920, 1, 960},
      {"48 kHz stereo 30 + 10 ms", 48000, 2, {5760, 1920}, 3840, 2, 0},
      // 220 whole samples are 19.95 ms: the rest waits for more.
      {"11025 Hz rounds down", 11025, 1, {440}, 440, 0, 440},
      {"11025 Hz with more", 11025, 1, {440, 2}, 440, 1, 2},
      {"an odd byte count stays buffered", 16000, 1, {641}, 640, 1, 1},
      {"several pieces", 8000, 1, {100, 100, 100, 100}, 320, 1, 80},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Audio3aReferenceBuffer buffer;
    // Both counters wrap at 256 in step and run on across writes and frames, so a lost, repeated
    // or reordered byte shows as a mismatch.
    uint8_t next = 0;
    uint8_t expected = 0;
    int frames = 0;
    for (size_t size : c.writes) {
      std::vector<uint8_t> bytes(size);
      for (uint8_t& b : bytes)
        b = next++;
      ASSERT_TRUE(
          buffer.Write(bytes.data(), bytes.size(), c.sample_rate, c.channels));
      while (const AudioFrame* frame = buffer.Read20Ms()) {
        ++frames;
        ASSERT_EQ(frame->GetSize(), c.frame_bytes);
        EXPECT_EQ(frame->GetSampleRate(), c.sample_rate);
        EXPECT_EQ(frame->GetChannels(), c.channels);
        for (size_t i = 0; i < frame->GetSize(); ++i)
          ASSERT_EQ(frame->GetData()[i], expected++) << i;
      }
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(buffer.buffered_bytes(), c.rest);
  }
}

TEST(Audio3aReferenceBufferTest, RefusesPiecesBeyondItsBound) {
  Audio3aReferenceBuffer buffer;
  // 1 Hz never fills 20 ms within the bound, so nothing is read out.
  std::vector<uint8_t> big(Audio3aReferenceBuffer::kMaxBufferedBytes - 1000);
  ASSERT_TRUE(buffer.Write(big.data(), big.size(), 1, 1));
  const std::vector<uint8_t> piece(1920);
  // 1000 bytes of room are left, so 1920 must be refused whole; the next write of exactly 1000
  // would fail if part of this one had been kept.
  EXPECT_FALSE(buffer.Write(piece.data(), piece.size(), 1, 1));
  EXPECT_TRUE(buffer.Write(piece.data(), 1000, 1, 1));
  EXPECT_EQ(buffer.buffered_bytes(), Audio3aReferenceBuffer::kMaxBufferedBytes);
  EXPECT_EQ(buffer.Read20Ms(), nullptr);
}

TEST(Audio3aReferenceBufferTest, ANewFormatDropsTheRest) {
  Audio3aReferenceBuffer buffer;
  const std::vector<uint8_t> ten_ms_48k(960);
  ASSERT_TRUE(buffer.Write(ten_ms_48k.data(), ten_ms_48k.size(), 48000, 1));
  const std::vector<uint8_t> ten_ms_16k(320);
  ASSERT_TRUE(buffer.Write(ten_ms_16k.data(), ten_ms_16k.size(), 16000, 1));
  // Only the 16 kHz bytes count: the 960 bytes written at 48 kHz are gone, and 320 is half of a
  // 640-byte frame.
  EXPECT_EQ(buffer.buffered_bytes(), 320u);
  EXPECT_EQ(buffer.Read20Ms(), nullptr);
  ASSERT_TRUE(buffer.Write(ten_ms_16k.data(), ten_ms_16k.size(), 16000, 1));
  const AudioFrame* frame = buffer.Read20Ms();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetSize(), 640u);
  EXPECT_EQ(frame->GetSampleRate(), 16000);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
