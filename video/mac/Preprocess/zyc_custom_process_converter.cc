#include "video/mac/Preprocess/zyc_custom_process_converter.h"

#include <utility>

#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

namespace {

using zy_shim::CVPixelBufferRef;

// Whole bytes of a picture, 4 a pixel or 3 / 2 for 4:2:0.
size_t BgraLength(double width, double height) {
  return static_cast<size_t>(width * height * 4);
}
size_t YuvLength(double width, double height) {
  return static_cast<size_t>(width * height * 3 / 2);
}

ZyCSize SizeOf(const std::shared_ptr<ZyCGlFrameBuffer>& texture) {
  return texture ? texture->size() : ZyCSize{};
}

ZyCSize SizeOf(const std::shared_ptr<ZyCVideoFrame>& frame) {
  return {static_cast<double>(frame->width()),
          static_cast<double>(frame->height())};
}

// Kept while the length stays; a new zero-filled one otherwise.
const ZyCMutableData& EnsureData(ZyCMutableData* data, size_t length) {
  if (!*data || (*data)->size() != length)
    *data = std::make_shared<std::vector<uint8_t>>(length, 0);
  return *data;
}

// Kept while the size stays; a new one of the format otherwise.
CVPixelBufferRef EnsureBuffer(CVPixelBufferRef* buffer,
                              uint64_t format,
                              ZyCSize size) {
  if (*buffer && ZyCVideoUtils::sizeOfPixelBuffer(*buffer) == size)
    return *buffer;
  zy_shim::CVPixelBufferRelease(*buffer);
  *buffer = ZyCVideoUtils::createPixelBufferWithFormat(static_cast<int>(format),
                                                       size);
  return *buffer;
}

std::shared_ptr<ZyCVideoFrame> DataFrame(const ZyCMutableData& data,
                                         ZyCSize size,
                                         uint64_t format,
                                         uint32_t pts) {
  return ZyCVideoFrame::initWithDataFrame(
      std::make_shared<ZyCVideoDataFrame>(
          data, static_cast<uint64_t>(size.width),
          static_cast<uint64_t>(size.height), format),
      pts);
}

// The bytes of a data frame the application left, when they are exactly
// `length` long.
const std::vector<uint8_t>* FittingData(
    const std::shared_ptr<ZyCVideoFrame>& dst,
    size_t length) {
  if (!dst || !dst->dataFrame() || !dst->dataFrame()->data())
    return nullptr;
  const std::vector<uint8_t>* bytes = dst->dataFrame()->data().get();
  return bytes->size() == length ? bytes : nullptr;
}

std::shared_ptr<ZyCGlFrameBuffer> FrameBufferOf(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  return frame && frame->textureData() ? frame->textureData()->frameBuffer()
                                       : nullptr;
}

}  // namespace

// Texture.

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessTextureConverter::srcVideoFrameFromVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (std::shared_ptr<ZyCGlFrameBuffer> fb = FrameBufferOf(frame))
    return ZyCVideoFrame::initWithFrameBuffer(fb, frame->pts());
  if (!frame->textureData())
    return nullptr;
  std::shared_ptr<ZyCVideoFrame> src = ZyCVideoFrame::initWithTexture(
      frame->textureData()->texture(), frame->textureData()->width(),
      frame->textureData()->height());
  src->setPts(frame->pts());
  return src;
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessTextureConverter::dstVideoFrameFromTexture(
    const std::shared_ptr<ZyCGlFrameBuffer>& texture,
    uint32_t pts) {
  return ZyCVideoFrame::initWithFrameBuffer(texture, pts);
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessTextureConverter::outputVideoFrameFromDstVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& dst,
    const std::shared_ptr<ZyCGlFrameBuffer>& texture) {
  return dst;
}

// BGRA pixel buffers.

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessBgraConverter::srcVideoFrameFromVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  std::shared_ptr<ZyCGlFrameBuffer> fb = FrameBufferOf(frame);
  if (!fb || !fb->renderPixelBuffer())
    return nullptr;
  return ZyCVideoFrame::initWithPixelBuffer(fb->renderPixelBuffer(),
                                            frame->pts());
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessBgraConverter::dstVideoFrameFromTexture(
    const std::shared_ptr<ZyCGlFrameBuffer>& texture,
    uint32_t pts) {
  if (!texture || !texture->renderPixelBuffer())
    return nullptr;
  return ZyCVideoFrame::initWithPixelBuffer(texture->renderPixelBuffer(), pts);
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessBgraConverter::outputVideoFrameFromDstVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& dst,
    const std::shared_ptr<ZyCGlFrameBuffer>& texture) {
  if (!dst || !texture || !texture->renderPixelBuffer())
    return nullptr;
  CVPixelBufferRef shared = texture->renderPixelBuffer();
  CVPixelBufferRef given = dst->pixelBuffer();
  if (given != shared) {
    // The application's own buffer: copied when it is a BGRA picture of
    // the frame's size, refused otherwise.
    if (!given || ZyCVideoUtils::sizeOfPixelBuffer(given) != SizeOf(texture) ||
        ZyCVideoUtils::formatOfPixelBuffer(given) != ZyEVideoFormatBGRA) {
      return nullptr;
    }
    ZyCVideoUtils::copyPixelBuffer(given, shared);
  }
  return ZyCVideoFrame::initWithFrameBuffer(texture, dst->pts());
}

