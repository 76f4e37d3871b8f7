#include "video/mac/Decode/zyc_hardware_video_decoder.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <utility>

#include "mavel_base/core/pts.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/avfoundation/av_audio_session.h"
#include "video/common/annex_b.h"
#include "video/common/video_frame.h"
#include "video/mac/Decode/zyc_video_decode_error.h"
#include "video/mac/Decode/zyc_video_decoder_supervisor.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

namespace {

using namespace zy_shim;

constexpr int kInfo = 2;
constexpr int kError = 4;

std::atomic<int64_t> g_sessionCreations{0};
std::atomic<int64_t> g_framesInFlight{0};

bool SystemVersionAtLeast(int major) {
  int haveMajor = 0;
  sscanf(AVAudioSessionSystemVersion().c_str(), "%d", &haveMajor);
  return haveMajor >= major;
}

// A run of the sorter's list: the index after the last entry whose pts is
// smaller than `pts` (0 when none is).
template <typename Infos>
size_t InsertionPoint(const Infos& infos, uint32_t pts) {
  for (size_t i = infos.size(); i > 0; --i) {
    if (infos[i - 1]->pts() < pts)
      return i;
  }
  return 0;
}

}  // namespace

ZyCDecodedVideoInfo::ZyCDecodedVideoInfo(uint32_t pts,
                                         uint32_t dts,
                                         int nalType,
                                         CVPixelBufferRef pixelBuffer)
    : pts_(pts),
      dts_(dts),
      nalType_(nalType),
      pixelBuffer_(pixelBuffer ? CVPixelBufferRetain(pixelBuffer) : nullptr) {}

ZyCDecodedVideoInfo::~ZyCDecodedVideoInfo() {
  if (pixelBuffer_)
    CVPixelBufferRelease(pixelBuffer_);
}

ZyCHardwareVideoFrameSorter::ZyCHardwareVideoFrameSorter() {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "ZyCHardwareVideoFrameSorter init");
}

ZyCHardwareVideoFrameSorter::~ZyCHardwareVideoFrameSorter() = default;

void ZyCHardwareVideoFrameSorter::pushFrameInfo(
    std::unique_ptr<ZyCDecodedVideoInfo> info) {
  if (!info)
    return;
  const bool key = info->nalType() == 0;
  const uint32_t pts = info->pts();
  if (waitingArray_.empty()) {
    if (key) {
      const size_t at = InsertionPoint(sortedArray_, pts);
      sortedArray_.insert(sortedArray_.begin() + static_cast<long>(at),
                          std::move(info));
    } else {
      waitingArray_.push_back(std::move(info));
    }
    return;
  }
  const uint32_t last = waitingArray_.back()->pts();
  if (pts < last) {
    if (key) {
      // A key frame back in time starts a new stream.
      waitingArray_.clear();
      sortedArray_.clear();
      sortedArray_.push_back(std::move(info));
    } else {
      const size_t at = InsertionPoint(waitingArray_, pts);
      waitingArray_.insert(waitingArray_.begin() + static_cast<long>(at),
                           std::move(info));
    }
  } else if (pts == last) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        kError,
        "[VideoDecode]VideoFrameSorter error occur. current frame pts %lld, "
        "last frame pts %lld",
        static_cast<long long>(pts), static_cast<long long>(last));
  } else if (key) {
    waitingArray_.push_back(std::move(info));
    moveWaitingToSorted();
  } else {
    moveWaitingToSorted();
    waitingArray_.push_back(std::move(info));
  }
}

std::unique_ptr<ZyCDecodedVideoInfo>
ZyCHardwareVideoFrameSorter::popSortedFrameInfo() {
  if (sortedArray_.empty())
    return nullptr;
  std::unique_ptr<ZyCDecodedVideoInfo> first = std::move(sortedArray_.front());
  sortedArray_.erase(sortedArray_.begin());
  return first;
}

