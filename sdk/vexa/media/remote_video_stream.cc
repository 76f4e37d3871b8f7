/*
 * Routes one remote user's encoded video from a bound channel to the consumer, the app or the SEI
 * callback, and carries the consumer's events back out. Create makes the consumer, and Bind then
 * registers the stream with a channel as receiver and sync time source, which Detach undoes. Each
 * frame passes through OnReceiveVideoFrame_WT, which picks its path from the stream type, the
 * frame type and the custom-decode flag. Consumer events leave by PostToClients for the app and by
 * the owner runner for the engine. The decode ability and the decoder error counters are shared by
 * all streams of the process.
 */
#include "sdk/vexa/media/remote_video_stream.h"

#include <functional>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/dump/dump_writer.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "sdk/vexa/video_data_client.h"
#include "vexa/channel/channel_id.h"
#include "vexa/internal/ntp_reliability.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_type.h"
#include "video/common/video_event_msg.h"

namespace mavel {
namespace vexa {
namespace {

// OnError handles this code itself: it lowers the decode ability and the clients get no error
// callback.
constexpr int32_t kHevcUnavailableError = -2304;
// Posted when the channel hands over the first frame of a binding, before the consumer sees it.
// The next event is the one posted when the consumer reports its first decoded frame.
constexpr uint32_t kFirstFrameDecodedEvent = 32003;
constexpr uint32_t kDecodeFirstFrameEvent = 32004;
constexpr uint32_t kRenderFreezeEvent = 38002;
constexpr uint32_t kAccurateRenderFreezeEvent = 38003;
constexpr uint32_t kAbnormalEvent = 39001;
constexpr uint32_t kDecoderTypeReport = 4005;
constexpr char kDumpPoint[] = "video_remote_encoded";

// The process's cache of the decode ability; pipeline queue only.
video::DecodeAbility g_decode_ability;
// Tells "not read yet" from an ability whose bits are all 0, which is a valid result to keep.
bool g_decode_ability_initted = false;

// Numbers the dump files of every binding in the process.
std::atomic<int32_t> g_dump_counter{0};

using DecoderErrorCallback = std::function<void(const std::string&, int)>;
using DecoderStuckCallback = std::function<void(const std::string&)>;

}  // namespace

// The decoder errors and hardware stalls the decoders broadcast, for every
// stream's sink statistics. Made once, kept for the process.
class RemoteVideoStream::VideoConsumerObserver
    : public std::enable_shared_from_this<VideoConsumerObserver> {
 public:
  // Can't be done in the constructor, since shared_from_this needs an owning shared_ptr to exist
  // already. The subscriptions are made in a task on the main queue, so they may take effect only
  // after this returns.
  void Subscribe() {
    std::shared_ptr<VideoConsumerObserver> self = shared_from_this();
    core::GetMainQueue()->ForceAsync(
        FROM_HERE, std::function<void()>([self] {
          core::SubscribeEvent(
              core::NotificationId::kVideoDecoderError, std::string(),
              core::Location(__FILE__, __LINE__), std::weak_ptr<void>(self),
              DecoderErrorCallback([self](const std::string& name, int code) {
                self->OnNotifyDecoderError(name, code);
              }));
          core::SubscribeEvent(
              core::NotificationId::kVideoDecoderEvent, std::string(),
              core::Location(__FILE__, __LINE__), std::weak_ptr<void>(self),
              DecoderStuckCallback([self](const std::string& name) {
                self->OnNotifyHwDecoderStucked(name);
              }));
        }));
  }

  // Keeps the first non-zero code and ignores later ones: after -5 and then -7, first_error() is
  // still -5. The exchange succeeds only while the stored value is 0, so two threads reporting at
  // once can't overwrite each other. A code of 0 is skipped because 0 stands for "no error yet".
  void OnNotifyDecoderError(const std::string&, int code) {
    int32_t none = 0;
    if (code != 0)
      first_error_.compare_exchange_strong(none, code);
  }
  void OnNotifyHwDecoderStucked(const std::string&) { ++stalls_; }

  int32_t first_error() const { return first_error_.load(); }
  int32_t stalls() const { return stalls_.load(); }

 private:
  std::atomic<int32_t> first_error_{0};
  std::atomic<int32_t> stalls_{0};
};

// static
std::shared_ptr<RemoteVideoStream::VideoConsumerObserver>
RemoteVideoStream::GetVideoConsumerObserver() {
  // The static's initializer runs once even if several threads get here together. The shared_ptr
  // is on the heap and never deleted, so no destructor runs at process exit while decoders may
  // still be sending events.
  static std::shared_ptr<VideoConsumerObserver>* observer = [] {
    auto* made = new std::shared_ptr<VideoConsumerObserver>(
        std::make_shared<VideoConsumerObserver>());
    (*made)->Subscribe();
    return made;
  }();
  return *observer;
}

// static
std::shared_ptr<RemoteVideoStream> RemoteVideoStream::Create(
    const ChannelId& id,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<PlatformDispatcher> dispatcher,
    std::shared_ptr<PipelineClientWrapper> clients,
    mav_base::WeakPtr<::vexa::Engine> engine,
    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
    bool use_new_consumer) {
  // The consumer is made after make_shared returns because MakeConsumer calls shared_from_this,
  // which has no owner to share while the constructor runs. A stream built without Create has a
  // null consumer_, which most methods dereference unchecked.
  auto stream = std::make_shared<RemoteVideoStream>(
      id, std::move(logger), std::move(dispatcher), std::move(clients),
      std::move(engine), std::move(dashboard), use_new_consumer);
  stream->MakeConsumer();
  return stream;
}

// Takes the task runner of the constructing sequence as the owner runner. Made on a thread that
// has none, the stream still plays, but key-frame requests, key-path points, decoder reports and
// the HEVC fallback are dropped.
RemoteVideoStream::RemoteVideoStream(
    const ChannelId& id,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<PlatformDispatcher> dispatcher,
    std::shared_ptr<PipelineClientWrapper> clients,
    mav_base::WeakPtr<::vexa::Engine> engine,
    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
    bool use_new_consumer)
    : user_id_(id.user_id),
      stream_type_(id.stream_type),
      tinyid_(id.tinyid),
      logger_(std::move(logger)),
      dispatcher_(std::move(dispatcher)),
      clients_(std::move(clients)),
      engine_(std::move(engine)),
      dashboard_(std::move(dashboard)),
      owner_runner_(mav_base::SequencedTaskRunnerHandle::IsSet()
                        ? mav_base::SequencedTaskRunnerHandle::Get()
                        : nullptr),
      frame_factory_(video::CreateNativePixelFrameFactory()),
      use_new_consumer_(use_new_consumer) {
  Dashboard(std::string("Uses New Consumer: ") +
            (use_new_consumer_ ? "yes" : "no"));
  // Called for its side effect: the first stream starts the subscriptions, so errors are counted
  // before anyone asks for sink statistics.
  GetVideoConsumerObserver();
}

// The channel was given a bare `this` in Bind, so it must be told to let go before the members are
// destroyed. Invalidating the weak pointers first cancels the key-frame and HEVC tasks still
// waiting on the owner runner.
RemoteVideoStream::~RemoteVideoStream() {
  weak_factory_.InvalidateWeakPtrs();
  Detach();
}

void RemoteVideoStream::MakeConsumer() {
  video::ConsumerExtraParams params;
  params.text = IdText();
  params.number = use_new_consumer_ ? 1 : 0;
  // Built with the aliasing constructor: it points at the Client base but shares the stream's
  // reference count, so a copy of it counts as an owner of the stream.
  std::shared_ptr<video::VideoConsumer::Client> client(
      shared_from_this(), static_cast<video::VideoConsumer::Client*>(this));
  consumer_ = video::ScopedVideoConsumer::Create(std::move(client), &params);
  consumer_->get()->SetScene(video::kConsumerSceneRealTime);
}

// static
video::DecodeAbility RemoteVideoStream::GetDecodeAbility() {
  // The consumer is asked only on the first call. Later calls return the cached copy, which
  // NotifyHevcDecoderUnavailable may have lowered since.
  if (!g_decode_ability_initted) {
    g_decode_ability = video::VideoConsumer::GetDecodeAbility();
    g_decode_ability_initted = true;
  }
  return g_decode_ability;
}

// static
uint32_t RemoteVideoStream::DecodeAbilityBits() {
  // An ability with RPS and HEVC but no SVC gives 0x1 | 0x100 = 0x101.
  const video::DecodeAbility ability = GetDecodeAbility();
  return (ability.rps ? 0x1u : 0u) | (ability.hevc ? 0x100u : 0u) |
         (ability.svc ? 0x10000u : 0u);
}

// static
void RemoteVideoStream::SetDecodeAbilityForTesting(
    const video::DecodeAbility& ability) {
  g_decode_ability = ability;
  g_decode_ability_initted = true;
}

// static
void RemoteVideoStream::ResetDecodeAbilityForTesting() {
  g_decode_ability_initted = false;
  g_decode_ability = video::DecodeAbility();
}

// Control, on the pipeline queue ---------------------------------------------

void RemoteVideoStream::AddNetworkChannel(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  LocalLog("SetNetworkChannel: " + (channel ? channel->ToString() : "null"));
  // A stream that is already bound keeps its channel; replacing it takes SwitchNetworkChannel.
  if (!channel || bound())
    return;
  Bind(std::move(channel));
  consumer_->get()->Start();
}

void RemoteVideoStream::SwitchNetworkChannel(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  LocalLog("SwitchNetworkChannel: " + (channel ? channel->ToString() : "null"));
  if (!channel)
    return;
  // The old channel is released before the new one is bound, as Bind overwrites channel_ without
  // unregistering the stream from the channel it held.
  Detach();
  Bind(std::move(channel));
  consumer_->get()->Start();
}

void RemoteVideoStream::RemoveNetworkChannel(const ChannelId& id,
                                             ::vexa::RemoveReason reason) {
  scoped_refptr<::vexa::RemoteChannel> bound_channel = channel();
  // A removal that arrives late, after a switch to a channel with another id, doesn't match and
  // leaves the new binding alone.
  if (!bound_channel || !(bound_channel->GetId() == id))
    return;
  LocalLog("RemoveNetworkChannel");
  Detach();
  // For this reason the consumer is stopped with false whatever clear_last_image_ says; for other
  // reasons the setting decides.
  const bool by_mute = static_cast<uint32_t>(reason) == 2;
  consumer_->get()->Stop(by_mute ? false : clear_last_image_);
  // Cleared so that an unbound custom-data stream doesn't go on reporting the last pts of the old
  // channel as its rendering time.
  custom_data_timestamp_.exchange(0);
}

void RemoteVideoStream::SetVideoDataClient(
    std::weak_ptr<VideoDataClient> client) {
  mav_base::AutoLock lock(lock_);
  data_client_ = std::move(client);
}

void RemoteVideoStream::Mute(bool mute) {
  LocalLog(std::string("Mute:") + (mute ? "1" : "0"));
  // Only recorded for muted(); the frame path doesn't look at it.
  muted_ = mute;
}

void RemoteVideoStream::EnableConsumerClearLastImage(bool enable) {
  LocalLog(std::string("EnableConsumerClearLastImage:") + (enable ? "1" : "0"));
  clear_last_image_ = enable;
}

void RemoteVideoStream::EnableCustomDecode(bool enable) {
  LocalLog("EnableCustomDecode:" + channel_id().ToString() +
           ",enable:" + (enable ? "1" : "0"));
  // Stored before the consumer is stopped, so frames arriving from here on go to the app and not
  // to a consumer that is stopping.
  custom_decode_.store(enable);
  if (enable)
    consumer_->get()->Stop(clear_last_image_);
  else
    consumer_->get()->Start();
}

bool RemoteVideoStream::bound() const {
  mav_base::AutoLock lock(lock_);
  return channel_ != nullptr;
}

// `channel` must not be null; both callers check it. The dump number, type and tinyid are set
// before the stream is registered as receiver, because frames may arrive on the worker thread from
// that moment and read them. Clearing first_frame_received_ makes the first-frame log and key-path
// point come once for each binding.
void RemoteVideoStream::Bind(scoped_refptr<::vexa::RemoteChannel> channel) {
  dump_index_.store(++g_dump_counter);
  {
    mav_base::AutoLock lock(lock_);
    channel_ = channel;
  }
  const ChannelId id = channel->GetId();
  stream_type_.store(id.stream_type);
  tinyid_.store(id.tinyid);
  channel->SetVideoSyncTimeSource(this);
  channel->SetVideoReceiver(this);
  first_frame_received_.store(false);
}

// Takes the channel out under the lock but calls it after releasing the lock. Holding lock_ across
// the calls could deadlock if the channel waits for a worker thread that is itself waiting for
// lock_. A second call finds nothing bound and does nothing.
void RemoteVideoStream::Detach() {
  scoped_refptr<::vexa::RemoteChannel> old;
  {
    mav_base::AutoLock lock(lock_);
    old = std::move(channel_);
  }
  if (!old)
    return;
  old->SetVideoSyncTimeSource(nullptr);
  old->SetVideoReceiver(nullptr);
}

// Returns a counted reference, so the caller can go on using the channel even if Detach drops it
// meanwhile.
scoped_refptr<::vexa::RemoteChannel> RemoteVideoStream::channel() const {
  mav_base::AutoLock lock(lock_);
  return channel_;
}

RemoteVideoStream::ChannelId RemoteVideoStream::channel_id() const {
  return ChannelId(tinyid_.load(), stream_type(), user_id_);
}

std::string RemoteVideoStream::IdText() const {
  return ::vexa::ChannelId(user_id_,
                           static_cast<::vexa::StreamType>(stream_type()))
      .ToString();
}

internal::VexaVideoStreamType RemoteVideoStream::ApiStreamType() const {
  switch (stream_type()) {
    case ::vexa::kStreamTypeSmallVideo:
      return internal::kVexaVideoStreamTypeSmall;
    case ::vexa::kStreamTypeSubVideo:
      return internal::kVexaVideoStreamTypeSub;
    case ::vexa::kStreamTypeCustomData:
      return internal::kVexaVideoStreamTypeCustom;
    // Types not listed above, the main video among them, are reported to the app as the big
    // stream.
    default:
      return internal::kVexaVideoStreamTypeBig;
  }
}

// Frames, on the channel's worker thread
// ---------------------------------------

void RemoteVideoStream::OnReceiveVideoFrame_WT(
    std::unique_ptr<video::VideoFrame> frame) {
  // exchange returns the old value, so just one call per binding gets in here. A null frame counts
  // as the first one too, since the null check comes afterwards.
  if (!first_frame_received_.exchange(true)) {
    OnlineLog(kLogMessageLevelInfo, IdText() + "Decode first video frame");
    Dashboard("Decode first video frame");
    PostKeyPathPoint(kFirstFrameDecodedEvent, mav_base::nullopt);
  }
  if (!frame)
    return;
  // snprintf cuts a name that is too long at 255 characters, so a very long user id shortens the
  // file name and can't overrun the buffer.
  char name[256];
  snprintf(name, sizeof(name), "%d-%s-%s.%s", dump_index_.load(),
           user_id_.c_str(), ::vexa::StreamTypeToString(stream_type()),
           video::VideoCodecToString(frame->codec).c_str());
  DumpWriter::GetInstance()->Write(kDumpPoint, name, frame->data.cdata(),
                                   frame->data.size());
  // Custom data is handled before last_codec_ is stored, so its codec field doesn't change the
  // codec given in the sink statistics. Its whole payload goes out as an SEI message.
  if (stream_type() == ::vexa::kStreamTypeCustomData) {
    // Keeps the low 32 bits, the width GetRenderingTimestamp returns: a pts of 4294967301 is
    // stored as 5.
    custom_data_timestamp_.exchange(static_cast<uint32_t>(frame->pts));
    DeliverSei(*frame);
    return;
  }
  last_codec_.store(frame->codec);
  if (frame->frame_type == video::kVideoFrameTypeSEI) {
    DeliverSei(*frame);
    return;
  }
  // Read for each frame, so a change made by EnableCustomDecode takes effect from the next frame
  // without rebinding.
  if (custom_decode_.load())
    DeliverFrameToUser(std::move(frame));
  else
    consumer_->get()->DeliverFrame(std::move(frame));
}

void RemoteVideoStream::DeliverSei(const video::VideoFrame& frame) {
  // The user id, type and payload are bound into the task, because it runs later on the
  // dispatcher, when the frame may be gone. The lambda captures nothing and gets everything as
  // arguments.
  PostToClients(mav_base::BindOnce(
      [](std::string user, internal::VexaVideoStreamType type,
         CopyOnWriteBuffer payload, unsigned char payload_type,
         PipelineClientWrapper* w) {
        w->OnSEIMessageReceived(user, type, payload, payload_type);
      },
      user_id_, ApiStreamType(), frame.data,
      static_cast<unsigned char>(frame.sei_payload_type)));
}

// Hands a still encoded frame to the app, wrapped in a NativePixelFrame. The call is made directly
// on the channel's worker thread, so a slow client holds up the frames behind it.
void RemoteVideoStream::DeliverFrameToUser(
    std::unique_ptr<video::VideoFrame> frame) {
  user_timestamp_.exchange(static_cast<uint32_t>(frame->pts));
  // The consumer doesn't see these frames, so their statistics are fed here. Decoding and
  // rendering are counted together with receipt, as the app reports neither back. The casts on
  // nullptr choose the pixel-frame overload.
  stats_.SendVideoFrameEvent(video::kVideoStatsEventReceiveFrame, *frame);
  stats_.SendVideoFrameEvent(
      video::kVideoStatsEventDecodedFrame,
      static_cast<const video::NativePixelFrame*>(nullptr));
  stats_.SendVideoFrameEvent(
      video::kVideoStatsEventRenderFrame,
      static_cast<const video::NativePixelFrame*>(nullptr));
  if (!clients_)
    return;
  video::NativePixelFrameCreateParams params;
  params.flag = use_new_consumer_ ? 1 : 0;
  // `frame` lives until this method returns, so the bytes stay valid through both Create and the
  // client's call.
  params.data = const_cast<uint8_t*>(frame->data.cdata());
  params.data_length = static_cast<uint32_t>(frame->data.size());
  params.pts = frame->pts;
  // Without a factory the client is still called, with a null frame.
  std::shared_ptr<video::NativePixelFrame> pixel_frame =
      frame_factory_ ? frame_factory_->Create(params) : nullptr;
  std::shared_ptr<VideoDataClient> client;
  {
    mav_base::AutoLock lock(lock_);
    // The weak pointer is locked under lock_, but the client is called after the lock is released,
    // so it may call SetVideoDataClient from inside the callback.
    client = data_client_.lock();
  }
  if (client)
    client->OnRenderVideoFrame(user_id_, ApiStreamType(), pixel_frame);
}

::vexa::VideoSinkStats RemoteVideoStream::OnGetVideoSinkStats_WT() {
  // Custom-decoded frames are counted in stats_ and the others inside the consumer, so the source
  // has to follow the mode.
  const video::RangedStats ranged = custom_decode_.load()
                                        ? stats_.GetRangedStats()
                                        : consumer_->get()->GetStats();
  // Narrows without clamping: a negative value wraps, -1 becoming 4294967295.
  auto u32 = [](int64_t v) { return static_cast<uint32_t>(v); };
  ::vexa::VideoSinkStats sink;
  sink.values[0] = u32(ranged.render_fps);
  sink.values[1] = u32(ranged.render_width);
  sink.values[2] = u32(ranged.render_height);
  sink.values[3] = u32(ranged.decode_fps);
  sink.values[4] = u32(ranged.receive_fps);
  sink.values[5] = u32(ranged.freeze_count);
  sink.values[6] = u32(ranged.freeze_ms);
  sink.values[7] = u32(ranged.max_render_gap_ms);
  sink.values[8] = u32(ranged.gaps_over_200ms);
  sink.values[9] = u32(ranged.gaps_over_500ms);
  sink.values[10] = u32(ranged.gaps_over_1000ms);
  sink.values[11] = u32(ranged.rendering_block_ms);
  sink.value_14 = u32(ranged.total_freeze_ms);
  sink.value_16 = ranged.receive_to_render_ms;
  sink.value_17 = ranged.render_ratio;
  // 0 means no decoder type is known yet, 2 hardware and 1 any other type.
  uint32_t decoder_state = 0;
  if (ranged.value_4000)
    decoder_state = *ranged.value_4000 == video::kDecoderTypeHardware ? 2 : 1;
  sink.mode_codec = {decoder_state, static_cast<uint32_t>(last_codec_.load())};
  // These two numbers cover the whole process, so an error in one stream's decoder appears in the
  // statistics of all streams.
  std::shared_ptr<VideoConsumerObserver> observer = GetVideoConsumerObserver();
  sink.value_18 = observer->first_error();
  sink.value_19 = observer->stalls();
  return sink;
}

uint32_t RemoteVideoStream::GetRenderingTimestamp() {
  if (custom_decode_.load())
    return user_timestamp_.load();
  if (stream_type() == ::vexa::kStreamTypeCustomData)
    return custom_data_timestamp_.load();
  return static_cast<uint32_t>(consumer_->get()->GetCurrentRenderTimestamp());
}

int RemoteVideoStream::GetWritableState() {
  return consumer_->get()->GetWritableState();
}

// Consumer events -----------------------------------------------------------

std::string RemoteVideoStream::ApiLine(const char* name,
                                       int32_t code,
                                       const EventMsg& msg) {
  return std::string("vexa_api") + ": " + name + " " + "[" +
         "code:" + std::to_string(code) + "|" + "msg:" + msg.ToString() + "|" +
         "remote_user_id:" + user_id_ + "|" +
         "stream_type:" + ::vexa::StreamTypeToString(stream_type()) + "]";
}

void RemoteVideoStream::OnError(const video::VideoConsumer* consumer,
                                int32_t code,
                                const EventMsg& msg) {
  OnlineLog(kLogMessageLevelError, ApiLine("OnError", code, msg));
  Dashboard(IdText() + "Error Code:" + std::to_string(code) +
            ", msg:" + msg.ToString());
  if (code == kHevcUnavailableError) {
    // The consumer reports on its own threads, while the ability cache belongs to the owner's
    // queue, so the work moves there. The weak pointer drops the task if the stream is destroyed
    // first.
    if (owner_runner_) {
      owner_runner_->PostTask(
          FROM_HERE,
          mav_base::BindOnce(&RemoteVideoStream::NotifyHevcDecoderUnavailable,
                             weak_factory_.GetWeakPtr()));
    }
    return;
  }
  PostToClients(mav_base::BindOnce(
      [](int32_t code, std::string text, PipelineClientWrapper* w) {
        w->OnError(static_cast<PipelineClient::ZyMavelError>(code), text);
      },
      code, msg.message));
}

void RemoteVideoStream::OnWarning(const video::VideoConsumer* consumer,
                                  int32_t code,
                                  const EventMsg& msg) {
  // The filter applies only to the online log. The dashboard and the clients get the warnings it
  // holds back as well.
  if (video::IsNeedReportWarningEvent(code))
    OnlineLog(kLogMessageLevelWarning, ApiLine("OnWarning", code, msg));
  Dashboard(msg.ToString());
  PostToClients(mav_base::BindOnce(
      [](int32_t code, std::string text, PipelineClientWrapper* w) {
        w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(code), text,
                     mav_base::Value(mav_base::Value::Type::DICTIONARY));
      },
      code, msg.message));
  // These codes are also posted as an abnormal key-path point, with the warning code as its value.
  if (code == 2101 || code == 2106 || code == 2109)
    PostKeyPathPoint(kAbnormalEvent, code);
}

void RemoteVideoStream::OnDecoderTypeChanged(
    const video::VideoConsumer* consumer,
    const video::DecoderProperty& property,
    const EventMsg& msg) {
  const std::string id_text = IdText();
  LocalLog(id_text + ", msg:" + msg.ToString());
  Dashboard(msg.ToString());
  int64_t now_us = ::vexa::internal::GetNtpTimestamp1970Us();
  // An NTP time of 0 means none is available, so the local clock is used. ToJavaTime gives
  // milliseconds, scaled here to microseconds and divided by 1000 again below: 1500 ms becomes
  // 1500000 us and is reported as 1500.
  if (now_us == 0)
    now_us = mav_base::Time::Now().ToJavaTime() * 1000;
  ::vexa::EventReport report(kDecoderTypeReport,
                             static_cast<uint64_t>(now_us / 1000));
  report.message = user_id_;
  // Any type other than software counts as 1 here, whereas the sink statistics give 2 to the
  // hardware type alone.
  report.param1 = property.type != video::kDecoderTypeSoftware ? 1u : 0u;
  report.value = 0;
  if (!owner_runner_)
    return;
  // Bound to the engine's weak pointer, so the report is dropped if the engine is gone when the
  // task runs.
  owner_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&::vexa::Engine::AddMonitorEvent, engine_, report));
}

