/*
 * Turns one remote video stream's packets into frames for the attached receiver.
 * DeliverVideoPacket builds the components on the first packet, then runs each packet through
 * retransmission bookkeeping, the depacketizer and the reference finder; OnCompleteFrame splits
 * SEI messages off and fills the jitter buffer, and OutputFrame hands frames on and tells the
 * earlier stages how far output has come. Component pointers change on the worker and under
 * stats_lock_, so worker code reads them without the lock and other threads must hold it. Setters
 * post to the worker and store their value for components built later. GetStatsInternal gathers
 * the figures and also runs the timestamp-gap watchdog.
 */
#include "vexa/channel/remote_video_channel.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/internal/room_records.h"
#include "video/common/annex_b.h"
#include "video/common/sei_codec.h"

namespace vexa {

namespace {

constexpr uint32_t kEventChannelFault = 39001;
constexpr int64_t kCodeUnknownPacket = 30001;
constexpr int64_t kCodePacketParseError = 30003;
constexpr int64_t kCodeKeyFrameAbnormal = 30007;
constexpr int64_t kCodeTooManyUnexpectedFrames = 30008;
constexpr int64_t kCodePtsOutOfSync = 30010;
constexpr int64_t kCodeKeyFrameWithoutArqReset = 30014;
constexpr uint32_t kEventFirstPacket = 32001;
constexpr uint32_t kEventFirstFrame = 32002;

constexpr uint16_t kCommandFec = 1012;
constexpr uint8_t kUdtFrameTypeIdr = 0;
constexpr uint8_t kUdtFrameTypeRpsP = 7;
constexpr uint8_t kUdtFrameTypeReferenceInfo = 18;

constexpr int kKeyFrameIntervalMs = 1000;
// 15 minutes.
constexpr int kUnsupportedSeiLogIntervalMs = 900000;
constexpr int64_t kCleanupIntervalMs = 5000;
// Just over 5 s in microseconds and compared with >=, so a wait of exactly 5 s does not count as
// abnormal yet.
constexpr int64_t kKeyFrameAbnormalUs = 5000001;
constexpr int64_t kOutputRateWindowMs = 1000;
constexpr float kFramesPerSecondScale = 1000.0f;
// Smallest payload whose first byte DeliverVideoPacket reads; the size test also keeps that read
// inside the buffer.
constexpr size_t kFirstByteMinPayload = 7;
constexpr int64_t kFrameTimingWarmUpSeconds = 3;
// Inclusive bound on both sides: 19999 is reported, 20000 leaves the field as it was.
constexpr int64_t kStatsValueLimit = 19999;
// Exclusive bound: render gaps from -5000 to 5000 count as in sync, 5001 and beyond start the
// watchdog.
constexpr int64_t kPtsGapLimit = 5001;
constexpr int64_t kPtsGapWatchdogUs = 12000000;

// Ten lines a second, fifty in all.
constexpr mav_logging::LogConfig kDecodableLogConfig{true, 1000,  10,
                                                     50,   false, false};

// Milliseconds since the tick clock's origin, not wall time; a null time gives 0.
int64_t ToMs(mav_base::TimeTicks t) {
  return (t - mav_base::TimeTicks()).InMilliseconds();
}

}  // namespace

// FrameRecvStat ------------------------------------------------------------

RemoteVideoChannel::FrameRecvStat::FrameRecvStat(const Loggable* log_source)
    : log_source_(log_source) {}

RemoteVideoChannel::FrameRecvStat::~FrameRecvStat() = default;

// Called for each packet that reaches the depacketizer, not for each finished frame, so a frame
// that never completes still raises its group's highest index and later counts as expected. The
// first packet of a group fixes the group's timestamp; later ones can only raise the index.
void RemoteVideoChannel::FrameRecvStat::OnFrameReceiving(int16_t gop_index,
                                                         int16_t frame_index,
                                                         uint32_t timestamp) {
  // -1 means the depacketizer gave no position for this packet.
  if (gop_index == -1 || frame_index == -1)
    return;
  const uint16_t key = static_cast<uint16_t>(gop_index);
  auto it = groups_.find(key);
  if (it != groups_.end()) {
    if (frame_index > it->second.max_frame_index)
      it->second.max_frame_index = frame_index;
    return;
  }
  internal::GOPRecvInfo info;
  info.gop_index = key;
  info.max_frame_index = frame_index;
  // Unwrapped, so that groups can still be ordered by age after the 32-bit timestamp wraps.
  info.first_timestamp = unwrapper_.Unwrap(timestamp);
  groups_.emplace(key, info);
}

// Counts outputs of the current group and settles the previous one when the group changes.
// Expected frames are the highest index seen plus one, decodable ones are what was output. With
// last group 5, highest index 29 and 27 outputs, a frame of group 6 adds 30 expected and 27
// decodable.
void RemoteVideoChannel::FrameRecvStat::OnFrameOutputted(uint64_t gop) {
  // 0 stands for no output yet, so the first frame only starts a count and settles nothing.
  if (last_output_gop_ == 0 || gop == last_output_gop_) {
    ++output_count_;
  } else {
    const uint64_t last = last_output_gop_;
    auto it = groups_.find(static_cast<uint16_t>(last));
    // A group whose entry went (a reset) counts what it output.
    const uint32_t frames =
        it != groups_.end()
            ? static_cast<uint32_t>(it->second.max_frame_index + 1)
            : static_cast<uint32_t>(output_count_);
    uint32_t expected = frames;
    // Skipped groups are taken to be as long as the last one. From group 5 to 8 two are missing,
    // so 30 frames become 90 expected. Across the wrap, 254 to 2 gives 2 - 254 + 254 = 2 (groups
    // 255 and 1), and 255 to 1 gives 0.
    if (gop != last + 1) {
      // Whole groups were skipped; the index wraps at 8 bits, 0 unused.
      const uint32_t skipped =
          last + 1 < gop
              ? static_cast<uint32_t>(gop - last - 1)
              : static_cast<uint32_t>(gop) - static_cast<uint32_t>(last) + 254u;
      expected += frames * skipped;
    }
    {
      // Only the totals and the reported index are shared with the statistics reader; the group
      // map and the running count stay with the caller's sequence and need no lock.
      mav_base::AutoLock lock(lock_);
      expected_total_ += expected;
      decodable_total_ += static_cast<uint32_t>(output_count_);
      stream_expected_ += expected;
      stream_decodable_ += output_count_;
    }
    const uint16_t key = static_cast<uint16_t>(gop);
    auto current = groups_.find(key);
    // The group may have no entry, for instance after a reset between receiving and output; the
    // erase loop below needs one to compare with.
    if (current == groups_.end()) {
      internal::GOPRecvInfo empty;
      empty.gop_index = key;
      current = groups_.emplace(key, empty).first;
    }
    const int64_t first = current->second.first_timestamp;
    // Age is judged by first timestamp, not by index, because a wrapped index such as 1 may be
    // newer than 255. The current group survives, as its own timestamp is not less than itself.
    for (auto g = groups_.begin(); g != groups_.end();) {
      if (g->second.first_timestamp < first)
        g = groups_.erase(g);
      else
        ++g;
    }
    // The frame that opened the new group is its first output.
    output_count_ = 1;
  }
  last_output_gop_ = gop;
  mav_base::AutoLock lock(lock_);
  reported_gop_ = gop;
}

// Returns what was settled since the last call and starts a new interval, so two callers would
// split the figures between them. The group still being output is not included until the next
// group begins. GetStatsInternal calls this with stats_lock_ held, so code under lock_ must not
// take stats_lock_.
std::pair<uint32_t, uint32_t>
RemoteVideoChannel::FrameRecvStat::GetDecodableStat() {
  uint32_t expected;
  uint32_t decodable;
  uint64_t gop;
  {
    mav_base::AutoLock lock(lock_);
    expected = expected_total_;
    decodable = decodable_total_;
    gop = reported_gop_;
    expected_total_ = 0;
    decodable_total_ = 0;
  }
  // With nothing settled or nothing decodable there is no ratio to log. 27 of 90 gives 30 and is
  // logged; a zero expected count is taken as 100. Logging happens after lock_ is released.
  if (decodable != 0) {
    const double ratio = expected ? decodable * 100.0 / expected : 100.0;
    if (ratio < 60) {
      LOG_WITH_CONFIG(WARNING, kDecodableLogConfig, nullptr)
          << (log_source_ ? log_source_->ToString() : std::string())
          << " Low decodable ratio: " << ratio << " " << decodable << "/"
          << expected << " output gop index:" << gop;
    }
  }
  return {expected, decodable};
}

// Running totals since creation: neither GetDecodableStat nor Reset clears them.
std::pair<uint64_t, uint64_t>
RemoteVideoChannel::FrameRecvStat::GetDecodableTotals() {
  mav_base::AutoLock lock(lock_);
  return {stream_expected_, stream_decodable_};
}

// Drops the unfinished group without settling it: its outputs reach neither the interval figures
// nor the stream totals. The unwrapper starts anew along with the groups, since old and new
// unwrapped timestamps could not be compared.
void RemoteVideoChannel::FrameRecvStat::Reset() {
  groups_.clear();
  last_output_gop_ = 0;
  output_count_ = 0;
  {
    mav_base::AutoLock lock(lock_);
    expected_total_ = 0;
    decodable_total_ = 0;
    reported_gop_ = 0;
  }
  unwrapper_.Reset();
}

// CaptureFrameCycleTimeInfo -------------------------------------------------

void RemoteVideoChannel::CaptureFrameCycleTimeInfo::ResetTo(
    const mavel::video::VideoFrame& frame) {
  min_timestamp = max_timestamp = static_cast<uint64_t>(frame.pts);
  min_index = max_index = frame.frame_index;
  gop_index = frame.gop_index;
  count = 1;
}

// Widens the cycle's range of timestamps and indexes; frames may come in any order, since only the
// extremes are kept.
void RemoteVideoChannel::CaptureFrameCycleTimeInfo::HandleFrame(
    const mavel::video::VideoFrame& frame) {
  // An empty cycle has no meaningful extremes yet: taking the minimum with its initial values
  // could pin the range to them.
  if (count == 0) {
    ResetTo(frame);
    return;
  }
  const uint64_t ts = static_cast<uint64_t>(frame.pts);
  min_timestamp = std::min(min_timestamp, ts);
  max_timestamp = std::max(max_timestamp, ts);
  min_index = std::min(min_index, frame.frame_index);
  max_index = std::max(max_index, frame.frame_index);
  ++count;
}

// Average timestamp step per frame, 0 for an empty cycle. Normally the index distance divides, so
// lost frames do not stretch the result: timestamps 1000 to 1330 over indexes 0 to 10 give 33 even
// if some in between are missing. In type7 mode the number of frames received, less one, divides
// instead.
uint64_t RemoteVideoChannel::CaptureFrameCycleTimeInfo::GetPtsInterval(
    bool type7_mode) const {
  if (count == 0)
    return 0;
  uint64_t divisor = type7_mode ? count - 1 : max_index - min_index;
  // A single frame, or several with one index, would divide by zero.
  if (divisor == 0)
    divisor = 1;
  return (max_timestamp - min_timestamp) / divisor;
}

// RemoteVideoChannel --------------------------------------------------------

RemoteVideoChannel::RemoteVideoChannel(
    RemoteChannelManager* manager,
    const internal::InnerChannelId& id,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : RemoteChannelBase(manager, id, std::move(logger), clock),
      creation_time_ms_(clock_->NowMs()),
      key_frame_throtter_(kKeyFrameIntervalMs, clock_),
      unsupported_sei_throtter_(kUnsupportedSeiLogIntervalMs, clock_),
      frame_recv_stat_(this),
      output_delay_({100, 400, 1000}),
      output_frame_rate_(kOutputRateWindowMs, kFramesPerSecondScale) {}

RemoteVideoChannel::~RemoteVideoChannel() {
  // The components call back into the channel: they go while all of it is
  // still there.
  DoClose();
  LOG(INFO) << ToString() << " Delay histogram from received to output:"
            << output_delay_.ToString();
}

std::string RemoteVideoChannel::ToString() const {
  return RemoteChannelBase::ToString();
}

// Posts even when already on the worker, so the task runs after what is queued there; without a
// worker it runs at once in the caller. For that case callers must not hold stats_lock_, which
// several tasks take. Tasks bind a reference to the channel, which keeps it alive until they have
// run.
void RemoteVideoChannel::RunOnWorker(mav_base::OnceClosure task) {
  const scoped_refptr<mav_base::SequencedTaskRunner>& runner =
      worker_task_runner();
  if (runner) {
    runner->PostTask(FROM_HERE, std::move(task));
    return;
  }
  std::move(task).Run();
}

// Forwarding and stored settings --------------------------------------------

void RemoteVideoChannel::SetVideoReceiver(VideoReceiver* receiver) {
  RemoteChannelBase::SetVideoReceiver(receiver);
  RunOnWorker(mav_base::BindOnce(&RemoteVideoChannel::DoSetVideoReceiver,
                                 scoped_refptr<RemoteVideoChannel>(this),
                                 receiver != nullptr));
}

void RemoteVideoChannel::DoSetVideoReceiver(bool) {
  // What is attached when this runs counts, not what was when it was
  // posted.
  mav_base::AutoLock lock(stats_lock_);
  if (jitter_buffer_)
    jitter_buffer_->SetClient(video_receiver_locked() ? this : nullptr);
}

// Kept in cache_params_ as well as passed on: before the first packet there is no jitter buffer,
// and EnsureInitialized applies the stored value to each new one. The next two setters work the
// same way.
void RemoteVideoChannel::SetCacheParams(const CacheParams& params) {
  RunOnWorker(mav_base::BindOnce(
      [](scoped_refptr<RemoteVideoChannel> self, CacheParams p) {
        self->cache_params_ = p;
        if (self->jitter_buffer_)
          self->jitter_buffer_->SetCacheParams(p);
      },
      scoped_refptr<RemoteVideoChannel>(this), params));
}

void RemoteVideoChannel::SetBlockJudgmentTime(uint32_t ms) {
  RunOnWorker(mav_base::BindOnce(
      [](scoped_refptr<RemoteVideoChannel> self, uint32_t value) {
        self->block_judgment_ms_ = value;
        if (self->jitter_buffer_)
          self->jitter_buffer_->SetBlockJudgmentTime(value);
      },
      scoped_refptr<RemoteVideoChannel>(this), ms));
}

void RemoteVideoChannel::SetAVSyncMaxMs(uint32_t ms) {
  RunOnWorker(mav_base::BindOnce(
      [](scoped_refptr<RemoteVideoChannel> self, uint32_t value) {
        self->av_sync_max_ms_ = value;
        if (self->jitter_buffer_)
          self->jitter_buffer_->SetAVSyncMaxMs(value);
      },
      scoped_refptr<RemoteVideoChannel>(this), ms));
}

void RemoteVideoChannel::SetAbilityOptions(const VideoDecodeAbility& ability) {
  if (manager_)
    channel_proxy()->OnVideoDecodeAbilityChanged(ability);
}

// In units of the frames' timestamps; 0 until CalculateCaptureTimeInterval has passed its warm-up,
// and again after a reset.
int RemoteVideoChannel::GetAverageFrameInterval() {
  return static_cast<int>(average_frame_interval_.load());
}

// The ARQ receiver itself is created in EnsureInitialized, if the flag is set by then. Code that
// uses the receiver therefore tests both the flag and the pointer.
void RemoteVideoChannel::EnableArq(bool enable) {
  arq_enabled_.store(enable);
}

void RemoteVideoChannel::OnRttUpdated(int rtt_ms) {
  if (!arq_enabled_.load())
    return;
  // Needed because the caller may be off the worker while DoClose moves the receiver away.
  mav_base::AutoLock lock(stats_lock_);
  if (arq_receiver_)
    arq_receiver_->OnRttUpdated(rtt_ms);
}

// Entries with state 0 are taken off the receiver's list; other states leave theirs in place. The
// response is copied into the task, so the caller's object may go at once.
void RemoteVideoChannel::HandleArqResponse(
    const internal::ArqResponseData& data) {
  RunOnWorker(mav_base::BindOnce(
      [](scoped_refptr<RemoteVideoChannel> self,
         internal::ArqResponseData response) {
        if (!self->arq_enabled_.load() || !self->arq_receiver_)
          return;
        for (const internal::ArqPacketState& entry : response.states) {
          if (entry.state == 0)
            self->arq_receiver_->RemovePacket(entry.seq);
        }
        self->UpdateNeedProcessArq();
      },
      scoped_refptr<RemoteVideoChannel>(this), data));
}

// Reads atomics only, so it can be polled from another thread without stats_lock_ and without a
// post to the worker.
bool RemoteVideoChannel::NeedProcessArq() {
  if (!arq_enabled_.load() || !initialized_.load())
    return false;
  return need_process_arq_.load();
}

void RemoteVideoChannel::ProcessArq() {
  RunOnWorker(mav_base::BindOnce(
      [](scoped_refptr<RemoteVideoChannel> self) {
        if (!self->arq_receiver_)
          return;
        // The reference is the first packet sequence of the last frame output, so the receiver
        // knows which sequences output has already passed.
        self->arq_receiver_->ProcessArq(self->arq_output_reference_, 0u);
        self->UpdateNeedProcessArq();
      },
      scoped_refptr<RemoteVideoChannel>(this)));
}

// Publishes the ARQ receiver's state for NeedProcessArq. Runs after each step that may change the
// receiver's list; without it the poll would go on reporting the old state.
void RemoteVideoChannel::UpdateNeedProcessArq() {
  need_process_arq_.store(arq_receiver_ && arq_receiver_->NeedProcessArq());
}

void RemoteVideoChannel::SendArq(const std::vector<uint32_t>& seqs) {
  const internal::InnerChannelId id = worker_id();
  internal::ArqRequestData request;
  request.tinyid = id.tinyid;
  request.stream_type = id.stream_type;
  request.seqs = seqs;
  SendArqRequest(request);
}

void RemoteVideoChannel::SendRpsAck(int a, int b, uint32_t c, uint16_t d) {
  const internal::InnerChannelId id = worker_id();
  internal::RpsAck ack;
  ack.value = id.tinyid;
  ack.stream_type = id.stream_type;
  ack.values[0] = static_cast<uint32_t>(a);
  ack.values[1] = static_cast<uint32_t>(b);
  ack.values[2] = c;
  ack.value_16 = d;
  if (manager_)
    channel_proxy()->SendRpsAck(ack);
}

void RemoteVideoChannel::OnOutputStatus(const StreamOutputStatus& status) {
  UpdateStreamOutputStatus(status);
}

void RemoteVideoChannel::AddKeyPathPoint(uint32_t event,
                                         int64_t code,
                                         uint64_t value) {
  if (manager_)
    channel_proxy()->AddKeyPathPoint(KeyPathPoint(event, code, value));
}

// Unlike AddKeyPathPoint, this stamps the point with the channel's tinyid and stream type.
void RemoteVideoChannel::AddChannelKeyPathPoint(uint32_t event,
                                                uint64_t value) {
  if (!manager_)
    return;
  const internal::InnerChannelId id = worker_id();
  KeyPathPoint point(event, value);
  point.tinyid = id.tinyid;
  point.stream_type = id.stream_type;
  channel_proxy()->AddKeyPathPoint(point);
}

void RemoteVideoChannel::OnPacketParsedErrorNotify() {
  AddKeyPathPoint(kEventChannelFault, kCodePacketParseError, 0);
}

void RemoteVideoChannel::OnToManyUnexpectedFrame() {
  AddKeyPathPoint(kEventChannelFault, kCodeTooManyUnexpectedFrames, 0);
}

void RemoteVideoChannel::NotifyUnknownPacketReceived() {
  AddKeyPathPoint(kEventChannelFault, kCodeUnknownPacket, 0);
}

// Available means that a first packet time has been recorded; before that the manager is told
// false.
void RemoteVideoChannel::NotifyDataAvailable() {
  if (manager_)
    channel_proxy()->UpdateStreamDataAvailable(
        worker_id(), !first_packet_time().is_null());
}

void RemoteVideoChannel::SetSeiPayloadType(int type) {
  RunOnWorker(mav_base::BindOnce(
      [](scoped_refptr<RemoteVideoChannel> self, int value) {
        // 0 is ignored and keeps the current set; another value replaces the whole set with that
        // one type.
        if (value == 0)
          return;
        self->sei_payload_types_ = {static_cast<uint8_t>(value)};
      },
      scoped_refptr<RemoteVideoChannel>(this), type));
}

// Replaces the set as a whole; an empty set accepts no SEI message, so units of any type are then
// reported as unsupported.
void RemoteVideoChannel::SetAllSeiPayloadType(const std::set<uint8_t>& types) {
  RunOnWorker(mav_base::BindOnce(
      [](scoped_refptr<RemoteVideoChannel> self, std::set<uint8_t> value) {
        self->sei_payload_types_ = std::move(value);
      },
      scoped_refptr<RemoteVideoChannel>(this), types));
}

void RemoteVideoChannel::DoSetEncodedDataProcessingListener(
    mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener) {
  encoded_listener_ = std::move(listener);
}

// The ARQ receiver is left out: SendArq reads worker_id() for each request, so requests carry the
// new id anyway.
void RemoteVideoChannel::UpdateIdInternal(const internal::InnerChannelId& id) {
  if (jitter_buffer_)
    jitter_buffer_->UpdateId(id);
  if (depacketizer_)
    depacketizer_->UpdateId(id);
  if (reference_finder_)
    reference_finder_->UpdateId(id);
}

// Time sources ----------------------------------------------------------------

uint32_t RemoteVideoChannel::GetPlayingTimestamp() {
  // The lock covers the call as well as the lookup, so a source cannot be detached by a holder of
  // the lock while it is being asked. The same holds for the getters below; without an audio
  // source they answer 0 or false.
  mav_base::AutoLock lock(stats_lock_);
  AudioSyncTimeSourceInterface* source = audio_sync_time_source_locked();
  return source ? source->GetPlayingTimestamp() : 0;
}

uint32_t RemoteVideoChannel::GetReceivedTimestamp() {
  mav_base::AutoLock lock(stats_lock_);
  AudioSyncTimeSourceInterface* source = audio_sync_time_source_locked();
  return source ? source->GetReceivedTimestamp() : 0;
}

uint32_t RemoteVideoChannel::GetEstimatedDelay() {
  mav_base::AutoLock lock(stats_lock_);
  AudioSyncTimeSourceInterface* source = audio_sync_time_source_locked();
  return source ? source->GetEstimatedDelay() : 0;
}

void RemoteVideoChannel::AdjustJitterBufferCache(int ms) {
  mav_base::AutoLock lock(stats_lock_);
  if (AudioSyncTimeSourceInterface* source = audio_sync_time_source_locked())
    source->AdjustJitterBufferCache(ms);
}

bool RemoteVideoChannel::IsAudioMixedByServer() {
  mav_base::AutoLock lock(stats_lock_);
  AudioSyncTimeSourceInterface* source = audio_sync_time_source_locked();
  return source ? source->IsAudioMixedByServer() : false;
}

// Falls back to the timestamp of the last frame output when there is no source or the source
// reports 0, that is, nothing usable yet.
uint32_t RemoteVideoChannel::GetRenderingTimestamp() {
  mav_base::AutoLock lock(stats_lock_);
  if (VideoSyncTimeSourceInterface* source = video_sync_time_source_locked()) {
    const uint32_t value = source->GetRenderingTimestamp();
    if (value != 0)
      return value;
  }
  return last_rendered_timestamp_.load();
}

int RemoteVideoChannel::GetWritableState() {
  mav_base::AutoLock lock(stats_lock_);
  VideoSyncTimeSourceInterface* source = video_sync_time_source_locked();
  // -1 says that no source is attached, as 0 could be a state of its own.
  return source ? source->GetWritableState() : -1;
}

// Life cycle ------------------------------------------------------------------

void RemoteVideoChannel::EnsureInitialized() {
  // DoClose clears the flag, so a packet delivered after it builds a fresh set of components.
  if (initialized_.load())
    return;
  const internal::InnerChannelId id = worker_id();
  auto depacketizer =
      std::make_unique<VideoDepacketizer>(this, id, logger_, clock_);
  std::unique_ptr<ArqReceiver> arq;
  if (arq_enabled_.load()) {
    arq = std::make_unique<ArqReceiver>(
        this, this, static_cast<StreamType>(id.stream_type), clock_);
  }
  auto finder =
      std::make_unique<FrameReferenceFinder>(this, this, id, logger_, clock_);
  auto buffer = std::make_unique<VideoJitterBuffer>(this, this, this, id,
                                                    logger_, clock_);
  buffer->SetCacheParams(cache_params_);
  // Passed on only if it was set; otherwise the buffer keeps its own default.
  if (block_judgment_ms_)
    buffer->SetBlockJudgmentTime(*block_judgment_ms_);
  buffer->SetAVSyncMaxMs(av_sync_max_ms_);
  {
    // The manager's thread reads the components' statistics under the
    // lock: they become visible to it only here, complete.
    mav_base::AutoLock lock(stats_lock_);
    depacketizer_ = std::move(depacketizer);
    arq_receiver_ = std::move(arq);
    reference_finder_ = std::move(finder);
    jitter_buffer_ = std::move(buffer);
    // A receiver attached before the first packet found no jitter buffer in DoSetVideoReceiver, so
    // the buffer learns of its client here.
    if (video_receiver_locked())
      jitter_buffer_->SetClient(this);
  }
  cleanup_timer_ = std::make_unique<mav_base::RepeatingTimer>(clock_);
  // The timer holds a bare pointer to the depacketizer; it must be stopped before that object
  // goes, as DoClose does.
  cleanup_timer_->Start(
      FROM_HERE, mav_base::TimeDelta::FromMilliseconds(kCleanupIntervalMs),
      depacketizer_.get(), &VideoDepacketizer::CleanupObsoleteCache);
  // Last, because NeedProcessArq and RequestKeyFrame take the flag as proof that the components
  // exist.
  initialized_.store(true);
}

// Synchronous: when it returns, the components are gone. Must not be called with stats_lock_ held,
// since DoClose takes it, possibly on the worker while this thread waits.
void RemoteVideoChannel::Close() {
  // The receiver and sources go first, so that no frame reaches the receiver while the worker
  // still drains its queue. The base method is called directly because the override would also
  // post a task for a jitter buffer that is about to be destroyed.
  RemoteChannelBase::SetVideoReceiver(nullptr);
  RemoteChannelBase::SetVideoSyncTimeSource(nullptr);
  SetAudioSyncTimeSource(nullptr);
  const scoped_refptr<mav_base::SequencedTaskRunner>& runner =
      worker_task_runner();
  // On the worker itself a post followed by a wait would block the very thread that has to run the
  // task.
  if (!runner || runner->RunsTasksInCurrentSequence()) {
    DoClose();
    return;
  }
  // Lives on this stack frame; the task's pointer to it stays valid because Wait does not return
  // before Signal.
  mav_base::WaitableEvent done;
  const bool posted = runner->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](scoped_refptr<RemoteVideoChannel> self,
                        mav_base::WaitableEvent* event) {
                       self->DoClose();
                       event->Signal();
                     },
                     scoped_refptr<RemoteVideoChannel>(this), &done));
  // A worker that no longer runs tasks cannot use the components either.
  if (!posted) {
    DoClose();
    return;
  }
  done.Wait();
}

