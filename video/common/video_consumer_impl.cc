#include "video/common/video_consumer_impl.h"

#include <mutex>
#include <utility>

#include "mavel_base/core/pts.h"
#include "video/common/video_event_msg.h"
#include "video/mac/Decode/zyc_video_consumer.h"
#include "video/mac/Decode/zyc_video_consumer_delegate_bridge.h"
#include "video/mac/Decode/zyc_video_decoder_supervisor.h"
#include "video/mac/Utils/Frame/zyc_video_enum_converter.h"

namespace mavel {
namespace video {
namespace {

std::mutex& FactoryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<ZyMavelDecoderFactoryInterface>& FactoryLocked() {
  static auto* factory = new std::shared_ptr<ZyMavelDecoderFactoryInterface>;
  return *factory;
}

}  // namespace

VideoConsumerImpl::VideoConsumerImpl(std::shared_ptr<Client> client,
                                     const ConsumerExtraParams* params)
    : client_(client),
      stats_(),
      cache_(std::make_shared<VideoStatsDataCache>()) {
  stats_.SetCallback(this);
  bridge_ = std::make_shared<ZyCVideoConsumerDelegateBridge>(this, client_,
                                                             &stats_, cache_);
  pipeline_ = ZyCVideoConsumer::create();
  pipeline_->setDelegate(bridge_);
  if (params)
    pipeline_->setTag(params->text);
  pipeline_->enableCustomDecoder(ExternalDecoderFactory());
}

VideoConsumerImpl::~VideoConsumerImpl() {
  // Events already on the pipeline's queues still reach the bridge, which
  // reads the statistics: wait for them before both go.
  pipeline_->setDelegate({});
  pipeline_->flush();
  pipeline_.reset();
  bridge_.reset();
  stats_.SetCallback(nullptr);
}

// static
void VideoConsumerImpl::SetExternalDecoderFactory(
    std::shared_ptr<DecoderFactory> factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  FactoryLocked() = factory ? factory->object() : nullptr;
}

// static
std::shared_ptr<ZyMavelDecoderFactoryInterface>
VideoConsumerImpl::ExternalDecoderFactory() {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  return FactoryLocked();
}

void VideoConsumerImpl::Start() {
  bridge_->clearState();
  stats_.NotifyPlayStart();
  pipeline_->start();
}

void VideoConsumerImpl::Pause() {
  pipeline_->pause(nullptr);
  stats_.NotifyPlayEnd();
}

void VideoConsumerImpl::Resume() {
  pipeline_->resume(nullptr);
  stats_.NotifyPlayStart();
}

void VideoConsumerImpl::Stop(bool clear_last_frame) {
  pipeline_->stop(clear_last_frame);
  bridge_->clearState();
  stats_.NotifyPlayEnd();
}

void VideoConsumerImpl::SetDecoderStrategy(DecoderStrategy strategy) {
  pipeline_->setDecoderStrategy(strategy);
}

void VideoConsumerImpl::EnableBackgroundDecoding(bool enable) {
  pipeline_->enableBackgroundDecoding(enable);
}

void VideoConsumerImpl::DeliverFrame(std::unique_ptr<VideoFrame> frame) {
  if (!frame)
    return;
  ConsumerChainTimestamp timestamp;
  timestamp.receive_time = PTS::NowMs();
  frame->consumer_chain_timestamp = timestamp;
  cache_->Mark(*frame);
  stats_.SendVideoFrameEvent(kVideoStatsEventReceiveFrame, *frame);
  pipeline_->deliverFrame(ZyCVideoFrame::initWithEncodedData(std::move(frame)));
}

void VideoConsumerImpl::SetDisplayView(ViewHandle view) {
  pipeline_->setRenderView(view ? view->get() : nullptr);
}

void VideoConsumerImpl::EnableCustomRender(bool enable,
                                           PixelFormat format,
                                           BufferType buffer) {
  std::weak_ptr<ZyCCustomVideoRendererDelegate> receiver;
  if (enable)
    receiver = bridge_;
  pipeline_->setCustomRender(receiver,
                             static_cast<uint64_t>(convertPixelFormat(format)),
                             static_cast<uint64_t>(convertBufferType(buffer)));
}

void VideoConsumerImpl::SetRenderParams(const RenderParams& params) {
  if (params.rotation) {
    pipeline_->setRotation(
        static_cast<uint64_t>(convertAngleToRotation(*params.rotation)));
  }
  if (params.mirror_mode)
    pipeline_->setMirrorMode(static_cast<uint64_t>(*params.mirror_mode));
  if (params.render_mode)
    pipeline_->setFillMode(static_cast<uint64_t>(*params.render_mode));
  if (params.background_color) {
    pipeline_->setBackgroundColor(
        static_cast<uint32_t>(*params.background_color));
  }
}

uint64_t VideoConsumerImpl::GetCurrentRenderTimestamp() {
  return pipeline_->currentRenderTimestamp();
}

RangedStats VideoConsumerImpl::GetStats() {
  return stats_.GetRangedStats();
}

WritableState VideoConsumerImpl::GetWritableState() {
  return static_cast<WritableState>(pipeline_->getWritableState() ? 1 : 0);
}

void VideoConsumerImpl::SetRenderFreezeThreshold(uint32_t ms) {
  stats_.SetRenderFreezeThreshold(ms);
}

void VideoConsumerImpl::Snapshot(
    SnapshotSourceType source,
    mav_base::OnceCallback<void(ImageHandle)> callback) {
  auto shared = std::make_shared<mav_base::OnceCallback<void(ImageHandle)>>(
      std::move(callback));
  pipeline_->snapshotFromSource(
      source, [shared](std::shared_ptr<zy_shim::UIImage> image) {
        if (*shared) {
          std::move(*shared).Run(
              std::make_shared<ObjcWrapper<zy_shim::UIImage>>(std::move(image),
                                                              false));
        }
      });
}

void VideoConsumerImpl::SetScene(ConsumerScene scene) {
  pipeline_->setRealTime(scene == kConsumerSceneRealTime);
}

void VideoConsumerImpl::SetServerConfig(const ServerVideoConfig& config) {}

void VideoConsumerImpl::SetHWDecoderDeviceRelatedParams(
    const std::string& params) {}

void VideoConsumerImpl::OnRenderFreeze(int64_t duration_ms) {
  if (std::shared_ptr<Client> client = client_.lock()) {
    client->OnRenderFreeze(this, static_cast<uint32_t>(duration_ms),
                           MakeRenderFreezeEventMsg(duration_ms));
  }
}

void VideoConsumerImpl::OnRenderingBlock(int64_t duration_ms) {
  if (std::shared_ptr<Client> client = client_.lock())
    client->OnAccurateRenderFreeze(this, static_cast<uint32_t>(duration_ms));
}

int64_t VideoConsumerImpl::GetAverageFrameInterval() {
  std::shared_ptr<Client> client = client_.lock();
  return client ? client->GetAverageFrameInterval() : 0;
}

}  // namespace video
}  // namespace mavel
