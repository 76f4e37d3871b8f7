#import "sdk/vexa/objc/vexa_audio_vod_track.h"

#include <math.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

#include "audio/audio_engine_impl.h"
#include "audio/device/ios/audio_device_ios.h"
#include "gtest/gtest.h"
#include "sdk/vexa/media/audio_vod_track.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"

namespace {

using zy_shim::VirtualAudioHardware;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrameMs = 20;

// 20 ms of a 1 kHz tone at half scale, as interleaved stereo s16.
VexaAudioFrame* ToneFrame(int index) {
  const int samples = kRate * kFrameMs / 1000;
  std::vector<int16_t> pcm(static_cast<size_t>(samples * kChannels));
  for (int i = 0; i < samples; ++i) {
    const double t = static_cast<double>(index * samples + i) / kRate;
    const int16_t v = static_cast<int16_t>(16000 * sin(2 * M_PI * 1000 * t));
    pcm[static_cast<size_t>(i * kChannels)] = v;
    pcm[static_cast<size_t>(i * kChannels + 1)] = v;
  }
  VexaAudioFrame* frame = [[[VexaAudioFrame alloc] init] autorelease];
  frame.data = [NSData dataWithBytes:pcm.data() length:pcm.size() * 2];
  frame.sampleRate = kRate;
  frame.channels = kChannels;
  frame.timestamp = static_cast<uint64_t>(index * kFrameMs);
  return frame;
}

mavel::audio::AudioEngineImpl* Engine() {
  return static_cast<mavel::audio::AudioEngineImpl*>(
      mavel::audio::AudioEngine::GetInstance());
}

class VexaAudioVodTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hw_->Reset();
    hw_->SetClockMode(VirtualAudioHardware::ClockMode::kStepped);
    hw_->SetOutputRing(kRate * 4);
  }
  void TearDown() override { hw_->Reset(); }

  // Lets the device start its unit (on its own thread), then plays
  // `periods` periods and gives the loudest sample played.
  int PlayAndPeak(int periods) {
    auto* device =
        static_cast<mavel::audio::AudioDeviceIOS*>(Engine()->GetDevice());
    if (device) {
      device->FlushWorkThreadForTesting();
      device->FlushWorkThreadForTesting();
    }
    hw_->Step(periods);
    std::vector<int16_t> out(kRate * 4);
    const size_t n = hw_->ReadOutput(out.data(), out.size());
    int peak = 0;
    for (size_t i = 0; i < n; ++i)
      peak = std::max(peak, std::abs(static_cast<int>(out[i])));
    return peak;
  }

  VirtualAudioHardware* hw_ = VirtualAudioHardware::Get();
};

TEST_F(VexaAudioVodTrackTest, WithoutPlayoutNothingIsMadeOrPlayed) {
  @autoreleasepool {
    VexaAudioVodTrack* vod = [[[VexaAudioVodTrack alloc] init] autorelease];
    const size_t tracks = Engine()->track_count();
    EXPECT_EQ(0, [vod writeData:ToneFrame(0)]);
    [vod pause];
    [vod resume];
    [vod seek];
    [vod clean];
    [vod setPlayoutVolume:50];
    EXPECT_FALSE([vod internalTrack]);
    EXPECT_EQ(tracks, Engine()->track_count());
    [vod enablePlayout:NO];
    EXPECT_EQ(tracks, Engine()->track_count());
  }
}

TEST_F(VexaAudioVodTrackTest, EnablingTwiceLeavesOneFreshTrack) {
  @autoreleasepool {
    VexaAudioVodTrack* vod = [[[VexaAudioVodTrack alloc] init] autorelease];
    const size_t tracks = Engine()->track_count();
    [vod enablePlayout:YES];
    scoped_refptr<mavel::vexa::AudioVodTrack> first = [vod internalTrack];
    ASSERT_TRUE(first);
    for (int i = 0; i < 5; ++i)
      [vod writeData:ToneFrame(i)];
    EXPECT_GT(first->buffered_ms(), 0);
    [vod enablePlayout:YES];
    EXPECT_EQ(tracks + 1, Engine()->track_count());
    EXPECT_NE(first, [vod internalTrack]);
    EXPECT_TRUE(first->HasOneRef());  // Out of the engine and the object.
    EXPECT_EQ(0, [vod internalTrack]->buffered_ms());
    [vod enablePlayout:NO];
    EXPECT_EQ(tracks, Engine()->track_count());
    EXPECT_FALSE([vod internalTrack]);
  }
}

TEST_F(VexaAudioVodTrackTest, WrittenPcmReachesTheSpeakerAtTheKeptVolume) {
  struct Case {
    const char* name;
    int volume;  // Set before playout starts; < 0: none.
    bool audible;
  };
  const Case kCases[] = {{"default volume", -1, true},
                         {"volume 0 set before the track", 0, false}};
  for (const Case& c : kCases) {
    @autoreleasepool {
      VexaAudioVodTrack* vod = [[[VexaAudioVodTrack alloc] init] autorelease];
      if (c.volume >= 0)
        [vod setPlayoutVolume:c.volume];
      [vod enablePlayout:YES];
      for (int i = 0; i < 25; ++i)
        [vod writeData:ToneFrame(i)];
      const int peak = PlayAndPeak(20);
      if (c.audible)
        EXPECT_GT(peak, 4000) << c.name;
      else
        EXPECT_LT(peak, 50) << c.name;
      [vod enablePlayout:NO];
    }
  }
}

}  // namespace
