/*
 * Runs one local video stream between its producers, the engine's channels and the app. Control
 * calls change flags, producers or listeners and then usually call UpdateState, while producer
 * events come back to be logged, posted to the runner for the engine and dispatched to the client.
 * Encoded frames take a direct path: a copy to each listener, then the frame itself to the
 * channel. `lock_` covers the channel, settings and codec records, `listeners_lock_` the listener
 * table. The engine is a weak pointer, so posted tasks test it on the runner before use. One
 * observer shared by all streams gathers camera and encoder trouble.
 */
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

namespace {

using local_video_stream_internal::EngineTypeOf;
using local_video_stream_internal::GlobalStorage;
using local_video_stream_internal::kPublishEvent;

constexpr uint32_t kCaptureStartKeyPath = 30003;
constexpr uint32_t kCaptureResultKeyPath = 30011;
constexpr uint32_t kAbnormalKeyPath = 39001;
// Sent while the payload type is 0, which therefore means "not chosen" and cannot itself be sent.
constexpr int32_t kDefaultSeiPayloadType = 243;
constexpr int32_t kEncoderChangedWarning = 1104;
// Black frames need little: a still picture.
constexpr int32_t kBlackFrameKbps = 100;

// Takes engine stream types, not API ones; the result is log text only.
const char* EngineTypeName(int32_t type) {
  switch (type) {
    case 1:
      return "Audio";
    case 2:
      return "BigStream";
    case 3:
      return "SmallStream";
    case 4:
      return "CustomData";
    case 7:
      return "SubStream";
    default:
      return "Unknown";
  }
}

using CaptureStartedCallback =
    std::function<void(int32_t, const std::string&, int32_t, int32_t)>;
using CaptureStuckCallback = std::function<void(int32_t, const std::string&)>;
using EncoderErrorCallback = std::function<void(int32_t, int32_t)>;
using EncoderStuckCallback = std::function<void(int32_t)>;

// Keeps `value` when `slot` has kept nothing yet.
void KeepFirst(std::atomic<int32_t>& slot, int32_t value) {
  // The exchange succeeds only while the slot holds 0, so a later or concurrent report cannot
  // replace the first: 7 followed by 9 leaves 7. A value of 0 counts as nothing kept.
  int32_t expected = 0;
  slot.compare_exchange_strong(expected, value);
}

// The mute image as the still-image source takes it.
class MuteStillImage : public video::VideoStillImage {
 public:
  // Holds its own handle to the image, so the image lasts as long as the capture parameters that
  // carry it.
  explicit MuteStillImage(LocalVideoStream::ImageHandle image)
      : image_(std::move(image)) {}
  // Empty at either level: no handle at all, or a handle that wraps no image.
  bool IsEmpty() const override { return !image_ || !image_->get(); }

 private:
  LocalVideoStream::ImageHandle image_;
};

}  // namespace

// --- VideoProducerObserver --------------------------------------------------

LocalVideoStream::VideoProducerObserver::VideoProducerObserver(
    scoped_refptr<OnlineLogger> logger)
    : logger_(std::move(logger)) {}

void LocalVideoStream::VideoProducerObserver::ObserveNotifications() {
  // Works only once a shared_ptr owns the observer, which is why the subscriptions are made here
  // and not in the constructor.
  std::shared_ptr<VideoProducerObserver> self = shared_from_this();
  std::weak_ptr<void> owner = self;
  core::SubscribeEvent(
      core::NotificationId::kCameraStarted, std::string(),
      core::Location(__FILE__, __LINE__), owner,
      CaptureStartedCallback([self](int32_t source, const std::string& id,
                                    int32_t code, int32_t cost) {
        self->OnNotifyVideoCaptureStarted(source, id, code, cost);
      }));
  core::SubscribeEvent(
      core::NotificationId::kCameraStuck, std::string(),
      core::Location(__FILE__, __LINE__), owner,
      CaptureStuckCallback([self](int32_t source, const std::string& id) {
        self->OnNotifyVideoCaptureStucked(source, id);
      }));
  core::SubscribeEvent(core::NotificationId::kVideoEncoderError, std::string(),
                       core::Location(__FILE__, __LINE__), owner,
                       EncoderErrorCallback([self](int32_t type, int32_t code) {
                         self->OnNotifyEncoderError(type, code);
                       }));
  core::SubscribeEvent(core::NotificationId::kVideoEncoderEvent, std::string(),
                       core::Location(__FILE__, __LINE__), owner,
                       EncoderStuckCallback([self](int32_t type) {
                         self->OnNotifyHwEncoderStucked(type);
                       }));
}

void LocalVideoStream::VideoProducerObserver::OnNotifyVideoCaptureStarted(
    int32_t source_type,
    const std::string& source_id,
    int32_t code,
    int32_t cost) {
  // Starts of other sources, such as the screen, are not recorded.
  if (source_type != video::kVideoSourceTypeCamera)
    return;
  // A start fills one slot or the other. A failure followed by a successful retry fills both: the
  // error code of the first and the cost of the second.
  if (code != 0)
    KeepFirst(camera_start_error_, code);
  else
    KeepFirst(camera_startup_cost_, cost);
}

