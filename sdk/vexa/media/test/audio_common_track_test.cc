/*
 * Exercises an audio ring that is filled with PCM frames and drained by duration, sample rate and
 * channel count. Every test builds its own track, so no audio or volume carries over, and writes
 * frames in which all samples have one value, so a single sample shows what came through. A pull
 * takes its rate and length as arguments, but its channel count from the output frame, which is
 * why SetChannels comes before it.
 */
#include "sdk/vexa/media/audio_common_track.h"

#include <gtest/gtest.h>

#include <vector>

namespace mavel {
namespace vexa {
namespace audio_common_track_test {
namespace {

using FrameInfo = audio::AudioTrack::AudioFrameInfo;

audio::AudioFrame Pcm(int rate, int channels, size_t bytes, int16_t value) {
  audio::AudioFrame frame;
  frame.SetSampleRate(rate);
  frame.SetChannels(channels);
  // Rounds the sample count up so that an odd byte count still has memory behind it: 1919 bytes
  // give 960 samples, and SetData takes all but the last byte.
  std::vector<int16_t> pcm((bytes + 1) / 2, value);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), bytes);
  return frame;
}

TEST(AudioCommonTrackTest, ShortReadsReturnNoData) {
  // 10 ms at 48 kHz stereo is 480 * 2 samples of 2 bytes, 1920 bytes. One byte less is refused
  // outright, not returned as a shorter frame.
  const struct {
    size_t buffered;
    FrameInfo info;
  } kCases[] = {{1919, FrameInfo::kError}, {1920, FrameInfo::kNormal}};
  for (const auto& c : kCases) {
    auto track = mav_base::MakeRefCounted<AudioCommonTrack>(102400);
    // Odd sizes round down: 1919 leaves 1918 buffered.
    EXPECT_EQ(static_cast<int>(c.buffered & ~size_t{1}),
              track->WriteData(Pcm(48000, 2, c.buffered, 100)));
    audio::AudioFrame out;
    out.SetChannels(2);
    EXPECT_EQ(c.info, track->GetAudioFrameWithInfo(48000, 10, &out))
        << c.buffered;
    if (c.info == FrameInfo::kNormal) {
      EXPECT_EQ(1920u, out.GetSize());
      EXPECT_EQ(100, out.GetMutablePcm()[959]);
      EXPECT_EQ(0, track->GetSizeInMS());
    }
  }
}

TEST(AudioCommonTrackTest, NewFormatEmptiesTheRingAndFullFramesDrop) {
  // One 3840-byte frame (20 ms) leaves 160 of the 4000 bytes free, so a second one cannot fit.
  auto track = mav_base::MakeRefCounted<AudioCommonTrack>(4000);
  EXPECT_EQ(3840, track->WriteData(Pcm(48000, 2, 3840, 1)));
  EXPECT_EQ(20, track->GetSizeInMS());
  EXPECT_EQ(0, track->WriteData(Pcm(48000, 2, 3840, 1)));  // dropped whole
  EXPECT_EQ(20, track->GetSizeInMS());
  // 320 mono samples at 16 kHz are also 20 ms.
  EXPECT_EQ(640, track->WriteData(Pcm(16000, 1, 640, 2)));
  EXPECT_EQ(20, track->GetSizeInMS());  // only the 16 kHz frame
  audio::AudioFrame empty;
  EXPECT_EQ(0, track->WriteData(empty));
}

TEST(AudioCommonTrackTest, ResamplesToThePullFormat) {
  auto track = mav_base::MakeRefCounted<AudioCommonTrack>(102400);
  track->WriteData(Pcm(16000, 1, 640, 1000));
  audio::AudioFrame out;
  out.SetChannels(1);
  EXPECT_EQ(FrameInfo::kNormal, track->GetAudioFrameWithInfo(48000, 20, &out));
  EXPECT_EQ(48000, out.GetSampleRate());
  EXPECT_EQ(960u * 2, out.GetSize());
}

// A muted common track answers kMuted with its volume applied; negative
// volumes are ignored.
TEST(AudioCommonTrackTest, MutedFramesAreScaled) {
  auto track = mav_base::MakeRefCounted<AudioCommonTrack>(102400);
  track->SetVolume(0);
  track->SetVolume(-5);
  track->Mute(true);
  track->WriteData(Pcm(48000, 1, 960, 1000));
  audio::AudioFrame out;
  out.SetChannels(1);
  EXPECT_EQ(FrameInfo::kMuted, track->GetAudioFrameWithInfo(48000, 10, &out));
  EXPECT_EQ(0, out.GetMutablePcm()[10]);
  EXPECT_EQ("", track->Id());
  EXPECT_EQ(0, track->GetAudioTrackType());
}

}  // namespace
}  // namespace audio_common_track_test
}  // namespace vexa
}  // namespace mavel
