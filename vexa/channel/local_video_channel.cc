/*
 * Carries one encoded video stream from its source to the transport. Calls from other threads move
 * to the channel's worker sequence through Run; there a frame passes the admission checks, gets
 * its ids and a rising timestamp, and then waits in the frame queue for the pacer or goes straight
 * to the packetizer. The packetizer hands packets back to be sealed, kept for retransmission and
 * sent through the manager. Retransmission answers and statistics come in on other threads, so the
 * packet history and the rate meters have a lock each. Frames that arrive before a start are
 * stashed, and a stop blocks until the worker has reset the stream's state.
 */
#include "vexa/channel/local_video_channel.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "mavel_base/log/log_message.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/pacing/paced_sender_factory.h"
#include "vexa/udt/udt_packet.h"
#include "video/common/sei_codec.h"

namespace vexa {

namespace {

// The local channels' lines: five per 20 s, fifty in all, per statement
// and channel.
constexpr mav_logging::LogConfig kLocalChannelLogConfig{true, 20000, 5,
                                                        50,   false, false};
// The framework's default limits, shared by all channels.
constexpr mav_logging::LogConfig kDefaultLogConfig{true, 5000,  5,
                                                   50,   false, false};

constexpr uint32_t kEventAvTimestamp = 39001;
constexpr int64_t kCodeAvTimestampAbnormal = 30009;
constexpr char kAvTimestampMessage[] =
    "The audio and video sending timestamps are abnormal, which may cause "
    "audio and video synchronization issues.";
// The out-of-sync state must last longer than this (5 s, in microseconds) before
// CheckTimestampSync reports it.
constexpr int64_t kOutOfSyncRunUs = 5000000;
// The comparison is "less than", so a difference of exactly 5000 ms is still in sync and 5001 ms
// is the first that is not.
constexpr int32_t kOutOfSyncMs = 5001;
constexpr int32_t kTimestampDiffStoreMs = 2000;
constexpr int64_t kTimestampDiffStoreIntervalMs = 60000;
constexpr int64_t kSyncCheckMaxIdleMs = 2000;
// Both limits must be exceeded before a blocked RpsP frame asks for a key frame: 1 s since the
// pacer last took a frame, and 2500 ms of pts since the last key frame.
constexpr int64_t kUnlimitedGopDequeueGapUs = 1000000;
constexpr uint64_t kUnlimitedGopKeyGapMs = 2500;
// DropFrameIfNeeded uses these queue lengths to decide when to refuse new frames: 11 when the
// queue of a sub stream holds no IDR frame, 16 when one is there and the queue is still too large
// after dropping.
constexpr size_t kDropRestartNoIdrFrames = 11;
constexpr size_t kDropRestartFrames = 16;

using mavel::video::VideoFrame;

// Wider than the plain comparison with the IDR type used for the first frame after a start:
// whatever IsKeyFrameType accepts passes here.
bool IsKey(const VideoFrame& frame) {
  return mavel::video::IsKeyFrameType(frame.frame_type);
}

bool IsRps(const VideoFrame& frame) {
  return frame.profile >= 11 && frame.profile <= 13;
}

const char* ProtocolName(TransportProtocol protocol) {
  switch (protocol) {
    case kTransportProtocolUdp:
      return "UDP";
    case kTransportProtocolTcp:
      return "TCP";
    default:
      return "Unknown";
  }
}

// Wrap-aware: true when `a` is newer than `b` (low 32 bits). A distance of
// exactly 2^31 counts as newer when `a` is the larger value.
bool IsNewerTimestamp(uint32_t a, uint32_t b) {
  // The unsigned difference survives the wrap: with a = 5 and b = 0xFFFFFFFB, d is 10, so a counts
  // as newer although its value is smaller.
  const uint32_t d = a - b;
  // At half the range d is 0x80000000 in both directions; comparing the plain values makes exactly
  // one of the two the newer one.
  if (d == 0x80000000u)
    return a > b;
  return d != 0 && d < 0x80000000u;
}

}  // namespace

LocalVideoChannel::LocalVideoChannel(
    LocalChannelManager* manager,
    PacingSyncInterface* pacing_sync,
    std::weak_ptr<VideoSourceInterface> source,
    StreamType type,
    scoped_refptr<mav_base::SequencedTaskRunner> task_runner,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : LocalChannelBase(manager,
                       pacing_sync,
                       type,
                       std::move(task_runner),
                       std::move(logger),
                       clock),
      source_(std::move(source)),
      packetizer_(type, this),
      drop_log_gate_(5000, clock_),
      ack_miss_gate_(10000, clock_),
      qos_(std::make_unique<LocalVideoQos>(this, type, logger_, clock_)) {
  // The source is asked before stats_lock_ is taken, so no foreign code runs under the lock. A
  // source that is already gone leaves encode_params_ empty.
  if (auto source_ref = LockSource()) {
    auto params = source_ref->GetEncodeParams(stream_type_);
    mav_base::AutoLock lock(stats_lock_);
    encode_params_ = params;
  }
}

LocalVideoChannel::~LocalVideoChannel() = default;

std::string LocalVideoChannel::ToString() const {
  return LocalChannelBase::ToString();
}

// Runs the task at once when the caller is already on the worker sequence or there is no runner,
// and posts it otherwise. An inline task therefore overtakes tasks already queued. The tasks bound
// in this class hold a reference to the channel, which keeps it alive until they have run.
void LocalVideoChannel::Run(mav_base::OnceClosure task) {
  if (!task_runner_ || task_runner_->RunsTasksInCurrentSequence()) {
    std::move(task).Run();
    return;
  }
  task_runner_->PostTask(FROM_HERE, std::move(task));
}

std::shared_ptr<VideoSourceInterface> LocalVideoChannel::LockSource() const {
  // The source is held weakly: a caller must test the result and keep it for the length of its
  // use.
  return source_.lock();
}

void LocalVideoChannel::RequestKeyFrame() {
  if (auto source = LockSource())
    source->RequestKeyFrame(stream_type_);
}

// --- entry points ---

void LocalVideoChannel::Start() {
  NotifySentData(true);
  Run(mav_base::BindOnce(&LocalVideoChannel::DoStart,
                         scoped_refptr<LocalVideoChannel>(this)));
  LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
      << ToString() << " UpStream - start";
}

// Blocks the caller until DoStop has run. On the worker sequence Run executes DoStop inline, so
// the event is signalled before the wait and there is no deadlock; from another thread the worker
// must still be running tasks, or the wait does not end.
void LocalVideoChannel::Stop() {
  mav_base::WaitableEvent done;
  Run(mav_base::BindOnce(&LocalVideoChannel::DoStop,
                         scoped_refptr<LocalVideoChannel>(this), &done));
  done.Wait();
  LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
      << ToString() << " UpStream - stop";
}

void LocalVideoChannel::SendFrame(std::unique_ptr<VideoFrame> frame) {
  if (!frame)
    return;
  // Stored on the caller's thread, before the checks for state and mute, so CheckTimestampSync
  // compares audio with the newest frame handed in and not with the newest one sent.
  last_video_timestamp_.store(static_cast<uint32_t>(frame->pts));
  Run(mav_base::BindOnce(&LocalVideoChannel::DoSendFrame,
                         scoped_refptr<LocalVideoChannel>(this),
                         std::move(frame)));
}

void LocalVideoChannel::MuteVideo(
    bool mute,
    const mav_base::Optional<VideoMuteSettings>& settings) {
  Run(mav_base::BindOnce(&LocalVideoChannel::DoMute,
                         scoped_refptr<LocalVideoChannel>(this), mute,
                         settings));
}

void LocalVideoChannel::EnableVideo(bool enabled) {
  bool changed;
  {
    mav_base::AutoLock lock(stats_lock_);
    // The flag changes under the lock at once, so GetVideoEnabled answers with the new value
    // before DoEnable has run. Setting the same value again posts nothing.
    changed = video_enabled_ != enabled;
    video_enabled_ = enabled;
  }
  if (changed) {
    Run(mav_base::BindOnce(&LocalVideoChannel::DoEnable,
                           scoped_refptr<LocalVideoChannel>(this), enabled));
  }
}

bool LocalVideoChannel::GetVideoEnabled() {
  mav_base::AutoLock lock(stats_lock_);
  return video_enabled_;
}

// The options are stored before the notification is queued, so whoever reacts to it by calling
// GetAbilityOptions reads the new ones.
void LocalVideoChannel::SetAbilityOptions(const VideoAbilityOptions& options) {
  {
    mav_base::AutoLock lock(stats_lock_);
    ability_options_ = options;
  }
  Run(mav_base::BindOnce(
      [](LocalVideoChannel* self) {
        self->manager_->NotifyAbilityOptionsChanged();
      },
      mav_base::RetainedRef(this)));
}

// Returns the stored options; where they hold no video settings, the settings are derived from the
// cached encode parameters. The changes are made to a copy, so ability_options_ stays as it was
// set.
VideoAbilityOptions LocalVideoChannel::GetAbilityOptions() {
  VideoAbilityOptions options;
  uint32_t arq_rate = 0;
  {
    mav_base::AutoLock lock(stats_lock_);
    options = ability_options_;
    if (!options.video_settings && encode_params_) {
      const VideoSourceInterface::EncodeParams& p = *encode_params_;
      internal::VideoSettings settings;
      settings.stream_type = stream_type_;
      const uint32_t bitrate = static_cast<uint32_t>(p.bitrate.value_or(0));
      // A disabled video is reported as 0xFFFFFFFF, which keeps it apart from a bitrate that is 0
      // or unknown.
      settings.encode_bitrate =
          video_enabled_ ? bitrate : static_cast<uint32_t>(-1);
      settings.min_bitrate = p.min_video_bitrate.value_or(0);
      settings.frame_rate = static_cast<uint32_t>(p.framerate.value_or(0));
      settings.width = static_cast<uint32_t>(p.width.value_or(0));
      settings.height = static_cast<uint32_t>(p.height.value_or(0));
      options.video_settings = settings;
      // Retransmissions may use half the encode bitrate: 1000000 gives a rate of 500000. Computed
      // from the real bitrate even while the video is disabled.
      arq_rate = bitrate / 2;
    } else if (options.video_settings && !video_enabled_) {
      options.video_settings->encode_bitrate = static_cast<uint32_t>(-1);
    }
  }
  // Set after stats_lock_ is released, so that the two locks are not held together. A rate of 0
  // means that nothing was derived and leaves the history's rate alone.
  if (arq_rate) {
    mav_base::AutoLock lock(history_lock_);
    history_.SetArqRate(arq_rate);
  }
  return options;
}

// Asks the source itself and returns the parameters only when width, height, frame rate and
// bitrate are all present and positive, so a caller can divide by them. GetSourceEncodeParams
// gives the same answer unchecked, GetCachedEncodeParams the copy taken at the last start.
mav_base::Optional<VideoSourceInterface::EncodeParams>
LocalVideoChannel::GetEncodeParams() {
  auto source = LockSource();
  if (!source)
    return mav_base::nullopt;
  auto params = source->GetEncodeParams(stream_type_);
  if (!params || params->width.value_or(0) <= 0 ||
      params->height.value_or(0) <= 0 || params->framerate.value_or(0) <= 0 ||
      params->bitrate.value_or(0) <= 0) {
    return mav_base::nullopt;
  }
  return params;
}

void LocalVideoChannel::SendSeiMessage(const mavel::CopyOnWriteBuffer& payload,
                                       const SeiSendOptions& options) {
  Run(mav_base::BindOnce(&LocalVideoChannel::DoSendSeiMessage,
                         scoped_refptr<LocalVideoChannel>(this), payload,
                         options));
}

// Queues a message for AppendSeiMessage, which puts it into repeat_count frames. A count of zero
// or less queues nothing.
void LocalVideoChannel::DoSendSeiMessage(
    const mavel::CopyOnWriteBuffer& payload,
    const SeiSendOptions& options) {
  if (options.repeat_count <= 0)
    return;
  internal::SeiMessage message;
  message.payload = payload;
  message.start = options.timestamp_ms;
  message.frames_left = static_cast<uint32_t>(options.repeat_count);
  message.payload_type = options.payload_type;
  // Re-arms the overflow warning only once the queue has drained to half its limit. A queue that
  // hovers around the limit thus logs one warning and not one for each message.
  if (sei_queue_.size() <= kMaxSeiMessages / 2)
    sei_overflow_ = false;
  sei_queue_.push_back(std::move(message));
  if (sei_queue_.size() <= kMaxSeiMessages)
    return;
  // The oldest message makes room for the new one, so the queue holds at most kMaxSeiMessages when
  // this returns.
  sei_queue_.pop_front();
  ++sei_dropped_;
  if (!sei_overflow_) {
    sei_overflow_ = true;
    LOG_WITH_CONFIG(WARNING, kLocalChannelLogConfig, this)
        << ToString() << " SEI queue full (" << kMaxSeiMessages
        << "), dropping the oldest; dropped so far: " << sei_dropped_;
  }
}

void LocalVideoChannel::OnKeyFrameRequest() {
  RequestKeyFrame();
}

// Moved to the worker because the id unwrapper and the table of sent RPS frames are used there
// without a lock.
void LocalVideoChannel::OnRpsAck(const internal::RpsAck& ack) {
  Run(mav_base::BindOnce(&LocalVideoChannel::DoDispatchRpsAck,
                         scoped_refptr<LocalVideoChannel>(this), ack));
}

void LocalVideoChannel::OnConnectionServerChanged(TransportProtocol protocol) {
  Run(mav_base::BindOnce(
      [](LocalVideoChannel* self, TransportProtocol p) {
        self->transport_protocol_ = p;
        // A channel that is not started only remembers the protocol; DoStart calls
        // RestartPacerAndQos, which reads it then. A started one must restart at once, since
        // pacing, FEC and packet storage depend on the protocol.
        if (self->state_.load() == 1)
          self->RestartPacerAndQos();
      },
      mav_base::RetainedRef(this), protocol));
}

void LocalVideoChannel::SetEncodedDataProcessingListener(
    const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& listener) {
  Run(mav_base::BindOnce(
      [](LocalVideoChannel* self,
         const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& l) {
        self->encoded_data_listener_ = l;
        self->packetizer_.SetCustomEncryption(l.has_value());
      },
      mav_base::RetainedRef(this), listener));
}

void LocalVideoChannel::SetChorusParam(const ChorusParam& param) {
  Run(mav_base::BindOnce(
      [](LocalVideoChannel* self, const ChorusParam& p) {
        // Must come before SetPacerConfig, which reads chorus_param_.enabled and does not start a
        // pacer while chorus is on.
        self->chorus_param_ = p;
        self->packetizer_.SetChorusParam(p);
        if (p.enabled)
          self->SetPacerConfig(PacedSender::PacingConfig());
      },
      mav_base::RetainedRef(this), param));
}

void LocalVideoChannel::UpdateLoss(int loss) {
  mav_base::AutoLock lock(history_lock_);
  history_.UpdateLoss(loss);
}

// The stream type is ignored, as a channel has one stream. The values are the encoded input rate,
// the pacer's output rate and the time span of the queue, in that order.
mav_base::Optional<LocalChannelBase::ChannelStatistics>
LocalVideoChannel::GetChannelStatistics(StreamType) {
  ChannelStatistics out;
  const int64_t now_ms = clock_->NowMs();
  mav_base::AutoLock lock(stats_lock_);
  out.value_1 = encoded_input_rate_.Rate(now_ms);
  out.value_2 = pacer_output_rate_.Rate(now_ms);
  out.value_3 = queue_span_ms_.load();
  return out;
}

// True while muted without the static picture. With the picture the producer keeps sending frames,
// so the stream still has data.
bool LocalVideoChannel::IsMutedWithoutData() {
  return muted_flag_.load() && !producer_running_.load();
}

// Reports audio bytes to this channel's pacer as bytes used, so that audio and video share one
// budget. Without a pacer there is nothing to tell.
void LocalVideoChannel::NotifyAudioPacketSent(int64_t bytes) {
  if (bytes == 0)
    return;
  Run(mav_base::BindOnce(
      [](LocalVideoChannel* self, int64_t b) {
        if (self->pacing_enabled_ && self->pacer_)
          self->pacer_->NotifyBytesUsed(b);
      },
      mav_base::RetainedRef(this), bytes));
}

uint32_t LocalVideoChannel::NextRawSequence(StreamType type) {
  return manager_->NextRawSequence(type);
}

uint32_t LocalVideoChannel::NextFecSequence(StreamType type) {
  return manager_->NextFecSequence(type);
}

uint32_t LocalVideoChannel::NextMixedSequence(StreamType type) {
  return manager_->NextMixedSequence(type);
}

std::optional<uint64_t> LocalVideoChannel::GetTransportSendCacheByte() {
  return manager_->GetTransportSendCacheSize();
}

int LocalVideoChannel::GetRtt() {
  return manager_->rtt_ms();
}

void LocalVideoChannel::DoUpdateUdtInfo(const internal::SelfSettings& settings,
                                        const internal::CryptoState& crypto) {
  LocalChannelBase::DoUpdateUdtInfo(settings, crypto);
  packetizer_.SetInfo(&settings, &crypto);
}

// --- start and stop ---

void LocalVideoChannel::DoStart() {
  {
    // The settings and the key are read under the lock that guards them, so the packetizer gets a
    // matching pair.
    mav_base::AutoLock lock(crypto_lock_);
    packetizer_.SetInfo(&self_settings_, &crypto_state_);
  }
  // Has to come before state_ becomes 1: it clears the queue and the key frame gate, and frames
  // admitted earlier would be lost.
  RestartPacerAndQos();
  state_.store(1);
  std::vector<std::unique_ptr<VideoFrame>> stash;
  // The stash is swapped into a local list and sent only after state_ is 1; in any other state
  // DoSendFrame would put each frame back into stash_. The first one still has to be an IDR frame,
  // because the restart closed the key frame gate.
  stash.swap(stash_);
  for (auto& frame : stash)
    DoSendFrame(std::move(frame));
}

// Brings the stream back to its unstarted state on the worker. last_frame_timestamp_ is not reset
// here, so the timestamps of a resumed stream go on rising from where they stopped.
void LocalVideoChannel::DoStop(mav_base::WaitableEvent* event) {
  // Set first: SendPacket tests it, so a retransmission answer running on another thread stops
  // sending while the rest is torn down.
  state_.store(2);
  DestroyPacer();
  pacing_enabled_ = false;
  frame_queue_.clear();
  queued_bytes_ = 0;
  queue_span_ms_.store(0);
  rps_frames_.clear();
  frame_id_unwrapper_.Reset();
  {
    // Retransmission requests read the history and the last request on another thread, hence the
    // lock for clearing both.
    mav_base::AutoLock lock(history_lock_);
    last_arq_request_.clear();
    history_.Clear();
  }
  sei_queue_.clear();
  stash_.clear();
  parse_sps_.store(false);
  muted_flag_.store(false);
  // A restarted, unmuted channel must not get placeholder frames.
  StopMutedProducer();
  first_packet_sent_ = false;
  first_frame_sent_ = false;
  // Cleared so that the first packet after the next start is announced again and its time taken
  // anew.
  first_packet_notified_.store(false);
  reference_distance_.store(0);
  set_redundancy_rate(0);
  previous_fec_ratio_.store(0);
  qos_->ResetOnStop();
  first_packet_time_us_.store(0);
  ack_miss_count_ = 0;
  last_video_timestamp_.store(0);
  av_report_time_ = mav_base::TimeTicks();
  out_of_sync_start_ = mav_base::TimeTicks();
  last_audio_timestamp_ = 0;
  resent_packet_count_.store(0);
  report_counter_.store(0);
  // Must be the last step: the event lives on the stack of Stop, which may return as soon as it is
  // signalled.
  event->Signal();
}

// Rebuilds pacing, FEC, packet storage and QoS for the current protocol and drops the queued
// frames. Called on each start and when the connection changes while started. On UDP the pacer
// stays off afterwards until SetPacerConfig brings a target bitrate; on TCP it starts right here.
void LocalVideoChannel::RestartPacerAndQos() {
  pacing_enabled_ = false;
  DestroyPacer();
  const bool tcp = transport_protocol_ == kTransportProtocolTcp;
  // TCP delivers lost data again by itself, so FEC and the packet history are switched off for it.
  if (tcp) {
    SetFecRatio(0, 0);
    pacing_enabled_ = true;
  }
  mav_base::Optional<VideoSourceInterface::EncodeParams> params;
  if (auto source = LockSource())
    params = source->GetEncodeParams(stream_type_);
  uint32_t arq_rate = 0;
  {
    mav_base::AutoLock lock(stats_lock_);
    encode_params_ = params;
    if (params && params->bitrate)
      arq_rate = static_cast<uint32_t>(std::max(*params->bitrate, 0)) / 2;
    ResetRateMeters();
  }
  {
    mav_base::AutoLock lock(history_lock_);
    history_.SetStorageEnabled(!tcp);
    if (arq_rate)
      history_.SetArqRate(arq_rate);
  }
  queued_bytes_ = 0;
  queue_span_ms_.store(0);
  frame_queue_.clear();
  restart_pending_ = false;
  // The cleared frames may be references of the next ones, so the stream must begin again with an
  // IDR frame.
  key_frame_passed_ = false;
  last_dequeue_time_ = mav_base::TimeTicks();
  last_key_frame_timestamp_ = 0;
  qos_->ResetOnRestart();
  if (pacing_enabled_)
    StartPacer();
}

// The caller holds stats_lock_; the meters are also read from the statistics side.
void LocalVideoChannel::ResetRateMeters() {
  total_send_rate_.Reset();
  fec_send_rate_.Reset();
  media_send_rate_.Reset();
  arq_send_rate_.Reset();
  encoded_input_rate_.Reset();
  padding_send_rate_.Reset();
  input_frame_rate_.Reset();
  paced_frame_rate_.Reset();
  pacer_output_rate_.Reset();
}

// Creates the pacer with this channel as its delegate and starts the periodic timer. by_config
// only chooses how the start is logged.
void LocalVideoChannel::StartPacer(bool by_config) {
  pacing_enabled_ = true;
  PacedSenderFactory::PacingInitParams params;
  params.protocol = transport_protocol_;
  params.pacing_type = stream_type_ == kStreamTypeSubVideo
                           ? PacedSender::kPacingTypeSubStream
                           : PacedSender::kPacingTypeDefault;
  params.delegate = this;
  params.name = ToString();
  params.tick_clock = clock_;
  // The factory may give none. pacing_enabled_ stays true then, which is why the send paths test
  // both the flag and the pointer, and fall back to sending directly.
  pacer_ = PacedSenderFactory::Create(params);
  if (pacer_)
    pacer_->Start();
  pacer_timer_ = std::make_unique<mav_base::RepeatingTimer>(clock_);
  // Unretained is enough because the channel owns the timer and destroying the timer cancels its
  // task.
  pacer_timer_->Start(
      FROM_HERE, mav_base::TimeDelta::FromMilliseconds(kPacerTimerMs),
      mav_base::BindRepeating(&LocalVideoChannel::DoWorkOnPacerTimer,
                              mav_base::Unretained(this)));
  if (by_config) {
    // A pacing configuration's line goes online, without the prefix.
    mavel::LogMessage(__FILE__, __LINE__, mavel::kLogMessageLevelInfo, logger_,
                      __func__, true, nullptr, kDefaultLogConfig)
            .stream()
        << "Start pacer, protocol:" << ProtocolName(transport_protocol_);
  } else {
    LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
        << ToString()
        << " Start pacer, protocol:" << ProtocolName(transport_protocol_);
  }
}

// May be called without a pacer. It leaves pacing_enabled_ and the frame queue alone; those are up
// to the caller.
void LocalVideoChannel::DestroyPacer() {
  if (pacer_)
    pacer_->Stop();
  pacer_.reset();
  pacer_timer_.reset();
}

void LocalVideoChannel::StopPacer() {
  mavel::LogMessage(__FILE__, __LINE__, mavel::kLogMessageLevelInfo, logger_,
                    __func__, true, nullptr, kDefaultLogConfig)
          .stream()
      << "Stop pacer";
  pacing_enabled_ = false;
  DestroyPacer();
  frame_queue_.clear();
  queued_bytes_ = 0;
  queue_span_ms_.store(0);
  // Only the two meters that the pacer feeds are reset. The others go on measuring the stream,
  // which is now sent directly.
  mav_base::AutoLock lock(stats_lock_);
  padding_send_rate_.Reset();
  pacer_output_rate_.Reset();
}

void LocalVideoChannel::DoWorkOnPacerTimer() {
  DoSyncChannelState();
  qos_->AdjustEncodeBitrateByClientIfNeeded();
}

// Tells the pacer how fast frames come in and go out, each rate divided by 1024: 2048000 becomes
// 2000. Nothing is passed on until both meters have a value.
void LocalVideoChannel::DoSyncChannelState() {
  if (!pacer_)
    return;
  mav_base::Optional<uint32_t> input;
  mav_base::Optional<uint32_t> output;
  {
    const int64_t now_ms = clock_->NowMs();
    mav_base::AutoLock lock(stats_lock_);
    input = encoded_input_rate_.Rate(now_ms);
    output = pacer_output_rate_.Rate(now_ms);
  }
  if (input && output) {
    pacer_->SyncInputAndOutputBitrate(static_cast<int>(*input / 1024),
                                      static_cast<int>(*output / 1024));
  }
}

void LocalVideoChannel::SetFecRatio(uint32_t video_ratio,
                                    uint32_t redundancy_ratio) {
  packetizer_.SetFecRatio(video_ratio, redundancy_ratio);
  // The old rate is saved before it is overwritten, so the statistics can show both. Going from 20
  // to 50 leaves 20 as the previous rate and 50 as the current one.
  previous_fec_ratio_.store(redundancy_rate());
  set_redundancy_rate(redundancy_ratio);
}

// A target bitrate turns pacing on and a target of 0 turns it off, with two exceptions: chorus
// keeps the pacer from starting, and TCP keeps it from stopping. A pacer that exists after this
// step gets the configuration in either case.
void LocalVideoChannel::SetPacerConfig(
    const PacedSender::PacingConfig& config) {
  const bool tcp = transport_protocol_ == kTransportProtocolTcp;
  if (config.target_bitrate != 0 && !pacing_enabled_ &&
      !chorus_param_.enabled) {
    StartPacer(/*by_config=*/true);
  } else if (config.target_bitrate == 0 && pacing_enabled_ && !tcp) {
    StopPacer();
  }
  if (pacer_)
    pacer_->SetConfig(config);
}

// --- frame admission ---

void LocalVideoChannel::DoSendFrame(std::unique_ptr<VideoFrame> frame) {
  // Until the channel is started, frames are kept for DoStart and pass none of the checks below.
  if (state_.load() != 1) {
    CheckAndStashFrames(std::move(frame));
    return;
  }
  // Placed before the mute test, so the QoS control also sees the big stream's frames that are
  // then discarded because of mute.
  if (stream_type_ == kStreamTypeBigVideo)
    qos_->OnFrameAdmitted(static_cast<uint64_t>(frame->pts),
                          frame->data.size());
  if (muted_flag_.load())
    return;
  NotifySentData(true);

  // After a start or an unmute a receiver has nothing to decode from, so frames are dropped until
  // an IDR frame comes. Each dropped frame asks the source for one again.
  if (!key_frame_passed_) {
    if (frame->frame_type != mavel::video::kVideoFrameTypeIDR) {
      RequestKeyFrame();
      return;
    }
    key_frame_passed_ = true;
  }

  // DropFrameIfNeeded has thrown frames away or refused more, so later frames may refer to ones
  // that were never sent. Only a key frame or a frame with an RPS profile reopens the stream.
  if (restart_pending_) {
    if (IsKey(*frame) || IsRps(*frame)) {
      restart_pending_ = false;
    } else {
      if (frame->frame_type == mavel::video::kVideoFrameTypeRpsP) {
        // With a very long GOP the next key frame may be far off, so one is requested, but only
        // when the pacer has also been idle for over a second. With the last key frame at pts
        // 10000, a frame at 12500 does not ask yet and one at 12501 does.
        const mav_base::TimeDelta gap = Now() - last_dequeue_time_;
        if (gap.InMicroseconds() > kUnlimitedGopDequeueGapUs &&
            static_cast<uint64_t>(frame->pts) >
                last_key_frame_timestamp_ + kUnlimitedGopKeyGapMs) {
          RequestKeyFrame();
          LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
              << ToString()
              << " Need restart idr in unlimited gop, current enqueue gap(ms):"
              << gap.InMilliseconds();
        }
      }
      return;
    }
  }

  // Parsing is done only while the source's statistics lack a width or height; GetStatsInternal
  // sets the flag and reads the parsed size.
  if (parse_sps_.load() &&
      frame->frame_type == mavel::video::kVideoFrameTypeIDR) {
    mav_base::AutoLock lock(stats_lock_);
    sps_parser_.Parse(frame->data.cdata(),
                      static_cast<unsigned>(frame->data.size()));
  }
  // The listener gets the frame before the SEI messages are added, so it sees the encoder's data
  // without them.
  if (encoded_data_listener_) {
    if (auto listener = encoded_data_listener_->lock())
      listener->DidEncodeVideo(stream_type_, frame.get());
  }
  AppendSeiMessage(frame.get());
  DoSendFrameInternal(std::move(frame));
}

// Keeps the frames that arrive before the start, at most kStashSpanMs of them by pts.
void LocalVideoChannel::CheckAndStashFrames(std::unique_ptr<VideoFrame> frame) {
  // A key frame makes the older frames needless, so the stash begins anew with it.
  if (IsKey(*frame))
    stash_.clear();
  // Too long a stash is given up whole, this frame included: keeping only its tail would leave
  // frames without their references. The requested key frame starts a new one.
  if (!stash_.empty() &&
      frame->pts - stash_.front()->pts > static_cast<int64_t>(kStashSpanMs)) {
    stash_.clear();
    RequestKeyFrame();
    return;
  }
  stash_.push_back(std::move(frame));
}

// Entry for the static picture of MutedVideoProducer. It skips DoSendFrame, whose mute test would
// discard the frame, and with it the key frame gate, the listener and the SEI messages.
void LocalVideoChannel::OnMutedVideoFrame(std::unique_ptr<VideoFrame> frame) {
  if (!frame)
    return;
  NotifySentData(true);
  DoSendFrameInternal(std::move(frame));
}

void LocalVideoChannel::DoMute(
    bool mute,
    const mav_base::Optional<VideoMuteSettings>& settings) {
  if (mute == muted_flag_.load())
    return;
  muted_flag_.store(mute);
  if (mute) {
    if (settings) {
      LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
          << ToString() << " Mute " << StreamTypeToString(stream_type_)
          << " with sending static picture";
      VideoMuteSettings s = *settings;
      // Without a base time the static picture continues from the last sent frame. Lower
      // timestamps would each be raised by DoSendFrameInternal to one above the previous and lose
      // their spacing.
      if (s.base_timestamp <= 0)
        s.base_timestamp = static_cast<int64_t>(last_frame_timestamp_);
      if (s.frame_rate == 0)
        s.frame_rate = 15;
      if (!muted_producer_)
        muted_producer_ = std::make_unique<MutedVideoProducer>(this, clock_);
      muted_producer_->Start(s);
      producer_running_.store(true);
    } else {
      LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
          << ToString() << " Mute";
    }
  } else {
    if (muted_producer_) {
      LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
          << ToString() << " Unmute";
    }
    StopMutedProducer();
    // The encoder's frames were discarded during the mute, so a receiver lacks their references;
    // the next frame sent must be an IDR frame.
    key_frame_passed_ = false;
  }
  manager_->NotifyMediaStateChanged();
}

// Does nothing harmful when no producer exists, so both DoStop and DoMute call it without a test.
void LocalVideoChannel::StopMutedProducer() {
  if (muted_producer_)
    muted_producer_->Stop();
  muted_producer_.reset();
  producer_running_.store(false);
}

void LocalVideoChannel::DoEnable(bool enabled) {
  manager_->EnableVideoChannel(stream_type_, enabled);
  qos_->OnVideoEnabledChanged();
}

// Puts the due messages in front of the frame's data, despite the name. A message with
// repeat_count 3 goes into three consecutive frames, its counter running 3, 2, 1, 0, and is erased
// when the next frame comes by.
void LocalVideoChannel::AppendSeiMessage(VideoFrame* frame) {
  const uint32_t frame_ts = static_cast<uint32_t>(frame->pts);
  mavel::CopyOnWriteBuffer collected;
  for (auto it = sei_queue_.begin(); it != sei_queue_.end();) {
    // Messages are taken in queue order: one whose time lies after this frame also holds back
    // those behind it.
    if (IsNewerTimestamp(it->start, frame_ts))
      break;
    if (it->frames_left == 0) {
      it = sei_queue_.erase(it);
      continue;
    }
    // Encoded once, for the codec of the first frame that carries it; the repeats reuse the
    // encoded bytes.
    if (!it->encoded) {
      it->payload = mavel::video::SeiCodec::Encode(
          it->payload, static_cast<uint8_t>(it->payload_type), frame->codec,
          /*with_start_code=*/true);
      it->encoded = true;
    }
    if (it->payload.size() > 0) {
      collected.AppendData(it->payload.cdata(), it->payload.size());
      --it->frames_left;
    }
    ++it;
  }
  if (collected.size() == 0)
    return;
  // The frame's bytes are appended to the collected messages and the result becomes the frame, so
  // the messages come first and the frame's size grows for the meters and the queue.
  collected.AppendData(frame->data.cdata(), frame->data.size());
  frame->data = std::move(collected);
}

// --- frame processing ---

void LocalVideoChannel::DoSendFrameInternal(std::unique_ptr<VideoFrame> frame) {
  // Tested again because the static picture's frames arrive here without passing DoSendFrame.
  if (state_.load() != 1)
    return;
  {
    const int64_t now_ms = clock_->NowMs();
    mav_base::AutoLock lock(stats_lock_);
    input_frame_rate_.Update(1, now_ms);
    encoded_input_rate_.Update(frame->data.size(), now_ms);
  }
  if (stream_type_ == kStreamTypeSubVideo && IsKey(*frame))
    DoSyncChannelState();
  if (!first_frame_sent_) {
    first_frame_sent_ = true;
    LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
        << ToString() << " Recv first video frame to send, streamType:"
        << StreamTypeToString(stream_type_);
  }

  uint64_t timestamp = static_cast<uint64_t>(frame->pts);
  // Timestamps must rise strictly: after 1000, another frame with 1000 or less is sent as 1001.
  // The corrected value is written back and used from here on.
  if (timestamp <= last_frame_timestamp_)
    timestamp = last_frame_timestamp_ + 1;
  last_frame_timestamp_ = timestamp;
  frame->pts = static_cast<int64_t>(timestamp);

  const std::pair<uint8_t, uint8_t> id =
      manager_->NextVideoFrameId(stream_type_, frame->frame_type);
  // Saved before frame_index is overwritten with the stream's own id; the reference distance and
  // the RPS acknowledgements need the encoder's number.
  const uint32_t encoder_index = static_cast<uint32_t>(frame->frame_index);
  const uint32_t index = id.second;
  frame->gop_index = id.first;
  frame->frame_index = index;

  if (frame->svc) {
    // For SVC frames svc_info is the distance to the reference. With index 3 and distance 5 the
    // reference is (3 + 256 - 5) % 256 = 254.
    const uint32_t d = frame->svc_info;
    frame->reference_frame_index = (index + 256 - d) % 256;
  } else {
    // Otherwise the distance comes from the encoder's own numbers and is carried over to the 8-bit
    // ids. Encoder frame 100 with reference 98 gives d = 2: index 10 refers to 8, and index 1
    // wraps to 255.
    const uint32_t d =
        encoder_index - static_cast<uint32_t>(frame->reference_frame_index);
    frame->reference_frame_index = index < d ? index + 256 - d : index - d;
    if (IsRps(*frame)) {
      // Both ids form one 16-bit number, so frame id 2 with sub id 5 gives 517. DoDispatchRpsAck
      // builds the same key from an acknowledgement, using the same unwrapper, to find the
      // encoder's frame number.
      const int64_t key = frame_id_unwrapper_.Unwrap(
          static_cast<uint16_t>(id.first * 256 + index));
      rps_frames_[key] = encoder_index;
      // Drops the first entry as soon as the limit is reached, so acknowledgements that never come
      // cannot make the table grow.
      if (rps_frames_.size() >= kMaxRpsFrames)
        rps_frames_.erase(rps_frames_.begin());
      reference_distance_.store(d);
    } else {
      reference_distance_.store(0);
    }
  }
  if (IsKey(*frame))
    last_key_frame_timestamp_ = timestamp;

  // With pacing the frame waits unpacketized, so that DropFrameIfNeeded can still discard it whole
  // before sequence numbers are spent on it. Without pacing its packets go out within this call.
  if (pacing_enabled_ && pacer_) {
    queued_bytes_ += frame->data.size();
    if (!frame_queue_.empty()) {
      queue_span_ms_.store(static_cast<uint32_t>(timestamp) -
                           static_cast<uint32_t>(frame_queue_.front()->pts));
    }
    frame_queue_.push_back(std::move(frame));
    pacer_->DrainIfNeeded();
  } else {
    packetizer_.PacketizeFrame(std::move(frame));
  }
}

// Called by the packetizer for each finished packet. The history gets the packet unsealed while
// the sealed bytes are sent, because a resend changes a flag and has to seal the packet again.
void LocalVideoChannel::OnPacket(std::unique_ptr<UdtPacketizer> packet,
                                 udt::PacketPriority priority) {
  if (!packet)
    return;
  mavel::CopyOnWriteBuffer bytes = packet->buffer();
  // A packet that cannot be sealed would go out in clear: it is dropped.
  if (!SealPacket(&bytes)) {
    LOG_WITH_CONFIG(WARNING, kLocalChannelLogConfig, this)
        << ToString()
        << " Video packet not encrypted, dropped, seq:" << packet->sequence();
    return;
  }
  // These values are read before the packet is moved into the history.
  const bool fec = packet->is_fec();
  const uint32_t sequence = packet->sequence();
  const uint32_t timestamp = packet->frame_timestamp();
  // FEC packets are not stored, so they cannot be retransmitted.
  if (!fec) {
    mav_base::AutoLock lock(history_lock_);
    history_.PutPacket(std::move(packet), priority, Now());
  }
  auto udt_packet = std::make_unique<udt::UdtPacket>();
  udt_packet->stream_type = stream_type_;
  udt_packet->kind = fec ? udt::UdtPacket::kFec : udt::UdtPacket::kMedia;
  udt_packet->priority = priority;
  udt_packet->sequence = sequence;
  udt_packet->timestamp = timestamp;
  udt_packet->create_time_ms = clock_->NowMs();
  udt_packet->buffer = std::move(bytes);
  if (pacing_enabled_ && pacer_)
    pacer_->AddPacket(std::move(udt_packet));
  else
    SendPacket(std::move(udt_packet), false);
}

// Last step for each packet, whether fresh, paced, resent or padding. Returns the bytes sent
// including redundant copies, or 0 when nothing was sent. It runs on the worker and, for
// retransmission answers, on the manager's thread, so what it shares is atomic or under a lock.
int LocalVideoChannel::SendPacket(std::unique_ptr<udt::UdtPacket> packet,
                                  bool probe) {
  if (!packet || state_.load() != 1)
    return 0;
  // The exchange lets exactly one caller through, even when two threads send the first packets
  // together.
  if (!first_packet_notified_.exchange(true)) {
    manager_->NotifyFirstFrameSent(stream_type_);
    // 0 stands for "none yet".
    first_packet_time_us_.store(std::max<int64_t>(1, Now().ToInternalValue()));
  }
  const uint32_t size = static_cast<uint32_t>(packet->buffer.size());
  const udt::UdtPacket::Kind kind = packet->kind;
  uint32_t redundancy_bytes = 0;
  // Above 100 percent the stream's redundancy also includes copies of the media packets. They are
  // made from the unsealed packet in the history, so a packet that is no longer stored goes out
  // without copies.
  if (kind == udt::UdtPacket::kMedia && redundancy_rate() >= 101) {
    std::optional<UdtPacketHistory::StoredPacket> stored;
    {
      mav_base::AutoLock lock(history_lock_);
      stored = history_.GetPackets(packet->sequence);
    }
    if (stored && stored->packet) {
      UdtPacketizer copy = *stored->packet;
      redundancy_bytes = SendRedundancyPacket(&copy, probe);
      // Counts copies by size: 2000 redundant bytes for a packet of 1000 add 2.
      if (size)
        resent_packet_count_.fetch_add(redundancy_bytes / size);
    }
  }
  if (probe)
    UdtPacketizer::MarkBandwidthProbeFlag(&packet->buffer);
  // Read before the packet is handed to the manager; size and kind were taken above for the same
  // reason.
  const uint32_t timestamp = packet->timestamp;
  manager_->SendPacket(std::move(packet));

  const int64_t now_ms = clock_->NowMs();
  {
    // Redundant copies count as media traffic and in the total, next to the packet's own size,
    // which goes to the meter of its kind.
    mav_base::AutoLock lock(stats_lock_);
    total_send_rate_.Update(size + redundancy_bytes, now_ms);
    if (redundancy_bytes)
      media_send_rate_.Update(redundancy_bytes, now_ms);
    switch (kind) {
      case udt::UdtPacket::kMedia:
        media_send_rate_.Update(size, now_ms);
        break;
      case udt::UdtPacket::kFec:
        fec_send_rate_.Update(size, now_ms);
        break;
      case udt::UdtPacket::kResent:
        arq_send_rate_.Update(size, now_ms);
        break;
      case udt::UdtPacket::kPadding:
        padding_send_rate_.Update(size, now_ms);
        break;
    }
  }
  // Only fresh media advances the audio and video pacing; resent, padding and FEC packets would
  // report old or repeated timestamps.
  if (kind == udt::UdtPacket::kMedia && pacing_sync_)
    pacing_sync_->NotifyVideoPacketSent(timestamp);
  return static_cast<int>(size + redundancy_bytes);
}

// --- pacer delegate ---

uint32_t LocalVideoChannel::QueueSpan() const {
  // With a single frame there is no span. The 32-bit subtraction below survives the wrap: from
  // 0xFFFFFF00 to 0x100 it gives 512.
  if (frame_queue_.size() < 2)
    return 0;
  return static_cast<uint32_t>(frame_queue_.back()->pts) -
         static_cast<uint32_t>(frame_queue_.front()->pts);
}

// Called by the pacer when it wants more packets. It packetizes the oldest queued frame, whose
// packets come back through OnPacket into the pacer. False means that no frame is waiting.
bool LocalVideoChannel::EnqueuePacket() {
  if (frame_queue_.empty())
    return false;
  last_dequeue_time_ = Now();
  std::unique_ptr<VideoFrame> frame = std::move(frame_queue_.front());
  frame_queue_.pop_front();
  const size_t size = frame->data.size();
  // Clamped so that the unsigned count cannot wrap below zero.
  queued_bytes_ -= std::min<uint64_t>(queued_bytes_, size);
  packetizer_.PacketizeFrame(std::move(frame));
  queue_span_ms_.store(QueueSpan());
  {
    const int64_t now_ms = clock_->NowMs();
    mav_base::AutoLock lock(stats_lock_);
    pacer_output_rate_.Update(size, now_ms);
    paced_frame_rate_.Update(1, now_ms);
  }
  if (stream_type_ == kStreamTypeSubVideo)
    DoSyncChannelState();
  return true;
}

// Shrinks the queue when it is both too large and too long: its size must exceed target_size and
// its time span max_delay_ms. It drops so that what remains can still be decoded, and sets
// restart_pending_ where new frames would only lengthen the queue or lack their references.
void LocalVideoChannel::DropFrameIfNeeded(int64_t target_size,
                                          int max_delay_ms) {
  const uint64_t fec = redundancy_rate();
  // The size on the wire counts, so redundancy is added: 100000 queued bytes at a rate of 50 count
  // as 150000.
  auto scaled = [&] {
    return static_cast<int64_t>((fec + 100) * queued_bytes_ / 100);
  };
  if (scaled() <= target_size || frame_queue_.size() < 2)
    return;
  const uint32_t span = QueueSpan();
  if (static_cast<int64_t>(span) <= max_delay_ms)
    return;

  size_t dropped = 0;
  auto drop = [&](std::list<std::unique_ptr<VideoFrame>>::iterator it) {
    queued_bytes_ -= std::min<uint64_t>(queued_bytes_, (*it)->data.size());
    ++dropped;
    return frame_queue_.erase(it);
  };

  // The newest IDR frame, searched from the newest to the oldest.
  auto key = frame_queue_.end();
  for (auto it = frame_queue_.end(); it != frame_queue_.begin();) {
    --it;
    if ((*it)->frame_type == mavel::video::kVideoFrameTypeIDR) {
      key = it;
      break;
    }
  }

  if (key == frame_queue_.end()) {
    // Without an IDR frame a sub stream keeps what is queued and, from 11 frames on, only refuses
    // new ones until a key frame or an RPS frame arrives.
    if (stream_type_ == kStreamTypeSubVideo) {
      if (frame_queue_.size() >= kDropRestartNoIdrFrames)
        restart_pending_ = true;
    } else {
      // Other streams lose their newest frames first: earlier frames do not depend on later ones,
      // so the rest stays decodable. The frames still to come do depend on the dropped ones, hence
      // the restart. This can empty the queue.
      while (scaled() > target_size && !frame_queue_.empty()) {
        drop(std::prev(frame_queue_.end()));
        restart_pending_ = true;
      }
    }
  } else {
    // Older non-IDR frames go first, then older IDR frames while more than
    // one is left.
    size_t idr_count = 1;
    // Walks back from the newest IDR frame, dropping the others and stepping over IDR frames while
    // counting them. For P1 I1 P2 I2 P3 it drops P2, counts I1 and drops P1, and stops earlier
    // once the size fits.
    auto it = key;
    while (it != frame_queue_.begin() && scaled() > target_size) {
      auto older = std::prev(it);
      if ((*older)->frame_type == mavel::video::kVideoFrameTypeIDR) {
        ++idr_count;
        it = older;
      } else {
        drop(older);
      }
    }
    // Then older IDR frames go, nearest to the newest one first. In the example I1 is dropped and
    // I2 P3 remain; the newest IDR frame and those after it are not touched.
    while (scaled() > target_size && idr_count > 1 &&
           key != frame_queue_.begin()) {
      auto older = std::prev(key);
      if ((*older)->frame_type == mavel::video::kVideoFrameTypeIDR)
        --idr_count;
      drop(older);
    }
    if (scaled() > target_size && frame_queue_.size() >= kDropRestartFrames)
      restart_pending_ = true;
  }
  queue_span_ms_.store(QueueSpan());

  if (drop_log_gate_.ShouldGo() && dropped > 0) {
    LOG_WITH_CONFIG(WARNING, kDefaultLogConfig, nullptr)
        << "pacing drop frame!"
        << " max_delay:" << max_delay_ms << " current_delay:" << span
        << " drop frame count:" << dropped
        << " cache frame count after drop:" << frame_queue_.size()
        << " target_size:" << target_size
        << " cache size after drop:" << queued_bytes_;
  }
}

// Sends a stored packet again under its old sequence number. The work is done on a copy, marked as
// a retransmission before it is sealed, and the copy bypasses the pacer's queue. Returns its size,
// or 0 when it could not be sealed or sent.
int LocalVideoChannel::ResendStored(
    const UdtPacketHistory::StoredPacket& stored,
    udt::UdtPacket::Kind kind,
    bool probe) {
  if (!stored.packet)
    return 0;
  UdtPacketizer copy = *stored.packet;
  UdtPacketizer::MarkArqFlag(&copy);
  mavel::CopyOnWriteBuffer bytes = copy.buffer();
  if (!SealPacket(&bytes))
    return 0;
  auto packet = std::make_unique<udt::UdtPacket>();
  packet->stream_type = stream_type_;
  packet->kind = kind;
  packet->priority = stored.priority;
  packet->sequence = stored.sequence_number;
  packet->timestamp = copy.frame_timestamp();
  packet->create_time_ms = clock_->NowMs();
  packet->buffer = bytes;
  const int size = static_cast<int>(bytes.size());
  return SendPacket(std::move(packet), probe) > 0 ? size : 0;
}

// Fills spare bandwidth by repeating packets from the history, which may repair a loss, where
// filler bytes could not. Returns the bytes really sent, which is 0 when the history offers
// nothing.
int LocalVideoChannel::SendPadding(int64_t bytes, bool probe, bool recent) {
  if (bytes <= 0)
    return 0;
  std::vector<UdtPacketHistory::StoredPacket> stored;
  {
    mav_base::AutoLock lock(history_lock_);
    // The last retransmission request is passed along to guide the choice. The byte count is
    // limited first because the history takes 32 bits.
    stored = history_.GetPacketsForPadding(
        last_arq_request_,
        static_cast<uint32_t>(std::min<int64_t>(bytes, UINT32_MAX)),
        recent ? 1000 : 4000);
  }
  int sent = 0;
  for (const UdtPacketHistory::StoredPacket& p : stored)
    sent += ResendStored(p, udt::UdtPacket::kPadding, probe);
  return sent;
}

// --- retransmission answers (the manager's thread) ---

std::vector<uint32_t> LocalVideoChannel::OnArqRequest(
    const std::vector<uint32_t>& sequence_numbers) {
  // Answers on the caller's thread and returns the numbers that are not in the history, so that
  // the manager can report them. The lock covers only the lookup, not the sending.
  UdtPacketHistory::Result result;
  {
    mav_base::AutoLock lock(history_lock_);
    last_arq_request_ = sequence_numbers;
    result = history_.GetPackets(sequence_numbers);
  }
  int64_t total = 0;
  for (const UdtPacketHistory::StoredPacket& stored : result.packets) {
    const int sent = ResendStored(stored, udt::UdtPacket::kResent, false);
    if (sent > 0) {
      resent_packet_count_.fetch_add(1);
      total += sent;
    }
  }
  // The pacer belongs to the worker, so the resent bytes are reported to it there in one sum. They
  // went out without waiting for its budget and are charged afterwards.
  if (total > 0 && task_runner_) {
    task_runner_->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&LocalVideoChannel::DoNotifyPacketsSent,
                           scoped_refptr<LocalVideoChannel>(this), total));
  }
  return result.not_found;
}

