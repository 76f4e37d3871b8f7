// ZyCSharpFilter: the four-neighbour sharpening pass of the smooth and soft
// beauty styles. The input's alpha says how much of the sharpened colour
// each pixel takes; the output is opaque.
//
// Owned by its style; used on the GL context's queue.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_SHARP_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_SHARP_FILTER_H_

#include <memory>
#include <string>

#include "video/mac/Preprocess/zyc_beautify_base_filter.h"

namespace mavel {

class ZyCSharpFilter : public ZyCBeautifyBaseFilter {
 public:
  using ZyCBeautifyBaseFilter::ZyCBeautifyBaseFilter;

  std::string vertexShaderString() const override;
  std::string fragmentShaderString() const override;
  void setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                            ZyCSize fboSize) override;

  double sharpness() const { return sharpness_; }
  void setSharpness(double v) { sharpness_ = v; }

 private:
  double sharpness_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_SHARP_FILTER_H_
