/*
 * Turns raw frames into coded ones on the encode queue with a software encoder that is made when
 * the first frame needs it. A frame passes from processVideoFrame to encodeOnQueue, is brought to
 * the configured size and I420 by formatVideoFrame, and is coded by encodeVideoFrame, whose result
 * goes to the completion. Setting changes are posted to the same queue, so the code there uses the
 * encoder, the formatted frame and the key-frame rule without a lock. Rate changes are also kept
 * in the config, from which an encoder made later takes its parameters.
 */
#include "video/mac/Encode/zyc_software_video_encoder.h"

#include <algorithm>
#include <utility>

#include "base/time/default_tick_clock.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/core/thread_manager.h"
#include "video/common/video_frame.h"
#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

namespace {

constexpr int kInfo = 2;

}  // namespace

// The target size is read from the config once, here. The initializers of `resolution_` and
// `keyFrames_` read the members `config_` and `clock_`, so those two must stay declared ahead of
// them in the class. `config` must not be null.
ZyCSoftwareVideoEncoder::ZyCSoftwareVideoEncoder(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCVideoEncodeConfig> config,
    EncoderMaker maker,
    const mav_base::TickClock* clock)
    : queue_(std::move(queue)),
      config_(std::move(config)),
      dispatcher_(std::make_shared<ZyCDroppableDispatcher>()),
      resolution_(config_->resolution()),
      maker_(maker ? std::move(maker)
                   : EncoderMaker(&video::EncoderInterface::CreateEncoder)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      keyFrames_(clock_) {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "[VideoEncode]Create software encoder: %p", this);
}

ZyCSoftwareVideoEncoder::~ZyCSoftwareVideoEncoder() {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "[VideoEncode]Release software encoder: %p", this);
  // Gives back the reference formatVideoFrame took on the last converted input.
  if (lastInputPB_)
    zy_shim::CVPixelBufferRelease(lastInputPB_);
  lastInputPB_ = nullptr;
  releaseEncoder();
}

// Needs the encoder to be owned by a shared_ptr, because of shared_from_this. A null frame is
// ignored without calling the completion.
void ZyCSoftwareVideoEncoder::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  // Frames that are already coded are handed back at once on the caller's thread, without passing
  // through the queue.
  if (frame->type() == ZyEVideoFrameTypeEncoded) {
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  auto self = std::static_pointer_cast<ZyCSoftwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
  if (config_->enablesTranscoding()) {
    // Every frame is coded: none may be dropped.
    queue_->runSync(
        [self, frame, &onComplete] { self->encodeOnQueue(frame, onComplete); });
    return;
  }
  // The waiting block holds the encoder weakly, so a queued frame does not prolong its life. If
  // the encoder is gone by then, the frame is lost and its completion is not called.
  std::weak_ptr<ZyCSoftwareVideoEncoder> weak = self;
  dispatcher_->dispatchObject<ZyCVideoFrame>(
      frame, [](size_t pending) { return pending != 0; },
      [weak, onComplete = std::move(onComplete)](
          const std::shared_ptr<ZyCVideoFrame>& pendingFrame) {
        if (std::shared_ptr<ZyCSoftwareVideoEncoder> encoder = weak.lock())
          encoder->encodeOnQueue(pendingFrame, onComplete);
      },
      queue_.get());
}

// The completion gets either a coded frame or an error. It hears nothing when coding yields
// neither, as when the encoder returns no frame with code 0, so callers must not count on one call
// per frame.
void ZyCSoftwareVideoEncoder::encodeOnQueue(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    const Completion& onComplete) {
  std::shared_ptr<ZyCVideoFrame> input = formatVideoFrame(frame);
  if (!encoder_ && !create264Encoder()) {
    if (onComplete)
      onComplete(nullptr, ZyCVideoEncodeError::swEncoderCreateFailed());
    return;
  }
  ZyCErrorRef error;
  std::shared_ptr<ZyCVideoFrame> encoded = encodeVideoFrame(input, &error);
  if (!onComplete)
    return;
  if (encoded)
    onComplete(std::move(encoded), nullptr);
  else if (error)
    onComplete(nullptr, std::move(error));
}

// Runs on the encode queue. The RPS callback is installed before Start; the encoder gets a raw
// pointer, and `rpsFramerateCallback_` keeps the object alive.
bool ZyCSoftwareVideoEncoder::create264Encoder() {
  const video::VideoEncodeParams params = config_->buildEncodeParams();
  // The previous encoder goes first: two never run side by side.
  releaseEncoder();
  encoder_ = maker_();
  if (!encoder_)
    return false;
  if (rpsFramerateCallback_)
    encoder_->SetRpsFramerateCallback(rpsFramerateCallback_.get());
  return encoder_->Start(&params) == 0;
}

void ZyCSoftwareVideoEncoder::releaseEncoder() {
  if (!encoder_)
    return;
  encoder_->Stop();
  encoder_.reset();
}

