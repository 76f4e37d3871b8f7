#include "video/mac/Preprocess/zyc_smooth_beautify_filter.h"

#include <algorithm>

#include "video/mac/graphics/gl/zyc_shaders.h"

namespace mavel {

namespace {

constexpr double kWideAspect = 1.7777777777777777;

// The box passes step k full-resolution pixels: 4 on 16:9, 3 on 4:3.
void SetBoxOffsets(ZyCGlProgram* program, ZyCSize fbo, float sampleFactor) {
  if (fbo.width <= 0 || fbo.height <= 0)
    return;
  const double r =
      fbo.width > fbo.height ? fbo.width / fbo.height : fbo.height / fbo.width;
  const float q = static_cast<float>(kWideAspect / r);
  const double k = 4.0 / q;
  program->setFloat(static_cast<float>(k / sampleFactor / fbo.width),
                    "texelWidthOffset");
  program->setFloat(static_cast<float>(k / sampleFactor / fbo.height),
                    "texelHeightOffset");
}

}  // namespace

std::string ZyCMaskFilter::fragmentShaderString() const {
  return ZyCShaders::maskFragment();
}

std::string ZyCSmoothHorizontalFilter::vertexShaderString() const {
  return ZyCShaders::smoothHorizontalVertex();
}

std::string ZyCSmoothHorizontalFilter::fragmentShaderString() const {
  return ZyCShaders::smoothHorizontalFragment();
}

void ZyCSmoothHorizontalFilter::setUniformsForFilter(
    ZyCBeautifyBaseFilter* filter,
    ZyCSize fboSize) {
  SetBoxOffsets(program().get(), fboSize, sampleFactor_);
}

std::string ZyCSmoothVerticalFilter::vertexShaderString() const {
  return ZyCShaders::smoothVerticalVertex();
}

std::string ZyCSmoothVerticalFilter::fragmentShaderString() const {
  return ZyCShaders::smoothVerticalFragment();
}

void ZyCSmoothVerticalFilter::setUniformsForFilter(
    ZyCBeautifyBaseFilter* filter,
    ZyCSize fboSize) {
  SetBoxOffsets(program().get(), fboSize, sampleFactor_);
  program()->setFloat(beautyLevel(), "smoothDegree");
}

std::string ZyCSmoothMixFilter::vertexShaderString() const {
  return ZyCShaders::twoInputVertex();
}

std::string ZyCSmoothMixFilter::fragmentShaderString() const {
  return ZyCShaders::smoothMixFragment();
}

void ZyCSmoothMixFilter::setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                                              ZyCSize fboSize) {
  program()->setFloat(whitenessLevel(), "whiteDegree");
  program()->setFloat(ruddinessLevel(), "ruddyDegree");
}

ZyCSmoothBeautifyFilter::ZyCSmoothBeautifyFilter(
    std::shared_ptr<ZyIGlContext> context)
    : ZyCBeautifyBaseFilter(context),
      maskFilter_(std::make_unique<ZyCMaskFilter>(context)),
      smoothHorizontalFilter_(
          std::make_unique<ZyCSmoothHorizontalFilter>(context)),
      smoothVerticalFilter_(std::make_unique<ZyCSmoothVerticalFilter>(context)),
      smoothMixFilter_(std::make_unique<ZyCSmoothMixFilter>(context)),
      sharpFilter_(std::make_unique<ZyCSharpFilter>(context)) {
  // Only the sharpened picture leaves the style.
  maskFilter_->setSharesOutputWithPixelBuffer(false);
  smoothHorizontalFilter_->setSharesOutputWithPixelBuffer(false);
  smoothVerticalFilter_->setSharesOutputWithPixelBuffer(false);
  smoothMixFilter_->setSharesOutputWithPixelBuffer(false);
}

// static
float ZyCSmoothBeautifyFilter::reductionFactor(double width, double height) {
  float f = 1;
  const double longSide = std::max(width, height);
  while (longSide > 0 && longSide / f >= 960)
    f *= 2;
  return f;
}

// static
float ZyCSmoothBeautifyFilter::sharpnessPerLevel(double width, double height) {
  const double shortSide = std::min(width, height);
  if (shortSide <= 0)
    return 0;
  return static_cast<float>(std::max(width, height) / shortSide / kWideAspect *
                            0.6);
}

std::shared_ptr<ZyCVideoFrame> ZyCSmoothBeautifyFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (!frame || !frame->textureData())
    return nullptr;
  const double w = static_cast<double>(frame->textureData()->width());
  const double h = static_cast<double>(frame->textureData()->height());
  smoothVerticalFilter_->setBeautyLevel(beautyLevel());
  smoothMixFilter_->setWhitenessLevel(whitenessLevel());
  smoothMixFilter_->setRuddinessLevel(ruddinessLevel());
  const float f = reductionFactor(w, h);
  maskFilter_->setOutputSize({w / f, h / f});
  smoothMixFilter_->setOutputSize({w, h});
  smoothHorizontalFilter_->setSampleFactor(f);
  smoothVerticalFilter_->setSampleFactor(f);

  std::shared_ptr<ZyCVideoFrame> mask = maskFilter_->processVideoFrame(frame);
  if (!mask)
    return nullptr;
  std::shared_ptr<ZyCVideoFrame> horizontal =
      smoothHorizontalFilter_->processVideoFrame(mask);
  if (!horizontal)
    return nullptr;
  std::shared_ptr<ZyCVideoFrame> vertical =
      smoothVerticalFilter_->processVideoFrame(horizontal, mask);
  if (!vertical)
    return nullptr;
  std::shared_ptr<ZyCVideoFrame> mixed =
      smoothMixFilter_->processVideoFrame(vertical, frame);
  if (!mixed)
    return nullptr;
  sharpFilter_->setSharpness(beautyLevel() * sharpnessPerLevel(w, h));
  return sharpFilter_->processVideoFrame(mixed);
}

}  // namespace mavel
