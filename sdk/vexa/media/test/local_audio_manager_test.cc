#include "sdk/vexa/media/local_audio_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_engine_impl.h"
#include "audio/device/ios/audio_device_ios.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"

namespace mavel {
namespace vexa {
namespace {

using zy_shim::VirtualAudioHardware;

// A local audio channel keeping what it is sent.
class FakeLocalChannel : public ::vexa::LocalChannel {
 public:
  std::string ToString() const override { return "fake"; }
  ::vexa::StreamType GetType() const override {
    return ::vexa::kStreamTypeAudio;
  }
  void SetAudioEncodeParams(const audio::AudioEncodeParams&) override {}
  void SetAudioEncodeBitrate(int) override {}
  void SendFrame(std::unique_ptr<audio::AudioPacket> frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    packets.push_back(std::move(frame));
  }
  void SendFrame(std::unique_ptr<video::VideoFrame>) override {}
  void SetAbilityOptions(const ::vexa::AudioAbilityOptions&) override {}
  void SetAbilityOptions(const ::vexa::VideoAbilityOptions&) override {}
  void MuteAudio(
      bool mute,
      const mav_base::Optional<::vexa::AudioMuteSettings>&) override {
    muted = mute;
  }
  void MuteVideo(bool, const mav_base::Optional<::vexa::VideoMuteSettings>&)
      override {}
  void EnableVideo(bool) override {}
  bool GetVideoEnabled() override { return false; }
  void SendSeiMessage(const CopyOnWriteBuffer&,
                      const ::vexa::SeiSendOptions&) override {}
  ::vexa::LocalChannelStats GetStats() const override { return {}; }

  std::mutex mutex;
  std::vector<std::unique_ptr<audio::AudioPacket>> packets;
  bool muted = false;

 private:
  ~FakeLocalChannel() override = default;
};

class LocalAudioManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zy_shim::AVAudioSession::sharedInstance()->Reset();
    hw_->Reset();
    hw_->SetClockMode(VirtualAudioHardware::ClockMode::kStepped);
    hw_->SetInputTone(440, -6);
    engine_.Initialize();
  }
  void TearDown() override {
    engine_.Terminate();
    hw_->Reset();
  }
  void Flush() {
    auto* device = static_cast<audio::AudioDeviceIOS*>(engine_.GetDevice());
    device->FlushWorkThreadForTesting();
    device->FlushWorkThreadForTesting();
  }

  VirtualAudioHardware* const hw_ = VirtualAudioHardware::Get();
  audio::AudioEngineImpl engine_;
};

TEST_F(LocalAudioManagerTest, SendsEachFrameAsAPcmPacket) {
  auto channel = mav_base::MakeRefCounted<FakeLocalChannel>();
  LocalAudioManager manager(&engine_);
  EXPECT_TRUE(manager.StopLocalAudio());  // never started
  manager.SetNetworkChannel(channel);
  manager.StartLocalAudio();
  manager.StartLocalAudio();  // already started: a log line only
  Flush();
  hw_->Step(10);
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    ASSERT_GE(channel->packets.size(), 8u);
    const audio::AudioPacket& p = *channel->packets.back();
    EXPECT_EQ(audio::kAudioCodecFormatPCM, p.metadata.codec_format);
    EXPECT_EQ(20, p.metadata.frame_length_ms);
    EXPECT_EQ(48000, p.metadata.sample_rate);
    EXPECT_EQ(1, p.metadata.channels);
    EXPECT_EQ(1920u, p.payload.size());
    EXPECT_GT(p.energy, 10000);
  }
  EXPECT_EQ(channel->packets.size(), manager.sent_frames());

  manager.Mute(true);
  EXPECT_TRUE(channel->muted);
  hw_->Step(3);
  EXPECT_GT(manager.muted_frames(), 0u);

  EXPECT_TRUE(manager.StopLocalAudio());  // the microphone stopped
  EXPECT_EQ(audio::kAudioCaptureTypeNone, engine_.capture_type());
  manager.SetNetworkChannel(nullptr);
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
