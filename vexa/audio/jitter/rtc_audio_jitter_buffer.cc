/*
 * Plays one remote stream in 10 ms blocks and stretches, shortens or conceals audio to hold the
 * delay near its target. PutPacket filters packets and DoInsertPacket stores them, marks the start
 * burst and teaches the delay manager. GetFrame calls ReadPcm, which runs GetAudioInternal once
 * per block: GetDecision picks an operation and takes packets, Decode fills decoded_buffer_, a Do
 * method processes it, and sync_buffer_ gives out the block. new_codec_ makes the next decision
 * rebuild the processing chain. Network reports adjust the delay bounds under the same lock_,
 * while client callbacks are queued and sent after it is released.
 */
#include "vexa/audio/jitter/rtc_audio_jitter_buffer.h"

#include <string.h>

#include <algorithm>

#include "base/logging.h"
#include "vexa/audio/jitter/stream_description.h"

namespace vexa {

namespace {

using mav_webrtc::Modes;
using mav_webrtc::Operations;
using mavel::audio::AudioPacket;

constexpr int kAcceptedRates[] = {48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000};
// 5760 samples per channel are 120 ms at 48 kHz, which is the most one decision can decode at that
// rate.
constexpr size_t kDecodedBufferPerChannel = 5760;

bool IsAcceptedRate(int rate) {
  return std::find(std::begin(kAcceptedRates), std::end(kAcceptedRates),
                   rate) != std::end(kAcceptedRates);
}

bool AheadOf32(uint32_t a, uint32_t b) {
  return mavel::AheadOf<uint32_t>(a, b);
}

}  // namespace

RtcAudioJitterBuffer::RtcAudioJitterBuffer(
    const Config& config,
    const internal::InnerChannelId& channel_id,
    std::unique_ptr<mavel::audio::AudioDecoderFactory> decoder_factory,
    const mav_base::TickClock* clock)
    : AudioJitterBufferBase(config,
                            channel_id,
                            std::move(decoder_factory),
                            clock,
                            {.log_prefix = "[remote-vexa]",
                             .max_packets = 1200,
                             .max_delay_packets = 60,
                             .max_delay_ms = 1200}),
      assessment_(this, clock_) {
  // The filter must exist before InitDecision, which passes it to the decision logic.
  buffer_level_filter_ = std::make_unique<mav_webrtc::BufferLevelFilter>();
  random_vector_.set_seed_increment(1);
  mav_base::AutoLock lock(lock_);
  InitDecision(48000, 2);
  // The three lists are swapped with one another, so each of them needs the reserved room.
  for (auto* list : {&pending_statuses_, &statuses_in_, &statuses_out_})
    list->reserve(8);
  vad_.Enable();
  Reset();
  // Nobody can call back into a buffer under construction; the stopped
  // status goes out at once.
  std::vector<uint32_t> statuses;
  statuses.swap(pending_statuses_);
  for (uint32_t s : statuses)
    NotifyBufferStatusChange(s);
}

RtcAudioJitterBuffer::~RtcAudioJitterBuffer() = default;

// Rebuilds everything that depends on the rate or the channel count. The order matters, since each
// object is handed those built before it: expand gets the sync buffer and the noise, merge and
// normal get expand. At 48 kHz stereo, fs_mult_ is 6, a block 480 samples, a frame 1440 and 10 ms
// are 1920 bytes.
void RtcAudioJitterBuffer::InitDecision(int rate, int channels) {
  fs_mult_ = rate / 8000;
  output_block_ = static_cast<size_t>(fs_mult_) * 80;
  decoder_frame_length_ = static_cast<size_t>(fs_mult_) * 240;
  bytes_10ms_ = rate * channels * 10 / 500;
  last_mode_ = mav_webrtc::kModeNormal;
  mute_factors_.assign(channels, 16384);
  algorithm_buffer_ = std::make_unique<mav_webrtc::AudioMultiVector>(channels);
  sync_buffer_ = std::make_unique<mav_webrtc::SyncBuffer>(
      channels, static_cast<size_t>(fs_mult_) * 8640);
  background_noise_ = std::make_unique<mav_webrtc::BackgroundNoise>(channels);
  background_noise_->set_mode(mav_webrtc::BackgroundNoise::kBgnOff);
  random_vector_.Reset();
  expand_.reset(expand_factory_.Create(background_noise_.get(),
                                       sync_buffer_.get(), &random_vector_,
                                       rate, channels));
  merge_ = std::make_unique<mav_webrtc::Merge>(rate, channels, expand_.get(),
                                               sync_buffer_.get());
  // Moving the read position back by the overlap gives expand its overlap samples from the start.
  // GetDecision subtracts the same length when it counts the samples left to play.
  sync_buffer_->set_next_index(sync_buffer_->next_index() -
                               expand_->overlap_length());
  normal_ = std::make_unique<mav_webrtc::Normal>(rate, *background_noise_,
                                                 expand_.get());
  accelerate_.reset(
      accelerate_factory_.Create(rate, channels, *background_noise_));
  preemptive_expand_.reset(preemptive_expand_factory_.Create(
      rate, channels, *background_noise_, expand_->overlap_length()));
  const size_t decoded_size = static_cast<size_t>(channels) *
                              kDecodedBufferPerChannel;
  // The buffer only grows, so going back to fewer channels allocates nothing.
  if (decoded_buffer_.size() < decoded_size)
    decoded_buffer_.assign(decoded_size, 0);
  // The decision logic is created once and afterwards only told the new rate, unlike the objects
  // above, which are replaced.
  if (!decision_logic_) {
    decision_logic_.reset(mav_webrtc::DecisionLogic::Create(
        rate, output_block_, mav_webrtc::kPlayoutOn, *packet_buffer_,
        delay_manager_.get(), buffer_level_filter_.get(), &tick_timer_));
  }
  decision_logic_->SetSampleRate(rate, output_block_);
}

void RtcAudioJitterBuffer::SetStatisticsValid(bool valid) {
  mav_base::AutoLock lock(stats_lock_);
  receive_stats_.SetValid(valid);
  stutter_.SetValid(valid);
  score_.SetValid(valid);
}

// Ends the current stream without touching the stored packets: with started_ cleared, GetFrame
// gives no audio and the next DoInsertPacket flushes them. The stopped status is queued rather
// than sent, because callers hold lock_ and the client must not be called under it.
void RtcAudioJitterBuffer::Reset() {
  started_ = false;
  parser_ = std::make_unique<audio::SonqParser>(packet_buffer_.get());
  assessment_.Reset();
  discarded_packets_ = 0;
  side_buffer_1_.Clear();
  side_buffer_2_.Clear();
  pending_statuses_.push_back(StreamOutputStatus::kStatusStopped);
}

void RtcAudioJitterBuffer::NotifyBufferStatusChange(uint32_t status) {
  if (status == StreamOutputStatus::kStatusNone)
    return;
  last_status_ = status;
  if (!client_)
    return;
  StreamOutputStatus s;
  s.status = status;
  s.reason = StreamOutputStatus::kReasonDataFlow;
  {
    // id_lock_ covers only the copying of the ids and is released before the client is called.
    mav_base::AutoLock lock(id_lock_);
    s.user_id = channel_id_.user_id;
    s.tinyid = channel_id_.tinyid;
    s.stream_type = channel_id_.stream_type;
  }
  client_->OnOutputStatus(s);
}

int RtcAudioJitterBuffer::GetEstimatedDelay() const {
  if (!delay_manager_)
    return 0;
  // Only whole packets of 20 ms count: a level of 700 >> 8 is 2, so 40 ms.
  return (delay_manager_->NetTargetLevel() >> 8) * 20;
}

size_t RtcAudioJitterBuffer::GetFrameLenInSample() const {
  if (decoder_format_ == mavel::audio::kAudioCodecFormatOpus && sample_rate_)
    return static_cast<size_t>(sample_rate_) * 20 / 1000;
  return 960;
}

// ---- input --------------------------------------------------------------

bool RtcAudioJitterBuffer::CheckAndSaveMetadata(
    const mavel::audio::AudioPacketMetadata& m) {
  bool changed = false;
  if (!TakeStreamDescription(ToString(), m, IsAcceptedRate(m.sample_rate),
                             &sample_rate_, &channels_, &frame_length_ms_,
                             &changed))
    return false;
  // A new description starts a new stream: Reset clears started_, so the packet being handled
  // flushes what was stored under the old format. For 16 kHz mono the block size becomes 16000 * 1
  // * 10 / 500 = 320 bytes.
  if (changed) {
    bytes_10ms_ = sample_rate_ * channels_ * 10 / 500;
    Reset();
  }
  return true;
}

void RtcAudioJitterBuffer::PutPacket(std::unique_ptr<AudioPacket> packet) {
  if (!packet)
    return;
  std::vector<uint32_t>& statuses = statuses_in_;
  {
    mav_base::AutoLock lock(lock_);
    // The early returns leave only the lambda, so the swap after it still runs and queued statuses
    // go out even when the packet is rejected.
    [&] {
      if (packet->type == mavel::audio::kAudioPacketTypeFec)
        packet->metadata.sequence_number = 0;
      if (!AcceptPacket(packet.get()))
        return;
      if (!first_packet_seen_) {
        if (packet->type != mavel::audio::kAudioPacketTypeNormal)
          return;
        {
          mav_base::AutoLock stats_lock(stats_lock_);
          stutter_.NotifyFirstPacketReceived();
        }
        first_packet_seen_ = true;
      }
      if (!IsChannelSelected(*packet)) {
        fec_ratio_ = 0;
        return;
      }
      // The decoder is made before the packet is stored. If that fails the packet is dropped, and
      // the next one tries again.
      if (!decoder_) {
        decoder_format_ = packet->metadata.codec_format;
        decoder_ = decoder_factory_->CreateAudioDecoder(
            packet->metadata.codec_format);
        if (!decoder_)
          return;
      }
      const auto& m = packet->metadata;
      // Only a complete description is checked. A packet with a zero rate, channel count or frame
      // length is taken to continue the stream as it is, and an FEC packet cannot change the
      // format here.
      if (m.sample_rate && m.channels && m.frame_length_ms &&
          packet->type != mavel::audio::kAudioPacketTypeFec &&
          !CheckAndSaveMetadata(m)) {
        return;
      }
      EnsureNackInitialised(effective_max_cache_);
      if (!timestamp_scaler_initialised_) {
        timestamp_scaler_initialised_ = true;
        timestamp_scaler_.Reset();
        // Numerator and denominator are equal, so the scaler converts timestamps one to one.
        timestamp_scaler_.SetNumeratorAndDenominator(sample_rate_,
                                                     sample_rate_);
      }
      InsertAndRecover(std::move(packet));
      // Read after the insert, which may just have moved the delay manager's target.
      estimated_delay_ = GetEstimatedDelay();
    }();
    statuses.swap(pending_statuses_);
  }
  for (uint32_t s : statuses)
    NotifyBufferStatusChange(s);
  statuses.clear();
}

// end_timestamp marks the end of the audio already taken for playout. A packet that starts exactly
// there is the next one wanted, not a late one. Before playout has begun nothing is late.
bool RtcAudioJitterBuffer::IsPlayedOut(uint32_t timestamp) const {
  if (!started_ || new_codec_)
    return false;
  const uint32_t end = sync_buffer_->end_timestamp();
  return timestamp != end && AheadOf32(end, timestamp);
}

void RtcAudioJitterBuffer::DoInsertPacket(std::unique_ptr<AudioPacket> audio) {
  // A rebuilt copy did not cross the network when it came here, and a
  // resend comes once its loss was found and asked for: neither times the
  // network's jitter, which the delay estimate follows.
  const bool rebuilt = audio->type == mavel::audio::kAudioPacketTypeFec;
  // The type has to be read here, before ToCorePacket takes the packet over.
  const bool resent = audio->type == mavel::audio::kAudioPacketTypeRetransmit;
  mav_webrtc::Packet packet = ToCorePacket(std::move(audio));
  const bool has_payload = !packet.packet->payload.empty();
  timestamp_scaler_.ToInternal(&packet);
  const uint32_t ts = packet.timestamp;
  if (!started_) {
    packet_buffer_->Flush();
    // A difference below 2^31 means the packet lies ahead, even across the wrap: from 0xFFFFFF00
    // to 0x00000100 the end moves on by 512. A packet that lies behind sets the end directly.
    if (ts - playout_timestamp_ < 0x80000000u)
      sync_buffer_->IncreaseEndTimestamp(ts - playout_timestamp_);
    else
      sync_buffer_->set_end_timestamp(ts);
    playout_timestamp_ = ts;
    SetStatisticsValid(true);
    decision_logic_->set_packet_length_samples(GetFrameLenInSample());
    delay_manager_->SetPacketAudioLength(20);
    new_codec_ = true;
    started_ = true;
    start_arrival_ms_ = clock_->NowMs();
    start_lowest_ts_ = start_highest_ts_ = ts;
    // This call reads started_ and new_codec_, so it has to follow both assignments. The larger
    // limit is then in force before this first packet is stored.
    ApplyBufferLimit();
  }
  const bool burst = !rebuilt && IsStartBurstArrival(ts, packet.sample_rate);
  if (burst && !start_burst_) {
    start_burst_ = true;
    ApplyBufferLimit();
  }
  // The burst came out of order and playout started on a later packet of
  // it: playout starts again on the burst's head (what played of the later
  // packet, a block or two, is not played again) instead of dropping the
  // head as late.
  if (burst && IsPlayedOut(ts))
    new_codec_ = true;
  packet_buffer_->SetSampleRate(packet.sample_rate, sample_rate_,
                                static_cast<int>(GetFrameLenInSample()));
  if (has_payload) {
    const uint16_t seq = packet.packet_sequence_number;
    // A number that is smaller yet ahead has wrapped, for instance 1 after 65534. The set is
    // sorted by plain value, so mixing both sides would look like one huge gap; the collection
    // starts again instead.
    if (last_inserted_ && seq < *last_inserted_ &&
        mavel::AheadOf<uint16_t>(seq, *last_inserted_)) {
      packet_buffer_->ResetStatistics();
      received_sequences_.clear();
      highest_evaluated_ = 0;
    }
    last_inserted_ = seq;
    // Numbers up to highest_evaluated_ belong to an interval already reported. Zero means that no
    // interval has been evaluated since the start or the last wrap.
    if (highest_evaluated_ == 0 || highest_evaluated_ < seq)
      received_sequences_.insert(seq);
  }
  const uint16_t internal_seq = packet.sequence_number;
  const int rate = packet.sample_rate;
  const int dropped = packet_buffer_->InsertPacket(std::move(packet));
  // Packets pushed out by the insert count as discarded, which the network assessment answers with
  // more delay.
  if (dropped > 0)
    discarded_packets_ += dropped;
  uint32_t newest = 0;
  received_timestamp_ =
      packet_buffer_->NewestTimestampMs(&newest) == 0 ? newest : ts;
  const int expired = delay_manager_->GetExpiredDuration(
      static_cast<int>(packet_buffer_->DurationMs()));
  // Packets behind the playout position by more than the expired duration do not teach the delay
  // manager: 300 ms at 48 kHz allows a lag of 14400 samples.
  const uint32_t horizon =
      ts + static_cast<uint32_t>(static_cast<int64_t>(expired) * rate / 1000);
  // The start burst arrives at once and in any order: not network jitter,
  // and the target it taught would stay as standing delay.
  if (AheadOf32(horizon, playout_timestamp_) && !new_codec_ && !rebuilt &&
      !resent && !burst) {
    delay_manager_->Update(internal_seq, ts, rate, 0);
  }
}

// Holds playout back until the minimum delay is buffered or that much time has passed. With a
// minimum of 100 ms and 20 ms packets, playout starts at 80 ms buffered, or 100 ms after the first
// arrival if the stream stays thin.
bool RtcAudioJitterBuffer::StartIsHeld(int buffered_ms) const {
  const int minimum = delay_manager_->minimum_delay_ms();
  if (buffered_ms + frame_length_ms_ >= minimum)
    return false;
  return clock_->NowMs() - start_arrival_ms_ < minimum;
}

// Also widens the range of timestamps seen, so it has to run for each packet that crossed the
// network. Once the window has passed it returns false without touching the range.
bool RtcAudioJitterBuffer::IsStartBurstArrival(uint32_t ts, int rate) {
  const int64_t elapsed_ms = clock_->NowMs() - start_arrival_ms_;
  if (elapsed_ms >= kStartBurstWindowMs || rate <= 0)
    return false;
  if (AheadOf32(start_lowest_ts_, ts))
    start_lowest_ts_ = ts;
  if (AheadOf32(ts, start_highest_ts_))
    start_highest_ts_ = ts;
  // The audio received so far against the time it took to come: a stream
  // arriving in real time stays within its jitter of it, the sender's
  // backlog runs ahead of it.
  const int64_t span_ms =
      static_cast<int64_t>(start_highest_ts_ - start_lowest_ts_) * 1000 /
          rate +
      frame_length_ms_;
  // At 48 kHz, timestamps spanning 9600 samples are 200 ms, plus one 20 ms frame. If they came
  // within 10 ms, the stream is 210 ms ahead; five packets that took 80 ms to arrive are only 20
  // ms ahead.
  return span_ms - elapsed_ms > kStartBurstAheadMs;
}

// ---- settings -----------------------------------------------------------

void RtcAudioJitterBuffer::SetCacheParams(const CacheParams& p) {
  mav_base::AutoLock lock(lock_);
  if (!CheckCacheParams(p))
    return;
  buffering_limit_ = p.fourth_cache;
  chorus_ = p.chorus;
  LOG(INFO) << ToString() << " SetCacheParams min_cache[" << p.min_cache
            << "] max_cache[" << p.max_cache << "] chorus:" << p.chorus;
  // The bounds have floors of 20 and 40 ms. Chorus mode begins with an effective maximum of 40
  // whatever max_cache_ says; the assessment can raise it later.
  min_cache_ = std::max(p.min_cache, 20);
  max_cache_ = std::max(p.max_cache, 40);
  effective_max_cache_ = chorus_ ? 40 : max_cache_;
  assessment_.SetCacheParams(p);
  decision_logic_->SetChorusParams(chorus_, chorus_ ? max_cache_ : 0,
                                   effective_max_cache_);
  // The new minimum before the new maximum (which must not lie below it),
  // then the room for an FEC group within that maximum.
  requested_min_delay_ = min_cache_;
  delay_manager_->SetMinimumDelay(min_cache_);
  ApplyMaxCache();
  ApplyMinimumDelay();
}

// Spreads effective_max_cache_ to whatever depends on it: the decision logic, the delay manager,
// the packet buffer and the NACK list. It has to run after each change of that value.
void RtcAudioJitterBuffer::ApplyMaxCache() {
  if (chorus_)
    decision_logic_->SetChorusParams(true, max_cache_, effective_max_cache_);
  delay_manager_->SetMaximumDelay(effective_max_cache_);
  ApplyBufferLimit();
  int strategy;
  if (effective_max_cache_ <= 40)
    strategy = mav_webrtc::PacketBuffer::kDropOldestAbove150Ms;
  else
    strategy = chorus_ ? mav_webrtc::PacketBuffer::kDropOldestAbove150Ms
                       : mav_webrtc::PacketBuffer::kDropOldest;
  packet_buffer_->SetBufferDropStrategy(strategy);
  if (sample_rate_)
    SetNackListLimit(effective_max_cache_);
}

// From the first packet until the start burst is played off, the buffer may hold at least
// kStartBurstLimitMs, or the backlog would be dropped on arrival. The result depends on started_,
// new_codec_ and start_burst_, so code that changes these has to consider calling it again.
void RtcAudioJitterBuffer::ApplyBufferLimit() {
  int limit = effective_max_cache_;
  if (started_ && (new_codec_ || start_burst_))
    limit = std::max(limit, kStartBurstLimitMs);
  packet_buffer_->SetMaxDurationMsInBuffer(static_cast<size_t>(limit));
}

void RtcAudioJitterBuffer::SetNetEQParams(const NetEQParams& p) {
  mav_base::AutoLock lock(lock_);
  peak_detector_->SetSensitivityFactor(p.peak_detector_height_factor,
                                       p.peak_detector_period_factor);
  delay_manager_->SetLimitProbability(p.limit_probability);
  // The value applies at once; the assessment also keeps it as the base to which it adds on each
  // RTT update.
  delay_manager_->SetExpiredDuration(p.expired_duration);
  assessment_.SetNetEQParams(p);
  LOG(INFO) << ToString() << " SetNetEQParams limit probability["
            << p.limit_probability << "]  expired_duration["
            << p.expired_duration << "]";
}

// This is where the assessment turns into settings. Loss and jitter reported elsewhere are only
// stored and take effect with the next RTT.
void RtcAudioJitterBuffer::OnRttUpdated(int rtt_ms) {
  mav_base::AutoLock lock(lock_);
  assessment_.UpdateRtt(rtt_ms);
  int min_delay = 0;
  int expired = 0;
  assessment_.UpdateNeteqDelay(effective_max_cache_, min_delay, expired,
                               GetEstimatedDelay());
  // The maximum comes first, because ApplyMinimumDelay limits the FEC floor to a share of
  // effective_max_cache_.
  ApplyMaxCache();
  requested_min_delay_ = min_delay;
  ApplyMinimumDelay();
  delay_manager_->SetExpiredDuration(expired);
}

void RtcAudioJitterBuffer::ApplyMinimumDelay() {
  // Chorus mode keeps its 40 ms however FEC fares.
  const int floor =
      chorus_ ? 0 : std::min(fec_floor_ms_, effective_max_cache_ * 3 / 4);
  delay_manager_->SetMinimumDelay(std::max(requested_min_delay_, floor));
}

void RtcAudioJitterBuffer::OnLossRatioUpdated(uint32_t loss_percent) {
  AudioPacketReceiveStatistics::Counts c;
  {
    // last_counts_ dates from the latest GetStats. The statistics lock is released before lock_ is
    // taken, since elsewhere lock_ is the outer of the two and the reverse nesting could deadlock.
    mav_base::AutoLock lock(stats_lock_);
    c = last_counts_;
  }
  // 100 expected with 90 raw, 5 resent and 2 rebuilt leaves 3 unrecovered. If the parts add up to
  // more than was expected, the unsigned result wraps to a huge number and the comparison below
  // turns it into 0. That comparison also prevents a division by zero when nothing was expected.
  const uint32_t expected = static_cast<uint32_t>(c.expected);
  const uint32_t unrecovered =
      expected - static_cast<uint32_t>(c.raw) - static_cast<uint32_t>(c.arq) -
      static_cast<uint32_t>(c.fec);
  const int factor =
      unrecovered < expected ? static_cast<int>(unrecovered * 100 / expected)
                             : 0;
  mav_base::AutoLock lock(lock_);
  assessment_.UpdateLossFactor(factor, discarded_packets_);
  assessment_.UpdateLossRatio(loss_percent);
  // A packet that did not play as it came (rebuilt, resent or concealed)
  // while the sender adds FEC: the delay makes room for a whole group, or
  // a short buffer plays a group's first sources before its FEC packet is
  // there and FEC never helps.
  const int group = parser_ ? parser_->GetFecGroupSize() : 0;
  const int64_t now = clock_->NowMs();
  if (group > 0 && c.expected > c.raw) {
    // The floor is one whole group, for instance 5 * 20 = 100 ms. It stays until kFecFloorHoldMs
    // has passed since the last such loss, or until the sender stops adding FEC, so the delay does
    // not swing with each report.
    fec_floor_ms_ = group * frame_length_ms_;
    fec_loss_seen_ms_ = now;
  } else if (fec_floor_ms_ > 0 &&
             (group == 0 || now - fec_loss_seen_ms_ >= kFecFloorHoldMs)) {
    fec_floor_ms_ = 0;
  }
  ApplyMinimumDelay();
}

void RtcAudioJitterBuffer::UpdateReceiveJitter(int jitter_ms) {
  mav_base::AutoLock lock(lock_);
  assessment_.UpdateReceiveJitter(jitter_ms);
}

void RtcAudioJitterBuffer::UpdateRemoteAnchorInfo(
    const internal::AnchorNetInfo& info) {
  mav_base::AutoLock lock(lock_);
  assessment_.AddRemoteJitter(info.jitter);
  // The assessment works in whole percent, so a reported loss of 1250 is stored as 12.
  assessment_.AddRemoteLoss(info.loss / 100);
}

void RtcAudioJitterBuffer::SetAVSyncDelay(int ms) {
  mav_base::AutoLock lock(lock_);
  if (!chorus_)
    delay_manager_->SetAVSyncDelay(ms);
}

// Unlike Reset, this leaves started_ and the stored packets as they are. Clearing
// first_packet_seen_ means that the next packet accepted must again be a normal one.
void RtcAudioJitterBuffer::ResetState() {
  {
    mav_base::AutoLock lock(lock_);
    parser_ = std::make_unique<audio::SonqParser>(packet_buffer_.get());
    assessment_.Reset();
    discarded_packets_ = 0;
    {
      mav_base::AutoLock stats_lock(stats_lock_);
      ResetStatistics();
      score_.Reset();
      last_counts_ = AudioPacketReceiveStatistics::Counts();
    }
    first_packet_seen_ = false;
  }
  NotifyBufferStatusChange(StreamOutputStatus::kStatusStopped);
}

void RtcAudioJitterBuffer::SetDefaultSelected(bool selected) {
  default_selected_ = selected;
}

void RtcAudioJitterBuffer::SetEncodedDataProcessingListener(
    std::optional<std::weak_ptr<EncodedDataInterface>> listener) {
  mav_base::AutoLock lock(listener_lock_);
  // An empty optional switches the listener off. Only a weak pointer is kept; DecodeLoop locks it
  // for each packet, so the listener may be destroyed at any time.
  has_listener_ = listener.has_value();
  listener_ = listener ? *listener : std::weak_ptr<EncodedDataInterface>();
}

RtcAudioJitterBuffer::Inspect RtcAudioJitterBuffer::InspectForTesting() const {
  mav_base::AutoLock lock(lock_);
  Inspect i;
  i.min_cache = min_cache_;
  i.max_cache = max_cache_;
  i.effective_max_cache = effective_max_cache_;
  i.sample_rate = sample_rate_;
  i.channels = channels_;
  i.bytes_10ms = bytes_10ms_;
  i.nack_list_limit =
      nack_ ? static_cast<size_t>(effective_max_cache_ / 20) : 0;
  i.delay_min_ms = delay_manager_->minimum_delay_ms();
  i.delay_max_ms = delay_manager_->maximum_delay_ms();
  i.started = started_;
  i.eos_mode = eos_mode_;
  i.buffered_packets = packet_buffer_->NumPackets();
  i.playout_timestamp = playout_timestamp_;
  return i;
}

// ---- playout ------------------------------------------------------------

int RtcAudioJitterBuffer::GetFrame(AudioPacket* out) {
  // Taken before the lock, so time spent waiting for it also counts as a slow pull.
  const mav_base::TimeTicks start = mav_base::TimeTicks::Now();
  const int duration = out->metadata.frame_length_ms;
  int produced = 0;
  bool muted = false;
  bool buffering = false;
  // These lists are members so that their storage is reused, and they are used after lock_ is
  // released. Calls to GetFrame must therefore not overlap. PutPacket has a status list of its own
  // for the other thread.
  std::vector<uint32_t>& statuses = statuses_out_;
  std::vector<uint32_t>& nacks = nacks_out_;
  std::vector<uint32_t>& recovered = recovered_out_;
  if (duration > 0) {
    mav_base::AutoLock lock(lock_);
    if (closed_)
      return -1;
    if (!started_)
      return 0;
    if (SuppressOutput())
      return 0;
    const int bytes = PcmBytes(duration);
    out->payload.SetSize(static_cast<size_t>(bytes));
    produced = ReadPcm(out->payload.data(), bytes, &muted);
    out->payload.SetSize(static_cast<size_t>(produced));
    out->muted = muted;
    FillPcmOutput(out, playing_timestamp_);
    if (!side_buffer_2_.empty()) {
      out->spatial_position = std::move(side_buffer_2_);
      side_buffer_2_.Clear();
    }
    // The delay is the decoded audio not yet played plus the audio still in packets: 480 samples
    // at 48 kHz are 10 ms, and with 60 ms buffered the result is 70.
    current_delay_ = static_cast<int>(sync_buffer_->FutureLength() * 1000 /
                                      static_cast<size_t>(sample_rate_)) +
                     buffer_duration_;
    buffering = buffer_duration_ == 0 || buffering_;
    statuses.swap(pending_statuses_);
    nacks.swap(pending_nacks_);
    recovered.swap(pending_recovered_);
  }
  for (uint32_t s : statuses)
    NotifyBufferStatusChange(s);
  SendNacks(nacks);
  NotifyRecovered(recovered);
  statuses.clear();
  nacks.clear();
  recovered.clear();
  const int16_t* samples = reinterpret_cast<const int16_t*>(
      out->payload.cdata());
  // The payload of a fresh buffer is suitably aligned for int16_t.
  mute_detector_.Detect({samples, static_cast<size_t>(produced) / 2});
  StreamOutputStatus status;
  {
    mav_base::AutoLock stats_lock(stats_lock_);
    status = stutter_.Update(buffering, mute_detector_.IsMute(),
                             mute_detector_.IsLowVolume());
  }
  NotifyBufferStatusChange(status.status);
  const int64_t took_us = (mav_base::TimeTicks::Now() - start).InMicroseconds();
  if (took_us > 10000 && slow_pull_log_.ShouldGo())
    LOG(WARNING) << ToString() << " GetFrame() took(us): " << took_us;
  {
    mav_base::AutoLock stats_lock(stats_lock_);
    SetOutputEnergy(out, produced);
  }
  return produced;
}

// Fills whole blocks only, and each one completely, with silence where no audio came. 40 ms of 48
// kHz stereo is 7680 / 1920 = 4 blocks. The result code of GetAudioInternal is not needed, since
// the state of the frame tells whether there is audio.
int RtcAudioJitterBuffer::ReadPcm(uint8_t* buffer, int bytes, bool* muted) {
  if (bytes_10ms_ <= 0 || bytes <= 0)
    return 0;
  const int n = bytes / bytes_10ms_;
  for (int i = 0; i < n; ++i) {
    // With the sample count at zero, a block that GetAudioInternal gives up on is recognised below
    // and written as silence. Asking for mutable data clears the muted state left by the previous
    // block.
    output_frame_.samples_per_channel_ = 0;
    output_frame_.mutable_data();
    GetAudioInternal(&output_frame_, muted);
    const size_t have = output_frame_.samples_per_channel_ *
                        output_frame_.num_channels_ * sizeof(int16_t);
    uint8_t* dst = buffer + static_cast<size_t>(i) * bytes_10ms_;
    if (output_frame_.muted() || have == 0) {
      memset(dst, 0, static_cast<size_t>(bytes_10ms_));
    } else {
      const size_t copy = std::min(have, static_cast<size_t>(bytes_10ms_));
      memcpy(dst, output_frame_.data(), copy);
      if (copy < static_cast<size_t>(bytes_10ms_))
        memset(dst + copy, 0, static_cast<size_t>(bytes_10ms_) - copy);
    }
  }
  return n * bytes_10ms_;
}

// Produces one block and returns 0, or a non-zero code when a step fails. Each early return leaves
// the frame without samples or muted, which ReadPcm relies on.
int RtcAudioJitterBuffer::GetAudioInternal(mav_webrtc::AudioFrame* frame,
                                           bool* muted) {
  tick_timer_.Increment();
  QueueNackList(assessment_.GetRtt());
  // Concealment has faded to silence and no packet is waiting, so the whole chain can be skipped.
  // The output timestamp still moves on by a block to keep time running.
  if (expand_->Muted() && packet_buffer_->Empty()) {
    frame->Reset();
    output_timestamp_ += static_cast<uint32_t>(output_block_);
    frame->sample_rate_hz_ = sample_rate_;
    frame->samples_per_channel_ = output_block_;
    frame->num_channels_ = sync_buffer_->Channels();
    frame->timestamp_ =
        started_ ? timestamp_scaler_.ToExternal(output_timestamp_) -
                       static_cast<uint32_t>(output_block_)
                 : 0;
    *muted = true;
    return 0;
  }
  Operations operation = mav_webrtc::kUndefined;
  // Reused from block to block; DecodeLoop leaves it empty.
  std::vector<mav_webrtc::Packet>& packets = packet_list_;
  packets.clear();
  const int decision = GetDecision(&operation, &packets);
  if (decision != 0) {
    last_mode_ = mav_webrtc::kModeError;
    return decision;
  }
  ++decisions_;
  // The numeric values of the operations are added up here; GetStats divides by the number of
  // decisions to report their mean.
  operation_sum_ += operation;
  if (operation != mav_webrtc::kNormal) {
    ++non_normal_decisions_;
    mav_base::AutoLock stats_lock(stats_lock_);
    if (operation == mav_webrtc::kExpand)
      ++expand_count_;
    else if (operation == mav_webrtc::kFastAccelerate ||
             operation == mav_webrtc::kAccelerate)
      ++accelerate_count_;
    else if (operation == mav_webrtc::kPreemptiveExpand)
      ++preemptive_count_;
  }
  const bool extracted = !packets.empty();
  int length = 0;
  // The operation is passed by pointer because Decode may change it.
  const int decode_result = Decode(&packets, &operation, &length);
  if (extracted && decode_result != 0)
    return decode_result;
  // Packets were taken but gave no PCM. The block ends here with no samples and is heard as
  // silence.
  if (extracted && length == 0)
    return 0;
  // The voice detector is updated before the audio is processed, because the background noise
  // estimate further down uses its verdict on this block.
  vad_.Update(decoded_buffer_.data(), static_cast<size_t>(length),
              mav_webrtc::PostDecodeVad::kSpeech, false, sample_rate_);
  int result = 0;
  switch (operation) {
    case mav_webrtc::kExpand:
      result = DoExpand();
      if (result < 0)
        return result;
      break;
    case mav_webrtc::kMerge:
      DoMerge(length);
      break;
    case mav_webrtc::kPreemptiveExpand:
      result = DoPreemptiveExpand(length);
      if (result < 0)
        return result;
      break;
    case mav_webrtc::kNormal:
      DoNormal(length);
      break;
    case mav_webrtc::kFastAccelerate:
    case mav_webrtc::kAccelerate:
      result = DoAccelerate(length,
                            operation == mav_webrtc::kFastAccelerate);
      break;
    default:
      last_mode_ = mav_webrtc::kModeError;
      return 10;
  }
  // Adds what the operation produced. DoExpand has already pushed its own output and left
  // algorithm_buffer_ empty, so after a concealment this adds nothing.
  sync_buffer_->PushBack(*algorithm_buffer_);
  algorithm_buffer_->Clear();
  size_t samples = output_block_;
  const size_t channels = sync_buffer_->Channels();
  if (output_block_ * channels > 3840)
    samples = 3840 / channels;
  sync_buffer_->GetNextAudioInterleaved(samples, frame);
  frame->sample_rate_hz_ = sample_rate_;
  const size_t overlap = expand_->overlap_length();
  // Reading the block may leave fewer samples than the overlap. The read position then goes back
  // far enough that the next concealment or merge still has its full overlap to blend with.
  if (sync_buffer_->FutureLength() < overlap) {
    sync_buffer_->set_next_index(sync_buffer_->next_index() -
                                 (overlap - sync_buffer_->FutureLength()));
  }
  // The sync buffer held less than a block, so nothing of it is played.
  if (frame->samples_per_channel_ != output_block_) {
    frame->Reset();
    return 13;
  }
  // The noise estimate learns only from audio that went out unstretched; concealed, merged or
  // stretched blocks would distort it.
  if (last_mode_ == mav_webrtc::kModeNormal ||
      last_mode_ == mav_webrtc::kModeAccelerateFail ||
      last_mode_ == mav_webrtc::kModePreemptiveExpandFail) {
    background_noise_->Update(*sync_buffer_, vad_);
  }
  if (last_mode_ == mav_webrtc::kModeExpand) {
    // Concealment adds samples that belong to no packet, so the sync buffer's timestamp does not
    // move and time is advanced by hand. Otherwise the position is the end timestamp minus what is
    // still unplayed, and the signed difference keeps it from going backwards, also across the
    // wrap.
    output_timestamp_ += static_cast<uint32_t>(output_block_);
  } else {
    const uint32_t t = sync_buffer_->end_timestamp() -
                       static_cast<uint32_t>(sync_buffer_->FutureLength());
    if (static_cast<int32_t>(t - output_timestamp_) > 0)
      output_timestamp_ = t;
  }
  // output_timestamp_ stands at the end of the block, so its length is subtracted to stamp the
  // start.
  frame->timestamp_ =
      started_ ? timestamp_scaler_.ToExternal(output_timestamp_) -
                     static_cast<uint32_t>(frame->samples_per_channel_)
               : 0;
  return decode_result != 0 ? decode_result : result;
}

int RtcAudioJitterBuffer::GetDecision(Operations* operation,
                                      std::vector<mav_webrtc::Packet>* list) {
  *operation = mav_webrtc::kUndefined;
  uint32_t end = sync_buffer_->end_timestamp();
  if (!new_codec_) {
    // Packets that became too old are counted by comparing the buffer before and after, and join
    // the discarded total.
    const size_t before = packet_buffer_->NumPackets();
    packet_buffer_->DiscardOldPackets(end,
                                      static_cast<uint32_t>(sample_rate_) * 5);
    discarded_packets_ +=
        static_cast<int>(before - packet_buffer_->NumPackets());
  }
  const int duration = static_cast<int>(packet_buffer_->DurationMs());
  buffer_duration_ = duration;
  // Playout starts with the minimum delay buffered (the packet about to
  // play counts), or once the first packet has waited that long. Started
  // on the first packet, the buffer sits far below its minimum, and the
  // first loss then climbs to it in one long concealment, heard as a gap.
  if (new_codec_ && !chorus_ && StartIsHeld(duration))
    return -1;
  const int estimated = estimated_delay_;
  // Buffering begins when the buffer is empty, or holds at most 99 ms and lies over 200 ms below
  // the target: 80 ms against a target of 300 qualifies, since 280 is less than 300.
  if ((duration == 0 || (duration <= 99 && duration + 200 < estimated)) &&
      !chorus_) {
    buffering_ = true;
  }
  const mav_webrtc::Packet* packet = nullptr;
  // While this holds, the decision sees no packet although some are waiting, so audio can build
  // up. With a target of 400 and a limit of 300, packets are released at 300 ms. For targets up to
  // 300 ms buffering ends at once.
  if (buffering_ && estimated >= 301 &&
      duration < std::min(std::max(estimated, 100), buffering_limit_)) {
    packet = nullptr;
  } else {
    packet = packet_buffer_->PeekNextPacket();
    buffering_ = false;
  }
  // Samples decoded but not yet played, without the overlap kept for concealment. This decides
  // whether new packets are needed at all.
  const int samples_left = static_cast<int>(sync_buffer_->FutureLength()) -
                           static_cast<int>(expand_->overlap_length());
  if (last_mode_ == mav_webrtc::kModeAccelerateSuccess ||
      last_mode_ == mav_webrtc::kModeAccelerateLowEnergy ||
      last_mode_ == mav_webrtc::kModePreemptiveExpandSuccess ||
      last_mode_ == mav_webrtc::kModePreemptiveExpandLowEnergy) {
    // What remains is the number of samples the last stretch removed or added. If 1440 samples
    // went in and 240 were cut, 720 are left after a block of 480, and 1440 - (720 + 480) = 240;
    // after lengthening the result is negative.
    decision_logic_->set_sample_memory(
        decision_logic_->sample_memory() -
        (samples_left + static_cast<int>(output_block_)));
  }
  // True means that the audio already decoded is enough for this block, so no packet is taken.
  if (GetOperation(operation, packet, samples_left))
    return 0;
  decision_logic_->ExpandDecision(*operation);
  // The stream starts, or starts again, on this packet. Without one there is nothing to start on,
  // and new_codec_ stays set for the next attempt.
  if (new_codec_ || *operation == mav_webrtc::kUndefined) {
    if (!packet)
      return -1;
    // A stream may start with a burst: what its sender held while its
    // channel was not there yet (up to 500 ms). It is played faster until
    // the buffer is down to the least delay it keeps, instead of staying
    // as standing delay.
    if (new_codec_)
      start_burst_ = true;
    playout_timestamp_ = packet->timestamp;
    *operation = mav_webrtc::kNormal;
    new_codec_ = false;
    decision_logic_->SoftReset();
    buffer_level_filter_->Reset();
    delay_manager_->Reset();
    // This replaces the sync buffer, so its end timestamp has to be set afterwards. It also puts
    // last_mode_ back to normal, so no stretch from the old stream is accounted for.
    InitDecision(sample_rate_, channels_);
    sync_buffer_->set_end_timestamp(playout_timestamp_);
    end = playout_timestamp_;
    decision_logic_->set_packet_length_samples(GetFrameLenInSample());
    delay_manager_->SetPacketAudioLength(20);
    // The packet may have been dropped by nothing here; it is still the
    // buffer's first.
    packet = packet_buffer_->PeekNextPacket();
  }
  size_t required = output_block_;
  if (GetRequiredSamples(operation, &required, samples_left))
    return 0;
  // Jumps over audio that never came: with one packet of 960 samples lost, the end moves on by
  // 960. Decode then adds the length of what it decodes.
  if (packet)
    sync_buffer_->IncreaseEndTimestamp(packet->timestamp - end);
  const int extracted = ExtractPackets(required, list);
  if (extracted < 0)
    return 16;
  if (!list->empty()) {
    playing_timestamp_ = list->front().packet->timestamp;
    decoded_receive_time_ = list->front().packet->receive_time;
  }
  if (*operation == mav_webrtc::kFastAccelerate ||
      *operation == mav_webrtc::kPreemptiveExpand ||
      *operation == mav_webrtc::kAccelerate) {
    // Remembers how much audio goes into the stretch; the next decision subtracts what is left and
    // so learns the change in length.
    decision_logic_->set_sample_memory(samples_left + extracted);
    decision_logic_->set_prev_time_scale(true);
  }
  // Shortening needs 30 ms to work on, 1440 samples at 48 kHz. With less, the block is played as
  // it is.
  if ((*operation == mav_webrtc::kAccelerate ||
       *operation == mav_webrtc::kFastAccelerate) &&
      samples_left + extracted < 240 * fs_mult_) {
    *operation = mav_webrtc::kNormal;
  }
  playout_timestamp_ = end;
  return 0;
}

// Above a maximum of 40 ms the decision logic chooses; at 40 or below, a simple rule on the
// buffered duration does. Returns true when a full block is already decoded and no stretch or
// merge is wanted.
bool RtcAudioJitterBuffer::GetOperation(Operations* operation,
                                        const mav_webrtc::Packet* packet,
                                        int samples_left) {
  bool time_scale = false;
  if (effective_max_cache_ > 40) {
    bool reset = false;
    *operation = decision_logic_->GetDecision(*sync_buffer_, *expand_, packet,
                                              last_mode_, &reset);
    if (start_burst_) {
      const int keep_ms = std::max(delay_manager_->minimum_delay_ms(), 20);
      const int buffered_ms = static_cast<int>(packet_buffer_->DurationMs());
      // The burst has been played down to the delay that is to stay, so the larger buffer limit
      // ends with it. Until then plain, slower and slightly faster playout all become fast
      // acceleration, while concealing and merging are left alone.
      if (!packet || buffered_ms <= keep_ms) {
        start_burst_ = false;
        ApplyBufferLimit();
      } else if (*operation == mav_webrtc::kNormal ||
                 *operation == mav_webrtc::kAccelerate ||
                 *operation == mav_webrtc::kPreemptiveExpand) {
        *operation = mav_webrtc::kFastAccelerate;
      }
    }
    time_scale = *operation == mav_webrtc::kMerge ||
                 *operation == mav_webrtc::kFastAccelerate ||
                 *operation == mav_webrtc::kPreemptiveExpand ||
                 *operation == mav_webrtc::kAccelerate;
  } else if (packet) {
    const int duration = static_cast<int>(packet_buffer_->DurationMs());
    // Below the maximum audio plays normally, exactly at it it is shortened, above it it is
    // shortened faster. After a successful shortening with a block still in hand, one block is
    // played normally first, so stretches do not follow each other directly.
    if (duration < effective_max_cache_) {
      *operation = mav_webrtc::kNormal;
    } else if (samples_left >= static_cast<int>(output_block_) &&
               (last_mode_ == mav_webrtc::kModeAccelerateSuccess ||
                last_mode_ == mav_webrtc::kModeAccelerateLowEnergy)) {
      *operation = mav_webrtc::kNormal;
      return true;
    } else {
      *operation = duration == effective_max_cache_
                       ? mav_webrtc::kAccelerate
                       : mav_webrtc::kFastAccelerate;
      time_scale = true;
    }
  } else {
    *operation = mav_webrtc::kExpand;
  }
  if (samples_left >= static_cast<int>(output_block_) && !time_scale) {
    *operation = mav_webrtc::kNormal;
    return true;
  }
  return false;
}

// Works out how many samples the operation needs from packets. Returns true when it needs none, in
// which case the caller takes no packet for this block.
bool RtcAudioJitterBuffer::GetRequiredSamples(Operations* operation,
                                              size_t* required,
                                              int samples_left) {
  const int m = fs_mult_;
  const int frame = static_cast<int>(decoder_frame_length_);
  switch (*operation) {
    case mav_webrtc::kExpand:
      playout_timestamp_ = sync_buffer_->end_timestamp();
      return true;
    case mav_webrtc::kMerge:
      *required = std::max(*required, merge_->RequiredFutureSamples());
      return false;
    case mav_webrtc::kFastAccelerate:
    case mav_webrtc::kAccelerate:
      // 30 ms are already decoded, 1440 samples at 48 kHz, so the stretch can work on those alone.
      if (samples_left >= 240 * m) {
        decision_logic_->set_sample_memory(samples_left);
        decision_logic_->set_prev_time_scale(true);
        return true;
      }
      // At this low maximum three blocks are asked for, so that shortening has its 30 ms in one
      // go.
      if (effective_max_cache_ <= 40) {
        *required = 3 * output_block_;
        return false;
      }
      // At least one block is left and frames are 30 ms or longer, so another packet would decode
      // far more than is needed. The block is played normally instead.
      if (samples_left >= 80 * m && frame >= 240 * m) {
        *operation = mav_webrtc::kNormal;
        return true;
      }
      // With under 20 ms left and short frames, two blocks are fetched and played normally; that
      // builds up enough for a later stretch.
      if (samples_left < 160 * m && frame < 240 * m) {
        *required = 2 * output_block_;
        *operation = mav_webrtc::kNormal;
      }
      return false;
    case mav_webrtc::kPreemptiveExpand:
      if (samples_left >= 240 * m || (samples_left >= 80 * m && frame >= 240 * m)) {
        decision_logic_->set_sample_memory(samples_left);
        decision_logic_->set_prev_time_scale(true);
        return true;
      }
      if (samples_left < 160 * m && frame < 240 * m)
        *required = 2 * output_block_;
      return false;
    default:
      return false;
  }
}

// Takes consecutive packets until they cover the required samples and returns the span covered.
// With frames of 960 and 1440 required, the first gives 960 and the second 1920, which ends the
// loop. Returns -1 if there is no packet or one has no payload.
int RtcAudioJitterBuffer::ExtractPackets(
    size_t required,
    std::vector<mav_webrtc::Packet>* list) {
  const mav_webrtc::Packet* next = packet_buffer_->PeekNextPacket();
  if (!next)
    return -1;
  const uint32_t first = next->timestamp;
  int extracted = 0;
  bool is_first = true;
  uint16_t previous_sequence = 0;
  int format = 0;
  while (true) {
    playout_timestamp_ = next->timestamp;
    mav_webrtc::Packet packet = packet_buffer_->GetNextPacket();
    if (!packet.packet || packet.packet->payload.empty())
      return -1;
    if (is_first) {
      if (nack_active_ && nack_)
        nack_->UpdateLastDecodedPacket(packet.sequence_number,
                                       packet.timestamp);
      previous_sequence = packet.sequence_number;
      format = packet.codec_format;
      is_first = false;
    }
    extracted = static_cast<int>(packet.timestamp - first +
                                 decoder_frame_length_);
    // A packet that does not parse is left out of the list but still counts in the span, so the
    // list may hold less audio than the return value says.
    if (parser_->ParseSonqAudio(&packet))
      list->push_back(std::move(packet));
    next = packet_buffer_->PeekNextPacket();
    if (!next)
      break;
    // Stops at a gap or a change of codec, so that one decode never joins audio across a loss; the
    // next decision deals with the gap.
    const bool continues =
        next->codec_format == format &&
        (next->sequence_number ==
             static_cast<uint16_t>(previous_sequence + 1) ||
         next->timestamp == first + decoder_frame_length_);
    if (!continues)
      break;
    previous_sequence = next->sequence_number;
    if (extracted >= static_cast<int>(required))
      break;
  }
  return extracted;
}

int RtcAudioJitterBuffer::Decode(std::vector<mav_webrtc::Packet>* list,
                                 Operations* operation,
                                 int* length) {
  if (!list->empty() && !decoder_) {
    list->clear();
    return 3;
  }
  *length = 0;
  const int result = DecodeLoop(list, length);
  if (*length < 0) {
    *length = 0;
    // The failed packet is gone from the buffer, so the end timestamp still moves past one frame.
    sync_buffer_->IncreaseEndTimestamp(
        static_cast<uint32_t>(decoder_frame_length_));
    *operation = mav_webrtc::kExpand;
  }
  // The length counts the samples of all channels together, while timestamps count one channel:
  // 1920 stereo samples advance the end by 960.
  sync_buffer_->IncreaseEndTimestamp(
      static_cast<uint32_t>(*length / static_cast<int>(
                                          sync_buffer_->Channels())));
  return result;
}

int RtcAudioJitterBuffer::DecodeLoop(std::vector<mav_webrtc::Packet>* list,
                                     int* length) {
  std::string user_id;
  for (size_t i = 0; i < list->size(); ++i) {
    AudioPacket* packet = (*list)[i].packet.get();
    {
      mav_base::AutoLock stats_lock(stats_lock_);
      CountDecodedPacket(*packet);
      score_.Update(packet->metadata);
    }
    std::shared_ptr<EncodedDataInterface> listener;
    {
      // The shared pointer keeps the listener alive during the call, and listener_lock_ is already
      // released by then, so the listener can be replaced from within it.
      mav_base::AutoLock listener_lock(listener_lock_);
      if (has_listener_)
        listener = listener_.lock();
    }
    if (listener) {
      // Runs under the buffer lock (decoding holds it); the listener must
      // not call back into this buffer.
      listener->WillDecodeAudio(channel_id_.user_id, packet);
    }
    if (!packet->extra_data.empty()) {
      side_buffer_1_ = std::move(packet->extra_data);
      packet->extra_data.Clear();
    }
    if (!packet->spatial_position.empty())
      side_buffer_2_ = packet->spatial_position;
    // One PCM packet for the stream, so that its storage is reused.
    AudioPacket& pcm = decoded_pcm_;
    const bool ok = decoder_->Decode(*packet, &pcm);
    // One failure ends the round: the remaining packets are dropped, and the length of -1 makes
    // the caller ignore PCM already copied from earlier ones.
    if (!ok) {
      *length = -1;
      list->clear();
      return 0;
    }
    // A flagged packet with zero energy is played as silence of the decoded length, so timing is
    // unaffected.
    if (packet->flag && packet->energy == 0 && !pcm.payload.empty())
      memset(pcm.payload.data(), 0, pcm.payload.size());
    const size_t samples = pcm.payload.size() / sizeof(int16_t);
    // Checked before the copy, so a packet that does not fit is never written in part.
    if (static_cast<size_t>(*length) + samples > decoded_buffer_.size()) {
      list->clear();
      return 14;
    }
    memcpy(decoded_buffer_.data() + *length, pcm.payload.cdata(),
           samples * sizeof(int16_t));
    *length += static_cast<int>(samples);
    // At least one channel is assumed, which avoids a division by zero. The resulting frame
    // length, 1920 / 2 = 960 for stereo, is what the next GetRequiredSamples and ExtractPackets
    // reckon with.
    const int out_channels = std::max(decoder_->GetOutputChannels(), 1);
    decoder_frame_length_ = samples / static_cast<size_t>(out_channels);
  }
  list->clear();
  return 0;
}

// A zero length is normal here: the block then comes entirely from samples already in the sync
// buffer.
void RtcAudioJitterBuffer::DoNormal(int length) {
  if (length > 0) {
    normal_->Process(decoded_buffer_.data(), static_cast<size_t>(length),
                     last_mode_, mute_factors_.data(), algorithm_buffer_.get());
  }
  last_mode_ = mav_webrtc::kModeNormal;
}

void RtcAudioJitterBuffer::DoMerge(int length) {
  if (length > 0) {
    merge_->Process(decoded_buffer_.data(), static_cast<size_t>(length),
                    mute_factors_.data(), algorithm_buffer_.get());
  }
  last_mode_ = mav_webrtc::kModeMerge;
  // Real audio has taken over again, so the next concealment starts afresh instead of continuing
  // this one.
  expand_->Reset();
}

int RtcAudioJitterBuffer::DoExpand() {
  const size_t overlap = expand_->overlap_length();
  // One round of concealment may yield less than a block, so rounds are repeated until a block can
  // be read with the overlap still left behind it. An error returns at once and keeps what earlier
  // rounds added.
  while (sync_buffer_->FutureLength() < overlap + output_block_) {
    algorithm_buffer_->Clear();
    const int result = expand_->Process(algorithm_buffer_.get());
    last_mode_ = mav_webrtc::kModeExpand;
    if (result < 0)
      return result;
    sync_buffer_->PushBack(*algorithm_buffer_);
    algorithm_buffer_->Clear();
  }
  return 0;
}

// Puts samples from the end of the sync buffer in front of the decoded ones when these are too few
// to stretch. length is raised to match, and the caller has to write the borrowed samples back.
size_t RtcAudioJitterBuffer::BorrowForTimeStretch(int* length) {
  return mav_webrtc::BorrowForTimeStretch(sync_buffer_.get(),
                                          static_cast<size_t>(fs_mult_),
                                          decoded_buffer_.data(), length);
}

int RtcAudioJitterBuffer::DoAccelerate(int length, bool fast) {
  const size_t borrowed = BorrowForTimeStretch(&length);
  size_t removed = 0;
  switch (accelerate_->Process(decoded_buffer_.data(),
                               static_cast<size_t>(length), fast,
                               algorithm_buffer_.get(), &removed)) {
    case mav_webrtc::TimeStretch::kSuccess:
      last_mode_ = mav_webrtc::kModeAccelerateSuccess;
      break;
    case mav_webrtc::TimeStretch::kSuccessLowEnergy:
      last_mode_ = mav_webrtc::kModeAccelerateLowEnergy;
      break;
    case mav_webrtc::TimeStretch::kNoStretch:
      last_mode_ = mav_webrtc::kModeAccelerateFail;
      break;
    case mav_webrtc::TimeStretch::kError:
      last_mode_ = mav_webrtc::kModeAccelerateFail;
      // Leaving before the write-back is fine for the sync buffer, which still holds the samples
      // that were borrowed.
      return 5;
  }
  if (borrowed > 0) {
    const size_t size = sync_buffer_->Size();
    const size_t have = algorithm_buffer_->Size();
    // The borrowed samples go back to the buffer's tail, and the rest stays to be pushed by the
    // caller. If shortening left fewer than were borrowed, say 720 of 960, those 720 are written,
    // and 240 zeros pushed in at the front shift the stale 240 out at the end.
    if (have < borrowed) {
      sync_buffer_->OverwriteAt(*algorithm_buffer_, have, size - borrowed);
      sync_buffer_->PushFrontZeros(borrowed - have);
      algorithm_buffer_->Clear();
    } else {
      sync_buffer_->OverwriteAt(*algorithm_buffer_, borrowed, size - borrowed);
      algorithm_buffer_->PopFront(borrowed);
    }
  }
  expand_->Reset();
  return 0;
}

int RtcAudioJitterBuffer::DoPreemptiveExpand(int length) {
  const size_t future = sync_buffer_->FutureLength();
  const size_t borrowed = BorrowForTimeStretch(&length);
  // Borrowed samples beyond the unplayed ones have already been heard: with 960 borrowed and 700
  // unplayed, 260 are old. The stretch is told so, because it must not change audio that has gone
  // out.
  const size_t old_borrowed = borrowed > future ? borrowed - future : 0;
  size_t added = 0;
  switch (preemptive_expand_->Process(decoded_buffer_.data(),
                                      static_cast<size_t>(length),
                                      old_borrowed, algorithm_buffer_.get(),
                                      &added)) {
    case mav_webrtc::TimeStretch::kSuccess:
      last_mode_ = mav_webrtc::kModePreemptiveExpandSuccess;
      break;
    case mav_webrtc::TimeStretch::kSuccessLowEnergy:
      last_mode_ = mav_webrtc::kModePreemptiveExpandLowEnergy;
      break;
    case mav_webrtc::TimeStretch::kNoStretch:
      last_mode_ = mav_webrtc::kModePreemptiveExpandFail;
      break;
    case mav_webrtc::TimeStretch::kError:
      last_mode_ = mav_webrtc::kModePreemptiveExpandFail;
      return 6;
  }
  if (borrowed > 0) {
    // Lengthening keeps the old samples at the front of its output, so they replace the borrowed
    // tail, and only the remainder is pushed as new audio.
    const size_t n = std::min(borrowed, algorithm_buffer_->Size());
    sync_buffer_->OverwriteAt(*algorithm_buffer_, n,
                              sync_buffer_->Size() - borrowed);
    algorithm_buffer_->PopFront(n);
  }
  expand_->Reset();
  return 0;
}

// ---- statistics ---------------------------------------------------------

uint32_t RtcAudioJitterBuffer::GetContinuousUnrecoveredPacketRatio() {
  // Reports long losses per thousand packets, counting only gaps of three or more in a row. For
  // 10, 11, 15, 20 the gaps lose 3 and 4, the span is 11, and the result is 7 * 1000 / 11 = 636.
  // Fewer than two packets give 0.
  const size_t n = received_sequences_.size();
  uint32_t result = 0;
  if (n >= 2) {
    auto it = received_sequences_.begin();
    const uint16_t smallest = *it;
    uint16_t previous = smallest;
    uint32_t lost = 0;
    bool ended = false;
    for (++it; it != received_sequences_.end(); ++it) {
      const uint16_t d = static_cast<uint16_t>(*it - previous);
      // A jump this large is taken as a break in the numbering, not as loss, and the interval
      // reports 0.
      if (d > 2000) {
        ended = true;
        break;
      }
      if (d >= 4)
        lost += d - 1u;
      previous = *it;
    }
    if (!ended && lost > 0) {
      const uint32_t span =
          static_cast<uint16_t>(*received_sequences_.rbegin() - smallest + 1);
      result = span >= lost ? lost * 1000 / span : 0;
    }
  }
  if (n >= 1) {
    // Marks the end of this interval, so that later arrivals from before it are not counted in the
    // next.
    highest_evaluated_ = *received_sequences_.rbegin();
    received_sequences_.clear();
  }
  return result;
}

// Reading the statistics also ends the interval: counters go back to zero, so a second reader
// would see only what came since the first.
AudioJitterBufferStats RtcAudioJitterBuffer::GetStats() {
  AudioJitterBufferStats s;
  mav_base::AutoLock lock(lock_);
  s.continuous_loss = GetContinuousUnrecoveredPacketRatio();
  mav_base::AutoLock stats_lock(stats_lock_);
  // Kept for OnLossRatioUpdated, which derives the loss factor and the FEC floor from the interval
  // closed here.
  last_counts_ = TakeStats(&s);
  s.current_delay_ms = static_cast<uint32_t>(current_delay_.load());
  const int decisions = decisions_.exchange(0);
  const int non_normal = non_normal_decisions_.exchange(0);
  const int sum = operation_sum_.exchange(0);
  // Without a decision in the interval both values keep their defaults and the division is
  // avoided.
  if (decisions > 0) {
    s.non_normal_percent = static_cast<uint32_t>(non_normal * 100 / decisions);
    s.mean_operation_x100 = static_cast<uint32_t>(sum * 100 / decisions);
  }
  s.subjective_score = score_.GetScoreAndReset(sample_rate_, channels_,
                                               mute_detector_.IsLowVolume());
  s.accelerate_count = accelerate_count_;
  s.preemptive_expand_count = preemptive_count_;
  s.expand_count = expand_count_;
  accelerate_count_ = preemptive_count_ = expand_count_ = 0;
  discarded_packets_ = 0;
  return s;
}

}  // namespace vexa