void LocalVideoChannel::DoNotifyPacketsSent(int64_t bytes) {
  if (pacing_enabled_ && pacer_)
    pacer_->NotifyBytesUsed(bytes);
}

// --- reference-picture acknowledgements ---

void LocalVideoChannel::DoDispatchRpsAck(const internal::RpsAck& ack) {
  auto source = LockSource();
  if (!source)
    return;
  // Only the low 8 bits of the second value are the sub id; together with the first they give the
  // key that DoSendFrameInternal stored. The encoder gets back its own frame number, since it does
  // not know the ids on the wire.
  const uint32_t group = ack.values[0];
  const uint32_t index = ack.values[1] & 0xFF;
  const int64_t key =
      frame_id_unwrapper_.Unwrap(static_cast<uint16_t>(group * 256 + index));
  auto it = rps_frames_.find(key);
  if (it != rps_frames_.end()) {
    RpsAck out;
    out.encoder_frame_index = it->second;
    out.reference_bitmap = ack.value_16;
    source->DispatchRpsAck(stream_type_, out);
    return;
  }
  ++ack_miss_count_;
  if (ack_miss_gate_.ShouldGo())
    ack_miss_count_ = 0;
}

// --- statistics (the statistics thread) ---

mav_base::Optional<LocalChannelStats> LocalVideoChannel::GetStatsInternal() {
  // Without a source there is no record at all, and the counters below are not touched.
  auto source = LockSource();
  if (!source)
    return mav_base::nullopt;
  LocalChannelStats stats;
  stats.stream_type = static_cast<int32_t>(stream_type_);

  LocalVideoNetStats& net = stats.video_net;
  const RemoteVideoStats server = qos_->GetServerStats();
  net.expected_packets = server.values[0];
  net.lost_packets = server.values[0] - server.values[1];
  net.server_value_7 = server.values[2];
  net.server_value_8 = server.values[3];
  net.final_lost_packets = server.values[4];
  net.server_frame_rate = server.values[5];
  net.resend_count = resent_packet_count_.load();
  // The resend count covers two reports: the first shows what has gathered so far, the second the
  // whole count, after which both counters start again at 0.
  if (report_counter_.fetch_add(1) + 1 >= 2) {
    report_counter_.store(0);
    resent_packet_count_.store(0);
  }

  VideoSourceStats& src = stats.video_source;
  src = source->GetStats(stream_type_);
  // What the source reports has priority; the channel's own meters and the parsed SPS only fill
  // the gaps.
  const int64_t now_ms = clock_->NowMs();
  {
    mav_base::AutoLock lock(stats_lock_);
    if (!src.bitrate)
      src.bitrate = encoded_input_rate_.Rate(now_ms);
    if (!src.frame_rate)
      src.frame_rate = input_frame_rate_.Rate(now_ms);
    if (!src.source_value_1)
      src.source_value_1 = src.frame_rate;
    // Taken before the gaps are filled from the SPS, so parsing stays on for as long as the source
    // itself gives no size.
    const bool sized = src.width && src.height;
    parse_sps_.store(!sized);
    if (!src.width && sps_parser_.GetWidth() > 0)
      src.width = static_cast<uint32_t>(sps_parser_.GetWidth());
    if (!src.height && sps_parser_.GetHeight() > 0)
      src.height = static_cast<uint32_t>(sps_parser_.GetHeight());
  }
  if (!src.reference_distance)
    src.reference_distance = reference_distance_.load();

  stats.video_qos = qos_->GetQosStats();
  // Without pacing no frame waits, so the span is left unset rather than reported as 0.
  if (pacing_enabled_.load())
    net.pacing_span = queue_span_ms_.load();
  net.fec_ratio = redundancy_rate();
  net.previous_fec_ratio = previous_fec_ratio_.load();
  CheckTimestampSync(&net);

  mav_base::AutoLock lock(stats_lock_);
  net.total_bitrate = total_send_rate_.Rate(now_ms).value_or(0);
  net.fec_bitrate = fec_send_rate_.Rate(now_ms).value_or(0);
  net.arq_bitrate = arq_send_rate_.Rate(now_ms).value_or(0);
  net.media_bitrate = media_send_rate_.Rate(now_ms).value_or(0);
  // Explicit ability settings win over the encoder's parameters. Both are divided by 1024 for the
  // report.
  if (ability_options_.video_settings) {
    net.target_bitrate = ability_options_.video_settings->encode_bitrate / 1024;
    net.min_bitrate = ability_options_.video_settings->min_bitrate / 1024;
  } else if (encode_params_) {
    net.target_bitrate =
        static_cast<uint32_t>(encode_params_->bitrate.value_or(0)) / 1024;
    net.min_bitrate = encode_params_->min_video_bitrate.value_or(0) / 1024;
  }
  stats_ = stats;
  return stats;
}

