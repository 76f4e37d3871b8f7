/*
 * Runs the sending side of a call: it owns the audio channel, the video channels keyed by stream
 * type, and the threads they work on. Server events and settings come in here, are kept in
 * members, and are passed to the channels that exist; channels created or started later get the
 * kept values then. Start, Pause and Stop drive the channels, and enabling a video stream needs
 * the started state. Packets flow back through SendPacket with sequence and frame numbers handed
 * out here. Alongside this, the server's media state is compared with what is really being sent,
 * and corrections are requested.
 */
#include "vexa/channel/local_channel_manager.h"

#include <algorithm>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/threading/thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/default_tick_clock.h"
#include "vexa/channel/local_audio_channel.h"
#include "vexa/channel/local_video_channel.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/qos/qos_controller.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal_manager.h"
#include "vexa/transport/transport_channel.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {

namespace {

// Key-path point of persistent ARQ failure.
constexpr uint32_t kKppArqFailed = 39001;
constexpr int64_t kKppArqFailedValue = 30006;
// Consecutive unanswerable requests tolerated before the point is raised.
constexpr uint32_t kMaxFailedArqRequests = 20;
// An unanswerable request counts as a failure up to this round trip; at 2000 ms it resets the
// count instead, because a slow link can explain late requests.
constexpr int kMaxArqRttMs = 1999;
// Serves twice: as the period of the media state timer, and as the smallest gap between two
// corrections that were not triggered locally.
constexpr int64_t kMediaStateCheckMs = 2000;
// Media state: a correction waits this long for a newer decision.
constexpr int64_t kMediaStateRequestDelayMs = 300;
// Period of CheckAuxVideoSeat, which repeats its request at this pace until the server's media
// state agrees.
constexpr int64_t kAuxSeatCheckMs = 500;
// A stream counts as sent when its last data is at most this old.
constexpr mav_base::TimeDelta kAudioSendWindow =
    mav_base::TimeDelta::FromMicroseconds(5000001);
// The odd microsecond matters because the checks treat an age equal to the window as stale: data
// exactly 5,000,000 microseconds old still counts as sent.
constexpr mav_base::TimeDelta kVideoSendWindow =
    mav_base::TimeDelta::FromMicroseconds(5000001);
// Twice as long as for the other streams, and shared by the media state and the seat check so that
// both judge the sub video alike.
constexpr mav_base::TimeDelta kSubVideoSendWindow =
    mav_base::TimeDelta::FromMicroseconds(10000001);
// The audio mute mode that sends nothing at all.
constexpr int kMuteModeNoData = 2;
constexpr uint32_t kExtraFecRatio = 300;

// The streams DestroyChannel and Stop walk, in their order.
constexpr StreamType kVideoStopOrder[] = {
    kStreamTypeBigVideo, kStreamTypeSmallVideo, kStreamTypeSubVideo,
    kStreamTypeCustomData};

// The server's statistics and bitrate-adjust word are for the concrete
// video channel; channels a test factory makes have no use for them.
LocalVideoChannel* AsLocalVideoChannel(LocalChannelBase* channel) {
  // A null argument gives null, so callers can pass the result of a failed lookup straight in and
  // test once.
  return dynamic_cast<LocalVideoChannel*>(channel);
}

// Null on a thread without a runner. The manager then treats every thread as its main one and
// starts no timers.
scoped_refptr<mav_base::SingleThreadTaskRunner> CurrentRunnerIfAny() {
  if (mav_base::ThreadTaskRunnerHandle::IsSet())
    return mav_base::ThreadTaskRunnerHandle::Get();
  return nullptr;
}

}  // namespace

// The signal manager is held weakly and is tested before each direct call, so it may go away
// before this object. The client and transport are raw pointers and must outlive their use here.
LocalChannelManager::LocalChannelManager(
    Client* client,
    mav_base::WeakPtr<SignalManager> signal_manager,
    TransportChannel* transport,
    scoped_refptr<mav_base::SingleThreadTaskRunner> runner,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* tick_clock)
    : client_(client),
      signal_manager_(std::move(signal_manager)),
      transport_(transport),
      main_task_runner_(std::move(runner)),
      media_state_timer_(tick_clock),
      logger_(std::move(logger)),
      pacing_bridge_(std::make_unique<PacingSyncBridge>()),
      tick_clock_(tick_clock ? tick_clock
                             : mav_base::DefaultTickClock::GetInstance()) {
  // Taken once at construction; calls that may come from other threads bind this copy when they
  // post to the main runner.
  weak_this_ = AsWeakPtr();
  if (main_task_runner_)
    media_state_timer_.SetTaskRunner(main_task_runner_);
}

// Builds a manager without client, signal manager or logger, on the calling thread's runner if it
// has one. The methods test these pointers, so such a manager still runs its channels.
LocalChannelManager::LocalChannelManager(TransportChannel* transport)
    : LocalChannelManager(nullptr,
                          nullptr,
                          transport,
                          CurrentRunnerIfAny(),
                          nullptr) {}

LocalChannelManager::~LocalChannelManager() {
  // Stop disables video channels but leaves them in the map, so the video thread normally still
  // runs afterwards and is joined here. The audio thread is left over when Stop did not go through
  // DestroyChannel.
  Stop();
  pacing_bridge_.reset();
  if (video_thread_)
    video_thread_->Stop();
  video_thread_.reset();
  if (audio_thread_)
    audio_thread_->Stop();
  audio_thread_.reset();
}

std::string LocalChannelManager::ToString() const {
  std::string text = "[local-vexa]";
  if (logger_)
    text += logger_->ToString();
  return text;
}

// Without a runner the answer is true, which keeps EnableVideoChannel from posting to a null
// runner.
bool LocalChannelManager::OnMainQueue() const {
  return !main_task_runner_ || main_task_runner_->RunsTasksInCurrentSequence();
}

// --- threads ---

scoped_refptr<mav_base::SingleThreadTaskRunner>
LocalChannelManager::GetAudioTaskRunner() {
  // The thread starts with the first request and DestroyChannel ends it, so a channel created
  // later gets a fresh one. A runner obtained earlier must not be kept past that point.
  if (!audio_thread_) {
    audio_thread_ =
        std::make_unique<mav_base::Thread>("Vexa_LocalAudioChannel");
    audio_thread_->Start();
  }
  return audio_thread_->task_runner();
}

