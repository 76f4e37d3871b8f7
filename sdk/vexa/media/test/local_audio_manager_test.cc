#include "sdk/vexa/media/local_audio_manager.h"

#include <gtest/gtest.h>

#include <string.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine_impl.h"
#include "audio/bgm/audio_bgm_manager_impl.h"
#include "audio/device/ios/audio_device_ios.h"
#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "testing/allocation_counter.h"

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
  void SetAudioEncodeParams(const audio::AudioEncodeParams& p) override {
    encode = p;
  }
  void SetAudioEncodeBitrate(int bitrate) override { this->bitrate = bitrate; }
  void SendFrame(std::unique_ptr<audio::AudioPacket> frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    packets.push_back(std::move(frame));
  }
  void SendFrame(std::unique_ptr<video::VideoFrame>) override {}
  void SetAbilityOptions(const ::vexa::AudioAbilityOptions&) override {}
  void SetAbilityOptions(const ::vexa::VideoAbilityOptions&) override {}
  void MuteAudio(
      bool mute,
      const mav_base::Optional<::vexa::AudioMuteSettings>& s) override {
    muted = mute;
    mode = s ? s->mode : -1;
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
  int mode = -1;
  audio::AudioEncodeParams encode;
  int bitrate = 0;

  std::vector<uint32_t> timestamps() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<uint32_t> out;
    for (const auto& p : packets)
      out.push_back(p->timestamp);
    return out;
  }

 protected:
  ~FakeLocalChannel() override = default;
};

// A dispatcher that runs every callback at once, on the calling thread.
class InlineDispatcher : public PlatformDispatcher {
 public:
  void AttachThread(zy_shim::dispatch_queue_t) override {}
  void DispatchAsync(const mav_base::Location&,
                     mav_base::OnceCallback<void()> callback) override {
    std::move(callback).Run();
  }
  void Quit() override {}
  void QuitAndWaitDone() override {}

 private:
  ~InlineDispatcher() override = default;
};

// The fan-out, noting the two events the manager raises.
class RecordingClients : public PipelineClientWrapper {
 public:
  void OnCaptureFirstLocalAudioFrame() override { ++first_frames; }
  void OnWarning(ZyMavelWarning warning,
                 const std::string& message,
                 const mav_base::Value&) override {
    warnings.push_back(std::to_string(warning) + " " + message);
  }
  int first_frames = 0;
  std::vector<std::string> warnings;
};

std::unique_ptr<audio::AudioFrame> Frame(uint32_t timestamp,
                                         bool muted = false,
                                         int howling = 0) {
  auto frame = std::make_unique<audio::AudioFrame>();
  frame->SetSampleRate(48000);
  frame->SetChannels(1);
  frame->SetSize(1920);
  memset(frame->GetMutableData(), 0, 1920);
  frame->SetTimestampInMs(timestamp);
  frame->SetHowlingValue(howling);
  if (muted)
    frame->Mute();
  return frame;
}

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

  // A manager on the fake room engine, reporting to `clients_`.
  std::unique_ptr<LocalAudioManager> MakeManager(
      std::shared_ptr<manager::AudioEffectManager> effect_manager = nullptr) {
    return std::make_unique<LocalAudioManager>(
        &engine_, &room_, &quality_, std::move(effect_manager),
        mav_base::MakeRefCounted<InlineDispatcher>(), clients_);
  }
  int Calls(const std::string& name) {
    int n = 0;
    for (const std::string& c : room_.calls())
      n += c == name;
    return n;
  }

  VirtualAudioHardware* const hw_ = VirtualAudioHardware::Get();
  audio::AudioEngineImpl engine_;
  FakeVexaEngine room_{nullptr};
  audio::AudioQualityManager quality_;
  std::shared_ptr<RecordingClients> clients_ =
      std::make_shared<RecordingClients>();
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

