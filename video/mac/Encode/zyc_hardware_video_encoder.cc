#include "video/mac/Encode/zyc_hardware_video_encoder.h"

#include <math.h>
#include <stdio.h>

#include <atomic>
#include <utility>

#include "base/time/default_tick_clock.h"
#include "shims/avfoundation/av_audio_session.h"
#include "video/common/video_frame.h"
#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"
#include "video/mac/Encode/Supervisor/zyc_video_encoder_supervisor.h"
#include "video/mac/Utils/Codec/zyc_codec_utils.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

namespace {

using namespace zy_shim;

constexpr int kInfo = 2;
constexpr int kWarning = 3;
constexpr int kError = 4;
constexpr double kStuckWindow = 3;
constexpr double kStuckDropShare = 0.9;
constexpr int64_t kRecreateLimit = 3;

std::atomic<int64_t> g_recreations{0};
std::atomic<const mav_base::TickClock*> g_default_clock{nullptr};

const mav_base::TickClock* DefaultClock() {
  const mav_base::TickClock* clock = g_default_clock.load();
  return clock ? clock : mav_base::DefaultTickClock::GetInstance();
}

// Whether the platform's version is at least major.minor.
bool SystemVersionAtLeast(int major, int minor) {
  int have_major = 0;
  int have_minor = 0;
  sscanf(AVAudioSessionSystemVersion().c_str(), "%d.%d", &have_major,
         &have_minor);
  return have_major > major || (have_major == major && have_minor >= minor);
}

int64_t Milliseconds(CMTime t) {
  if (!CMTIME_IS_VALID(t) || t.timescale <= 0)
    return 0;
  return llround(static_cast<double>(t.value) * 1000.0 / t.timescale);
}

void Log(int level, const char* format, zy_shim::OSStatus status) {
  ZyCVideoLogger::sharedInstance()->logAtLevel(level, format, status);
}

}  // namespace

ZyCHardwareVideoEncoder::ZyCHardwareVideoEncoder(
    std::shared_ptr<ZyCDispatchQueue> queue,
    bool enablesHevc,
    std::shared_ptr<ZyCVideoEncodeConfig> config,
    const mav_base::TickClock* clock)
    : enablesHevc_(enablesHevc),
      queue_(std::move(queue)),
      config_(std::move(config)),
      dispatcher_(std::make_shared<ZyCDroppableDispatcher>()),
      clock_(clock ? clock : DefaultClock()),
      keyFrames_(clock_),
      disablesDataRateLimits_(SystemVersionAtLeast(16, 4)),
      dataRateLimitsAsFraction_(SystemVersionAtLeast(15, 3)),
      hevcMainProfile_(SystemVersionAtLeast(11, 0)),
      hevcOpenGopProperty_(SystemVersionAtLeast(12, 0)),
      stuckChecker_(
          ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
              {kStuckWindow},
              clock_)) {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "[VideoEncode]Create hardware encoder: %p, hevc: %s", this,
      enablesHevc_ ? "YES" : "NO");
}

ZyCHardwareVideoEncoder::~ZyCHardwareVideoEncoder() {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "[VideoEncode]Release hardware encoder: %p", this);
  releaseSession(session_);
  session_ = nullptr;
}

int64_t ZyCHardwareVideoEncoder::recreationCount() {
  return g_recreations.load(std::memory_order_relaxed);
}

bool ZyCHardwareVideoEncoder::supportsHevc() {
  return VTShimHasEncoder(kCMVideoCodecType_HEVC);
}

void ZyCHardwareVideoEncoder::setDefaultClockForTesting(
    const mav_base::TickClock* clock) {
  g_default_clock.store(clock);
}

std::shared_ptr<ZyCHardwareVideoEncoder> ZyCHardwareVideoEncoder::self() {
  return std::static_pointer_cast<ZyCHardwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
}