void LocalVideoStream::VideoProducerObserver::OnNotifyVideoCaptureStucked(
    int32_t source_type,
    const std::string& source_id) {
  // Unlike the start results, stalls are counted each time and not just kept once.
  if (source_type == video::kVideoSourceTypeCamera)
    ++camera_stall_count_;
}

void LocalVideoStream::VideoProducerObserver::OnNotifyEncoderError(
    int32_t stream_type,
    int32_t code) {
  // One slot serves all stream types, so it holds the first error of whichever encoder failed
  // first.
  KeepFirst(encoder_error_, code);
}

void LocalVideoStream::VideoProducerObserver::OnNotifyHwEncoderStucked(
    int32_t stream_type) {
  ++hw_encoder_stall_count_;
  LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
             true, this)
          .stream()
      << "vexa_api: OnNotifyHwEncoderStucked [msg:encoder thread stuck|os:"
      << "Linux|video stream type:"
      << video::VideoStreamTypeToString(
             static_cast<video::VideoStreamType>(stream_type))
      << "]";
}

// static
std::shared_ptr<LocalVideoStream::VideoProducerObserver>
LocalVideoStream::GetVideoProducerObserver(scoped_refptr<OnlineLogger> logger) {
  // A function-local static is initialised once even when threads race here. The logger of the
  // first caller is the one kept; those of later callers are ignored.
  static std::shared_ptr<VideoProducerObserver> observer = [&] {
    auto made = std::make_shared<VideoProducerObserver>(std::move(logger));
    // The queued task owns a reference of its own, so the observer exists when the task runs.
    // Notifications sent before that are not counted.
    std::shared_ptr<VideoProducerObserver> keep = made;
    // The subscriptions are filed on the main queue, where broadcasts of the
    // capture side are made from.
    core::GetMainQueue()->RunAsync(FROM_HERE, std::function<void()>([keep] {
                                     keep->ObserveNotifications();
                                   }));
    return made;
  }();
  return observer;
}

// --- construction and set-up ------------------------------------------------

// static
std::shared_ptr<LocalVideoStream> LocalVideoStream::Create(
    internal::VexaVideoStreamType type,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<PlatformDispatcher> dispatcher,
    std::shared_ptr<PipelineClientWrapper> client,
    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  // The stream has to live in a shared_ptr: NewProducer, CreateVideoChannel and the posted tasks
  // all take pointers from it. That does not work inside the constructor, so producers and
  // channels are made by later calls.
  return std::make_shared<LocalVideoStream>(
      type, std::move(logger), std::move(dispatcher), std::move(client),
      std::move(dashboard), std::move(runner));
}

LocalVideoStream::LocalVideoStream(
    internal::VexaVideoStreamType type,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<PlatformDispatcher> dispatcher,
    std::shared_ptr<PipelineClientWrapper> client,
    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : type_(TransferVexaVideoStreamType(type)),
      api_type_(type),
      logger_(std::move(logger)),
      dispatcher_(std::move(dispatcher)),
      client_(std::move(client)),
      dashboard_(std::move(dashboard)),
      runner_(std::move(runner)) {
  // The server flag is the starting value; a stored value replaces the whole set of flags, and a
  // stored 0 counts as a value.
  uint32_t flags = kHevcEnableFlagServer;
  if (scoped_refptr<PersistStorage> storage = GlobalStorage()) {
    if (mav_base::Optional<uint32_t> stored =
            storage->GetUint32(kHevcByServerStorageKey)) {
      flags = *stored;
    }
  }
  hevc_flags_ = flags;
  // Called for its effect: the first stream to be built creates the shared observer and queues its
  // subscriptions.
  GetVideoProducerObserver(logger_);
}

LocalVideoStream::~LocalVideoStream() = default;

LocalVideoStream::Producer LocalVideoStream::NewProducer() {
  // Carries the choice last made by CreateVideoProducer, so mute-image and black-frame producers
  // made afterwards are of the same kind as the capture producer.
  video::ProducerExtraParams extra;
  extra.uses_new_producer = uses_new_producer_;
  return video::ScopedVideoProducer::Create(shared_from_this(), &extra);
}

void LocalVideoStream::CreateVideoProducer(internal::VexaVideoStreamType type,
                                           bool uses_new_producer) {
  uses_new_producer_ = uses_new_producer;
  // Built before `lock_` is taken, so producer construction does not run under the lock.
  Producer producer = NewProducer();
  mav_base::AutoLock hold(lock_);
  capture_producer_ = std::move(producer);
}

void LocalVideoStream::SetNetworkEngine(
    mav_base::WeakPtr<::vexa::Engine> engine) {
  // Has to be set before the channels are made, because CreateVideoChannel returns at once without
  // an engine.
  engine_ = std::move(engine);
  CreateVideoChannel(type_);
  // The big stream also encodes the small one, so it owns a second channel for it.
  if (type_ == ::vexa::kStreamTypeBigVideo)
    CreateVideoChannel(::vexa::kStreamTypeSmallVideo);
}

void LocalVideoStream::CreateVideoChannel(::vexa::StreamType type) {
  // Without an engine the channel table is left as it was.
  if (!engine_)
    return;
  // The channel gets a weak pointer to the stream. The stream holds the channel, so a strong one
  // would keep both alive for good.
  scoped_refptr<::vexa::LocalChannel> channel =
      engine_->CreateVideoChannel(weak_from_this(), type);
  {
    mav_base::AutoLock hold(lock_);
    channels_[type] = std::move(channel);
  }
  UpdateNetworkChannelAbility(type);
}

void LocalVideoStream::SetVideoDataClient(
    std::weak_ptr<VideoDataClient> client) {
  mav_base::AutoLock hold(lock_);
  video_data_client_ = std::move(client);
}

std::shared_ptr<VideoDataClient> LocalVideoStream::LiveVideoDataClient() const {
  // The lock covers only the promotion to a shared pointer. The caller then uses the client with
  // the lock released, so the client may call SetVideoDataClient from its callback, and the
  // pointer keeps it alive meanwhile.
  mav_base::AutoLock hold(lock_);
  return video_data_client_.lock();
}

void LocalVideoStream::SetCaptureInfo(
    mav_base::Optional<video::VideoSourceType> source,
    Producer producer) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << "vexa_api: SetCaptureInfo [source_type:"
      << (source ? video::VideoSourceTypeToString(*source) : "None")
      << "|producer:" << producer.get() << "]";
  {
    mav_base::AutoLock hold(lock_);
    capture_producer_ = std::move(producer);
  }
  // Without a source the recorded one stays, so the producer can be swapped without the capture
  // seeming to have stopped.
  if (source)
    capture_source_ = *source;
  // The producer was made by the caller, so it is pointed at this stream here for its events to
  // arrive.
  if (capture_producer_)
    capture_producer_->SetClient(shared_from_this());
  UpdateState();
}

