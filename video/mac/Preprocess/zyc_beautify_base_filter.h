// ZyCBeautifyBaseFilter: one pass of a beauty style: a program of a vertex
// and a fragment text, a frame buffer of its own and a quad, drawn once per
// frame over the whole output. The output size is the first input's unless
// `outputSize` is set. Uniforms come from the delegate (the filter itself
// unless a composite takes the role for plain passes it owns).
// ZyCTwoInputFilter and ZyCThreeInputFilter read a second and a third
// frame at their own coordinates.
//
// The passes and the composites made of them are owned by their style
// (std::shared_ptr) and used on their GL context's queue, where the draw
// runs at once: processVideoFrame returns with the draw issued. An output
// frame wraps the pass's frame buffer and holds until the next frame
// passes through the same pass.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_BEAUTIFY_BASE_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_BEAUTIFY_BASE_FILTER_H_

#include <memory>
#include <string>

#include "video/mac/Utils/Frame/zyc_video_frame.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/gl/zyc_gl_program.h"
#include "video/mac/graphics/gl/zyc_video_frame_coords.h"

namespace mavel {

class ZyCBeautifyBaseFilter;

class ZyCBeautifyBaseFilterDelegate {
 public:
  virtual ~ZyCBeautifyBaseFilterDelegate() = default;
  // Just before `filter` draws, with its program in use.
  virtual void setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                                    ZyCSize fboSize) = 0;
};

class ZyCBeautifyShaderProvider {
 public:
  virtual ~ZyCBeautifyShaderProvider() = default;
  virtual std::string fragmentShaderString() const = 0;
  virtual std::string vertexShaderString() const = 0;
};

class ZyCBeautifyBaseFilter : public ZyCBeautifyBaseFilterDelegate,
                              public ZyCBeautifyShaderProvider {
 public:
  explicit ZyCBeautifyBaseFilter(std::shared_ptr<ZyIGlContext> context);
  ZyCBeautifyBaseFilter(const ZyCBeautifyBaseFilter&) = delete;
  ZyCBeautifyBaseFilter& operator=(const ZyCBeautifyBaseFilter&) = delete;
  // The frame buffer and the program go on the GL queue.
  ~ZyCBeautifyBaseFilter() override;

  // -1: a pass, not a style.
  virtual int beautyStyle() const { return -1; }
  // The text given to the setter, else the basic vertex text.
  std::string vertexShaderString() const override;
  // The text given to the setter, else none (empty).
  std::string fragmentShaderString() const override;
  void setVertexShaderString(std::string text) {
    vertexText_ = std::move(text);
  }
  void setFragmentShaderString(std::string text) {
    fragmentText_ = std::move(text);
  }
  void setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                            ZyCSize fboSize) override {}
  // Zero (both dimensions) means: the size of the first input.
  virtual void setOutputSize(ZyCSize size) { outputSize_ = size; }
  ZyCSize outputSize() const { return outputSize_; }
  virtual bool createGlObjectsIfNeeded();
  // Sizes `coords` from the input; the own coordinates also size the frame
  // buffer.
  virtual void configFrameCoord(ZyCVideoFrameCoords* coords,
                                const ZyCVideoTextureFrame& inputFrame);
  // The output frame, or none before the first draw made a frame buffer.
  virtual std::shared_ptr<ZyCVideoFrame> processVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame);

  bool enableSharpnessEnhancement() const {
    return enableSharpnessEnhancement_;
  }
  void setEnableSharpnessEnhancement(bool v) {
    enableSharpnessEnhancement_ = v;
  }
  float beautyLevel() const { return beautyLevel_; }
  void setBeautyLevel(float v) { beautyLevel_ = v; }
  float whitenessLevel() const { return whitenessLevel_; }
  void setWhitenessLevel(float v) { whitenessLevel_ = v; }
  float ruddinessLevel() const { return ruddinessLevel_; }
  void setRuddinessLevel(float v) { ruddinessLevel_ = v; }
  ZyCBeautifyBaseFilterDelegate* delegate() const { return delegate_; }
  // Not owned; must outlive this filter's draws.
  void setDelegate(ZyCBeautifyBaseFilterDelegate* d) { delegate_ = d; }
  const std::shared_ptr<ZyIGlContext>& context() const { return context_; }
  const std::shared_ptr<ZyCGlProgram>& program() const { return program_; }
  const std::shared_ptr<ZyCGlFrameBuffer>& frameBuffer() const {
    return frameBuffer_;
  }
  ZyCVideoFrameCoords* frameCoords();
  // Passes whose output only the next pass of their style reads keep it in
  // a plain texture: a target shared with a pixel buffer is copied back to
  // its buffer at every flush. Set before the first draw.
  void setSharesOutputWithPixelBuffer(bool v) { sharesOutput_ = v; }

 protected:
  // The draw of one to three inputs, each at its own coordinates.
  std::shared_ptr<ZyCVideoFrame> drawFrames(
      const std::shared_ptr<ZyCVideoFrame>* frames,
      ZyCVideoFrameCoords* const* coords,
      int count);

 private:
  bool enableSharpnessEnhancement_ = false;
  float beautyLevel_ = 0;
  float whitenessLevel_ = 0;
  float ruddinessLevel_ = 0;
  ZyCBeautifyBaseFilterDelegate* delegate_ = nullptr;
  std::string fragmentText_;
  std::string vertexText_;
  std::shared_ptr<ZyCGlProgram> program_;
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer_;
  std::shared_ptr<ZyIGlContext> context_;
  std::unique_ptr<ZyCVideoFrameCoords> frameCoords_;
  ZyCSize outputSize_;
  bool sharesOutput_ = true;
};

class ZyCTwoInputFilter : public ZyCBeautifyBaseFilter {
 public:
  using ZyCBeautifyBaseFilter::ZyCBeautifyBaseFilter;
  std::shared_ptr<ZyCVideoFrame> processVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame,
      const std::shared_ptr<ZyCVideoFrame>& anotherFrame);
  using ZyCBeautifyBaseFilter::processVideoFrame;
  ZyCVideoFrameCoords* frameCoords2();

 private:
  std::unique_ptr<ZyCVideoFrameCoords> frameCoords2_;
};

class ZyCThreeInputFilter : public ZyCBeautifyBaseFilter {
 public:
  using ZyCBeautifyBaseFilter::ZyCBeautifyBaseFilter;
  std::shared_ptr<ZyCVideoFrame> processVideoFrame1(
      const std::shared_ptr<ZyCVideoFrame>& videoFrame1,
      const std::shared_ptr<ZyCVideoFrame>& videoFrame2,
      const std::shared_ptr<ZyCVideoFrame>& videoFrame3);
  ZyCVideoFrameCoords* frameCoords2();
  ZyCVideoFrameCoords* frameCoords3();

 private:
  std::unique_ptr<ZyCVideoFrameCoords> frameCoords2_;
  std::unique_ptr<ZyCVideoFrameCoords> frameCoords3_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_BEAUTIFY_BASE_FILTER_H_