// May run more than once: after Close the destructor calls it again and finds only null pointers.
void RemoteVideoChannel::DoClose() {
  // Before the depacketizer, to which the timer holds a bare pointer.
  cleanup_timer_.reset();
  std::unique_ptr<VideoDepacketizer> depacketizer;
  std::unique_ptr<ArqReceiver> arq;
  std::unique_ptr<FrameReferenceFinder> finder;
  std::unique_ptr<VideoJitterBuffer> buffer;
  {
    mav_base::AutoLock lock(stats_lock_);
    depacketizer = std::move(depacketizer_);
    arq = std::move(arq_receiver_);
    finder = std::move(reference_finder_);
    buffer = std::move(jitter_buffer_);
    // Cleared together with the pointers, so that a poll of NeedProcessArq stops asking for work
    // at once.
    initialized_.store(false);
    need_process_arq_.store(false);
  }
  // Out of the statistics reader's reach now; their destructors may call
  // back into this channel, which takes the lock, so they go outside it.
  buffer.reset();
  // The order is the reverse of creation: each stage goes before the ones that feed it.
  finder.reset();
  arq.reset();
  depacketizer.reset();
  // This setting ends with the components; the cache parameters and the A/V sync limit are kept
  // for the next set.
  block_judgment_ms_.reset();
}

