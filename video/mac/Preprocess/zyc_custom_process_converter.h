// The converters of custom preprocessing: each turns the chain's frame
// into the source and the empty destination the application gets for its
// video format and buffer type, and the application's result back into a
// frame for the rest of the chain (none when the result does not fit: a
// pixel buffer of another size, a byte buffer of another length; nothing
// is ever read past a buffer). ZyCCustomProcessConverterFactory picks one.
//
// Owned by their convert filter; used on its GL queue with the context
// current. Buffers they own are kept while the size stays the same and
// replaced when it changes.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_PROCESS_CONVERTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_PROCESS_CONVERTER_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/mac/Utils/Frame/zyc_video_frame.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

namespace mavel {

// Buffer types of custom preprocessing.
enum ZyECustomBufferType : uint64_t {
  ZyECustomBufferTypePixelBuffer = 1,
  ZyECustomBufferTypeData = 2,
  ZyECustomBufferTypeTexture = 3,
};

class ZyICustomProcessConverter {
 public:
  virtual ~ZyICustomProcessConverter() = default;

  // Whether the chain converts to the converter's YUV format first.
  virtual bool needsYuvInput() const = 0;
  virtual std::shared_ptr<ZyCVideoFrame> srcVideoFrameFromVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) = 0;
  virtual std::shared_ptr<ZyCVideoFrame> dstVideoFrameFromTexture(
      const std::shared_ptr<ZyCGlFrameBuffer>& texture,
      uint32_t pts) = 0;
  virtual std::shared_ptr<ZyCVideoFrame> outputVideoFrameFromDstVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& dst,
      const std::shared_ptr<ZyCGlFrameBuffer>& texture) = 0;
};

// A byte buffer the converter owns and hands out as the frame's data: the
// application fills it in place (a length it changes makes the result not
// fit and the buffer be replaced).
using ZyCMutableData = std::shared_ptr<std::vector<uint8_t>>;

// Buffer type 3: the application draws into the destination texture, or
// puts another texture name into the destination frame.
class ZyCCustomProcessTextureConverter : public ZyICustomProcessConverter {
 public:
  bool needsYuvInput() const override { return false; }
  std::shared_ptr<ZyCVideoFrame> srcVideoFrameFromVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  std::shared_ptr<ZyCVideoFrame> dstVideoFrameFromTexture(
      const std::shared_ptr<ZyCGlFrameBuffer>& texture,
      uint32_t pts) override;
  std::shared_ptr<ZyCVideoFrame> outputVideoFrameFromDstVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& dst,
      const std::shared_ptr<ZyCGlFrameBuffer>& texture) override;
};

// BGRA pixel buffers that share memory with the textures: writing into the
// destination in place costs no copy.
class ZyCCustomProcessBgraConverter : public ZyICustomProcessConverter {
 public:
  bool needsYuvInput() const override { return false; }
  std::shared_ptr<ZyCVideoFrame> srcVideoFrameFromVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  std::shared_ptr<ZyCVideoFrame> dstVideoFrameFromTexture(
      const std::shared_ptr<ZyCGlFrameBuffer>& texture,
      uint32_t pts) override;
  std::shared_ptr<ZyCVideoFrame> outputVideoFrameFromDstVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& dst,
      const std::shared_ptr<ZyCGlFrameBuffer>& texture) override;
};

// BGRA bytes, 4 a pixel, copied out of and back into the shared buffers.
class ZyCCustomProcessBgraDataConverter : public ZyICustomProcessConverter {
 public:
  ~ZyCCustomProcessBgraDataConverter() override;
  bool needsYuvInput() const override { return false; }
  std::shared_ptr<ZyCVideoFrame> srcVideoFrameFromVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  std::shared_ptr<ZyCVideoFrame> dstVideoFrameFromTexture(
      const std::shared_ptr<ZyCGlFrameBuffer>& texture,
      uint32_t pts) override;
  std::shared_ptr<ZyCVideoFrame> outputVideoFrameFromDstVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& dst,
      const std::shared_ptr<ZyCGlFrameBuffer>& texture) override;

  const ZyCMutableData& srcData() const { return srcData_; }
  const ZyCMutableData& dstData() const { return dstData_; }

 private:
  ZyCMutableData srcData_;
  ZyCMutableData dstData_;
};

// YUV 4:2:0 pixel buffers: the source is the chain's converted frame, the
// destination a buffer of the converter's own.
class ZyCCustomProcessYuvConverter : public ZyICustomProcessConverter {
 public:
  // initWithFormat: (a video format code).
  explicit ZyCCustomProcessYuvConverter(uint64_t format) : format_(format) {}
  ~ZyCCustomProcessYuvConverter() override;
  bool needsYuvInput() const override { return true; }
  std::shared_ptr<ZyCVideoFrame> srcVideoFrameFromVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  std::shared_ptr<ZyCVideoFrame> dstVideoFrameFromTexture(
      const std::shared_ptr<ZyCGlFrameBuffer>& texture,
      uint32_t pts) override;
  std::shared_ptr<ZyCVideoFrame> outputVideoFrameFromDstVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& dst,
      const std::shared_ptr<ZyCGlFrameBuffer>& texture) override;

  uint64_t format() const { return format_; }
  zy_shim::CVPixelBufferRef dstBuffer() const { return dstBuffer_; }

 private:
  const uint64_t format_;
  zy_shim::CVPixelBufferRef dstBuffer_ = nullptr;
};

// YUV 4:2:0 bytes (width x height x 3 / 2), copied out of the chain's
// converted frame and into a buffer of the converter's own.
class ZyCCustomProcessYuvDataConverter : public ZyICustomProcessConverter {
 public:
  explicit ZyCCustomProcessYuvDataConverter(uint64_t format)
      : format_(format) {}
  ~ZyCCustomProcessYuvDataConverter() override;
  bool needsYuvInput() const override { return true; }
  std::shared_ptr<ZyCVideoFrame> srcVideoFrameFromVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  std::shared_ptr<ZyCVideoFrame> dstVideoFrameFromTexture(
      const std::shared_ptr<ZyCGlFrameBuffer>& texture,
      uint32_t pts) override;
  std::shared_ptr<ZyCVideoFrame> outputVideoFrameFromDstVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& dst,
      const std::shared_ptr<ZyCGlFrameBuffer>& texture) override;

  uint64_t format() const { return format_; }
  zy_shim::CVPixelBufferRef dstBuffer() const { return dstBuffer_; }
  const ZyCMutableData& srcData() const { return srcData_; }
  const ZyCMutableData& dstData() const { return dstData_; }

 private:
  const uint64_t format_;
  zy_shim::CVPixelBufferRef dstBuffer_ = nullptr;
  ZyCMutableData srcData_;
  ZyCMutableData dstData_;
};

class ZyCCustomProcessConverterFactory {
 public:
  // Texture for buffer type 3; for BGRA (format 5) bytes with type 2, else
  // pixel buffers; any other format is YUV 4:2:0, bytes with type 2, else
  // pixel buffers.
  static std::unique_ptr<ZyICustomProcessConverter> createConverterWithFormat(
      uint64_t format,
      uint64_t bufferType);
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_PROCESS_CONVERTER_H_
