/*
 * Takes audio frames from any thread, encodes raw PCM, and paces, packetizes and seals the result
 * before it goes to the manager or, over TCP, to a queue. Control calls and frames are brought to
 * one sequence, where the Do... methods run; a frame passes from SendFrame through DoSendFrame,
 * ProcessFrame and PacketizeAndSend to the transport. state_ gates that path: 1 is running, 2
 * stopped, 3 paused. Retransmission requests come in on the manager's thread, so the packet
 * history, the statistics and the crypto state each have a lock of their own.
 */
#include "vexa/channel/local_audio_channel.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "common_audio/codec/audio_encoder.h"
#include "mavel_base/core/pts.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/udt/udt_packet.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {

namespace {

// The local channels' lines: five per 20 s, fifty in all, per statement.
constexpr mav_logging::LogConfig kLocalChannelLogConfig{true, 20000, 5,
                                                        50,   false, false};

constexpr int kMutedBitrate = 4096;
constexpr int kDefaultUnmutedBitrate = 40960;
constexpr int kDefaultFecSources = 4;
constexpr int kMaxFecSources = 4;
constexpr int kTcpProtocol = kTransportProtocolTcp;

// Two absent settings are equal, and an absent one differs from a present one. DoMute relies on
// this to tell a repeated call from a change of mode while muted.
bool SameSettings(const std::optional<AudioMuteSettings>& a,
                  const std::optional<AudioMuteSettings>& b) {
  if (!a || !b)
    return !a && !b;
  return a->mode == b->mode &&
         a->auto_produce_muted_pcm == b->auto_produce_muted_pcm;
}

// Samples are copied out with memcpy because the payload need not be aligned for int16_t. The
// absolute value is taken as an int, since 32768 does not fit in 16 bits: a sample of -32768 gives
// 32768, which is capped to 32767. An empty buffer gives 0, and an odd last byte is ignored.
int16_t PeakLevel(const mavel::CopyOnWriteBuffer& pcm) {
  int peak = 0;
  const size_t samples = pcm.size() / 2;
  for (size_t i = 0; i < samples; ++i) {
    int16_t s;
    memcpy(&s, pcm.data() + 2 * i, 2);
    peak = std::max(peak, abs(static_cast<int>(s)));
  }
  return static_cast<int16_t>(std::min(peak, 32767));
}

}  // namespace

