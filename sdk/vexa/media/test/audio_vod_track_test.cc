/*
 * Tests a buffered playback track that passes written audio through a speed changer into a ring
 * and gives it out in 20 ms blocks. It plays slightly faster while too much is buffered and stays
 * silent after a seek or resume until enough has gathered. The tests write a sine tone and judge
 * the output by its frequency, because stretching changes the samples and their number but should
 * keep the pitch. Writing and pulling are done by hand in each test, so the fill level depends
 * only on the calls made.
 */
#include "sdk/vexa/media/audio_vod_track.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "audio/bgm/audio_pitch_shifter_effector_interface.h"

namespace mavel {
namespace vexa {
namespace audio_vod_track_test {
namespace {

using FrameInfo = audio::AudioTrack::AudioFrameInfo;

constexpr double kPi = 3.14159265358979323846;

// Frames of a sine, continuing from frame to frame.
class Tone {
 public:
  Tone(int rate, int channels, double hz)
      : rate_(rate), channels_(channels), hz_(hz) {}
  audio::AudioFrame Next(int ms) {
    // Samples per channel: 48000 * 20 / 1000 = 960. The vector holds them for all channels,
    // interleaved.
    const size_t samples = static_cast<size_t>(rate_ * ms / 1000);
    std::vector<int16_t> pcm(samples * static_cast<size_t>(channels_));
    // n_ runs on across calls to keep the phase. A 20 ms frame holds 8.8 cycles of 440 Hz, so
    // starting again from zero would break the wave at every frame border and add false crossings.
    for (size_t i = 0; i < samples; ++i, ++n_) {
      const int16_t v =
          static_cast<int16_t>(10000 * sin(2 * kPi * hz_ * n_ / rate_));
      for (int c = 0; c < channels_; ++c)
        pcm[i * static_cast<size_t>(channels_) + static_cast<size_t>(c)] = v;
    }
    audio::AudioFrame frame;
    frame.SetSampleRate(rate_);
    frame.SetChannels(channels_);
    frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
    return frame;
  }