// The channel lives while any of voice, loopback and music is published.
TEST_F(LocalAudioManagerTest, PublishBitsHoldTheChannel) {
  auto manager = MakeManager();
  manager->StartLocalAudio();
  manager->StartLocalAudio();  // refused: publishes once
  EXPECT_EQ(1, Calls("CreateAudioChannel"));
  manager->OnFirstBgmStarted();
  manager->StartSystemAudioLoopback();
  EXPECT_EQ(1, Calls("CreateAudioChannel"));  // no second channel
  EXPECT_EQ(7u, manager->publish_bits());
  manager->OnAllBgmStopped();
  manager->StopSystemAudioLoopback();
  EXPECT_EQ(0, Calls("DestroyChannel"));  // voice keeps it
  EXPECT_EQ(1u, manager->publish_bits());
  EXPECT_FALSE(manager->SetCustomAudioCaptureEnabled(true));
  EXPECT_TRUE(manager->StopLocalAudio());
  EXPECT_EQ(1, Calls("DestroyChannel"));
  EXPECT_EQ(0u, manager->publish_bits());

  EXPECT_TRUE(manager->SetCustomAudioCaptureEnabled(true));
  EXPECT_FALSE(manager->StopLocalAudio());  // custom capture runs
  EXPECT_EQ(2, Calls("CreateAudioChannel"));
  EXPECT_TRUE(manager->SetCustomAudioCaptureEnabled(false));
  EXPECT_FALSE(manager->SetCustomAudioCaptureEnabled(false));
  EXPECT_EQ(2, Calls("DestroyChannel"));
}

// The room's music plays on the effect manager's music manager: the share
// it publishes is what the stream sends while music is published.
TEST_F(LocalAudioManagerTest, SendsTheMusicOfTheEffectManager) {
  auto effect = std::make_shared<manager::AudioEffectManager>(
      nullptr, nullptr, std::weak_ptr<manager::ManagerProxyInterface>(),
      nullptr, &engine_);
  auto manager = MakeManager(effect);
  auto channel = mav_base::MakeRefCounted<FakeLocalChannel>();
  manager->SetNetworkChannel(channel);
  manager->InitIfNeeded();
  manager->OnFirstBgmStarted();

  // 20 ms of music as the music mixer hands it to its manager.
  auto music = Frame(0);
  int16_t* samples = reinterpret_cast<int16_t*>(music->GetMutableData());
  for (int i = 0; i < 960; ++i)
    samples[i] = (i / 24) % 2 ? 3000 : -3000;
  auto* music_manager =
      static_cast<audio::AudioBgmManagerImpl*>(effect->GetBgmManager());
  ASSERT_NE(nullptr, music_manager);
  music_manager->OnBgmPublishFrame(music.get());
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    ASSERT_EQ(1u, channel->packets.size());
    EXPECT_GT(channel->packets[0]->energy, 0);
  }
  manager->OnAllBgmStopped();
  manager->SetNetworkChannel(nullptr);
}

TEST_F(LocalAudioManagerTest, QueueKeepsTheNewest500Ms) {
  const struct {
    uint32_t second;
    size_t queued;
  } kCases[] = {{500, 2}, {501, 1}};
  for (const auto& c : kCases) {
    auto manager = MakeManager();
    manager->OnLocalAudioFrame(Frame(1000));
    manager->OnLocalAudioFrame(Frame(1000 + c.second));
    EXPECT_EQ(c.queued, manager->queued_packets()) << c.second;
  }
  auto manager = MakeManager();
  for (uint32_t t = 0; t < 3000; t += 20)
    manager->OnLocalAudioFrame(Frame(t));
  EXPECT_EQ(26u, manager->queued_packets());
  EXPECT_EQ(150u - 26u, manager->dropped_frames());
}

// Attaching sends nothing; the next frame takes the queue along, oldest
// first.
TEST_F(LocalAudioManagerTest, QueueFlushesOldestFirstWithTheNextFrame) {
  auto manager = MakeManager();
  auto channel = mav_base::MakeRefCounted<FakeLocalChannel>();
  for (uint32_t t = 0; t < 100; t += 20)
    manager->OnLocalAudioFrame(Frame(t));
  manager->SetNetworkChannel(channel);
  EXPECT_TRUE(channel->timestamps().empty());
  EXPECT_EQ(51200, channel->encode.bitrate_bps);
  EXPECT_EQ(20, channel->encode.frame_length_ms);
  manager->OnLocalAudioFrame(Frame(100));
  EXPECT_EQ((std::vector<uint32_t>{0, 20, 40, 60, 80, 100}),
            channel->timestamps());
  EXPECT_EQ(0u, manager->queued_packets());
}