void RemoteVideoStream::OnRequestKeyFrame(const video::VideoConsumer* consumer,
                                          const EventMsg& msg) {
  if (!owner_runner_)
    return;
  // The channel is looked up when the task runs, not now, so after a switch in between the request
  // goes to the new channel.
  owner_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&RemoteVideoStream::DoRequestKeyFrame,
                                    weak_factory_.GetWeakPtr()));
}

void RemoteVideoStream::OnDecodeFirstFrame(
    const video::VideoConsumer* consumer) {
  PostKeyPathPoint(kDecodeFirstFrameEvent, mav_base::nullopt);
}

void RemoteVideoStream::OnRenderFirstFrame(const video::VideoConsumer* consumer,
                                           uint32_t width,
                                           uint32_t height,
                                           const EventMsg& msg) {
  OnlineLog(kLogMessageLevelInfo, IdText() + ", msg:" + msg.ToString());
  PostToClients(mav_base::BindOnce(
      [](std::string user, internal::VexaVideoStreamType type, uint32_t w,
         uint32_t h,
         PipelineClientWrapper* c) { c->OnFirstVideoFrame(user, type, w, h); },
      user_id_, ApiStreamType(), width, height));
}

void RemoteVideoStream::OnResolutionChanged(
    const video::VideoConsumer* consumer,
    uint32_t width,
    uint32_t height,
    const EventMsg& msg) {
  LocalLog(IdText() + msg.ToString());
  Dashboard(msg.ToString());
  PostToClients(mav_base::BindOnce(
      [](std::string user, internal::VexaVideoStreamType type, uint32_t w,
         uint32_t h, PipelineClientWrapper* c) {
        c->OnUserVideoSizeChanged(user, type, w, h);
      },
      user_id_, ApiStreamType(), width, height));
}

