#include "sdk/live/player/player_video_stream.h"

#include <stdio.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "sdk/live/player/live_player_client_wrapper.h"

namespace mavel {
namespace live {

namespace {

uint64_t PackSize(uint32_t width, uint32_t height) {
  return (static_cast<uint64_t>(width) << 32) | height;
}

int64_t LimitMs(int64_t ms) {
  return std::min<int64_t>(ms, PlayerVideoStream::kMaxBlockMs);
}

}  // namespace

// static
std::shared_ptr<PlayerVideoStream> PlayerVideoStream::Create(
    ModuleVersion version,
    std::weak_ptr<LivePlayerClientWrapper> client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  std::shared_ptr<PlayerVideoStream> stream(
      new PlayerVideoStream(version, std::move(client), std::move(runner)));
  stream->MakeConsumer();
  return stream;
}

PlayerVideoStream::PlayerVideoStream(
    ModuleVersion version,
    std::weak_ptr<LivePlayerClientWrapper> client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : version_(version),
      client_(std::move(client)),
      runner_(std::move(runner)) {}

PlayerVideoStream::~PlayerVideoStream() {
  // The consumer goes first: none of its events reaches a half-gone stream.
  consumer_ = nullptr;
}

void PlayerVideoStream::MakeConsumer() {
  video::ConsumerExtraParams params;
  std::ostringstream text;
  text << static_cast<const void*>(this);
  params.text = text.str();
  params.number = version_ == kModuleVersion2 ? 1 : 0;
  consumer_ = video::ScopedVideoConsumer::Create(shared_from_this(), &params);
  (*consumer_)->SetScene(video::kConsumerSceneNormal);
  (*consumer_)->SetServerConfig(ServerVideoConfig());
}

std::string PlayerVideoStream::Prefix() const {
  return ToString() + " ";
}

void PlayerVideoStream::Start(scoped_refptr<PlayerNetwork> network) {
  LOG(INFO) << Prefix()
            << "Start. network:" << static_cast<const void*>(network.get());
  stats_.Reset();
  started_ = true;
  if (network) {
    network->SetVideoSink(this);
    network->SetVideoSyncTimeSource(this);
  }
  (*consumer_)->SetScene(video::kConsumerSceneNormal);
  (*consumer_)->Start();
}

void PlayerVideoStream::Stop(bool clean) {
  LOG(INFO) << Prefix() << "Stop clean:" << clean;
  started_ = false;
  last_size_ = 0;
  (*consumer_)->Stop(clean);
}

void PlayerVideoStream::SetView(
    std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>> view) {
  if (view) {
    char text[32];
    snprintf(
        text, sizeof(text), "0x%08lx",
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(view.get())));
    LOG(INFO) << Prefix() << "Set view. view: " << text;
  } else {
    LOG(INFO) << Prefix() << "Set view. view: null.";
  }
  (*consumer_)->SetDisplayView(std::move(view));
}

void PlayerVideoStream::SetRenderParams(const video::RenderParams& params) {
  LOG(INFO) << Prefix() << "Set render params." << params.ToString();
  (*consumer_)->SetRenderParams(params);
}

void PlayerVideoStream::Mute(bool mute) {
  LOG(INFO) << Prefix() << "Mute. mute:" << mute;
  if (mute)
    (*consumer_)->Pause();
  else
    (*consumer_)->Resume();
}

void PlayerVideoStream::EnableHardwareDecoder(bool enable) {
  LOG(INFO) << Prefix() << "Enable hardware decoder. enable:" << enable;
  (*consumer_)
      ->SetDecoderStrategy(enable ? video::kDecoderStrategyHardwareFirst
                                  : video::kDecoderStrategySoftwareFirst);
}

void PlayerVideoStream::EnableBackgroundDecoding(bool enable) {
  LOG(INFO) << Prefix() << "Enable background decoding. enable:" << enable;
  (*consumer_)->EnableBackgroundDecoding(enable);
}

void PlayerVideoStream::EnableCustomRender(bool enable,
                                           video::PixelFormat format,
                                           video::BufferType type) {
  LOG(INFO) << Prefix() << "Enable custom render. enable:" << enable
            << " format:" << format << " type:" << type;
  (*consumer_)->EnableCustomRender(enable, format, type);
}

void PlayerVideoStream::SetSharedEGLContext(
    std::shared_ptr<video::ObjcWrapper<EAGLContext>> context) {
  // The consumer of this system has no shared context to take.
  LOG(INFO) << Prefix() << "SetSharedEGLContext:"
            << static_cast<const void*>(context.get());
}

void PlayerVideoStream::Snapshot(video::SnapshotSourceType source) {
  (*consumer_)
      ->Snapshot(source, mav_base::BindOnce(
                             [](std::shared_ptr<PlayerVideoStream> self,
                                video::VideoConsumer::ImageHandle image) {
                               self->OnSnapshot(std::move(image));
                             },
                             shared_from_this()));
}

void PlayerVideoStream::OnSnapshot(video::VideoConsumer::ImageHandle image) {
  if (!started_)
    return;
  std::shared_ptr<LivePlayerClientWrapper> client = client_.lock();
  if (!client)
    return;
  client->HandleSnapshot(std::move(image));
}

void PlayerVideoStream::SetVideoBlockThreshold(int ms) {
  if (ms <= 0)
    return;
  block_threshold_ms_ = ms;
  (*consumer_)->SetRenderFreezeThreshold(static_cast<uint32_t>(ms));
}

void PlayerVideoStream::SetStreamId(const std::string& id) {
  LOG(INFO) << Prefix() << "Set stream id. id:" << id
            << " this:" << static_cast<const void*>(this);
  Loggable::SetStreamId(id);
  stats_.SetStreamId(id);
}

PlayerVideoStreamStats PlayerVideoStream::GetStats() {
  PlayerVideoStreamStats stats = stats_.GetStats();
  stats.module_version = version_;
  stats.ranged = (*consumer_)->GetStats();
  stats.ranged.max_render_gap_ms = LimitMs(stats.ranged.max_render_gap_ms);
  stats.ranged.freeze_ms = LimitMs(stats.ranged.freeze_ms);
  stats.ranged.rendering_block_ms = LimitMs(stats.ranged.rendering_block_ms);
  return stats;
}

void PlayerVideoStream::AddEncodedVideoFrameCallback(
    std::shared_ptr<EncodedVideoFrameCallback> cb) {
  mav_base::AutoLock hold(lock_);
  listeners_.insert(cb);
}

void PlayerVideoStream::RemoveEncodedVideoFrameCallback(
    std::shared_ptr<EncodedVideoFrameCallback> cb) {
  mav_base::AutoLock hold(lock_);
  listeners_.erase(cb);
}

void PlayerVideoStream::OnFrame(std::unique_ptr<video::VideoFrame> frame) {
  if (!started_ || !frame)
    return;
  stats_.UpdatePoint(PlayerVideoStreamStatsCaculator::kRecvFirstFrame);
  DeliverToListeners(*frame);
  (*consumer_)->DeliverFrame(std::move(frame));
}

void PlayerVideoStream::DeliverToListeners(const video::VideoFrame& frame) {
  std::vector<std::shared_ptr<EncodedVideoFrameCallback>> listeners;
  {
    mav_base::AutoLock hold(lock_);
    if (listeners_.empty())
      return;
    for (const auto& weak : listeners_) {
      if (auto listener = weak.lock())
        listeners.push_back(std::move(listener));
    }
  }
  const uint64_t size = last_size_;
  const uint32_t width = static_cast<uint32_t>(size >> 32);
  const uint32_t height = static_cast<uint32_t>(size & 0xFFFFFFFFu);
  if (width == 0 || height == 0)
    return;
  for (const auto& listener : listeners) {
    auto copy = std::make_unique<video::VideoFrame>(frame);
    copy->width = width;
    copy->height = height;
    listener->OnEncodedFrame(std::move(copy));
  }
}

uint32_t PlayerVideoStream::GetRenderingTimestamp() {
  return static_cast<uint32_t>((*consumer_)->GetCurrentRenderTimestamp());
}

video::WritableState PlayerVideoStream::GetWritableState() {
  return (*consumer_)->GetWritableState();
}

void PlayerVideoStream::SwitchAndroidMediaCodecMode(bool use_low_latency) {
  LOG(INFO) << Prefix() << "Switch android mediacodec mode.[use_low_latency:"
            << use_low_latency << "]";
  (*consumer_)
      ->SetScene(use_low_latency ? video::kConsumerSceneRealTime
                                 : video::kConsumerSceneNormal);
}

void PlayerVideoStream::OnError(const video::VideoConsumer*,
                                int32_t code,
                                const EventMsg& msg) {
  LOG(ERROR) << Prefix() << "OnError Error:" << code;
  if (!started_)
    return;
  int64_t value = code;
  stats_.UpdatePoint(PlayerVideoStreamStatsCaculator::kVideoError, &value);
  if (auto client = client_.lock())
    client->HandleError(code, msg.ToString());
}

void PlayerVideoStream::OnWarning(const video::VideoConsumer*,
                                  int32_t code,
                                  const EventMsg& msg) {
  LOG(WARNING) << Prefix() << "OnWarning Warning:" << code;
  if (!started_)
    return;
  if (auto client = client_.lock())
    client->HandleWarning(code, msg.ToString());
}

void PlayerVideoStream::OnDecoderTypeChanged(
    const video::VideoConsumer*,
    const video::DecoderProperty& property,
    const EventMsg&) {
  LOG(INFO) << Prefix() << "Video decoder type changed:"
            << video::DecoderPropertyToString(property);
  if (!started_)
    return;
  int32_t type = property.type;
  int32_t codec = property.codec;
  stats_.UpdatePoint(PlayerVideoStreamStatsCaculator::kDecoderType, &type);
  stats_.UpdatePoint(PlayerVideoStreamStatsCaculator::kCodecType, &codec);
  if (auto client = client_.lock())
    client->HandleDecoderCodecTypeChanged(property);
}

void PlayerVideoStream::OnDecodeFirstFrame(const video::VideoConsumer*) {
  LOG(INFO) << Prefix() << "Decode first frame.";
  if (!started_)
    return;
  stats_.UpdatePoint(PlayerVideoStreamStatsCaculator::kDecodeFirstFrame);
}

void PlayerVideoStream::OnRenderFirstFrame(const video::VideoConsumer*,
                                           uint32_t width,
                                           uint32_t height,
                                           const EventMsg&) {
  LOG(INFO) << Prefix() << "Rending first frame. width:" << width
            << " height:" << height;
  if (!started_)
    return;
  stats_.UpdatePoint(PlayerVideoStreamStatsCaculator::kRenderFirstFrame);
  if (auto client = client_.lock())
    client->HandleRendingFirstVideoFrame(width, height);
}

void PlayerVideoStream::OnRenderFirstFrameOnView(const video::VideoConsumer*,
                                                 uint32_t width,
                                                 uint32_t height,
                                                 const EventMsg&) {
  LOG(INFO) << Prefix() << "Rending first frame on view. width:" << width
            << " height:" << height;
  if (!started_)
    return;
  if (auto client = client_.lock())
    client->HandleRendingFirstVideoFrameOnView(width, height);
}

void PlayerVideoStream::OnResolutionChanged(const video::VideoConsumer*,
                                            uint32_t width,
                                            uint32_t height,
                                            const EventMsg&) {
  LOG(INFO) << Prefix() << "Video resolution changed, width:" << width
            << " height:" << height;
  if (!started_)
    return;
  last_size_ = PackSize(width, height);
  if (auto client = client_.lock())
    client->HandleVideoResolutionChanged(width, height);
}

void PlayerVideoStream::OnCustomRenderFrame(
    const video::VideoConsumer*,
    std::shared_ptr<video::NativePixelFrame> frame) {
  if (!started_)
    return;
  if (auto client = client_.lock())
    client->HandleCustomRenderFrame(std::move(frame));
}

void PlayerVideoStream::OnRenderFreeze(const video::VideoConsumer*,
                                       uint32_t duration_ms,
                                       const EventMsg&) {
  LOG(INFO) << Prefix() << "Video block. duration:" << duration_ms;
  if (!started_)
    return;
  if (duration_ms < static_cast<uint32_t>(block_threshold_ms_.load()))
    return;
  if (auto client = client_.lock())
    client->HandleVideoRenderBlock(std::min(duration_ms, kMaxBlockMs));
}

}  // namespace live
}  // namespace mavel
