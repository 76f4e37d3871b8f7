// ZyCVideoPreprocessController: the publish-side stage between the capture
// report and the encoders. Each captured frame is drawn into an RGB
// texture, given the user's effects (beauty, colour lookup, custom
// processing, watermark), shown to the local and custom preview taps,
// mapped with its regions of interest into the encode geometry and turned
// into the encoders' pixel format. When the supervisor says nothing would
// change the frame, the captured frame goes to the encoders as it is and
// the chain runs only for the preview taps; while the app is not active
// the RGB-to-YUV stage alone converts the captured buffer on the CPU, so
// encoding goes on and the previews stop.
//
// Made by the producer, one per producer; every stage, chain change,
// setter task and frame runs on the producer's queue, which is also the GL
// context's queue (the "sync" setters wait for it, the others post). The
// clamping setters log on the caller's thread. The delegate is held
// weakly. `settings()` keeps what the controller was told, for its owner.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_VIDEO_PREPROCESS_CONTROLLER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_VIDEO_PREPROCESS_CONTROLLER_H_

#include <stdint.h>

#include <memory>
#include <optional>
#include <vector>

#include "shims/foundation/ns_notification_center.h"
#include "shims/uikit/cg_geometry.h"
#include "shims/uikit/ui_image.h"
#include "video/common/video_defines.h"
#include "video/mac/Preprocess/zyc_beautify_filter.h"
#include "video/mac/Preprocess/zyc_custom_processor.h"
#include "video/mac/Preprocess/zyc_custom_video_process_delegate.h"
#include "video/mac/Preprocess/zyc_image_blend_filter.h"
#include "video/mac/Preprocess/zyc_lookup_filter.h"
#include "video/mac/Preprocess/zyc_roi_region_transform_filter.h"
#include "video/mac/Preprocess/zyc_transform_filter.h"
#include "video/mac/Preprocess/zyc_video_preprocess_supervisor.h"
#include "video/mac/Preprocess/zyc_yuv_to_rgb_filter.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_serial_group.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"
#include "video/mac/Utils/Sensor/zyc_g_sensor.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_rgb_to_yuv_filter.h"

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

// Watermark placement and the strength of a new single-table colour filter.
struct ZyCVideoPreprocessConfig {
  // True blends the watermark before the preview taps; false after the
  // encode transform, so only the encoded picture shows it.
  bool isWatermarkLocalVisible = false;
  float imageFilterStrength = 1.0f;
};

class ZyCVideoPreprocessController
    : public ZyCVideoBindableSerialGroup,
      public ZyCGSensorDelegate,
      public ZyCVideoPreprocessSupervisorDelegate {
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

  const ZyCVideoPreprocessConfig& config() const { return config_; }
  const std::shared_ptr<ZyCYuvToRgbFilter>& yuvToRgbFilter() const {
    return yuvToRgbFilter_;
  }
  const std::shared_ptr<ZyCBeautifyFilter>& beautifyFilter() const {
    return beautifyFilter_;
  }
  const std::shared_ptr<ZyCCustomProcessor>& customFilter() const {
    return customFilter_;
  }
  const std::shared_ptr<ZyCTransformFilter>& encodeTransformFilter() const {
    return encodeTransformFilter_;
  }
  const std::shared_ptr<ZyCRgbToYuvFilter>& rgbToYuvFilter() const {
    return rgbToYuvFilter_;
  }
  const std::shared_ptr<ZyCImageBlendFilter>& watermark() const {
    return watermark_;
  }
  const std::shared_ptr<ZyCLookupFilter>& lutFilter() const {
    return lutFilter_;
  }
  const std::shared_ptr<ZyCRoiRegionTransformFilter>& roiRegionTransformFilter()
      const {
    return roiRegionTransformFilter_;
  }
  ZyCVideoPreprocessSupervisor* supervisor() const { return supervisor_.get(); }

  // Whether the app is not active (GL work is not allowed then).
  static bool isAppInBackground();
  // Holds `*value` to [minValue, maxValue]; false when it had to.
  static bool fixValue(float* value, float minValue, float maxValue);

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

  // On the queue.
  void gSensorOnRotationChange(ZyCGSensor* sensor,
                               uint64_t rotation,
                               bool isViewInLandscape) override;
  void preprocessSupervisorDidUpdateStrategy() override;
  void updateInputRatio(ZyCSize size);
  void updateInputForSupervisor(
      const std::shared_ptr<ZyCVideoFrameResult>& result);
  // Any thread: queues a relink.
  void onAppStateChanged();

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
  void init();
  void observeAppState();
  void setupFilters();
  void updateBeautyEnabled();

  static bool isBgra(uint64_t format) { return format == 5; }

  std::weak_ptr<ZyCVideoPreprocessControllerDelegate> delegate_;
  std::shared_ptr<ZyCGSensor> gSensor_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  ZyCVideoPreprocessConfig config_;  // On queue_.
  const std::shared_ptr<ZyIGlContext> glContext_;
  // The stages, on queue_.
  std::shared_ptr<ZyCYuvToRgbFilter> yuvToRgbFilter_;
  std::shared_ptr<ZyCBeautifyFilter> beautifyFilter_;
  std::shared_ptr<ZyCCustomProcessor> customFilter_;
  std::shared_ptr<ZyCTransformFilter> encodeTransformFilter_;
  std::shared_ptr<ZyCRgbToYuvFilter> rgbToYuvFilter_;
  std::shared_ptr<ZyCImageBlendFilter> watermark_;
  std::shared_ptr<ZyCLookupFilter> lutFilter_;
  std::shared_ptr<ZyCRoiRegionTransformFilter> roiRegionTransformFilter_;
  std::unique_ptr<ZyCVideoPreprocessSupervisor> supervisor_;
  zy_shim::NSNotificationObserver resignObserver_ = 0;
  zy_shim::NSNotificationObserver activeObserver_ = 0;
  ZyCVideoPreprocessSettings settings_;                          // On queue_.
  std::weak_ptr<ZyCCustomVideoProcessDelegate> customDelegate_;  // On queue_.
  std::shared_ptr<ZyIVideoBindable> localRenderFilter_;          // On queue_.
  std::shared_ptr<ZyIVideoBindable> customRenderFilter_;         // On queue_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_VIDEO_PREPROCESS_CONTROLLER_H_