// BGRA bytes.

ZyCCustomProcessBgraDataConverter::~ZyCCustomProcessBgraDataConverter() =
    default;

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessBgraDataConverter::srcVideoFrameFromVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  std::shared_ptr<ZyCGlFrameBuffer> fb = FrameBufferOf(frame);
  if (!fb || !fb->renderPixelBuffer())
    return nullptr;
  const ZyCSize size = SizeOf(frame);
  const ZyCMutableData& data =
      EnsureData(&srcData_, BgraLength(size.width, size.height));
  ZyCPixelBufferToNSDataConverter::copyPixelBufferToData(
      fb->renderPixelBuffer(), data.get());
  return DataFrame(data, size, ZyEVideoFormatBGRA, frame->pts());
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessBgraDataConverter::dstVideoFrameFromTexture(
    const std::shared_ptr<ZyCGlFrameBuffer>& texture,
    uint32_t pts) {
  const ZyCSize size = SizeOf(texture);
  return DataFrame(EnsureData(&dstData_, BgraLength(size.width, size.height)),
                   size, ZyEVideoFormatBGRA, pts);
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessBgraDataConverter::outputVideoFrameFromDstVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& dst,
    const std::shared_ptr<ZyCGlFrameBuffer>& texture) {
  if (!texture || !texture->renderPixelBuffer())
    return nullptr;
  const ZyCSize size = SizeOf(texture);
  const std::vector<uint8_t>* bytes =
      FittingData(dst, BgraLength(size.width, size.height));
  if (!bytes ||
      !ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
          bytes->data(), bytes->size(), texture->renderPixelBuffer())) {
    return nullptr;
  }
  return ZyCVideoFrame::initWithFrameBuffer(texture, dst->pts());
}

// YUV pixel buffers.

ZyCCustomProcessYuvConverter::~ZyCCustomProcessYuvConverter() {
  zy_shim::CVPixelBufferRelease(dstBuffer_);
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessYuvConverter::srcVideoFrameFromVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  return frame->pixelBuffer() ? frame : nullptr;
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessYuvConverter::dstVideoFrameFromTexture(
    const std::shared_ptr<ZyCGlFrameBuffer>& texture,
    uint32_t pts) {
  CVPixelBufferRef buffer = EnsureBuffer(&dstBuffer_, format_, SizeOf(texture));
  return buffer ? ZyCVideoFrame::initWithPixelBuffer(buffer, pts) : nullptr;
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessYuvConverter::outputVideoFrameFromDstVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& dst,
    const std::shared_ptr<ZyCGlFrameBuffer>& texture) {
  if (!dst || !dst->pixelBuffer() ||
      ZyCVideoUtils::sizeOfPixelBuffer(dst->pixelBuffer()) != SizeOf(texture)) {
    return nullptr;
  }
  return dst;
}

// YUV bytes.

ZyCCustomProcessYuvDataConverter::~ZyCCustomProcessYuvDataConverter() {
  zy_shim::CVPixelBufferRelease(dstBuffer_);
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessYuvDataConverter::srcVideoFrameFromVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (!frame->pixelBuffer())
    return nullptr;
  const ZyCSize size = SizeOf(frame);
  const ZyCMutableData& data =
      EnsureData(&srcData_, YuvLength(size.width, size.height));
  ZyCPixelBufferToNSDataConverter::copyPixelBufferToData(frame->pixelBuffer(),
                                                         data.get());
  return DataFrame(data, size, format_, frame->pts());
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessYuvDataConverter::dstVideoFrameFromTexture(
    const std::shared_ptr<ZyCGlFrameBuffer>& texture,
    uint32_t pts) {
  const ZyCSize size = SizeOf(texture);
  return DataFrame(EnsureData(&dstData_, YuvLength(size.width, size.height)),
                   size, format_, pts);
}

std::shared_ptr<ZyCVideoFrame>
ZyCCustomProcessYuvDataConverter::outputVideoFrameFromDstVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& dst,
    const std::shared_ptr<ZyCGlFrameBuffer>& texture) {
  const ZyCSize size = SizeOf(texture);
  const std::vector<uint8_t>* bytes =
      FittingData(dst, YuvLength(size.width, size.height));
  if (!bytes)
    return nullptr;
  CVPixelBufferRef buffer = EnsureBuffer(&dstBuffer_, format_, size);
  if (!buffer || !ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
                     bytes->data(), bytes->size(), buffer)) {
    return nullptr;
  }
  return ZyCVideoFrame::initWithPixelBuffer(buffer, dst->pts());
}

// static
std::unique_ptr<ZyICustomProcessConverter>
ZyCCustomProcessConverterFactory::createConverterWithFormat(
    uint64_t format,
    uint64_t bufferType) {
  if (bufferType == ZyECustomBufferTypeTexture)
    return std::make_unique<ZyCCustomProcessTextureConverter>();
  const bool bytes = bufferType == ZyECustomBufferTypeData;
  if (format == ZyEVideoFormatBGRA) {
    if (bytes)
      return std::make_unique<ZyCCustomProcessBgraDataConverter>();
    return std::make_unique<ZyCCustomProcessBgraConverter>();
  }
  if (bytes)
    return std::make_unique<ZyCCustomProcessYuvDataConverter>(format);
  return std::make_unique<ZyCCustomProcessYuvConverter>(format);
}

}  // namespace mavel
