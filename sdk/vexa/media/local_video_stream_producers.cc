// LocalVideoStream: the choice of the producer whose encoders feed the
// room, and the channels it publishes on.
#include "sdk/vexa/media/local_video_stream.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/persist_storage.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/media/local_video_stream_shared.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "sdk/vexa/video_data_client.h"
#include "vexa/channel/local_channel_base.h"
#include "vexa/internal/room_records.h"
#include "video/common/video_event_msg.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {
namespace vexa {

using local_video_stream_internal::kPublishEvent;

// --- the active producer and publishing -------------------------------------

void LocalVideoStream::StartOrStopSmallStream(const Producer& producer) {
  // Stopping matters as much as starting: a producer that is already running may still encode the
  // low stream from before small_stream_ was turned off.
  if (small_stream_) {
    producer->StartEncode(video::kVideoStreamTypeLow,
                          CreateEncodeParams(video::kVideoStreamTypeLow));
  } else {
    producer->StopEncode(video::kVideoStreamTypeLow);
  }
}

// Starts the encoders only; callers check that capture is running first. CreateEncodeParams takes
// lock_ itself, so it is called before the lock below.
void LocalVideoStream::StartCaptureEncoders() {
  if (!capture_producer_)
    return;
  const video::VideoStreamType own = ToVideoStreamType(type_);
  video::EncodeParams params = CreateEncodeParams(own);
  // Restores the engine's last RPS request, which SetQosEncodeParams recorded, because a fresh
  // parameter set does not carry it. Screen share is left out, as it is there.
  if (capture_source_ != video::kVideoSourceTypeScreenShare) {
    mav_base::AutoLock hold(lock_);
    auto found = engine_settings_.find(type_);
    if (found != engine_settings_.end() && found->second.enable_rps)
      params.reference_strategy = video::kReferenceStrategyRps;
  }
  capture_producer_->StartEncode(own, params);
  StartOrStopSmallStream(capture_producer_);
}

// A still producer generates its own frames, so its capture is started along with its encoders.
// The caller passes prefer_hardware as true for the mute image and false for black frames.
void LocalVideoStream::StartStillProducer(const Producer& producer,
                                          bool prefer_hardware) {
  video::VideoCaptureParams capture;
  capture.source = video::kVideoSourceTypeVirtualCamera;
  producer->StartCapture(capture);
  const video::VideoStreamType own = ToVideoStreamType(type_);
  producer->StartEncode(own, CreateEncodeParams(own));
  if (prefer_hardware)
    producer->SetEncoderStrategy(own, video::kEncoderStrategyPreferHardware);
  StartOrStopSmallStream(producer);
}

// Capture itself keeps running, so a muted stream can resume by restarting its encoders.
// StopStillProducer, in contrast, ends capture as well.
void LocalVideoStream::StopCaptureEncoders() {
  if (!capture_producer_)
    return;
  capture_producer_->StopEncode(ToVideoStreamType(type_));
  capture_producer_->StopEncode(video::kVideoStreamTypeLow);
}

void LocalVideoStream::StopStillProducer(const Producer& producer) {
  // Callers pass producers that may not exist, so null is accepted here.
  if (!producer)
    return;
  producer->StopCapture();
  producer->StopEncode(ToVideoStreamType(type_));
  producer->StopEncode(video::kVideoStreamTypeLow);
}

// Picks at most one producer to feed the room and stops the encoders of the others. Muting or a
// camera interruption comes first, then running capture, then black frames as the fallback.
void LocalVideoStream::ChooseActiveProducer() {
  bool has_listeners;
  {
    mav_base::AutoLock hold(listeners_lock_);
    has_listeners = !listeners_.empty();
  }
  // Cleared before anything is stopped or started, so that engine requests and GetStats find no
  // active producer during the switch. Each branch sets the new one after it has been started.
  SetActive(nullptr);
  // Either a listener or publishing is enough to keep a producer running; with neither, all
  // encoders stop and no producer is active.
  if (!has_listeners && !publishing_) {
    StopCaptureEncoders();
    StopStillProducer(mute_image_producer_);
    StopStillProducer(black_frame_producer_);
    return;
  }
  if (muted_ || camera_interrupted_) {
    StopCaptureEncoders();
    // The mute image is preferred and black frames stand in when there is none. If neither exists,
    // the stream has no active producer and UpdateState unpublishes it.
    if (mute_image_producer_) {
      StopStillProducer(black_frame_producer_);
      StartStillProducer(mute_image_producer_, true);
      SetActive(mute_image_producer_);
    } else if (black_frame_producer_) {
      StopStillProducer(mute_image_producer_);
      StartStillProducer(black_frame_producer_, false);
      SetActive(black_frame_producer_);
    } else {
      StopStillProducer(mute_image_producer_);
      StopStillProducer(black_frame_producer_);
    }
    return;
  }
  StopStillProducer(mute_image_producer_);
  if (IsCapturing()) {
    StopStillProducer(black_frame_producer_);
    StartCaptureEncoders();
    // Set after the encoders start, so the producer becomes active once it is able to answer
    // engine requests.
    SetActive(capture_producer_);
  } else if (black_frame_producer_) {
    StopCaptureEncoders();
    StartStillProducer(black_frame_producer_, false);
    SetActive(black_frame_producer_);
  } else {
    StopCaptureEncoders();
    StopStillProducer(black_frame_producer_);
  }
}

void LocalVideoStream::SetActive(Producer producer) {
  mav_base::AutoLock hold(lock_);
  active_producer_ = std::move(producer);
}

// Chooses the producer first, because both the abilities and the decision to publish depend on it.
// The abilities are sent before the channel is enabled, so the engine knows the stream's size and
// bitrate by then.
void LocalVideoStream::UpdateState() {
  ChooseActiveProducer();
  if (active_producer_)
    UpdateNetworkChannelAbility(type_);
  if (!engine_)
    return;
  const bool big = type_ == ::vexa::kStreamTypeBigVideo;
  // Wanting to publish is not enough: without an active producer the channels are switched off.
  if (publishing_ && active_producer_) {
    PublishType(type_, true);
    // The small stream is published alongside a big one and follows small_stream_, so turning it
    // off also disables its channel.
    if (big)
      PublishType(::vexa::kStreamTypeSmallVideo, small_stream_);
  } else {
    PublishType(type_, false);
    if (big)
      PublishType(::vexa::kStreamTypeSmallVideo, false);
  }
}

void LocalVideoStream::PublishType(::vexa::StreamType type, bool publish) {
  // The event carries 0 for publishing and 1 for unpublishing, and it is recorded even if the type
  // has no channel.
  AddMonitorEvent(kPublishEvent, publish ? 0 : 1, type);
  if (publish && dashboard_) {
    dashboard_->AppendDashboardLog(
        dashboard_->GetDashboardLocalUser(), type_,
        std::string("Uses New Producer: ") + (uses_new_producer_ ? "1" : "0"));
  }
  if (scoped_refptr<::vexa::LocalChannel> channel = ChannelOf(type))
    channel->EnableVideo(publish);
}

// Returns a copy taken under lock_, so the caller holds its own reference and can call the
// producer without the lock.
LocalVideoStream::Producer LocalVideoStream::CaptureProducer() const {
  mav_base::AutoLock hold(lock_);
  return capture_producer_;
}

scoped_refptr<::vexa::LocalChannel> LocalVideoStream::ChannelOf(
    ::vexa::StreamType type) {
  mav_base::AutoLock hold(lock_);
  auto found = channels_.find(type);
  // A type without a channel gives null, which PublishType treats as nothing to do. The returned
  // reference keeps the channel alive after lock_ is released.
  return found == channels_.end() ? nullptr : found->second;
}

}  // namespace vexa
}  // namespace mavel