// Compares the newest video pts with the newest audio pts at each statistics round. It puts a
// large difference into the record at most once a minute and reports a lasting one as a key-path
// event.
void LocalVideoChannel::CheckTimestampSync(LocalVideoNetStats* net) {
  const uint32_t v = last_video_timestamp_.load();
  const uint32_t a = manager_->GetLastAudioFramePts();
  const int64_t idle_ms = TimeSinceLastSentData().InMilliseconds();
  // Nothing can be judged while either side has no timestamp yet, after two seconds without sent
  // data, or when audio has not advanced since the last round.
  if (v == 0 || a == 0 || idle_ms >= kSyncCheckMaxIdleMs ||
      a == last_audio_timestamp_) {
    return;
  }
  last_audio_timestamp_ = a;
  // The signed 32-bit difference survives the wrap: v = 100 and a = 0xFFFFFF9C give 200. It is
  // positive when video is ahead.
  const int32_t d = static_cast<int32_t>(v - a);
  const int32_t magnitude = d < 0 ? -d : d;
  const mav_base::TimeTicks now = Now();
  if (magnitude >= kTimestampDiffStoreMs &&
      (av_report_time_.is_null() || (now - av_report_time_).InMilliseconds() >=
                                        kTimestampDiffStoreIntervalMs)) {
    net->av_timestamp_diff = d;
    av_report_time_ = now;
  }
  // One round back in sync ends the run, so only an unbroken out-of-sync period is reported.
  if (magnitude < kOutOfSyncMs) {
    out_of_sync_start_ = mav_base::TimeTicks();
    return;
  }
  if (out_of_sync_start_.is_null()) {
    out_of_sync_start_ = now;
    return;
  }
  if ((now - out_of_sync_start_).InMicroseconds() > kOutOfSyncRunUs) {
    LOG_WITH_CONFIG(WARNING, kLocalChannelLogConfig, this)
        << ToString() << " PTS OUT OF SYNC. " << d << " v: " << v
        << " a: " << a;
    KeyPathPoint point(kEventAvTimestamp, kCodeAvTimestampAbnormal,
                       kAvTimestampMessage);
    point.time_ms = static_cast<uint64_t>(clock_->NowMs());
    manager_->AddKeyPathPoint(point);
    // The run starts again after a report, so a lasting fault is reported again only after more
    // than another five seconds.
    out_of_sync_start_ = now;
  }
}

