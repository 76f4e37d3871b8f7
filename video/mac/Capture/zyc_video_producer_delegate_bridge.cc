#include "video/mac/Capture/zyc_video_producer_delegate_bridge.h"

#include <utility>

#include "mavel_base/core/pts.h"
#include "video/common/video_event_msg.h"
#include "video/mac/Capture/zyc_video_capture_error.h"
#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"
#include "video/mac/Utils/Frame/zyc_video_frame_converter.h"

namespace mavel {
namespace {

using Client = video::VideoProducer::Client;

bool SameError(const ZyCErrorRef& a, const ZyCErrorRef& b) {
  return a && b && a->domain == b->domain && a->code == b->code;
}

const char* Cause(bool isManual) {
  return isManual ? "user" : "system";
}

}  // namespace

ZyCVideoProducerDelegateBridge::ZyCVideoProducerDelegateBridge(
    const video::VideoProducer* producer,
    std::weak_ptr<Client> client,
    std::shared_ptr<video::VideoStats> stats)
    : producer_(producer),
      client_(std::move(client)),
      stats_(std::move(stats)),
      videoStatsDataCache_(std::make_unique<video::VideoStatsDataCache>()) {}

ZyCVideoProducerDelegateBridge::~ZyCVideoProducerDelegateBridge() = default;

void ZyCVideoProducerDelegateBridge::setClient(std::weak_ptr<Client> client) {
  std::lock_guard<std::mutex> hold(lock_);
  client_ = std::move(client);
}

std::shared_ptr<Client> ZyCVideoProducerDelegateBridge::client() const {
  std::lock_guard<std::mutex> hold(lock_);
  return client_.lock();
}

void ZyCVideoProducerDelegateBridge::onVideoProducerCaptureFirstFrame(
    ZyCVideoProducer* p) {
  if (std::shared_ptr<Client> c = client())
    c->OnCaptureFirstFrame(producer_,
                           EventMsg("Video: Capture first video frame success."));
}

void ZyCVideoProducerDelegateBridge::onGLContextCreated(ZyCVideoProducer* p) {
  if (std::shared_ptr<Client> c = client())
    c->OnGLContextCreated(producer_);
}

void ZyCVideoProducerDelegateBridge::onGLContextDestroy(ZyCVideoProducer* p) {
  if (std::shared_ptr<Client> c = client())
    c->OnGLContextDestroy(producer_);
}

void ZyCVideoProducerDelegateBridge::videoProducerOnCaptureVideoFrame(
    ZyCVideoProducer* p,
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  // Bookkeeping goes on without a client.
  if (!stats_ || !frame)
    return;
  auto meta = std::make_shared<video::PixelFrameMetaData>();
  video::ProducerChainTimestamp timestamp;
  timestamp.capture_time = PTS::NowMs();
  meta->producer_chain_timestamp = timestamp;
  frame->setMetaData(meta);
  std::shared_ptr<video::NativePixelFrame> native =
      video::CreateNativePixelFrameFromZyCVideoFrame(frame.get());
  if (!native)
    return;
  videoStatsDataCache_->Mark(*native);
  stats_->SendVideoFrameEvent(video::kVideoStatsEventCaptureFrame,
                              native.get());
}

void ZyCVideoProducerDelegateBridge::onVideoProducerCameraStarted(
    ZyCVideoProducer* p) {
  if (std::shared_ptr<Client> c = client())
    c->OnCameraStarted(producer_, EventMsg("Video: Camera started success."));
}

void ZyCVideoProducerDelegateBridge::onVideoProducerCameraStateUpdated(
    ZyCVideoProducer* p,
    const std::string& deviceId,
    bool isConnected) {
  if (std::shared_ptr<Client> c = client()) {
    c->OnCameraDeviceStateChanged(
        producer_, deviceId, isConnected,
        video::MakeCameraDeviceStateChangedEventMsg(deviceId, isConnected));
  }
}

void ZyCVideoProducerDelegateBridge::onVideoProducerCameraInterrupted(
    ZyCVideoProducer* p,
    int64_t reason) {
  if (std::shared_ptr<Client> c = client()) {
    c->OnCameraInterrupted(producer_, static_cast<int32_t>(reason),
                           EventMsg("Video: Camera interruption."));
  }
}

void ZyCVideoProducerDelegateBridge::onVideoProducerCameraInterruptionEnd(
    ZyCVideoProducer* p) {
  if (std::shared_ptr<Client> c = client()) {
    c->OnCameraInterruptionEnd(
        producer_, EventMsg("Video: Camera is resumed from interruption"));
  }
}

void ZyCVideoProducerDelegateBridge::onVideoProducerScreenStarted(
    ZyCVideoProducer* p) {
  if (std::shared_ptr<Client> c = client())
    c->OnScreenStarted(producer_, EventMsg("Video: Screen capture start."));
}

void ZyCVideoProducerDelegateBridge::onVideoProducerScreenStopped(
    ZyCVideoProducer* p,
    bool isManual) {
  if (std::shared_ptr<Client> c = client()) {
    c->OnScreenStopped(producer_, isManual ? 0 : 1,
                       EventMsg("Video: Screen capture stop.",
                                std::string(" stopped by ") + Cause(isManual)));
  }
}

void ZyCVideoProducerDelegateBridge::onVideoProducerScreenPaused(
    ZyCVideoProducer* p,
    bool isManual) {
  if (std::shared_ptr<Client> c = client()) {
    c->OnScreenPaused(producer_, isManual ? 0 : 1,
                      EventMsg("Video: Screen capture pause.",
                               std::string(" pause by ") + Cause(isManual)));
  }
}

void ZyCVideoProducerDelegateBridge::onVideoProducerScreenResumed(
    ZyCVideoProducer* p,
    bool isManual) {
  if (std::shared_ptr<Client> c = client()) {
    c->OnScreenResumed(producer_, isManual ? 0 : 1,
                       EventMsg("Video: Screen capture resume.",
                                std::string(" resume by ") + Cause(isManual)));
  }
}

void ZyCVideoProducerDelegateBridge::videoProducerOnRenderVideoFrame(
    ZyCVideoProducer* p,
    const std::shared_ptr<ZyCVideoFrame>& frame,
    bool isFirst) {
  if (!frame)
    return;
  if (std::shared_ptr<video::PixelFrameMetaData> meta = frame->metaData()) {
    if (meta->producer_chain_timestamp.has_value()) {
      video::ProducerChainTimestamp timestamp =
          meta->producer_chain_timestamp.value();
      timestamp.third_time = PTS::NowMs();
      auto copy = std::make_shared<video::PixelFrameMetaData>(*meta);
      copy->producer_chain_timestamp = timestamp;
      frame->setMetaData(copy);
    }
  }
  std::shared_ptr<video::NativePixelFrame> native =
      video::CreateNativePixelFrameFromZyCVideoFrame(frame.get());
  if (native && stats_)
    stats_->SendVideoFrameEvent(video::kVideoStatsEventRenderFrame,
                                native.get());
  if (!isFirst)
    return;
  if (std::shared_ptr<Client> c = client()) {
    const uint32_t width = static_cast<uint32_t>(frame->width());
    const uint32_t height = static_cast<uint32_t>(frame->height());
    c->OnRenderFirstFrame(
        producer_, width, height,
        video::MakeRenderFirstFrameEventMsg(static_cast<int32_t>(width),
                                            static_cast<int32_t>(height)));
  }
}

void ZyCVideoProducerDelegateBridge::onCustomRenderVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  std::shared_ptr<Client> c = client();
  if (!c)
    return;
  c->OnCustomRenderFrame(
      producer_,
      frame ? video::CreateNativePixelFrameFromZyCVideoFrame(frame.get())
            : nullptr);
}

