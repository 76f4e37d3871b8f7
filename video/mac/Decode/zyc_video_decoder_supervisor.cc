#include "video/mac/Decode/zyc_video_decoder_supervisor.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "base/time/time.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/system/system_info.h"
#include "shims/coremedia/cm_sample_buffer.h"
#include "shims/videotoolbox/vt_decompression_session.h"
#include "video/common/video_frame.h"
#include "video/mac/Decode/zyc_video_decode_error.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {
namespace {

// -1: not decided yet (or no test answer).
std::atomic<int> g_supportsHevcForTesting{-1};

// "iPhone10,3" against "iPhone8,1": the numbers compared in order.
bool ModelAtLeast(const std::string& model,
                  const std::string& family,
                  int major,
                  int minor) {
  if (model.compare(0, family.size(), family) != 0)
    return false;
  int model_major = 0;
  int model_minor = 0;
  if (std::sscanf(model.c_str() + family.size(), "%d,%d", &model_major,
                  &model_minor) != 2)
    return false;
  return model_major > major || (model_major == major && model_minor >= minor);
}

bool IsHevc(int codec) {
  return codec == video::kVideoCodecH265;
}

constexpr int kWarning = 3;

}  // namespace

ZyCVideoDecoderSupervisor::ZyCVideoDecoderSupervisor(
    std::weak_ptr<ZyIVideoDecodeSupervisorDelegate> delegate,
    std::string tag,
    std::shared_ptr<ZyCDispatchQueue> decodeQueue,
    Clock clock)
    : delegate_(std::move(delegate)),
      decodeQueue_(std::move(decodeQueue)),
      outputDispatcher_(std::make_shared<ZyCDroppableDispatcher>(clock)),
      clock_(clock ? std::move(clock)
                   : Clock([] { return mav_base::TimeTicks::NowMs(); })),
      tag_(std::move(tag)) {
  setTag(tag_);
}

ZyCVideoDecoderSupervisor::~ZyCVideoDecoderSupervisor() = default;

// static
bool ZyCVideoDecoderSupervisor::supportsHevc() {
  const int forced = g_supportsHevcForTesting.load();
  if (forced >= 0)
    return forced == 1;
  static const bool supports =
      deviceSupportsHevc(SystemInfo::GetSystemOSVersion(),
                         SystemInfo::GetPlatformIdentifier(), [] {
                           return zy_shim::VTIsHardwareDecodeSupported(
                               zy_shim::kCMVideoCodecType_HEVC);
                         });
  return supports;
}

// static
bool ZyCVideoDecoderSupervisor::deviceSupportsHevc(
    const std::string& version,
    const std::string& model,
    const std::function<bool()>& askSession) {
  if (std::atoi(version.c_str()) < 11)
    return false;
  if (ModelAtLeast(model, "iPhone", 8, 1) ||
      ModelAtLeast(model, "iPad", 6, 3) || ModelAtLeast(model, "iPod", 9, 1))
    return true;
  return askSession && askSession();
}

// static
void ZyCVideoDecoderSupervisor::setSupportsHevcForTesting(bool supports) {
  g_supportsHevcForTesting.store(supports ? 1 : 0);
}

// static
void ZyCVideoDecoderSupervisor::resetSupportsHevcForTesting() {
  g_supportsHevcForTesting.store(-1);
}

void ZyCVideoDecoderSupervisor::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  const video::VideoFrame* encoded = frame ? frame->encodedData() : nullptr;
  if (!encoded)
    return;
  ZyCErrorRef error;
  const bool changed = updateStrategy(*encoded, &error);
  if (error) {
    if (onComplete)
      onComplete(frame, error);
    return;
  }
  if (changed)
    notifyRecreate();

  if (receivedFrameCountBeforeLastOutput_.fetch_add(1) >=
      kMaxFramesWithoutOutput) {
    receivedFrameCountBeforeLastOutput_.store(0);
    postDecoderStuck();
    // Only the side effects count: a hardware decoder gives way to
    // software.
    notifyError(ZyCVideoDecodeError::decodeFailed(), frame);
  }

  if (dropForBacklog(frame, encoded->frame_type == video::kVideoFrameTypeIDR,
                     onComplete)) {
    return;
  }

  outputDispatcher_->dispatchObject<ZyCVideoFrame>(
      frame, [](size_t) { return false; },
      [onComplete](const std::shared_ptr<ZyCVideoFrame>& queued) {
        if (onComplete)
          onComplete(queued, nullptr);
      },
      decodeQueue_.get());
}