scoped_refptr<mav_base::SingleThreadTaskRunner>
LocalChannelManager::GetVideoTaskRunner() {
  // One thread serves all the video channels; it is released when the last of them leaves the map
  // or when creating the first one fails.
  if (!video_thread_) {
    video_thread_ =
        std::make_unique<mav_base::Thread>("Vexa_LocalVideoChannel");
    video_thread_->Start();
  }
  return video_thread_->task_runner();
}

// --- lifecycle ---

void LocalChannelManager::SetVexaInitParam(const VexaInitParams& params) {
  init_params_ = params;
}

// Brings up the QoS controller, the audio channel, the enabled video channels and the periodic
// checks. Calling it while started goes through Pause first, so the observers are not registered
// twice and the channels restart with the current identity.
void LocalChannelManager::Start() {
  LOG(INFO) << ToString() << " Local channel start";
  if (state_ == kStateStarted)
    Pause();

  // The identity and crypto state are copied before any channel starts, because UpdateUdtInfo
  // hands the channels the addresses of these two members. Without a signal manager they keep
  // their earlier values.
  if (SignalManager* signal = signal_manager_.get()) {
    signal->AddRttObserver(this);
    self_settings_.tinyid = signal->tinyid();
    self_settings_.room_id = signal->room_index();
    self_settings_.location_id = signal->location_id();
    crypto_state_ = signal->GetCryptoState();
  }
  state_ = kStateStarted;
  UpdateQosSettings();

  if (audio_channel_) {
    audio_channel_->UpdateUdtInfo(&self_settings_, &crypto_state_);
    // The added flag separates a channel the client already knows, which Pause merely paused, from
    // one that has yet to be announced. The latter is started first and announced after, so the
    // client receives a running channel.
    if (audio_channel_->IsAddedCallbackNotified()) {
      audio_channel_->Resume();
    } else {
      audio_channel_->Start();
      if (SignalManager* signal = signal_manager_.get())
        signal->AddRttObserver(audio_channel_.get());
      if (client_)
        client_->OnLocalChannelAdded(audio_channel_);
      audio_channel_->SetAddedCallback(true);
    }
  }
  // Pause stops video channels outright, so they are started anew here, with no resume path. Their
  // RTT observers were registered at creation and need no step here.
  for (auto& [type, channel] : video_channels_) {
    if (channel->GetVideoEnabled())
      StartVideoChannelInternal(channel.get());
  }

  if (main_task_runner_) {
    // The bound false marks these checks as not local, so they respect the minimum gap between
    // requests.
    media_state_timer_.Start(
        FROM_HERE, mav_base::TimeDelta::FromMilliseconds(kMediaStateCheckMs),
        mav_base::BindRepeating(
            &LocalChannelManager::RequestUpdateLocalMediaStateIfNeeded,
            AsWeakPtr(), false));
  }
  // Asked after the loop above, so sub_channel_started_ is already set when the server's answer
  // comes in and the grant does not start the channel again.
  auto sub = video_channels_.find(kStreamTypeSubVideo);
  if (sub != video_channels_.end() && sub->second->GetVideoEnabled())
    RequestAuxVideoSeat(internal::kAuxVideoRequestSending);
}

// Works from the started state and does nothing otherwise. Channels stay in place with their own
// enabled flags, which is what lets Start pick up the same streams.
void LocalChannelManager::Pause() {
  if (state_ != kStateStarted)
    return;
  LOG(INFO) << ToString() << " Local channel pause";
  if (SignalManager* signal = signal_manager_.get())
    signal->RemoveRttObserver(this);
  qos_controller_.reset();
  if (audio_channel_) {
    if (audio_channel_->IsAddedCallbackNotified())
      audio_channel_->Pause();
    else
      audio_channel_->Stop();
    // The sequence is advanced after the channel has stopped, the same order that DestroyChannel
    // and DoEnableVideoChannel keep.
    AdvanceSequence(kStreamTypeAudio);
  }
  for (auto& [type, channel] : video_channels_) {
    channel->Stop();
    AdvanceSequence(type);
  }
  sub_channel_started_ = false;
  // Runs after the channels have stopped. If it posts a correction, that task is not cancelled by
  // stopping the timer below and is still sent after its delay.
  RequestUpdateLocalMediaStateIfNeeded(true);
  state_ = kStatePaused;
  media_state_timer_.Stop();
}

// Clears what belongs to the current session, such as the connection id, media state, chorus
// settings and app scene. The server config, pacing strategy, listeners and init params stay and
// apply to the next Start.
void LocalChannelManager::Stop() {
  LOG(INFO) << ToString() << " Local channel stop";
  media_state_timer_.Stop();
  // With no bits held, the check that DestroyChannel and the disabling below run into finds
  // nothing to correct, so stopping posts no new media state request.
  media_state_ = 0;
  chorus_param_ = ChorusParam();
  failed_arq_request_count_ = 0;
  connection_id_.store(0);
  if (SignalManager* signal = signal_manager_.get())
    signal->RemoveRttObserver(this);
  qos_controller_.reset();
  qos_app_scene_ = internal::kQosAppSceneUnknown;
  disable_dash_bitrate_adjust_.reset();
  if (state_ == kStateStarted) {
    DestroyChannel(kStreamTypeAudio);
    // Off the main sequence these calls are posted and may run after state_ has changed. That
    // works because DoEnableVideoChannel checks the state for enabling, not for disabling.
    for (StreamType type : kVideoStopOrder)
      EnableVideoChannel(type, false);
    state_ = kStateStopped;
  } else {
    audio_channel_ = nullptr;
  }
}

// Replaces the controller rather than adjusting it, since the protocol is a constructor argument.
// Whatever the previous controller had gathered is dropped with it.
void LocalChannelManager::UpdateQosSettings() {
  qos_controller_ = std::make_unique<QosController>(
      this, kQosControlModeServer, transport_protocol_, this, tick_clock_);
  TellQosEncodeSettings();
}

void LocalChannelManager::TellQosEncodeSettings() {
  // The encode parameters live in the audio and video channels, which give
  // them to the controller as they learn them.
}