// Returns the frame itself when size and format already fit, otherwise `formattedFrame_`, a single
// target reused from frame to frame. The result is therefore valid only until the next conversion
// overwrites it.
std::shared_ptr<ZyCVideoFrame> ZyCSoftwareVideoEncoder::formatVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  const ZyCSize size{static_cast<double>(frame->width()),
                     static_cast<double>(frame->height())};
  if (size == resolution_ && ZyCVideoUtils::isI420(frame->format())) {
    // Forgetting the input here means the next frame that needs conversion is really converted,
    // even if its buffer and seed match an earlier one.
    if (lastInputPB_)
      zy_shim::CVPixelBufferRelease(lastInputPB_);
    lastInputPB_ = nullptr;
    return frame;
  }
  zy_shim::CVPixelBufferRef input = frame->pixelBuffer();
  bool fresh = false;
  if (!formattedFrame_ ||
      static_cast<double>(formattedFrame_->width()) != resolution_.width ||
      static_cast<double>(formattedFrame_->height()) != resolution_.height) {
    zy_shim::CVPixelBufferRef buffer =
        ZyCVideoUtils::createPixelBufferWithFormat(ZyEVideoFormatI420VideoRange,
                                                   resolution_);
    formattedFrame_ = ZyCVideoFrame::initWithPixelBuffer(buffer, 0);
    if (buffer)
      zy_shim::CVPixelBufferRelease(buffer);
    fresh = true;
  }
  // An input whose surface is unchanged since its last conversion is not
  // converted again (the coded frame keeps the first conversion's time).
  zy_shim::IOSurfaceRef surface = zy_shim::CVPixelBufferGetIOSurface(input);
  // The seed changes when the surface is written to. The same buffer arriving twice with seed 7 is
  // converted once; with seed 8 it is converted again. Buffers without a surface get 0 and are
  // converted every time.
  const uint32_t seed = surface ? zy_shim::IOSurfaceGetSeed(surface) : 0;
  if (seed != 0) {
    if (!fresh && input == lastInputPB_ && seed == lastInputPBSeed_)
      return formattedFrame_;
    if (input != lastInputPB_) {
      // The reference keeps the buffer alive, so its address cannot be reused by another buffer
      // and the pointer comparison above stays meaningful.
      zy_shim::CVPixelBufferRetain(input);
      if (lastInputPB_)
        zy_shim::CVPixelBufferRelease(lastInputPB_);
      lastInputPB_ = input;
    }
    lastInputPBSeed_ = seed;
  }
  if (!formattedFrame_)
    return frame;
  if (!pixelTransferSession_)
    pixelTransferSession_ = std::make_unique<ZyCPixelBufferTransform>();
  pixelTransferSession_->resizePixelBuffer(
      input, formattedFrame_->pixelBuffer(), false, 0, 0);
  // The target is reused, so time and regions must be copied for each conversion or the previous
  // frame's values would stay.
  formattedFrame_->setPts(frame->pts());
  formattedFrame_->setRoiConfigArray(frame->roiConfigArray());
  return formattedFrame_;
}

std::shared_ptr<ZyCVideoFrame> ZyCSoftwareVideoEncoder::encodeVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    ZyCErrorRef* error) {
  zy_shim::CVPixelBufferRef buffer = frame ? frame->pixelBuffer() : nullptr;
  if (!buffer || zy_shim::CVPixelBufferLockBaseAddress(
                     buffer, zy_shim::kCVPixelBufferLock_ReadOnly) !=
                     zy_shim::kCVReturnSuccess) {
    return nullptr;
  }
  // The planes point straight into the locked buffer, with no copy, so the unlock has to wait
  // until EncodeFrame has returned.
  video::YUVFrame picture;
  for (int plane = 0; plane < 3; ++plane) {
    picture.planes[plane] = static_cast<uint8_t*>(
        zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, plane));
    picture.strides[plane] = static_cast<int32_t>(
        zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, plane));
  }
  picture.width = static_cast<int32_t>(zy_shim::CVPixelBufferGetWidth(buffer));
  picture.height =
      static_cast<int32_t>(zy_shim::CVPixelBufferGetHeight(buffer));
  picture.pixel_format = 0;
  picture.timestamp_ms = frame->pts();

  // Must come before EncodeFrame, so that the restart applies to this frame.
  if (keyFrames_.onInputFrame(*config_))
    encoder_->RestartIDR();
  for (const video::RoiConfigInfo& roi : frame->roiConfigArray())
    picture.roi_list.push_back(roi);

  const uint32_t started = PTS::NowMs();
  std::pair<std::unique_ptr<video::VideoFrame>, int> result =
      encoder_->EncodeFrame(&picture);
  zy_shim::CVPixelBufferUnlockBaseAddress(buffer,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
  if (!result.first) {
    if (result.second != 0 && error)
      *error = ZyCVideoEncodeError::encodeFailed();
    return nullptr;
  }
  core::ZyThreadManager::ReportVideoEncodeTaskCostMs(PTS::NowMs() - started);
  // Only frames that really came out are counted, which keeps the rule's distance to the periodic
  // key frame right when the encoder returns nothing.
  keyFrames_.onOutputFrame(result.first->frame_type ==
                           video::kVideoFrameTypeIDR);
  // Only the frame's type label changes, not its coded data. It has to happen before the frame is
  // moved into the output.
  if (config_->unlimitedGop() &&
      result.first->frame_type == video::kVideoFrameTypeP) {
    result.first->frame_type = video::kVideoFrameTypeRpsP;
  }
  std::shared_ptr<ZyCVideoFrame> out =
      ZyCVideoFrame::initWithEncodedData(std::move(result.first));
  if (out)
    out->setPts(frame->pts());
  return out;
}