TEST_F(LocalAudioManagerTest, MuteModes) {
  const struct {
    int mode;
    bool frame_muted;
    size_t sent;
  } kCases[] = {
      {0, false, 3}, {1, false, 3}, {2, false, 0}, {2, true, 0}, {0, true, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    auto manager = MakeManager();
    manager->OnLocalAudioFrame(Frame(0));  // queued
    manager->SetMuteMode(c.mode);
    if (!c.frame_muted)
      manager->Mute(true);
    manager->OnLocalAudioFrame(Frame(20, c.frame_muted));
    EXPECT_EQ(c.mode == 2 ? 0u : 2u, manager->queued_packets());
    auto channel = mav_base::MakeRefCounted<FakeLocalChannel>();
    manager->SetNetworkChannel(channel);
    EXPECT_EQ(!c.frame_muted, channel->muted);
    EXPECT_EQ(c.mode, channel->mode);
    manager->OnLocalAudioFrame(Frame(40, c.frame_muted));
    EXPECT_EQ(c.sent, channel->timestamps().size());
    manager->SetNetworkChannel(nullptr);
  }
}

TEST_F(LocalAudioManagerTest, FirstFrameOncePerStartAndHowlingPerFrame) {
  auto manager = MakeManager();
  manager->OnLocalAudioFrame(Frame(0));  // no capture: nothing reported
  EXPECT_EQ(0, clients_->first_frames);
  manager->StartLocalAudio();
  manager->OnLocalAudioFrame(Frame(20));
  manager->OnLocalAudioFrame(Frame(40));
  EXPECT_EQ(1, clients_->first_frames);
  manager->StopLocalAudio();
  manager->StartLocalAudio();
  manager->OnLocalAudioFrame(Frame(60, false, 1));
  manager->OnLocalAudioFrame(Frame(80, false, 1));
  manager->OnLocalAudioFrame(Frame(100, false, 0));
  EXPECT_EQ(2, clients_->first_frames);
  EXPECT_EQ((std::vector<std::string>{"7002 howling detected",
                                      "7002 howling detected"}),
            clients_->warnings);
  manager->StopLocalAudio();
}

TEST_F(LocalAudioManagerTest, QualityChangesReachStreamAndEncoder) {
  auto manager = MakeManager();
  auto channel = mav_base::MakeRefCounted<FakeLocalChannel>();
  manager->SetNetworkChannel(channel);
  manager->SetAudioQualityByQuality(audio::kAudioQualityMusic);
  EXPECT_EQ(131072, channel->bitrate);
  EXPECT_EQ(2, channel->encode.num_channels);
  EXPECT_EQ(131072, channel->encode.bitrate_bps);
  EXPECT_EQ(2, manager->GetQualityParams().channels);
  manager->SetNetworkChannel(nullptr);
}

TEST_F(LocalAudioManagerTest, VadWithoutStreamMakesNone) {
  auto manager = MakeManager();
  EXPECT_EQ(0, manager->GetVadValue());
  EXPECT_FALSE(manager->has_stream());
  manager->InitIfNeeded();
  EXPECT_TRUE(manager->has_stream());
  manager->Uninit();
  EXPECT_FALSE(manager->has_stream());
}

// Nothing allocated per frame, queued or sent: the packet is pooled and its
// payload is the frame's own buffer, not a copy.
TEST_F(LocalAudioManagerTest, FramePathAllocatesNothingOnceWarm) {
  auto manager = MakeManager();
  auto channel = mav_base::MakeRefCounted<FakeLocalChannel>();
  channel->packets.reserve(200);
  for (bool attached : {false, true}) {
    if (attached)
      manager->SetNetworkChannel(channel);
    uint32_t t = attached ? 10000 : 0;
    for (int i = 0; i < 40; ++i, t += 20)
      manager->OnLocalAudioFrame(Frame(t));  // warm up
    std::vector<std::unique_ptr<audio::AudioFrame>> frames;
    for (int i = 0; i < 20; ++i)
      frames.push_back(Frame(t + static_cast<uint32_t>(i) * 20));
    mav_testing::ScopedAllocationCounter counter;
    for (auto& f : frames)
      manager->OnLocalAudioFrame(std::move(f));
    EXPECT_EQ(0, counter.total()) << attached;
  }
  manager->SetNetworkChannel(nullptr);
}

// The room's channel as the real one treats packets: each is let go of on
// a thread of its own (the send thread), here after a reader checked it.
class SendThreadChannel : public FakeLocalChannel {
 public:
  // Counts the audio I/O thread's heap blocks from `Begin` (the card's
  // output sink, at the end of a render callback) to the packet reaching
  // the channel: the capture side of one period.
  void Begin() { counter_.emplace(); }
  void SendFrame(std::unique_ptr<audio::AudioPacket> packet) override {
    if (counter_) {
      per_frame.push_back(counter_->total());
      counter_.reset();
    }
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      queue_.push_back(std::move(packet));
      ++handed_;
    }
    wake_.notify_all();
  }
  // Until the send thread has let go of every packet handed to it, so that
  // the test runs in lock-step with it (a lagging send thread holds more
  // buffers, and the pools grow to serve them).
  void WaitSent() {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    wake_.wait(lock, [this] { return sent_ == handed_; });
  }
  void Start() {
    sender_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      while (true) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty())
          return;
        std::unique_ptr<audio::AudioPacket> packet = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        if (packet->payload.size() == 1920)
          ++checked_;
        packet.reset();
        lock.lock();
        ++sent_;
        wake_.notify_all();
      }
    });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    sender_.join();
  }
  int checked() const { return checked_; }

  std::vector<int> per_frame;

 private:
  ~SendThreadChannel() override = default;

  std::optional<mav_testing::ScopedAllocationCounter> counter_;
  std::mutex queue_mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<audio::AudioPacket>> queue_;
  bool stop_ = false;
  size_t handed_ = 0;  // guarded by queue_mutex_
  size_t sent_ = 0;    // guarded by queue_mutex_
  std::thread sender_;
  int checked_ = 0;  // sender thread, read after Stop
};

