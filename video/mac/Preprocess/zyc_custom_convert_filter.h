// ZyCCustomConvertFilter: the stage that
// hands each frame to the application's custom preprocessing, as a source
// and an empty destination of the chosen format and buffer type, and
// passes the application's result on. A result that does not fit goes on
// as a result with neither frame nor error, which the next GPU stage drops.
//
// Made by the custom processor on the controller's GL context; frames run
// on that context's queue, where the delegate is called synchronously with
// the context current. The delegate is held weakly.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_CONVERT_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_CONVERT_FILTER_H_

#include <stdint.h>

#include <memory>

#include "video/mac/Preprocess/zyc_custom_process_converter.h"
#include "video/mac/Preprocess/zyc_custom_video_process_delegate.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

namespace mavel {

class ZyCCustomConvertFilter : public ZyCVideoBindableObject {
 public:
  // initWithContext:delegate:format:bufferType: the destination frame
  // buffer is made ahead on the context.
  static std::shared_ptr<ZyCCustomConvertFilter> initWithContext(
      std::shared_ptr<ZyIGlContext> context,
      std::weak_ptr<ZyCCustomVideoProcessDelegate> delegate,
      uint64_t format,
      uint64_t bufferType);

  ZyCCustomConvertFilter(const ZyCCustomConvertFilter&) = delete;
  ZyCCustomConvertFilter& operator=(const ZyCCustomConvertFilter&) = delete;
  ~ZyCCustomConvertFilter() override;

  bool needsYuvInput() const { return converter_->needsYuvInput(); }
  // With the context current.
  bool createGlObjectsIfNeeded();
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  const std::shared_ptr<ZyIGlContext>& context() const { return context_; }
  ZyICustomProcessConverter* converter() const { return converter_.get(); }
  uint64_t bufferType() const { return bufferType_; }
  uint64_t format() const { return format_; }
  const std::shared_ptr<ZyCGlFrameBuffer>& dstBuffer() const {
    return dstBuffer_;
  }

 private:
  ZyCCustomConvertFilter(std::shared_ptr<ZyIGlContext> context,
                         std::weak_ptr<ZyCCustomVideoProcessDelegate> delegate,
                         uint64_t format,
                         uint64_t bufferType);
  void convert(const std::shared_ptr<ZyCVideoFrame>& frame,
               const Completion& onComplete);

  const std::shared_ptr<ZyIGlContext> context_;
  const std::unique_ptr<ZyICustomProcessConverter> converter_;
  const std::weak_ptr<ZyCCustomVideoProcessDelegate> delegate_;
  const uint64_t bufferType_;
  const uint64_t format_;
  std::shared_ptr<ZyCGlFrameBuffer> dstBuffer_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_CONVERT_FILTER_H_