void RemoteVideoStream::OnCustomRenderFrame(
    const video::VideoConsumer* consumer,
    std::shared_ptr<video::NativePixelFrame> frame) {
  // Uses the same client and callback as custom-decode mode, but here the frames come from the
  // consumer and on its thread.
  std::shared_ptr<VideoDataClient> client;
  {
    mav_base::AutoLock lock(lock_);
    client = data_client_.lock();
  }
  if (client)
    client->OnRenderVideoFrame(user_id_, ApiStreamType(), std::move(frame));
}

void RemoteVideoStream::OnRenderFreeze(const video::VideoConsumer* consumer,
                                       uint32_t duration_ms,
                                       const EventMsg& msg) {
  Dashboard("Freeze: " + IdText() + ", " + msg.ToString());
  PostKeyPathPoint(kRenderFreezeEvent, duration_ms);
}

void RemoteVideoStream::OnAccurateRenderFreeze(
    const video::VideoConsumer* consumer,
    uint32_t duration_ms) {
  const uint32_t now =
      static_cast<uint32_t>(consumer_->get()->GetCurrentRenderTimestamp());
  // Drops a repeated report for the same rendered frame: two freezes at timestamp 9000 post one
  // point, and the next needs a different timestamp. The field starts at 0, so a freeze at
  // timestamp 0 isn't posted either.
  if (last_accurate_freeze_timestamp_.exchange(now) == now)
    return;
  PostKeyPathPoint(kAccurateRenderFreezeEvent, duration_ms);
}