// Also restarts the warm-up, so the average stays 0 until new frames have been timed for 3 s.
void RemoteVideoChannel::ResetFrameTiming() {
  previous_cycle_ = CaptureFrameCycleTimeInfo();
  current_cycle_ = CaptureFrameCycleTimeInfo();
  type7_mode_ = false;
  first_timed_.reset();
  average_frame_interval_.store(0);
}

// Runs directly in the caller, so it belongs on the worker. The reference finder and a pending key
// frame request are left as they are. Compare ResetState, which posts, resets only the jitter
// buffer's output status and also forgets the pending request.
void RemoteVideoChannel::ResetChannel() {
  if (arq_enabled_.load() && arq_receiver_) {
    arq_receiver_->Reset();
    UpdateNeedProcessArq();
  }
  if (depacketizer_)
    depacketizer_->Reset();
  if (jitter_buffer_)
    jitter_buffer_->Reset();
  {
    // GetStatsInternal reads and writes the gap's start time under the same lock from the
    // manager's thread.
    mav_base::AutoLock lock(stats_lock_);
    pts_gap_since_ = mav_base::TimeTicks();
  }
  ResetFrameTiming();
  frame_recv_stat_.Reset();
}

void RemoteVideoChannel::ResetState() {
  RunOnWorker(mav_base::BindOnce(
      [](scoped_refptr<RemoteVideoChannel> self) {
        if (!self->initialized_.load())
          return;
        if (self->arq_receiver_) {
          self->arq_receiver_->Reset();
          self->UpdateNeedProcessArq();
        }
        if (self->depacketizer_)
          self->depacketizer_->Reset();
        if (self->jitter_buffer_)
          self->jitter_buffer_->ResetOutputStatus();
        {
          mav_base::AutoLock lock(self->stats_lock_);
          self->pts_gap_since_ = mav_base::TimeTicks();
        }
        self->ResetFrameTiming();
        self->frame_recv_stat_.Reset();
        // Without this the 5 s key frame watchdog could fire for a request made before the reset.
        self->key_frame_request_since_ = mav_base::TimeTicks();
      },
      scoped_refptr<RemoteVideoChannel>(this)));
}