void ZyCHardwareVideoFrameSorter::moveWaitingToSorted() {
  for (auto& info : waitingArray_)
    sortedArray_.push_back(std::move(info));
  waitingArray_.clear();
}

// One frame in flight: given to the session as the frame's reference and
// taken back by its output callback.
struct ZyCHardwareVideoDecoder::Wrapper {
  Wrapper() { ++g_framesInFlight; }
  ~Wrapper() { --g_framesInFlight; }
  std::weak_ptr<ZyIVideoBindable> decoder;
  std::shared_ptr<ZyCVideoFrame> videoFrame;
  Completion complete;
  uint32_t startDecodeTime = 0;
  // The decode call already completed the frame with its status; the
  // session's late callback for it must not complete it again.
  std::atomic<bool> completed{false};
};

ZyCHardwareVideoDecoder::ZyCHardwareVideoDecoder(
    std::shared_ptr<ZyCDispatchQueue> queue,
    bool usingHevc,
    std::shared_ptr<ZyCVideoDecodeConfig> config)
    : usingHevc_(usingHevc),
      queue_(std::move(queue)),
      config_(std::move(config)) {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "[VideoDecode]Create hardware decoder: %p, hevc: %s", this,
      usingHevc_ ? "YES" : "NO");
}

ZyCHardwareVideoDecoder::~ZyCHardwareVideoDecoder() {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "[VideoDecode]Release hardware decoder: %p", this);
  releaseDecoder();
}

// static
int64_t ZyCHardwareVideoDecoder::sessionCreationCount() {
  return g_sessionCreations.load();
}

// static
int64_t ZyCHardwareVideoDecoder::framesInFlight() {
  return g_framesInFlight.load();
}

void ZyCHardwareVideoDecoder::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  queue_->runOnQueueOrAsync(
      [weak, frame, onComplete = std::move(onComplete)]() mutable {
        if (std::shared_ptr<ZyIVideoBindable> self = weak.lock()) {
          static_cast<ZyCHardwareVideoDecoder*>(self.get())
              ->decodeOnQueue(frame, std::move(onComplete));
        }
      });
}

void ZyCHardwareVideoDecoder::decodeOnQueue(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  const video::VideoFrame* encoded = frame ? frame->encodedData() : nullptr;
  if (!encoded)
    return;
  const uint8_t* data = encoded->data.cdata<uint8_t>();
  const size_t size = encoded->data.size();
  if (!checkToRecreateDecoder(data, size)) {
    notifyError(ZyCVideoDecodeError::decoderCreateFailed(), frame, onComplete);
    return;
  }
  if (!session_) {
    notifyError(ZyCVideoDecodeError::parameterSetIncomplete(), frame,
                onComplete);
    return;
  }
  decodeEncodedFrame(frame, data, size, std::move(onComplete));
}

bool ZyCHardwareVideoDecoder::checkToRecreateDecoder(const uint8_t* data,
                                                     size_t size) {
  bool changed = false;
  video::ForEachAnnexBUnit(
      data, size, true, [&](const uint8_t* unit, size_t length) {
        const int kind = usingHevc_ ? ZyCCodecUtils::h265NalTypeFromValue(unit[0])
                                    : ZyCCodecUtils::h264NalTypeFromValue(unit[0]);
        if (kind != ZyENalKindSps && kind != ZyENalKindPps &&
            kind != ZyENalKindVps) {
          return;
        }
        auto it = parameterSets_.find(kind);
        if (it != parameterSets_.end() && it->second.size() == length &&
            memcmp(it->second.data(), unit, length) == 0) {
          return;
        }
        parameterSets_[kind].assign(unit, unit + length);
        changed = true;
      });
  if (!changed)
    return true;
  releaseDecoder();
  if (!ZyCCodecUtils::isParameterSetsComplete(parameterSets_, usingHevc_))
    return true;
  if (!createDecoder()) {
    releaseDecoder();
    return false;
  }
  return true;
}

