/*
 * Covers what an AudioFrame reports when unset, how it derives its length in samples and
 * milliseconds, and what muting, cloning, copying, moving and clearing do to its buffers and
 * scalars. The later tests start from one fully described frame and compare scalars through a
 * shared helper, while buffers are checked one by one because each operation treats them
 * differently. Comparing data pointers, not just bytes, is what tells a shared or moved buffer
 * from a copied one.
 */
#include "mavel_base/core/audio_frame.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mavel {
namespace audio {
namespace {

// Copies the bytes out, so a result compares by value. A frame without data gives an empty vector.
std::vector<uint8_t> Payload(const AudioFrame& frame) {
  const uint8_t* data = frame.GetData();
  return data ? std::vector<uint8_t>(data, data + frame.GetSize())
              : std::vector<uint8_t>();
}

TEST(AudioFrameTest, DefaultsAreUnset) {
  AudioFrame frame;
  EXPECT_EQ(frame.GetAudioFrameFormat(), kAudioCodecFormatPCM);
  // Starts as true, so the false expected below must have been written by GetVadValue.
  bool is_voice = true;
  EXPECT_EQ(frame.GetVadValue(&is_voice), -1.0f);
  EXPECT_FALSE(is_voice);
  EXPECT_EQ(frame.GetEnergy(), 0);
  EXPECT_EQ(frame.GetData(), nullptr);
  EXPECT_EQ(frame.GetSize(), 0u);
  EXPECT_FALSE(frame.IsMuted());
  EXPECT_EQ(frame.GetSampleRate(), 0);
  EXPECT_EQ(frame.GetChannels(), 0);
  EXPECT_EQ(frame.GetTimestampInMs(), 0u);

  // The constructor argument reserves storage and leaves the size at 0, so a non-null GetData does
  // not mean the frame holds samples.
  AudioFrame reserved(960);
  EXPECT_EQ(reserved.GetSize(), 0u);
  EXPECT_NE(reserved.GetData(), nullptr);
}

TEST(AudioFrameTest, FrameSizeMaths) {
  // PCM halves the bytes into 16-bit samples, then divides by channels and rate: 1920 bytes are
  // 960 samples, 480 per channel, 10 ms at 48000. Divisions round down: 100 bytes over three
  // channels give 50 / 3 = 16. Encoded formats get the same sample sum, but their milliseconds
  // come from the encoded duration, 0 until it is set.
  struct Case {
    const char* name;
    AudioCodecFormat format;
    size_t bytes;
    int32_t channels;
    int32_t rate;
    int32_t encoded_ms;
    size_t want_samples;
    float want_ms;
  } const kCases[] = {
      {"stereo 48k 10ms", kAudioCodecFormatPCM, 1920, 2, 48000, 0, 480, 10.0f},
      {"mono 16k 20ms", kAudioCodecFormatPCM, 640, 1, 16000, 0, 320, 20.0f},
      {"mono 44.1k", kAudioCodecFormatPCM, 882, 1, 44100, 0, 441, 10.0f},
      // The shift drops an odd byte before the multiplication.
      {"odd bytes", kAudioCodecFormatPCM, 641, 1, 16000, 0, 320, 20.0f},
      {"three channels", kAudioCodecFormatPCM, 100, 3, 8000, 0, 16, 2.0f},
      {"opus unset", kAudioCodecFormatOpus, 120, 1, 48000, 0, 60, 0.0f},
      {"opus 20ms", kAudioCodecFormatOpus, 120, 1, 48000, 20, 60, 20.0f},
      {"aac 23ms", kAudioCodecFormatAAC, 300, 2, 44100, 23, 75, 23.0f},
      // A description never filled in must not divide by zero.
      {"no channels", kAudioCodecFormatPCM, 1920, 0, 48000, 0, 0, 0.0f},
      {"no rate", kAudioCodecFormatPCM, 1920, 2, 0, 0, 480, 0.0f},
      {"negative channels", kAudioCodecFormatPCM, 1920, -2, 48000, 0, 0, 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioFrame frame;
    frame.SetAudioFrameFormat(c.format);
    // Sets a size without writing any bytes; the results below depend on the size and the
    // description alone.
    frame.SetSize(c.bytes);
    frame.SetChannels(c.channels);
    frame.SetSampleRate(c.rate);
    frame.SetEncodedFrameDurationInMs(c.encoded_ms);
    EXPECT_EQ(frame.GetFrameSizeInSample(), c.want_samples);
    EXPECT_FLOAT_EQ(frame.GetFrameSizeInMs(), c.want_ms);
  }
}

TEST(AudioFrameTest, MuteZeroesOnlyThisFramesBytes) {
  const std::vector<uint8_t> kPcm = {1, 2, 3, 4, 5, 6};
  // Two frames share one payload; muting the second leaves the first.
  CopyOnWriteBuffer shared(kPcm.data(), kPcm.size());
  AudioFrame a;
  // Copying the handle shares the storage, so shared, a and b all refer to the same six bytes.
  a.SetData(CopyOnWriteBuffer(shared));
  a.SetEnergy(321);
  AudioFrame b;
  b.SetData(CopyOnWriteBuffer(shared));
  // Without this sharing the checks on a below would pass whatever Mute did, hence an assertion
  // that stops the test.
  ASSERT_EQ(a.GetData(), b.GetData());

  b.Mute();
  EXPECT_TRUE(b.IsMuted());
  EXPECT_EQ(Payload(b), std::vector<uint8_t>(6, 0));
  EXPECT_EQ(Payload(a), kPcm);
  EXPECT_EQ(std::vector<uint8_t>(shared.cdata(), shared.cdata() + 6), kPcm);
  EXPECT_EQ(a.GetEnergy(), 321);

  // Energy set after muting still reads 0; a second Mute does nothing.
  b.SetEnergy(50);
  EXPECT_EQ(b.GetEnergy(), 0);
  const uint8_t* muted_bytes = b.GetData();
  b.Mute();
  // The same pointer shows that the second call neither copied nor replaced the bytes.
  EXPECT_EQ(b.GetData(), muted_bytes);

  AudioFrame empty;
  // Muting a frame with no data sets the flag and allocates nothing.
  empty.Mute();
  EXPECT_TRUE(empty.IsMuted());
  EXPECT_EQ(empty.GetData(), nullptr);
}

// Exactly 0.7 is not voice while 0.7001 is, and the unset value -1 counts as no voice.
TEST(AudioFrameTest, VadThresholdIsExclusive) {
  struct Case {
    float vad;
    bool want_voice;
  } const kCases[] = {
      {-1.0f, false},  {0.0f, false}, {0.7f, false},
      {0.7001f, true}, {1.0f, true},
  };
  for (const auto& c : kCases) {
    AudioFrame frame;
    frame.SetVadValue(c.vad);
    // Starts as the opposite of the expected answer, so a call that writes nothing fails.
    bool is_voice = !c.want_voice;
    EXPECT_EQ(frame.GetVadValue(&is_voice), c.vad);
    EXPECT_EQ(is_voice, c.want_voice) << c.vad;
    // The flag output is optional; the value comes back without it.
    EXPECT_EQ(frame.GetVadValue(nullptr), c.vad);
  }
}

// Sets values that differ from a new frame's, so a scalar lost in a copy shows up as a mismatch.
// Keep that true when adding a field.
AudioFrame DescribedFrame() {
  AudioFrame frame;
  frame.SetSampleRate(48000);
  frame.SetChannels(2);
  frame.SetAudioFrameFormat(kAudioCodecFormatOpus);
  frame.SetEncodedFrameDurationInMs(40);
  frame.SetTimestampInMs(123456);
  frame.SetEnergy(77);
  frame.SetTimestampForLocalDelay(999);
  frame.SetVadValue(0.9f);
  frame.SetHowlingValue(3);
  frame.SetResidualEchoValue(-4);
  const uint8_t kBytes[] = {10, 20, 30, 40};
  frame.SetData(kBytes, 4);
  frame.SetExtraData(kBytes, 2);
  frame.Set3DSpatialPosition(CopyOnWriteBuffer("pos"));
  return frame;
}

// Compares scalars only. Payload, extra data, position and encoded duration are left to the
// callers, since clone, copy and move differ on them.
void ExpectSameDescription(const AudioFrame& a, const AudioFrame& b) {
  EXPECT_EQ(a.GetSampleRate(), b.GetSampleRate());
  EXPECT_EQ(a.GetChannels(), b.GetChannels());
  EXPECT_EQ(a.GetAudioFrameFormat(), b.GetAudioFrameFormat());
  EXPECT_EQ(a.GetTimestampInMs(), b.GetTimestampInMs());
  EXPECT_EQ(a.GetEnergy(), b.GetEnergy());
  EXPECT_EQ(a.IsMuted(), b.IsMuted());
  EXPECT_EQ(a.GetTimestampForLocalDelay(), b.GetTimestampForLocalDelay());
  EXPECT_EQ(a.GetVadValue(nullptr), b.GetVadValue(nullptr));
  EXPECT_EQ(a.GetHowlingValue(), b.GetHowlingValue());
  EXPECT_EQ(a.GetResidualEchoValue(), b.GetResidualEchoValue());
}

TEST(AudioFrameTest, CloneCopiesBytesAndSharesPosition) {
  const AudioFrame source = DescribedFrame();
  AudioFrame clone = source.Clone();
  ExpectSameDescription(clone, source);
  EXPECT_EQ(Payload(clone), Payload(source));
  EXPECT_NE(clone.GetData(), source.GetData());
  // Extra data stays behind with the source.
  EXPECT_EQ(clone.GetExtraSize(), 0u);
  EXPECT_EQ(clone.Get3DSpatialPosition().cdata(),
            source.Get3DSpatialPosition().cdata());
  // The encoded duration is not part of the description.
  EXPECT_EQ(clone.GetFrameSizeInMs(), 0.0f);

  // Muting writes zeros, so this would reach the source if the clone still shared its payload.
  clone.Mute();
  EXPECT_EQ(Payload(source), (std::vector<uint8_t>{10, 20, 30, 40}));
  EXPECT_EQ(source.GetEnergy(), 77);
}

TEST(AudioFrameTest, CopyDescriptionLeavesBuffers) {
  const AudioFrame source = DescribedFrame();
  AudioFrame target;
  // Gives the target a payload of its own, so that an overwritten buffer would be noticed.
  const uint8_t kOwn[] = {1};
  target.SetData(kOwn, 1);
  target.CopyDescription(source);
  ExpectSameDescription(target, source);
  EXPECT_EQ(Payload(target), std::vector<uint8_t>{1});
  EXPECT_EQ(target.GetExtraSize(), 0u);
  // Copying a frame's description onto itself must change nothing.
  target.CopyDescription(target);
  ExpectSameDescription(target, source);
}

TEST(AudioFrameTest, MoveTakesBuffersAndCopiesScalars) {
  AudioFrame source = DescribedFrame();
  const uint8_t* bytes = source.GetData();
  AudioFrame moved(std::move(source));
  EXPECT_EQ(moved.GetData(), bytes);
  EXPECT_EQ(moved.GetExtraSize(), 2u);
  EXPECT_EQ(source.GetData(), nullptr);
  EXPECT_EQ(source.GetExtraSize(), 0u);
  EXPECT_EQ(source.Get3DSpatialPosition().size(), 0u);
  // Reads the moved-from frame on purpose: its buffers are gone but its scalars are still set.
  ExpectSameDescription(moved, source);
  // A move carries the encoded duration along, unlike Clone.
  EXPECT_EQ(moved.GetFrameSizeInMs(), 40.0f);
}

TEST(AudioFrameTest, ExtraDataAndClear) {
  AudioFrame frame = DescribedFrame();
  CopyOnWriteBuffer side("side", 4);
  frame.SetExtraData(std::move(side));
  // Shared, not taken.
  EXPECT_EQ(side.size(), 4u);
  EXPECT_EQ(frame.GetExtraSize(), 4u);

  CopyOnWriteBuffer taken = frame.MoveExtraData();
  // The same storage went in through SetExtraData and came out again, with no copy on the way.
  EXPECT_EQ(taken.cdata(), side.cdata());
  EXPECT_EQ(frame.GetExtraSize(), 0u);

  // Refills the extra data, so Clear has something to drop.
  frame.SetExtraData(side.cdata(), 3);
  frame.Clear();
  EXPECT_EQ(frame.GetSize(), 0u);
  EXPECT_EQ(frame.GetExtraSize(), 0u);
  // Clear empties the payload and extra data but keeps the description and the position.
  EXPECT_EQ(frame.GetSampleRate(), 48000);
  // The constant array keeps its terminating zero.
  EXPECT_EQ(frame.Get3DSpatialPosition().size(), 4u);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
