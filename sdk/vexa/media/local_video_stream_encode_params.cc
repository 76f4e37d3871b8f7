// LocalVideoStream: the encode parameters and their QoS bookkeeping: the
// engine's bandwidth and reference requests, the app's encoder settings,
// HEVC, the encoder ability and the channels' abilities.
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

using local_video_stream_internal::EngineTypeOf;
using local_video_stream_internal::GlobalStorage;

// --- engine side ------------------------------------------------------------

void LocalVideoStream::RequestKeyFrame(::vexa::StreamType type) {
  // The request goes to the capture producer even while a still producer is active, and it is
  // dropped when there is no capture producer.
  if (Producer capture = CaptureProducer())
    capture->RequestKeyFrame(ToVideoStreamType(type));
}

// Translates the engine's acknowledgement into the pipeline's own struct, so the producer never
// sees engine types. Like a key frame request, it goes to the capture producer whether or not that
// one is active.
void LocalVideoStream::DispatchRpsAck(::vexa::StreamType type,
                                      const ::vexa::RpsAck& ack) {
  Producer capture = CaptureProducer();
  if (!capture)
    return;
  video::RpsAck copy;
  copy.reference = ack.encoder_frame_index;
  copy.bitmap = ack.reference_bitmap;
  capture->DeliverRpsAck(ToVideoStreamType(type), copy);
}

// static
video::ReferenceStrategy LocalVideoStream::DecideReferenceStrategy(
    bool rps,
    bool unlimited_gop,
    bool svc) {
  // The three modes exclude each other, so a request for two or more falls back to plain GOP
  // instead of ranking them. For example, rps and svc together sum to 2 and give GOP, while svc
  // alone sums to 1 and reaches its own branch below.
  if (int(rps) + int(unlimited_gop) + int(svc) >= 2)
    return video::kReferenceStrategyGop;
  if (rps)
    return video::kReferenceStrategyRps;
  if (unlimited_gop)
    return video::kReferenceStrategyUnlimitedGop;
  if (svc)
    return video::kReferenceStrategySvc;
  return video::kReferenceStrategyGop;
}

// Applies one engine bandwidth decision to the active producer, then records the reference
// switches. The producer is copied out under lock_ and called after the lock is released. The
// switches are stored even when no producer is active, so that StartCaptureEncoders can pick up
// enable_rps when the encoder starts later.
void LocalVideoStream::SetQosEncodeParams(::vexa::StreamType type,
                                          const QosEncodeParams& qos) {
  video::EncodeParams params;
  // The engine counts in bits and the encoder in units of 1024 bits: 2048000 becomes 2000. A
  // missing or non-positive value leaves the field unset, so it makes no request about the
  // bitrate.
  if (qos.bitrate.value_or(0) > 0)
    params.bitrate =
        static_cast<int32_t>(static_cast<uint32_t>(*qos.bitrate) / 1024u);
  if (qos.frame_rate.value_or(0) > 0)
    params.framerate = *qos.frame_rate;
  // Width and height are taken as a pair; if either is missing or not positive, neither is passed
  // on.
  if (qos.width.value_or(0) > 0 && qos.height.value_or(0) > 0) {
    params.width = *qos.width;
    params.height = *qos.height;
  }
  bool hevc = false;
  Producer active;
  {
    mav_base::AutoLock hold(lock_);
    active = active_producer_;
    // The engine's requests carry no HEVC switch: the permission stands.
    hevc = type != ::vexa::kStreamTypeSmallVideo &&
           engine_settings_[type].enable_hevc;
  }
  if (active) {
    // RPS counts for the big stream of a source other than screen share. It is filtered before the
    // strategy is decided, so it cannot cause a conflict elsewhere: rps plus svc gives GOP on a
    // big camera stream, but SVC on the small stream, where rps is already false.
    const bool rps = qos.rps.value_or(false) &&
                     type == ::vexa::kStreamTypeBigVideo &&
                     capture_source_ != video::kVideoSourceTypeScreenShare;
    const bool unlimited = qos.unlimited_gop.value_or(false);
    const bool svc = qos.svc.value_or(false);
    const video::ReferenceStrategy strategy =
        DecideReferenceStrategy(rps, unlimited, svc);
    params.reference_strategy = strategy;
    // The nearest reference size is meaningful when RPS really won the decision, and it is handed
    // over before the parameters that switch RPS on.
    if (strategy == video::kReferenceStrategyRps && qos.rps_nearest_size) {
      active->SetRpsNearestRefSize(ToVideoStreamType(type),
                                   *qos.rps_nearest_size);
    }
    params.enables_hevc = hevc;
    active->SetEncodeParams(ToVideoStreamType(type), params);
  }
  mav_base::AutoLock hold(lock_);
  EngineSettings& settings = engine_settings_[type];
  // These are the engine's raw wishes, not the filtered strategy above. StartCaptureEncoders
  // therefore repeats the screen share check before it uses enable_rps.
  settings.enable_rps = qos.rps.value_or(false);
  settings.enable_svc = qos.svc.value_or(false);
  settings.unlimited_gop = qos.unlimited_gop;
}