void ZyCVideoProducerDelegateBridge::videoProducerOnNotifyPreprocessCost(
    ZyCVideoProducer* p,
    uint64_t cost) {
  if (client() && stats_)
    stats_->SendVideoStatsEvent(video::kVideoStatsEventValue2000,
                                static_cast<int64_t>(cost));
}

void ZyCVideoProducerDelegateBridge::videoProducerOnEncodeVideoFrame(
    ZyCVideoProducer* p,
    const std::shared_ptr<ZyCVideoFrame>& frame,
    int32_t streamType) {
  if (!frame || !frame->encodedData())
    return;
  // The client owns its copy; the platform frame keeps its own.
  auto copy = std::make_unique<video::VideoFrame>(*frame->encodedData());
  videoStatsDataCache_->Assign(copy.get());
  if (stats_) {
    if (copy->producer_chain_timestamp.has_value())
      stats_->SetProducerProcessTimestamp(copy->producer_chain_timestamp.value());
    stats_->SendEncodedVideoFrameEvent(streamType, *copy);
  }
  if (std::shared_ptr<Client> c = client()) {
    c->OnEncodedFrame(producer_, static_cast<video::VideoStreamType>(streamType),
                      std::move(copy));
  }
}

void ZyCVideoProducerDelegateBridge::videoProducerOnEncoderTypeChanged(
    ZyCVideoProducer* p,
    int32_t encoderType,
    int32_t codecType,
    int32_t streamType) {
  std::shared_ptr<Client> c = client();
  if (!c)
    return;
  if (stats_) {
    stats_->SendVideoStatsEvent(video::kVideoStatsEventValue3000, encoderType);
    stats_->SendVideoStatsEvent(video::kVideoStatsEventValue3005, codecType);
  }
  video::EncoderProperty property;
  property.type = encoderType;
  property.reference_strategy = 0;
  property.codec = codecType;
  property.hardware_encoder_type = 0;
  c->OnEncoderTypeChanged(
      producer_, static_cast<video::VideoStreamType>(streamType), property,
      EventMsg(video::GetEncodePropertyChangedBaseMsg(streamType, property)));
}