std::string LocalVideoStream::ToString() const {
  return logger_ ? logger_->ToString() : std::string();
}

// --- capture and publishing -------------------------------------------------

void LocalVideoStream::StartCapture(const video::VideoCaptureParams& params) {
  // A paused capture passes this test: starting it again clears the pause and hands the new
  // parameters to the producer.
  if (IsCapturing() && !capture_paused_) {
    Warn("Capture is running, type: " + std::to_string(capture_source_));
    return;
  }
  // Recorded before the producer starts, so its time precedes the result that OnCaptureFirstFrame
  // or OnError posts.
  if (engine_) {
    engine_->AddKeyPathPoint(::vexa::KeyPathPoint(
        kCaptureStartKeyPath,
        static_cast<uint64_t>(mav_base::TimeTicks::NowMs())));
  }
  capture_paused_ = false;
  capture_source_ = static_cast<video::VideoSourceType>(params.source);
  if (capture_producer_)
    capture_producer_->StartCapture(params);
  // StopCapture reports the same event with 3 in place of 2.
  if (engine_)
    AddMonitorEvent(kPublishEvent, 2, type_);
  UpdateState();
}

void LocalVideoStream::StopCapture(video::VideoSourceType source) {
  // A stop for a source that is not the current one is ignored: while the screen is captured,
  // StopCapture(camera) changes nothing.
  if (source != capture_source_)
    return;
  capture_paused_ = false;
  // From here a repeated stop for the same source ends at the test above, and StartCapture may
  // choose any source.
  capture_source_ = video::kVideoSourceTypeNone;
  if (capture_producer_)
    capture_producer_->StopCapture();
  if (engine_)
    AddMonitorEvent(kPublishEvent, 3, type_);
  UpdateState();
}

void LocalVideoStream::StopCapture() {
  // Passing the current source makes the test in the other overload succeed, so this form reaches
  // the producer even when nothing is being captured.
  StopCapture(capture_source_);
}

void LocalVideoStream::Warn(const std::string& text) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
             false, this)
          .stream()
      << ToString() << " " << text;
}

void LocalVideoStream::PauseCapture() {
  // Pausing needs a capture, since the source stays recorded throughout the pause and a later
  // StopCapture has to match it.
  if (!IsCapturing()) {
    Warn("Capture is empty.");
    return;
  }
  // A second pause only warns, so this method does not pass the producer two pauses in a row.
  if (capture_paused_) {
    Warn("Capture is paused, type: " + std::to_string(capture_source_));
    return;
  }
  capture_paused_ = true;
  if (capture_producer_)
    capture_producer_->PauseCapture();
}

void LocalVideoStream::ResumeCapture() {
  if (!IsCapturing()) {
    Warn("Capture is empty.");
    return;
  }
  // The flag may also have been set by OnScreenPaused, so a screen capture that the producer
  // paused can be resumed from here.
  if (!capture_paused_) {
    Warn("Capture is running, type: " + std::to_string(capture_source_));
    return;
  }
  capture_paused_ = false;
  if (capture_producer_)
    capture_producer_->ResumeCapture();
}

