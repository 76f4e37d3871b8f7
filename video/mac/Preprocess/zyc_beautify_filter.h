// ZyCBeautifyFilter: the beauty stage of the publish chain. It keeps the
// style, the three levels and the sharpness switch, makes the style's
// implementation when a frame needs it and passes every frame through it.
// A disabled stage (style -1, or every level 0) passes frames on as they
// are; so does an enabled one whose style has no implementation.
//
// Made and set by the preprocess controller on its queue, which is the GL
// context's queue; frames arrive there too. A setter called from another
// thread stores its field at once (the fields are atomic) and reaches the
// implementation through a task on the GL queue; the implementation
// itself belongs to the GL queue.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_BEAUTIFY_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_BEAUTIFY_FILTER_H_

#include <stdint.h>

#include <atomic>
#include <memory>

#include "video/mac/Preprocess/zyc_beautify_base_filter.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace mavel {

class ZyCBeautifyFilter : public ZyCVideoBindableObject {
 public:
  explicit ZyCBeautifyFilter(std::shared_ptr<ZyIGlContext> context);
  ~ZyCBeautifyFilter() override;

  // Read at the next frame.
  void setBeautyStyle(int32_t style) { beautyStyle_ = style; }
  void setBeautyLevel(float level);
  void setWhitenessLevel(float level);
  void setRuddinessLevel(float level);
  void setEnableSharpnessEnhancement(bool enable);
  // A style other than -1 and a level other than 0 (NaN counts).
  bool isEnabled() const;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;
  // Runs at the start of every frame.
  void updateBeautifyImplIfNeeded();
  void applyPramas();

  bool enableSharpnessEnhancement() const {
    return enableSharpnessEnhancement_;
  }
  int32_t beautyStyle() const { return beautyStyle_; }
  float beautyLevel() const { return beautyLevel_; }
  float whitenessLevel() const { return whitenessLevel_; }
  float ruddinessLevel() const { return ruddinessLevel_; }
  const std::shared_ptr<ZyCBeautifyBaseFilter>& beautifyFilterImpl() const {
    return beautifyFilterImpl_;
  }
  void setBeautifyFilterImpl(std::shared_ptr<ZyCBeautifyBaseFilter> impl) {
    beautifyFilterImpl_ = std::move(impl);
  }
  const std::shared_ptr<ZyIGlContext>& glContext() const { return glContext_; }

 private:
  // The task that hands a setting to the implementation current then.
  void forward(void (ZyCBeautifyBaseFilter::*set)(float), float value);

  std::atomic<bool> enableSharpnessEnhancement_{false};
  std::atomic<int32_t> beautyStyle_{0};
  std::atomic<float> beautyLevel_{0};
  std::atomic<float> whitenessLevel_{0};
  std::atomic<float> ruddinessLevel_{0};
  std::shared_ptr<ZyCBeautifyBaseFilter> beautifyFilterImpl_;
  std::shared_ptr<ZyIGlContext> glContext_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_BEAUTIFY_FILTER_H_