// Packet path -----------------------------------------------------------------

void RemoteVideoChannel::ReportReferenceStrategy(uint32_t strategy) {
  reference_strategy_ = static_cast<int>(strategy);
  if (!manager_)
    return;
  const internal::InnerChannelId id = worker_id();
  channel_proxy()->NotifyVideoReferenceStrategy(
      id.tinyid, static_cast<StreamType>(id.stream_type), strategy);
}

// Worker entry point for each packet. The order matters: ARQ bookkeeping comes first so that a
// packet counts as received whatever happens to it later, and the frame statistics run whether or
// not the packet completes a frame.
void RemoteVideoChannel::DeliverVideoPacket(mavel::CopyOnWriteBuffer payload,
                                            mav_base::TimeTicks arrival,
                                            const PacketInfo& info,
                                            const PacketExtInfo& ext) {
  EnsureInitialized();

  // FEC packets stay out of the ARQ list; what they repair arrives through OnSeqRecoveredByFec.
  if (arq_enabled_.load() && arq_receiver_ && info.command != kCommandFec) {
    ArqReceiver::ReceiveInfo receive;
    receive.sequence_number = info.seq;
    receive.drop_until = arq_output_reference_;
    receive.key_frame = info.frame_type == kUdtFrameTypeIdr;
    // The flag is set only further down, so the first packet still passes this test, as do
    // reference info packets that arrive ahead of it.
    if (!first_packet_reported_ && payload.size() >= kFirstByteMinPayload)
      receive.packet_index = payload.cdata()[0];
    arq_receiver_->AddPacket(receive);
    UpdateNeedProcessArq();
    // The manager starts its timer once; asking again costs a post.
    if (need_process_arq_.load())
      EnsureArqProcessTimerStart();
  }

  // The watchdog has no timer and is checked when a packet arrives. A key frame packet within 5 s
  // ends the wait; after that the fault is reported once, even if this packet belongs to a key
  // frame, and the next request starts a new wait.
  if (!key_frame_request_since_.is_null()) {
    const mav_base::TimeDelta elapsed =
        clock_->NowTicks() - key_frame_request_since_;
    if (elapsed.InMicroseconds() >= kKeyFrameAbnormalUs) {
      LOG(WARNING) << ToString() << " Request Key Frame Abnormal."
                   << elapsed.InMilliseconds();
      AddKeyPathPoint(kEventChannelFault, kCodeKeyFrameAbnormal, 0);
      key_frame_request_since_ = mav_base::TimeTicks();
    } else if (info.frame_type == kUdtFrameTypeIdr) {
      key_frame_request_since_ = mav_base::TimeTicks();
    }
  }

  // These packets end here: they count for ARQ and the watchdog, but not as the first packet, and
  // they never reach the depacketizer.
  if (info.frame_type == kUdtFrameTypeReferenceInfo) {
    if (reference_strategy_ == 0)
      ReportReferenceStrategy(1);
    return;
  }

  if (!first_packet_reported_) {
    first_packet_reported_ = true;
    AddChannelKeyPathPoint(kEventFirstPacket,
                           static_cast<uint64_t>(ToMs(arrival)));
  }
  if (info.frame_type == kUdtFrameTypeRpsP && reference_strategy_ == 0)
    ReportReferenceStrategy(2);

  // Stay -1 if the depacketizer sets no position, which OnFrameReceiving then ignores.
  short gop_index = -1;
  short frame_index = -1;
  mav_base::Optional<mavel::video::VideoFrame> frame =
      depacketizer_->AssembleFrame(std::move(payload), arrival, info,
                                   &gop_index, &frame_index);
  frame_recv_stat_.OnFrameReceiving(gop_index, frame_index, info.timestamp);
  if (!frame)
    return;
  if (!first_frame_reported_) {
    first_frame_reported_ = true;
    AddChannelKeyPathPoint(kEventFirstFrame,
                           static_cast<uint64_t>(ToMs(arrival)));
  }
  // Taken from the packet that completed the frame; the other packets' layer information is not
  // looked at.
  if (ext.svc) {
    frame->svc = true;
    frame->svc_info = *ext.svc;
  }
  CalculateCaptureTimeInterval(*frame);
  // The depacketizer (reset by the finder's callbacks) may go before the
  // frame does: the finder takes its own copy.
  if (reference_finder_) {
    reference_finder_->ManageFrame(
        std::make_unique<mavel::video::VideoFrame>(*frame));
  }
}

