// ZyCVideoProducerDelegateBridge: stands between the platform producer and
// the engine-side client of a video producer. It turns every platform event
// into the matching Client call with its event message, converts platform
// frames to native frames, and feeds the producer's statistics and the data
// cache that follows a frame from capture to encoding. It is also the
// delegate of custom rendering and custom preprocessing.
//
// Owned by the facade (the platform producer holds it weakly). Each event
// runs on the thread that raised it; the client is read and replaced under
// `lock_` and called outside it, kept alive for the call.
#ifndef VIDEO_MAC_CAPTURE_ZYC_VIDEO_PRODUCER_DELEGATE_BRIDGE_H_
#define VIDEO_MAC_CAPTURE_ZYC_VIDEO_PRODUCER_DELEGATE_BRIDGE_H_

#include <memory>
#include <mutex>

#include "video/capturer/video_producer.h"
#include "video/common/video_stats.h"
#include "video/common/video_stats_data_cache.h"
#include "video/mac/Capture/zyc_video_producer.h"
#include "video/mac/Preprocess/zyc_custom_video_process_delegate.h"
#include "video/mac/Render/zyc_video_renderer_interface.h"

namespace mavel {

class ZyCVideoProducerDelegateBridge : public ZyIVideoProducerDelegate,
                                       public ZyCCustomVideoRendererDelegate,
                                       public ZyCCustomVideoProcessDelegate {
 public:
  // The client codes of the platform errors the bridge reports.
  static constexpr int32_t kErrorCameraUnauthorized = -1314;
  static constexpr int32_t kErrorScreenCaptureStartFailed = -1308;
  static constexpr int32_t kErrorEncodeFailed = -1303;
  static constexpr int32_t kWarningHardwareEncoderFailed = 1103;
  static constexpr int32_t kWarningSoftwareEncoderFailed = 1109;
  static constexpr int32_t kWarningNoCameraDevice = 1111;

  // initWithProducer:withClient:withStats:
  ZyCVideoProducerDelegateBridge(
      const video::VideoProducer* producer,
      std::weak_ptr<video::VideoProducer::Client> client,
      std::shared_ptr<video::VideoStats> stats);
  ~ZyCVideoProducerDelegateBridge() override;

  void setClient(std::weak_ptr<video::VideoProducer::Client> client);
  std::shared_ptr<video::VideoProducer::Client> client() const;

  // ZyIVideoProducerDelegate.
  void onVideoProducerCaptureFirstFrame(ZyCVideoProducer* p) override;
  void videoProducerOnCaptureVideoFrame(
      ZyCVideoProducer* p,
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  void onVideoProducerCameraStarted(ZyCVideoProducer* p) override;
  void onVideoProducerCameraStateUpdated(ZyCVideoProducer* p,
                                         const std::string& deviceId,
                                         bool isConnected) override;
  void onVideoProducerCameraInterrupted(ZyCVideoProducer* p,
                                        int64_t reason) override;
  void onVideoProducerCameraInterruptionEnd(ZyCVideoProducer* p) override;
  void onVideoProducerScreenStarted(ZyCVideoProducer* p) override;
  void onVideoProducerScreenStopped(ZyCVideoProducer* p,
                                    bool isManual) override;
  void onVideoProducerScreenPaused(ZyCVideoProducer* p, bool isManual) override;
  void onVideoProducerScreenResumed(ZyCVideoProducer* p,
                                    bool isManual) override;
  void videoProducerOnRenderVideoFrame(
      ZyCVideoProducer* p,
      const std::shared_ptr<ZyCVideoFrame>& frame,
      bool isFirst) override;
  void videoProducerOnNotifyPreprocessCost(ZyCVideoProducer* p,
                                           uint64_t cost) override;
  void videoProducerOnEncodeVideoFrame(
      ZyCVideoProducer* p,
      const std::shared_ptr<ZyCVideoFrame>& frame,
      int32_t streamType) override;
  void videoProducerOnEncoderTypeChanged(ZyCVideoProducer* p,
                                         int32_t encoderType,
                                         int32_t codecType,
                                         int32_t streamType) override;
  void videoProducerOnEncodeParamsChanged(ZyCVideoProducer* p,
                                          const video::EncodeParams& params,
                                          int32_t streamType) override;
  void videoProducerOnError(ZyCVideoProducer* p,
                            const ZyCErrorRef& error) override;
  void onGLContextCreated(ZyCVideoProducer* p) override;
  void onGLContextDestroy(ZyCVideoProducer* p) override;

  // ZyCCustomVideoRendererDelegate.
  void onCustomRenderVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  // ZyCCustomVideoProcessDelegate.
  void onCustomProcessVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& src,
      const std::shared_ptr<ZyCVideoFrame>& dst) override;

  video::VideoStatsDataCache* statsDataCacheForTesting() const {
    return videoStatsDataCache_.get();
  }

 private:
  void copyEncodeParamsToStats(const video::EncodeParams& params,
                               int32_t streamType);

  const video::VideoProducer* const producer_;
  mutable std::mutex lock_;
  std::weak_ptr<video::VideoProducer::Client> client_;  // Under lock_.
  const std::shared_ptr<video::VideoStats> stats_;
  const std::unique_ptr<video::VideoStatsDataCache> videoStatsDataCache_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_VIDEO_PRODUCER_DELEGATE_BRIDGE_H_