void LocalVideoStream::EnablePublish(bool enable) {
  // An unchanged value returns early and saves a state update; Mute and EnableSmallVideoStream do
  // the same.
  if (publishing_ == enable)
    return;
  publishing_ = enable;
  UpdateState();
}

void LocalVideoStream::Mute(bool mute) {
  if (muted_ == mute)
    return;
  // Only the flag changes; the capture source stays recorded, so unmuting needs no new
  // StartCapture.
  muted_ = mute;
  UpdateState();
}

void LocalVideoStream::EnableSmallVideoStream(bool enable) {
  if (small_stream_ == enable)
    return;
  small_stream_ = enable;
  UpdateState();
}

video::ReferenceStrategy LocalVideoStream::StillReferenceStrategy() const {
  // Takes no lock: the callers in this file already hold `lock_`, which guards the settings.
  auto found = engine_settings_.find(type_);
  if (found == engine_settings_.end())
    return video::kReferenceStrategyGop;
  // Tested first, so an unlimited GOP wins when SVC is enabled as well. An unset value counts as
  // false, and a stream without settings uses the plain GOP strategy.
  if (found->second.unlimited_gop.value_or(false))
    return video::kReferenceStrategyUnlimitedGop;
  if (found->second.enable_svc)
    return video::kReferenceStrategySvc;
  return video::kReferenceStrategyGop;
}

void LocalVideoStream::SetVideoMuteImage(ImageHandle image, uint32_t fps) {
  // A missing or empty image removes the mute picture instead of setting one.
  if (!image || !image->get()) {
    mute_image_producer_ = nullptr;
    UpdateState();
    return;
  }
  video::VideoCaptureParams capture;
  capture.source = video::kVideoSourceTypeVirtualCamera;
  // The picture does not move, so a low rate will do: 15 becomes 10, 7 stays 7 and 0 becomes 5.
  capture.framerate = std::clamp(static_cast<int32_t>(fps), 5, 10);
  capture.image = std::make_shared<MuteStillImage>(image);
  Producer producer = NewProducer();
  producer->SetCaptureParams(capture);

  video::EncodeParams params;
  {
    mav_base::AutoLock hold(lock_);
    auto found = engine_settings_.find(type_);
    // Only positive settings are copied; for the rest, and for a stream with no entry yet, the
    // defaults of EncodeParams stand.
    if (found != engine_settings_.end()) {
      const EngineSettings& own = found->second;
      if (own.width > 0)
        params.width = own.width;
      if (own.height > 0)
        params.height = own.height;
      // This is the encoder's rate, set apart from the 5 to 10 fps at which the picture is
      // captured.
      if (own.fps > 0)
        params.framerate = own.fps;
      // Engine settings count in units 1024 times smaller than the encoder's, so 819200 becomes
      // 800. The integer division drops any remainder.
      if (own.bitrate > 0)
        params.bitrate = own.bitrate / 1024;
    }
    params.reference_strategy = StillReferenceStrategy();
  }
  producer->SetEncodeParams(static_cast<video::VideoStreamType>(api_type_),
                            params);
  // The earlier producer goes without a stop call: the new one takes over
  // its place in the next state update.
  mute_image_producer_ = std::move(producer);
  UpdateState();
}

void LocalVideoStream::EnableBlackFrame(video::VideoCaptureParams params,
                                        bool enable) {
  // The producer is stopped before its pointer is dropped, and the stop runs outside `lock_`.
  // Disabling when there is no producer just updates the state.
  if (!enable) {
    if (black_frame_producer_)
      StopStillProducer(black_frame_producer_);
    {
      mav_base::AutoLock hold(lock_);
      black_frame_producer_ = nullptr;
    }
    UpdateState();
    return;
  }
  // A repeated enable keeps the existing producer and its encoder settings and only sends the new
  // capture parameters further down. Other encoder settings need a disable first.
  if (!black_frame_producer_) {
    Producer producer = NewProducer();
    video::EncodeParams encode;
    {
      mav_base::AutoLock hold(lock_);
      EngineSettings recorded;
      auto found = engine_settings_.find(type_);
      // A rate known to the engine overrides the caller's in `params` too, so capture and encoder
      // agree: with 15 in the settings and 5 asked for, both run at 15. `params` is a copy, so the
      // caller does not see the change.
      if (found != engine_settings_.end() && found->second.fps > 0) {
        encode.framerate = found->second.fps;
        params.framerate = found->second.fps;
        recorded.fps = found->second.fps;
      }
      encode.reference_strategy = StillReferenceStrategy();
      // The size is taken only when both sides are positive; 1280x0 leaves the encoder's default
      // size and records none.
      if (params.width.value_or(0) > 0 && params.height.value_or(0) > 0) {
        encode.width = *params.width;
        encode.height = *params.height;
        recorded.width = *params.width;
        recorded.height = *params.height;
      }
      // The same rate goes down twice in different units: 100 for the encoder and 102400 for the
      // engine-side record, the inverse of the division in SetVideoMuteImage.
      encode.bitrate = kBlackFrameKbps;
      recorded.bitrate = kBlackFrameKbps * 1024;
      black_frame_settings_ = recorded;
    }
    producer->SetEncodeParams(static_cast<video::VideoStreamType>(api_type_),
                              encode);
    // Taken a second time because the block above released the lock before calling into the
    // producer.
    mav_base::AutoLock hold(lock_);
    black_frame_producer_ = std::move(producer);
  }
  // Reached on each enable, so a new producer gets its capture parameters here as well.
  black_frame_producer_->SetCaptureParams(params);
  UpdateState();
}