int RemoteVideoStream::GetAverageFrameInterval() {
  scoped_refptr<::vexa::RemoteChannel> bound_channel = channel();
  // With no channel bound the interval is 0.
  return bound_channel ? bound_channel->GetAverageFrameInterval() : 0;
}

std::string RemoteVideoStream::ToString() const {
  return logger_ ? logger_->ToString() : std::string();
}

// Owner runner --------------------------------------------------------------

void RemoteVideoStream::DoRequestKeyFrame() {
  LocalLog(IdText() + " request key frame.");
  if (scoped_refptr<::vexa::RemoteChannel> bound_channel = channel())
    bound_channel->RequestVideoKeyFrame();
}

void RemoteVideoStream::NotifyHevcDecoderUnavailable() {
  video::DecodeAbility ability = GetDecodeAbility();
  // Once HEVC is off in the cache, a repeated error ends here.
  if (!ability.hevc)
    return;
  ability.hevc = 0;
  // Must be written before DecodeAbilityBits is called, since that reads the cache again. An
  // ability of 0x101 is then sent to the channel as 0x1. Streams that ask later get the lowered
  // value too.
  g_decode_ability = ability;
  if (scoped_refptr<::vexa::RemoteChannel> bound_channel = channel()) {
    ::vexa::VideoDecodeAbility options;
    options.first = DecodeAbilityBits();
    options.second = 0;
    bound_channel->SetAbilityOptions(options);
  }
}