// Reports the recorded settings, with the bitrate in bits per second as stored in
// engine_settings_. The result is all or nothing: if size, frame rate or bitrate is not yet
// positive, the caller gets nullopt instead of a half-filled set.
mav_base::Optional<LocalVideoStream::EncodeParams>
LocalVideoStream::GetEncodeParams(::vexa::StreamType type) {
  mav_base::AutoLock hold(lock_);
  const EngineSettings& s = engine_settings_[type];
  if (s.width <= 0 || s.height <= 0 || s.fps <= 0 || s.bitrate <= 0)
    return mav_base::nullopt;
  EncodeParams params;
  params.width = s.width;
  params.height = s.height;
  params.framerate = s.fps;
  params.bitrate = s.bitrate;
  // The minimum is optional and stays unset when no positive value was recorded, unlike the four
  // values checked above.
  if (s.min_bitrate > 0)
    params.min_video_bitrate = static_cast<uint32_t>(s.min_bitrate);
  params.enables_hevc = s.enable_hevc;
  return params;
}

::vexa::VideoSourceStats LocalVideoStream::GetStats(::vexa::StreamType type) {
  ::vexa::VideoSourceStats stats;
  mav_base::AutoLock hold(lock_);
  // Without an active producer the caller gets default-constructed stats.
  if (!active_producer_)
    return stats;
  const video::RangedStats ranged =
      active_producer_->GetStats(ToVideoStreamType(type));
  stats.source_value_1 = static_cast<uint32_t>(ranged.capture_fps);
  stats.frame_rate = static_cast<uint32_t>(ranged.encode_fps);
  stats.bitrate = static_cast<uint32_t>(ranged.encode_bits);
  stats.source_value_4 = static_cast<uint32_t>(ranged.value_3004_max);
  stats.width = ranged.encode_width;
  stats.height = ranged.encode_height;
  // Reported as 0 until a codec is known.
  stats.codec_type = static_cast<uint32_t>(current_codec_.value_or(0));
  // The camera and encoder health figures come from the shared observer, not from the active
  // producer, so they are not tied to the producer that supplied the numbers above.
  std::shared_ptr<VideoProducerObserver> observer = GetVideoProducerObserver();
  stats.source_value_14 = observer->camera_start_error();
  stats.source_value_15 = observer->camera_startup_cost();
  stats.source_value_16 = observer->camera_stall_count();
  stats.source_value_17 = observer->encoder_error();
  stats.source_value_18 = observer->hw_encoder_stall_count();
  return stats;
}

void LocalVideoStream::RestartCaptureEncoder(::vexa::StreamType type,
                                             const EncodeParams& params) {
  Producer capture = CaptureProducer();
  // Acts on the big stream, and only while the capture producer is the active one. Otherwise its
  // encoder was stopped in favour of a still producer, and starting it here would run an encoder
  // that does not feed the room.
  if (type != ::vexa::kStreamTypeBigVideo || !capture ||
      active_producer() != capture) {
    return;
  }
  const video::VideoStreamType big =
      ToVideoStreamType(::vexa::kStreamTypeBigVideo);
  capture->StopEncode(big);
  // The bitrate is the one field carried into the restart, converted from bits to units of 1024:
  // 1024000 becomes 1000. Without a bitrate the encoder starts with an empty parameter set.
  EncodeParams restart;
  if (params.bitrate)
    restart.bitrate = *params.bitrate / 1024;
  capture->StartEncode(big, restart);
}