// Gives the channel the manager's kept settings before starting it. The app scene and the
// bitrate-adjust switch are not passed at creation, so for a new channel this is where they
// arrive.
void LocalChannelManager::StartVideoChannelInternal(LocalChannelBase* channel) {
  channel->SetArqCacheDuration(ArqCacheDurationMs());
  channel->SetChorusParam(chorus_param_);
  channel->OnConnectionServerChanged(transport_protocol_);
  channel->UpdateUdtInfo(&self_settings_, &crypto_state_);
  channel->SetQosAppScene(qos_app_scene_);
  // The switch is optional: while nobody has set it, the channel keeps its own default.
  if (disable_dash_bitrate_adjust_)
    channel->DisableVideoBitrateAdjustByDashAlgorithm(
        *disable_dash_bitrate_adjust_);
  channel->Start();
  if (channel->GetType() == kStreamTypeSubVideo)
    sub_channel_started_ = true;
}

// --- channels ---

void LocalChannelManager::CreateAudioChannel(AudioSourceInterface* source) {
  // A second call while an audio channel exists changes nothing, and the new source is ignored;
  // the old channel has to be destroyed first.
  if (audio_channel_)
    return;
  scoped_refptr<LocalChannelBase> channel;
  if (factory_) {
    channel = factory_(this, pacing_bridge_.get(), kStreamTypeAudio,
                       GetAudioTaskRunner(), logger_);
  } else {
    channel = mav_base::MakeRefCounted<LocalAudioChannel>(
        this, pacing_bridge_.get(), source, GetAudioTaskRunner(), logger_,
        tick_clock_);
  }
  if (!channel)
    return;
  channel->SetEncodedDataProcessingListener(encoded_data_listener_);
  channel->SetAudioPacketExtraDataListener(audio_extra_data_listener_);
  channel->SetArqCacheDuration(ArqCacheDurationMs());
  channel->SetChorusParam(chorus_param_);
  channel->SetChorusBgmDelay(chorus_bgm_delay_ms_);
  audio_channel_ = channel;
  UpdatePacingSyncSourceIfNeeded();

  // In other states the channel just waits, and Start performs these steps later. The added flag
  // set at the end makes later pauses use Pause and Resume.
  if (state_ == kStateStarted) {
    if (SignalManager* signal = signal_manager_.get())
      signal->AddRttObserver(channel.get());
    channel->OnConnectionServerChanged(transport_protocol_);
    channel->UpdateUdtInfo(&self_settings_, &crypto_state_);
    channel->Start();
    if (client_)
      client_->OnLocalChannelAdded(channel);
    channel->SetAddedCallback(true);
  }
}

scoped_refptr<LocalChannelBase> LocalChannelManager::CreateVideoChannel(
    std::weak_ptr<VideoSourceInterface> source,
    StreamType type) {
  // FrameIdOf doubles as the test for a known video type. All refusals come before the video
  // thread is touched, so a duplicate or unknown type leaves no trace.
  if (type == kStreamTypeAudio || !FrameIdOf(type) ||
      video_channels_.count(type)) {
    return nullptr;
  }
  scoped_refptr<LocalChannelBase> channel;
  if (factory_) {
    channel = factory_(this, pacing_bridge_.get(), type, GetVideoTaskRunner(),
                       logger_);
  } else {
    channel = mav_base::MakeRefCounted<LocalVideoChannel>(
        this, pacing_bridge_.get(), std::move(source), type,
        GetVideoTaskRunner(), logger_, tick_clock_);
  }
  if (!channel) {
    // Asking for the runner above may have started the thread just for this attempt. It is dropped
    // again unless other channels in the map are using it.
    if (video_channels_.empty() && video_thread_) {
      video_thread_->Stop();
      video_thread_.reset();
    }
    return nullptr;
  }
  if (encoded_data_listener_)
    channel->SetEncodedDataProcessingListener(encoded_data_listener_);
  channel->SetArqCacheDuration(ArqCacheDurationMs());
  channel->SetChorusParam(chorus_param_);
  video_channels_[type] = channel;
  // Registered at once, whatever the state. The channel itself does not run yet:
  // EnableVideoChannel or Start does that.
  if (SignalManager* signal = signal_manager_.get())
    signal->AddRttObserver(channel.get());
  return channel;
}

// The channel leaves its member before anything else happens, so the pacing, ability and media
// state steps below no longer see it, while the local reference keeps it alive through them. The
// later steps also run when no such channel exists.
void LocalChannelManager::DestroyChannel(StreamType type) {
  scoped_refptr<LocalChannelBase> channel;
  if (type == kStreamTypeAudio) {
    channel = std::move(audio_channel_);
  } else {
    auto it = video_channels_.find(type);
    if (it != video_channels_.end()) {
      channel = std::move(it->second);
      video_channels_.erase(it);
    }
  }
  if (channel) {
    channel->Stop();
    if (type == kStreamTypeSubVideo)
      sub_channel_started_ = false;
    if (type == kStreamTypeAudio && client_)
      client_->OnLocalChannelRemoved(channel);
    if (SignalManager* signal = signal_manager_.get())
      signal->RemoveRttObserver(channel.get());
    AdvanceSequence(type);
  }
  // The pacing bridge lets go of the channel before its last reference.
  UpdatePacingSyncSourceIfNeeded();
  // Our reference goes before the thread is stopped further down.
  channel = nullptr;
  if (SignalManager* signal = signal_manager_.get())
    signal->NotifyAbilityOptionsChanged();
  // Treated as a local change, so the server can learn of the lost stream without waiting for the
  // minimum gap.
  RequestUpdateLocalMediaStateIfNeeded(true);

  if (type == kStreamTypeAudio) {
    if (audio_thread_)
      audio_thread_->Stop();
    audio_thread_.reset();
  } else if (video_channels_.empty()) {
    if (video_thread_)
      video_thread_->Stop();
    video_thread_.reset();
  }
}

// Takes effect before returning on the main sequence. From other threads it is posted and takes
// effect later, or not at all if the manager is gone by then.
void LocalChannelManager::EnableVideoChannel(StreamType type, bool enable) {
  if (OnMainQueue()) {
    DoEnableVideoChannel(type, enable);
    return;
  }
  main_task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&LocalChannelManager::DoEnableVideoChannel,
                                    weak_this_, type, enable));
}