bool ZyCVideoDecoderSupervisor::dropForBacklog(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    bool key,
    const Completion& onComplete) {
  const int64_t now = clock_();
  if (awaitingKeyFrame_.load()) {
    if (!key) {
      droppedFrames_.fetch_add(1);
      // The request may be lost on the way: ask again each second.
      if (now - lastKeyRequestMs_.load() >= kMaxBacklogMs) {
        lastKeyRequestMs_.store(now);
        if (onComplete)
          onComplete(frame, ZyCVideoDecodeError::needsIFrame());
      }
      return true;
    }
    awaitingKeyFrame_.store(false);
  }
  const size_t backlog = cachedFrameCount();
  if (backlog == 0)
    backlogWarned_.store(false);
  const int64_t oldest = outputDispatcher_->oldestPendingMs();
  if ((oldest < 0 || now - oldest <= kMaxBacklogMs) &&
      backlog < kMaxBacklogFrames) {
    return false;
  }
  const size_t dropped = outputDispatcher_->dropPending();
  droppedFrames_.fetch_add(dropped);
  if (!backlogWarned_.exchange(true)) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        kWarning,
        "[VideoDecode]%s decoder over a second (%zu frames) behind: dropped "
        "to the next key frame (%" PRIu64 " dropped so far)",
        tag_.c_str(), backlog, droppedFrames_.load() + (key ? 0 : 1));
  }
  if (key)
    return false;  // The decoder starts again from this one.
  droppedFrames_.fetch_add(1);
  awaitingKeyFrame_.store(true);
  lastKeyRequestMs_.store(now);
  if (onComplete)
    onComplete(frame, ZyCVideoDecodeError::needsIFrame());
  return true;
}

bool ZyCVideoDecoderSupervisor::updateStrategy(const video::VideoFrame& frame,
                                               ZyCErrorRef* error) {
  if (frame.frame_type != video::kVideoFrameTypeIDR) {
    if (!hasChoice())
      *error = ZyCVideoDecodeError::needsIFrame();
    return false;
  }
  if (frame.codec == video::kVideoCodecH265)
    return forceHevc(error);
  if (frame.codec == video::kVideoCodecAV1)
    return forceSoftware(video::kVideoCodecAV1, error);
  switch (strategy_.load()) {
    case 1:
    case 3:
      return forceSoftware(video::kVideoCodecH264, error);
    case 0:
    case 2:
    default:
      // A failed hardware decoder is not tried again: hardware-only would
      // otherwise rebuild it on every key frame and ask for yet another.
      if (isHardwareFailed_.load())
        return forceSoftware(video::kVideoCodecH264, error);
      return filterUnchanged(video::kVideoCodecH264, true);
  }
}

bool ZyCVideoDecoderSupervisor::forceHevc(ZyCErrorRef* error) {
  const bool hardware = supportsHevc() && !isHardwareHevcFailed_.load();
  const bool software =
      hasCustomDecoder_.load() && !isSoftwareHevcFailed_.load();
  bool preferHardware = true;
  bool only = false;
  switch (strategy_.load()) {
    case 1:
      preferHardware = false;
      break;
    case 2:
      only = true;
      break;
    case 3:
      preferHardware = false;
      only = true;
      break;
    default:
      break;
  }
  bool useHardware = preferHardware;
  if (!only && !(preferHardware ? hardware : software))
    useHardware = !preferHardware;
  if (!(useHardware ? hardware : software)) {
    *error = ZyCVideoDecodeError::hevcUnsupported();
    return false;
  }
  return filterUnchanged(video::kVideoCodecH265, useHardware);
}

