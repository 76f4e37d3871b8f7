// ZyCSoftBeautifyFilter: beauty style 1. One full-size pass smooths skin by
// a high pass on green over a ring of 24 taps, whitens by luminance and
// adds saturation; the sharpening pass follows while the sharpness switch
// is on (the only style that honours it).
//
// Made by the beauty stage; used on the GL context's queue.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_SOFT_BEAUTIFY_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_SOFT_BEAUTIFY_FILTER_H_

#include <memory>
#include <string>

#include "video/mac/Preprocess/zyc_beautify_base_filter.h"
#include "video/mac/Preprocess/zyc_sharp_filter.h"

namespace mavel {

class ZyCSoftBeautifyFilter : public ZyCBeautifyBaseFilter {
 public:
  using ZyCBeautifyBaseFilter::ZyCBeautifyBaseFilter;

  int beautyStyle() const override { return 1; }
  std::string fragmentShaderString() const override;
  void setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                            ZyCSize fboSize) override;
  std::shared_ptr<ZyCVideoFrame> processVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;

  // Made on the first frame with the switch on, kept afterwards.
  const std::shared_ptr<ZyCSharpFilter>& sharpFilter() const {
    return sharpFilter_;
  }
  void setSharpFilter(std::shared_ptr<ZyCSharpFilter> f) {
    sharpFilter_ = std::move(f);
  }

 private:
  std::shared_ptr<ZyCSharpFilter> sharpFilter_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_SOFT_BEAUTIFY_FILTER_H_