void LocalChannelManager::DoEnableVideoChannel(StreamType type, bool enable) {
  if (type == kStreamTypeAudio)
    return;
  // Done before the state check because the pairing depends on the channels' own enabled flags,
  // not on whether this call goes through.
  UpdatePacingSyncSourceIfNeeded();
  const std::string tail =
      std::string(StreamTypeToString(type)) + " enable:" + (enable ? "1" : "0");
  // A refused enable is not remembered here; Start goes by each channel's own enabled flag.
  if (state_ != kStateStarted && enable) {
    LOG(INFO) << ToString()
              << " Not ready to start video channel, type:" << tail;
    return;
  }
  LOG(INFO) << ToString() << " video channel, type:" << tail;
  auto it = video_channels_.find(type);
  if (it != video_channels_.end()) {
    LocalChannelBase* channel = it->second.get();
    // Stopping comes first, then the seat is given back for sub video, and last the media state is
    // checked, when the stream no longer runs.
    if (!enable) {
      channel->Stop();
      if (type == kStreamTypeSubVideo) {
        sub_channel_started_ = false;
        RequestAuxVideoSeat(internal::kAuxVideoRequestNotSending);
      }
      AdvanceSequence(type);
      RequestUpdateLocalMediaStateIfNeeded(true);
    } else if (type == kStreamTypeSubVideo) {
      // Started once the server grants the seat.
      RequestAuxVideoSeat(internal::kAuxVideoRequestSending);
    } else {
      StartVideoChannelInternal(channel);
    }
  }
  if (SignalManager* signal = signal_manager_.get())
    signal->NotifyAbilityOptionsChanged();
}

scoped_refptr<LocalChannelBase> LocalChannelManager::GetChannelByStreamType(
    StreamType type) {
  if (type == kStreamTypeAudio)
    return audio_channel_;
  return GetVideoChannelByStreamType(type, false);
}

// A type without a channel gives null, and audio is not found here either. Stream types cast from
// server messages can therefore be looked up unchecked. The returned reference keeps the channel
// alive even if it leaves the map meanwhile.
scoped_refptr<LocalChannelBase>
LocalChannelManager::GetVideoChannelByStreamType(StreamType type,
                                                 bool enabled_only) {
  auto it = video_channels_.find(type);
  if (it == video_channels_.end())
    return nullptr;
  if (enabled_only && !it->second->GetVideoEnabled())
    return nullptr;
  return it->second;
}

// Audio can be paired with one video stream at a time, so the bridge gets a pair when exactly one
// video channel is enabled. With big and small video both enabled the count is 2 and the pairing
// is cleared.
void LocalChannelManager::UpdatePacingSyncSourceIfNeeded() {
  if (!pacing_bridge_)
    return;
  LocalChannelBase* enabled_video = nullptr;
  int enabled = 0;
  for (auto& [type, channel] : video_channels_) {
    if (channel->GetVideoEnabled()) {
      enabled_video = channel.get();
      ++enabled;
    }
  }
  if (enabled == 1 && audio_channel_)
    pacing_bridge_->SetSyncSource(audio_channel_.get(), enabled_video);
  else
    pacing_bridge_->ClearSyncSource();
}

// --- server events and settings ---

void LocalChannelManager::OnConnectionServerChanged(
    uint32_t connection_id,
    TransportProtocol protocol) {
  // Atomic because the send path loads it for each packet, independently of this call.
  connection_id_.store(connection_id);
  transport_protocol_ = protocol;
  if (audio_channel_)
    audio_channel_->OnConnectionServerChanged(protocol);
  for (auto& [type, channel] : video_channels_)
    channel->OnConnectionServerChanged(protocol);
  // The protocol is stored by now, so the rebuilt controller takes the new one. When not started,
  // Start builds the controller from the stored value.
  if (state_ == kStateStarted)
    UpdateQosSettings();
}

void LocalChannelManager::OnServerConfig(const VexaServerConfig& config) {
  server_config_ = config;
  bool delay_set = false;
  // A config without a qos part keeps the previous pacing strategy, although server_config_ is
  // replaced as a whole.
  if (config.qos)
    pacing_strategy_ = static_cast<uint32_t>(config.qos->pacing_strategy);
  if (config.audio && config.audio->common.chorus_bgm_delay) {
    // Kept so that an audio channel created later gets the delay too.
    chorus_bgm_delay_ms_ = *config.audio->common.chorus_bgm_delay;
    delay_set = true;
  }
  // Configure belongs to the audio channel; the base takes the delay.
  if (audio_channel_ && delay_set)
    audio_channel_->SetChorusBgmDelay(chorus_bgm_delay_ms_);
  if (config.qos) {
    const scoped_refptr<LocalChannelBase> channel =
        GetVideoChannelByStreamType(kStreamTypeBigVideo, false);
    if (LocalVideoChannel* big = AsLocalVideoChannel(channel.get()))
      big->SetBitrateAdjust(
          static_cast<uint32_t>(config.qos->bitrate_adjust_strategy));
  }
}