void LocalVideoStream::SetVideoEncoderRotation(video::VideoRotation rotation) {
  if (capture_producer_)
    capture_producer_->SetEncodeRotation(rotation);
  if (mute_image_producer_)
    mute_image_producer_->SetEncodeRotation(rotation);
}

void LocalVideoStream::SendSEIMsg(const CopyOnWriteBuffer& payload,
                                  int32_t repeat_count) {
  // The message is dropped, not queued, when there is neither a capture nor a black-frame producer
  // to supply frames for it.
  if (!IsCapturing() && !black_frame_producer_)
    return;
  ::vexa::SeiSendOptions options;
  // Stamped once, so the copies sent on different channels carry the same time.
  options.timestamp_ms = PTS::NowMs();
  options.repeat_count = repeat_count;
  mav_base::AutoLock hold(lock_);
  options.payload_type = static_cast<uint32_t>(
      sei_payload_type_ != 0 ? sei_payload_type_ : kDefaultSeiPayloadType);
  // The big stream has a channel for the small one too, so the message goes out on both. An entry
  // may be null when the engine gave no channel.
  for (auto& entry : channels_) {
    if (entry.second)
      entry.second->SendSeiMessage(payload, options);
  }
}

void LocalVideoStream::SetSeiPayloadType(int32_t payload_type) {
  mav_base::AutoLock hold(lock_);
  sei_payload_type_ = payload_type;
}

void LocalVideoStream::AddEncodedVideoFrameCallback(
    internal::VexaVideoStreamType type,
    std::shared_ptr<EncodedVideoFrameCallback> callback) {
  {
    mav_base::AutoLock hold(listeners_lock_);
    // The set holds weak pointers: the caller has to keep the listener alive, and adding the same
    // one twice still gives it each frame once.
    listeners_[type].insert(callback);
  }
  UpdateState();
  // Asked for only after the listener is in the set; otherwise the key frame could pass before it
  // was registered, leaving it with frames it cannot decode yet.
  if (capture_producer_)
    capture_producer_->RequestKeyFrame(ToVideoStreamType(type));
}

void LocalVideoStream::RemoveEncodedVideoFrameCallback(
    internal::VexaVideoStreamType type,
    std::shared_ptr<EncodedVideoFrameCallback> callback) {
  {
    mav_base::AutoLock hold(listeners_lock_);
    auto found = listeners_.find(type);
    // Nothing was registered for this type, so there is no state to update.
    if (found == listeners_.end())
      return;
    found->second.erase(callback);
    // An empty set is removed, so the table does not keep types whose listeners have all been
    // taken out.
    if (found->second.empty())
      listeners_.erase(found);
  }
  UpdateState();
}

// --- reports ----------------------------------------------------------------

void LocalVideoStream::AddMonitorEvent(uint32_t id,
                                       uint32_t first,
                                       ::vexa::StreamType type) {
  // Calls the engine directly, so it is for control methods on the runner; producer callbacks use
  // PostMonitorEvent.
  if (!engine_)
    return;
  engine_->AddMonitorEvent(
      CreateEventReport(id, std::string(), first, mav_base::nullopt, type));
}

void LocalVideoStream::PostMonitorEvent(uint32_t id, uint32_t first) {
  ::vexa::EventReport report =
      CreateEventReport(id, std::string(), first, mav_base::nullopt, type_);
  // The engine pointer is bound untested and checked inside the task, because the engine may go
  // away between posting and running.
  runner_->PostTask(FROM_HERE, mav_base::BindOnce(
                                   [](mav_base::WeakPtr<::vexa::Engine> engine,
                                      ::vexa::EventReport report) {
                                     if (engine)
                                       engine->AddMonitorEvent(report);
                                   },
                                   engine_, std::move(report)));
}

// The time is taken on the calling thread before posting, so a busy runner delays the report but
// does not shift its timestamp.
void LocalVideoStream::PostKeyPathPoint(uint32_t event, int64_t code) {
  ::vexa::KeyPathPoint point(
      event, code, static_cast<uint64_t>(mav_base::TimeTicks::NowMs()));
  runner_->PostTask(FROM_HERE, mav_base::BindOnce(
                                   [](mav_base::WeakPtr<::vexa::Engine> engine,
                                      ::vexa::KeyPathPoint point) {
                                     if (engine)
                                       engine->AddKeyPathPoint(point);
                                   },
                                   engine_, std::move(point)));
}

