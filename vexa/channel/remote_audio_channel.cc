/*
 * Receives the audio packets of one remote stream, feeds them to a replaceable jitter buffer and
 * hands out decoded playout frames and statistics. DeliverAudioPacket classifies and stores each
 * packet, GetAudioFrame pulls from the same buffer, and the buffer reaches back through its client
 * pointer, for instance to ask for lost packets. The buffer pointer has its own lock, and callers
 * work on a shared_ptr copy, so a mode change can swap the buffer during a call. Where stats_lock_
 * is needed too, the copy is taken first, so the two locks are never nested here.
 */
#include "vexa/channel/remote_audio_channel.h"

#include <utility>

#include "base/logging.h"
#include "vexa/audio/jitter/record_audio_jitter_buffer.h"
#include "vexa/audio/jitter/rtc_audio_jitter_buffer.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/udt/big_endian.h"

namespace vexa {

namespace {

constexpr uint32_t kEventUnknownPacket = 39001;
constexpr int64_t kCodeUnknownPacket = 30001;
constexpr size_t kVolumeEntrySize = 9;
constexpr int kChorusJitterCacheLimitMs = 200;

// An empty optional stays empty, while a set one passes its weak_ptr on even if the listener has
// already expired, so the buffer can tell the two apart.
std::optional<std::weak_ptr<EncodedDataInterface>> ToStd(
    const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& listener) {
  if (!listener)
    return std::nullopt;
  return *listener;
}

}  // namespace

RemoteAudioChannel::RemoteAudioChannel(
    RemoteChannelManager* manager,
    const internal::InnerChannelId& id,
    scoped_refptr<mavel::OnlineLogger> logger,
    scoped_refptr<AudioChannelSelector> selector,
    const mav_base::TickClock* clock)
    : RemoteChannelBase(manager, id, std::move(logger), clock),
      selector_(std::move(selector)),
      playout_delay_({100, 400, 1000}) {
  // Runs in the body because the buffer's configuration reads selector_, the logger, the clock and
  // the worker id. From here on there is a buffer, which the other methods rely on when they
  // dereference jitter_buffer() unchecked.
  CreateJitterBuffer(kAudioRenderModeRealTime);
}

RemoteAudioChannel::~RemoteAudioChannel() = default;

std::shared_ptr<AudioJitterBuffer> RemoteAudioChannel::jitter_buffer() const {
  mav_base::AutoLock lock(jitter_buffer_lock_);
  return jitter_buffer_;
}

void RemoteAudioChannel::SetJitterBufferForTesting(
    std::shared_ptr<AudioJitterBuffer> buffer) {
  mav_base::AutoLock lock(jitter_buffer_lock_);
  jitter_buffer_ = std::move(buffer);
}

// Builds the new buffer completely before taking the lock, so readers see either the old or the
// new one and never a null pointer. An unknown mode returns early and leaves the current buffer in
// place. Packets held by the old buffer are not carried over.
void RemoteAudioChannel::CreateJitterBuffer(AudioRenderMode mode) {
  AudioJitterBuffer::Config config;
  config.client = this;
  config.logger = logger_;
  config.selector = selector_;
  std::shared_ptr<AudioJitterBuffer> buffer;
  if (mode == kAudioRenderModeRealTime) {
    buffer = std::make_shared<RtcAudioJitterBuffer>(config, worker_id(),
                                                    nullptr, clock_);
  } else if (mode == kAudioRenderModeRecord) {
    buffer = std::make_shared<RecordAudioJitterBuffer>(config, worker_id(),
                                                       nullptr, clock_);
  } else {
    return;
  }
  // The old buffer goes once the calls that hold it have returned.
  std::shared_ptr<AudioJitterBuffer> old;
  {
    // `old` is declared outside this scope so that, if this is the last reference, the buffer's
    // destructor runs after jitter_buffer_lock_ is released.
    mav_base::AutoLock lock(jitter_buffer_lock_);
    old = std::move(jitter_buffer_);
    jitter_buffer_ = std::move(buffer);
  }
}

void RemoteAudioChannel::SetAudioRenderMode(AudioRenderMode mode) {
  // The exchange makes a repeated call with the same mode a no-op, which keeps the buffer and its
  // contents. Going from record to real time and back to record does build a fresh record buffer,
  // since the mode differed each time.
  if (render_mode_.exchange(mode) == mode)
    return;
  // Back to 0 keeps the buffer in use.
  if (mode != kAudioRenderModeRealTime)
    CreateJitterBuffer(mode);
}

void RemoteAudioChannel::SetCacheParams(const CacheParams& params) {
  jitter_buffer()->SetCacheParams(params);
  // The copy is kept for DeliverAudioPacket, which decides from it which packets count towards the
  // receive jitter.
  cache_params_ = params;
}

void RemoteAudioChannel::SetNetEQParams(const NetEQParams& params) {
  // Judged by the mode, not by the type of the buffer: after a switch from record back to real
  // time the record buffer is still in use, yet the parameters are passed on to it.
  if (render_mode() == kAudioRenderModeRecord)
    return;
  std::shared_ptr<AudioJitterBuffer> buffer = jitter_buffer();
  mav_base::AutoLock lock(stats_lock_);
  buffer->SetNetEQParams(params);
}

void RemoteAudioChannel::SetAudioPlayConfig(
    const mavel::ServerAudioPlayConfig& config) {
  if (render_mode() == kAudioRenderModeRecord)
    return;
  std::shared_ptr<AudioJitterBuffer> buffer = jitter_buffer();
  mav_base::AutoLock lock(stats_lock_);
  buffer->SetStutterThreshold(config.stutter_delimit);
}

int RemoteAudioChannel::GetAudioFrame(mavel::audio::AudioPacket* packet) {
  if (!packet)
    return -1;
  const int result = jitter_buffer()->GetFrame(packet);
  // Zero and negative results go back unchanged, and they neither add a playout delay sample nor
  // count as the first output.
  if (result <= 0)
    return result;
  const int64_t delay_ms =
      packet->receive_time.is_null()
          ? 0
          : (clock_->NowTicks() - packet->receive_time).InMilliseconds();
  // The delay runs from the packet's arrival to this call. A missing arrival time or a negative
  // difference is recorded as 0, because the cast to unsigned would turn -1 into a huge delay.
  playout_delay_.Append(delay_ms > 0 ? static_cast<uint32_t>(delay_ms) : 0);
  if (MarkFirstOutput()) {
    LOG(INFO) << ToString() << " Output first audio frame";
    OnPlayFirstAudioFrame();
  }
  return result;
}

std::map<uint64_t, uint32_t> RemoteAudioChannel::ParseVolumeData(
    const uint8_t* data,
    size_t length) {
  std::map<uint64_t, uint32_t> volumes;
  // Each entry is an 8-byte big-endian id followed by one level byte, so 18 bytes hold two
  // entries. A length such as 20 rejects the whole block instead of reading a partial entry past
  // the end.
  if (length == 0 || length % kVolumeEntrySize != 0)
    return volumes;
  for (size_t at = 0; at < length; at += kVolumeEntrySize) {
    const uint64_t tinyid = udt::LoadBE64(data + at);
    // Scales 0..255 to 0..100, rounding down: 255 gives 100, 128 gives 50 and 1 gives 0. If an id
    // occurs twice, the later entry wins.
    volumes[tinyid] = uint32_t{data[at + 8]} * 100 / 255;
  }
  return volumes;
}

// Loss in whole percent, rounded down: 200 expected and 190 received give 5, 1000 and 999 give 0.
// More received than expected, as duplicates can cause, counts as no loss.
uint32_t RemoteAudioChannel::LossRatio(uint32_t expected, uint32_t received) {
  if (expected == 0 || received > expected)
    return 0;
  return static_cast<uint32_t>(100.0 - received * 100.0 / expected);
}

void RemoteAudioChannel::DeliverAudioPacket(mavel::CopyOnWriteBuffer payload,
                                            mav_base::TimeTicks arrival,
                                            const PacketInfo& info,
                                            const PacketExtInfo& ext) {
  if (!first_packet_notified_) {
    first_packet_notified_ = true;
    if (manager_)
      manager_->NotifyFirstAudioFrameRecv(info.tinyid);
  }
  mavel::audio::AudioPacketType type;
  // The command alone decides the type, and every command not listed is treated as FEC. Only the
  // normal type feeds the payload rate and the extra data listener below.
  switch (info.command) {
    case 420:
    case 500:
    case 1010:
      type = mavel::audio::kAudioPacketTypeNormal;
      break;
    case 424:
    case 504:
    case 1014:
      type = mavel::audio::kAudioPacketTypeRetransmit;
      break;
    default:
      type = mavel::audio::kAudioPacketTypeFec;
      break;
  }
  const bool normal = type == mavel::audio::kAudioPacketTypeNormal;
  const int64_t now_ms = clock_->NowMs();
  // Normal packets always update the jitter. In chorus mode with a small third cache the other
  // types do too: a retransmitted packet counts at a limit of 200 but not at 201.
  if ((cache_params_.chorus &&
       cache_params_.third_cache <= kChorusJitterCacheLimitMs) ||
      normal) {
    receive_jitter_.Update(now_ms);
  }
  // Read before the payload is moved into the packet, after which its size can no longer be relied
  // on.
  const size_t payload_length = payload.size();
  if (normal) {
    mav_base::AutoLock lock(stats_lock_);
    payload_rate_.Update(payload_length, now_ms);
  }

  // The packet keeps only the low 16 bits of the sequence number, so 65537 becomes 1.
  auto packet = std::make_unique<mavel::audio::AudioPacket>(
      static_cast<uint16_t>(info.seq), type, std::move(payload),
      info.timestamp);
  packet->receive_time = arrival;
  if (ext.tlv1000)
    packet->extra_data = *ext.tlv1000;
  if (ext.tlv1008)
    packet->spatial_position = *ext.tlv1008;

  const internal::InnerChannelId id = worker_id();
  std::shared_ptr<AudioJitterBuffer> buffer = jitter_buffer();
  mav_base::AutoLock lock(stats_lock_);
  // The listener gets one call per normal packet, with an empty buffer when the packet has no such
  // field. Locking the weak_ptr keeps it alive during the call, which runs with stats_lock_ held
  // and before the packet enters the jitter buffer.
  if (normal && extra_data_listener_) {
    if (std::shared_ptr<AudioPacketExtraDataInterface> listener =
            extra_data_listener_->lock()) {
      listener->OnReceiveAudioPacketExtraData(
          id, ext.tlv10004 ? *ext.tlv10004 : mavel::CopyOnWriteBuffer());
    }
  }
  if (ext.tlv10020 && manager_) {
    std::map<uint64_t, uint32_t> volumes =
        ParseVolumeData(ext.tlv10020->cdata(), ext.tlv10020->size());
    if (!volumes.empty())
      manager_->UpdateAnchorVolumeData(volumes, id.tinyid == kServerMixTinyid);
  }
  buffer->PutPacket(std::move(packet));
  // Checked after the insertion, since the new packet may be what reveals a gap. The timer is
  // started only if the manager's is not already running.
  if (buffer->NeedProcessArq() && manager_ &&
      !manager_->IsArqProcessTimerStart()) {
    EnsureArqProcessTimerStart();
  }
}

void RemoteAudioChannel::HandleArqResponse(
    const internal::ArqResponseData& data) {
  jitter_buffer()->HandleArqResponse(data);
}

void RemoteAudioChannel::ResetState() {
  jitter_buffer()->ResetState();
}

void RemoteAudioChannel::OnRttUpdated(int rtt_ms) {
  jitter_buffer()->OnRttUpdated(rtt_ms);
}

void RemoteAudioChannel::NotifyDataAvailable() {
  if (manager_)
    manager_->UpdateStreamDataAvailable(worker_id(),
                                        !first_packet_time().is_null());
}

void RemoteAudioChannel::NotifyUnknownPacketReceived() {
  if (manager_) {
    manager_->AddKeyPathPoint(
        KeyPathPoint(kEventUnknownPacket, kCodeUnknownPacket, uint64_t{0}));
  }
}

bool RemoteAudioChannel::NeedProcessArq() {
  return jitter_buffer()->NeedProcessArq();
}

void RemoteAudioChannel::ProcessArq() {
  jitter_buffer()->ProcessArq();
}

void RemoteAudioChannel::DoSetEncodedDataProcessingListener(
    mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener) {
  jitter_buffer()->SetEncodedDataProcessingListener(ToStd(listener));
}

void RemoteAudioChannel::UpdateIdInternal(const internal::InnerChannelId& id) {
  jitter_buffer()->UpdateId(id);
}

void RemoteAudioChannel::SetDefaultSelected(bool selected) {
  jitter_buffer()->SetDefaultSelected(selected);
}

void RemoteAudioChannel::SetAudioPacketExtraDataListener(
    mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>> listener) {
  mav_base::AutoLock lock(stats_lock_);
  extra_data_listener_ = std::move(listener);
}

void RemoteAudioChannel::UpdateRemoteAnchorInfo(
    const internal::AnchorNetInfo& info) {
  jitter_buffer()->UpdateRemoteAnchorInfo(info);
}

void RemoteAudioChannel::SendNack(
    const std::vector<uint32_t>& sequence_numbers) {
  const internal::InnerChannelId id = worker_id();
  internal::ArqRequestData request;
  request.tinyid = id.tinyid;
  request.stream_type = id.stream_type;
  request.seqs = sequence_numbers;
  // The buffer asks from playout as well: through the network thread.
  SendArqRequest(request);
}

void RemoteAudioChannel::OnOutputStatus(StreamOutputStatus status) {
  UpdateStreamOutputStatus(std::move(status));
}

void RemoteAudioChannel::OnPacketRecoveredByFec(uint32_t sequence_number) {
  raw_seq_stats_.AddFecRecoveredPacket(sequence_number);
}

void RemoteAudioChannel::OnPlayFirstAudioFrame() {
  NotifyFirstAudioFramePlay(GetId().user_id);
}

// This getter and the next two each take their own sync snapshot, so values read one after another
// may belong to different moments.
uint32_t RemoteAudioChannel::GetPlayingTimestamp() {
  return jitter_buffer()->GetSyncInfo().playing_timestamp;
}

uint32_t RemoteAudioChannel::GetReceivedTimestamp() {
  return jitter_buffer()->GetSyncInfo().received_timestamp;
}

uint32_t RemoteAudioChannel::GetEstimatedDelay() {
  return static_cast<uint32_t>(
      jitter_buffer()->GetSyncInfo().estimated_delay_ms);
}

void RemoteAudioChannel::AdjustJitterBufferCache(int ms) {
  std::shared_ptr<AudioJitterBuffer> buffer = jitter_buffer();
  mav_base::AutoLock lock(stats_lock_);
  buffer->SetAVSyncDelay(ms);
}

// Collecting statistics also steers playout: the measured jitter and loss are passed to the buffer
// at the end, even when network_only skips the buffer's own figures. How often this is called
// therefore sets how often the buffer learns of them.
RemoteChannelStats RemoteAudioChannel::GetStatsInternal(bool network_only) {
  RemoteChannelStats stats = RemoteChannelBase::GetStatsInternal(network_only);
  std::shared_ptr<AudioJitterBuffer> buffer = jitter_buffer();
  if (!network_only) {
    AudioSinkStats sink;
    {
      mav_base::AutoLock lock(stats_lock_);
      const AudioJitterBufferStats j = buffer->GetStats();
      const PacketReceiveStatistics raw = raw_seq_stats_.GetStats();
      // Computed in 64 signed bits so that the difference can go below zero instead of wrapping.
      // With 100 expected, 90 received, 4 recovered by FEC and 3 by ARQ, 3 packets remain
      // unaccounted for.
      const int64_t unaccounted = int64_t{j.expected} - j.raw_received -
                                  j.fec_recovered - j.arq_recovered;
      OptU32* s = sink.values;
      s[0] = j.bitrate_bps;
      s[1] = j.fec_ratio;
      s[2] = raw.fec_recovered;
      s[3] = raw.arq_recovered;
      s[4] = raw.expected;
      s[5] = raw.lost;
      // Duplicates can make the buffer's receive counts pass its expected
      // count; that is no negative loss.
      s[6] = static_cast<uint32_t>(unaccounted > 0 ? unaccounted : 0);
      s[7] = j.unrecovered_loss;
      s[8] = j.continuous_loss;
      // The order is the output layout: these 13 values fill slots 9 to 21, after the nine set
      // above. Adding one means changing both this size and the loop bounds 13 and 22 below.
      const uint32_t rest[13] = {
          j.current_delay_ms,
          j.non_normal_percent,
          j.mean_operation_x100,
          j.output_energy,
          j.stutter_count,
          j.stutter_duration_ms,
          j.sample_rate,
          static_cast<uint32_t>(j.stutter_elapsed_ms),
          static_cast<uint32_t>(j.estimated_delay_ms),
          static_cast<uint32_t>(j.subjective_score),
          j.accelerate_count,
          j.preemptive_expand_count,
          j.expand_count,
      };
      for (size_t i = 0; i < 13; ++i)
        s[9 + i] = rest[i];
      // One line per full collection (seconds apart): what a listener of
      // the log needs to judge playout without the app's statistics.
      LOG(INFO) << ToString()
                << " jitter buffer stats delay_ms=" << j.current_delay_ms
                << " expand=" << j.expand_count
                << " accelerate=" << j.accelerate_count
                << " preemptive=" << j.preemptive_expand_count
                << " expected=" << j.expected << " received=" << j.raw_received
                << " fec_recovered=" << j.fec_recovered
                << " arq_recovered=" << j.arq_recovered;
    }
    for (size_t i = 0; i < 22; ++i)
      stats.audio_sink.values[i] = sink.values[i];
  }
  const uint32_t jitter = receive_jitter_.GetJitter();
  stats.audio_jitter = jitter;
  // The loss passed on with the jitter comes from the base class's packet counts, not from the
  // buffer's own expected and received counts.
  buffer->UpdateReceiveJitter(static_cast<int>(jitter));
  buffer->OnLossRatioUpdated(
      LossRatio(stats.audio_expected_packets, stats.audio_received_packets));
  SetCachedStats(stats);
  return stats;
}

}  // namespace vexa