void RemoteVideoChannel::RequestVideoKeyFrame() {
  RunOnWorker(mav_base::BindOnce(
      [](scoped_refptr<RemoteVideoChannel> self) {
        self->RequestKeyFrame(kKeyFrameRequestReasonStuck);
      },
      scoped_refptr<RemoteVideoChannel>(this)));
}

// At most one request a second goes out. Besides asking the manager, it starts the wait that
// DeliverVideoPacket watches and decides whether missing packets are still worth requesting.
void RemoteVideoChannel::RequestKeyFrame(KeyFrameRequestReason reason) {
  // The gate is asked first: an attempt before initialization counts.
  if (!key_frame_throtter_.ShouldGo() || !initialized_.load())
    return;
  LOG(INFO) << ToString() << " Request Key Frame";
  if (manager_)
    channel_proxy()->RequestKeyFrame(worker_id());
  // Keeps the oldest unanswered request: if each repeat restarted the wait, requests made every
  // second would keep the watchdog from ever reaching 5 s.
  if (key_frame_request_since_.is_null())
    key_frame_request_since_ = clock_->NowTicks();
  if (!arq_enabled_.load() || !arq_receiver_)
    return;
  // Usually the list of missing packets is dropped, since a new key frame makes them useless. Only
  // for a missing key frame outside type7 mode is it kept, so that retransmission can still
  // complete that frame, and this case is reported.
  if (reason != kKeyFrameRequestReasonNoKeyFrame || type7_mode_) {
    arq_receiver_->Reset();
    UpdateNeedProcessArq();
  } else {
    AddKeyPathPoint(kEventChannelFault, kCodeKeyFrameWithoutArqReset, 0);
  }
}