void ZyCHardwareVideoEncoder::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  if (frame->type() == ZyEVideoFrameTypeEncoded) {
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  std::shared_ptr<ZyCHardwareVideoEncoder> me = self();
  if (config_->enablesTranscoding()) {
    // Every frame is coded: none may be dropped.
    queue_->runSync(
        [me, frame, &onComplete] { me->encodeOnQueue(frame, onComplete); });
    return;
  }
  std::weak_ptr<ZyCHardwareVideoEncoder> weak = me;
  bool stuck = false;
  dispatcher_->dispatchObject<ZyCVideoFrame>(
      frame,
      [&me, &stuck](size_t pending) {
        if (pending == 0)
          return false;
        stuck = me->checkStuck();
        return true;
      },
      [weak, onComplete](const std::shared_ptr<ZyCVideoFrame>& pendingFrame) {
        if (std::shared_ptr<ZyCHardwareVideoEncoder> encoder = weak.lock())
          encoder->encodeOnQueue(pendingFrame, onComplete);
      },
      queue_.get());
  // Outside the dispatcher's lock: the supervisor may replace this encoder
  // at once.
  if (stuck)
    reportStuck(onComplete);
}

bool ZyCHardwareVideoEncoder::checkStuck() {
  bool stuck = false;
  std::lock_guard<std::mutex> hold(stuckLock_);
  const double limit = static_cast<double>(config_->frameRate()) *
                       kStuckWindow * kStuckDropShare;
  stuckChecker_([&](int64_t total, double) {
    stuck = static_cast<double>(total - droppedFrameCount_) > limit;
    droppedFrameCount_ = total;
  });
  return stuck;
}

void ZyCHardwareVideoEncoder::reportStuck(const Completion& onComplete) {
  std::shared_ptr<ZyCVideoEncoderSupervisor> supervisor = supervisor_.lock();
  if (!supervisor) {
    if (onComplete)
      onComplete(nullptr, ZyCVideoEncodeError::hwEncoderStucked());
    return;
  }
  std::weak_ptr<ZyCHardwareVideoEncoder> weak = self();
  supervisor->notifyError(
      ZyCVideoEncodeError::hwEncoderStucked(),
      [weak, onComplete](ZyCErrorRef left) {
        if (left) {
          if (onComplete)
            onComplete(nullptr, std::move(left));
          return;
        }
        // Another encoder has the stream now.
        if (std::shared_ptr<ZyCHardwareVideoEncoder> encoder = weak.lock())
          encoder->abandonStuckSession();
      });
}

void ZyCHardwareVideoEncoder::abandonStuckSession() {
  VTCompressionSessionRef stuck = nullptr;
  {
    std::lock_guard<std::mutex> hold(stuckLock_);
    abandoned_ = true;
    if (sessionInCall_)
      stuck = CFRetain(sessionInCall_);
  }
  if (!stuck)
    return;
  // Wakes the blocked encode call, which then gives up its frame.
  VTCompressionSessionInvalidate(stuck);
  CFRelease(stuck);
}

void ZyCHardwareVideoEncoder::encodeOnQueue(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    const Completion& onComplete) {
  if (abandoned_.load())
    return;
  if (!session_ && !createEncoder()) {
    notifyError(ZyCVideoEncodeError::hwEncoderCreateFailed(), onComplete);
    return;
  }
  encodePixelBuffer(frame->pixelBuffer(), frame->pts(), onComplete);
}

bool ZyCHardwareVideoEncoder::createEncoder() {
  needsRestartEncoder_ = false;
  const ZyCSize size = config_->resolution();
  VTCompressionSessionRef session = nullptr;
  OSStatus status = VTCompressionSessionCreate(
      nullptr, static_cast<int32_t>(size.width),
      static_cast<int32_t>(size.height), codecType(), nullptr, nullptr, nullptr,
      &ZyCHardwareVideoEncoder::onVideoFrameFinishedEncoding, nullptr,
      &session);
  if (status != noErr || !session) {
    Log(kError, "[VideoEncode]VTCompressionSessionCreate failed %d", status);
    return false;
  }
  session_ = session;
  VTPropertyList properties = {
      {kVTCompressionPropertyKey_RealTime, false},
      {kVTCompressionPropertyKey_AllowTemporalCompression, true},
      {kVTCompressionPropertyKey_AllowFrameReordering,
       enablesHevc_ ? false : config_->enablesBFrame()},
      {kVTCompressionPropertyKey_ProfileLevel, std::string(profileLevel())},
      {kVTCompressionPropertyKey_PixelTransferProperties,
       VTStringDictionary{
           {kVTPixelTransferPropertyKey_ScalingMode, kVTScalingMode_Trim}}},
  };
  if (enablesHevc_) {
    if (hevcOpenGopProperty_)
      properties.emplace_back(kVTCompressionPropertyKey_AllowOpenGOP, false);
  } else {
    properties.emplace_back(kVTCompressionPropertyKey_H264EntropyMode,
                            std::string(kVTH264EntropyMode_CABAC));
  }
  properties.emplace_back(
      kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration,
      config_->unlimitedGop() ? int64_t{2147483647} : config_->gop());
  status = VTSessionSetProperties(session_, properties);
  if (status != noErr)
    Log(kWarning, "[VideoEncode]VTSessionSetProperties failed %d", status);
  updateFrameRate(config_->frameRate());
  updateBitrate(config_->bitrate());
  VTCompressionSessionPrepareToEncodeFrames(session_);
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo,
      "[VideoEncode]VTCompressionSessionCreate succeeded. Set bitrate: %lld, "
      "fps: %lld",
      static_cast<long long>(config_->bitrate()),
      static_cast<long long>(config_->frameRate()));
  return true;
}

