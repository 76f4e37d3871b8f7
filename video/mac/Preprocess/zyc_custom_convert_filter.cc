#include "video/mac/Preprocess/zyc_custom_convert_filter.h"

#include <utility>

namespace mavel {

// static
std::shared_ptr<ZyCCustomConvertFilter> ZyCCustomConvertFilter::initWithContext(
    std::shared_ptr<ZyIGlContext> context,
    std::weak_ptr<ZyCCustomVideoProcessDelegate> delegate,
    uint64_t format,
    uint64_t bufferType) {
  if (!context)
    return nullptr;
  std::shared_ptr<ZyCCustomConvertFilter> filter(new ZyCCustomConvertFilter(
      std::move(context), std::move(delegate), format, bufferType));
  std::weak_ptr<ZyCCustomConvertFilter> weak = filter;
  filter->context_->runGlCommands([weak] {
    if (std::shared_ptr<ZyCCustomConvertFilter> self = weak.lock())
      self->createGlObjectsIfNeeded();
  });
  return filter;
}

ZyCCustomConvertFilter::ZyCCustomConvertFilter(
    std::shared_ptr<ZyIGlContext> context,
    std::weak_ptr<ZyCCustomVideoProcessDelegate> delegate,
    uint64_t format,
    uint64_t bufferType)
    : context_(std::move(context)),
      converter_(ZyCCustomProcessConverterFactory::createConverterWithFormat(
          format,
          bufferType)),
      delegate_(std::move(delegate)),
      bufferType_(bufferType),
      format_(format) {}

ZyCCustomConvertFilter::~ZyCCustomConvertFilter() {
  if (std::shared_ptr<ZyCGlFrameBuffer> fb = std::move(dstBuffer_))
    context_->runGlCommands([fb]() mutable { fb.reset(); });
}

bool ZyCCustomConvertFilter::createGlObjectsIfNeeded() {
  if (!dstBuffer_)
    dstBuffer_ = std::make_shared<ZyCGlFrameBuffer>(context_);
  return dstBuffer_ != nullptr;
}

void ZyCCustomConvertFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  context_->runGlCommands([weak, frame, onComplete] {
    if (std::shared_ptr<ZyIVideoBindable> self = weak.lock())
      static_cast<ZyCCustomConvertFilter*>(self.get())
          ->convert(frame, onComplete);
  });
}

void ZyCCustomConvertFilter::convert(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    const Completion& onComplete) {
  if (!createGlObjectsIfNeeded())
    return;
  const double width = static_cast<double>(frame->width());
  const double height = static_cast<double>(frame->height());
  if (!(width >= 1 && height >= 1))
    return;
  dstBuffer_->setSize({width, height});
  std::shared_ptr<ZyCVideoFrame> src =
      converter_->srcVideoFrameFromVideoFrame(frame);
  std::shared_ptr<ZyCVideoFrame> dst =
      converter_->dstVideoFrameFromTexture(dstBuffer_, frame->pts());
  std::shared_ptr<ZyCVideoFrame> output;
  if (src && dst) {
    if (std::shared_ptr<ZyCCustomVideoProcessDelegate> delegate =
            delegate_.lock()) {
      delegate->onCustomProcessVideoFrame(src, dst);
    }
    output = converter_->outputVideoFrameFromDstVideoFrame(dst, dstBuffer_);
  }
  if (output) {
    output->setMetaData(frame->metaData());
    output->setOrientation(frame->orientation());
  }
  // No output: a result with neither frame nor error, dropped after.
  if (onComplete)
    onComplete(output, nullptr);
}

}  // namespace mavel