void LocalVideoStream::LogEvent(const char* name,
                                int level,
                                bool online,
                                const std::string& text,
                                ::vexa::StreamType dashboard_type) {
  // `name` stands in for __func__, so the log shows the callback and not this helper. The line
  // names the stream's own type, while `dashboard_type` may differ: OnEncoderTypeChanged passes
  // the type of the encoder that changed.
  LogMessage(__FILE__, __LINE__, static_cast<LogMessageLevel>(level), logger_,
             name, online, this)
          .stream()
      << "vexa_api: " << ToString() << " [stream_type:" << EngineTypeName(type_)
      << "|msg:" << text << "]";
  if (dashboard_) {
    dashboard_->AppendDashboardLog(dashboard_->GetDashboardLocalUser(),
                                   dashboard_type, text);
  }
}

void LocalVideoStream::Dispatch(
    mav_base::OnceCallback<void(PipelineClientWrapper*)> call) {
  // Without a dispatcher or a client the call is dropped.
  if (!dispatcher_ || !client_)
    return;
  // The bound shared pointer keeps the client alive until the call has run, even if this stream is
  // gone by then. Callers bind their arguments by value for the same reason.
  dispatcher_->DispatchAsync(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> client,
             mav_base::OnceCallback<void(PipelineClientWrapper*)> call) {
            std::move(call).Run(client.get());
          },
          client_, std::move(call)));
}

// --- producer events --------------------------------------------------------

void LocalVideoStream::OnError(const video::VideoProducer* producer,
                               int32_t code,
                               const EventMsg& msg) {
  LogEvent("OnError", kLogMessageLevelError, true,
           "code:" + std::to_string(code) + "|msg:" + msg.ToString(), type_);
  // -1314 passes this test and the next, giving two monitor events and a key path point; -1301
  // gives one event and the point. Other codes are only logged and passed to the client.
  if (code == -1314)
    PostMonitorEvent(2002, 5);
  if (code == -1316 || code == -1315 || code == -1314 || code == -1301) {
    PostMonitorEvent(4002, 0);
    PostKeyPathPoint(kCaptureResultKeyPath, code);
  }
  Dispatch(mav_base::BindOnce(
      [](int32_t code, std::string text, PipelineClientWrapper* client) {
        client->OnError(static_cast<PipelineClientWrapper::ZyMavelError>(code),
                        text);
      },
      code, msg.ToString()));
}

void LocalVideoStream::OnWarning(const video::VideoProducer* producer,
                                 int32_t code,
                                 const EventMsg& msg) {
  // The filter applies to the log alone; the client is told of the warning either way.
  if (video::IsNeedReportWarningEvent(code)) {
    LogEvent("OnWarning", kLogMessageLevelWarning, true,
             "code:" + std::to_string(code) + "|msg:" + msg.ToString(), type_);
  }
  if (code == 1103 || code == 1109)
    PostKeyPathPoint(kAbnormalKeyPath, code);
  mav_base::Value extra(mav_base::Value::Type::DICTIONARY);
  // Copied out under the lock so that the rest of the method runs without it.
  mav_base::Optional<int32_t> codec;
  {
    mav_base::AutoLock hold(lock_);
    codec = current_codec_;
  }
  // The client reads the codec from "type": 1 for H.265, 0 for anything else. The key is missing
  // until an encoder has been reported.
  if (code == kEncoderChangedWarning && codec)
    extra.SetIntKey("type", *codec == video::kVideoCodecH265 ? 1 : 0);
  Dispatch(mav_base::BindOnce(
      [](int32_t code, std::string text, mav_base::Value extra,
         PipelineClientWrapper* client) {
        client->OnWarning(
            static_cast<PipelineClientWrapper::ZyMavelWarning>(code), text,
            extra);
      },
      code, msg.ToString(), std::move(extra)));
}

void LocalVideoStream::OnCaptureFirstFrame(const video::VideoProducer* producer,
                                           const EventMsg& msg) {
  LogEvent("OnVideoCaptureFirstFrame", kLogMessageLevelInfo, true,
           msg.ToString(), type_);
  // Uses the key path on which OnError posts its failure codes; 0 marks success.
  PostKeyPathPoint(kCaptureResultKeyPath, 0);
  Dispatch(mav_base::BindOnce(
      [](internal::VexaVideoStreamType type, PipelineClientWrapper* client) {
        client->OnCaptureFirstLocalVideoFrame(type);
      },
      api_type_));
}

void LocalVideoStream::OnCameraStarted(const video::VideoProducer* producer,
                                       const EventMsg& msg) {
  LogEvent("OnCameraStarted", kLogMessageLevelInfo, true, msg.ToString(),
           type_);
  PostMonitorEvent(4001, 0);
  Dispatch(mav_base::BindOnce(
      [](PipelineClientWrapper* client) { client->OnCameraDidReady(); }));
}