// Answers a request for lost packets: each channel takes the sequence numbers and returns those it
// does not have, and these go back with state 0. If five are asked for and two are missing, the
// reply lists two. Entries for streams without a channel are left out, and a reply is sent even
// when it is empty.
void LocalChannelManager::OnArqRequest(
    const internal::ServerArqRequestData& request) {
  internal::ServerArqResponseData response;
  response.seq = request.seq;
  response.tinyid = request.tinyid;
  bool any_held = false;
  for (const internal::ArqRequestData& entry : request.requests) {
    scoped_refptr<LocalChannelBase> channel =
        GetChannelByStreamType(static_cast<StreamType>(entry.stream_type));
    if (!channel)
      continue;
    const std::vector<uint32_t> missing = channel->OnArqRequest(entry.seqs);
    // Fewer missing than asked means at least one packet was held, which is enough for the whole
    // request to count as answered.
    if (missing.size() < entry.seqs.size())
      any_held = true;
    internal::ArqResponseData data;
    data.tinyid = entry.tinyid;
    data.stream_type = entry.stream_type;
    for (uint32_t seq : missing)
      data.states.push_back({seq, 0});
    response.responses.push_back(std::move(data));
  }

  // Counts requests in a row for which nothing was held. The 21st finds the old count at 20 and
  // raises the point, leaving 21. The 22nd fails this test and resets the count to 0, so an
  // unbroken run raises the next point at the 43rd. One held packet or a slow round trip also
  // starts the count over.
  if (!any_held && rtt_ms() <= kMaxArqRttMs &&
      failed_arq_request_count_ <= kMaxFailedArqRequests) {
    if (failed_arq_request_count_++ == kMaxFailedArqRequests) {
      AddKeyPathPoint(
          KeyPathPoint(kKppArqFailed, kKppArqFailedValue,
                       static_cast<uint64_t>(tick_clock_->NowMs())));
    }
  } else {
    failed_arq_request_count_ = 0;
  }
  SendArqResponse(response);
}

void LocalChannelManager::OnControlOptionsChanged(
    const ControlOptions& options) {
  // Options that arrive before Start or after a pause are dropped, since no controller exists to
  // take them.
  if (state_ == kStateStarted && qos_controller_)
    qos_controller_->OnControlOptionsChanged(options);
}

void LocalChannelManager::OnKeyFrameRequest(
    const std::vector<internal::StreamSource>& sources) {
  for (const internal::StreamSource& source : sources) {
    if (auto channel = GetVideoChannelByStreamType(
            static_cast<StreamType>(source.stream_type), false)) {
      channel->OnKeyFrameRequest();
    }
  }
}

void LocalChannelManager::OnRpsAck(const std::vector<internal::RpsAck>& acks) {
  for (const internal::RpsAck& ack : acks) {
    if (auto channel = GetVideoChannelByStreamType(
            static_cast<StreamType>(ack.stream_type), false)) {
      channel->OnRpsAck(ack);
    }
  }
}

void LocalChannelManager::OnRemoteStatsReceived(HeartbeatResponse* response) {
  if (!response)
    return;
  // The channels get their statistics first, and the controller's summary is built afterwards, as
  // it reads back from the big video channel.
  if (audio_channel_)
    audio_channel_->OnGotServerStats(response->GetAudioStats());
  // Each per-stream video record to the video channel of its type.
  for (const RemoteVideoStats& stats : response->GetVideoStats()) {
    const scoped_refptr<LocalChannelBase> channel = GetVideoChannelByStreamType(
        static_cast<StreamType>(stats.values[6]), false);
    if (LocalVideoChannel* video = AsLocalVideoChannel(channel.get()))
      video->OnGotServerStats(stats);
  }
  if (qos_controller_)
    qos_controller_->OnQosStatsChanged(MakeRemoteQosStats(response));
}

RemoteQosStats LocalChannelManager::MakeRemoteQosStats(
    HeartbeatResponse* response) {
  RemoteQosStats stats;
  stats.bandwidth = response->GetBandwidthStats();
  stats.server_ability = response->GetServerAbility();
  stats.packet_receive = response->GetPacketRecvStats();
  // The stored value is signed; without the floor, -1 would turn into 4294967295 in the unsigned
  // field.
  stats.rtt_ms = static_cast<uint32_t>(std::max(rtt_ms(), 0));
  const scoped_refptr<LocalChannelBase> big =
      GetVideoChannelByStreamType(kStreamTypeBigVideo, false);
  if (LocalVideoChannel* video = AsLocalVideoChannel(big.get())) {
    // The rate QoS last gave the big stream's encoder, while it gave none
    // the default.
    if (const uint32_t fps = video->qos()->qos_encode_frame_rate())
      stats.big_stream_encode_fps = fps;
  }
  return stats;
}

void LocalChannelManager::UpdateLoss(int loss) {
  if (audio_channel_)
    audio_channel_->UpdateLoss(loss);
  for (auto& [type, channel] : video_channels_)
    channel->UpdateLoss(loss);
}

// Whatever the mode, RPS and SVC are switched off; the mode decides FEC alone. The flags take
// effect when the next QoS control or ability query reads them.
void LocalChannelManager::EnterPerformanceMode(PerformanceMode mode) {
  fec_allowed_ = mode != kPerformanceModeHighPerformance;
  rps_allowed_ = false;
  svc_allowed_ = false;
}

void LocalChannelManager::SetQosAppScene(internal::QosAppScene scene) {
  // Kept for channels started later and also read by OnVideoQosChanged, where the live scene
  // preserves the pacing values.
  qos_app_scene_ = scene;
  for (auto& [type, channel] : video_channels_)
    channel->SetQosAppScene(scene);
}

void LocalChannelManager::DisableVideoBitrateAdjustByDashAlgorithm(
    bool disabled) {
  disable_dash_bitrate_adjust_ = disabled;
  for (auto& [type, channel] : video_channels_)
    channel->DisableVideoBitrateAdjustByDashAlgorithm(disabled);
}

void LocalChannelManager::OnRemoteUsersEmpty(bool empty) {
  // Set before ArqCacheDurationMs is asked again, so that the duration given to each channel can
  // reflect the new value.
  remote_users_empty_ = empty;
  if (audio_channel_)
    audio_channel_->SetArqCacheDuration(ArqCacheDurationMs());
  for (auto& [type, channel] : video_channels_)
    channel->SetArqCacheDuration(ArqCacheDurationMs());
}

void LocalChannelManager::SetChorusParam(const ChorusParam& param) {
  chorus_param_ = param;
  if (audio_channel_)
    audio_channel_->SetChorusParam(param);
  for (auto& [type, channel] : video_channels_)
    channel->SetChorusParam(param);
}

void LocalChannelManager::SetEncodedDataProcessingListener(
    const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& listener) {
  encoded_data_listener_ = listener;
  if (audio_channel_)
    audio_channel_->SetEncodedDataProcessingListener(listener);
  for (auto& [type, channel] : video_channels_)
    channel->SetEncodedDataProcessingListener(listener);
}

void LocalChannelManager::SetAudioPacketExtraDataListener(
    const mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>&
        listener) {
  audio_extra_data_listener_ = listener;
  if (audio_channel_)
    audio_channel_->SetAudioPacketExtraDataListener(listener);
}

