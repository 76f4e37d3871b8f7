// ZyCLumoFilter: beauty style 2. A local mean and a local variance come
// from nine-tap box blurs at a reduced size (short side at most 360
// pixels); one full-size pass then pulls skin-coloured, flat pixels to the
// mean, puts detail back where the variance is high, whitens and reddens.
// LmBeautyBlurFilter is the two-pass blur, LmBeautySmoothFilter the final
// pass; the difference pass is a plain two-input pass given its texts.
//
// Made by the beauty stage; used on the GL context's queue.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_LUMO_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_LUMO_FILTER_H_

#include <memory>
#include <string>

#include "video/mac/Preprocess/zyc_beautify_base_filter.h"

namespace mavel {

// A vertical then a horizontal nine-tap box, its two passes plain filters
// whose uniforms it sets.
class LmBeautyBlurFilter : public ZyCBeautifyBaseFilter {
 public:
  explicit LmBeautyBlurFilter(std::shared_ptr<ZyIGlContext> context);

  static const char* blurVertexText();
  static const char* blurFragmentText();

  std::shared_ptr<ZyCVideoFrame> processVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  // Both passes take the size.
  void setOutputSize(ZyCSize size) override;
  void setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                            ZyCSize fboSize) override;

  float verticalTexelSpacing() const { return verticalTexelSpacing_; }
  void setVerticalTexelSpacing(float v) { verticalTexelSpacing_ = v; }
  float horizontalTexelSpacing() const { return horizontalTexelSpacing_; }
  void setHorizontalTexelSpacing(float v) { horizontalTexelSpacing_ = v; }
  ZyCBeautifyBaseFilter* lumoBeautyBlurFilter1() const {
    return lumoBeautyBlurFilter1_.get();
  }
  ZyCBeautifyBaseFilter* lumoBeautyBlurFilter2() const {
    return lumoBeautyBlurFilter2_.get();
  }

 private:
  float verticalTexelSpacing_ = 0;
  float horizontalTexelSpacing_ = 0;
  std::unique_ptr<ZyCBeautifyBaseFilter> lumoBeautyBlurFilter1_;
  std::unique_ptr<ZyCBeautifyBaseFilter> lumoBeautyBlurFilter2_;
};

// The final pass over the frame, the mean and the variance.
class LmBeautySmoothFilter : public ZyCThreeInputFilter {
 public:
  explicit LmBeautySmoothFilter(std::shared_ptr<ZyIGlContext> context);

  std::string vertexShaderString() const override;
  std::string fragmentShaderString() const override;
  void setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                            ZyCSize fboSize) override;

  double blurStrength() const { return blurStrength_; }
  void setBlurStrength(double v) { blurStrength_ = v; }
  double whitenStrength() const { return whitenStrength_; }
  void setWhitenStrength(double v) { whitenStrength_ = v; }
  double redStrength() const { return redStrength_; }
  void setRedStrength(double v) { redStrength_ = v; }
  ZyCSize sharpenSize() const { return sharpenSize_; }
  void setSharpenSize(ZyCSize v) { sharpenSize_ = v; }

 private:
  double blurStrength_ = 0;
  double whitenStrength_ = 0;
  double redStrength_ = 0;
  ZyCSize sharpenSize_;
};

class ZyCLumoFilter : public ZyCBeautifyBaseFilter {
 public:
  explicit ZyCLumoFilter(std::shared_ptr<ZyIGlContext> context);

  static const char* differenceVertexText();
  static const char* differenceFragmentText();
  // The size the mean and the variance are worked out at.
  static ZyCSize reducedSize(double width, double height);

  int beautyStyle() const override { return 2; }
  std::shared_ptr<ZyCVideoFrame> processVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;

  LmBeautyBlurFilter* smoothBlurFilter() const {
    return smoothBlurFilter_.get();
  }
  LmBeautyBlurFilter* borderBlurFilter() const {
    return borderBlurFilter_.get();
  }
  ZyCTwoInputFilter* borderFilter() const { return borderFilter_.get(); }
  LmBeautySmoothFilter* smoothFilter() const { return smoothFilter_.get(); }

 private:
  std::unique_ptr<LmBeautyBlurFilter> smoothBlurFilter_;
  std::unique_ptr<LmBeautyBlurFilter> borderBlurFilter_;
  std::unique_ptr<ZyCTwoInputFilter> borderFilter_;
  std::unique_ptr<LmBeautySmoothFilter> smoothFilter_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_LUMO_FILTER_H_