// Marks rebuilt packets as received, so that they are not requested again, and counts them as
// recovered. With ARQ off neither happens; with ARQ on but no receiver they are still counted.
void RemoteVideoChannel::OnSeqRecoveredByFec(
    const std::vector<uint32_t>& seqs) {
  if (!arq_enabled_.load())
    return;
  for (uint32_t seq : seqs) {
    if (arq_receiver_) {
      ArqReceiver::ReceiveInfo receive;
      receive.sequence_number = seq;
      receive.recovered = true;
      receive.drop_until = arq_output_reference_;
      arq_receiver_->AddPacket(receive);
    }
    raw_seq_stats_.AddFecRecoveredPacket(seq);
  }
  UpdateNeedProcessArq();
}

// SEI -------------------------------------------------------------------------

std::vector<std::unique_ptr<mavel::video::VideoFrame>>
RemoteVideoChannel::SplitSeiUnits(const mavel::video::VideoFrame& frame,
                                  const std::set<uint8_t>& accepted,
                                  std::vector<uint8_t>* unsupported) {
  std::vector<std::unique_ptr<mavel::video::VideoFrame>> result;
  const bool hevc = frame.codec == mavel::video::kVideoCodecH265;
  // A unit needs its header, the payload type and size and one more byte.
  const size_t need = hevc ? 5 : 4;
  mavel::video::ForEachAnnexBUnit(
      frame.data.cdata(), frame.data.size(), true,
      [&](const uint8_t* unit, size_t size) {
        if (size < need)
          return;
        // H.265 keeps the type in bits 1 to 6 of a two-byte header, H.264 in the low 5 bits of one
        // byte: 0x4e gives 39 and 0x06 gives 6, the SEI types tested next.
        const uint8_t nal_type = hevc ? (unit[0] >> 1) & 0x3f : unit[0] & 0x1f;
        if (nal_type != (hevc ? 39 : 6))
          return;
        // The byte after the header, hence index 2 for H.265 and 1 for H.264.
        const uint8_t payload_type = hevc ? unit[2] : unit[1];
        if (accepted.count(payload_type) == 0) {
          if (unsupported)
            unsupported->push_back(payload_type);
          return;
        }
        mavel::CopyOnWriteBuffer message =
            mavel::video::SeiCodec::Decode(unit, size, hevc);
        if (message.empty())
          return;
        // Copies the frame's timing and group fields, so the message travels through the jitter
        // buffer under its picture's timestamp; only the type and the data are replaced.
        auto sei_frame = std::make_unique<mavel::video::VideoFrame>(frame);
        sei_frame->frame_type = mavel::video::kVideoFrameTypeSEI;
        sei_frame->data = std::move(message);
        sei_frame->sei_payload_type = payload_type;
        result.push_back(std::move(sei_frame));
      });
  // Last, so that a picture's messages enter the jitter buffer ahead of it.
  result.push_back(std::make_unique<mavel::video::VideoFrame>(frame));
  return result;
}