void LocalVideoStream::SetCaptureEncoderStrategy(::vexa::StreamType type,
                                                 int strategy) {
  Producer capture = CaptureProducer();
  if (type != ::vexa::kStreamTypeBigVideo || !capture ||
      active_producer() != capture) {
    return;
  }
  const video::VideoStreamType big =
      ToVideoStreamType(::vexa::kStreamTypeBigVideo);
  // 0 forces hardware and 1 forces software; any other value leaves the current strategy as it is.
  if (strategy == 0)
    capture->SetEncoderStrategy(big, video::kEncoderStrategyForceHardware);
  else if (strategy == 1)
    capture->SetEncoderStrategy(big, video::kEncoderStrategyForceSoftware);
}

// --- encoder settings -------------------------------------------------------

void LocalVideoStream::SetEncodeParams(
    ::vexa::StreamType type,
    const internal::VexaVideoEncParams& app) {
  // Every field of params stays unset unless the app supplied it, so a partial call does not
  // overwrite the settings it leaves out.
  video::EncodeParams params;
  if (app.video_resolution && app.res_mode) {
    const internal::VexaVideoSize size = internal::VexaVideoResolutionToSize(
        *app.video_resolution, *app.res_mode);
    params.width = size.width;
    params.height = size.height;
  }
  // Explicit dimensions come after the preset so that they win, each on its own: a preset of
  // 1280x720 with video_width 960 yields 960x720.
  if (app.video_width)
    params.width = static_cast<int32_t>(*app.video_width);
  if (app.video_height)
    params.height = static_cast<int32_t>(*app.video_height);
  if (app.video_bitrate)
    params.bitrate = static_cast<int32_t>(*app.video_bitrate);
  if (app.gop)
    params.gop = *app.gop;
  if (app.video_fps)
    params.framerate = static_cast<int32_t>(*app.video_fps);
  // The range check guards the cast, because an integer outside 0 to 2 is not accepted as a
  // ResolutionMode here.
  if (app.res_mode && *app.res_mode >= 0 && *app.res_mode <= 2)
    params.resolution_mode = static_cast<video::ResolutionMode>(*app.res_mode);
  if (app.rc_method)
    params.rc_method = *app.rc_method;
  if (app.min_qp)
    params.min_qp = *app.min_qp;
  if (app.max_qp)
    params.max_qp = *app.max_qp;
  if (app.thread_number)
    params.thread_number = *app.thread_number;
  if (app.complexity)
    params.complexity = *app.complexity;
  params.annexb = true;
  {
    mav_base::AutoLock hold(lock_);
    EngineSettings& settings = engine_settings_[type];
    if (params.width)
      settings.width = *params.width;
    if (params.height)
      settings.height = *params.height;
    // The producer gets the app's bitrate unchanged, while engine_settings_ keeps bits: 1500 is
    // stored as 1536000. GetEncodeParams and the channel abilities read the stored form.
    if (app.video_bitrate)
      settings.bitrate = static_cast<int32_t>(*app.video_bitrate * 1024);
    if (app.video_fps)
      settings.fps = static_cast<int32_t>(*app.video_fps);
    if (app.min_video_bitrate)
      settings.min_bitrate =
          static_cast<int32_t>(*app.min_video_bitrate * 1024);
    // Unlike the fields above, this one is overwritten on each call: leaving the option out turns
    // adjustment off.
    adjust_resolution_ = app.enable_adjust_resolution.value_or(0) != 0;
  }
  const video::VideoStreamType encoder = ToVideoStreamType(type);
  // Both producers get the same encoder settings, so switching between them on mute does not bring
  // back older ones.
  if (capture_producer_)
    capture_producer_->SetEncodeParams(encoder, params);
  if (mute_image_producer_)
    mute_image_producer_->SetEncodeParams(encoder, params);
  // Capture is shared by the big and small encoders, so the small stream's frame rate must not
  // change the capture rate.
  if (type != ::vexa::kStreamTypeSmallVideo) {
    video::VideoCaptureParams capture;
    capture.source = capture_source_;
    if (app.video_fps)
      capture.framerate = static_cast<int32_t>(*app.video_fps);
    if (capture_producer_)
      capture_producer_->SetCaptureParams(capture);
    if (mute_image_producer_) {
      // The same struct is reused, so the source is replaced after the capture producer has
      // received the real one. The mute image always comes from the virtual camera.
      capture.source = video::kVideoSourceTypeVirtualCamera;
      mute_image_producer_->SetCaptureParams(capture);
    }
  }
  UpdateNetworkChannelAbility(type);
}