// --- QoS ---
// The quality control is `qos_`; the channel passes on what the manager
// gives and answers what the control asks of its stream.

void LocalVideoChannel::OnVideoQosChanged(const VideoQoSControl& control) {
  qos_->OnVideoQosChanged(control);
}

void LocalVideoChannel::OnGotServerStats(const RemoteVideoStats& stats) {
  qos_->OnGotServerStats(stats);
}

void LocalVideoChannel::SetQosAppScene(internal::QosAppScene scene) {
  qos_->SetQosAppScene(scene);
}

void LocalVideoChannel::DisableVideoBitrateAdjustByDashAlgorithm(bool disable) {
  qos_->DisableVideoBitrateAdjustByDashAlgorithm(disable);
}

void LocalVideoChannel::SetBitrateAdjust(uint32_t value) {
  qos_->SetBitrateAdjust(value);
}

int LocalVideoChannel::GetVideoMaxPacingDelayMs() {
  return qos_->GetVideoMaxPacingDelayMs();
}

bool LocalVideoChannel::IsVideoBitrateAdjustByClient() {
  return qos_->IsVideoBitrateAdjustByClient();
}

// The bound reference keeps the channel alive until the task has run, so the QoS control may post
// tasks that use the channel without holding it.
void LocalVideoChannel::PostTask(mav_base::OnceClosure task) {
  Run(mav_base::BindOnce([](scoped_refptr<LocalVideoChannel>,
                            mav_base::OnceClosure t) { std::move(t).Run(); },
                         scoped_refptr<LocalVideoChannel>(this),
                         std::move(task)));
}

