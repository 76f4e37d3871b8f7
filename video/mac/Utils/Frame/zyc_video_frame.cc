/*
 * Builds frames around one payload each and manages the lifetime of that payload. Each initialiser
 * makes a default frame, sets its kind, then fills the matching member, so members left alone keep
 * the defaults from the class. The pixel buffer is counted by hand through setPixelBuffer and the
 * destructor, while smart pointers own the other payloads. The size and format queries go by which
 * payload is present, not by the kind.
 */
#include "video/mac/Utils/Frame/zyc_video_frame.h"

#include <utility>

#include "mavel_base/core/pts.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

std::shared_ptr<ZyCVideoFrame> ZyCVideoFrame::initWithSampleBuffer(
    zy_shim::CMSampleBufferRef sampleBuffer) {
  // A missing sample buffer becomes a null image, which initWithPixelBuffer turns into an empty
  // result. The time is the clock at this call, not one read from the sample.
  CVPixelBufferRef image =
      sampleBuffer ? zy_shim::CMSampleBufferGetImageBuffer(sampleBuffer)
                   : nullptr;
  return initWithPixelBuffer(image, PTS::NowMs());
}

std::shared_ptr<ZyCVideoFrame> ZyCVideoFrame::initWithPixelBuffer(
    CVPixelBufferRef pixelBuffer,
    uint32_t pts) {
  if (!pixelBuffer)
    return nullptr;
  auto frame = std::make_shared<ZyCVideoFrame>();
  frame->type_ = ZyEVideoFrameTypePixelBuffer;
  // Goes through the setter because it takes the reference that the destructor later gives back.
  frame->setPixelBuffer(pixelBuffer);
  frame->pts_ = pts;
  return frame;
}

std::shared_ptr<ZyCVideoFrame> ZyCVideoFrame::initWithTexture(uint32_t texture,
                                                              uint64_t width,
                                                              uint64_t height) {
  auto frame = std::make_shared<ZyCVideoFrame>();
  frame->type_ = ZyEVideoFrameTypeTexture;
  frame->textureData_ =
      std::make_shared<ZyCVideoTextureFrame>(texture, width, height);
  return frame;
}

// The size comes from the texture itself, and pts stays 0 until the caller sets it.
std::shared_ptr<ZyCVideoFrame> ZyCVideoFrame::initWithMetalTexture(
    std::shared_ptr<zy_shim::MTLTexture> texture,
    std::shared_ptr<ZyCMetalContext> context) {
  auto frame = std::make_shared<ZyCVideoFrame>();
  frame->type_ = ZyEVideoFrameTypeTexture;
  frame->textureData_ = std::make_shared<ZyCVideoTextureFrame>(
      std::move(texture), std::move(context));
  return frame;
}

std::shared_ptr<ZyCVideoFrame> ZyCVideoFrame::initWithFrameBuffer(
    const std::shared_ptr<ZyCGlFrameBuffer>& frameBuffer,
    uint32_t pts) {
  auto frame = std::make_shared<ZyCVideoFrame>();
  frame->type_ = ZyEVideoFrameTypeTexture;
  frame->textureData_ = std::make_shared<ZyCVideoTextureFrame>(frameBuffer);
  frame->pts_ = pts;
  return frame;
}

std::shared_ptr<ZyCVideoFrame> ZyCVideoFrame::initWithDataFrame(
    std::shared_ptr<ZyCVideoDataFrame> dataFrame,
    uint32_t pts) {
  auto frame = std::make_shared<ZyCVideoFrame>();
  frame->type_ = ZyEVideoFrameTypeData;
  frame->dataFrame_ = std::move(dataFrame);
  frame->pts_ = pts;
  return frame;
}

std::shared_ptr<ZyCVideoFrame> ZyCVideoFrame::initWithEncodedData(
    std::unique_ptr<video::VideoFrame> encodedData) {
  auto frame = std::make_shared<ZyCVideoFrame>();
  frame->type_ = ZyEVideoFrameTypeEncoded;
  // The times must be read before the move below, which empties encodedData. An empty input still
  // yields a frame of the encoded kind, with both times 0. A pts of 2^32 + 5 is stored as 5.
  if (encodedData) {
    frame->pts_ = static_cast<uint32_t>(encodedData->pts);
    frame->dts_ = static_cast<uint32_t>(encodedData->dts);
  }
  frame->encodedData_ = std::move(encodedData);
  return frame;
}

ZyCVideoFrame::ZyCVideoFrame() = default;

ZyCVideoFrame::~ZyCVideoFrame() {
  if (pixelBuffer_)
    zy_shim::CVPixelBufferRelease(pixelBuffer_);
}

// Afterwards encodedData() returns null and a second call returns an empty pointer, while the kind
// and the times stay as they were.
std::unique_ptr<video::VideoFrame> ZyCVideoFrame::moveEncodedVideoFrame() {
  return std::move(encodedData_);
}

void ZyCVideoFrame::setPixelBuffer(CVPixelBufferRef pixelBuffer) {
  // Retain first: the new buffer may be the one held now.
  if (pixelBuffer)
    zy_shim::CVPixelBufferRetain(pixelBuffer);
  // Gives back the reference to the old buffer. Passing null therefore just drops the buffer held
  // now.
  if (pixelBuffer_)
    zy_shim::CVPixelBufferRelease(pixelBuffer_);
  pixelBuffer_ = pixelBuffer;
}

// The pixel buffer wins when several payloads are present, as after setPixelBuffer on a texture
// frame. An encoded frame without another payload reports 0, even if the engine frame inside has a
// size.
int64_t ZyCVideoFrame::width() const {
  if (pixelBuffer_)
    return static_cast<int64_t>(zy_shim::CVPixelBufferGetWidth(pixelBuffer_));
  if (textureData_)
    return static_cast<int64_t>(textureData_->width());
  if (dataFrame_)
    return static_cast<int64_t>(dataFrame_->width());
  return 0;
}

int64_t ZyCVideoFrame::height() const {
  if (pixelBuffer_)
    return static_cast<int64_t>(zy_shim::CVPixelBufferGetHeight(pixelBuffer_));
  if (textureData_)
    return static_cast<int64_t>(textureData_->height());
  if (dataFrame_)
    return static_cast<int64_t>(dataFrame_->height());
  return 0;
}

// Textures are not consulted, so a frame holding only a texture reports the unknown format.
uint64_t ZyCVideoFrame::format() const {
  if (pixelBuffer_)
    return ZyCVideoUtils::formatOfPixelBuffer(pixelBuffer_);
  if (dataFrame_)
    return dataFrame_->format();
  return ZyEVideoFormatUnknown;
}

}  // namespace mavel
