#include "video/mac/Preprocess/zyc_beautify_filter.h"

#include <utility>

#include "video/mac/Preprocess/zyc_lumo_filter.h"
#include "video/mac/Preprocess/zyc_smooth_beautify_filter.h"
#include "video/mac/Preprocess/zyc_soft_beautify_filter.h"

namespace mavel {

ZyCBeautifyFilter::ZyCBeautifyFilter(std::shared_ptr<ZyIGlContext> context)
    : glContext_(std::move(context)) {}

ZyCBeautifyFilter::~ZyCBeautifyFilter() = default;

void ZyCBeautifyFilter::forward(void (ZyCBeautifyBaseFilter::*set)(float),
                                float value) {
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  auto task = [weak, set, value] {
    std::shared_ptr<ZyIVideoBindable> strong = weak.lock();
    if (!strong)
      return;
    auto* self = static_cast<ZyCBeautifyFilter*>(strong.get());
    if (self->beautifyFilterImpl_)
      (self->beautifyFilterImpl_.get()->*set)(value);
  };
  if (glContext_ && !weak.expired())
    glContext_->runInGLQueue(std::move(task));
}

void ZyCBeautifyFilter::setBeautyLevel(float level) {
  beautyLevel_ = level;
  forward(&ZyCBeautifyBaseFilter::setBeautyLevel, level);
}

void ZyCBeautifyFilter::setWhitenessLevel(float level) {
  whitenessLevel_ = level;
  forward(&ZyCBeautifyBaseFilter::setWhitenessLevel, level);
}

void ZyCBeautifyFilter::setRuddinessLevel(float level) {
  ruddinessLevel_ = level;
  forward(&ZyCBeautifyBaseFilter::setRuddinessLevel, level);
}

void ZyCBeautifyFilter::setEnableSharpnessEnhancement(bool enable) {
  enableSharpnessEnhancement_ = enable;
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  if (!glContext_ || weak.expired())
    return;
  glContext_->runInGLQueue([weak, enable] {
    std::shared_ptr<ZyIVideoBindable> strong = weak.lock();
    if (!strong)
      return;
    auto* self = static_cast<ZyCBeautifyFilter*>(strong.get());
    if (self->beautifyFilterImpl_)
      self->beautifyFilterImpl_->setEnableSharpnessEnhancement(enable);
  });
}

bool ZyCBeautifyFilter::isEnabled() const {
  if (beautyStyle_ == -1)
    return false;
  // NaN compares unequal, so it counts as set.
  return beautyLevel_ != 0 || whitenessLevel_ != 0 || ruddinessLevel_ != 0;
}

void ZyCBeautifyFilter::updateBeautifyImplIfNeeded() {
  if (!isEnabled()) {
    beautifyFilterImpl_.reset();
    return;
  }
  const int32_t style = beautyStyle_;
  if (beautifyFilterImpl_ && beautifyFilterImpl_->beautyStyle() == style)
    return;
  std::shared_ptr<ZyCBeautifyBaseFilter> impl;
  switch (style) {
    case 0:
      impl = std::make_shared<ZyCSmoothBeautifyFilter>(glContext_);
      break;
    case 1:
      impl = std::make_shared<ZyCSoftBeautifyFilter>(glContext_);
      break;
    case 2:
      impl = std::make_shared<ZyCLumoFilter>(glContext_);
      break;
    default:
      // An unknown style keeps what is there; frames pass on without one.
      return;
  }
  beautifyFilterImpl_ = std::move(impl);
  applyPramas();
}

void ZyCBeautifyFilter::applyPramas() {
  if (!beautifyFilterImpl_)
    return;
  beautifyFilterImpl_->setBeautyLevel(beautyLevel_);
  beautifyFilterImpl_->setWhitenessLevel(whitenessLevel_);
  beautifyFilterImpl_->setRuddinessLevel(ruddinessLevel_);
  beautifyFilterImpl_->setEnableSharpnessEnhancement(
      enableSharpnessEnhancement_);
}

void ZyCBeautifyFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  updateBeautifyImplIfNeeded();
  // Without an implementation (disabled, or a style none exists for) the
  // frame goes on as it came, so a bad setting never stops the video.
  if (!isEnabled() || !beautifyFilterImpl_) {
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  std::shared_ptr<ZyCVideoFrame> output =
      beautifyFilterImpl_->processVideoFrame(frame);
  if (!output)
    return;
  output->setMetaData(frame ? frame->metaData() : nullptr);
  if (onComplete)
    onComplete(output, nullptr);
}

}  // namespace mavel
