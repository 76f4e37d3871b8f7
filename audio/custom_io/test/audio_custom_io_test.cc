/*
 * Drives AudioCustomIO through its public calls, with a fake engine that counts playout pulls and
 * keeps the captured blocks, and checks what is left in the caller's frame. The render tests turn
 * an id on and pull frames for it or for another id. The capture tests push frames, which are
 * staged until the chain has a 20 ms block. Tests of timed behaviour pass in a test clock, so no
 * test sleeps, and dump sinks and log recorders live just as long as the scope they watch.
 */
#include "audio/custom_io/audio_custom_io.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "audio/test/fake_audio_preprocessor.h"
#include "audio/test/recording_dump_sink.h"
#include "gtest/gtest.h"
#include "testing/allocation_counter.h"
#include "testing/scoped_log_recorder.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace audio {
namespace audio_custom_io_test {
namespace {

// Counted in the recorded log, so it has to stay in step with the wording of the warning in
// AudioCustomIO.
constexpr char kMismatch[] =
    "Should not get frame since mismatching of render id";

// `samples` counts 16-bit values over all channels, not per channel: 1920 at 48000 Hz stereo is
// 960 per channel, or 20 ms. The byte size is twice that, 3840.
AudioFrame MakeFrame(int sample_rate,
                     int channels,
                     size_t samples,
                     int16_t value) {
  AudioFrame frame;
  frame.SetSampleRate(sample_rate);
  frame.SetChannels(channels);
  std::vector<int16_t> pcm(samples, value);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), samples * 2);
  return frame;
}

std::vector<int16_t> Samples(const AudioFrame& frame) {
  std::vector<int16_t> out(frame.GetSize() / 2);
  // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
  if (!out.empty())
    memcpy(out.data(), frame.GetData(), frame.GetSize());
  return out;
}

TEST(AudioCustomIORenderTest, OnlyTheIdInUseGetsPlayoutAudio) {
  enum Op { kOn, kOff, kPull };
  struct Step {
    Op op;
    int64_t id;
    // kOn / kOff: whether rendering is on afterwards. kPull: whether the
    // frame got playout audio (else: silence, or untouched for id 0).
    bool result;
  };
  // The steps share one AudioCustomIO, so each row depends on the rows before it. Turning off 8
  // while 7 is in use changes nothing; turning on 9 takes over from 7 without an explicit off.
  const std::vector<Step> kSteps = {
      {kPull, 7, false},  // nothing turned on yet
      {kOn, 7, true},    {kPull, 7, true}, {kPull, 8, false},
      {kOff, 8, true},                    // another id leaves it on
      {kPull, 7, true},  {kOn, 9, true},  // replaces 7
      {kPull, 7, false}, {kPull, 9, true}, {kOff, 9, false},
      {kPull, 9, false}, {kOn, 5, true},   {kPull, 0, false},
  };
  FakeAudioPreprocessor engine;
  mav_base::SimpleTestTickClock clock;
  AudioCustomIO io(&engine, &clock);
  for (size_t i = 0; i < kSteps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& s = kSteps[i];
    if (s.op != kPull) {
      io.SetCustomAudioRenderingEnabled(s.id, s.op == kOn);
      EXPECT_EQ(io.IsCustomAudioRenderingEnabled(), s.result);
      continue;
    }
    // The fill value is neither zero nor silence, so a frame left untouched can be told from one
    // that was silenced.
    AudioFrame frame = MakeFrame(48000, 2, 1920, 0x1234);
    const int pulls = engine.pulls();
    io.GetCustomAudioRenderingFrame(s.id, &frame);
    const std::vector<int16_t> got = Samples(frame);
    if (s.result) {
      // The pull count shows that the engine was asked: the check for non-zero samples alone would
      // also pass for an untouched frame.
      EXPECT_EQ(engine.pulls(), pulls + 1);
      EXPECT_NE(got, std::vector<int16_t>(1920, 0));
    } else if (s.id == 0) {
      EXPECT_EQ(got, std::vector<int16_t>(1920, 0x1234));
    } else {
      // A wrong id must not use up playout audio that belongs to the id in use, so the count stays
      // where it was and the frame is silenced.
      EXPECT_EQ(engine.pulls(), pulls);
      EXPECT_EQ(got, std::vector<int16_t>(1920, 0));
    }
  }
}