void LocalVideoStream::OnCameraDeviceStateChanged(
    const video::VideoProducer* producer,
    const std::string& device_id,
    bool connected,
    const EventMsg& msg) {
  LogEvent("OnCameraDeviceStateChanged", kLogMessageLevelInfo, true,
           msg.ToString(), type_);
  Dispatch(mav_base::BindOnce(
      [](std::string id, int state, PipelineClientWrapper* client) {
        client->OnCameraDeviceStateChanged(id, state);
      },
      device_id, connected ? 1 : 0));
}

void LocalVideoStream::OnCameraInterrupted(const video::VideoProducer* producer,
                                           int32_t reason,
                                           const EventMsg& msg) {
  LogEvent("OnCameraInterrupted", kLogMessageLevelInfo, true, msg.ToString(),
           type_);
  PostMonitorEvent(2003, 3);
  // The flag and the state update belong on the runner, so the change is posted. The bound pointer
  // keeps the stream alive until then, and without an engine the flag is left alone.
  runner_->PostTask(FROM_HERE, mav_base::BindOnce(
                                   [](mav_base::WeakPtr<::vexa::Engine> engine,
                                      std::shared_ptr<LocalVideoStream> self) {
                                     if (!engine)
                                       return;
                                     self->camera_interrupted_ = true;
                                     self->UpdateState();
                                   },
                                   engine_, shared_from_this()));
}

void LocalVideoStream::OnCameraInterruptionEnd(
    const video::VideoProducer* producer,
    const EventMsg& msg) {
  LogEvent("OnCameraInterrupted", kLogMessageLevelInfo, true, msg.ToString(),
           type_);
  PostMonitorEvent(2003, 0);
  runner_->PostTask(FROM_HERE, mav_base::BindOnce(
                                   [](mav_base::WeakPtr<::vexa::Engine> engine,
                                      std::shared_ptr<LocalVideoStream> self) {
                                     // An end with no recorded interruption changes nothing. Both
                                     // tasks go to the same sequenced runner, so an interruption
                                     // and its end are handled in the order they were posted.
                                     if (!engine || !self->camera_interrupted_)
                                       return;
                                     self->camera_interrupted_ = false;
                                     self->UpdateState();
                                   },
                                   engine_, shared_from_this()));
}

void LocalVideoStream::OnScreenStarted(const video::VideoProducer* producer,
                                       const EventMsg& msg) {
  LogEvent("OnScreenStarted", kLogMessageLevelInfo, true, msg.ToString(),
           type_);
  Dispatch(mav_base::BindOnce(
      [](PipelineClientWrapper* client) { client->OnScreenCaptureStarted(); }));
}

void LocalVideoStream::OnScreenStopped(const video::VideoProducer* producer,
                                       int32_t reason,
                                       const EventMsg& msg) {
  LogEvent("OnScreenStopped", kLogMessageLevelInfo, true, msg.ToString(),
           type_);
  // For a reason above 0 the stream stops its own capture, on the runner. That clears the recorded
  // source, without which the next StartCapture would be refused as already running. The client
  // gets the reason in either case.
  if (reason > 0) {
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce(
                          [](mav_base::WeakPtr<::vexa::Engine> engine,
                             std::shared_ptr<LocalVideoStream> self) {
                            if (engine)
                              self->StopCapture();
                          },
                          engine_, shared_from_this()));
  }
  Dispatch(mav_base::BindOnce(
      [](int32_t reason, PipelineClientWrapper* client) {
        client->OnScreenCaptureStopped(reason);
      },
      reason));
}

void LocalVideoStream::OnScreenPaused(const video::VideoProducer* producer,
                                      int32_t reason,
                                      const EventMsg& msg) {
  LogEvent("OnScreenPaused", kLogMessageLevelInfo, true, msg.ToString(), type_);
  // The producer has already paused, so only the flag follows. With it set, ResumeCapture and
  // StartCapture are accepted.
  capture_paused_ = true;
  Dispatch(mav_base::BindOnce(
      [](int32_t reason, PipelineClientWrapper* client) {
        client->OnScreenCapturePaused(reason);
      },
      reason));
}

void LocalVideoStream::OnScreenResumed(const video::VideoProducer* producer,
                                       int32_t reason,
                                       const EventMsg& msg) {
  LogEvent("OnScreenResumed", kLogMessageLevelInfo, true, msg.ToString(),
           type_);
  capture_paused_ = false;
  Dispatch(mav_base::BindOnce(
      [](int32_t reason, PipelineClientWrapper* client) {
        client->OnScreenCaptureResumed(reason);
      },
      reason));
}

void LocalVideoStream::OnScreenCovered(const video::VideoProducer* producer,
                                       const EventMsg& msg) {
  LogEvent("OnScreenCovered", kLogMessageLevelInfo, false, msg.ToString(),
           type_);
  Dispatch(mav_base::BindOnce(
      [](PipelineClientWrapper* client) { client->OnScreenCaptureCovered(); }));
}

