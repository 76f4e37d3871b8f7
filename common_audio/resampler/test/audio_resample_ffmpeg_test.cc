/*
 * Drives AudioResampleFfmpeg through Config and Resample and checks its channel masks, the set-ups
 * it accepts, the length and quality of its output, and what it delivers when it cannot convert.
 * Each case that needs a resampler builds its own, so no filter state passes from one case to the
 * next. Where audio is run, frames of 10 ms go in and the returned frame is read back as samples.
 */
#include "common_audio/resampler/audio_resample_ffmpeg.h"

#include <stdint.h>

#include <vector>

#include "common_audio/resampler/test/resample_test_util.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace {

using resample_test::MakeFrame;
using resample_test::Samples;
using resample_test::SineFitSnrDb;
using resample_test::ToDouble;
using resample_test::Tone;

TEST(AudioResampleFfmpegTest, ChannelMasks) {
  // The index is the channel count. From 1 to 6 the mask has as many bits set as there are
  // channels: 4 gives 0x107, four bits. Counts 0, 7 and 8 give 0.
  const uint64_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x107, 0x10F, 0x3F, 0, 0};
  for (int c = 0; c < 9; ++c)
    EXPECT_EQ(AudioResampleFfmpeg::ChannelMask(c), kMasks[c]) << c;
}

TEST(AudioResampleFfmpegTest, ConfigReportsWhetherTheContextIsReady) {
  struct Case {
    int in_rate;
    int in_channels;
    int out_rate;
    int out_channels;
    bool ready;
    bool logs;  // the set-up failure line
  };
  const Case kCases[] = {
      {48000, 1, 16000, 1, true, false},
      {44100, 2, 48000, 2, true, false},
      {48000, 2, 16000, 1, true, false},
      {48000, 6, 48000, 2, true, false},
      {48000, 1, 16000, 6, true, false},
      {4000, 1, 16000, 1, false, false},
      {48000, 0, 16000, 1, false, false},
      {48000, 1, 16000, 0, false, false},
      {48000, 1, 0, 1, false, false},
      // Nine channels have no layout of their own, and libswresample
      // knows no default one to fold from.
      {48000, 9, 48000, 2, false, true},
  };
  for (const Case& c : kCases) {
    // A fresh recorder per case keeps a failure line from one set-up out of the check on the next.
    mav_testing::ScopedLogRecorder log;
    AudioResampleFfmpeg r;
    EXPECT_EQ(r.Config(c.in_rate, c.in_channels, c.out_rate, c.out_channels),
              c.ready)
        << c.in_rate << "/" << c.in_channels << " -> " << c.out_rate << "/"
        << c.out_channels;
    // Unsupported rates and zero channel counts must be refused without this line; the
    // nine-channel set-up must log it.
    EXPECT_EQ(log.Has("avresample_open failed: error code -"), c.logs)
        << c.in_channels;
  }
}

TEST(AudioResampleFfmpegTest, SteadyBlocksKeepTheirDurationAndQuality) {
  struct Case {
    int in_rate;
    int out_rate;
  };
  const Case kCases[] = {{48000, 16000}, {44100, 48000}, {16000, 48000}};
  for (const Case& c : kCases) {
    AudioResampleFfmpeg r;
    ASSERT_TRUE(r.Config(c.in_rate, 1, c.out_rate, 1));
    const size_t block = static_cast<size_t>(c.in_rate / 100);
    std::vector<int16_t> all;
    for (size_t b = 0; b < 100; ++b) {
      const std::vector<int16_t> pcm =
          Tone(c.in_rate, 1000.0, block, 0.5, b * block);
      AudioFrame in = MakeFrame(pcm.data(), pcm.size(), c.in_rate, 1);
      AudioFrame out;
      r.Resample(&in, &out);
      // Every block lasts its 10 ms (the first ones as silence).
      ASSERT_EQ(out.GetSize(), static_cast<size_t>(c.out_rate / 100) * 2);
      EXPECT_EQ(out.GetSampleRate(), c.out_rate);
      // The first ten blocks, 100 ms, stay out of the fit so that the initial silence and the
      // filter's settling do not count as noise.
      if (b >= 10) {
        const std::vector<int16_t> s = Samples(out);
        all.insert(all.end(), s.begin(), s.end());
      }
    }
    EXPECT_GE(SineFitSnrDb(ToDouble(all), c.out_rate, 1000.0, 0), 70.0)
        << c.in_rate << " -> " << c.out_rate;
  }
}

TEST(AudioResampleFfmpegTest, UnreadyOrUnreadableGivesSilenceOrNothing) {
  struct Case {
    int in_rate;
    int in_channels;
    int out_rate;
    AudioCodecFormat format;
    size_t expected_bytes;
  };
  // A set-up that fails still gives silence of the length the ratio asks for: 40 samples at 4000
  // Hz become 160 at 16000 Hz, 320 bytes. With no input channels or a compressed format the frame
  // is empty.
  const Case kCases[] = {
      {4000, 1, 16000, kAudioCodecFormatPCM, 320},
      {48000, 1, 400000, kAudioCodecFormatPCM, 8000},
      {48000, 0, 16000, kAudioCodecFormatPCM, 0},
      {48000, 1, 16000, kAudioCodecFormatOpus, 0},
  };
  for (const Case& c : kCases) {
    AudioResampleFfmpeg r;
    // The result is ignored on purpose: Resample has to cope with being called after a failed
    // Config.
    r.Config(c.in_rate, c.in_channels, c.out_rate, 1);
    const std::vector<int16_t> pcm(static_cast<size_t>(c.in_rate / 100), 500);
    AudioFrame in = MakeFrame(pcm.data(), pcm.size(), c.in_rate, 1);
    in.SetAudioFrameFormat(c.format);
    AudioFrame out;
    r.Resample(&in, &out);
    EXPECT_EQ(out.GetSize(), c.expected_bytes)
        << c.in_rate << " " << c.out_rate;
    // The input is a constant 500, so samples passed through by mistake would show up as non-zero.
    for (int16_t s : Samples(out))
      ASSERT_EQ(s, 0);
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
