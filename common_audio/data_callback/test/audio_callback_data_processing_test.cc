/*
 * Feeds constant-valued PCM frames through an AudioCallbackDataProcessing object and checks both
 * what its client is handed and what is left in the engine's frame. Tests that need a given format
 * set it first; RequestProcessing then calls the client before it returns, so the recorded calls
 * can be checked right away. Read-only formats must leave the engine's frame alone. Writable ones
 * carry the client's changes back, at once in the frame's own format, or later when blocks have to
 * be rebuffered. Since a frame holds one value throughout, its samples alone tell a delayed,
 * silenced or changed block.
 */
#include "common_audio/data_callback/audio_callback_data_processing.h"

#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "testing/allocation_counter.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace audio_callback_data_processing_test {
namespace {

// A zero rate, channel count or length stands for the value of the frame that comes in; the
// pass-through and conversion tests rely on this.
DataCallbackFormat Format(int rate, int channels, int samples, bool ro) {
  DataCallbackFormat f;
  f.sample_rate = rate;
  f.channels = channels;
  f.num_samples = samples;
  f.read_only = ro;
  return f;
}

// `samples` counts per channel: 960 in stereo makes 1920 values, or 3840 bytes. With 0 samples the
// frame has a rate and channels but no audio.
AudioFrame MakeFrame(int rate, int channels, int samples, int16_t value) {
  AudioFrame frame;
  frame.SetSampleRate(rate);
  frame.SetChannels(channels);
  std::vector<int16_t> pcm(static_cast<size_t>(samples) * channels, value);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  return frame;
}

// Half the byte size is the number of values of all channels together. An empty frame passes for
// every value, so a test must also check that audio was there.
bool AllSamples(const AudioFrame& frame, int16_t value) {
  const int16_t* pcm = reinterpret_cast<const int16_t*>(frame.GetData());
  for (size_t i = 0; i < frame.GetSize() / 2; ++i) {
    if (pcm[i] != value)
      return false;
  }
  return true;
}

// Records what it is handed and, when told, overwrites every sample.
class RecordingClient : public AudioCallbackDataProcessing::Client {
 public:
  // Format and side data size are noted during the call, before any overwrite. The pointer is kept
  // to compare addresses, since the frame behind it may be gone once the test moves on.
  void OnAudioFrame(AudioFrame* frame) override {
    frames.push_back(frame);
    formats.push_back(GetPcmFormat(*frame));
    extra_sizes.push_back(frame->GetExtraSize());
    if (write_value) {
      int16_t* pcm = frame->GetMutablePcm();
      for (size_t i = 0; i < frame->GetSize() / 2; ++i)
        pcm[i] = *write_value;
    }
  }