bool LocalVideoChannel::IsSourceAlive() {
  return LockSource() != nullptr;
}

// Both rates change under one lock, so a retransmission request cannot meet a new rate together
// with an old extra rate.
void LocalVideoChannel::SetHistoryArqRates(uint32_t arq_bps,
                                           uint32_t high_priority_extra_bps) {
  mav_base::AutoLock lock(history_lock_);
  history_.SetArqRate(arq_bps);
  history_.SetHighPriorityPacketExtraArqRate(high_priority_extra_bps);
}

bool LocalVideoChannel::IsTcp() {
  return transport_protocol_ == kTransportProtocolTcp;
}

VideoAbilityOptions LocalVideoChannel::GetStoredAbilityOptions() {
  mav_base::AutoLock lock(stats_lock_);
  return ability_options_;
}

// The copy taken at construction or at the last restart, without asking the source; it can differ
// from what the encoder uses now.
mav_base::Optional<VideoSourceInterface::EncodeParams>
LocalVideoChannel::GetCachedEncodeParams() {
  mav_base::AutoLock lock(stats_lock_);
  return encode_params_;
}

mav_base::Optional<uint32_t> LocalVideoChannel::GetArqSendRate() {
  const int64_t now_ms = clock_->NowMs();
  mav_base::AutoLock lock(stats_lock_);
  return arq_send_rate_.Rate(now_ms);
}

