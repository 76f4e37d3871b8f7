/*
 * Routes local video calls to two streams kept in a map by API stream type, or to the custom-data
 * stream held beside it. The constructor fills both map entries and they stay until the
 * destructor, so fan-out methods index the map directly, while methods that take a type go through
 * GetVideoStream and quietly drop a type it does not find. CreateVideoProducer is a separate step
 * after construction. There is no lock, so calls have to come one after another on the runner.
 */
#include "sdk/vexa/media/local_video_manager.h"

#include <utility>

#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/media/local_custom_stream.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/vexa_dashboard_manager.h"

namespace mavel {
namespace vexa {

namespace {

constexpr internal::VexaVideoStreamType kBig =
    internal::kVexaVideoStreamTypeBig;
constexpr internal::VexaVideoStreamType kSub =
    internal::kVexaVideoStreamTypeSub;

// What a stream encodes until the app says otherwise: 720x1280 portrait at
// 15 fps; the screen at a lower rate with a bounded quantiser.
internal::VexaVideoEncParams DefaultEncodeParams(
    internal::VexaVideoStreamType type) {
  internal::VexaVideoEncParams params;
  params.video_resolution = static_cast<internal::VexaVideoResolution>(112);
  params.res_mode = static_cast<internal::VexaVideoResolutionMode>(1);
  params.video_fps = 15;
  // The sub stream alone sets a rate-control method and a quantiser range (22 to 40); for the big
  // stream those fields stay as VexaVideoEncParams builds them.
  if (type == kSub) {
    params.video_bitrate = 800;
    params.gop = 3;
    params.rc_method = video::kRcMethodVBR;
    params.min_qp = 22;
    params.max_qp = 40;
  } else {
    params.video_bitrate = 1000;
    params.gop = 1;
  }
  return params;
}

}  // namespace

LocalVideoManager::LocalVideoManager(
    std::shared_ptr<PipelineClientWrapper> clients,
    scoped_refptr<PlatformDispatcher> dispatcher,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  // The shared arguments are copied rather than moved because the second pass needs them again.
  for (internal::VexaVideoStreamType type : {kBig, kSub}) {
    streams_[type] = LocalVideoStream::Create(type, logger, dispatcher, clients,
                                              dashboard, runner);
  }
  // Kept outside `streams_`, so a loop over the map does not reach it; EnablePublish and Mute have
  // to name it themselves.
  custom_stream_ = LocalCustomStream::Create(logger, dispatcher, runner);
}

// Drops only the manager's references: a stream that a caller took through GetVideoStream lives on
// until that caller lets go.
LocalVideoManager::~LocalVideoManager() {
  custom_stream_.reset();
  streams_.clear();
}

std::shared_ptr<LocalVideoStream> LocalVideoManager::GetVideoStream(
    internal::VexaVideoStreamType type) {
  // A lookup with operator[] would insert a null entry for an unknown type, and the loops over
  // `streams_` would then call through it.
  auto found = streams_.find(type);
  return found == streams_.end() ? nullptr : found->second;
}

void LocalVideoManager::SetNetworkEngine(
    mav_base::WeakPtr<::vexa::Engine> engine) {
  streams_[kBig]->SetNetworkEngine(engine);
  streams_[kSub]->SetNetworkEngine(engine);
  custom_stream_->SetNetworkEngine(engine);
}

void LocalVideoManager::CreateVideoProducer(bool use_new_producer) {
  for (internal::VexaVideoStreamType type : {kBig, kSub}) {
    const std::shared_ptr<LocalVideoStream>& stream = streams_[type];
    // Each call sends the defaults again, so settings given through SetEncodeParams have to follow
    // this call, not precede it.
    stream->CreateVideoProducer(type, use_new_producer);
    stream->SetEncodeParams(TransferVexaVideoStreamType(type),
                            DefaultEncodeParams(type));
  }
}

void LocalVideoManager::SetVideoDataClient(
    std::weak_ptr<VideoDataClient> client) {
  for (auto& entry : streams_)
    entry.second->SetVideoDataClient(client);
}

void LocalVideoManager::AddEncodedVideoFrameCallback(
    internal::VexaVideoStreamType type,
    std::shared_ptr<EncodedVideoFrameCallback> callback) {
  if (std::shared_ptr<LocalVideoStream> stream = GetVideoStream(type))
    stream->AddEncodedVideoFrameCallback(type, std::move(callback));
}

void LocalVideoManager::RemoveEncodedVideoFrameCallback(
    internal::VexaVideoStreamType type,
    std::shared_ptr<EncodedVideoFrameCallback> callback) {
  if (std::shared_ptr<LocalVideoStream> stream = GetVideoStream(type))
    stream->RemoveEncodedVideoFrameCallback(type, std::move(callback));
}

void LocalVideoManager::StartCapture(internal::VexaVideoStreamType type,
                                     const video::VideoCaptureParams& params) {
  if (std::shared_ptr<LocalVideoStream> stream = GetVideoStream(type))
    stream->StartCapture(params);
}

void LocalVideoManager::StopCapture(internal::VexaVideoStreamType type,
                                    video::VideoSourceType source) {
  if (std::shared_ptr<LocalVideoStream> stream = GetVideoStream(type))
    stream->StopCapture(source);
}

void LocalVideoManager::StopAll() {
  // Publishing goes off first, so the state updates made by the two stops already see it off. It
  // stays off until EnablePublish(true).
  EnablePublish(false);
  streams_[kBig]->StopCapture();
  streams_[kSub]->StopCapture();
}

void LocalVideoManager::EnablePublish(bool enable) {
  streams_[kBig]->EnablePublish(enable);
  streams_[kSub]->EnablePublish(enable);
  custom_stream_->EnablePublish(enable);
}

void LocalVideoManager::MuteAll(bool mute) {
  streams_[kBig]->Mute(mute);
  streams_[kSub]->Mute(mute);
}

void LocalVideoManager::Mute(internal::VexaVideoStreamType type, bool mute) {
  // Tested before the lookup because the map has no entry for this type and the mute would be
  // dropped.
  if (type == internal::kVexaVideoStreamTypeCustom) {
    custom_stream_->Mute(mute);
    return;
  }
  if (std::shared_ptr<LocalVideoStream> stream = GetVideoStream(type))
    stream->Mute(mute);
}

void LocalVideoManager::EnableSmallVideoStream(bool enable) {
  streams_[kBig]->EnableSmallVideoStream(enable);
}

void LocalVideoManager::SetEncodeParams(
    internal::VexaVideoStreamType type,
    const internal::VexaVideoEncParams& params) {
  // The small stream's settings go to the big stream, which encodes it.
  const internal::VexaVideoStreamType owner =
      type == internal::kVexaVideoStreamTypeSmall ? kBig : type;
  // For a small-stream call the lookup uses kBig but the converted `type` is still small, so the
  // big stream can tell which of its two encodings the settings belong to.
  if (std::shared_ptr<LocalVideoStream> stream = GetVideoStream(owner))
    stream->SetEncodeParams(TransferVexaVideoStreamType(type), params);
}

void LocalVideoManager::SetVideoMuteImage(internal::VexaVideoStreamType type,
                                          ImageHandle image,
                                          uint32_t fps) {
  if (std::shared_ptr<LocalVideoStream> stream = GetVideoStream(type))
    stream->SetVideoMuteImage(std::move(image), fps);
}

void LocalVideoManager::EnableBlackFrame(
    internal::VexaVideoStreamType type,
    const video::VideoCaptureParams& params,
    bool enable) {
  if (std::shared_ptr<LocalVideoStream> stream = GetVideoStream(type))
    stream->EnableBlackFrame(params, enable);
}

void LocalVideoManager::SendSEIMsg(const CopyOnWriteBuffer& payload,
                                   int32_t repeat_count) {
  // Both streams get the message, and each drops it unless it is capturing or has a black-frame
  // producer.
  streams_[kBig]->SendSEIMsg(payload, repeat_count);
  streams_[kSub]->SendSEIMsg(payload, repeat_count);
}

void LocalVideoManager::SetSeiPayloadType(int payload_type) {
  // A payload type of 0 makes a stream fall back to its own default when it sends.
  for (auto& entry : streams_)
    entry.second->SetSeiPayloadType(payload_type);
}

void LocalVideoManager::SendCustomData(const CopyOnWriteBuffer& data) {
  custom_stream_->SendCustomData(data);
}

}  // namespace vexa
}  // namespace mavel