TEST(AudioCustomIORenderTest, MismatchWarnsAtMostEveryFiveSeconds) {
  // Milliseconds since the first pull with a wrong id, and whether that
  // pull warns.
  struct Pull {
    int at_ms;
    bool warns;
  };
  // The interval runs from the last warning and must be exceeded: 5000 is still quiet, 5001 warns,
  // and the next one comes 5001 ms later at 10002. Quiet pulls don't restart it, or the pull at
  // 5001, just 1 ms after the one at 5000, would say nothing.
  const Pull kPulls[] = {{0, true},     {20, false},  {4999, false},
                         {5000, false}, {5001, true}, {7000, false},
                         {10002, true}, {30000, true}};
  FakeAudioPreprocessor engine;
  mav_base::SimpleTestTickClock clock;
  clock.Advance(mav_base::TimeDelta::FromSeconds(100));
  const mav_base::TimeTicks start = clock.NowTicks();
  AudioCustomIO io(&engine, &clock);
  io.SetCustomAudioRenderingEnabled(1, true);
  for (const Pull& p : kPulls) {
    SCOPED_TRACE(p.at_ms);
    clock.SetNowTicks(start + mav_base::TimeDelta::FromMilliseconds(p.at_ms));
    // A new recorder for each pull makes the count that of this pull alone.
    mav_testing::ScopedLogRecorder log;
    AudioFrame frame = MakeFrame(16000, 1, 160, 99);
    // Id 1 is in use and 2 asks, so the frame filled with 99 must come back silent whether or not
    // the pull warns.
    io.GetCustomAudioRenderingFrame(2, &frame);
    EXPECT_EQ(log.Count(kMismatch), p.warns ? 1 : 0);
    EXPECT_EQ(Samples(frame), std::vector<int16_t>(160, 0));
  }
  // A frame without a payload is left so, and still counts as a mismatch.
  clock.SetNowTicks(start + mav_base::TimeDelta::FromSeconds(60));
  mav_testing::ScopedLogRecorder log;
  AudioFrame empty;
  empty.SetSampleRate(16000);
  empty.SetChannels(1);
  io.GetCustomAudioRenderingFrame(2, &empty);
  EXPECT_EQ(empty.GetSize(), 0u);
  EXPECT_EQ(log.Count(kMismatch), 1);
}

TEST(AudioCustomIORenderTest, ChorusPullsTenMillisecondChunks) {
  for (bool chorus : {false, true}) {
    SCOPED_TRACE(chorus);
    FakeAudioPreprocessor engine;
    AudioCustomIO io(&engine);
    io.SetChorusEnable(chorus);
    io.SetCustomAudioRenderingEnabled(3, true);
    // 960 mono samples at 48000 Hz are 20 ms: one pull without chorus, two pulls of 480 samples
    // with it.
    AudioFrame frame = MakeFrame(48000, 1, 960, 0);
    io.GetCustomAudioRenderingFrame(3, &frame);
    EXPECT_EQ(engine.pulls(), chorus ? 2 : 1);
    const std::vector<int16_t> got = Samples(frame);
    // The ramp has to run on over the chunk border: sample 480, the first of the second pull, must
    // be 480. A chunk written at the wrong offset or twice would break it.
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], static_cast<int16_t>(i));
  }
}

TEST(AudioCustomIORenderTest, SteadyRenderingAllocatesNothing) {
  FakeAudioPreprocessor engine;
  AudioCustomIO io(&engine);
  io.SetCustomAudioRenderingEnabled(3, true);
  // 1024 stereo samples are 512 per channel, about 10.7 ms, so the frame is not a whole number of
  // 10 ms chunks.
  AudioFrame frame = MakeFrame(48000, 2, 1024, 0);
  for (int i = 0; i < 10; ++i)
    io.GetCustomAudioRenderingFrame(3, &frame);
  // Counting starts after ten warm-up pulls, so buffers that are allocated on first use are not
  // held against the steady state.
  mav_testing::ScopedAllocationCounter counter;
  for (int i = 0; i < 200; ++i)
    io.GetCustomAudioRenderingFrame(3, &frame);
  EXPECT_EQ(counter.total(), 0);
}