void LocalChannelManager::SetQosConfigParams(const QosConfigParams& params) {
  // The new mode is compared with the stored one, so repeating the current mode keeps the running
  // controller and its history. Over TCP a mode change does not rebuild it.
  if (state_ == kStateStarted &&
      params.control_mode != qos_config_.control_mode &&
      transport_protocol_ != kTransportProtocolTcp) {
    qos_controller_ = std::make_unique<QosController>(
        this, params.control_mode, transport_protocol_, this, tick_clock_);
    TellQosEncodeSettings();
  }
  if (state_ == kStateStarted) {
    if (SignalManager* signal = signal_manager_.get())
      signal->NotifyAbilityOptionsChanged();
  }
  qos_config_ = params;
}

// Disabled video channels and channels without statistics add no entry, so the position in the
// result does not tell the stream.
std::vector<LocalChannelStats> LocalChannelManager::GetStats() {
  std::vector<LocalChannelStats> stats;
  if (audio_channel_) {
    if (auto s = audio_channel_->GetStatsInternal())
      stats.push_back(*s);
  }
  for (auto& [type, channel] : video_channels_) {
    if (!channel->GetVideoEnabled())
      continue;
    if (auto s = channel->GetStatsInternal())
      stats.push_back(*s);
  }
  return stats;
}

internal::AbilityOptionsSettings LocalChannelManager::GetAbilityOptions()
    const {
  internal::AbilityOptionsSettings options;
  if (qos_config_.preference)
    options.qos_preference = *qos_config_.preference;
  options.extra_fec_ratio = kExtraFecRatio;
  options.support_codec = init_params_.support_video_codec;
  options.expect_codec = init_params_.expect_video_codec;
  // The channels' own limits and settings join here once the audio and
  // video channels report them.
  if (!rps_allowed_)
    options.rps = 0;
  // The mask comes from the server's config, but the local switch has the last word and clears it
  // below.
  if (server_config_)
    options.svc_enc = SvcSupportBitMask(*server_config_);
  if (!svc_allowed_)
    options.svc_enc = 0;
  return options;
}

void LocalChannelManager::OnAudioQosChanged(const AudioQoSControl& control) {
  if (audio_channel_)
    audio_channel_->OnAudioQosChanged(control);
}

// Trims the controller's decision to what is allowed locally and by the server before the channel
// sees it. The changes go into a copy, so the original stays intact for the TCP path at the end.
void LocalChannelManager::OnVideoQosChanged(const VideoQoSControl& control) {
  auto it = video_channels_.find(static_cast<StreamType>(control.stream_type));
  if (it != video_channels_.end()) {
    VideoQoSControl adjusted = control;
    if (!fec_allowed_) {
      // The bitrate FEC would have used is moved to retransmission: a ratio of 50 at an encode
      // bitrate of 800 adds 400. This has to happen before the ratio is cleared.
      adjusted.max_arq_bitrate += static_cast<uint32_t>(
          static_cast<float>(adjusted.fec_ratio) / 100.0f *
          static_cast<float>(adjusted.encode_bitrate));
      adjusted.fec_ratio = 0;
    }
    if (!rps_allowed_)
      adjusted.encoder_mode = 0;
    // Without a server config, or when its mask lacks this stream, layered coding is turned off.
    if (!server_config_ ||
        !(SvcSupportBitMask(*server_config_) &
          StreamTypeToVideoSupportBitMask(control.stream_type))) {
      adjusted.layered_coding_switch = 0;
    }
    // Pacing values survive if the server's strategy covers the stream, the transport is TCP, or
    // the scene is live. When none of the three holds, all three values are cleared.
    const bool paced = (pacing_strategy_ & StreamTypeToVideoSupportBitMask(
                                               control.stream_type)) != 0;
    if (!paced && transport_protocol_ != kTransportProtocolTcp &&
        qos_app_scene_ != internal::kQosAppSceneLive) {
      adjusted.pacing_send_bitrate = 0;
      adjusted.pacing_max_delay_ms = 0;
      adjusted.pacing_padding_ratio = 0;
    }
    it->second->OnVideoQosChanged(adjusted);
  }
  // Passes on the control as received, and does so even when no channel of that type exists.
  if (transport_protocol_ == kTransportProtocolTcp) {
    if (SignalManager* signal = signal_manager_.get())
      signal->UpdateVideoQosForTcp(control);
  }
}

void LocalChannelManager::OnRttUpdated(int rtt_ms) {
  // Relaxed order is enough because the number stands alone and no other data is published with
  // it.
  rtt_ms_.store(rtt_ms, std::memory_order_relaxed);
}

// --- media state and seat ---

uint32_t LocalChannelManager::GetExpectMediaState() const {
  // Built from what has recently been sent, not from what was requested. For audio, a muted
  // channel that still sends gives both the audio and the muted bit, while one in the no-data mode
  // gives neither.
  MediaState state = 0;
  if (audio_channel_) {
    if (audio_channel_->TimeSinceLastSentData() < kAudioSendWindow) {
      const bool muted = audio_channel_->IsMuted();
      if (!muted || audio_channel_->GetAudioMuteMode() != kMuteModeNoData) {
        state |= kMediaStateAudio;
        if (muted)
          state |= kMediaStateAudioMuted;
      }
    } else {
      // The method is const for the manager, yet it does change the channel: a stale stream is
      // marked as no longer sending.
      audio_channel_->NotifySentData(false);
    }
  }

  for (const auto& [type, channel] : video_channels_) {
    if (!channel->GetVideoEnabled())
      continue;
    MediaState sent_bit = 0;
    MediaState muted_bit = 0;
    mav_base::TimeDelta window = kVideoSendWindow;
    switch (type) {
      case kStreamTypeBigVideo:
        sent_bit = kMediaStateMainVideo;
        muted_bit = kMediaStateVideoMuted;
        break;
      case kStreamTypeSmallVideo:
        sent_bit = kMediaStateSmallVideo;
        muted_bit = kMediaStateVideoMuted;
        break;
      case kStreamTypeSubVideo:
        sent_bit = kMediaStateSubVideo;
        muted_bit = kMediaStateSubVideoMuted;
        window = kSubVideoSendWindow;
        break;
      case kStreamTypeCustomData:
        // Custom data counts as published while enabled, sent or not.
        sent_bit = kMediaStateCustomData;
        muted_bit = kMediaStateCustomDataMuted;
        break;
      default:
        continue;
    }
    // Skipping a stale stream leaves its bit out of the result, which the caller reads as a stream
    // the server should let go.
    if (type != kStreamTypeCustomData &&
        channel->TimeSinceLastSentData() >= window) {
      channel->NotifySentData(false);
      continue;
    }
    // Big and small video share one muted bit, so whichever is visited later decides its final
    // value.
    if (channel->IsMutedWithoutData()) {
      state |= sent_bit | muted_bit;
    } else {
      state |= sent_bit;
      state &= ~muted_bit;
    }
  }
  return state;
}