void RemoteVideoChannel::OnCompleteFrame(
    std::unique_ptr<mavel::video::VideoFrame> frame) {
  if (!frame)
    return;
  std::vector<uint8_t> unsupported;
  std::vector<std::unique_ptr<mavel::video::VideoFrame>> frames =
      SplitSeiUnits(*frame, sei_payload_types_, &unsupported);
  for (uint8_t type : unsupported) {
    // The gate is shared by all types: of several unsupported ones in a frame, at most the first
    // is logged, then nothing for 15 minutes.
    if (unsupported_sei_throtter_.ShouldGo()) {
      LOG(INFO) << ToString()
                << " Receive frame contain not supported sei payload type: "
                << static_cast<int>(type);
    }
  }
  if (!jitter_buffer_)
    return;
  for (auto& f : frames)
    jitter_buffer_->PushFrame(std::move(f));
}

// Output ----------------------------------------------------------------------

void RemoteVideoChannel::OutputFrame(
    std::unique_ptr<mavel::video::VideoFrame> frame) {
  if (!frame)
    return;
  // The fallback answer of GetRenderingTimestamp.
  last_rendered_timestamp_.store(static_cast<uint32_t>(frame->pts));
  frame_recv_stat_.OnFrameOutputted(frame->gop_index);
  if (reference_finder_) {
    // What lies before an output frame can no longer be shown, so the finder drops it; the jitter
    // buffer is told how many frames went that way.
    const int dropped = reference_finder_->ClearTo(
        static_cast<long long>(frame->unwrapped_frame_id),
        static_cast<long long>(frame->unwrapped_pts));
    if (jitter_buffer_)
      jitter_buffer_->UpdateReferenceFinderDropFrames(dropped);
  }
  // Handed to the ARQ receiver as drop_until with the next packets.
  if (arq_enabled_.load())
    arq_output_reference_ = frame->first_packet_seq;
  if (encoded_listener_ &&
      frame->frame_type != mavel::video::kVideoFrameTypeSEI) {
    // The listener is held weakly and may be gone; the lock keeps it alive for the call. It sees
    // the frame before the receiver does and runs outside stats_lock_.
    if (std::shared_ptr<EncodedDataInterface> listener =
            encoded_listener_->lock()) {
      const internal::InnerChannelId id = worker_id();
      listener->WillDecodeVideo(id.user_id, id.stream_type, frame.get());
    }
  }

  const int64_t now_ms = clock_->NowMs();
  const bool first = MarkFirstOutput();
  if (first)
    LOG(INFO) << ToString() << " Output first video frame";
  // Held to the end of the method. The rates, the parser and the delay histogram are shared with
  // the statistics, and the receiver is called under it too, so a receiver must not call back into
  // a method that takes this lock.
  mav_base::AutoLock lock(stats_lock_);
  payload_rate_.Update(frame->data.size(), now_ms);
  output_frame_rate_.Update(1, now_ms);
  // Parsing is done only while the sink reports no size of its own; GetStatsInternal switches this
  // on and off.
  if (size_from_parser_.load() &&
      frame->frame_type == mavel::video::kVideoFrameTypeIDR) {
    sps_parser_.Parse(frame->data.cdata(),
                      static_cast<unsigned>(frame->data.size()));
  }
  VideoReceiver* receiver = video_receiver_locked();
  if (!receiver)
    return;
  // Read before the frame is moved away. A missing receive time and a negative difference both
  // count as 0.
  const int64_t delay_ms =
      frame->receive_time.is_null()
          ? 0
          : (clock_->NowTicks() - frame->receive_time).InMilliseconds();
  output_delay_.Append(delay_ms > 0 ? static_cast<uint32_t>(delay_ms) : 0);
  // Under the lock, so that no frame reaches a receiver after Close has
  // dropped it.
  receiver->OnReceiveVideoFrame_WT(std::move(frame));
}

// Frame timing ----------------------------------------------------------------

void RemoteVideoChannel::CalculateCaptureTimeInterval(
    const mavel::video::VideoFrame& frame) {
  // Maintains two cycles, previous and current, whose frame intervals are blended. Normally a
  // cycle is one group of pictures; RpsP frames are instead cut into runs of kType7CycleFrames
  // frames. A change of mode drops the previous cycle, because the two kinds divide by different
  // counts.
  if (frame.frame_type == mavel::video::kVideoFrameTypeRpsP) {
    if (!type7_mode_) {
      type7_mode_ = true;
      previous_cycle_ = CaptureFrameCycleTimeInfo();
      current_cycle_.ResetTo(frame);
      return;
    }
    if (current_cycle_.count >= kType7CycleFrames) {
      previous_cycle_ = current_cycle_;
      current_cycle_.ResetTo(frame);
    } else {
      current_cycle_.HandleFrame(frame);
    }
  } else {
    if (type7_mode_) {
      type7_mode_ = false;
      previous_cycle_ = CaptureFrameCycleTimeInfo();
      current_cycle_.ResetTo(frame);
      return;
    }
    if (frame.gop_index == current_cycle_.gop_index) {
      current_cycle_.HandleFrame(frame);
    } else if (frame.gop_index == previous_cycle_.gop_index &&
               previous_cycle_.count > 0) {
      previous_cycle_.HandleFrame(frame);
    } else {
      previous_cycle_ = current_cycle_;
      current_cycle_.ResetTo(frame);
    }
  }

  const mav_base::TimeTicks now = clock_->NowTicks();
  if (!first_timed_) {
    first_timed_ = now;
    return;
  }
  // InSeconds gives whole seconds, so 2.9 s still counts as 2 and no average is stored yet.
  if ((now - *first_timed_).InSeconds() < kFrameTimingWarmUpSeconds)
    return;
  const uint64_t previous = previous_cycle_.GetPtsInterval(type7_mode_);
  const uint64_t current = current_cycle_.GetPtsInterval(type7_mode_);
  // Three parts previous to one part current: 40 and 20 give 30 + 5 = 35. A cycle with a single
  // frame yields 0 and is left out; if both do, the last stored average stays.
  if (current != 0) {
    average_frame_interval_.store(
        previous == 0
            ? current
            : static_cast<uint64_t>(previous * 0.75 + current * 0.25));
  } else if (previous != 0) {
    average_frame_interval_.store(previous);
  }
}