void LocalVideoStream::OnEncoderTypeChanged(
    const video::VideoProducer* producer,
    video::VideoStreamType type,
    const video::EncoderProperty& property,
    const EventMsg& msg) {
  LogEvent("OnEncoderTypeChanged", kLogMessageLevelInfo, false, msg.ToString(),
           EngineTypeOf(type));
  // Two separate facts are reported as 1 or 0: hardware encoder or not, then H.265 or not.
  PostMonitorEvent(4004, video::IsHardwareEncoderType(property.type) ? 1 : 0);
  PostMonitorEvent(4016, property.codec == video::kVideoCodecH265 ? 1 : 0);
  {
    // Stored before the OnWarning call below, which reads the codec for its "type" value. The lock
    // has to be released by then, because OnWarning takes it again.
    mav_base::AutoLock hold(lock_);
    current_codec_ = property.codec;
  }
  // Only the high stream warns, so a change of the small stream's encoder does not send the client
  // a warning of its own.
  if (type == video::kVideoStreamTypeHigh) {
    OnWarning(
        producer, kEncoderChangedWarning,
        EventMsg(video::GetBaseMsgFromWarningCode(kEncoderChangedWarning)));
  }
}

void LocalVideoStream::OnRenderFirstFrame(const video::VideoProducer* producer,
                                          uint32_t width,
                                          uint32_t height,
                                          const EventMsg& msg) {
  LogEvent("OnVideoRenderFirstFrame", kLogMessageLevelInfo, true,
           msg.ToString(), type_);
  Dispatch(mav_base::BindOnce(
      [](internal::VexaVideoStreamType type, uint32_t width, uint32_t height,
         PipelineClientWrapper* client) {
        client->OnFirstVideoFrame(std::string(), type, width, height);
      },
      api_type_, width, height));
}

void LocalVideoStream::OnCustomRenderFrame(
    const video::VideoProducer* producer,
    std::shared_ptr<video::NativePixelFrame> frame) {
  // Runs in place on the producer's thread with no lock held, and the frame is moved on to the
  // client.
  if (std::shared_ptr<VideoDataClient> client = LiveVideoDataClient())
    client->OnRenderVideoFrame(std::string(), api_type_, std::move(frame));
}

std::shared_ptr<video::NativePixelFrame>
LocalVideoStream::OnCustomPreprocessFrame(
    const video::VideoProducer* producer,
    std::shared_ptr<video::NativePixelFrame> input,
    std::shared_ptr<video::NativePixelFrame> output) {
  // Called directly and not through Dispatch, because the producer waits for the returned frame.
  // The result is null when no client is set or it has gone.
  std::shared_ptr<VideoDataClient> client = LiveVideoDataClient();
  if (!client)
    return nullptr;
  return client->OnPreprocessVideoFrame(api_type_, std::move(input),
                                        std::move(output));
}

void LocalVideoStream::OnGLContextDestroy(
    const video::VideoProducer* producer) {
  // Also called in place, so the client has been told before the producer's callback returns.
  if (std::shared_ptr<VideoDataClient> client = LiveVideoDataClient())
    client->OnGLContextDestroy();
}

void LocalVideoStream::OnEncodedFrame(
    const video::VideoProducer* producer,
    video::VideoStreamType type,
    std::unique_ptr<video::VideoFrame> frame) {
  {
    // The indexes are read now because the frame is moved away at the end. Each encoder type keeps
    // only the latest pair, and its first frame creates the entry.
    mav_base::AutoLock hold(lock_);
    RPSEncodeParam& entry = reference_table_[type];
    entry.gop_index = frame->gop_index;
    entry.frame_index = frame->frame_index;
  }
  // Listeners are called from a copy of the set with the lock released, so one may remove itself
  // inside its callback without a deadlock. One removed just after the copy may still get this
  // frame.
  ListenerSet listeners;
  {
    mav_base::AutoLock hold(listeners_lock_);
    auto found = listeners_.find(ToVexaStreamType(type));
    if (found != listeners_.end())
      listeners = found->second;
  }
  for (const auto& weak : listeners) {
    // A listener whose owner has let it go is skipped; otherwise the promoted pointer keeps it
    // alive during the call.
    if (std::shared_ptr<EncodedVideoFrameCallback> listener = weak.lock()) {
      // Each listener takes ownership of what it gets, so each needs its own frame object; the
      // original is still to be sent.
      listener->OnEncodedFrame(ToVexaStreamType(type),
                               std::make_unique<video::VideoFrame>(*frame));
    }
  }
  // Comes last because SendFrame consumes the frame. The local reference keeps the channel alive
  // during the send even if the table entry is replaced. With no channel for the type, the frame
  // is freed on return.
  if (scoped_refptr<::vexa::LocalChannel> channel =
          ChannelOf(EngineTypeOf(type))) {
    channel->SendFrame(std::move(frame));
  }
}

}  // namespace vexa
}  // namespace mavel
