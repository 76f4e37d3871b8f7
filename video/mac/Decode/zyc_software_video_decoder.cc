#include "video/mac/Decode/zyc_software_video_decoder.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "mavel_base/core/pts.h"
#include "mavel_base/core/thread_manager.h"
#include "video/mac/Decode/zyc_video_decode_error.h"
#include "video/mac/Decode/zyc_video_decoder_supervisor.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace mavel {
namespace {

// Copies `rows` rows of `width` bytes between planes of other strides.
void CopyPlane(const uint8_t* src,
               size_t srcStride,
               uint8_t* dst,
               size_t dstStride,
               size_t width,
               size_t rows) {
  for (size_t row = 0; row < rows; ++row)
    memcpy(dst + row * dstStride, src + row * srcStride, width);
}

}  // namespace

ZyCSoftwareVideoDecoder::ZyCSoftwareVideoDecoder(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCVideoDecodeConfig> config)
    : queue_(std::move(queue)),
      config_(std::move(config)),
      pool_(ZyEVideoFormatI420VideoRange),
      codecMaker_(
          [] { return std::make_unique<video::FFMpegVideoDecoder>(); }) {}

ZyCSoftwareVideoDecoder::~ZyCSoftwareVideoDecoder() {
  releaseDecoder();
}

void ZyCSoftwareVideoDecoder::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  const video::VideoFrame* encoded = frame ? frame->encodedData() : nullptr;
  if (!encoded)
    return;
  if (!decoder_) {
    if (encoded->frame_type != video::kVideoFrameTypeIDR)
      return;
    std::unique_ptr<video::FFMpegVideoDecoder> decoder = codecMaker_();
    if (!decoder || decoder->Initialize(encoded->codec) != 0) {
      if (decoder)
        decoder->Uninitialize();
      ZyCErrorRef error = ZyCVideoDecodeError::decoderCreateFailed();
      if (std::shared_ptr<ZyCVideoDecoderSupervisor> owner = supervisor())
        error = owner->notifyError(error, frame);
      if (error && onComplete)
        onComplete(nullptr, error);
      return;
    }
    decoder_ = std::move(decoder);
  }

  const uint32_t start = PTS::NowMs();
  std::pair<std::unique_ptr<video::YUVFrame>, int> decoded =
      decoder_->DecodeFrame(encoded);
  if (!decoded.first || decoded.second != 0)
    return;
  core::ZyThreadManager::ReportVideoDecodeTaskCostMs(PTS::NowMs() - start);
  std::shared_ptr<ZyCVideoFrame> picture =
      videoFrameWithPicture(*decoded.first);
  if (!picture) {
    if (onComplete)
      onComplete(nullptr, ZyCVideoDecodeError::decodeFailed());
    return;
  }
  if (onComplete)
    onComplete(picture, nullptr);
}

std::shared_ptr<ZyCVideoFrame> ZyCSoftwareVideoDecoder::videoFrameWithPicture(
    const video::YUVFrame& picture) {
  if (picture.width <= 0 || picture.height <= 0)
    return nullptr;
  pool_.setFormat(decoder_->LastPictureIsFullRange()
                      ? ZyEVideoFormatI420FullRange
                      : ZyEVideoFormatI420VideoRange);
  pool_.setSize(ZyCSize{static_cast<double>(picture.width),
                        static_cast<double>(picture.height)});
  zy_shim::CVPixelBufferRef buffer = pool_.createPixelBuffer();
  if (!buffer)
    return nullptr;
  zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
  for (size_t plane = 0; plane < 3; ++plane) {
    auto* dst = static_cast<uint8_t*>(
        zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, plane));
    if (!dst || !picture.planes[plane])
      continue;
    const size_t width = zy_shim::CVPixelBufferGetWidthOfPlane(buffer, plane);
    const size_t rows = zy_shim::CVPixelBufferGetHeightOfPlane(buffer, plane);
    CopyPlane(picture.planes[plane],
              static_cast<size_t>(picture.strides[plane]), dst,
              zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, plane), width,
              rows);
  }
  zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
  zy_shim::CVBufferSetAttachment(
      buffer, zy_shim::kCVImageBufferYCbCrMatrixKey,
      decoder_->LastPictureIsBt709()
          ? zy_shim::kCVImageBufferYCbCrMatrix_ITU_R_709_2
          : zy_shim::kCVImageBufferYCbCrMatrix_ITU_R_601_4,
      zy_shim::kCVAttachmentMode_ShouldPropagate);
  std::shared_ptr<ZyCVideoFrame> frame = ZyCVideoFrame::initWithPixelBuffer(
      buffer, static_cast<uint32_t>(picture.timestamp_ms));
  zy_shim::CVPixelBufferRelease(buffer);
  return frame;
}

void ZyCSoftwareVideoDecoder::resetDecoderOnComplete(
    std::function<void()> onComplete) {
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  queue_->runOnQueueOrAsync([weak, onComplete = std::move(onComplete)] {
    if (std::shared_ptr<ZyIVideoBindable> self = weak.lock())
      static_cast<ZyCSoftwareVideoDecoder*>(self.get())->releaseDecoder();
    if (onComplete)
      onComplete();
  });
}

void ZyCSoftwareVideoDecoder::releaseDecoder() {
  if (decoder_) {
    decoder_->Uninitialize();
    decoder_.reset();
  }
}

}  // namespace mavel