  std::vector<const AudioFrame*> frames;
  std::vector<PcmFormat> formats;
  std::vector<size_t> extra_sizes;
  // Unset means look only; an optional leaves 0 usable as a value to write.
  std::optional<int16_t> write_value;
};

TEST(AudioCallbackDataProcessingTest, CallbackFormatRules) {
  struct Case {
    DataCallbackFormat format;
    bool accepted;
  };
  // Lengths 79 and 80, and 15360 and 15361, straddle the two ends of the accepted range. All zeros
  // pass, while an unsupported rate or a third channel is enough to be refused.
  const Case kCases[] = {
      {Format(48000, 2, 79, true), false},
      {Format(48000, 2, 80, true), true},
      {Format(48000, 2, 15360, true), true},
      {Format(48000, 2, 15361, true), false},
      {Format(44100, 1, 441, true), true},
      {Format(22050, 1, 0, true), false},
      {Format(0, 0, 0, true), true},
      {Format(48000, 3, 480, false), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(DataCallbackFormatToString(c.format));
    RecordingClient client;
    AudioCallbackDataProcessing processing(&client);
    // Differs from each case below, so callback_format() tells a refused format from an accepted
    // one.
    const DataCallbackFormat before = Format(16000, 1, 160, false);
    ASSERT_TRUE(processing.SetCallbackFormat(before));
    mav_testing::ScopedLogRecorder log;
    EXPECT_EQ(processing.SetCallbackFormat(c.format), c.accepted);
    EXPECT_EQ(processing.callback_format(), c.accepted ? c.format : before);
    const std::string line = "SetCallbackFormat invalid format. " +
                             ConverterToPcmFormat(c.format).ToString();
    EXPECT_EQ(log.Has(line), !c.accepted) << log.Text();
  }
}

TEST(AudioCallbackDataProcessingTest, RefusedFormatKeepsTheOneInForce) {
  RecordingClient client;
  AudioCallbackDataProcessing processing(&client);
  ASSERT_TRUE(processing.SetCallbackFormat(Format(48000, 1, 480, true)));
  mav_testing::ScopedLogRecorder log;
  EXPECT_FALSE(processing.SetCallbackFormat(Format(22050, 1, 0, true)));
  EXPECT_TRUE(
      log.Has("SetCallbackFormat invalid format. [sample_rate:22050 "
              "channels:1 num_samples:0]"));
  // Equal again: accepted without a word.
  log.Clear();
  EXPECT_TRUE(processing.SetCallbackFormat(Format(48000, 1, 480, true)));
  EXPECT_FALSE(log.Has("SetCallbackFormat"));
  AudioFrame frame = MakeFrame(48000, 2, 960, 100);
  processing.RequestProcessing(&frame);
  // The 960 stereo samples come out as two mono blocks of 480, so the first format still applies.
  // The assertion also guards the index on the next line.
  ASSERT_EQ(client.formats.size(), 2u);
  EXPECT_EQ(client.formats[0], (PcmFormat{48000, 1, 480}));
}

TEST(AudioCallbackDataProcessingTest, OwnFormatPassesFramesThrough) {
  struct Case {
    const char* name;
    DataCallbackFormat format;
  };
  const Case kCases[] = {
      {"zero fields", Format(0, 0, 0, true)},
      {"named fields", Format(48000, 2, 960, true)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingClient client;
    // The client overwrites whatever it gets with 7, so the 100s still in the engine's frame at
    // the end prove that it worked on a copy.
    client.write_value = 7;
    AudioCallbackDataProcessing processing(&client);
    ASSERT_TRUE(processing.SetCallbackFormat(c.format));
    AudioFrame frame = MakeFrame(48000, 2, 960, 100);
    const uint8_t side[3] = {1, 2, 3};
    frame.SetExtraData(side, 3);
    frame.SetTimestampInMs(321);
    processing.RequestProcessing(&frame);
    ASSERT_EQ(client.frames.size(), 1u);
    // Read-only: a copy with the side data; the engine's audio unchanged.
    EXPECT_NE(client.frames[0], &frame);
    EXPECT_EQ(client.formats[0], (PcmFormat{48000, 2, 960}));
    EXPECT_EQ(client.extra_sizes[0], 3u);
    EXPECT_TRUE(AllSamples(frame, 100));
  }
}

TEST(AudioCallbackDataProcessingTest, WritableAtOwnFormatChangesTheFrame) {
  RecordingClient client;
  client.write_value = -5;
  AudioCallbackDataProcessing processing(&client);
  ASSERT_TRUE(processing.SetCallbackFormat(Format(0, 0, 0, false)));
  // A fresh frame each round: a change that came back one round late would leave 100s in the first
  // one.
  for (int i = 0; i < 3; ++i) {
    AudioFrame frame = MakeFrame(44100, 1, 441, 100);
    processing.RequestProcessing(&frame);
    ASSERT_EQ(client.frames.size(), i + 1u);
    EXPECT_EQ(client.frames[i], &frame);
    // No delay: this very frame carries the change.
    EXPECT_TRUE(AllSamples(frame, -5));
  }
}

TEST(AudioCallbackDataProcessingTest, ReadOnlyConversionDeliversWholeBlocks) {
  struct Case {
    const char* name;
    DataCallbackFormat format;
    PcmFormat input;
    PcmFormat delivered;
    // Blocks that ten inputs can fill by length alone. 10 * 480 = 4800 samples hold ten whole
    // blocks of 441; 10 * 960 at 48 kHz become 6400 at 32 kHz, ten blocks of 640.
    size_t blocks_after_10;
  };
  const Case kCases[] = {
      {"other length",
       Format(0, 0, 441, true),
       {48000, 2, 480},
       {48000, 2, 441},
       10},
      {"to mono 32 kHz",
       Format(32000, 1, 640, true),
       {48000, 2, 960},
       {32000, 1, 640},
       10},
      {"44.1 kHz to 48 kHz",
       Format(48000, 0, 480, true),
       {44100, 1, 441},
       {48000, 1, 480},
       10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingClient client;
    AudioCallbackDataProcessing processing(&client);
    ASSERT_TRUE(processing.SetCallbackFormat(c.format));
    for (int i = 0; i < 10; ++i) {
      AudioFrame frame = MakeFrame(c.input.sample_rate, c.input.channels,
                                   c.input.number_of_samples, 1000);
      processing.RequestProcessing(&frame);
      EXPECT_TRUE(AllSamples(frame, 1000));
    }
    // The resampler's filter may hold the last block back.
    EXPECT_LE(client.formats.size(), c.blocks_after_10);
    EXPECT_GE(client.formats.size() + 1, c.blocks_after_10);
    for (const PcmFormat& f : client.formats)
      EXPECT_EQ(f, c.delivered);
  }
}

TEST(AudioCallbackDataProcessingTest, WritableConversionReturnsChangesLater) {
  RecordingClient client;
  client.write_value = 1234;
  AudioCallbackDataProcessing processing(&client);
  // Rate and channels match the input, so the delay seen below comes from the block length alone.
  ASSERT_TRUE(processing.SetCallbackFormat(Format(48000, 1, 441, false)));
  std::vector<bool> changed;
  std::vector<bool> silent;
  // Round one hands out 441 samples and gets 441 back, too few for a 480 frame. Round two adds 441
  // more: of the 882, 480 are returned and 402 wait. The waiting amount then shrinks by 39 a round
  // (363, 324, 285), so no later round runs short.
  for (int i = 0; i < 5; ++i) {
    AudioFrame frame = MakeFrame(48000, 1, 480, 100);
    processing.RequestProcessing(&frame);
    changed.push_back(AllSamples(frame, 1234));
    silent.push_back(AllSamples(frame, 0));
  }
  // The first block's change waits in the way back (441 of 480 samples):
  // silence until a whole engine block has come back.
  EXPECT_EQ(changed, (std::vector<bool>{false, true, true, true, true}));
  EXPECT_EQ(silent, (std::vector<bool>{true, false, false, false, false}));
  // The way out keeps 39 more samples each round, 195 after five, which is less than another block
  // of 441; hence one call per round.
  EXPECT_EQ(client.frames.size(), 5u);
}

TEST(AudioCallbackDataProcessingTest, IgnoresFramesWithoutAudio) {
  RecordingClient client;
  AudioCallbackDataProcessing processing(&client);
  // Each of the three frames lacks one thing: samples, a rate, or PCM coding.
  AudioFrame empty = MakeFrame(48000, 2, 0, 0);
  AudioFrame no_rate = MakeFrame(0, 2, 480, 1);
  AudioFrame opus = MakeFrame(48000, 2, 480, 1);
  opus.SetAudioFrameFormat(kAudioCodecFormatOpus);
  for (AudioFrame* frame : {&empty, &no_rate, &opus})
    processing.RequestProcessing(frame);
  processing.RequestProcessing(nullptr);
  EXPECT_TRUE(client.frames.empty());
}

TEST(AudioCallbackDataProcessingTest, ClearAndZeroBufferDropBufferedAudio) {
  RecordingClient client;
  AudioCallbackDataProcessing processing(&client);
  ASSERT_TRUE(processing.SetCallbackFormat(Format(48000, 1, 960, true)));
  AudioFrame frame = MakeFrame(48000, 1, 480, 50);
  processing.RequestProcessing(&frame);
  // Silencing must keep the amount: the 480 zeroed samples and the next 480 fill the one block of
  // 960 expected below.
  processing.ZeroBuffer();
  frame = MakeFrame(48000, 1, 480, 50);
  processing.RequestProcessing(&frame);
  ASSERT_EQ(client.frames.size(), 1u);
  processing.Clear();
  frame = MakeFrame(48000, 1, 480, 50);
  // The first block used up its 960 samples, so this frame alone fills half a block and brings no
  // second call.
  processing.RequestProcessing(&frame);
  EXPECT_EQ(client.frames.size(), 1u);
}

TEST(AudioCallbackDataProcessingTest, SteadyDeliveryAllocatesNothing) {
  struct Case {
    const char* name;
    DataCallbackFormat format;
  };
  const Case kCases[] = {
      {"read-only copy", Format(0, 0, 0, true)},
      {"writable in place", Format(0, 0, 0, false)},
      {"read-only rebuffered", Format(0, 0, 441, true)},
      {"writable rebuffered", Format(0, 0, 441, false)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingClient client;
    // The recorder's own vectors must not grow while allocations are counted. 200 rounds of 480
    // samples make at most 217 blocks of 441, well under 1000.
    client.frames.reserve(1000);
    client.formats.reserve(1000);
    client.extra_sizes.reserve(1000);
    AudioCallbackDataProcessing processing(&client);
    ASSERT_TRUE(processing.SetCallbackFormat(c.format));
    AudioFrame frame = MakeFrame(48000, 2, 480, 10);
    for (int round = 0; round < 200; ++round) {
      mav_testing::ScopedAllocationCounter counter;
      processing.RequestProcessing(&frame);
      // The first 100 rounds let buffers reach their full size. With blocks of 441 they include
      // rounds that deliver two blocks, the twelfth being the first, so that peak is covered
      // before counting matters.
      if (round >= 100) {
        ASSERT_EQ(counter.total(), 0) << round;
      }
    }
  }
}

}  // namespace
}  // namespace audio_callback_data_processing_test
}  // namespace audio
}  // namespace mavel