// Builds the base parameters for starting or updating an encoder. It takes lock_ itself, so
// callers such as StartCaptureEncoders call it before they take the lock.
video::EncodeParams LocalVideoStream::CreateEncodeParams(
    video::VideoStreamType type) {
  mav_base::AutoLock hold(lock_);
  const RPSEncodeParam& reference = reference_table_[type];
  bool hevc = false;
  // The low stream never gets HEVC. Other streams use the permission recorded for type_, and a
  // missing entry means no permission.
  if (type != video::kVideoStreamTypeLow) {
    auto own = engine_settings_.find(type_);
    hevc = own != engine_settings_.end() && own->second.enable_hevc;
  }
  video::EncodeParams params;
  // A new encoder numbers its frames and GOPs past the recorded ones, so indices do not repeat
  // after a switch of producer. With frame_index 100 and gop_index 4 recorded, it starts from 120
  // and 5.
  params.base_frame_index = reference.frame_index + 20;
  params.base_gop_index = reference.gop_index + 1;
  params.enables_hevc = hevc;
  params.annexb = true;
  return params;
}

// HEVC needs the consent of both the app and the server; each call sets or clears one of the two
// bits. If the app has agreed and the server then agrees, enable_hevc becomes true, and
// withdrawing either consent makes it false again.
void LocalVideoStream::EnableHevc(bool enable, HevcEnableFlag flag) {
  if (enable)
    hevc_flags_ |= flag;
  else
    hevc_flags_ &= ~static_cast<uint32_t>(flag);
  // The server's answer is written to global storage under its own key, as 2 for allowed and 0 for
  // refused. The app's choice is not stored.
  if (flag == kHevcEnableFlagServer) {
    if (scoped_refptr<PersistStorage> storage = GlobalStorage())
      storage->Put(kHevcByServerStorageKey, enable ? 2u : 0u);
  }
  {
    mav_base::AutoLock hold(lock_);
    engine_settings_[type_].enable_hevc =
        hevc_flags_ == (kHevcEnableFlagApp | kHevcEnableFlagServer);
  }
  const video::VideoStreamType own = ToVideoStreamType(type_);
  // The updated permission must be in engine_settings_ by now, because CreateEncodeParams reads it
  // from there.
  if (capture_producer_)
    capture_producer_->SetEncodeParams(own, CreateEncodeParams(own));
  UpdateNetworkChannelAbility(type_);
}

void LocalVideoStream::SetServerConfig(const ServerVideoConfig& config) {
  if (capture_producer_)
    capture_producer_->SetServerConfig(config);
}

// Queries the ability afresh and replaces the cached value. It does not announce the result to the
// channel, which is left to the caller.
uint32_t LocalVideoStream::ReloadEncodeAbility() {
  const uint32_t ability = video::VideoProducer::GetEncodeAbility();
  {
    mav_base::AutoLock hold(lock_);
    encode_ability_ = ability;
  }
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << ToString()
      << " ReloadEncodeAbility:" << video::EncodeAbilityToString(ability);
  return ability;
}

uint32_t LocalVideoStream::EncodeAbility() {
  {
    mav_base::AutoLock hold(lock_);
    // The lock is released before the reload, which takes lock_ again to store its result.
    if (encode_ability_)
      return *encode_ability_;
  }
  return ReloadEncodeAbility();
}