const char* ZyCHardwareVideoEncoder::profileLevel() const {
  return enablesHevc_ && hevcMainProfile_ ? kVTProfileLevel_HEVC_Main_AutoLevel
                                          : kVTProfileLevel_H264_High_AutoLevel;
}

CMVideoCodecType ZyCHardwareVideoEncoder::codecType() const {
  return enablesHevc_ ? kCMVideoCodecType_HEVC : kCMVideoCodecType_H264;
}

void ZyCHardwareVideoEncoder::updateFrameRate(int64_t fps) {
  if (session_)
    VTSessionSetProperty(session_, kVTCompressionPropertyKey_ExpectedFrameRate,
                         fps);
}

void ZyCHardwareVideoEncoder::updateBitrate(int64_t kbps) {
  if (!session_)
    return;
  const int64_t bps = kbps * 1024;
  VTSessionSetProperty(session_, kVTCompressionPropertyKey_AverageBitRate, bps);
  if (shouldDisableDataRateLimits())
    return;
  const double bytes = dataRateLimitsAsFraction_
                           ? static_cast<double>(bps) * 1.2 * 0.125
                           : static_cast<double>(bps) / 6;
  VTSessionSetProperty(session_, kVTCompressionPropertyKey_DataRateLimits,
                       std::vector<double>{bytes, 1.0});
}

void ZyCHardwareVideoEncoder::configVUIColorInfoIfNeed(
    CVPixelBufferRef buffer) {
  const char* matrix =
      CVBufferGetAttachment(buffer, kCVImageBufferYCbCrMatrixKey, nullptr);
  const std::string key =
      matrix ? matrix : kCVImageBufferYCbCrMatrix_ITU_R_601_4;
  if (key == currentYCbCrMatrixKey_)
    return;
  VTSessionSetProperty(session_, kVTCompressionPropertyKey_YCbCrMatrix, key);
  currentYCbCrMatrixKey_ = key;
}

