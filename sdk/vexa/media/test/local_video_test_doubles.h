// Doubles shared by the local video tests: a video channel that keeps what
// it is given, an engine that makes such channels and keeps its reports,
// and a dispatcher that runs callbacks at once. Test thread only, but the
// channel notes are guarded because producers may call from elsewhere.
#ifndef SDK_VEXA_MEDIA_TEST_LOCAL_VIDEO_TEST_DOUBLES_H_
#define SDK_VEXA_MEDIA_TEST_LOCAL_VIDEO_TEST_DOUBLES_H_

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/memory/weak_ptr.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "vexa/channel/local_channel_base.h"

namespace mavel {
namespace vexa {

class VideoChannelDouble : public ::vexa::LocalChannelBase {
 public:
  explicit VideoChannelDouble(::vexa::StreamType type)
      : LocalChannelBase(nullptr, nullptr, type, nullptr, nullptr) {}

  void SendFrame(std::unique_ptr<video::VideoFrame> frame) override {
    std::lock_guard<std::mutex> hold(mutex);
    frames.push_back(std::move(frame));
  }
  void SetAbilityOptions(const ::vexa::VideoAbilityOptions& options) override {
    std::lock_guard<std::mutex> hold(mutex);
    abilities.push_back(options);
  }
  void EnableVideo(bool enable) override {
    std::lock_guard<std::mutex> hold(mutex);
    enables.push_back(enable);
  }
  bool GetVideoEnabled() override {
    std::lock_guard<std::mutex> hold(mutex);
    return !enables.empty() && enables.back();
  }
  void SendSeiMessage(const CopyOnWriteBuffer& payload,
                      const ::vexa::SeiSendOptions& options) override {
    std::lock_guard<std::mutex> hold(mutex);
    sei.push_back(options);
  }
  using LocalChannelBase::SendFrame;
  using LocalChannelBase::SetAbilityOptions;

  void Start() override {}
  void Stop() override {}
  std::vector<uint32_t> OnArqRequest(const std::vector<uint32_t>&) override {
    return {};
  }
  mav_base::Optional<::vexa::LocalChannelStats> GetStatsInternal() override {
    return mav_base::nullopt;
  }
  void OnConnectionServerChanged(::vexa::TransportProtocol) override {}
  void SetEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<::vexa::EncodedDataInterface>>&)
      override {}
  mav_base::Optional<ChannelStatistics> GetChannelStatistics(
      ::vexa::StreamType) override {
    return mav_base::nullopt;
  }
  bool IsMutedWithoutData() override { return false; }
  void SetChorusParam(const ::vexa::ChorusParam&) override {}
  void SetChorusBgmDelay(uint32_t) override {}

  std::mutex mutex;
  std::vector<std::unique_ptr<video::VideoFrame>> frames;
  std::vector<::vexa::VideoAbilityOptions> abilities;
  std::vector<bool> enables;
  std::vector<::vexa::SeiSendOptions> sei;

 private:
  ~VideoChannelDouble() override = default;
};

class ChannelEngine : public FakeVexaEngine {
 public:
  explicit ChannelEngine(::vexa::Engine::Client* client = nullptr)
      : FakeVexaEngine(client) {}

  scoped_refptr<::vexa::LocalChannelBase> CreateVideoChannel(
      std::weak_ptr<::vexa::VideoSourceInterface> source,
      ::vexa::StreamType type) override {
    auto channel = mav_base::MakeRefCounted<VideoChannelDouble>(type);
    channels[type] = channel;
    return channel;
  }
  mav_base::WeakPtr<::vexa::Engine> GetWeakPtr() {
    return weak_factory_.GetWeakPtr();
  }
  void Invalidate() { weak_factory_.InvalidateWeakPtrs(); }

  // The first values of the monitor events `id` of `type`, in order.
  std::vector<uint32_t> EventValues(uint32_t id, ::vexa::StreamType type) {
    std::vector<uint32_t> values;
    for (const ::vexa::EventReport& r : reports()) {
      if (r.event_id == id && r.value == static_cast<int32_t>(type))
        values.push_back(r.param1.value_or(99));
    }
    return values;
  }

  std::map<int32_t, scoped_refptr<VideoChannelDouble>> channels;

 private:
  mav_base::WeakPtrFactory<::vexa::Engine> weak_factory_{this};
};

class ImmediateDispatcher : public PlatformDispatcher {
 public:
  void AttachThread(zy_shim::dispatch_queue_t queue) override {}
  void DispatchAsync(const mav_base::Location& location,
                     mav_base::OnceCallback<void()> callback) override {
    std::move(callback).Run();
  }
  void Quit() override {}
  void QuitAndWaitDone() override {}

 private:
  ~ImmediateDispatcher() override = default;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_TEST_LOCAL_VIDEO_TEST_DOUBLES_H_