 private:
  const int rate_, channels_;
  const double hz_;
  size_t n_ = 0;
};

// Zero crossings per second of the first channel: twice the frequency.
double Frequency(const std::vector<int16_t>& pcm, int rate, int channels) {
  // Counts sign changes, with 0 taken as positive. One second of 440 Hz has about 880 of them, and
  // 880 / 2 * 48000 / 48000 gives 440. The input must hold at least one frame, as the result is
  // divided by the frame count.
  int crossings = 0;
  const size_t frames = pcm.size() / static_cast<size_t>(channels);
  for (size_t i = 1; i < frames; ++i) {
    const int16_t a = pcm[(i - 1) * static_cast<size_t>(channels)];
    const int16_t b = pcm[i * static_cast<size_t>(channels)];
    if ((a < 0) != (b < 0))
      ++crossings;
  }
  return crossings / 2.0 * rate / static_cast<double>(frames);
}

scoped_refptr<AudioVodTrack> MakeTrack(
    AudioVodTrack::SpeedChangerFactory factory = nullptr) {
  // 100 is the threshold in buffered milliseconds that the tests compare against. A null factory
  // leaves the track with its own time-stretcher.
  return mav_base::MakeRefCounted<AudioVodTrack>(100, 102400,
                                                 std::move(factory));
}

// Pulls 20 ms blocks at 48 kHz stereo while there is audio; the samples
// heard.
std::vector<int16_t> Drain(AudioVodTrack* track, int* silent = nullptr) {
  std::vector<int16_t> heard;
  // The limit of 1000 pulls, 20 seconds of audio, ends the loop even if the track never runs dry.
  for (int i = 0; i < 1000; ++i) {
    audio::AudioFrame out;
    out.SetChannels(2);
    const FrameInfo info = track->GetAudioFrameWithInfo(48000, 20, &out);
    if (info == FrameInfo::kError) {
      if (silent)
        ++*silent;
      break;
    }
    const int16_t* pcm = out.GetMutablePcm();
    // GetSize counts bytes, so half of it is the number of 16-bit samples.
    heard.insert(heard.end(), pcm, pcm + out.GetSize() / 2);
  }
  return heard;
}

// With the inert changer everything written vanished and every pull said
// "no data"; the time-stretcher hands the audio back at its pitch.
TEST(AudioVodTrackTest, IsAudible) {
  const struct {
    const char* name;
    AudioVodTrack::SpeedChangerFactory factory;
    bool audible;
  } kCases[] = {
      {"inert changer",
       [] { return audio::AudioPitchShifterEffectorInterface::Create(); },
       false},
      {"time-stretcher", nullptr, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto track = MakeTrack(c.factory);
    Tone tone(48000, 2, 440);
    int written = 0;
    for (int i = 0; i < 10; ++i)
      written += track->WriteData(tone.Next(20));
    const std::vector<int16_t> heard = Drain(track.get());
    EXPECT_EQ(c.audible, written > 0);
    EXPECT_EQ(c.audible, !heard.empty());
    if (c.audible) {
      // The tolerance covers the short sample: over 200 ms, one crossing more or less already
      // moves the estimate by 2.5 Hz.
      EXPECT_NEAR(440, Frequency(heard, 48000, 2), 20);
    }
  }
}

TEST(AudioVodTrackTest, OnlyTwentyMsPulls) {
  auto track = MakeTrack();
  Tone tone(48000, 2, 440);
  for (int i = 0; i < 10; ++i)
    track->WriteData(tone.Next(20));
  audio::AudioFrame out;
  out.SetData(reinterpret_cast<const uint8_t*>("abcd"), 4);
  // 200 ms were written, so the refusal is due to the 10 ms length and not to missing audio. It
  // leaves the frame as it was, unlike the silent pulls after a seek or pause, which zero it.
  EXPECT_EQ(FrameInfo::kError, track->GetAudioFrameWithInfo(48000, 10, &out));
  EXPECT_EQ('a', out.GetData()[0]);  // untouched
}

TEST(AudioVodTrackTest, SeekAndResumeWaitForTheRefill) {
  for (bool seek : {true, false}) {
    SCOPED_TRACE(seek ? "seek" : "resume");
    auto track = MakeTrack();
    Tone tone(48000, 2, 440);
    // 60 ms stays below the 100 ms mark, so the track still has to wait after the seek or resume.
    for (int i = 0; i < 3; ++i)
      track->WriteData(tone.Next(20));
    if (seek) {
      track->Seek();
    } else {
      track->Pause();
      audio::AudioFrame paused;
      paused.SetChannels(2);
      paused.SetSize(3840);
      // A non-zero mark in a frame already sized for 20 ms (3840 bytes) shows that the track
      // itself writes the silence.
      paused.GetMutablePcm()[5] = 77;
      EXPECT_EQ(FrameInfo::kError,
                track->GetAudioFrameWithInfo(48000, 20, &paused));
      EXPECT_EQ(0, paused.GetMutablePcm()[5]);  // zeroed
      track->Resume();
    }
    int frames = 0;
    // Each pull comes right after the level was found below 100 ms, so it must fail even though
    // some audio is there. The frame limit ends the loop if the level never rises.
    while (track->buffered_ms() < 100 && frames < 100) {
      audio::AudioFrame out;
      out.SetChannels(2);
      out.SetSize(3840);
      out.GetMutablePcm()[0] = 5;
      EXPECT_EQ(FrameInfo::kError,
                track->GetAudioFrameWithInfo(48000, 20, &out));
      EXPECT_EQ(0, out.GetMutablePcm()[0]);
      track->WriteData(tone.Next(20));
      ++frames;
    }
    audio::AudioFrame out;
    out.SetChannels(2);
    EXPECT_EQ(FrameInfo::kNormal,
              track->GetAudioFrameWithInfo(48000, 20, &out));
  }
}

// Above the threshold the speed alternates 1.1 / 1.0 from frame to frame;
// at or below it settles at 1.0. Every frame passes the stretcher, so the
// output stays one continuous tone.
TEST(AudioVodTrackTest, SpeedAlternatesAboveTheThreshold) {
  auto track = MakeTrack();
  Tone tone(48000, 2, 440);
  std::vector<float> speeds;
  // 600 ms are written with no pull in between, so the level climbs past the threshold and stays
  // there.
  for (int i = 0; i < 30; ++i) {
    track->WriteData(tone.Next(20));
    speeds.push_back(track->speed());
  }
  ASSERT_GT(track->buffered_ms(), 100);
  int alternations = 0;
  for (size_t i = 1; i < speeds.size(); ++i) {
    // Counts the drops from 1.1 to 1.0, with 1.05 as the dividing line. The first frames, written
    // below the threshold, add none, so the count required is well below the 15 that 30 frames
    // could give.
    if (speeds[i - 1] > 1.05f && speeds[i] < 1.05f)
      ++alternations;
  }
  EXPECT_GE(alternations, 5);
  const std::vector<int16_t> heard = Drain(track.get());
  EXPECT_NEAR(440, Frequency(heard, 48000, 2), 15);
  // Played faster: less audio than written.
  EXPECT_LT(heard.size(), 30u * 1920);
  // The ring was just drained, so this frame is below the threshold and gets normal speed.
  track->WriteData(tone.Next(20));
  EXPECT_FLOAT_EQ(1.0f, track->speed());
}

TEST(AudioVodTrackTest, FormatChangeResets) {
  auto track = MakeTrack();
  Tone stereo(48000, 2, 440);
  for (int i = 0; i < 8; ++i)
    track->WriteData(stereo.Next(20));
  EXPECT_GT(track->buffered_ms(), 0);
  Tone mono(16000, 1, 300);
  track->WriteData(mono.Next(20));
  EXPECT_LE(track->buffered_ms(), 20);  // the old format's audio is gone
  // Refills the ring in the new format so that a full 20 ms block is ready. The pull still returns
  // 48 kHz stereo, 960 * 2 * 2 = 3840 bytes, converted from 16 kHz mono.
  for (int i = 0; i < 10; ++i)
    track->WriteData(mono.Next(20));
  audio::AudioFrame out;
  out.SetChannels(2);
  ASSERT_EQ(FrameInfo::kNormal, track->GetAudioFrameWithInfo(48000, 20, &out));
  EXPECT_EQ(48000, out.GetSampleRate());
  EXPECT_EQ(3840u, out.GetSize());
}

// Muted: kMuted with the samples as they were (no volume applied).
TEST(AudioVodTrackTest, MutedSamplesAreUnscaled) {
  auto track = MakeTrack();
  // With volume 0 applied every sample would be 0, so a peak above 5000 from a tone of amplitude
  // 10000 proves that it was not.
  track->SetVolume(0);
  Tone tone(48000, 2, 440);
  for (int i = 0; i < 10; ++i)
    track->WriteData(tone.Next(20));
  track->Mute(true);
  audio::AudioFrame out;
  out.SetChannels(2);
  ASSERT_EQ(FrameInfo::kMuted, track->GetAudioFrameWithInfo(48000, 20, &out));
  int16_t peak = 0;
  for (size_t i = 0; i < out.GetSize() / 2; ++i)
    peak = std::max<int16_t>(peak, out.GetMutablePcm()[i]);
  EXPECT_GT(peak, 5000);
}

}  // namespace
}  // namespace audio_vod_track_test
}  // namespace vexa
}  // namespace mavel