void ZyCHardwareVideoEncoder::encodePixelBuffer(CVPixelBufferRef buffer,
                                                uint64_t timestampMs,
                                                const Completion& onComplete) {
  configVUIColorInfoIfNeed(buffer);
  uint64_t timestamp = timestampMs;
  if (static_cast<uint64_t>(lastPts_ + 1) >= timestamp)
    timestamp = static_cast<uint64_t>(lastPts_ + 1);
  lastPts_ = static_cast<int64_t>(timestamp);
  const CMTime pts = CMTimeMake(static_cast<int64_t>(timestamp), 1000);

  auto* params = new ZyCHardwareVideoEncoderParams{self(), onComplete};
  VTEncodeFrameOptions options;
  if (keyFrames_.onInputFrame(*config_))
    options.emplace_back(kVTEncodeFrameOptionKey_ForceKeyFrame, true);
  {
    std::lock_guard<std::mutex> hold(stuckLock_);
    if (abandoned_) {
      delete params;
      return;
    }
    sessionInCall_ = session_;
  }
  const OSStatus status = VTCompressionSessionEncodeFrame(
      session_, buffer, pts, kCMTimeInvalid, &options, params, nullptr);
  {
    std::lock_guard<std::mutex> hold(stuckLock_);
    sessionInCall_ = nullptr;
  }
  if (status == noErr)
    return;
  delete params;
  // Left while stuck: nothing is retried or reported any more.
  if (abandoned_.load())
    return;
  Log(kError, "[VideoEncode]VTCompressionSessionEncodeFrame error: %d", status);
  if (!recreateRetrier_)
    recreateRetrier_ = ZyCRetrier::retrierWithLimitCount(kRecreateLimit);
  std::shared_ptr<ZyCHardwareVideoEncoder> me = self();
  CVPixelBufferRetain(buffer);
  // A nested failure may drop the retrier while this call still runs.
  std::shared_ptr<ZyCRetrier> retrier = recreateRetrier_;
  retrier->retry(
      [me, buffer, timestampMs, &onComplete] {
        g_recreations.fetch_add(1, std::memory_order_relaxed);
        releaseSession(me->session_);
        me->session_ = nullptr;
        if (me->createEncoder())
          me->encodePixelBuffer(buffer, timestampMs, onComplete);
        else
          me->notifyError(ZyCVideoEncodeError::hwEncoderCreateFailed(),
                          onComplete);
      },
      [me, &onComplete] {
        me->recreateRetrier_.reset();
        me->notifyError(ZyCVideoEncodeError::encodeFailed(), onComplete);
      });
  CVPixelBufferRelease(buffer);
}

void ZyCHardwareVideoEncoder::onVideoFrameFinishedEncoding(
    void*,
    void* frameRef,
    OSStatus status,
    VTEncodeInfoFlags flags,
    CMSampleBufferRef sample) {
  std::unique_ptr<ZyCHardwareVideoEncoderParams> params(
      static_cast<ZyCHardwareVideoEncoderParams*>(frameRef));
  if (!params)
    return;
  if (std::shared_ptr<ZyCHardwareVideoEncoder> encoder =
          params->encoder.lock()) {
    encoder->onCodecFinished(status, flags, sample, params->complete);
  }
}

void ZyCHardwareVideoEncoder::onCodecFinished(OSStatus status,
                                              VTEncodeInfoFlags infoFlags,
                                              CMSampleBufferRef sampleBuffer,
                                              const Completion& complete) {
  if (infoFlags & kVTEncodeInfo_FrameDropped)
    return;
  std::weak_ptr<ZyCHardwareVideoEncoder> weak = self();
  if (status != noErr || !sampleBuffer) {
    Log(kInfo, "[VideoEncode]onCodecFinished with error: %d", status);
    queue_->runOnQueueOrAsync([weak, complete] {
      if (std::shared_ptr<ZyCHardwareVideoEncoder> encoder = weak.lock())
        encoder->notifyError(ZyCVideoEncodeError::encodeFailed(), complete);
    });
    return;
  }
  CFRetain(sampleBuffer);
  queue_->runOnQueueOrAsync([weak, sampleBuffer, complete] {
    if (std::shared_ptr<ZyCHardwareVideoEncoder> encoder = weak.lock())
      encoder->handleOutput(sampleBuffer, complete);
    CFRelease(sampleBuffer);
  });
}

void ZyCHardwareVideoEncoder::handleOutput(CMSampleBufferRef sampleBuffer,
                                           const Completion& complete) {
  const bool key = ZyCCodecUtils::isIFrame(sampleBuffer);
  keyFrames_.onOutputFrame(key);
  if (key) {
    if (needsRestartEncoder_) {
      // The next input frame builds a session with the current settings.
      releaseSession(session_);
      session_ = nullptr;
      needsRestartEncoder_ = false;
      return;
    }
  }
  std::unique_ptr<video::VideoFrame> payload = videoFrameFrom(sampleBuffer);
  const int64_t pts = payload->pts;
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithEncodedData(std::move(payload));
  if (!frame)
    return;
  frame->setPts(static_cast<uint32_t>(pts));
  if (complete)
    complete(frame, nullptr);
}

