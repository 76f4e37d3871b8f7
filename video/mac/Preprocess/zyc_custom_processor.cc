#include "video/mac/Preprocess/zyc_custom_processor.h"

#include <utility>

namespace mavel {

// static
std::shared_ptr<ZyCCustomProcessor> ZyCCustomProcessor::initWithContext(
    std::shared_ptr<ZyIGlContext> context,
    std::weak_ptr<ZyCCustomVideoProcessDelegate> delegate,
    uint64_t format,
    uint64_t bufferType) {
  std::shared_ptr<ZyCCustomConvertFilter> convert =
      ZyCCustomConvertFilter::initWithContext(context, std::move(delegate),
                                              format, bufferType);
  if (!convert)
    return nullptr;
  std::shared_ptr<ZyCCustomProcessor> processor(new ZyCCustomProcessor());
  processor->convertFilter_ = convert;
  std::shared_ptr<ZyIVideoBindable> last = processor->head();
  if (convert->needsYuvInput()) {
    processor->rgbToYuvFilter_ = ZyCRgbToYuvFilter::initWithContext(
        context, static_cast<int>(format), kYuvAlignment);
    last = last->bindTo(processor->rgbToYuvFilter_);
  }
  last = last->bindTo(convert);
  processor->yuvToRgbFilter_ = ZyCYuvToRgbFilter::initWithContext(context);
  last->bindTo(processor->yuvToRgbFilter_);
  processor->setTail(processor->yuvToRgbFilter_);
  return processor;
}

ZyCCustomProcessor::~ZyCCustomProcessor() = default;

}  // namespace mavel