bool ZyCHardwareVideoDecoder::createDecoder() {
  if (!createFormatDesc())
    return false;
  const VTDecompressionOutputCallbackRecord record{&outputCallback, nullptr};
  const OSStatus status = VTDecompressionSessionCreate(
      nullptr, formatDesc_, nullptr, nullptr, &record, &session_);
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "VTDecompressionSessionCreate result: %d", status);
  if (status != noErr) {
    session_ = nullptr;
    return false;
  }
  ++g_sessionCreations;
  return true;
}

bool ZyCHardwareVideoDecoder::createFormatDesc() {
  static const int kH264Order[] = {ZyENalKindSps, ZyENalKindPps};
  static const int kHevcOrder[] = {ZyENalKindVps, ZyENalKindSps, ZyENalKindPps};
  std::vector<const uint8_t*> pointers;
  std::vector<size_t> sizes;
  const int* order = usingHevc_ ? kHevcOrder : kH264Order;
  const size_t count = usingHevc_ ? 3 : 2;
  for (size_t i = 0; i < count; ++i) {
    const ZyCNalu& unit = parameterSets_[order[i]];
    pointers.push_back(unit.data());
    sizes.push_back(unit.size());
  }
  OSStatus status = kCMFormatDescriptionError_InvalidParameter;
  if (usingHevc_) {
    if (SystemVersionAtLeast(11)) {
      status = CMVideoFormatDescriptionCreateFromHEVCParameterSets(
          nullptr, count, pointers.data(), sizes.data(), 4, nullptr,
          &formatDesc_);
    }
  } else {
    status = CMVideoFormatDescriptionCreateFromH264ParameterSets(
        nullptr, count, pointers.data(), sizes.data(), 4, &formatDesc_);
  }
  if (status != noErr) {
    formatDesc_ = nullptr;
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        kError,
        "[VideoDecode]CMVideoFormatDescriptionCreateFromH264ParameterSets "
        "failed: %d",
        status);
    return false;
  }
  return true;
}

void ZyCHardwareVideoDecoder::decodeEncodedFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    const uint8_t* data,
    size_t size,
    Completion onComplete) {
  CMSampleBufferRef sample =
      ZyCCodecUtils::avccBufferFromAnnexB(data, size, formatDesc_, 1);
  if (!sample) {
    notifyError(ZyCVideoDecodeError::decodeFailed(), frame, onComplete);
    return;
  }
  auto* wrapper = new Wrapper;
  wrapper->decoder = weak_from_this();
  wrapper->videoFrame = frame;
  wrapper->complete = onComplete;
  wrapper->startDecodeTime = PTS::NowMs();
  const OSStatus status = VTDecompressionSessionDecodeFrame(
      session_, sample, kVTDecodeFrame_EnableAsynchronousDecompression, wrapper,
      nullptr);
  if (status == noErr) {
    CFRelease(sample);
    return;
  }
  if (status == codecBadDataErr) {
    // The session keeps the wrapper: its callback follows and frees it.
    wrapper->completed.store(true);
  } else {
    delete wrapper;
  }
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kError, "[VideoDecode]VTDecompressionSessionDecodeFrame failed: %d",
      status);
  if (status == kVTInvalidSessionErr)
    resetDecoderOnComplete(nullptr);
  notifyError(ZyCVideoDecodeError::errorWithOSStatus(status), frame,
              onComplete);
  CFRelease(sample);
}

// static
void ZyCHardwareVideoDecoder::outputCallback(void*,
                                             void* frameRef,
                                             OSStatus status,
                                             VTDecodeInfoFlags,
                                             CVPixelBufferRef imageBuffer,
                                             CMTime,
                                             CMTime) {
  std::unique_ptr<Wrapper> wrapper(static_cast<Wrapper*>(frameRef));
  if (!wrapper)
    return;
  std::shared_ptr<ZyIVideoBindable> self = wrapper->decoder.lock();
  if (!self)
    return;
  auto* decoder = static_cast<ZyCHardwareVideoDecoder*>(self.get());
  decoder->onDecodeCallBack(std::move(wrapper), status, imageBuffer);
}

