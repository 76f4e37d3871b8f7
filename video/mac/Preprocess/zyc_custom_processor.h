// ZyCCustomProcessor: the custom-preprocessing part of the preprocess
// chain, a small chain of its own: conversion into the chosen YUV format
// when the converter needs it, the stage that calls the application, and a
// YUV-to-RGB stage that turns the application's result back into an RGB
// texture (a texture left in the destination frame buffer passes as it
// is).
//
// Made by the preprocess controller, one per configuration (never
// reconfigured); used on the controller's GL queue.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_PROCESSOR_H_
#define VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_PROCESSOR_H_

#include <stdint.h>

#include <memory>

#include "video/mac/Preprocess/zyc_custom_convert_filter.h"
#include "video/mac/Preprocess/zyc_yuv_to_rgb_filter.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_serial_group.h"
#include "video/mac/graphics/gl/zyc_rgb_to_yuv_filter.h"

namespace mavel {

class ZyCCustomProcessor : public ZyCVideoBindableSerialGroup {
 public:
  // The YUV conversion cuts the width to a multiple of this.
  static constexpr int64_t kYuvAlignment = 8;

  // initWithContext:delegate:format:bufferType:
  static std::shared_ptr<ZyCCustomProcessor> initWithContext(
      std::shared_ptr<ZyIGlContext> context,
      std::weak_ptr<ZyCCustomVideoProcessDelegate> delegate,
      uint64_t format,
      uint64_t bufferType);
  ~ZyCCustomProcessor() override;

  const std::shared_ptr<ZyCCustomConvertFilter>& convertFilter() const {
    return convertFilter_;
  }
  // Present when the converter takes YUV input.
  const std::shared_ptr<ZyCRgbToYuvFilter>& rgbToYuvFilter() const {
    return rgbToYuvFilter_;
  }
  const std::shared_ptr<ZyCYuvToRgbFilter>& yuvToRgbFilter() const {
    return yuvToRgbFilter_;
  }

 private:
  ZyCCustomProcessor() = default;

  std::shared_ptr<ZyCCustomConvertFilter> convertFilter_;
  std::shared_ptr<ZyCRgbToYuvFilter> rgbToYuvFilter_;
  std::shared_ptr<ZyCYuvToRgbFilter> yuvToRgbFilter_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_PROCESSOR_H_