// The microphone's frames through the capture chain (with its abnormal
// check), the local audio stream and the manager to a channel that frees
// them on another thread: after the first second the audio thread's
// capture side takes no heap block per frame.
TEST_F(LocalAudioManagerTest, CaptureSideAllocatesNothingPerFrameOnceWarm) {
  auto channel = mav_base::MakeRefCounted<SendThreadChannel>();
  channel->Start();
  hw_->SetOutputWav(
      [&](const int16_t*, size_t, int, int) { channel->Begin(); });
  LocalAudioManager manager(&engine_);
  manager.SetNetworkChannel(channel);
  manager.StartLocalAudio();
  Flush();
  // In lock-step with the send thread and with the abnormal check's queue
  // (which, far behind, drops checks with a warning).
  auto periods = [&](int n) {
    for (int i = 0; i < n; ++i) {
      hw_->Step(1);
      channel->WaitSent();
      mav_base::WaitableEvent checked;
      core::ZyThreadManager::GetAudioPreprocessTaskQueue()->ForceAsync(
          FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                        mav_base::Unretained(&checked)));
      checked.Wait();
    }
  };
  periods(50);
  channel->per_frame.clear();
  channel->per_frame.reserve(200);
  periods(100);
  manager.StopLocalAudio();
  manager.SetNetworkChannel(nullptr);
  hw_->SetOutputWav(nullptr);
  channel->Stop();
  ASSERT_GE(channel->per_frame.size(), 90u);
  int total = 0;
  for (int n : channel->per_frame)
    total += n;
  EXPECT_EQ(0, total) << "in " << channel->per_frame.size() << " frames";
  EXPECT_GE(channel->checked(), 90);
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