void ZyCHardwareVideoDecoder::onDecodeCallBack(std::unique_ptr<Wrapper> wrapper,
                                               OSStatus status,
                                               CVPixelBufferRef imageBuffer) {
  // Runs on the session's thread: only the picture and the wrapper move on
  // to the decode queue.
  if (imageBuffer)
    CVPixelBufferRetain(imageBuffer);
  std::shared_ptr<Wrapper> shared(std::move(wrapper));
  queue_->forceAsync([shared, status, imageBuffer] {
    std::shared_ptr<ZyIVideoBindable> self = shared->decoder.lock();
    if (self && !shared->completed.load()) {
      auto* decoder = static_cast<ZyCHardwareVideoDecoder*>(self.get());
      const std::shared_ptr<ZyCVideoFrame>& encoded = shared->videoFrame;
      if (imageBuffer) {
        core::ZyThreadManager::ReportVideoDecodeTaskCostMs(
            PTS::NowMs() - shared->startDecodeTime);
        if (decoder->config_ && decoder->config_->isRealtime()) {
          std::shared_ptr<ZyCVideoFrame> picture =
              ZyCVideoFrame::initWithPixelBuffer(imageBuffer, encoded->pts());
          picture->setDts(encoded->dts());
          if (shared->complete)
            shared->complete(picture, nullptr);
        } else {
          const video::VideoFrame* data = encoded->encodedData();
          const int type = data && data->frame_type == video::kVideoFrameTypeIDR
                               ? 0
                               : (data ? data->frame_type : 1);
          decoder->frameSorter_.pushFrameInfo(
              std::make_unique<ZyCDecodedVideoInfo>(
                  encoded->pts(), encoded->dts(), type, imageBuffer));
          std::unique_ptr<ZyCDecodedVideoInfo> out =
              decoder->frameSorter_.popSortedFrameInfo();
          if (out && shared->complete) {
            shared->complete(ZyCVideoFrame::initWithPixelBuffer(
                                 out->pixelBuffer(), out->pts()),
                             nullptr);
          }
        }
      } else if (status != noErr) {
        decoder->notifyError(ZyCVideoDecodeError::decodeFailed(), encoded,
                             shared->complete);
      }
    }
    if (imageBuffer)
      CVPixelBufferRelease(imageBuffer);
  });
}

void ZyCHardwareVideoDecoder::notifyError(
    ZyCErrorRef error,
    const std::shared_ptr<ZyCVideoFrame>& frame,
    const Completion& onComplete) {
  if (std::shared_ptr<ZyCVideoDecoderSupervisor> owner = supervisor())
    error = owner->notifyError(error, frame);
  if (error && onComplete)
    onComplete(nullptr, error);
}

void ZyCHardwareVideoDecoder::resetDecoderOnComplete(
    std::function<void()> onComplete) {
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  std::shared_ptr<ZyCDispatchQueue> queue = queue_;
  queue_->runOnQueueOrAsync([weak, queue, onComplete = std::move(onComplete)] {
    if (std::shared_ptr<ZyIVideoBindable> self = weak.lock()) {
      auto* decoder = static_cast<ZyCHardwareVideoDecoder*>(self.get());
      decoder->releaseDecoder();
      decoder->parameterSets_.clear();
    }
    if (onComplete)
      queue->forceAsync(onComplete);
  });
}

void ZyCHardwareVideoDecoder::releaseDecoder() {
  if (session_) {
    VTDecompressionSessionWaitForAsynchronousFrames(session_);
    VTDecompressionSessionInvalidate(session_);
    CFRelease(session_);
    session_ = nullptr;
  }
  if (formatDesc_) {
    CFRelease(formatDesc_);
    formatDesc_ = nullptr;
  }
}

}  // namespace mavel