void ZyCVideoProducerDelegateBridge::copyEncodeParamsToStats(
    const video::EncodeParams& params,
    int32_t streamType) {
  if (!stats_ || streamType == video::kVideoStreamTypeLow)
    return;
  if (params.bitrate.has_value())
    stats_->SetEncodeBitrate(params.bitrate.value());
  if (params.framerate.has_value())
    stats_->SetEncodeFramerate(params.framerate.value());
  if (params.width.has_value() && params.height.has_value())
    stats_->SetEncodeResolution(params.width.value(), params.height.value());
}

void ZyCVideoProducerDelegateBridge::videoProducerOnEncodeParamsChanged(
    ZyCVideoProducer* p,
    const video::EncodeParams& params,
    int32_t streamType) {
  std::shared_ptr<Client> c = client();
  if (!c)
    return;
  copyEncodeParamsToStats(params, streamType);
  c->OnDecidedEncodeParams(
      producer_, static_cast<video::VideoStreamType>(streamType), params);
}

void ZyCVideoProducerDelegateBridge::videoProducerOnError(
    ZyCVideoProducer* p,
    const ZyCErrorRef& error) {
  std::shared_ptr<Client> c = client();
  if (!c || !error)
    return;
  auto report_error = [&](int32_t code) {
    c->OnError(producer_, code,
               EventMsg(video::GetBaseMsgFromErrorCode(code)));
  };
  auto report_warning = [&](int32_t code) {
    c->OnWarning(producer_, code,
                 EventMsg(video::GetBaseMsgFromWarningCode(code)));
  };
  if (SameError(error, ZyCVideoCaptureError::unauthorized())) {
    report_error(kErrorCameraUnauthorized);
  } else if (SameError(error, ZyCVideoCaptureError::screenCaptureStartFailed())) {
    report_error(kErrorScreenCaptureStartFailed);
  } else if (SameError(error, ZyCVideoEncodeError::encodeFailed())) {
    report_error(kErrorEncodeFailed);
  } else if (SameError(error, ZyCVideoEncodeError::hwEncoderCreateFailed())) {
    report_warning(kWarningHardwareEncoderFailed);
  } else if (SameError(error, ZyCVideoEncodeError::swEncoderCreateFailed())) {
    report_warning(kWarningSoftwareEncoderFailed);
  } else if (SameError(error, ZyCVideoEncodeError::hevcUnsupported())) {
    c->OnEncodeAbilityChanged(
        producer_, ZyCVideoProducer::encodeAbility() & ~0xff00u);
  } else if (SameError(error, ZyCVideoCaptureError::noDevice())) {
    report_warning(kWarningNoCameraDevice);
  }
}

void ZyCVideoProducerDelegateBridge::onCustomProcessVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& src,
    const std::shared_ptr<ZyCVideoFrame>& dst) {
  std::shared_ptr<Client> c = client();
  if (!c || !src || !dst)
    return;
  std::shared_ptr<video::NativePixelFrame> input =
      video::CreateNativePixelFrameFromZyCVideoFrame(src.get());
  std::shared_ptr<video::NativePixelFrame> output =
      video::CreateNativePixelFrameFromZyCVideoFrame(dst.get());
  std::shared_ptr<video::NativePixelFrame> result =
      c->OnCustomPreprocessFrame(producer_, input, output);
  // The client drew into the destination itself.
  if (!result || result == output)
    return;
  switch (result->GetBufferType()) {
    case video::kBufferTypeTexture2D:
      if (dst->textureData()) {
        dst->textureData()->setTexture(
            static_cast<uint32_t>(result->GetNativeTexture().texture_id));
      }
      break;
    case video::kBufferTypePixelBuffer:
      dst->setPixelBuffer(
          static_cast<zy_shim::CVPixelBufferRef>(result->GetCVPixelBuffer()));
      break;
    default:
      break;
  }
}

}  // namespace mavel
