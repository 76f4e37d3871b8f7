// Stand-ins for the live player core's parts in its tests: a player
// network that notes its calls and plays back scripted audio, and a video
// consumer that notes its calls and keeps its client for the test to play
// events through.
#ifndef SDK_LIVE_PLAYER_TEST_LIVE_PLAYER_FAKES_H_
#define SDK_LIVE_PLAYER_TEST_LIVE_PLAYER_FAKES_H_

#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/live/common/net/player_network.h"
#include "video/mac/Decode/video_consumer.h"

namespace mavel {
namespace live {

class FakeNetwork : public PlayerNetwork {
 public:
  // Every call, in order.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }
  void SetCacheParams(const CacheParams& p) override {
    Note("SetCacheParams " + p.ToString());
  }
  void SetVideoSink(VideoSinkInterface* sink) override {
    sink_ = sink;
    Note(sink ? "SetVideoSink" : "SetVideoSink null");
  }
  void SetVideoSyncTimeSource(VideoSyncTimeSourceInterface* s) override {
    Note(s ? "SetVideoSyncTimeSource" : "SetVideoSyncTimeSource null");
  }
  // Fills 16-bit PCM of `sample` values while `pcm_ready`, else nothing.
  bool GetAudioFrame(audio::AudioPacket* packet) override {
    ++pulls;
    if (!pcm_ready)
      return false;
    const auto& m = packet->metadata;
    const size_t bytes = static_cast<size_t>(m.sample_rate / 1000) *
                         m.frame_length_ms * m.channels * 2;
    packet->payload.SetSize(bytes);
    int16_t* pcm = reinterpret_cast<int16_t*>(packet->payload.data());
    for (size_t i = 0; i < bytes / 2; ++i)
      pcm[i] = sample;
    packet->timestamp = 1000;
    return true;
  }
  void EnableSEIMessage(bool enable, int type) override {
    Note("EnableSEIMessage " + std::to_string(enable) + " " +
         std::to_string(type));
  }
  void Start(const Config& config) override { Note("Start " + config.url); }
  void Stop() override { Note("Stop"); }
  void Switch(const std::string& url) override { Note("Switch " + url); }
  PlayerNetworkStats GetStats() override { return {}; }
  void SetAESCodecParams(const AESCodecParams& p) override {
    Note("SetAESCodecParams " + std::to_string(p.mode));
  }
  void SetAudioJitterBufferControllerFactory(
      AudioJitterBufferControllerFactoryInterface* f) override {
    Note(f ? "SetAudioJitterBufferControllerFactory"
           : "SetAudioJitterBufferControllerFactory null");
  }

  std::atomic<bool> pcm_ready{false};
  std::atomic<int16_t> sample{1000};
  std::atomic<int> pulls{0};
  VideoSinkInterface* sink_ = nullptr;

 private:
  ~FakeNetwork() override = default;
  void Note(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(line);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class FakeConsumer : public video::VideoConsumer {
 public:
  explicit FakeConsumer(std::shared_ptr<Client> client) : client_(client) {}

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }
  std::shared_ptr<Client> client() const { return client_.lock(); }

  void Start() override { Note("Start"); }
  void Pause() override { Note("Pause"); }
  void Resume() override { Note("Resume"); }
  void Stop(bool clear) override { Note("Stop " + std::to_string(clear)); }
  void SetDecoderStrategy(video::DecoderStrategy s) override {
    Note("SetDecoderStrategy " + std::to_string(s));
  }
  void EnableBackgroundDecoding(bool e) override {
    Note("EnableBackgroundDecoding " + std::to_string(e));
  }
  void DeliverFrame(std::unique_ptr<video::VideoFrame> f) override {
    Note("DeliverFrame " + std::to_string(f->data.size()));
  }
  void SetDisplayView(ViewHandle view) override {
    Note(view ? "SetDisplayView view" : "SetDisplayView none");
  }
  void EnableCustomRender(bool e,
                          video::PixelFormat f,
                          video::BufferType b) override {
    Note("EnableCustomRender " + std::to_string(e));
  }
  void SetRenderParams(const video::RenderParams&) override {
    Note("SetRenderParams");
  }
  uint64_t GetCurrentRenderTimestamp() override { return 4321; }
  video::RangedStats GetStats() override { return stats; }
  video::WritableState GetWritableState() override {
    return video::kWritableStateWritable;
  }
  void SetRenderFreezeThreshold(uint32_t ms) override {
    Note("SetRenderFreezeThreshold " + std::to_string(ms));
  }
  void Snapshot(video::SnapshotSourceType,
                mav_base::OnceCallback<void(ImageHandle)> cb) override {
    Note("Snapshot");
    snapshot = std::move(cb);
  }
  void SetScene(video::ConsumerScene s) override {
    Note("SetScene " + std::to_string(s));
  }
  void SetServerConfig(const ServerVideoConfig&) override {
    Note("SetServerConfig");
  }
  void SetHWDecoderDeviceRelatedParams(const std::string&) override {}

  video::RangedStats stats;
  mav_base::OnceCallback<void(ImageHandle)> snapshot;

 private:
  ~FakeConsumer() override = default;
  void Note(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(line);
  }
  const std::weak_ptr<Client> client_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Puts FakeConsumer under every consumer made while it lives; the last one
// made is kept.
class ScopedFakeConsumers {
 public:
  ScopedFakeConsumers() {
    video::ScopedVideoConsumer::SetFactoryForTesting(
        [this](std::shared_ptr<video::VideoConsumer::Client> client,
               const video::ConsumerExtraParams* params) {
          auto consumer = mav_base::MakeRefCounted<FakeConsumer>(client);
          last = consumer;
          if (params)
            last_params = *params;
          return scoped_refptr<video::VideoConsumer>(consumer);
        });
  }
  ~ScopedFakeConsumers() {
    video::ScopedVideoConsumer::SetFactoryForTesting(nullptr);
  }
  scoped_refptr<FakeConsumer> last;
  video::ConsumerExtraParams last_params;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_TEST_LIVE_PLAYER_FAKES_H_
