// ZyCVideoPreprocessController: the publish-side stage between the capture
// report and the encoders. This form keeps every setting the producer
// hands it, feeds each frame to the local and custom render taps, and
// passes the frame on unchanged (the encoders convert their input
// themselves); the effects chain takes its place behind the same
// operations.
//
// Made by the producer, one per producer; every setter task and every
// frame runs on the producer's queue (the "sync" setters wait for it, the
// others post). The delegate is held weakly.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_VIDEO_PREPROCESS_CONTROLLER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_VIDEO_PREPROCESS_CONTROLLER_H_

#include <stdint.h>

#include <memory>
#include <optional>
#include <vector>

#include "shims/uikit/cg_geometry.h"
#include "shims/uikit/ui_image.h"
#include "video/common/video_defines.h"
#include "video/mac/Preprocess/zyc_custom_video_process_delegate.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_serial_group.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"
#include "video/mac/Utils/Sensor/zyc_g_sensor.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace mavel {

class ZyCVideoPreprocessControllerDelegate {
 public:
  virtual ~ZyCVideoPreprocessControllerDelegate() = default;
  // Milliseconds the chain took for one frame.
  virtual void notifyPreprocessCost(uint64_t cost) {}
};

// What the controller was told, as it holds it.
struct ZyCVideoPreprocessSettings {
  uint64_t encoderFeatures = 0;
  uint64_t inputFillMode = 0;
  ZyCSize outputResolution{360, 640};
  std::optional<ZyCSize> customPreprocessResolution;
  bool outputMirror = false;
  uint64_t outputRotation = 0;
  uint64_t gSensorMode = 0;
  int32_t homeOrientation = 0;
  uint64_t outputFormat = 5;
  uint64_t customPreprocessFormat = 0;
  uint64_t customPreprocessBufferType = 0;
  int32_t beautyStyle = 0;
  float beautyLevel = 0;
  float whitenessLevel = 0;
  float ruddinessLevel = 0;
  bool sharpnessEnhancement = false;
  std::shared_ptr<zy_shim::UIImage> imageFilterImage;
  float imageFilterStrength = 1.0f;
  std::shared_ptr<zy_shim::UIImage> imageFilterRightImage;
  float imageFilterRightStrength = 0;
  float imageFilterLeftRatio = 0;
  std::shared_ptr<zy_shim::UIImage> watermark;
  zy_shim::CGRect watermarkRect;
  bool isWatermarkLocalVisible = false;
  bool roiEncoding = false;
  std::vector<video::RoiConfigInfo> roiConfig;
  bool shouldSkipRoiRegionTransform = true;
};

class ZyCVideoPreprocessController : public ZyCVideoBindableSerialGroup {
 public:
  // initWithQueue:context:
  static std::shared_ptr<ZyCVideoPreprocessController> initWithQueue(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyIGlContext> context);
  ~ZyCVideoPreprocessController() override;

  std::shared_ptr<ZyCVideoPreprocessControllerDelegate> delegate() const {
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<ZyCVideoPreprocessControllerDelegate> d) {
    delegate_ = std::move(d);
  }
  const std::shared_ptr<ZyCGSensor>& gSensor() const { return gSensor_; }
  const std::shared_ptr<ZyCDispatchQueue>& queue() const { return queue_; }
  const std::shared_ptr<ZyIGlContext>& glContext() const { return glContext_; }

  // On the queue.
  void setupStreamLine();
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override;

  // Sync.
  void setEncoderFeatures(uint64_t features);
  void setInputFillMode(uint64_t mode);
  void setLocalRenderer(std::shared_ptr<ZyIVideoBindable> renderer);
  void setCustomRenderer(std::shared_ptr<ZyIVideoBindable> renderer);
  // Queued.
  void setOutputResolution(ZyCSize size);
  void setCustomPreprocessResolution(std::optional<ZyCSize> size);
  void enableOutputMirror(bool mirror);
  void setOutputRotation(uint64_t rotation);
  void setGSensorMode(uint64_t mode, int32_t homeOrientation);
  void setOutputFormat(uint64_t format);
  void setCustomPreprocess(std::weak_ptr<ZyCCustomVideoProcessDelegate> d,
                           uint64_t pixelFormat,
                           uint64_t bufferType);
  void setBeautyStyle(int32_t style);
  void setBeautyLevel(float level);
  void setWhitenessLevel(float level);
  void setRuddinessLevel(float level);
  void setEnableSharpnessEnhancement(bool enable);
  void setImageFilterImage(std::shared_ptr<zy_shim::UIImage> image);
  void setImageFilterStrength(float strength);
  void setImageFilterLeftImage(std::shared_ptr<zy_shim::UIImage> left,
                               float leftStrength,
                               std::shared_ptr<zy_shim::UIImage> right,
                               float rightStrength,
                               float leftRatio);
  void setWatermark(std::shared_ptr<zy_shim::UIImage> image,
                    zy_shim::CGRect rect,
                    bool isLocalVisiable);
  // On the caller's thread (the producer calls them from the queue).
  void setRoiConfig(std::vector<video::RoiConfigInfo> config,
                    bool shouldSkipRoiRegionTransform);
  void enableRoiEncoding(bool enable);

  // The settings now; read on the queue.
  const ZyCVideoPreprocessSettings& settings() const { return settings_; }
  std::shared_ptr<ZyCCustomVideoProcessDelegate> customPreprocessDelegate()
      const {
    return customDelegate_.lock();
  }
  const std::shared_ptr<ZyIVideoBindable>& localRenderFilter() const {
    return localRenderFilter_;
  }
  const std::shared_ptr<ZyIVideoBindable>& customRenderFilter() const {
    return customRenderFilter_;
  }

 private:
  ZyCVideoPreprocessController(std::shared_ptr<ZyCDispatchQueue> queue,
                               std::shared_ptr<ZyIGlContext> context);
  // Runs `change` on the queue with the settings; `wait` blocks for it.
  void update(std::function<void(ZyCVideoPreprocessController*)> change,
              bool wait);

  std::weak_ptr<ZyCVideoPreprocessControllerDelegate> delegate_;
  std::shared_ptr<ZyCGSensor> gSensor_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyIGlContext> glContext_;
  ZyCVideoPreprocessSettings settings_;                   // On queue_.
  std::weak_ptr<ZyCCustomVideoProcessDelegate> customDelegate_;  // On queue_.
  std::shared_ptr<ZyIVideoBindable> localRenderFilter_;   // On queue_.
  std::shared_ptr<ZyIVideoBindable> customRenderFilter_;  // On queue_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_VIDEO_PREPROCESS_CONTROLLER_H_