bool ZyCVideoDecoderSupervisor::forceSoftware(int codec, ZyCErrorRef* error) {
  if (IsHevc(codec) &&
      !(hasCustomDecoder_.load() && !isSoftwareHevcFailed_.load())) {
    *error = ZyCVideoDecodeError::hevcUnsupported();
    return false;
  }
  return filterUnchanged(codec, false);
}

bool ZyCVideoDecoderSupervisor::filterUnchanged(int codec, bool isHardware) {
  const int choice = isHardware ? kChoiceHardware : kChoiceSoftware;
  if (choice_.load() == choice && videoCodec_.load() == codec)
    return false;
  videoCodec_.store(codec);
  choice_.store(choice);
  return true;
}

ZyCErrorRef ZyCVideoDecoderSupervisor::notifyError(
    const ZyCErrorRef& error,
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  receivedFrameCountBeforeLastOutput_.store(0);
  const bool hevc = IsHevc(videoCodec_.load());
  const bool hardware = usesHardware();
  if (ZyCVideoDecodeError::isError(error,
                                   ZyEVideoDecodeErrorDecoderCreateFailed)) {
    if (hevc) {
      (hardware ? isHardwareHevcFailed_ : isSoftwareHevcFailed_).store(true);
      return ZyCVideoDecodeError::needsIFrame();
    }
    if (hardware) {
      postDecoderError(kHardwareFallbackWarning);
      return switchToSoftware(frame);
    }
    return ZyCVideoDecodeError::swDecoderCreateFailed();
  }
  if (ZyCVideoDecodeError::isError(error, ZyEVideoDecodeErrorDecodeFailed))
    return hardware ? switchToSoftware(frame) : error;
  if (ZyCVideoDecodeError::isError(error,
                                   ZyEVideoDecodeErrorParameterSetIncomplete)) {
    return ZyCVideoDecodeError::needsIFrame();
  }
  return error;
}

ZyCErrorRef ZyCVideoDecoderSupervisor::switchToSoftware(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  isHardwareFailed_.store(true);
  int codec = videoCodec_.load();
  if (frame && frame->encodedData())
    codec = frame->encodedData()->codec;
  ZyCErrorRef error;
  forceSoftware(codec, &error);
  if (error)
    return error;
  notifyRecreate();
  return ZyCVideoDecodeError::needsIFrame();
}

void ZyCVideoDecoderSupervisor::notifyDecodedFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  receivedFrameCountBeforeLastOutput_.store(0);
}

void ZyCVideoDecoderSupervisor::reset() {
  choice_.store(kChoiceNone);
}

void ZyCVideoDecoderSupervisor::notifyRecreate() {
  if (std::shared_ptr<ZyIVideoDecodeSupervisorDelegate> delegate =
          delegate_.lock()) {
    delegate->decodeSupervisorOnNotifyRecreate(this);
  }
}

void ZyCVideoDecoderSupervisor::postDecoderError(int warning) {
  std::string tag = tag_;
  core::GetMainQueue()->ForceAsync(
      FROM_HERE, std::function<void()>([tag, warning] {
        core::BroadcastEvent<std::function<void(const std::string&, int)>>(
            core::NotificationId::kVideoDecoderError, std::string(), tag,
            warning);
      }));
}

void ZyCVideoDecoderSupervisor::postDecoderStuck() {
  std::string tag = tag_;
  core::GetMainQueue()->ForceAsync(
      FROM_HERE, std::function<void()>([tag] {
        core::BroadcastEvent<std::function<void(const std::string&)>>(
            core::NotificationId::kVideoDecoderEvent, std::string(), tag);
      }));
}

}  // namespace mavel