TEST(AudioCustomIOCaptureTest, PushedFramesPassTheChainAndComeBackProcessed) {
  NullDumpSink dumps;  // the process's dump writer stays out
  FakeAudioPreprocessor engine;
  engine.set_capture_gain(3);
  AudioCustomIO io(&engine);
  EXPECT_EQ(io.audio_quality_params().sample_rate, 48000);
  EXPECT_EQ(io.audio_quality_params().channels, 1);
  io.SetAudioQualityParams({16000, 1});
  // 10 ms frames: the chain sees 20 ms blocks, and the processed audio
  // comes back one frame late.
  const int16_t kValues[] = {100, 200, 300, 400};
  // With gain 3, the second push completes the block of 100 and 200, which becomes 300 and 600.
  // That push returns 300, the third returns 600, and the fourth completes the next block and
  // returns 900. The first push has nothing processed to return, hence 0.
  const int16_t kBack[] = {0, 300, 600, 900};
  for (size_t i = 0; i < std::size(kValues); ++i) {
    SCOPED_TRACE(i);
    AudioFrame frame = MakeFrame(16000, 1, 160, kValues[i]);
    frame.SetTimestampInMs(1000 + 10 * static_cast<uint32_t>(i));
    io.SendCustomAudioData(&frame);
    EXPECT_EQ(Samples(frame), std::vector<int16_t>(160, kBack[i]));
  }
  // Four frames of 160 samples make two blocks of 320 samples, 640 bytes each.
  ASSERT_EQ(engine.captured(), 2);
  for (const FakeAudioPreprocessor::Block& b : engine.blocks()) {
    EXPECT_EQ(b.sample_rate, 16000);
    EXPECT_EQ(b.channels, 1);
    EXPECT_EQ(b.bytes, 640u);
  }
}

TEST(AudioCustomIOCaptureTest, ResetForgetsTheStagedAudio) {
  NullDumpSink dumps;  // the process's dump writer stays out
  FakeAudioPreprocessor engine;
  AudioCustomIO io(&engine);
  io.SetAudioQualityParams({48000, 1});
  AudioFrame half = MakeFrame(48000, 1, 480, 1);
  io.SendCustomAudioData(&half);
  // Without the reset, the halves filled with 1 and 2 would make up one 20 ms block and the count
  // below would be 1.
  io.ResetCustomCapturer();
  half = MakeFrame(48000, 1, 480, 2);
  io.SendCustomAudioData(&half);
  EXPECT_EQ(engine.captured(), 0);
  half = MakeFrame(48000, 1, 480, 3);
  io.SendCustomAudioData(&half);
  ASSERT_EQ(engine.captured(), 1);
  // The block starts with the first half pushed after the reset, so nothing of the audio filled
  // with 1 is left.
  EXPECT_EQ(engine.blocks()[0].first_sample, 2);
}

TEST(AudioCustomIOCaptureTest, PushedFramesAreDumpedByTheirFormat) {
  RecordingDumpSink sink;
  FakeAudioPreprocessor engine;
  AudioCustomIO io(&engine);
  AudioFrame frame = MakeFrame(48000, 1, 480, 5);
  io.SendCustomAudioData(&frame);
  // One 10 ms push is half a block, yet it is written already: the dump does not wait for the
  // chain. Its size is 480 samples of 2 bytes.
  const std::vector<RecordingDumpSink::Entry> writes = sink.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].point, "audio_raw_capture");
  EXPECT_EQ(writes[0].suffix, "48000-1.pcm");
  EXPECT_EQ(writes[0].bytes, 960u);
}