// The config is updated even without an encoder, so one created later starts at this rate. The
// key-frame rule also reads its period from there.
void ZyCSoftwareVideoEncoder::setFrameRate(int64_t fps) {
  auto self = std::static_pointer_cast<ZyCSoftwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
  queue_->runOnQueueOrAsync([self, fps] {
    self->config_->setFrameRate(fps);
    if (self->encoder_)
      self->encoder_->SetFps(static_cast<uint32_t>(fps));
  });
}

void ZyCSoftwareVideoEncoder::setBitrate(int64_t kbps) {
  auto self = std::static_pointer_cast<ZyCSoftwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
  queue_->runOnQueueOrAsync([self, kbps] {
    self->config_->setBitrate(kbps);
    if (self->encoder_)
      self->encoder_->SetBitrate(static_cast<uint32_t>(kbps));
  });
}

void ZyCSoftwareVideoEncoder::enableTranscodingMode(bool enable) {
  auto self = std::static_pointer_cast<ZyCSoftwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
  queue_->runOnQueueOrAsync(
      [self, enable] { self->config_->setEnablesTranscoding(enable); });
}

void ZyCSoftwareVideoEncoder::requestKeyFrame() {
  auto self = std::static_pointer_cast<ZyCSoftwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
  queue_->runOnQueueOrAsync([self] {
    // With RPS on and an encoder present, the request restarts at once, past the rule's spacing
    // and period checks.
    if (self->config_->enablesRps() && self->encoder_) {
      self->encoder_->RestartIDR();
      return;
    }
    // With a gop of 10 s at 30 fps the period is 300 frames. After 280 coded frames arriving 33 ms
    // apart, 20 * 33 = 660 ms remain and the request is ignored; at 100 ms apart, 2 s remain and
    // it is kept for onInputFrame.
    self->keyFrames_.request(*self->config_);
  });
}

std::shared_ptr<ZyCVideoEncoderSupervisor> ZyCSoftwareVideoEncoder::supervisor()
    const {
  return supervisor_.lock();
}

void ZyCSoftwareVideoEncoder::setSupervisor(
    const std::shared_ptr<ZyCVideoEncoderSupervisor>& supervisor) {
  supervisor_ = supervisor;
}

void ZyCSoftwareVideoEncoder::setRpsIdrFrameRate(int64_t fps) {
  auto self = std::static_pointer_cast<ZyCSoftwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
  queue_->runOnQueueOrAsync([self, fps] {
    // An unchanged rate is not sent to the encoder again.
    if (fps == self->config_->idrFrameRate())
      return;
    self->config_->setIdrFrameRate(fps);
    if (self->encoder_)
      self->encoder_->SetRpsIdrFps(static_cast<uint32_t>(fps));
  });
}

// Unlike the rates, the period is not stored here: the call has an effect only while an encoder
// exists. The same holds for setRPSRefBitmap.
void ZyCSoftwareVideoEncoder::enableNearestRps(int64_t period) {
  auto self = std::static_pointer_cast<ZyCSoftwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
  queue_->runOnQueueOrAsync([self, period] {
    if (self->encoder_)
      self->encoder_->SetNearestRPS(static_cast<int>(period));
  });
}

void ZyCSoftwareVideoEncoder::setRPSRefBitmap(int64_t frame, uint16_t bitmap) {
  auto self = std::static_pointer_cast<ZyCSoftwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
  queue_->runOnQueueOrAsync([self, frame, bitmap] {
    if (self->encoder_)
      self->encoder_->SetRPSRefBitmap(static_cast<int>(frame), bitmap);
  });
}

void ZyCSoftwareVideoEncoder::setRpsFramerateCallback(
    std::shared_ptr<video::RPSFramerateCallback> callback) {
  auto self = std::static_pointer_cast<ZyCSoftwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
  queue_->runOnQueueOrAsync([self, callback = std::move(callback)] {
    // Kept as a member so that create264Encoder can install it on an encoder made later.
    self->rpsFramerateCallback_ = callback;
    if (self->encoder_)
      self->encoder_->SetRpsFramerateCallback(callback.get());
  });
}

}  // namespace mavel
