#include "sdk/vexa/media/remote_audio_manager.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_engine_impl.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"

namespace mavel {
namespace vexa {
namespace {

// A remote audio channel answering 10 ms pulls of a constant (or nothing
// once `frames` run out).
class FakeRemoteChannel : public ::vexa::RemoteChannel {
 public:
  FakeRemoteChannel(std::string user, uint32_t type)
      : id_(7, type, std::move(user)) {}

  int GetAudioFrame(audio::AudioPacket* packet) override {
    asked_ms.push_back(packet->metadata.frame_length_ms);
    if (frames == 0)
      return -1;
    --frames;
    const size_t samples = 480;
    std::vector<int16_t> pcm(samples, value);
    packet->payload.SetData(reinterpret_cast<const uint8_t*>(pcm.data()),
                            samples * 2);
    packet->metadata.sample_rate = 48000;
    packet->metadata.channels = 1;
    packet->energy = value;
    packet->muted = muted;
    return static_cast<int>(samples * 2);
  }
  std::string ToString() const override { return "fake"; }
  void SetAudioRenderMode(AudioRenderMode) override {}
  void SetCacheParams(const ::vexa::CacheParams&) override {}
  void SetNetEQParams(const ::vexa::NetEQParams&) override {}
  void SetVideoReceiver(::vexa::VideoReceiver*) override {}
  void SetVideoSyncTimeSource(::vexa::VideoSyncTimeSourceInterface*) override {}
  void SetAbilityOptions(const ::vexa::VideoDecodeAbility&) override {}
  ::vexa::StreamType GetType() const override {
    return static_cast<::vexa::StreamType>(id_.stream_type);
  }
  ::vexa::internal::InnerChannelId GetId() const override { return id_; }
  ::vexa::RemoteChannelStats GetStats() const override { return {}; }
  void SetMediaSinkInterface(::vexa::MediaSinkInterface*) override {}
  void RequestVideoKeyFrame() override {}
  int GetAverageFrameInterval() override { return 0; }
  void SetAudioReceiver(std::weak_ptr<::vexa::AudioReceiver>) override {}
  void OnSyncBufferWriteableSignal(int, ::vexa::VolumeStatus) override {}

  int frames = 1000;
  int16_t value = 1234;
  bool muted = false;
  std::vector<int> asked_ms;

 private:
  ~FakeRemoteChannel() override = default;
  const ::vexa::internal::InnerChannelId id_;
};

TEST(RemoteAudioStreamTest, AnswersEachPullFromTenMsPulls) {
  const struct {
    const char* name;
    int frames;
    bool muted;
    int result;
    bool muted_out;
  } kCases[] = {
      {"two pulls", 1000, false, 1920, false},
      {"muted packet", 1000, true, 1920, true},
      {"second pull empty", 1, false, -1, false},
      {"no audio", 0, false, -1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RemoteAudioStream stream("u");
    auto channel = mav_base::MakeRefCounted<FakeRemoteChannel>(
        "u", ::vexa::kStreamTypeAudio);
    channel->frames = c.frames;
    channel->muted = c.muted;
    audio::AudioFrame frame;
    bool muted = false;
    EXPECT_EQ(-1, stream.GetAudioFrame(20, &frame, &muted));  // no channel
    stream.SetNetworkChannel(channel);
    EXPECT_EQ(c.result, stream.GetAudioFrame(20, &frame, &muted));
    if (c.result > 0) {
      EXPECT_EQ(1920u, frame.GetSize());
      EXPECT_EQ(48000, frame.GetSampleRate());
      EXPECT_EQ(1234, reinterpret_cast<const int16_t*>(frame.GetData())[959]);
      EXPECT_EQ(c.muted_out, muted);
      EXPECT_EQ(1u, stream.played_frames());
    }
    for (int ms : channel->asked_ms)
      EXPECT_EQ(10, ms);
  }
}

TEST(RemoteAudioManagerTest, PlaysOneTrackPerRemoteAudioUser) {
  zy_shim::VirtualAudioHardware::Get()->Reset();
  zy_shim::VirtualAudioHardware::Get()->SetClockMode(
      zy_shim::VirtualAudioHardware::ClockMode::kStepped);
  audio::AudioEngineImpl engine;
  engine.Initialize();
  {
    RemoteAudioManager manager(&engine);
    auto a1 = mav_base::MakeRefCounted<FakeRemoteChannel>(
        "a", ::vexa::kStreamTypeAudio);
    auto a2 = mav_base::MakeRefCounted<FakeRemoteChannel>(
        "a", ::vexa::kStreamTypeAudio);
    auto b = mav_base::MakeRefCounted<FakeRemoteChannel>(
        "b", ::vexa::kStreamTypeAudio);
    auto video = mav_base::MakeRefCounted<FakeRemoteChannel>(
        "c", ::vexa::kStreamTypeBigVideo);
    manager.AddNetworkChannel(a1);
    manager.AddNetworkChannel(a2);  // the same user: rebound
    manager.AddNetworkChannel(b);
    manager.AddNetworkChannel(video);
    EXPECT_EQ(2u, manager.stream_count());
    EXPECT_EQ(2u, engine.track_count());

    manager.RemoveNetworkChannel(b->GetId());
    manager.RemoveNetworkChannel(video->GetId());
    EXPECT_EQ(1u, manager.stream_count());
    EXPECT_EQ(1u, engine.track_count());
    manager.Clean();
    EXPECT_EQ(0u, engine.track_count());
    EXPECT_EQ(2u, manager.streams_made());
  }
  engine.Terminate();
  zy_shim::VirtualAudioHardware::Get()->Reset();
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