mav_base::Optional<uint32_t> LocalVideoChannel::GetMediaSendRate() {
  const int64_t now_ms = clock_->NowMs();
  mav_base::AutoLock lock(stats_lock_);
  return media_send_rate_.Rate(now_ms);
}

mav_base::Optional<uint32_t> LocalVideoChannel::GetPacedFrameRate() {
  const int64_t now_ms = clock_->NowMs();
  mav_base::AutoLock lock(stats_lock_);
  return paced_frame_rate_.Rate(now_ms);
}

// A stored 0 becomes a null time and means that no packet has gone out since the start. SendPacket
// stores at least 1 for this reason.
mav_base::TimeTicks LocalVideoChannel::GetFirstPacketTime() {
  return mav_base::TimeTicks::FromInternalValue(first_packet_time_us_.load());
}

// Like the other calls that steer the encoder, this runs on the caller's thread and has no effect
// once the source is gone.
void LocalVideoChannel::SetQosEncodeParams(
    const VideoSourceInterface::QosEncodeParams& params) {
  if (auto source = LockSource())
    source->SetQosEncodeParams(stream_type_, params);
}

mav_base::Optional<VideoSourceInterface::EncodeParams>
LocalVideoChannel::GetSourceEncodeParams() {
  auto source = LockSource();
  if (!source)
    return mav_base::nullopt;
  return source->GetEncodeParams(stream_type_);
}

void LocalVideoChannel::RestartCaptureEncoder(
    const VideoSourceInterface::EncodeParams& params) {
  if (auto source = LockSource())
    source->RestartCaptureEncoder(stream_type_, params);
}

void LocalVideoChannel::SetCaptureEncoderStrategy(int strategy) {
  if (auto source = LockSource())
    source->SetCaptureEncoderStrategy(stream_type_, strategy);
}

}  // namespace vexa