// Helpers -------------------------------------------------------------------

void RemoteVideoStream::PostKeyPathPoint(uint32_t event,
                                         mav_base::Optional<int64_t> value) {
  // The time is taken here, on the calling thread, so a delay on the owner runner doesn't shift
  // the event. Without a value the point keeps its default code.
  if (!owner_runner_)
    return;
  ::vexa::KeyPathPoint point(
      event, static_cast<uint64_t>(mav_base::TimeTicks::NowMs()));
  point.user_id = user_id_;
  point.stream_type = stream_type();
  if (value)
    point.code = *value;
  owner_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&::vexa::Engine::AddKeyPathPoint, engine_, point));
}

void RemoteVideoStream::PostToClients(
    mav_base::OnceCallback<void(PipelineClientWrapper*)> task) {
  // With no dispatcher or no clients the task is destroyed without being run.
  if (!dispatcher_ || !clients_)
    return;
  // The wrapper is bound as a shared_ptr, so the raw pointer given to the task stays valid until
  // it has run, even if the stream is destroyed meanwhile.
  dispatcher_->DispatchAsync(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> wrapper,
             mav_base::OnceCallback<void(PipelineClientWrapper*)> task) {
            std::move(task).Run(wrapper.get());
          },
          clients_, std::move(task)));
}

void RemoteVideoStream::OnlineLog(int level, const std::string& text) {
  // The file, line and function recorded are those of this helper, so the text itself has to say
  // which event it is about.
  LogMessage(__FILE__, __LINE__, static_cast<LogMessageLevel>(level), logger_,
             __func__, true, this)
          .stream()
      << text;
}

void RemoteVideoStream::LocalLog(const std::string& text) {
  LOG(INFO) << ToString() << " " << text;
}

void RemoteVideoStream::Dashboard(const std::string& text) {
  if (dashboard_) {
    dashboard_->AppendDashboardLog(
        user_id_, static_cast<::vexa::StreamType>(stream_type()), text);
  }
}

}  // namespace vexa
}  // namespace mavel
