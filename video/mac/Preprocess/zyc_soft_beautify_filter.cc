#include "video/mac/Preprocess/zyc_soft_beautify_filter.h"

#include "video/mac/graphics/gl/zyc_shaders.h"

namespace mavel {

std::string ZyCSoftBeautifyFilter::fragmentShaderString() const {
  return ZyCShaders::softBeautifyFragment();
}

void ZyCSoftBeautifyFilter::setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                                                 ZyCSize fboSize) {
  if (fboSize.width == 0 || fboSize.height == 0)
    return;
  // One step is two pixels.
  const float step[2] = {static_cast<float>(2.0 / fboSize.width),
                         static_cast<float>(2.0 / fboSize.height)};
  program()->setVec2(step, "singleStepOffset");
  const float params[4] = {beautyLevel(), whitenessLevel(), ruddinessLevel(),
                           1.0f};
  program()->setVec4(params, "params");
}

std::shared_ptr<ZyCVideoFrame> ZyCSoftBeautifyFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  std::shared_ptr<ZyCVideoFrame> soft =
      ZyCBeautifyBaseFilter::processVideoFrame(frame);
  if (!enableSharpnessEnhancement())
    return soft;
  if (!sharpFilter_)
    sharpFilter_ = std::make_shared<ZyCSharpFilter>(context());
  sharpFilter_->setSharpness(beautyLevel() * 0.4);
  return sharpFilter_->processVideoFrame(soft);
}

}  // namespace mavel
