// VideoConsumerImpl: the engine-side face of one play-side video pipeline.
// It forwards every operation to its platform pipeline, keeps the play
// statistics, and gets the pipeline's events through its bridge, which
// turns them into Client callbacks. Made by ScopedVideoConsumer::Create.
//
// The setters, DeliverFrame and the getters run on the owner's thread; the
// client is called on the pipeline's queues. The process-wide custom
// decoder factory is guarded by a lock.
#ifndef VIDEO_COMMON_VIDEO_CONSUMER_IMPL_H_
#define VIDEO_COMMON_VIDEO_CONSUMER_IMPL_H_

#include <memory>
#include <string>

#include "video/common/video_stats.h"
#include "video/common/video_stats_data_cache.h"
#include "video/mac/Decode/video_consumer.h"

namespace mavel {
class ZyCVideoConsumer;
class ZyCVideoConsumerDelegateBridge;
class ZyMavelDecoderFactoryInterface;

namespace video {

class VideoConsumerImpl : public VideoConsumer, public VideoStats::Callback {
 public:
  VideoConsumerImpl(std::shared_ptr<Client> client,
                    const ConsumerExtraParams* params);

  // The factory's platform object becomes the custom decoder factory of
  // consumers made from now on; an empty pointer clears it.
  static void SetExternalDecoderFactory(
      std::shared_ptr<DecoderFactory> factory);
  static std::shared_ptr<ZyMavelDecoderFactoryInterface>
  ExternalDecoderFactory();

  void Start() override;
  void Pause() override;
  void Resume() override;
  void Stop(bool clear_last_frame) override;
  void SetDecoderStrategy(DecoderStrategy strategy) override;
  void EnableBackgroundDecoding(bool enable) override;
  void DeliverFrame(std::unique_ptr<VideoFrame> frame) override;
  void SetDisplayView(ViewHandle view) override;
  void EnableCustomRender(bool enable,
                          PixelFormat format,
                          BufferType buffer) override;
  void SetRenderParams(const RenderParams& params) override;
  uint64_t GetCurrentRenderTimestamp() override;
  RangedStats GetStats() override;
  WritableState GetWritableState() override;
  void SetRenderFreezeThreshold(uint32_t ms) override;
  void Snapshot(SnapshotSourceType source,
                mav_base::OnceCallback<void(ImageHandle)> callback) override;
  void SetScene(ConsumerScene scene) override;
  void SetServerConfig(const ServerVideoConfig& config) override;
  void SetHWDecoderDeviceRelatedParams(const std::string& params) override;

  // VideoStats::Callback.
  void OnRenderFreeze(int64_t duration_ms) override;
  void OnRenderingBlock(int64_t duration_ms) override;
  int64_t GetAverageFrameInterval() override;

  // Tests: the pipeline.
  ZyCVideoConsumer* pipeline_for_testing() const { return pipeline_.get(); }

 private:
  ~VideoConsumerImpl() override;

  const std::weak_ptr<Client> client_;
  std::shared_ptr<ZyCVideoConsumer> pipeline_;
  std::shared_ptr<ZyCVideoConsumerDelegateBridge> bridge_;
  VideoStats stats_;
  const std::shared_ptr<VideoStatsDataCache> cache_;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_VIDEO_CONSUMER_IMPL_H_
