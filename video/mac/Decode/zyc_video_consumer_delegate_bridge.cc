#include "video/mac/Decode/zyc_video_consumer_delegate_bridge.h"

#include <utility>

#include "mavel_base/core/pts.h"
#include "video/common/video_event_msg.h"
#include "video/mac/Decode/zyc_video_decode_error.h"
#include "video/mac/Utils/Frame/zyc_video_frame_converter.h"

namespace mavel {
namespace {

// The client's codes for the decode errors.
constexpr int32_t kWarningDecodeFailed = 2101;
constexpr int32_t kWarningHardwareDecoderFailed = 2106;
constexpr int32_t kWarningSoftwareDecoderFailed = 2109;
constexpr int32_t kErrorNoHevcDecoder = -2304;

}  // namespace

ZyCVideoConsumerDelegateBridge::ZyCVideoConsumerDelegateBridge(
    const video::VideoConsumer* consumer,
    std::weak_ptr<video::VideoConsumer::Client> client,
    video::VideoStats* stats,
    std::shared_ptr<video::VideoStatsDataCache> cache)
    : consumer_(consumer),
      client_(std::move(client)),
      stats_(stats),
      videoStatsDataCache_(std::move(cache)) {}

ZyCVideoConsumerDelegateBridge::~ZyCVideoConsumerDelegateBridge() = default;

void ZyCVideoConsumerDelegateBridge::clearState() {
  mav_base::AutoLock lock(lock_);
  width_ = 0;
  height_ = 0;
}

void ZyCVideoConsumerDelegateBridge::videoConsumerOnDecodeVideoFrame(
    ZyCVideoConsumer* consumer,
    const std::shared_ptr<ZyCVideoFrame>& frame,
    size_t cacheCount,
    bool isFirst) {
  std::shared_ptr<video::VideoConsumer::Client> client = client_.lock();
  if (!client || !frame)
    return;
  if (isFirst)
    client->OnDecodeFirstFrame(consumer_);
  std::shared_ptr<video::NativePixelFrame> native =
      video::CreateNativePixelFrameFromZyCVideoFrame(frame.get());
  if (!native)
    return;
  if (!native->GetMetaData())
    native->SetMetaData(video::PixelFrameMetaData());
  videoStatsDataCache_->Assign(native.get());
  stats_->SendVideoFrameEvent(video::kVideoStatsEventDecodedFrame,
                              native.get());
  stats_->SendVideoStatsEvent(video::kVideoStatsEventValue4005,
                              static_cast<int64_t>(cacheCount));
  if (std::shared_ptr<const video::PixelFrameMetaData> meta =
          native->GetMetaData()) {
    frame->setMetaData(std::make_shared<video::PixelFrameMetaData>(*meta));
  }
}

void ZyCVideoConsumerDelegateBridge::videoConsumerOnDecoderTypeChanged(
    ZyCVideoConsumer* consumer,
    uint64_t packed) {
  std::shared_ptr<video::VideoConsumer::Client> client = client_.lock();
  if (!client)
    return;
  video::DecoderProperty property;
  property.type = static_cast<int32_t>(packed & 0xffffffffu);
  property.codec = static_cast<int32_t>(packed >> 32);
  stats_->SendVideoStatsEvent(video::kVideoStatsEventValue4000, property.type);
  stats_->SendVideoStatsEvent(video::kVideoStatsEventValue4006, property.codec);
  client->OnDecoderTypeChanged(
      consumer_, property,
      EventMsg(video::GetDecoderPropertyChangedBaseMsg(property)));
}

void ZyCVideoConsumerDelegateBridge::videoConsumerDidDropVideoFrameInBackground(
    ZyCVideoConsumer* consumer,
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (!client_.lock() || !frame || !frame->encodedData())
    return;
  stats_->SendVideoFrameEvent(video::kVideoStatsEventRenderFrame,
                              *frame->encodedData());
}

void ZyCVideoConsumerDelegateBridge::videoConsumerOnRenderVideoFrame(
    ZyCVideoConsumer* consumer,
    const std::shared_ptr<ZyCVideoFrame>& frame,
    bool isFirst) {
  std::shared_ptr<video::VideoConsumer::Client> client = client_.lock();
  if (!client || !frame)
    return;
  const int64_t width = frame->width();
  const int64_t height = frame->height();
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  if (isFirst) {
    client->OnRenderFirstFrame(consumer_, w, h,
                               video::MakeRenderFirstFrameEventMsg(w, h));
  }
  bool changed = false;
  {
    mav_base::AutoLock lock(lock_);
    if (width != width_ || height != height_) {
      width_ = width;
      height_ = height;
      changed = true;
    }
  }
  if (changed) {
    client->OnResolutionChanged(consumer_, w, h,
                                video::MakeResolutionChangedEventMsg(w, h));
  }
  std::shared_ptr<video::NativePixelFrame> native =
      video::CreateNativePixelFrameFromZyCVideoFrame(frame.get());
  if (native) {
    stats_->SendVideoFrameEvent(video::kVideoStatsEventRenderFrame,
                                native.get());
  }
  std::shared_ptr<video::PixelFrameMetaData> meta = frame->metaData();
  if (meta && meta->consumer_chain_timestamp) {
    meta->consumer_chain_timestamp->render_time = PTS::NowMs();
    stats_->SetConsumerProcessTimestamp(*meta->consumer_chain_timestamp);
  }
}

void ZyCVideoConsumerDelegateBridge::videoConsumerOnRenderFirstFrameInView(
    ZyCVideoConsumer* consumer,
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  std::shared_ptr<video::VideoConsumer::Client> client = client_.lock();
  if (!client || !frame)
    return;
  const uint32_t w = static_cast<uint32_t>(frame->width());
  const uint32_t h = static_cast<uint32_t>(frame->height());
  client->OnRenderFirstFrameOnView(
      consumer_, w, h, video::MakeRenderFirstFrameInViewEventMsg(w, h));
}

void ZyCVideoConsumerDelegateBridge::videoConsumerOnAppBecomeInactive(
    ZyCVideoConsumer* consumer,
    bool inactive) {
  if (!client_.lock())
    return;
  stats_->ResetRenderFreezeLastTime();
}

void ZyCVideoConsumerDelegateBridge::videoConsumerOnError(
    ZyCVideoConsumer* consumer,
    const ZyCErrorRef& error) {
  std::shared_ptr<video::VideoConsumer::Client> client = client_.lock();
  if (!client || !error || error->domain != ZyCVideoDecodeErrorDomain)
    return;
  switch (error->code) {
    case ZyEVideoDecodeErrorDecodeFailed:
      client->OnWarning(
          consumer_, kWarningDecodeFailed,
          EventMsg(video::GetBaseMsgFromWarningCode(kWarningDecodeFailed)));
      break;
    case ZyEVideoDecodeErrorHwDecoderCreateFailed:
      client->OnWarning(consumer_, kWarningHardwareDecoderFailed,
                        EventMsg(video::GetBaseMsgFromWarningCode(
                            kWarningHardwareDecoderFailed)));
      break;
    case ZyEVideoDecodeErrorSwDecoderCreateFailed:
      client->OnWarning(consumer_, kWarningSoftwareDecoderFailed,
                        EventMsg(video::GetBaseMsgFromWarningCode(
                            kWarningSoftwareDecoderFailed)));
      break;
    case ZyEVideoDecodeErrorNeedsIFrame:
      client->OnRequestKeyFrame(
          consumer_,
          EventMsg(video::GetBaseMsgFromWarningCode(kWarningDecodeFailed)));
      break;
    case ZyEVideoDecodeErrorHevcUnsupported:
    case ZyEVideoDecodeErrorIncompleteCustomDecoder:
      client->OnError(
          consumer_, kErrorNoHevcDecoder,
          EventMsg(video::GetBaseMsgFromErrorCode(kErrorNoHevcDecoder)));
      break;
    default:
      break;
  }
}

void ZyCVideoConsumerDelegateBridge::onCustomRenderVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  std::shared_ptr<video::VideoConsumer::Client> client = client_.lock();
  if (!client || !frame)
    return;
  if (std::shared_ptr<video::NativePixelFrame> native =
          video::CreateNativePixelFrameFromZyCVideoFrame(frame.get())) {
    client->OnCustomRenderFrame(consumer_, native);
  }
}

}  // namespace mavel
