// ZyCSmoothBeautifyFilter: beauty style 0. A skin and brightness mask and
// a box mean with a variance test run at a reduced size (long side under
// 960 pixels); the mix pass lays the smoothed picture over the input by
// that weight, whitens and reddens it, and the sharpening pass sharpens
// where little was smoothed. The five passes are its own.
//
// Made by the beauty stage; used on the GL context's queue.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_SMOOTH_BEAUTIFY_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_SMOOTH_BEAUTIFY_FILTER_H_

#include <memory>
#include <string>

#include "video/mac/Preprocess/zyc_beautify_base_filter.h"
#include "video/mac/Preprocess/zyc_sharp_filter.h"

namespace mavel {

// The mask: the input colour, its alpha the weight of brightness and skin.
class ZyCMaskFilter : public ZyCBeautifyBaseFilter {
 public:
  using ZyCBeautifyBaseFilter::ZyCBeautifyBaseFilter;
  std::string fragmentShaderString() const override;
};

// A five-tap horizontal box of all four channels.
class ZyCSmoothHorizontalFilter : public ZyCBeautifyBaseFilter {
 public:
  using ZyCBeautifyBaseFilter::ZyCBeautifyBaseFilter;
  std::string vertexShaderString() const override;
  std::string fragmentShaderString() const override;
  void setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                            ZyCSize fboSize) override;
  float sampleFactor() const { return sampleFactor_; }
  void setSampleFactor(float v) { sampleFactor_ = v; }

 private:
  float sampleFactor_ = 1;
};

// The vertical box of the horizontal result and the variance of the mask's
// green around the pixel.
class ZyCSmoothVerticalFilter : public ZyCTwoInputFilter {
 public:
  using ZyCTwoInputFilter::ZyCTwoInputFilter;
  std::string vertexShaderString() const override;
  std::string fragmentShaderString() const override;
  void setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                            ZyCSize fboSize) override;
  float sampleFactor() const { return sampleFactor_; }
  void setSampleFactor(float v) { sampleFactor_ = v; }

 private:
  float sampleFactor_ = 1;
};

// The smoothed picture over the input, whitened and reddened; the alpha
// is what the sharpening may still change.
class ZyCSmoothMixFilter : public ZyCTwoInputFilter {
 public:
  using ZyCTwoInputFilter::ZyCTwoInputFilter;
  std::string vertexShaderString() const override;
  std::string fragmentShaderString() const override;
  void setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                            ZyCSize fboSize) override;
};

class ZyCSmoothBeautifyFilter : public ZyCBeautifyBaseFilter {
 public:
  explicit ZyCSmoothBeautifyFilter(std::shared_ptr<ZyIGlContext> context);

  int beautyStyle() const override { return 0; }
  std::shared_ptr<ZyCVideoFrame> processVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;

  // Halvings until the long side is under 960 pixels.
  static float reductionFactor(double width, double height);
  // The strength per beauty level: 0.6 for 16:9, scaled by the aspect.
  static float sharpnessPerLevel(double width, double height);

  ZyCMaskFilter* maskFilter() const { return maskFilter_.get(); }
  ZyCSmoothHorizontalFilter* smoothHorizontalFilter() const {
    return smoothHorizontalFilter_.get();
  }
  ZyCSmoothVerticalFilter* smoothVerticalFilter() const {
    return smoothVerticalFilter_.get();
  }
  ZyCSmoothMixFilter* smoothMixFilter() const { return smoothMixFilter_.get(); }
  ZyCSharpFilter* sharpFilter() const { return sharpFilter_.get(); }

 private:
  std::unique_ptr<ZyCMaskFilter> maskFilter_;
  std::unique_ptr<ZyCSmoothHorizontalFilter> smoothHorizontalFilter_;
  std::unique_ptr<ZyCSmoothVerticalFilter> smoothVerticalFilter_;
  std::unique_ptr<ZyCSmoothMixFilter> smoothMixFilter_;
  std::unique_ptr<ZyCSharpFilter> sharpFilter_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_SMOOTH_BEAUTIFY_FILTER_H_
