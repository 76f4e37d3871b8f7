/*
 * Carries app-supplied bytes as video frames over a local channel obtained from the room engine.
 * SetNetworkEngine stores the engine reference and fetches the channel; before that, flag changes
 * are stored without reaching a channel and data is dropped. The enable and mute flags fold into
 * one published state, and a change of it drives both a monitor event and the channel's video
 * switch. Sending does not look at that state. The encoder side of the video source interface gets
 * empty answers.
 */
#include "sdk/vexa/media/local_custom_stream.h"

#include <utility>

#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "vexa/channel/local_channel_base.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace vexa {

namespace {
// Publish switches are reported with this monitor event; the first value
// is 0 for on and 1 for off.
constexpr uint32_t kPublishEvent = 4006;
// The frame-kind value the receiver knows custom data by.
constexpr int32_t kCustomDataFrameKind = 3;
}  // namespace

// static
std::shared_ptr<LocalCustomStream> LocalCustomStream::Create(
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<PlatformDispatcher> dispatcher,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  return std::make_shared<LocalCustomStream>(
      std::move(logger), std::move(dispatcher), std::move(runner));
}

LocalCustomStream::LocalCustomStream(
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<PlatformDispatcher> dispatcher,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : logger_(std::move(logger)),
      dispatcher_(std::move(dispatcher)),
      runner_(std::move(runner)) {}

LocalCustomStream::~LocalCustomStream() = default;

void LocalCustomStream::SetNetworkEngine(
    mav_base::WeakPtr<::vexa::Engine> engine) {
  engine_ = std::move(engine);
  if (!engine_)
    return;
  // weak_from_this() is empty until a shared_ptr owns this object, so this cannot move into the
  // constructor. The engine is called before lock_ is taken, so the lock covers just the pointer
  // assignment.
  scoped_refptr<::vexa::LocalChannel> channel = engine_->CreateVideoChannel(
      weak_from_this(), ::vexa::kStreamTypeCustomData);
  mav_base::AutoLock hold(lock_);
  channel_ = std::move(channel);
}

void LocalCustomStream::EnablePublish(bool enable) {
  if (publish_enabled_ == enable)
    return;
  publish_enabled_ = enable;
  UpdateState();
}

void LocalCustomStream::Mute(bool mute) {
  if (muted_ == mute)
    return;
  muted_ = mute;
  UpdateState();
}

void LocalCustomStream::UpdateState() {
  if (!engine_)
    return;
  // muted_ starts true and publish_enabled_ false, so it takes both EnablePublish(true) and
  // Mute(false), in either order, to publish; undoing one of them unpublishes.
  Publish(publish_enabled_ && !muted_);
}

void LocalCustomStream::Publish(bool publish) {
  // The events mark switches: a stream that never published reports no
  // unpublish.
  if (publish == published_)
    return;
  published_ = publish;
  engine_->AddMonitorEvent(
      CreateEventReport(kPublishEvent, std::string(), publish ? 0u : 1u,
                        mav_base::nullopt, ::vexa::kStreamTypeCustomData));
  if (scoped_refptr<::vexa::LocalChannel> c = channel())
    c->EnableVideo(publish);
}

void LocalCustomStream::SendCustomData(const CopyOnWriteBuffer& data) {
  // The copied reference keeps the channel alive through the send, and SendFrame runs without
  // lock_.
  scoped_refptr<::vexa::LocalChannel> c = channel();
  if (!c)
    return;  // Dropped frames take no number.
  auto frame = std::make_unique<video::VideoFrame>();
  frame->data = data;
  frame->pts = PTS::NowMs();
  frame->frame_type = 0;
  frame->profile = kCustomDataFrameKind;
  // The first frame handed to a channel gets 0, the next 1; the unsigned counter wraps to 0 after
  // 4294967295.
  frame->frame_index = next_frame_index_++;
  c->SendFrame(std::move(frame));
}

std::string LocalCustomStream::ToString() const {
  return logger_ ? logger_->ToString() : std::string();
}

mav_base::Optional<LocalCustomStream::EncodeParams>
LocalCustomStream::GetEncodeParams(::vexa::StreamType type) {
  return EncodeParams();
}

::vexa::VideoSourceStats LocalCustomStream::GetStats(::vexa::StreamType type) {
  return {};
}

scoped_refptr<::vexa::LocalChannel> LocalCustomStream::channel() const {
  mav_base::AutoLock hold(lock_);
  return channel_;
}

}  // namespace vexa
}  // namespace mavel
