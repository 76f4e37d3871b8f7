#include "video/capturer/video_producer.h"

#include <mutex>
#include <utility>

#include "base/memory/scoped_refptr.h"

namespace mavel {
namespace video {

namespace {

// Stands where the platform producer will be: it takes every call and
// raises no event.
class IdleVideoProducer final : public ScopedVideoProducer {
 public:
  void SetClient(std::shared_ptr<Client> client) override {}
  void StartCapture(const VideoCaptureParams& params) override {}
  void StopCapture() override {}
  void PauseCapture() override {}
  void ResumeCapture() override {}
  void SetCaptureParams(const VideoCaptureParams& params) override {}
  void SendCustomVideoFrame(std::shared_ptr<NativePixelFrame> frame) override {}
  void SetWatermark(ImageHandle image,
                    double x,
                    double y,
                    double width,
                    bool visible_on_local_preview) override {}
  void EnableCustomPreprocess(bool enable,
                              PixelFormat format,
                              BufferType buffer) override {}
  void SetDisplayView(ViewHandle view) override {}
  void EnableCustomRender(bool enable,
                          PixelFormat format,
                          BufferType buffer) override {}
  void SetRenderParams(const RenderParams& params) override {}
  void SetGSensorMode(GSensorMode mode) override {}
  void SetHomeOrientation(int32_t orientation) override {}
  void StartEncode(VideoStreamType type, const EncodeParams& params) override {}
  void StopEncode(VideoStreamType type) override {}
  void SetEncodeParams(VideoStreamType type,
                       const EncodeParams& params) override {}
  void SetEncoderStrategy(VideoStreamType type,
                          EncoderStrategy strategy) override {}
  void SetEncodeMirrorMode(bool mirror) override {}
  void SetEncodeRotation(VideoRotation rotation) override {}
  void SetRpsNearestRefSize(VideoStreamType type, int32_t size) override {}
  void RequestKeyFrame(VideoStreamType type) override {}
  void DeliverRpsAck(VideoStreamType type, const RpsAck& ack) override {}
  void SetServerConfig(const ServerVideoConfig& config) override {}
  RangedStats GetStats(VideoStreamType type) override { return {}; }
  void SetCameraFocusPosition(int32_t x, int32_t y) override {}
  void SetBeautyStyle(BeautyStyle style) override {}
  void SetBeautyLevel(float level) override {}
  void SetWhitenessLevel(float level) override {}
  void EnableSharpnessEnhancement(bool enable) override {}
  void SetRuddyLevel(float level) override {}
  void SetLUTColorFilter(ImageHandle image) override {}
  void SetLUTColorFilterStrength(float strength) override {}
  void SetLUTColorFilter(ImageHandle left,
                         float left_strength,
                         ImageHandle right,
                         float right_strength,
                         float left_ratio) override {}
  int SetGreenScreenFile(const std::string& path) override { return 0; }

 private:
  ~IdleVideoProducer() override = default;
};

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

ScopedVideoProducer::Factory& FactorySlot() {
  static ScopedVideoProducer::Factory factory;
  return factory;
}

}  // namespace

// static
uint32_t VideoProducer::GetEncodeAbility() {
  // The software H.264 encoder alone: no RPS, HEVC or SVC yet.
  return 0;
}

// static
scoped_refptr<ScopedVideoProducer> ScopedVideoProducer::Create(
    std::shared_ptr<Client> client,
    ProducerExtraParams* extra) {
  Factory factory;
  {
    std::lock_guard<std::mutex> hold(FactoryLock());
    factory = FactorySlot();
  }
  if (factory)
    return factory(std::move(client), extra ? *extra : ProducerExtraParams());
  return mav_base::MakeRefCounted<IdleVideoProducer>();
}

// static
void ScopedVideoProducer::SetFactoryForTesting(Factory factory) {
  std::lock_guard<std::mutex> hold(FactoryLock());
  FactorySlot() = std::move(factory);
}

}  // namespace video
}  // namespace mavel