TEST(AudioCustomIOCaptureTest, BadFramesAreDroppedWithALimitedWarning) {
  NullDumpSink dumps;  // the process's dump writer stays out
  struct Case {
    const char* name;
    int sample_rate;
    int channels;
    size_t bytes;
    AudioCodecFormat format;
  };
  // A stereo sample pair takes 4 bytes, so 962 bytes are 240 pairs and a half. The other rows each
  // spoil one property of a mono 48000 Hz PCM frame.
  const Case kCases[] = {
      {"no rate", 0, 1, 960, kAudioCodecFormatPCM},
      {"no channels", 48000, 0, 960, kAudioCodecFormatPCM},
      {"negative channels", 48000, -2, 960, kAudioCodecFormatPCM},
      {"odd bytes", 48000, 1, 959, kAudioCodecFormatPCM},
      {"half a stereo frame", 48000, 2, 962, kAudioCodecFormatPCM},
      {"no bytes", 48000, 1, 0, kAudioCodecFormatPCM},
      {"three channels", 48000, 3, 960, kAudioCodecFormatPCM},
      {"4 Hz", 4, 1, 960, kAudioCodecFormatPCM},
      {"1 MHz", 1000000, 1, 960, kAudioCodecFormatPCM},
      {"encoded", 48000, 1, 960, kAudioCodecFormatAAC},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own clock and AudioCustomIO, so the warning limit of one case can't hide
    // the warning of the next.
    FakeAudioPreprocessor engine;
    mav_base::SimpleTestTickClock clock;
    clock.Advance(mav_base::TimeDelta::FromSeconds(1));
    AudioCustomIO io(&engine, &clock);
    mav_testing::ScopedLogRecorder log;
    for (int i = 0; i < 5; ++i) {
      AudioFrame frame;
      frame.SetSampleRate(c.sample_rate);
      frame.SetChannels(c.channels);
      frame.SetAudioFrameFormat(c.format);
      std::vector<uint8_t> bytes(c.bytes, 0x11);
      frame.SetData(bytes.data(), bytes.size());
      io.SendCustomAudioData(&frame);
      // A dropped frame keeps its payload byte for byte; it is not silenced as on the render side.
      EXPECT_EQ(std::vector<uint8_t>(frame.GetData(),
                                     frame.GetData() + frame.GetSize()),
                bytes);
      // The five pushes span 400 ms, which is why a single warning is expected.
      clock.Advance(mav_base::TimeDelta::FromMilliseconds(100));
    }
    EXPECT_EQ(engine.captured(), 0);
    EXPECT_EQ(log.Count("Drop custom audio frame"), 1);
    // A good frame afterwards goes through.
    AudioFrame good = MakeFrame(48000, 1, 960, 7);
    io.SendCustomAudioData(&good);
    EXPECT_EQ(engine.captured(), 1);
  }
}

TEST(AudioCustomIOCaptureTest, RefusedCaptureFormatDropsOneFrame) {
  NullDumpSink dumps;  // the process's dump writer stays out
  FakeAudioPreprocessor engine;
  mav_testing::ScopedLogRecorder log;
  AudioCustomIO io(&engine);
  io.SetAudioQualityParams({48000, 1});
  AudioFrame frame = MakeFrame(48000, 1, 960, 1);
  io.SendCustomAudioData(&frame);
  // Four channels are refused. The refusal shows up at the next push, which loses its frame but
  // leaves the samples as they were.
  io.SetAudioQualityParams({48000, 4});
  frame = MakeFrame(48000, 1, 960, 2);
  io.SendCustomAudioData(&frame);
  EXPECT_EQ(Samples(frame), std::vector<int16_t>(960, 2));
  frame = MakeFrame(48000, 1, 960, 3);
  io.SendCustomAudioData(&frame);
  ASSERT_EQ(engine.captured(), 2);
  // Block 1 holds the third frame: the one filled with 2 never reached the chain, and the push
  // after it worked without new parameters.
  EXPECT_EQ(engine.blocks()[1].first_sample, 3);
  EXPECT_EQ(log.Count("Drop custom audio frame: capture format refused"), 1);
}

}  // namespace
}  // namespace audio_custom_io_test
}  // namespace audio
}  // namespace mavel