// Returns 2 when the encoder can do HEVC and the app allows it, otherwise 1. The server's consent
// is not part of this answer, though enable_hevc does require it.
uint32_t LocalVideoStream::GetExpectedCodec() {
  return (EncodeAbility() & video::kEncodeAbilityHevc) &&
                 (hevc_flags_ & kHevcEnableFlagApp)
             ? 2
             : 1;
}

void LocalVideoStream::OnEncodeAbilityChanged(
    const video::VideoProducer* producer,
    uint32_t ability) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << ToString()
      << " OnEncodeAbilityChanged:" << video::EncodeAbilityToString(ability);
  {
    mav_base::AutoLock hold(lock_);
    encode_ability_ = ability;
  }
  // The channel advertises codecs from the cached ability, so the cache has to be updated before
  // this call.
  UpdateNetworkChannelAbility(type_);
}

void LocalVideoStream::OnDecidedEncodeParams(
    const video::VideoProducer* producer,
    video::VideoStreamType type,
    const video::EncodeParams& decided) {
  // Decisions of the still producers are ignored, so that a mute image or black frames do not
  // overwrite the settings recorded for the camera or screen.
  if (producer != CaptureProducer().get())
    return;
  const ::vexa::StreamType engine_type = EngineTypeOf(type);
  {
    mav_base::AutoLock hold(lock_);
    EngineSettings& settings = engine_settings_[engine_type];
    // Only the fields the encoder decided are replaced. The bitrate is converted back to bits, so
    // a decided 800 is stored as 819200, the same unit SetEncodeParams uses.
    if (decided.width)
      settings.width = *decided.width;
    if (decided.height)
      settings.height = *decided.height;
    if (decided.framerate)
      settings.fps = *decided.framerate;
    if (decided.bitrate)
      settings.bitrate = *decided.bitrate * 1024;
  }
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << ToString() << " OnDecidedEncodeParams:" << decided.ToString();
  UpdateNetworkChannelAbility(engine_type);
}

// Tells the channel of this type what the stream can send. Channel and settings are copied under
// lock_, and the rest runs after it is released, since EncodeAbility takes lock_ itself. With no
// channel for the type, nothing happens.
void LocalVideoStream::UpdateNetworkChannelAbility(::vexa::StreamType type) {
  scoped_refptr<::vexa::LocalChannel> channel;
  EngineSettings settings;
  bool adjust_resolution = false;
  {
    mav_base::AutoLock hold(lock_);
    adjust_resolution = adjust_resolution_;
    auto found = channels_.find(type);
    if (found == channels_.end() || !found->second)
      return;
    channel = found->second;
    // Black frames have settings of their own, so the channel is told about those and not about
    // the camera's size and bitrate.
    if (active_producer_ && active_producer_ == black_frame_producer_) {
      settings = black_frame_settings_;
    } else {
      auto own = engine_settings_.find(type);
      if (own == engine_settings_.end()) {
        LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__,
                   false, this)
                .stream()
            << ToString()
            << " encode params doesn't contain stream type:" << type;
        return;
      }
      settings = own->second;
    }
  }
  ::vexa::VideoAbilityOptions options;
  ::vexa::internal::VideoSettings video_settings;
  video_settings.stream_type = type;
  video_settings.encode_bitrate = static_cast<uint32_t>(settings.bitrate);
  video_settings.min_bitrate = static_cast<uint32_t>(settings.min_bitrate);
  video_settings.frame_rate = static_cast<uint32_t>(settings.fps);
  video_settings.width = static_cast<uint32_t>(settings.width);
  video_settings.height = static_cast<uint32_t>(settings.height);
  options.video_settings = video_settings;
  if (adjust_resolution)
    options.adjust_res = 1;
  // A bit mask: bit 0 is always set and 4 is added when the encoder can do HEVC, giving 1 or 5.
  // The expected codec below is a plain number, 1 or 2, and not a mask.
  options.support_codec =
      1u | ((EncodeAbility() & video::kEncodeAbilityHevc) ? 4u : 0u);
  options.expect_codec = GetExpectedCodec();
  channel->SetAbilityOptions(options);
}

}  // namespace vexa
}  // namespace mavel
