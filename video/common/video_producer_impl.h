// VideoProducerImpl: the engine-side face of one publish-side video chain.
// Every operation becomes at once a message to the platform producer,
// which does the work on the producer queue; the platform producer's
// events come back through the event bridge as Client calls. The facade
// keeps only the statistics it shares with the bridge.
//
// Made by ScopedVideoProducer::Create; any thread may call it. GetStats
// reads the statistics, which lock internally.
#ifndef VIDEO_COMMON_VIDEO_PRODUCER_IMPL_H_
#define VIDEO_COMMON_VIDEO_PRODUCER_IMPL_H_

#include <memory>
#include <string>
#include <vector>

#include "video/capturer/video_producer.h"
#include "video/common/video_stats.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {
class ZyCVideoProducer;
class ZyCVideoProducerDelegateBridge;

namespace video {

// A still image the producer can show: the platform image it wraps.
class VideoStillImageHandle : public VideoStillImage {
 public:
  explicit VideoStillImageHandle(VideoProducer::ImageHandle image)
      : image_(std::move(image)) {}
  bool IsEmpty() const override { return !image_ || !image_->get(); }
  const VideoProducer::ImageHandle& image() const { return image_; }

 private:
  const VideoProducer::ImageHandle image_;
};

class VideoProducerImpl : public ScopedVideoProducer {
 public:
  explicit VideoProducerImpl(std::shared_ptr<Client> client);

  void SetClient(std::shared_ptr<Client> client) override;
  void StartCapture(const VideoCaptureParams& params) override;
  void StopCapture() override;
  void PauseCapture() override;
  void ResumeCapture() override;
  void SetCaptureParams(const VideoCaptureParams& params) override;
  void SendCustomVideoFrame(std::shared_ptr<NativePixelFrame> frame) override;
  void SetWatermark(ImageHandle image,
                    double x,
                    double y,
                    double width,
                    bool visible_on_local_preview) override;
  void EnableCustomPreprocess(bool enable,
                              PixelFormat format,
                              BufferType buffer) override;
  void SetDisplayView(ViewHandle view) override;
  void EnableCustomRender(bool enable,
                          PixelFormat format,
                          BufferType buffer) override;
  void SetRenderParams(const RenderParams& params) override;
  void SetGSensorMode(GSensorMode mode) override;
  void SetHomeOrientation(int32_t orientation) override;
  void StartEncode(VideoStreamType type, const EncodeParams& params) override;
  void StopEncode(VideoStreamType type) override;
  void SetEncodeParams(VideoStreamType type,
                       const EncodeParams& params) override;
  void SetEncoderStrategy(VideoStreamType type,
                          EncoderStrategy strategy) override;
  void SetEncodeMirrorMode(bool mirror) override;
  void SetEncodeRotation(VideoRotation rotation) override;
  void SetRpsKeyFrameRate(VideoStreamType type, int32_t fps) override;
  void SetRpsNearestRefSize(VideoStreamType type, int32_t size) override;
  void RequestKeyFrame(VideoStreamType type) override;
  void DeliverRpsAck(VideoStreamType type, const RpsAck& ack) override;
  void Snapshot(SnapshotSourceType source,
                std::function<void(ImageHandle)> callback) override;
  void SetServerConfig(const ServerVideoConfig& config) override;
  RangedStats GetStats(VideoStreamType type) override;
  void SetCameraFocusPosition(int32_t x, int32_t y) override;
  void SetHWEncoderDeviceRelatedParams(const std::string& params) override {}
  void UpdateRoiConfig(const std::vector<RoiConfigInfo>& config) override;
  void EnableRoiEncoding(bool enable) override;
  void SetBeautyStyle(BeautyStyle style) override;
  void SetBeautyLevel(float level) override;
  void SetWhitenessLevel(float level) override;
  void EnableSharpnessEnhancement(bool enable) override;
  void SetRuddyLevel(float level) override;
  void SetLUTColorFilter(ImageHandle image) override;
  void SetLUTColorFilterStrength(float strength) override;
  void SetLUTColorFilter(ImageHandle left,
                         float left_strength,
                         ImageHandle right,
                         float right_strength,
                         float left_ratio) override;
  int SetGreenScreenFile(const std::string& path) override { return 0; }

  // Tests: the platform producer, the bridge and the statistics.
  ZyCVideoProducer* platform_for_testing() const { return producer_.get(); }
  ZyCVideoProducerDelegateBridge* bridge_for_testing() const {
    return bridge_.get();
  }
  VideoStats* stats_for_testing() const { return stats_.get(); }

 private:
  ~VideoProducerImpl() override;

  std::shared_ptr<ZyCVideoProducer> producer_;
  std::shared_ptr<ZyCVideoProducerDelegateBridge> bridge_;
  std::shared_ptr<VideoStats> stats_;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_VIDEO_PRODUCER_IMPL_H_
