#include "video/mac/Decode/zyc_custom_video_decoder.h"

#include <string.h>

#include <utility>

#include "video/common/video_frame.h"
#include "video/mac/Decode/zyc_video_decode_error.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace mavel {

CustomDecodeCallback::CustomDecodeCallback(
    std::weak_ptr<ZyCCustomVideoDecoder> decoder)
    : decoder_(std::move(decoder)) {}

CustomDecodeCallback::~CustomDecodeCallback() = default;

void CustomDecodeCallback::OnDecodeDone(const DecodedDataS& data,
                                        uint32_t cost_ms) {
  if (std::shared_ptr<ZyCCustomVideoDecoder> decoder = decoder_.lock())
    decoder->onDecodeData(data, cost_ms);
}

ZyCCustomVideoDecoder::ZyCCustomVideoDecoder(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCVideoDecodeConfig> config)
    : queue_(std::move(queue)),
      config_(std::move(config)),
      pool_(ZyEVideoFormatI420VideoRange) {}

ZyCCustomVideoDecoder::~ZyCCustomVideoDecoder() {
  releaseDecoder();
}

// static
int32_t ZyCCustomVideoDecoder::convertFrameType(int32_t frameType) {
  switch (frameType) {
    case video::kVideoFrameTypeP:
      return 1;
    case video::kVideoFrameTypeB:
      return 2;
    case video::kVideoFrameTypeRpsP:
      return 4;
    case video::kVideoFrameTypeI:
      return 3;
    case video::kVideoFrameTypeSEI:
    case video::kVideoFrameTypeUnknown:
      return 65535;
    default:
      return 0;
  }
}

bool ZyCCustomVideoDecoder::createDecoder() {
  std::shared_ptr<ZyMavelDecoderFactoryInterface> factory =
      config_ ? config_->decoderFactory() : nullptr;
  IZyMavelVideoDecoder* decoder = nullptr;
  if (factory && factory->respondsToCreateHEVCDecoder())
    decoder = factory->createHEVCDecoder();
  if (!decoder) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        2, "Failed to create HEVC decoder from factory");
    return false;
  }
  decoder_ = decoder;
  if (!decoder_->Initialize()) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        2, "Failed to initialize decoder");
    // Kept, so that a release through the factory still gives it back.
    return false;
  }
  std::weak_ptr<ZyCCustomVideoDecoder> self =
      std::static_pointer_cast<ZyCCustomVideoDecoder>(shared_from_this());
  decoderCallback_ = std::make_unique<CustomDecodeCallback>(self);
  decoder_->SetCallback(decoderCallback_.get());
  return true;
}

void ZyCCustomVideoDecoder::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  const video::VideoFrame* encoded = frame ? frame->encodedData() : nullptr;
  if (!encoded)
    return;
  if (!decoderCallback_) {
    if (decoder_ || !createDecoder()) {
      if (onComplete)
        onComplete(nullptr, ZyCVideoDecodeError::incompleteCustomDecoder());
      return;
    }
  }
  {
    mav_base::AutoLock lock(lock_);
    complete_ = onComplete;
  }
  if (!decoder_->Decode(
          encoded->data.cdata(), static_cast<uint32_t>(encoded->data.size()),
          encoded->pts, encoded->dts, convertFrameType(encoded->frame_type))) {
    if (onComplete)
      onComplete(nullptr, ZyCVideoDecodeError::decodeFailed());
  }
}

void ZyCCustomVideoDecoder::onDecodeData(const DecodedDataS& data,
                                         uint32_t cost) {
  if (data.status != 0 || data.width == 0 || data.height == 0 || !data.y ||
      !data.u || !data.v) {
    return;
  }
  Completion complete;
  std::shared_ptr<ZyCVideoFrame> frame;
  {
    mav_base::AutoLock lock(lock_);
    complete = complete_;
    pool_.setSize(ZyCSize{static_cast<double>(data.width),
                          static_cast<double>(data.height)});
    zy_shim::CVPixelBufferRef buffer = pool_.createPixelBuffer();
    if (!buffer)
      return;
    zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
    const uint8_t* planes[3] = {data.y, data.u, data.v};
    const uint32_t strides[3] = {data.y_stride, data.u_stride, data.v_stride};
    for (size_t plane = 0; plane < 3; ++plane) {
      auto* dst = static_cast<uint8_t*>(
          zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, plane));
      if (!dst)
        continue;
      const size_t width = zy_shim::CVPixelBufferGetWidthOfPlane(buffer, plane);
      const size_t rows = zy_shim::CVPixelBufferGetHeightOfPlane(buffer, plane);
      const size_t dstStride =
          zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, plane);
      for (size_t row = 0; row < rows; ++row) {
        memcpy(dst + row * dstStride, planes[plane] + row * strides[plane],
               width);
      }
    }
    zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
    frame = ZyCVideoFrame::initWithPixelBuffer(buffer,
                                               static_cast<uint32_t>(data.pts));
    zy_shim::CVPixelBufferRelease(buffer);
  }
  if (complete && frame)
    complete(frame, nullptr);
}

void ZyCCustomVideoDecoder::resetDecoderOnComplete(
    std::function<void()> onComplete) {
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  queue_->runOnQueueOrAsync([weak, onComplete = std::move(onComplete)] {
    if (std::shared_ptr<ZyIVideoBindable> self = weak.lock())
      static_cast<ZyCCustomVideoDecoder*>(self.get())->releaseDecoder();
    if (onComplete)
      onComplete();
  });
}

void ZyCCustomVideoDecoder::releaseDecoder() {
  std::shared_ptr<ZyMavelDecoderFactoryInterface> factory =
      config_ ? config_->decoderFactory() : nullptr;
  if (!decoder_ || !factory || !factory->respondsToDestroyHEVCDecoder())
    return;
  decoder_->Release();
  factory->destroyHEVCDecoder(decoder_);
  decoder_ = nullptr;
  decoderCallback_.reset();
}

}  // namespace mavel