// With an outside source no encoder is made here; EnsureEncoderInitialized() makes one later if
// raw PCM arrives all the same.
LocalAudioChannel::LocalAudioChannel(
    LocalChannelManager* manager,
    PacingSyncInterface* pacing_sync,
    AudioSourceInterface* source,
    scoped_refptr<mav_base::SequencedTaskRunner> task_runner,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : LocalChannelBase(manager,
                       pacing_sync,
                       kStreamTypeAudio,
                       std::move(task_runner),
                       std::move(logger),
                       clock),
      outside_source_(source),
      fec_encoder_(this),
      pacer_(this, pacing_sync, clock_),
      tcp_queue_(this, clock_),
      // Unretained: a drain runs only while it holds its reference.
      drain_task_(mav_base::BindRepeating(&LocalAudioChannel::DrainIntake,
                                          mav_base::Unretained(this))) {
  if (!outside_source_) {
    LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
        << ToString() << " Use DefaultAudioEncoder for LocalAudioChannel";
    own_encoder_ = std::make_unique<DefaultAudioEncoder>(
        std::make_unique<mavel::audio::DefaultAudioEncoderFactory>());
  }
  fec_encoder_.SetRatio(kDefaultFecSources, 1);
}

LocalAudioChannel::~LocalAudioChannel() = default;

std::string LocalAudioChannel::ToString() const {
  return LocalChannelBase::ToString();
}

// Runs the task at once when already on the channel's sequence, or when there is no runner, and
// posts it otherwise. Posting goes through PostCounted() so that frames keep their place among the
// control calls.
void LocalAudioChannel::Run(mav_base::OnceClosure task) {
  if (!task_runner_ || task_runner_->RunsTasksInCurrentSequence()) {
    std::move(task).Run();
    return;
  }
  PostCounted(std::move(task));
}

// Runs the task inline on the channel's own sequence, because waiting there would block the very
// sequence that has to run it.
void LocalAudioChannel::RunAndWait(mav_base::OnceClosure task) {
  if (!task_runner_ || task_runner_->RunsTasksInCurrentSequence()) {
    std::move(task).Run();
    return;
  }
  mav_base::WaitableEvent done;
  PostCounted(mav_base::BindOnce(
      [](mav_base::OnceClosure task, mav_base::WaitableEvent* e) {
        std::move(task).Run();
        e->Signal();
      },
      std::move(task), &done));
  done.Wait();
}

// Counts the posts that the runner accepted. A frame notes this count when it is handed over and
// is not sent before as many tasks have run: with two posts accepted, a frame is marked 2 and
// waits until posts_run_ is 2. A refused post must not be counted, or frames would wait for a task
// that does not run. The lock keeps posting and counting together when several threads post.
void LocalAudioChannel::PostCounted(mav_base::OnceClosure task) {
  mav_base::AutoLock lock(post_lock_);
  if (task_runner_->PostTask(
          FROM_HERE, mav_base::BindOnce(&LocalAudioChannel::RunCounted,
                                        mav_base::RetainedRef(this),
                                        std::move(task)))) {
    posts_queued_.fetch_add(1);
  }
}

void LocalAudioChannel::RunCounted(mav_base::OnceClosure task) {
  // Counted before the task runs, so the drain below already sees this task as done.
  ++posts_run_;
  std::move(task).Run();
  bool parked;
  {
    mav_base::AutoLock lock(intake_lock_);
    // Read and cleared under one lock, so a parked drain is resumed once; DrainIntake() sets the
    // flag again if it has to wait for a further task.
    parked = drain_parked_;
    drain_parked_ = false;
  }
  // Frames handed over after this task was posted go now, before the next
  // posted task.
  if (parked)
    DrainIntake();
}

// --- frame intake ---

bool LocalAudioChannel::PushFrame(
    std::unique_ptr<mavel::audio::AudioPacket> frame) {
  // Read at the moment of handing over: control calls posted earlier take effect before this
  // frame, later ones need not.
  const uint64_t after = posts_queued_.load();
  // Let go of outside the lock.
  std::unique_ptr<mavel::audio::AudioPacket> oldest;
  mav_base::AutoLock lock(intake_lock_);
  // A full ring gives up its oldest frame, which keeps the delay bounded and the newest audio in.
  // Only the first drop of an episode asks for a warning; the flag stays set until the drain has
  // emptied the ring.
  if (intake_count_ == kIntakeSlots) {
    oldest = std::move(intake_[intake_head_].packet);
    intake_head_ = (intake_head_ + 1) % kIntakeSlots;
    --intake_count_;
    ++intake_dropped_;
    if (!intake_dropping_) {
      intake_dropping_ = true;
      drop_warning_due_ = true;
    }
  }
  // The first free slot lies intake_count_ places after the head, wrapping at the end of the ring.
  // After a drop this is the slot just vacated.
  IntakeSlot& slot = intake_[(intake_head_ + intake_count_) % kIntakeSlots];
  slot.packet = std::move(frame);
  slot.after_posts = after;
  ++intake_count_;
  // True tells the caller to post a drain. While one is queued, running or parked it will reach
  // this frame too, so there is at most one at a time.
  if (drain_pending_)
    return false;
  drain_pending_ = true;
  return true;
}

// To be called only after PushFrame() returned true, which has already set drain_pending_. The
// reference taken here belongs to the drain and is released at the end of DrainIntake(), or below
// if the runner refuses the task.
void LocalAudioChannel::PostDrain() {
  // The drain's reference: the channel outlives every run of it.
  AddRef();
  // Never folded: no run is queued while no drain is pending.
  if (drain_task_.BeginPosting({}, FROM_HERE)) {
    if (task_runner_->PostTask(FROM_HERE, drain_task_.QueueClosure()))
      return;
    drain_task_.CancelPosting();
  }
  // The thread has stopped: nothing will send these frames.
  ClearIntake(/*end_drain=*/true);
  Release();
}

// Sends the waiting frames one by one, taking the lock anew for each so that other threads can go
// on pushing while a frame is encoded. It ends in one of two ways: with the ring empty it gives up
// its reference, and with a frame that must wait for a posted task it parks and keeps the
// reference for the resumed run.
void LocalAudioChannel::DrainIntake() {
  for (;;) {
    std::unique_ptr<mavel::audio::AudioPacket> packet;
    bool warn = false;
    uint64_t dropped = 0;
    {
      mav_base::AutoLock lock(intake_lock_);
      if (drop_warning_due_) {
        drop_warning_due_ = false;
        warn = true;
        dropped = intake_dropped_;
      }
      if (intake_count_ == 0) {
        // Cleared under the same lock that saw the ring empty. A frame pushed right after finds no
        // drain pending and posts a new one, so none is left lying.
        drain_pending_ = false;
        // Caught up: the next drop starts a new episode.
        intake_dropping_ = false;
      } else if (intake_[intake_head_].after_posts > posts_run_) {
        // A task posted before this frame was handed over has to run
        // first; its RunCounted resumes the drain.
        drain_parked_ = true;
        return;
      } else {
        packet = std::move(intake_[intake_head_].packet);
        intake_head_ = (intake_head_ + 1) % kIntakeSlots;
        --intake_count_;
      }
    }
    // Logged after the lock is released, so writing the line does not hold up threads that push
    // frames.
    if (warn) {
      LOG_WITH_CONFIG(WARNING, kLocalChannelLogConfig, nullptr)
          << ToString() << " Audio frames waiting for the send thread: ring "
          << "full, oldest dropped (" << dropped << " so far)";
    }
    if (!packet)
      break;
    DoSendFrame(std::move(packet));
  }
  // May be the last reference: nothing after this.
  Release();
}

// Empties the ring without sending. With end_drain false a queued or parked drain stays marked as
// pending, because it will still run, find nothing and release its own reference. Pass true only
// when no drain is going to run; otherwise a second one could be posted beside it.
void LocalAudioChannel::ClearIntake(bool end_drain) {
  std::unique_ptr<mavel::audio::AudioPacket> let_go[kIntakeSlots];
  size_t n = 0;
  mav_base::AutoLock lock(intake_lock_);
  while (intake_count_ > 0) {
    let_go[n++] = std::move(intake_[intake_head_].packet);
    intake_head_ = (intake_head_ + 1) % kIntakeSlots;
    --intake_count_;
  }
  intake_dropping_ = false;
  if (end_drain)
    drain_pending_ = false;
  // The lock goes before the frames do.
}

uint64_t LocalAudioChannel::intake_dropped_frames() const {
  mav_base::AutoLock lock(intake_lock_);
  return intake_dropped_;
}

// --- entry points ---

void LocalAudioChannel::SendFrame(
    std::unique_ptr<mavel::audio::AudioPacket> frame) {
  if (!frame)
    return;
  // Noted on the caller's thread for each frame handed over, including those dropped later on the
  // way.
  manager_->SetLastAudioFramePts(frame->timestamp);
  if (!task_runner_ || task_runner_->RunsTasksInCurrentSequence()) {
    bool waiting;
    {
      // Being on the right sequence is not enough to send at once: if the drain is parked or
      // queued, this frame would overtake older ones, so it joins the ring behind them.
      mav_base::AutoLock lock(intake_lock_);
      waiting = drain_pending_;
    }
    // Frames from other threads still waiting go first.
    if (!waiting) {
      DoSendFrame(std::move(frame));
      return;
    }
  }
  if (PushFrame(std::move(frame)))
    PostDrain();
}

void LocalAudioChannel::SetAudioEncodeParams(
    const mavel::audio::AudioEncodeParams& params) {
  Run(mav_base::BindOnce(&LocalAudioChannel::DoSetAudioEncodeParams,
                         scoped_refptr<LocalAudioChannel>(this), params));
}

// The ability options change at once on the caller's thread, while the encoder is touched on the
// channel's sequence only.
void LocalAudioChannel::SetAudioEncodeBitrate(int bitrate_bps) {
  {
    mav_base::AutoLock lock(stats_lock_);
    ability_options_.audio_settings.encode_bitrate =
        static_cast<uint32_t>(bitrate_bps);
  }
  NotifyAbilityOptionsChanged();
  Run(mav_base::BindOnce(&LocalAudioChannel::DoSetAudioEncodeBitrate,
                         scoped_refptr<LocalAudioChannel>(this), bitrate_bps));
}

void LocalAudioChannel::DoSetAudioEncodeBitrate(int bitrate_bps) {
  // The stored request takes the new rate as well, because unmuting goes back to
  // RequestedBitrate().
  if (requested_params_)
    requested_params_->bitrate_bps = bitrate_bps;
  if (own_encoder_)
    own_encoder_->SetEncodeBitrate(bitrate_bps);
}

void LocalAudioChannel::SetAbilityOptions(const AudioAbilityOptions& options) {
  {
    mav_base::AutoLock lock(stats_lock_);
    ability_options_ = options;
  }
  // Sent after the lock is released, so that a manager answering with GetAbilityOptions() does not
  // meet stats_lock_ still held.
  NotifyAbilityOptionsChanged();
}

AudioAbilityOptions LocalAudioChannel::GetAbilityOptions() const {
  mav_base::AutoLock lock(stats_lock_);
  return ability_options_;
}

// An outside source is asked directly. For the own encoder the copy in applied_params_ is
// returned, since the encoder itself belongs to the channel's sequence.
mavel::audio::AudioEncodeParams LocalAudioChannel::GetEncodeParams() const {
  if (outside_source_)
    return outside_source_->GetEncodeParams();
  mav_base::AutoLock lock(stats_lock_);
  return applied_params_;
}

void LocalAudioChannel::MuteAudio(
    bool mute,
    const mav_base::Optional<AudioMuteSettings>& settings) {
  Run(mav_base::BindOnce(&LocalAudioChannel::DoMute,
                         scoped_refptr<LocalAudioChannel>(this), mute,
                         settings));
}

void LocalAudioChannel::Start() {
  NotifySentData(true);
  Run(mav_base::BindOnce(&LocalAudioChannel::DoStart,
                         scoped_refptr<LocalAudioChannel>(this)));
  LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
      << ToString() << " UpStream - start";
}

// Blocks until DoStop() has run, as Pause() does for DoPause(). The caller must not hold a lock
// that work on the channel's sequence needs.
void LocalAudioChannel::Stop() {
  RunAndWait(mav_base::BindOnce(&LocalAudioChannel::DoStop,
                                scoped_refptr<LocalAudioChannel>(this)));
  LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
      << ToString() << " UpStream - stop";
}

void LocalAudioChannel::Pause() {
  RunAndWait(mav_base::BindOnce(&LocalAudioChannel::DoPause,
                                scoped_refptr<LocalAudioChannel>(this)));
  LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
      << ToString() << " UpStream - pause!";
}

void LocalAudioChannel::Resume() {
  NotifySentData(true);
  Run(mav_base::BindOnce(&LocalAudioChannel::DoResume,
                         scoped_refptr<LocalAudioChannel>(this)));
  LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
      << ToString() << " UpStream - resume!";
}

void LocalAudioChannel::OnAudioQosChanged(const AudioQoSControl& control) {
  Run(mav_base::BindOnce(&LocalAudioChannel::DoAudioQosChanged,
                         scoped_refptr<LocalAudioChannel>(this), control));
}

void LocalAudioChannel::OnConnectionServerChanged(TransportProtocol protocol) {
  Run(mav_base::BindOnce(&LocalAudioChannel::DoConnectionServerChanged,
                         scoped_refptr<LocalAudioChannel>(this), protocol));
}

void LocalAudioChannel::DoConnectionServerChanged(TransportProtocol protocol) {
  transport_protocol_ = protocol;
  // A stopped channel only remembers the protocol; DoStart() sets up the queue, FEC and the
  // history for it.
  if (state_.load() != 2)
    RestartTimerAndQos();
}

void LocalAudioChannel::SetEncodedDataProcessingListener(
    const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& listener) {
  Run(mav_base::BindOnce(
      [](LocalAudioChannel* self,
         const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& l) {
        self->encoded_data_listener_ = l;
        // Follows whether a listener was set, not whether the object behind the weak pointer still
        // lives. The flag goes into the header of each packet and into its extension length.
        self->custom_encryption_ = l.has_value();
      },
      mav_base::RetainedRef(this), listener));
}

void LocalAudioChannel::SetAudioPacketExtraDataListener(
    const mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>&
        listener) {
  Run(mav_base::BindOnce(
      [](LocalAudioChannel* self,
         const mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>&
             l) {
        if (l)
          self->extra_data_listener_ = *l;
        else
          self->extra_data_listener_.reset();
      },
      mav_base::RetainedRef(this), listener));
}

void LocalAudioChannel::SetChorusParam(const ChorusParam& param) {
  Run(mav_base::BindOnce(
      [](LocalAudioChannel* self, const ChorusParam& p) {
        // Enabling chorus switches FEC off at once. Disabling it does not switch FEC on again
        // here; the next QoS update decides that.
        self->chorus_param_ = p;
        if (p.enabled)
          self->fec_enabled_ = false;
      },
      mav_base::RetainedRef(this), param));
}

void LocalAudioChannel::SetChorusBgmDelay(uint32_t ms) {
  Run(mav_base::BindOnce(
      [](LocalAudioChannel* self, uint32_t delay) {
        self->chorus_bgm_delay_ms_ = delay;
      },
      mav_base::RetainedRef(this), ms));
}

void LocalAudioChannel::UpdateLoss(int loss) {
  mav_base::AutoLock lock(history_lock_);
  history_.UpdateLoss(loss);
}

void LocalAudioChannel::OnGotServerStats(const AudioStats& stats) {
  const uint32_t* v = stats.values;
  int loss = 0;
  // The test guards against both a division by zero and an unsigned difference below zero. Values
  // of 200 and 190 give 10 * 100 / 200 = 5 percent.
  if (v[0] > v[1])
    loss = static_cast<int>((v[0] - v[1]) * 100 / v[0]);
  {
    mav_base::AutoLock lock(stats_lock_);
    server_stats_ = stats;
  }
  // The newest loss weighs four fifths: after 10 percent, a report of 5 gives 2 + 4 = 6.
  pacer_.SetServerLoss(
      static_cast<int>(0.2 * pacer_.server_loss() + 0.8 * loss));
}

// A running muted producer counts as data. Both flags are atomic, so other threads can ask without
// a lock.
bool LocalAudioChannel::IsMutedWithoutData() {
  return muted_flag_.load() && !producer_running_.load();
}

int LocalAudioChannel::GetAudioMuteMode() {
  return mute_mode_.load();
}

mav_base::Optional<LocalChannelBase::ChannelStatistics>
LocalAudioChannel::GetChannelStatistics(StreamType) {
  return mav_base::nullopt;
}

// --- pacing against video ---

void LocalAudioChannel::NotifyVideoPacketSent(int64_t timestamp) {
  // Cut to 32 bits to match the timestamps of audio packets. The pacer decides here whether cached
  // audio may be due; sending it is left to the channel's sequence.
  const uint32_t ts = static_cast<uint32_t>(timestamp);
  if (!pacer_.NotifyVideoPacketSent(ts))
    return;
  Run(mav_base::BindOnce(
      [](LocalAudioChannel* self, uint32_t reference) {
        self->pacer_.SendCachedAudioPacketIfNeeded(reference);
      },
      mav_base::RetainedRef(this), ts));
}

int LocalAudioChannel::GetAudioPacingBitrate() {
  return pacer_.GetAudioPacingBitrate();
}

int64_t LocalAudioChannel::GetAudioCacheBytes() {
  return pacer_.GetAudioCacheBytes(redundancy_rate());
}

bool LocalAudioChannel::IsAudioPacingSend() {
  return pacer_.IsAudioPacingSend();
}

int LocalAudioChannel::RequestedFrameLengthMs() {
  return requested_params_ ? requested_params_->frame_length_ms : 20;
}

bool LocalAudioChannel::IsFecGroupCollectionComplete() {
  return fec_encoder_.IsPacketGroupCollectionComplete();
}

std::optional<uint64_t> LocalAudioChannel::GetTransportSendCacheSize() {
  return manager_->GetTransportSendCacheSize();
}

// --- lifecycle ---

void LocalAudioChannel::DoStart() {
  RestartTimerAndQos();
  state_.store(1);
}

void LocalAudioChannel::DoResume() {
  state_.store(1);
  RestartTimerAndQos();
}

// Over TCP, FEC and the packet history are switched off and packets pass through the queue with
// its timer. On other transports both are on, with one FEC packet for four sources until a QoS
// update changes that. Clearing the history means that packets from before the restart are no
// longer resent.
void LocalAudioChannel::RestartTimerAndQos() {
  const bool tcp = transport_protocol_ == kTcpProtocol;
  // The queue logs the start of its timer.
  tcp_queue_.Restart(tcp, task_runner_);
  fec_enabled_ = !tcp;
  fec_source_count_ = kDefaultFecSources;
  fec_count_ = 1;
  if (!tcp)
    fec_encoder_.SetRatio(kDefaultFecSources, 1);
  mav_base::AutoLock lock(history_lock_);
  history_.Clear();
  history_.SetStorageEnabled(!tcp);
}

void LocalAudioChannel::DoStop() {
  // Set first, so that frames reaching DoSendFrame() or OnMutedAudioFrame() from now on are
  // dropped.
  state_.store(2);
  // Frames handed over after the stop: none of them would be sent.
  ClearIntake(/*end_drain=*/false);
  StopMutedProducer();
  // Without a request, the first frame after a restart supplies the parameters from its own
  // metadata, unless new ones are set before it.
  requested_params_.reset();
  resend_count_.store(0);
  {
    mav_base::AutoLock lock(stats_lock_);
    resend_reads_ = 0;
  }
  encoder_sample_rate_ = 48000;
  // Lets the first packet after a restart be announced to the manager again.
  first_packet_notified_.store(false);
  pacer_.Reset();
  tcp_queue_.StopTimer();
  mav_base::AutoLock lock(history_lock_);
  history_.Clear();
}

// Lighter than a stop: the requested parameters, the history and the pacer's state are kept for
// DoResume(). Frames that arrive meanwhile are dropped by the state check, not saved.
void LocalAudioChannel::DoPause() {
  state_.store(3);
  tcp_queue_.StopTimer();
}

// --- frame processing ---

void LocalAudioChannel::DoSendFrame(
    std::unique_ptr<mavel::audio::AudioPacket> packet) {
  if (state_.load() != 1)
    return;
  // With auto_produce_muted_pcm set, incoming frames end here, and a producer started by DoMute()
  // delivers through OnMutedAudioFrame() instead. Otherwise the frame goes on with its payload
  // zeroed, so that the flow and its timestamps continue without the sound.
  if (muted_flag_.load()) {
    if (mute_settings_ && mute_settings_->auto_produce_muted_pcm)
      return;
    std::fill(packet->payload.data(),
              packet->payload.data() + packet->payload.size(), 0);
    packet->energy = 0;
    packet->muted = true;
  }
  // Asked before encoding, so a frame that the TCP queue turns away costs no encoder time.
  if (transport_protocol_ == kTcpProtocol && !tcp_queue_.AdmitInputFrame())
    return;
  // Nobody has requested parameters yet: the format of this frame becomes the request, at 51,200
  // bits per second. Later frames do not change it.
  if (!requested_params_) {
    mavel::audio::AudioEncodeParams params;
    params.num_channels = packet->metadata.channels;
    params.sample_rate = packet->metadata.sample_rate;
    params.frame_length_ms = packet->metadata.frame_length_ms;
    params.bits_per_channel = 16;
    params.bitrate_bps = 51200;
    requested_params_ = params;
    encoder_sample_rate_ = packet->metadata.sample_rate;
  }
  if (!first_frame_sent_) {
    first_frame_sent_ = true;
    LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
        << ToString() << " Recv first audio frame to send!";
  }
  ProcessFrame(std::move(packet));
}

// Bypasses DoSendFrame(), whose mute check would drop the producer's frames.
void LocalAudioChannel::OnMutedAudioFrame(
    std::unique_ptr<mavel::audio::AudioPacket> packet) {
  if (state_.load() != 1 || !packet)
    return;
  ProcessFrame(std::move(packet));
}

// Ensures that each timestamp is greater than the one before; a negative last_timestamp_ means
// there was none. After 1000, a packet stamped 1000 becomes 1001 and a following one stamped 990
// becomes 1002.
void LocalAudioChannel::MakeTimestampMonotonic(
    mavel::audio::AudioPacket* packet) {
  if (last_timestamp_ >= 0 &&
      static_cast<int64_t>(packet->timestamp) <= last_timestamp_) {
    packet->timestamp = static_cast<uint32_t>(last_timestamp_ + 1);
  }
  last_timestamp_ = packet->timestamp;
}

void LocalAudioChannel::RecordEncodeCost(
    const mavel::audio::AudioPacket& packet) {
  // A stamp of zero means that the frame was not timed. Such frames, and negative costs, are left
  // out so as not to distort the average that GetStatsInternal() forms.
  if (!packet.timestamp_for_local_delay)
    return;
  const int64_t cost = static_cast<int64_t>(mavel::PTS::NowMs()) -
                       static_cast<int64_t>(packet.timestamp_for_local_delay);
  if (cost < 0)
    return;
  mav_base::AutoLock lock(stats_lock_);
  encode_cost_sum_ms_ += cost;
  ++encode_cost_count_;
}

void LocalAudioChannel::ProcessFrame(
    std::unique_ptr<mavel::audio::AudioPacket> packet) {
  // The video reference is read once, so flushing the cache and deciding on this frame use the
  // same value. Cached packets get their chance first because they are older than this frame.
  const std::optional<uint32_t> reference = pacer_.video_reference();
  pacer_.UpdateAudioPacingSendStatus();
  pacer_.SendCachedAudioPacketIfNeeded(reference);
  pacer_.DropSomeCachedAudioPacketIfFull();
  UpdateEncodeBitrate(packet->muted);

  // In mute mode 1 the encoder is not used: PacketizeEos() turns the frame into an end-of-stream
  // packet. It receives a callback rather than a sequence number, so a number is drawn only if it
  // asks for one.
  if (packet->muted && mute_mode_.load() == 1) {
    const uint32_t sequence = sonq_.PacketizeEos(
        packet.get(), mav_base::BindOnce(
                          [](LocalChannelManager* manager) -> unsigned int {
                            return manager->NextRawSequence(kStreamTypeAudio);
                          },
                          manager_));
    RecordEncodeCost(*packet);
    // An empty payload means that there is nothing to send for this frame.
    if (packet->payload.size() == 0)
      return;
    MakeTimestampMonotonic(packet.get());
    if (!pacer_.IsAudioPacingSend() ||
        pacer_.AllowSendAudioPacketInPacingMode(reference, packet->timestamp)) {
      PacketizeAndSend(std::move(packet), sequence, mavel::CopyOnWriteBuffer());
    } else {
      // This packet already has its sequence number, so the number goes into the cache with it.
      pacer_.AppendCachedAudioPacket(std::move(packet), sequence);
    }
    return;
  }

  // Already encoded, as from an outside source: the encoder is skipped.
  if (packet->metadata.codec_format != mavel::audio::kAudioCodecFormatPCM) {
    TrySendEncodedPacket(reference, std::move(packet));
    return;
  }

  if (!EnsureEncoderInitialized()) {
    LOG_WITH_CONFIG(ERROR, kLocalChannelLogConfig, nullptr)
        << ToString() << " DefaultAudioEncoder init failed";
  }
  // The level and the description are taken now because Encode() takes over the packet. The level
  // is put on the encoded packet, whose payload no longer holds samples to measure.
  const int16_t level = PeakLevel(packet->payload);
  const mavel::audio::AudioPacket input_description = [&] {
    mavel::audio::AudioPacket d;
    d.CopyDescription(*packet);
    return d;
  }();
  mav_base::Optional<mavel::audio::AudioPacket> encoded =
      own_encoder_->Encode(std::move(packet));
  RecordEncodeCost(input_description);
  // One input frame need not yield a packet; without one there is nothing to send this time.
  if (encoded) {
    auto copy = std::make_unique<mavel::audio::AudioPacket>(*encoded);
    copy->energy = level;
    TrySendEncodedPacket(reference, std::move(copy));
  }
  AudioSourceStats stats = own_encoder_->GetStats();
  mav_base::AutoLock lock(stats_lock_);
  source_stats_ = stats;
}

// Does nothing once the encoder is ready. A failed Init() leaves the flag false, so the next PCM
// frame tries again. What the encoder reports afterwards is copied to applied_params_, as it may
// differ from the request.
bool LocalAudioChannel::EnsureEncoderInitialized() {
  // Raw PCM is encoded here even beside an outside source.
  if (!own_encoder_) {
    own_encoder_ = std::make_unique<DefaultAudioEncoder>(
        std::make_unique<mavel::audio::DefaultAudioEncoderFactory>());
    encoder_initialized_ = false;
  }
  if (encoder_initialized_)
    return true;
  const mavel::audio::AudioEncodeParams params =
      requested_params_.value_or(mavel::audio::AudioEncodeParams());
  encoder_initialized_ = own_encoder_->Init(params);
  if (encoder_initialized_) {
    mav_base::AutoLock lock(stats_lock_);
    applied_params_ = own_encoder_->GetEncodeParams();
  }
  return encoder_initialized_;
}

void LocalAudioChannel::TrySendEncodedPacket(
    std::optional<uint32_t> reference,
    std::unique_ptr<mavel::audio::AudioPacket> packet) {
  {
    mav_base::AutoLock lock(stats_lock_);
    encoded_rate_.Update(packet->payload.size(), clock_->NowMs());
  }
  // Must come before the pacing check, which compares this timestamp, and before caching, so that
  // a cached packet keeps its place in the order.
  MakeTimestampMonotonic(packet.get());
  // DoMute() shapes the muted producer's frames after this description.
  last_description_ = packet->metadata;
  frame_duration_ms_.store(
      static_cast<uint32_t>(std::max(packet->metadata.frame_length_ms, 0)));
  if (pacer_.IsAudioPacingSend() &&
      !pacer_.AllowSendAudioPacketInPacingMode(reference, packet->timestamp)) {
    pacer_.AppendCachedAudioPacket(std::move(packet));
    return;
  }
  SendEncodedPacket(std::move(packet));
}

void LocalAudioChannel::SendEncodedPacket(
    std::unique_ptr<mavel::audio::AudioPacket> packet) {
  // Drawn after the pacing decision, so a packet that is still cached holds no number yet. The
  // metadata keeps the low 16 bits only: 65,537 is stored there as 1.
  const uint32_t sequence = manager_->NextRawSequence(kStreamTypeAudio);
  packet->metadata.sequence_number = static_cast<uint16_t>(sequence);
  // The listener gets the packet before it is packetized and before FEC reads it, so both work on
  // whatever the listener made of the payload.
  if (encoded_data_listener_) {
    if (auto listener = encoded_data_listener_->lock())
      listener->DidEncodeAudio(packet.get());
  }
  sonq_.Packetize(packet.get());
  const bool group_complete =
      fec_enabled_ && fec_encoder_.PutPacket(packet.get());
  mavel::CopyOnWriteBuffer extra_data;
  if (extra_data_listener_ &&
      packet->type == mavel::audio::kAudioPacketTypeNormal) {
    if (auto listener = extra_data_listener_->lock())
      listener->OnSendAudioPacketExtraData(std::string(), extra_data);
  }
  // Copied because the packet is moved away next, while the FEC packets that close the group are
  // sent after it and need both.
  const mavel::audio::AudioPacketMetadata metadata = packet->metadata;
  const uint32_t timestamp = packet->timestamp;
  PacketizeAndSend(std::move(packet), sequence, extra_data);
  if (group_complete)
    fec_encoder_.EnsureEncodedPacketSent(metadata, timestamp);
}

void LocalAudioChannel::PacketizeAndSendEos(
    std::unique_ptr<mavel::audio::AudioPacket> packet,
    uint32_t sequence) {
  PacketizeAndSend(std::move(packet), sequence, mavel::CopyOnWriteBuffer());
}

// FEC packets are numbered in a sequence of their own, so they leave no gaps in the media numbers
// that receivers ask to have resent.
void LocalAudioChannel::OnFecPacketGenerated(
    std::unique_ptr<mavel::audio::AudioPacket> packet) {
  const uint32_t sequence = manager_->NextFecSequence(kStreamTypeAudio);
  packet->metadata.sequence_number = static_cast<uint16_t>(sequence);
  sonq_.PacketizeFec(packet.get());
  PacketizeAndSend(std::move(packet), sequence, mavel::CopyOnWriteBuffer());
}

void LocalAudioChannel::PacketizeAndSend(
    std::unique_ptr<mavel::audio::AudioPacket> packet,
    uint32_t sequence,
    const mavel::CopyOnWriteBuffer& extra_data) {
  const bool fec = packet->type == mavel::audio::kAudioPacketTypeFec;
  const bool plain = packet->type == mavel::audio::kAudioPacketTypeNormal;
  const int command =
      fec ? UdtPacketizer::kCommandFec : UdtPacketizer::kCommandMedia;
  // Drawn for media and FEC packets alike, whereas `sequence` counts within one of the two kinds.
  const uint32_t mixed = manager_->NextMixedSequence(kStreamTypeAudio);
  int tag_length = 0;
  {
    mav_base::AutoLock lock(crypto_lock_);
    if (crypto_state_.enabled)
      tag_length = static_cast<int>(crypto_state_.tag_length);
  }

  // In chorus mode the time sent is that of the frame, not of sending: now less the frame's age. A
  // frame 40 ms old is set back by 40; with a chorus value of 1 and a delay of 100 it ends up 60
  // ms ahead.
  int64_t network_ms = static_cast<int64_t>(internal::GetNtpTime());
  if (chorus_param_.enabled) {
    network_ms -= static_cast<int64_t>(mavel::PTS::NowMs()) -
                  static_cast<int64_t>(packet->timestamp);
    if (chorus_param_.value == 1)
      network_ms += chorus_bgm_delay_ms_;
  }

  const mavel::CopyOnWriteBuffer attached =
      plain ? extra_data : mavel::CopyOnWriteBuffer();
  // Has to cover the same fields that are appended below, since the packet's buffer is sized from
  // it. Extra data counts for normal packets only, hence the use of `attached`.
  const uint32_t ext_length = UdtPacketizer::GetUdtV3ExtHeadLength(
      custom_encryption_, false, packet->extra_data.size(), attached.size(),
      packet->spatial_position.size());
  auto packetizer = std::make_unique<UdtPacketizer>(
      packet->payload.size(), tag_length, ext_length, true);
  packetizer->Start()
      .SetUdtHeader(static_cast<int64_t>(self_settings_.tinyid),
                    static_cast<int>(self_settings_.room_id),
                    static_cast<int>(self_settings_.location_id), command,
                    mixed, sequence)
      .SetUdtHeaderTlvNtpTimestamp(static_cast<uint64_t>(network_ms))
      .SetUdtHeaderTlvCustomEncryption(custom_encryption_)
      .SetControlHeader(packet->timestamp, kStreamTypeAudio, 1)
      .SetPayload(packet->payload.data(), packet->payload.size())
      .SetUdtHeaderTlvAudioExtendData(packet->extra_data,
                                      udt::kTlvAudioSideData)
      .SetUdtHeaderTlvAudioExtendData(attached, udt::kTlvAudioExtraData)
      .SetUdtHeaderTlvAudioExtendData(packet->spatial_position,
                                      udt::kTlvAudioSideData2)
      .End();

  mavel::CopyOnWriteBuffer bytes = packetizer->buffer();
  // A packet that cannot be sealed would go out in clear: it is dropped.
  if (!SealPacket(&bytes)) {
    LOG_WITH_CONFIG(WARNING, kLocalChannelLogConfig, nullptr)
        << ToString()
        << " Audio packet not encrypted, dropped, seq:" << sequence;
    return;
  }
  // Stored unsealed, because a resend changes a flag and is sealed afresh. It has to be stored
  // before SendPacket(), which looks it up there for the redundant copy. FEC packets are not kept
  // and so are not resent.
  if (!fec) {
    mav_base::AutoLock lock(history_lock_);
    history_.PutPacket(std::move(packetizer), udt::kPacketPriorityHigh, Now());
  }

  auto udt_packet = std::make_unique<udt::UdtPacket>();
  udt_packet->stream_type = kStreamTypeAudio;
  udt_packet->kind = fec ? udt::UdtPacket::kFec : udt::UdtPacket::kMedia;
  udt_packet->priority = udt::kPacketPriorityHigh;
  udt_packet->sequence = sequence;
  udt_packet->timestamp = packet->timestamp;
  udt_packet->create_time_ms = clock_->NowMs();
  udt_packet->buffer = std::move(bytes);
  if (transport_protocol_ == kTcpProtocol)
    tcp_queue_.Push(std::move(udt_packet));
  else
    SendPacket(std::move(udt_packet));
}

// Reached from the channel's thread for new packets and from the manager's thread for resent ones,
// so shared state is atomic or locked. The exchange lets one caller alone announce the first
// packet.
void LocalAudioChannel::SendPacket(std::unique_ptr<udt::UdtPacket> packet) {
  if (!first_packet_notified_.exchange(true))
    manager_->NotifyFirstFrameSent(kStreamTypeAudio);
  // Size and kind are read now because the packet is moved to the manager before the statistics
  // are updated.
  const uint32_t size = static_cast<uint32_t>(packet->buffer.size());
  const int kind = packet->kind;
  uint32_t redundancy_bytes = 0;
  // Chorus, or a rate of 200 and above, repeats each media packet. A rate of exactly 150 repeats
  // those with an even sequence number: 8 goes out twice, 7 once. Other rates add no copy here.
  const uint32_t rate = redundancy_rate();
  // First-time media packets come from the channel's thread only, which
  // owns the chorus settings.
  if (kind == udt::UdtPacket::kMedia &&
      (chorus_param_.enabled || rate >= 101) &&
      (chorus_param_.enabled || (rate == 150 && packet->sequence % 2 == 0) ||
       rate >= 200)) {
    std::optional<UdtPacketHistory::StoredPacket> stored;
    {
      mav_base::AutoLock lock(history_lock_);
      stored = history_.GetPackets(packet->sequence);
    }
    if (stored && stored->packet) {
      redundancy_bytes = SendRedundancyPacket(&*stored->packet);
      // Whole copies are counted: 200 redundant bytes for a packet of 200 add one, 199 would add
      // none. The check on size avoids a division by zero.
      if (size)
        resend_count_.fetch_add(redundancy_bytes / size);
    }
  }

  manager_->SendPacket(std::move(packet));

  const int64_t now_ms = clock_->NowMs();
  {
    mav_base::AutoLock lock(stats_lock_);
    all_sent_rate_.Update(size + redundancy_bytes, now_ms);
    // Redundant copies count as media, so the media rate can exceed the encoder's.
    if (redundancy_bytes)
      media_rate_.Update(redundancy_bytes, now_ms);
    if (kind == udt::UdtPacket::kMedia)
      media_rate_.Update(size, now_ms);
    else if (kind == udt::UdtPacket::kResent)
      arq_rate_.Update(size, now_ms);
    else if (kind == udt::UdtPacket::kFec)
      fec_rate_.Update(size, now_ms);
  }
  // Resent and FEC packets do not count as fresh media for the pacer.
  if (kind == udt::UdtPacket::kMedia) {
    pacer_.OnMediaPacketSent();
    NotifySentData(true);
  }
  if (pacer_.IsAudioPacingSend() && pacing_sync_)
    pacing_sync_->NotifyAudioPacketSent(size + redundancy_bytes);
}

// --- retransmission answers (the manager's thread) ---

std::vector<uint32_t> LocalAudioChannel::OnArqRequest(
    const std::vector<uint32_t>& sequence_numbers) {
  UdtPacketHistory::Result result;
  {
    mav_base::AutoLock lock(history_lock_);
    // The packets are taken out under the lock and sent after its release, since SendPacket()
    // takes other locks and calls the manager.
    result = history_.GetPackets(sequence_numbers);
  }
  for (UdtPacketHistory::StoredPacket& stored : result.packets) {
    if (!stored.packet)
      continue;
    // The flag is set before the bytes are taken and sealed, so the sealed copy carries it.
    UdtPacketizer::MarkArqFlag(&*stored.packet);
    mavel::CopyOnWriteBuffer bytes = stored.packet->buffer();
    if (!SealPacket(&bytes))
      continue;
    resend_count_.fetch_add(1);

    udt::UdtPacket resent;
    resent.stream_type = kStreamTypeAudio;
    resent.kind = udt::UdtPacket::kResent;
    resent.priority = stored.priority;
    resent.sequence = stored.sequence_number;
    resent.create_time_ms = clock_->NowMs();
    resent.buffer = bytes;
    // On a short round trip with a redundancy rate of 200 or more, a packet whose resend count is
    // 2 or 4 goes out twice, unless it is marked as redundant already.
    const uint32_t count = stored.audio_resend_count;
    if (rtt_ms() <= 150 && redundancy_rate() >= 200 &&
        (count == 2 || count == 4) && !stored.audio_redundancy) {
      SendPacket(std::make_unique<udt::UdtPacket>(resent));
    }
    SendPacket(std::make_unique<udt::UdtPacket>(std::move(resent)));
  }
  // The numbers that the history could not supply go back to the caller.
  return result.not_found;
}

// --- mute ---

void LocalAudioChannel::DoMute(
    bool mute,
    const mav_base::Optional<AudioMuteSettings>& settings) {
  std::optional<AudioMuteSettings> next;
  if (settings)
    next = *settings;
  // A repeated call changes nothing; without this check it would restart the producer.
  if (mute == muted_flag_.load() && SameSettings(next, mute_settings_))
    return;
  muted_flag_.store(mute);
  mute_settings_ = next;
  mute_mode_.store(next ? next->mode : 0);

  if (mute) {
    if (next) {
      LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
          << ToString() << " Mute audio. enable_eos = " << (next->mode == 1)
          << " auto_produce_muted_pcm = " << next->auto_produce_muted_pcm;
    }
    // Frames are produced only for the own encoder. The old producer is stopped first, because a
    // change of settings while muted arrives here with one still running.
    if (own_encoder_ && next && next->auto_produce_muted_pcm) {
      StopMutedProducer();
      internal::AudioMuteSettingsInternal produce;
      produce.end_of_stream = next->mode == 1;
      // Production continues from the last timestamp sent: after 5000 with 20-ms frames the first
      // one carries 5020. If nothing was sent yet, it counts from 0.
      produce.base_timestamp =
          static_cast<int32_t>(last_timestamp_ < 0 ? 0 : last_timestamp_);
      produce.frame_length_ms = last_description_.frame_length_ms > 0
                                    ? last_description_.frame_length_ms
                                    : 20;
      produce.sample_rate = last_description_.sample_rate;
      produce.channels = last_description_.channels;
      produce.bits_per_sample = 16;
      muted_producer_ = std::make_unique<MutedAudioProducer>(this, clock_);
      muted_producer_->Start(produce);
      producer_running_.store(true);
    } else {
      StopMutedProducer();
    }
    UpdateEncodeBitrate(true);
  } else {
    if (next) {
      LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
          << ToString() << " Unmute audio";
    }
    StopMutedProducer();
    UpdateEncodeBitrate(false);
  }
  manager_->NotifyMediaStateChanged();
}

// Can be called with no producer. The flag is cleared after the producer is gone, and
// IsMutedWithoutData() reads it from other threads.
void LocalAudioChannel::StopMutedProducer() {
  if (muted_producer_)
    muted_producer_->Stop();
  muted_producer_.reset();
  producer_running_.store(false);
}

int LocalAudioChannel::RequestedBitrate() const {
  return requested_params_ ? requested_params_->bitrate_bps
                           : kDefaultUnmutedBitrate;
}

AudioSourceInterface* LocalAudioChannel::source() const {
  return outside_source_ ? outside_source_ : own_encoder_.get();
}

// Called for each frame and at each mute change, but acts only when the muted state flips. The
// first call acts too, as no state is stored yet. In mute mode 1 the rate is left alone, because
// the encoder gets no frames.
void LocalAudioChannel::UpdateEncodeBitrate(bool muted) {
  if (last_muted_for_bitrate_ == muted)
    return;
  AudioSourceInterface* src = source();
  if (muted) {
    if (mute_mode_.load() != 1 && src)
      src->SetEncodeBitrate(kMutedBitrate);
  } else {
    if (own_encoder_)
      own_encoder_->Reset();
    if (src)
      src->SetEncodeBitrate(RequestedBitrate());
  }
  last_muted_for_bitrate_ = muted;
  if (src) {
    const mavel::audio::AudioEncodeParams params = src->GetEncodeParams();
    mav_base::AutoLock lock(stats_lock_);
    applied_params_ = params;
  }
}

// --- encode parameters and QoS ---

void LocalAudioChannel::DoSetAudioEncodeParams(
    const mavel::audio::AudioEncodeParams& params) {
  if (state_.load() == 2)
    return;
  // Equal parameters keep the running encoder; changed ones replace it by a new one made from the
  // request. With no own encoder yet, the request is merely stored for a later one.
  const bool changed = !requested_params_ || *requested_params_ != params;
  requested_params_ = params;
  encoder_sample_rate_ = params.sample_rate;
  if (changed && own_encoder_) {
    own_encoder_.reset();
    encoder_initialized_ = false;
    EnsureEncoderInitialized();
  }
  {
    mav_base::AutoLock lock(stats_lock_);
    internal::AudioLimits& s = ability_options_.audio_settings;
    s.sample_rate = static_cast<uint32_t>(params.sample_rate);
    s.encode_bitrate = static_cast<uint32_t>(params.bitrate_bps);
    s.channels = static_cast<uint32_t>(params.num_channels);
    s.frame_interval = static_cast<uint32_t>(params.frame_length_ms);
  }
  NotifyAbilityOptionsChanged();
  mav_base::AutoLock lock(history_lock_);
  // The resend rate follows the encode bitrate until a QoS update sets its own.
  history_.SetArqRate(static_cast<uint32_t>(params.bitrate_bps));
}

void LocalAudioChannel::DoAudioQosChanged(const AudioQoSControl& control) {
  const bool muted = muted_flag_.load();
  int bitrate = static_cast<int>(control.encode_bitrate);
  // While muted the rate is capped: 30,000 becomes 4,096. When not muted, a result of 4,096 or
  // less is replaced by the requested rate, so a low value from the server, or the cap left from a
  // mute just ended, does not starve speech.
  if (muted || last_muted_for_bitrate_.value_or(false))
    bitrate = std::min(bitrate, kMutedBitrate);
  if (bitrate <= kMutedBitrate && !muted)
    bitrate = RequestedBitrate();
  if (AudioSourceInterface* src = source()) {
    src->SetEncodeBitrate(bitrate);
    src->SetFrameLength(static_cast<int>(control.encoder_value));
    const mavel::audio::AudioEncodeParams params = src->GetEncodeParams();
    mav_base::AutoLock lock(stats_lock_);
    applied_params_ = params;
  }
  const uint32_t r = control.fec_ratio;
  set_redundancy_rate(r);
  const bool chorus = chorus_param_.enabled;
  fec_enabled_ = r != 0 && !chorus;
  fec_source_count_ =
      std::min(static_cast<int>(control.fec_depth), kMaxFecSources);
  // Ratios above 100 count as 100 here; the surplus acts through the redundant copies in
  // SendPacket(). With four sources, a ratio of 50 gives 50 * 4 / 100 = 2 FEC packets, and 20
  // gives 0, which is raised to 1.
  const int share = chorus ? 0 : static_cast<int>(std::min<uint32_t>(r, 100));
  fec_count_ = std::max(share * fec_source_count_ / 100, 1);
  // A depth of zero keeps the encoder's previous ratio.
  if (fec_enabled_ && fec_source_count_ > 0)
    fec_encoder_.SetRatio(fec_source_count_, fec_count_);
  {
    mav_base::AutoLock lock(history_lock_);
    history_.SetArqRate(control.arq_bitrate);
  }
  pacer_.SetAudioPacingBitrate(static_cast<int>(control.pacing_bitrate));
  pacer_.UpdateAudioPacingSendStatus();
}

void LocalAudioChannel::NotifyAbilityOptionsChanged() {
  manager_->NotifyAbilityOptionsChanged();
}

// --- statistics ---

mav_base::Optional<LocalChannelStats> LocalAudioChannel::GetStatsInternal() {
  LocalChannelStats stats;
  stats.stream_type = kStreamTypeAudio;
  const int64_t now_ms = clock_->NowMs();
  // The outside source is asked before the lock is taken, so its code does not run under
  // stats_lock_.
  const AudioSourceStats outside =
      outside_source_ ? outside_source_->GetStats() : AudioSourceStats();
  mav_base::AutoLock lock(stats_lock_);
  stats.audio_source = outside_source_ ? outside : source_stats_;
  stats.audio_source.sample_rate =
      static_cast<uint32_t>(encoder_sample_rate_.load());
  // A source that reports no bitrate gets the rate measured from the encoded packets.
  if (!stats.audio_source.bitrate)
    stats.audio_source.bitrate = encoded_rate_.Rate(now_ms);

  LocalAudioNetStats& net = stats.audio_net;
  net.redundancy_rate = redundancy_rate();
  net.frame_duration = frame_duration_ms_.load();
  net.resend_count = resend_count_.load();
  // The count is cleared at every second read: the first read shows it so far, the second shows
  // the sum since the last clearing, and then it starts over. Reading statistics therefore changes
  // them.
  if (++resend_reads_ >= 2) {
    resend_reads_ = 0;
    resend_count_.store(0);
  }
  net.sent_packets = server_stats_.values[0];
  net.server_value_1_minus_2 =
      server_stats_.values[0] - server_stats_.values[1];
  net.server_value_3 = server_stats_.values[2];
  net.server_value_4 = server_stats_.values[3];
  net.lost_packets = server_stats_.values[4];
  if (pacer_.IsAudioPacingSend() && pacer_.cached_duration_ms() > 0)
    net.pacing_duration = pacer_.cached_duration_ms();
  net.all_sent_bitrate = all_sent_rate_.Rate(now_ms).value_or(0);
  net.fec_bitrate = fec_rate_.Rate(now_ms).value_or(0);
  net.arq_bitrate = arq_rate_.Rate(now_ms).value_or(0);
  net.media_bitrate = media_rate_.Rate(now_ms).value_or(0);
  if (encode_cost_count_ > 0) {
    // The average since the previous read: 30 ms over 10 frames gives 3. Sum and count then start
    // again.
    net.capture_to_encode_cost =
        static_cast<uint32_t>(encode_cost_sum_ms_ / encode_cost_count_);
    encode_cost_sum_ms_ = 0;
    encode_cost_count_ = 0;
  }
  // Resent traffic in percent of media: 5,000 against 50,000 gives 10. If either rate is zero the
  // ratio is 0, which also avoids dividing by zero.
  pacer_.SetResendRatio(net.arq_bitrate && net.media_bitrate
                            ? net.arq_bitrate * 100.0 / net.media_bitrate
                            : 0.0);
  stats_ = stats;
  return stats;
}

}  // namespace vexa