// Compares the server's view with the real one and, if they disagree, posts a correction. Local
// changes pass true and skip the minimum gap; the timer and server updates pass false.
void LocalChannelManager::RequestUpdateLocalMediaStateIfNeeded(bool by_local) {
  MediaState expect = GetExpectMediaState();
  const MediaState current = media_state_;
  // The sub-video seat follows the seat check, not the send activity.
  if ((current & kMediaStateSubVideo) &&
      GetVideoChannelByStreamType(kStreamTypeSubVideo, true)) {
    expect |= kMediaStateSubVideo;
    // Taking the muted bit from the server's state makes the two sides equal there, so an enabled
    // sub channel causes no correction of its own.
    expect = (expect & ~kMediaStateSubVideoMuted) |
             (current & kMediaStateSubVideoMuted);
  }

  // Only streams the server holds for the user are corrected.
  const MediaState differ = current ^ expect;
  auto lost = [&](MediaState bit) {
    return (current & bit) && !(expect & bit);
  };
  // A correction is due when a held stream has stopped or its mute differs. With audio and main
  // video held but just audio sent, main video is lost and the request carries audio. With audio
  // held and main video newly sent, no term is true and nothing is requested.
  const bool needed =
      ((current & (kMediaStateMainVideo | kMediaStateSmallVideo)) &&
       (lost(kMediaStateSmallVideo) || lost(kMediaStateMainVideo) ||
        (differ & kMediaStateVideoMuted))) ||
      ((current & kMediaStateSubVideo) &&
       (lost(kMediaStateSubVideo) || (differ & kMediaStateSubVideoMuted))) ||
      ((current & kMediaStateAudio) &&
       (lost(kMediaStateAudio) || (differ & kMediaStateAudioMuted))) ||
      ((current & kMediaStateCustomData) &&
       (lost(kMediaStateCustomData) || (differ & kMediaStateCustomDataMuted)));
  if (!needed)
    return;
  // With the last request at 10000 ms, a check at 11500 is skipped and one at 12000 goes through.
  if (!by_local &&
      tick_clock_->NowMs() - last_media_state_request_ms_ < kMediaStateCheckMs)
    return;
  if (!main_task_runner_)
    return;

  LOG(INFO) << ToString() << " Will update media state from"
            << StateToString(current) << " to " << StateToString(expect)
            << ", by local:" << by_local;
  // Reset cancels the callback still waiting, so of several decisions within the delay just the
  // newest is sent. The expected state is fixed here and not computed again when the task runs.
  pending_media_state_request_.Reset(
      mav_base::BindOnce(&LocalChannelManager::DoRequestUpdateLocalMediaState,
                         AsWeakPtr(), expect));
  main_task_runner_->PostDelayedTask(
      FROM_HERE, pending_media_state_request_.callback(),
      mav_base::TimeDelta::FromMilliseconds(kMediaStateRequestDelayMs));
}

void LocalChannelManager::DoRequestUpdateLocalMediaState(MediaState state) {
  LOG(INFO) << ToString() << " Request update media state";
  SignalManager* signal = signal_manager_.get();
  if (!signal_request_sink_ && !signal)
    return;
  // Stamped just when someone can take the request, so an attempt without a receiver does not hold
  // back the next one.
  last_media_state_request_ms_ = tick_clock_->NowMs();
  // Pushes the next periodic check a full period away. The test is needed because a delayed
  // request can run after Pause, and Reset would start a stopped timer again.
  if (media_state_timer_.IsRunning())
    media_state_timer_.Reset();
  if (signal_request_sink_)
    signal_request_sink_->RequestUpdateLocalMediaState(state);
  else
    signal->RequestUpdateLocalMediaState(state);
}

void LocalChannelManager::OnMediaStateUpdated(uint32_t media_state) {
  media_state_ = media_state;
  // Passing false keeps an update that still disagrees from setting off another request right
  // after the last one.
  RequestUpdateLocalMediaStateIfNeeded(false);
}

void LocalChannelManager::OnMediaSeatCleared() {
  // Muted bits and custom data stay. A leftover muted bit does no harm, since a mute difference
  // counts only while its stream's own bit is held.
  media_state_ &= ~(kMediaStateMainVideo | kMediaStateSmallVideo |
                    kMediaStateSubVideo | kMediaStateAudio);
}

void LocalChannelManager::RequestAuxVideoSeat(
    internal::AuxVideoRequestType type) {
  // A sink, when set, takes the place of the signal manager, unlike the ARQ observer, which is
  // told in addition to it.
  if (signal_request_sink_) {
    signal_request_sink_->RequestAuxVideoSeat(type);
    return;
  }
  if (SignalManager* signal = signal_manager_.get())
    signal->RequestAuxVideoSeat(type);
}