// Statistics ------------------------------------------------------------------

RemoteChannelStats RemoteVideoChannel::GetStatsInternal(bool network_only) {
  RemoteChannelStats stats = RemoteChannelBase::GetStatsInternal(network_only);
  RemoteVideoNetStats& net = stats.video_net;

  // A network-only query skips this block and so leaves the frame counts alone; GetDecodableStat
  // would otherwise empty them for the next full query.
  if (!network_only) {
    mav_base::AutoLock lock(stats_lock_);
    VideoSinkStats sink;
    if (VideoReceiver* receiver = video_receiver_locked())
      sink = receiver->OnGetVideoSinkStats_WT();
    VideoSinkStats& out = stats.video_sink;
    // The sink's own figure wins; without one, or with 0, the rate of frames output here stands
    // in.
    if (sink.values[0]) {
      out.values[0] = sink.values[0];
    } else {
      const mav_base::Optional<uint32_t> rate =
          output_frame_rate_.Rate(clock_->NowMs());
      out.values[0] = rate ? *rate : 0u;
    }
    // Width and height are used only as a pair. If either is missing, both come from the parser,
    // which is switched on here and fills in with the next key frame output.
    if (sink.values[1] && sink.values[2]) {
      size_from_parser_.store(false);
      out.values[1] = sink.values[1];
      out.values[2] = sink.values[2];
    } else {
      size_from_parser_.store(true);
      out.values[1] = static_cast<uint32_t>(sps_parser_.GetWidth());
      out.values[2] = static_cast<uint32_t>(sps_parser_.GetHeight());
    }
    if (sink.values[3])
      out.values[3] = sink.values[3];
    out.values[4] = sink.values[4];
    if (sink.values[5])
      out.values[5] = sink.values[5];
    for (int i = 6; i < 11; ++i)
      out.values[i] = sink.values[i];
    // A reported 0 is treated like no value.
    if (sink.values[11] && *sink.values[11] != 0)
      out.values[11] = sink.values[11];
    out.mode_codec = sink.mode_codec;
    out.value_14 = sink.value_14;
    out.value_15 = sink.value_15;
    out.value_16 = sink.value_16;
    out.value_17 = sink.value_17;
    out.value_18 = sink.value_18;
    out.value_19 = sink.value_19;
    const std::pair<uint32_t, uint32_t> decodable =
        frame_recv_stat_.GetDecodableStat();
    net.expected_frames = decodable.first;
    net.decodable_frames = decodable.second;
  }

  const PacketReceiveStatistics raw = raw_seq_stats_.GetStats();
  net.values[3] = raw.lost;
  net.values[4] = raw.final_lost;
  net.values[5] = raw.fec_recovered;
  net.values[6] = raw.arq_recovered;
  net.values[7] = raw.expected;

  bool post_final_loss = false;
  bool pts_out_of_sync = false;
  {
    mav_base::AutoLock lock(stats_lock_);
    if (jitter_buffer_) {
      const VideoJitterBuffer::Stats j = jitter_buffer_->GetStats();
      net.values[9] = static_cast<uint32_t>(j.cache_duration_ms);
      net.values[10] = static_cast<uint32_t>(j.cache_frames);
      net.values[11] = static_cast<uint32_t>(j.cache_span_ms);
      // An unsigned field: a negative gap is no value for it either.
      if (j.av_network_gap_ms >= 0 && j.av_network_gap_ms <= kStatsValueLimit)
        net.av_timestamp_gap = static_cast<uint32_t>(j.av_network_gap_ms);
      // Stays 0 if the render gap is outside ±19999, so such a value is neither reported nor held
      // against the stream by the watchdog below.
      int64_t gap = 0;
      if (j.av_render_gap_ms >= -kStatsValueLimit &&
          j.av_render_gap_ms <= kStatsValueLimit) {
        net.render_timestamp_gap = static_cast<int32_t>(j.av_render_gap_ms);
        gap = j.av_render_gap_ms;
      }
      post_final_loss = true;

      const mav_base::TimeTicks now = clock_->NowTicks();
      // The gap must stay outside ±5000 for more than 12 s of consecutive queries. With 6000 seen
      // at 0 s and still at 12.5 s the fault is reported; one query in between with a gap of 100
      // starts the wait over. After a report a new wait is needed for the next one.
      if (gap > -kPtsGapLimit && gap < kPtsGapLimit) {
        pts_gap_since_ = mav_base::TimeTicks();
      } else if (pts_gap_since_.is_null()) {
        pts_gap_since_ = now;
      } else if ((now - pts_gap_since_).InMicroseconds() > kPtsGapWatchdogUs) {
        LOG(WARNING) << ToString()
                     << " DOWN PTS OUT OF SYNC. render_pts_gap: " << gap;
        pts_out_of_sync = true;
        pts_gap_since_ = mav_base::TimeTicks();
      }
    }
    if (depacketizer_) {
      const VideoDepacketizer::Stats d = depacketizer_->GetStats();
      net.values[1] = d.frame_rate;
      net.values[2] = d.fec_percent;
    }
    if (reference_finder_)
      net.values[8] = static_cast<uint32_t>(reference_finder_->GetStats());
    net.creation_time_ms = creation_time_ms_;

    if (arq_enabled_.load() && arq_receiver_) {
      const uint32_t expected = net.values[13];
      const uint32_t received = net.values[14];
      // Whole percent, rounded down: 190 of 200 gives 5, 199 of 200 gives 0. Nothing expected, or
      // more received than expected, counts as no loss; the latter would otherwise turn negative
      // and not fit the unsigned type.
      const uint32_t loss =
          expected == 0 || expected < received
              ? 0
              : static_cast<uint32_t>(100.0 - received * 100.0 / expected);
      arq_receiver_->OnLossRatioUpdated(loss);
    }
  }
  // After the lock is released, so the manager's proxy is not called with it held.
  if (pts_out_of_sync)
    AddKeyPathPoint(kEventChannelFault, kCodePtsOutOfSync, 0);
  if (post_final_loss) {
    const uint32_t final_lost = raw.final_lost;
    // The jitter buffer is fed on the worker; the pointer is tested there because DoClose may have
    // run since the statistics were read.
    RunOnWorker(mav_base::BindOnce(
        [](scoped_refptr<RemoteVideoChannel> self, uint32_t lost) {
          if (self->jitter_buffer_)
            self->jitter_buffer_->UpdateFinalLoss(lost);
        },
        scoped_refptr<RemoteVideoChannel>(this), final_lost));
  }
  SetCachedStats(stats);
  return stats;
}

}  // namespace vexa
