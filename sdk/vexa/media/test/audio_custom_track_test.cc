/*
 * Tests a track that takes audio from the app and feeds up to two buffers, one for publishing and
 * one for playout, each switched on separately. The fixture runs it against a real engine on
 * simulated audio hardware with a stepped clock. Mixing answers with buffered milliseconds, or -1
 * while neither side is on, and the tests read the two inner tracks to see where the audio went.
 */
#include "sdk/vexa/media/audio_custom_track.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_engine_impl.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"

namespace mavel {
namespace vexa {
namespace audio_custom_track_test {
namespace {

audio::AudioFrame Pcm(int ms, int16_t value = 100) {
  audio::AudioFrame frame;
  frame.SetSampleRate(48000);
  frame.SetChannels(2);
  // 48 samples per ms for two channels make 96 values per ms, so 20 ms is 1920 values or 3840
  // bytes.
  std::vector<int16_t> pcm(static_cast<size_t>(96 * ms), value);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  return frame;
}

class AudioCustomTrackTest : public ::testing::Test {
 protected:
  // The engine is initialized before the manager and the track are built on raw pointers to it.
  // TearDown goes the other way: the track goes first because it was given both of the others.
  void SetUp() override {
    hw_->Reset();
    hw_->SetClockMode(zy_shim::VirtualAudioHardware::ClockMode::kStepped);
    engine_.Initialize();
    local_ = std::make_unique<LocalAudioManager>(&engine_);
    track_ = std::make_unique<AudioCustomTrack>(local_.get(), &engine_);
  }
  void TearDown() override {
    track_.reset();
    local_.reset();
    engine_.Terminate();
    hw_->Reset();
  }

  zy_shim::VirtualAudioHardware* const hw_ =
      zy_shim::VirtualAudioHardware::Get();
  audio::AudioEngineImpl engine_;
  std::unique_ptr<LocalAudioManager> local_;
  std::unique_ptr<AudioCustomTrack> track_;
};

TEST_F(AudioCustomTrackTest, AnswersTheEmptierTracksMilliseconds) {
  EXPECT_EQ(-1, track_->MixExternalAudioFrame(Pcm(20)));
  track_->EnableMixExternalAudioFrame(false, true);
  // Playout registers a track with the engine; publishing alone does not, as the count of 0
  // further down shows.
  EXPECT_EQ(1u, engine_.track_count());
  EXPECT_EQ(20, track_->MixExternalAudioFrame(Pcm(20)));
  EXPECT_EQ(40, track_->MixExternalAudioFrame(Pcm(20)));
  track_->EnableMixExternalAudioFrame(true, true);
  // Playout already held 40 ms and publish starts empty, so after this frame they hold 60 and 20,
  // and the smaller is answered.
  EXPECT_EQ(20, track_->MixExternalAudioFrame(Pcm(20)));  // publish: 20
  track_->EnableMixExternalAudioFrame(true, false);
  EXPECT_EQ(0u, engine_.track_count());
  track_->Clean();
  EXPECT_EQ(-1, track_->MixExternalAudioFrame(Pcm(20)));
}

TEST_F(AudioCustomTrackTest, PublishDelay) {
  const int kRefused[] = {301, -1};
  for (int ms : kRefused) {
    track_->SetMixExternalAudioPublishDelay(ms);
    track_->EnableMixExternalAudioFrame(true, false);
    EXPECT_EQ(20, track_->MixExternalAudioFrame(Pcm(20))) << ms;  // no delay
    // Ends publishing, since a new delay is refused while it is on and the next pass sets one.
    track_->Clean();
  }
  track_->SetMixExternalAudioPublishDelay(10);
  track_->EnableMixExternalAudioFrame(true, false);
  track_->SetMixExternalAudioPublishDelay(20);  // refused while publishing
  // 10 ms frames: a 20 ms block moves once 20 ms are buffered.
  EXPECT_EQ(10, track_->MixExternalAudioFrame(Pcm(10)));
  // The first 10 ms are still held back for the delay, although the call above already counted
  // them in its answer.
  EXPECT_EQ(0, track_->publish_track()->GetSizeInMS());
  EXPECT_EQ(20, track_->MixExternalAudioFrame(Pcm(10)));
  EXPECT_EQ(20, track_->publish_track()->GetSizeInMS());
  track_->Clean();
  // Clean dropped the delay.
  track_->EnableMixExternalAudioFrame(true, false);
  EXPECT_EQ(10, track_->MixExternalAudioFrame(Pcm(10)));
  EXPECT_EQ(10, track_->publish_track()->GetSizeInMS());
}

TEST_F(AudioCustomTrackTest, VolumesApplyToBothTracks) {
  // The first argument is the publish volume, the second the playout volume. With 0 and 100,
  // samples of 1000 come out as 0 and 1000. They are set before either side is enabled and must
  // still take effect.
  track_->SetMixExternalAudioVolume(0, 100);
  track_->EnableMixExternalAudioFrame(true, true);
  track_->MixExternalAudioFrame(Pcm(20, 1000));
  for (bool publish : {true, false}) {
    audio::AudioFrame out;
    out.SetChannels(2);
    scoped_refptr<AudioCommonTrack> t =
        publish ? track_->publish_track() : track_->playout_track();
    ASSERT_EQ(audio::AudioTrack::AudioFrameInfo::kNormal,
              t->GetAudioFrameWithInfo(48000, 10, &out));
    EXPECT_EQ(publish ? 0 : 1000, out.GetMutablePcm()[3]) << publish;
  }
  track_->Clean();
  track_->EnableMixExternalAudioFrame(true, false);  // volumes kept
  track_->MixExternalAudioFrame(Pcm(20, 1000));
  audio::AudioFrame out;
  out.SetChannels(2);
  track_->publish_track()->GetAudioFrameWithInfo(48000, 10, &out);
  EXPECT_EQ(0, out.GetMutablePcm()[3]);
}

}  // namespace
}  // namespace audio_custom_track_test
}  // namespace vexa
}  // namespace mavel
