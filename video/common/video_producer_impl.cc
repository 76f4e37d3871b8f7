#include "video/common/video_producer_impl.h"

#include <utility>

#include "video/mac/Capture/zyc_capturer_factory.h"
#include "video/mac/Capture/zyc_video_producer.h"
#include "video/mac/Capture/zyc_video_producer_delegate_bridge.h"
#include "video/mac/Utils/Frame/zyc_video_enum_converter.h"
#include "video/mac/Utils/Frame/zyc_video_frame_converter.h"

namespace mavel {
namespace video {
namespace {

std::shared_ptr<zy_shim::UIImage> ImageOf(
    const VideoProducer::ImageHandle& image) {
  return image ? image->get() : nullptr;
}

}  // namespace

VideoProducerImpl::VideoProducerImpl(std::shared_ptr<Client> client)
    : stats_(std::make_shared<VideoStats>()) {
  bridge_ =
      std::make_shared<ZyCVideoProducerDelegateBridge>(this, client, stats_);
  producer_ = ZyCVideoProducer::create();
  producer_->setDelegate(bridge_);
}

VideoProducerImpl::~VideoProducerImpl() = default;

void VideoProducerImpl::SetClient(std::shared_ptr<Client> client) {
  bridge_->setClient(client);
}

void VideoProducerImpl::StartCapture(const VideoCaptureParams& params) {
  SetCaptureParams(params);
  stats_->SetVideoSourceType(params.source);
  producer_->startCapture(params.source);
}

void VideoProducerImpl::StopCapture() {
  producer_->stopCapture();
}

void VideoProducerImpl::PauseCapture() {
  producer_->pauseCapture();
}

void VideoProducerImpl::ResumeCapture() {
  producer_->resumeCapture();
}

void VideoProducerImpl::SetCaptureParams(const VideoCaptureParams& params) {
  if (params.framerate.has_value())
    producer_->setCaptureFramerate(params.framerate.value());
  if (params.width.has_value() && params.height.has_value()) {
    // The shared camera takes the size whatever the source.
    std::shared_ptr<ZyIVideoCaptureInterface> camera =
        ZyCCameraDeviceManager::cameraCapturerWithId(std::string());
    if (auto* c = dynamic_cast<ZyICameraCapturerInterface*>(camera.get())) {
      c->setCaptureResolution(
          zy_shim::CGSizeMake(static_cast<double>(params.width.value()),
                              static_cast<double>(params.height.value())));
    }
  }
  if (params.mode.has_value())
    producer_->setProducerMode(params.mode.value());
  if (params.image.has_value()) {
    std::shared_ptr<zy_shim::UIImage> image;
    if (auto* handle =
            dynamic_cast<VideoStillImageHandle*>(params.image.value().get())) {
      image = ImageOf(handle->image());
    }
    producer_->getVirtualCapturer([image](ZyIVirtualCapturerInterface* c) {
      c->setStillImage(image);
    });
  }
  if (params.app_group.has_value())
    producer_->setAppGroupId(params.app_group.value());
  if (params.is_front.has_value()) {
    const bool front = params.is_front.value();
    producer_->getCameraCapturer(
        [front](ZyICameraCapturerInterface* c) { c->setFront(front); });
  }
}

void VideoProducerImpl::SendCustomVideoFrame(
    std::shared_ptr<NativePixelFrame> frame) {
  if (!frame)
    return;
  std::shared_ptr<ZyCVideoFrame> platform =
      CreateZyCVideoFrameFromNativePixelFrame(frame.get());
  stats_->SendVideoFrameEvent(kVideoStatsEventCustomFrame, frame.get());
  if (!platform)
    return;
  producer_->getCustomCapturer([platform](ZyICustomCapturerInterface* c) {
    c->sendVideoFrame(platform);
  });
}

void VideoProducerImpl::SetWatermark(ImageHandle image,
                                     double x,
                                     double y,
                                     double width,
                                     bool visible_on_local_preview) {
  std::shared_ptr<zy_shim::UIImage> picture = ImageOf(image);
  const zy_shim::CGRect rect = zy_shim::CGRectMake(x, y, width, 0);
  producer_->getPreprocessor(
      [picture, rect,
       visible_on_local_preview](ZyCVideoPreprocessController* p) {
        p->setWatermark(picture, rect, visible_on_local_preview);
      });
}

void VideoProducerImpl::EnableCustomPreprocess(bool enable,
                                               PixelFormat format,
                                               BufferType buffer) {
  std::weak_ptr<ZyCCustomVideoProcessDelegate> delegate;
  if (enable)
    delegate = bridge_;
  producer_->setCustomPreprocess(
      delegate, static_cast<uint64_t>(convertPixelFormat(format)),
      static_cast<uint64_t>(convertBufferType(buffer)));
}

void VideoProducerImpl::SetDisplayView(ViewHandle view) {
  producer_->setLocalRenderView(view ? view->get() : nullptr);
}

void VideoProducerImpl::EnableCustomRender(bool enable,
                                           PixelFormat format,
                                           BufferType buffer) {
  std::weak_ptr<ZyCCustomVideoRendererDelegate> delegate;
  if (enable)
    delegate = bridge_;
  producer_->setCustomRender(
      delegate, static_cast<uint64_t>(convertPixelFormat(format)),
      static_cast<uint64_t>(convertBufferType(buffer)));
}

void VideoProducerImpl::SetRenderParams(const RenderParams& params) {
  if (params.rotation.has_value()) {
    producer_->setRenderRotation(static_cast<uint64_t>(
        convertAngleToRotation(params.rotation.value())));
  }
  if (params.mirror_mode.has_value())
    producer_->setRenderMirrorMode(
        static_cast<uint64_t>(params.mirror_mode.value()));
  if (params.render_mode.has_value())
    producer_->setRenderFillMode(
        static_cast<uint64_t>(params.render_mode.value()));
  if (params.background_color.has_value())
    producer_->setBackgroundColor(
        static_cast<uint32_t>(params.background_color.value()));
}

void VideoProducerImpl::SetGSensorMode(GSensorMode mode) {
  producer_->setGSensorMode(
      mode == kGSensorModeDisable ? 2 : static_cast<uint64_t>(mode));
}

void VideoProducerImpl::SetHomeOrientation(int32_t orientation) {
  producer_->setHomeOrientation(orientation);
}

void VideoProducerImpl::StartEncode(VideoStreamType type,
                                    const EncodeParams& params) {
  SetEncodeParams(type, params);
  stats_->NotifyEncodeStart();
  producer_->startEncodeForStream(type);
}

void VideoProducerImpl::StopEncode(VideoStreamType type) {
  producer_->stopEncodeForStream(type);
}

void VideoProducerImpl::SetEncodeParams(VideoStreamType type,
                                        const EncodeParams& params) {
  producer_->setEncodeParams(params, type);
  if (type == kVideoStreamTypeLow)
    return;
  if (params.bitrate.has_value())
    stats_->SetEncodeBitrate(params.bitrate.value());
  if (params.framerate.has_value())
    stats_->SetEncodeFramerate(params.framerate.value());
  if (params.width.has_value() && params.height.has_value())
    stats_->SetEncodeResolution(params.width.value(), params.height.value());
}

void VideoProducerImpl::SetEncoderStrategy(VideoStreamType type,
                                           EncoderStrategy strategy) {
  producer_->setEncodeStrategy(strategy, type);
}

void VideoProducerImpl::SetEncodeMirrorMode(bool mirror) {
  producer_->enableEncodeMirror(mirror);
}

void VideoProducerImpl::SetEncodeRotation(VideoRotation rotation) {
  producer_->setEncodeRotation(
      static_cast<uint64_t>(convertAngleToRotation(rotation)));
}

void VideoProducerImpl::SetRpsKeyFrameRate(VideoStreamType type, int32_t fps) {
  producer_->setRpsIdrFrameRate(fps, type);
}

void VideoProducerImpl::SetRpsNearestRefSize(VideoStreamType type,
                                             int32_t size) {
  producer_->enableNearestRps(size, type);
}

void VideoProducerImpl::RequestKeyFrame(VideoStreamType type) {
  producer_->requestKeyFrameForStream(type);
}

void VideoProducerImpl::DeliverRpsAck(VideoStreamType type, const RpsAck& ack) {
  producer_->setRPSRefBitmap(ack.reference, ack.bitmap, type);
}

void VideoProducerImpl::Snapshot(SnapshotSourceType source,
                                 std::function<void(ImageHandle)> callback) {
  auto once = std::make_shared<std::function<void(ImageHandle)>>(
      std::move(callback));
  producer_->snapshotFromSource(
      source, [once](std::shared_ptr<zy_shim::UIImage> image) {
        if (!*once)
          return;
        std::function<void(ImageHandle)> run = std::move(*once);
        *once = nullptr;
        run(std::make_shared<ObjcWrapper<zy_shim::UIImage>>(std::move(image),
                                                            false));
      });
}

void VideoProducerImpl::SetServerConfig(const ServerVideoConfig& config) {
  producer_->setServerConfig(config);
}

RangedStats VideoProducerImpl::GetStats(VideoStreamType type) {
  return stats_->GetRangedStats(type);
}

void VideoProducerImpl::SetCameraFocusPosition(int32_t x, int32_t y) {
  producer_->setCameraFocusPosition(
      zy_shim::CGPoint{static_cast<double>(x), static_cast<double>(y)});
}

void VideoProducerImpl::UpdateRoiConfig(
    const std::vector<RoiConfigInfo>& config) {
  producer_->setRoiConfig(config);
}

void VideoProducerImpl::EnableRoiEncoding(bool enable) {
  producer_->enableRoiEncoding(enable);
}

void VideoProducerImpl::SetBeautyStyle(BeautyStyle style) {
  producer_->getPreprocessor(
      [style](ZyCVideoPreprocessController* p) { p->setBeautyStyle(style); });
}

// Client levels run from 0 to 9, the preprocessor's from 0 to 1.
void VideoProducerImpl::SetBeautyLevel(float level) {
  const float value = static_cast<float>(level / 9.0);
  producer_->getPreprocessor(
      [value](ZyCVideoPreprocessController* p) { p->setBeautyLevel(value); });
}

void VideoProducerImpl::SetWhitenessLevel(float level) {
  const float value = static_cast<float>(level / 9.0);
  producer_->getPreprocessor([value](ZyCVideoPreprocessController* p) {
    p->setWhitenessLevel(value);
  });
}

void VideoProducerImpl::EnableSharpnessEnhancement(bool enable) {
  producer_->getPreprocessor([enable](ZyCVideoPreprocessController* p) {
    p->setEnableSharpnessEnhancement(enable);
  });
}

void VideoProducerImpl::SetRuddyLevel(float level) {
  const float value = static_cast<float>(level / 9.0);
  producer_->getPreprocessor([value](ZyCVideoPreprocessController* p) {
    p->setRuddinessLevel(value);
  });
}

void VideoProducerImpl::SetLUTColorFilter(ImageHandle image) {
  std::shared_ptr<zy_shim::UIImage> picture = ImageOf(image);
  producer_->getPreprocessor([picture](ZyCVideoPreprocessController* p) {
    p->setImageFilterImage(picture);
  });
}

void VideoProducerImpl::SetLUTColorFilterStrength(float strength) {
  producer_->getPreprocessor([strength](ZyCVideoPreprocessController* p) {
    p->setImageFilterStrength(strength);
  });
}

void VideoProducerImpl::SetLUTColorFilter(ImageHandle left,
                                          float left_strength,
                                          ImageHandle right,
                                          float right_strength,
                                          float left_ratio) {
  std::shared_ptr<zy_shim::UIImage> l = ImageOf(left);
  std::shared_ptr<zy_shim::UIImage> r = ImageOf(right);
  producer_->getPreprocessor([=](ZyCVideoPreprocessController* p) {
    p->setImageFilterLeftImage(l, left_strength, r, right_strength,
                               left_ratio);
  });
}

}  // namespace video
}  // namespace mavel