std::unique_ptr<video::VideoFrame> ZyCHardwareVideoEncoder::videoFrameFrom(
    CMSampleBufferRef sampleBuffer) {
  const bool key = ZyCCodecUtils::isIFrame(sampleBuffer);
  const std::vector<uint8_t> data = ZyCCodecUtils::encodedDataFromSampleBuffer(
      sampleBuffer, key, config_->isAnnexB(), enablesHevc_);
  auto frame = std::make_unique<video::VideoFrame>();
  frame->data = CopyOnWriteBuffer(data.data(), data.size());
  frame->profile = enablesHevc_ ? 2 : 3;
  frame->codec = enablesHevc_ ? video::kVideoCodecH265 : video::kVideoCodecH264;
  frame->frame_type = key                       ? video::kVideoFrameTypeIDR
                      : config_->unlimitedGop() ? video::kVideoFrameTypeRpsP
                                                : video::kVideoFrameTypeP;
  frame->pts =
      Milliseconds(CMSampleBufferGetPresentationTimeStamp(sampleBuffer));
  frame->dts = Milliseconds(CMSampleBufferGetDecodeTimeStamp(sampleBuffer));
  if (frame->dts == 0)
    frame->dts = frame->pts;
  const ZyCSize size = config_->resolution();
  frame->width = static_cast<uint32_t>(size.width);
  frame->height = static_cast<uint32_t>(size.height);
  return frame;
}

void ZyCHardwareVideoEncoder::releaseSession(VTCompressionSessionRef session) {
  if (!session)
    return;
  OSStatus status = VTCompressionSessionCompleteFrames(session, kCMTimeInvalid);
  if (status != noErr)
    Log(kError, "[VideoEncode]VTCompressionSessionCompleteFrames failed %d",
        status);
  VTCompressionSessionCompleteFrames(session, kCMTimeInvalid);
  VTCompressionSessionInvalidate(session);
  CFRelease(session);
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "[VideoEncode]VTCompressionSession released");
}

void ZyCHardwareVideoEncoder::notifyError(ZyCErrorRef error,
                                          const Completion& onComplete) {
  std::shared_ptr<ZyCVideoEncoderSupervisor> supervisor = supervisor_.lock();
  if (!supervisor) {
    if (onComplete)
      onComplete(nullptr, std::move(error));
    return;
  }
  supervisor->notifyError(std::move(error), [onComplete](ZyCErrorRef left) {
    if (left && onComplete)
      onComplete(nullptr, std::move(left));
  });
}

void ZyCHardwareVideoEncoder::setFrameRate(int64_t fps) {
  std::shared_ptr<ZyCHardwareVideoEncoder> me = self();
  queue_->runOnQueueOrAsync([me, fps] {
    me->config_->setFrameRate(fps);
    me->updateFrameRate(fps);
    // A new rate starts a new stuck window.
    std::lock_guard<std::mutex> hold(me->stuckLock_);
    me->stuckChecker_ =
        ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
            {kStuckWindow}, me->clock_);
    me->droppedFrameCount_ = 0;
  });
}

void ZyCHardwareVideoEncoder::setBitrate(int64_t kbps) {
  std::shared_ptr<ZyCHardwareVideoEncoder> me = self();
  queue_->runOnQueueOrAsync([me, kbps] {
    me->config_->setBitrate(kbps);
    if (!me->shouldDisableDataRateLimits()) {
      me->updateBitrate(kbps);
      return;
    }
    // The session takes no new rate while running: rebuild it at the next
    // key frame (forced at once under unlimited GOP).
    me->needsRestartEncoder_ = true;
    if (me->config_->unlimitedGop())
      me->keyFrames_.requestNextChance();
  });
}

void ZyCHardwareVideoEncoder::requestKeyFrame() {
  std::shared_ptr<ZyCHardwareVideoEncoder> me = self();
  queue_->runOnQueueOrAsync([me] { me->keyFrames_.request(*me->config_); });
}

void ZyCHardwareVideoEncoder::enableTranscodingMode(bool enable) {
  std::shared_ptr<ZyCVideoEncodeConfig> config = config_;
  queue_->runOnQueueOrAsync(
      [config, enable] { config->setEnablesTranscoding(enable); });
}

std::shared_ptr<ZyCVideoEncoderSupervisor> ZyCHardwareVideoEncoder::supervisor()
    const {
  return supervisor_.lock();
}

void ZyCHardwareVideoEncoder::setSupervisor(
    const std::shared_ptr<ZyCVideoEncoderSupervisor>& supervisor) {
  supervisor_ = supervisor;
}

}  // namespace mavel