void LocalChannelManager::OnRequestAuxVideoSeat(
    internal::AuxVideoRequestType type,
    bool ok) {
  // The answer to giving a seat back needs no action.
  if (type != internal::kAuxVideoRequestSending)
    return;
  auto it = video_channels_.find(kStreamTypeSubVideo);
  if (it == video_channels_.end())
    return;
  if (!ok) {
    // Without a seat the stream cannot be sent, so the channel's own video is turned off.
    it->second->EnableVideo(false);
    return;
  }
  // A grant that arrives after a pause or stop starts nothing; the next
  // Start asks again. A grant for a running channel (asked again by the
  // seat check, or by the manager's Start, which starts it before asking)
  // leaves it running.
  if (state_ == kStateStarted && it->second->GetVideoEnabled() &&
      !sub_channel_started_) {
    StartVideoChannelInternal(it->second.get());
  }
  // From the first grant on, the periodic check keeps seat and sending in step; it ends itself
  // once the stream is disabled and the seat is free.
  if (!aux_seat_timer_.IsRunning() && main_task_runner_) {
    aux_seat_timer_.SetTaskRunner(main_task_runner_);
    aux_seat_timer_.Start(
        FROM_HERE, mav_base::TimeDelta::FromMilliseconds(kAuxSeatCheckMs),
        mav_base::BindRepeating(&LocalChannelManager::CheckAuxVideoSeat,
                                AsWeakPtr()));
  }
}

void LocalChannelManager::CheckAuxVideoSeat() {
  // The timer keeps ticking through a pause, so the checks resume by themselves after the next
  // Start.
  if (state_ != kStateStarted)
    return;
  scoped_refptr<LocalChannelBase> sub =
      GetVideoChannelByStreamType(kStreamTypeSubVideo, true);
  // An enabled stream that has been idle for more than ten seconds does not need its seat. If the
  // server still holds one, it is given back, and it is asked for again once data flows.
  const bool needed = sub && sub->TimeSinceLastSentData() < kSubVideoSendWindow;
  const bool seated = (media_state_ & kMediaStateSubVideo) != 0;
  if (needed == seated) {
    // An enabled stream keeps the timer alive even while both sides agree, because its activity
    // can change at any moment.
    if (!sub)
      aux_seat_timer_.Stop();
    return;
  }
  if (aux_seat_log_throttle_.ShouldGo()) {
    LOG(INFO) << ToString()
              << " Request aux video seat. media_state: " << media_state_
              << " aux_muted: " << (sub && sub->IsMutedWithoutData())
              << " aux_seat: " << needed;
  }
  RequestAuxVideoSeat(needed ? internal::kAuxVideoRequestSending
                             : internal::kAuxVideoRequestNotSending);
}

void LocalChannelManager::SendArqResponse(
    const internal::ServerArqResponseData& data) {
  if (arq_response_observer_)
    arq_response_observer_(data);
  if (SignalManager* signal = signal_manager_.get())
    signal->SendArqResponse(data);
}

// --- the channels' side ---

void LocalChannelManager::SendPacket(std::unique_ptr<udt::UdtPacket> packet) {
  // A null packet or a missing transport drops the call silently.
  if (!packet || !transport_)
    return;
  // The connection id is read for each packet, so after a server change the next packet already
  // uses the new connection.
  transport_->SendPacket(connection_id_.load(), kPacketTypeUdtV3,
                         packet->buffer);
}

// Numbering lives in the manager rather than in the channel, so a channel destroyed and created
// again does not restart it by itself.
uint32_t LocalChannelManager::NextRawSequence(StreamType type) {
  return sequence_producer_.NextRawSequence(static_cast<int>(type));
}

uint32_t LocalChannelManager::NextFecSequence(StreamType type) {
  return sequence_producer_.NextFecSequence(static_cast<int>(type));
}

uint32_t LocalChannelManager::NextMixedSequence(StreamType type) {
  return sequence_producer_.NextMixedSequence(static_cast<int>(type));
}

void LocalChannelManager::AdvanceSequence(StreamType type) {
  sequence_producer_.AdvanceSequence(static_cast<int>(type));
}

// Gives the counter slot of a video type, or null for other types. The slots belong to the manager
// and outlast the channels.
LocalChannelManager::FrameId* LocalChannelManager::FrameIdOf(StreamType type) {
  switch (type) {
    case kStreamTypeBigVideo:
      return &frame_ids_[0];
    case kStreamTypeSmallVideo:
      return &frame_ids_[1];
    case kStreamTypeSubVideo:
      return &frame_ids_[2];
    case kStreamTypeCustomData:
      return &frame_ids_[3];
    default:
      return nullptr;
  }
}

std::pair<uint8_t, uint8_t> LocalChannelManager::NextVideoFrameId(
    StreamType type,
    int32_t frame_type) {
  FrameId* id = FrameIdOf(type);
  // As real frames do not get id 0, this pair marks a type without a counter.
  if (!id)
    return {0, 0};
  // Frame type 0 opens a new frame id, and other frames count up sub_id. After 255 there is no
  // room left, so the next frame opens a new id whatever its type: {1, 254} is followed by {1,
  // 255} and then {2, 0}.
  if (frame_type == 0 || id->sub_id == 255) {
    ++id->frame_id;
    id->sub_id = 0;
  } else {
    ++id->sub_id;
  }
  // 0 is never a frame id, also for a delta frame before the first key
  // frame.
  if (id->frame_id == 0)
    id->frame_id = 1;
  return {id->frame_id, id->sub_id};
}

void LocalChannelManager::NotifyFirstFrameSent(StreamType type) {
  if (client_)
    client_->OnSendFirstLocalFrame(type);
}

void LocalChannelManager::AddKeyPathPoint(const KeyPathPoint& point) {
  if (client_)
    client_->OnKeyPathPointAdded(point);
}

std::optional<uint64_t> LocalChannelManager::GetTransportSendCacheSize() {
  if (!transport_)
    return std::nullopt;
  return transport_->GetSendCacheSize(connection_id_.load());
}

void LocalChannelManager::NotifyAbilityOptionsChanged() {
  // Posted so that channels can call from their own threads. The signal manager is bound weakly,
  // so the task is dropped if it is gone by then.
  if (!main_task_runner_)
    return;
  main_task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&SignalManager::NotifyAbilityOptionsChanged,
                                    signal_manager_));
}

void LocalChannelManager::NotifyMediaStateChanged() {
  // The check reads channels and state that belong to the main sequence, so it is posted there.
  // Passing true treats the change as local and skips the minimum gap.
  if (!main_task_runner_)
    return;
  main_task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     &LocalChannelManager::RequestUpdateLocalMediaStateIfNeeded,
                     weak_this_, true));
}

}  // namespace vexa
