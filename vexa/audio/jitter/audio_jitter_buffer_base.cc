/*
 * Carries the work the audio jitter buffers share: checking arriving packets, FEC and NACK
 * bookkeeping, filling in PCM output and gathering statistics. AcceptPacket checks order, parses
 * and handles end of stream; InsertAndRecover then stores a packet and whatever FEC can rebuild
 * from it. Lost and recovered sequence numbers are only queued in pending_nacks_ and
 * pending_recovered_, while SendNacks and NotifyRecovered pass the lists they are given to the
 * client. A break in the stream, its resumption after an end, or the loss of its selected place
 * leads to Reset.
 */
#include "vexa/audio/jitter/audio_jitter_buffer_base.h"

#include <algorithm>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"

namespace vexa {

namespace {

using mavel::audio::AudioPacket;

constexpr int kNackIntervalMs = 20;
constexpr int kMinimumDelayMs = 200;
constexpr size_t kReservedListEntries = 64;

}  // namespace

// clock_ has to be declared ahead of the statistics members, which are built from it. The packet
// buffer, peak detector and delay manager are given the address of tick_timer_, so it must outlive
// them.
AudioJitterBufferBase::AudioJitterBufferBase(
    const Config& config,
    const internal::InnerChannelId& channel_id,
    std::unique_ptr<mavel::audio::AudioDecoderFactory> decoder_factory,
    const mav_base::TickClock* clock,
    const Limits& limits)
    : clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      client_(config.client),
      decoder_factory_(std::move(decoder_factory)),
      receive_stats_(clock_),
      stutter_(clock_),
      mute_detector_(clock_),
      channel_id_(channel_id),
      id_text_(channel_id.ToString()),
      log_prefix_(limits.log_prefix),
      logger_(config.logger),
      selector_(config.selector) {
  if (!decoder_factory_) {
    // This default factory makes an Opus decoder and returns null for other formats.
    decoder_factory_ =
        std::make_unique<mavel::audio::DefaultAudioDecoderFactory>();
  }
  // The tag is put together once, so it keeps the first id even after UpdateId.
  packet_buffer_ = std::make_unique<mav_webrtc::PacketBuffer>(
      limits.max_packets, &tick_timer_,
      "[" + (logger_ ? logger_->ToString() : std::string()) + ":" + id_text_ +
          "]");
  nack_stopwatch_ = tick_timer_.GetNewStopwatch();
  // Created ahead of the delay manager, which is given a plain pointer to it.
  peak_detector_ =
      std::make_unique<mav_webrtc::DelayPeakDetector>(&tick_timer_);
  delay_manager_ = std::make_unique<mav_webrtc::DelayManager>(
      limits.max_delay_packets, peak_detector_.get(), &tick_timer_);
  delay_manager_->SetMaximumDelay(limits.max_delay_ms);
  delay_manager_->SetMinimumDelay(kMinimumDelayMs);
  // Room for the requests and recoveries of a few lossy pulls.
  for (auto* list : {&pending_nacks_, &pending_recovered_, &nacks_out_,
                     &recovered_out_, &nack_listed_})
    list->reserve(kReservedListEntries);
}

AudioJitterBufferBase::~AudioJitterBufferBase() = default;

std::string AudioJitterBufferBase::ToString() const {
  // Takes id_lock_ alone, so log lines can be written with lock_ held, but not with id_lock_ held.
  mav_base::AutoLock lock(id_lock_);
  return log_prefix_ + (logger_ ? logger_->ToString() : std::string()) +
         id_text_;
}

bool AudioJitterBufferBase::AcceptPacket(AudioPacket* packet) {
  // Comes first because it sets current_unwrapped_timestamp_, which CheckEOS reads, and because a
  // Reset it causes must not hit the parser's work on this packet. parser_ is used unchecked and
  // must exist by then.
  CheckSeqWrap(*packet);
  const uint16_t seq = packet->metadata.sequence_number;
  if (!parser_->ParsePacket(packet)) {
    LOG(ERROR) << ToString()
               << " Failed to parse Sonq header for packet seq: " << seq;
    return false;
  }
  return CheckEOS(*packet);
}

bool AudioJitterBufferBase::CheckSeqWrap(const AudioPacket& packet) {
  const int64_t unwrapped = timestamp_unwrapper_.Unwrap(packet.timestamp);
  // Set for FEC packets too, as CheckEOS runs on them; they leave the last timestamp and sequence
  // number alone.
  current_unwrapped_timestamp_ = unwrapped;
  if (packet.type == mavel::audio::kAudioPacketTypeFec)
    return false;
  const uint16_t seq = packet.metadata.sequence_number;
  bool wrapped = false;
  if (has_last_timestamp_) {
    const bool ts_forward = unwrapped >= last_unwrapped_timestamp_;
    const bool seq_forward =
        seq == last_sequence_ || mavel::AheadOf<uint16_t>(seq, last_sequence_);
    // Timestamp and sequence number should move the same way. After number 100 at 5000, a late 99
    // at 4000 goes back in both and passes, while 101 at 4000 disagrees and causes a Reset.
    if (ts_forward != seq_forward) {
      LOG(WARNING) << ToString()
                   << " Audio timestamp/seq wrap around observed, last ts:"
                   << last_unwrapped_timestamp_
                   << " last seq:" << last_sequence_ << " cur ts:" << unwrapped
                   << " cur seq:" << seq;
      Reset();
      wrapped = true;
    }
  }
  // Stored after Reset, so the packet that broke the order becomes the new reference. A late
  // packet becomes it as well: the comparison is with the last arrival, not the highest.
  last_unwrapped_timestamp_ = unwrapped;
  has_last_timestamp_ = true;
  last_sequence_ = seq;
  return wrapped;
}

bool AudioJitterBufferBase::CheckEOS(const AudioPacket& packet) {
  const int64_t ts = current_unwrapped_timestamp_;
  if (packet.type == mavel::audio::kAudioPacketTypeEndOfStream) {
    // A repeated or older end mark changes nothing, in EOS mode or out of it, so a late copy
    // cannot end a stream that has resumed.
    if (ts <= eos_timestamp_)
      return false;
    eos_timestamp_ = ts;
    if (!eos_mode_) {
      eos_mode_ = true;
      SetStatisticsValid(false);
      LOG(INFO) << ToString() << " Enter EOS mode";
    }
    return false;
  }
  if (eos_mode_) {
    // With the end mark at 9600, a packet at 9600 is a leftover and is dropped, while one at 10560
    // starts the stream again on a fresh buffer.
    if (ts <= eos_timestamp_)
      return false;
    Reset();
    eos_mode_ = false;
    SetStatisticsValid(true);
    LOG(INFO) << ToString() << " Quit EOS mode";
  }
  return true;
}

bool AudioJitterBufferBase::IsChannelSelected(const AudioPacket& packet) {
  if (!packet.flag) {
    selection_applies_ = false;
    return true;
  }
  // Such a stream is accepted without asking the selector and does not report its level either.
  if (default_selected_)
    return true;
  bool selected = true;
  if (selector_) {
    // Only normal packets report a level. FEC and retransmitted ones just ask, so they do not add
    // to the five reports a newcomer needs for an attempt.
    selected = packet.type == mavel::audio::kAudioPacketTypeNormal
                   ? selector_->SetEnergy(channel_id_,
                                          static_cast<uint16_t>(packet.energy))
                   : selector_->IsChannelSelected(channel_id_);
  }
  // A stream that had started and lost its place drops what it holds, so that old audio is not
  // played when it is selected again.
  if (!selected && started_) {
    SetStatisticsValid(false);
    Reset();
  }
  return selected;
}

void AudioJitterBufferBase::InsertAndRecover(
    std::unique_ptr<AudioPacket> packet) {
  AudioPacket* raw = packet.get();
  // The parser looks at the packet after it was inserted; audio keeps a
  // copy for that.
  std::unique_ptr<AudioPacket> kept;
  if (packet->type != mavel::audio::kAudioPacketTypeFec) {
    if (fec_recovery_)
      kept = std::make_unique<AudioPacket>(*packet);
    DoInsertPacket(std::move(packet));
    // The packet now belongs to the buffer, so the parser gets the copy. An FEC packet is not
    // inserted, and `packet` keeps it alive until the end of this call.
    raw = kept.get();
  }
  if (!fec_recovery_)
    return;
  parser_->TryRecoverPackets(raw);
  if (parser_->HasRecoveredPackets()) {
    for (auto& r : parser_->TakeRecoveredPackets()) {
      // The group completed after this one played (its source had left
      // the buffer, so the parser took it for missing).
      if (IsPlayedOut(r->metadata.timestamp_in_samples))
        continue;
      DoInsertPacket(std::move(r));
    }
  }
  fec_ratio_ = parser_->GetFecRatio();
}

mav_webrtc::Packet AudioJitterBufferBase::ToCorePacket(
    std::unique_ptr<AudioPacket> audio) {
  const mavel::audio::AudioPacketMetadata& m = audio->metadata;
  // Each packet converted here is reported to the tracker, which finds the gaps from the numbers
  // it has seen.
  if (nack_active_ && nack_)
    nack_->UpdateLastReceivedPacket(m.sequence_number, m.timestamp_in_samples);
  mav_webrtc::Packet packet;
  // In WebRTC's ordering the lower level ranks higher, so a normal packet is preferred to a
  // recovered or retransmitted one with the same timestamp.
  packet.priority.codec_level =
      audio->type == mavel::audio::kAudioPacketTypeNormal ? 0 : 1;
  packet.priority.red_level = 0;
  packet.sequence_number = m.sequence_number;
  packet.packet_sequence_number = m.sequence_number;
  packet.codec_format = m.codec_format;
  packet.frame_duration_ms = m.frame_length_ms;
  packet.timestamp = m.timestamp_in_samples;
  packet.sample_rate = m.sample_rate;
  packet.channels = m.channels;
  packet.profile = m.profile;
  packet.packet = std::move(audio);
  return packet;
}

void AudioJitterBufferBase::EnsureNackInitialised(int max_cache_ms) {
  if (nack_initialised_)
    return;
  // Marked even when NACK is disabled, so the first call decides for good and enabling it later
  // has no effect here.
  nack_initialised_ = true;
  if (!nack_enabled_)
    return;
  nack_.reset(mav_webrtc::NackTracker::Create(2, clock_));
  nack_->UpdateSampleRate(sample_rate_);
  // The list covers the cache in frames: 2000 ms at 20 ms per frame gives 100. With the length
  // still unknown, the tracker keeps its own limit and no division by zero happens.
  if (frame_length_ms_ > 0)
    nack_->SetMaxNackListSize(
        static_cast<size_t>(max_cache_ms / frame_length_ms_));
  nack_active_ = true;
}

// Has no effect before NACK is active; EnsureNackInitialised sets the first limit from its own
// argument.
void AudioJitterBufferBase::SetNackListLimit(int max_cache_ms) {
  if (nack_active_ && nack_)
    nack_->SetMaxNackListSize(static_cast<size_t>(max_cache_ms / 20));
}

void AudioJitterBufferBase::QueueNackList(int rtt_ms) {
  if (nack_stopwatch_->ElapsedMs() < static_cast<uint64_t>(kNackIntervalMs))
    return;
  if (nack_active_ && nack_) {
    // A pull that spans several intervals makes several lists before the
    // owner sends any: a number asked for again joins the request once, so
    // the request stays within the tracker's own list.
    nack_listed_.clear();
    nack_->AppendNackList(rtt_ms, &nack_listed_);
    for (uint32_t seq : nack_listed_) {
      if (std::find(pending_nacks_.begin(), pending_nacks_.end(), seq) ==
          pending_nacks_.end())
        pending_nacks_.push_back(seq);
    }
  }
  // Restarted only when the interval has passed, so shorter pulls add up until 20 ms are reached.
  nack_stopwatch_->Restart();
}

bool AudioJitterBufferBase::SuppressOutput() {
  // Asks the selector without reporting a level, so a pull does not affect the choice. The caller
  // must not hold stats_lock_, which is taken below.
  if (!eos_mode_ && (default_selected_ || !selection_applies_ || !selector_ ||
                     selector_->IsChannelSelected(channel_id_))) {
    return false;
  }
  mav_base::AutoLock stats_lock(stats_lock_);
  // Otherwise statistics would go on showing the level of the last audio played.
  energy_.Reset();
  return true;
}

int AudioJitterBufferBase::PcmBytes(int duration_ms) const {
  // Two bytes per sample: 20 ms at 48000 Hz in stereo is 3840. The 64-bit product cannot overflow
  // before the division.
  return static_cast<int>(static_cast<int64_t>(duration_ms) * sample_rate_ *
                          channels_ * 2 / 1000);
}

void AudioJitterBufferBase::FillPcmOutput(AudioPacket* out,
                                          uint32_t timestamp) {
  out->metadata.sample_rate = sample_rate_;
  out->metadata.channels = channels_;
  out->metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
  out->timestamp = timestamp;
  out->receive_time = decoded_receive_time_;
  if (!side_buffer_1_.empty()) {
    // Moved out, so the extra data goes along with one output block only; Clear then leaves the
    // buffer in a known empty state.
    out->extra_data = std::move(side_buffer_1_);
    side_buffer_1_.Clear();
  }
}

void AudioJitterBufferBase::SetOutputEnergy(AudioPacket* out, int bytes) {
  // The field is a signed 16-bit one, in which 32768 would turn negative. The payload must already
  // hold `bytes` bytes.
  out->energy = static_cast<int16_t>(std::min<int>(
      energy_.Calculate(out->payload.cdata(), static_cast<size_t>(bytes)),
      32767));
}

void AudioJitterBufferBase::NotifyRecovered(
    const std::vector<uint32_t>& sequence_numbers) {
  if (!client_)
    return;
  for (uint32_t seq : sequence_numbers)
    client_->OnPacketRecoveredByFec(seq);
}

void AudioJitterBufferBase::SendNacks(
    const std::vector<uint32_t>& sequence_numbers) {
  if (!sequence_numbers.empty() && client_)
    client_->SendNack(sequence_numbers);
}

bool AudioJitterBufferBase::CheckCacheParams(const CacheParams& p) const {
  // A minimum of 0 is refused, while equal limits such as 200 and 200 are accepted.
  if (p.min_cache > 0 && p.min_cache <= p.max_cache)
    return true;
  LOG(WARNING) << ToString()
               << " Ignore invalid JitterBuffer cache setting min: "
               << p.min_cache << " max: " << p.max_cache;
  return false;
}

void AudioJitterBufferBase::CountDecodedPacket(const AudioPacket& packet) {
  const uint16_t seq = packet.metadata.sequence_number;
  switch (packet.type) {
    case mavel::audio::kAudioPacketTypeNormal:
      receive_stats_.AddRawReceivedPacket(seq);
      break;
    case mavel::audio::kAudioPacketTypeFec:
      receive_stats_.AddFecRecoveredPacket(seq);
      // Queued as well as counted, because the client is told of each recovered number through
      // NotifyRecovered.
      pending_recovered_.push_back(seq);
      break;
    case mavel::audio::kAudioPacketTypeRetransmit:
      receive_stats_.AddArqRecoveredPacket(seq);
      break;
    default:
      break;
  }
  // Payload bytes of every type count toward the bitrate, at the time of decoding rather than of
  // arrival.
  bitrate_.Update(packet.payload.size(), clock_->NowMs());
}

AudioPacketReceiveStatistics::Counts AudioJitterBufferBase::TakeStats(
    AudioJitterBufferStats* s) {
  s->unrecovered_loss =
      static_cast<uint32_t>(packet_buffer_->GetUnrecoveredPacketLossRatio());
  s->sample_rate = static_cast<uint32_t>(sample_rate_);
  s->estimated_delay_ms = estimated_delay_;
  // Reading clears these counts, and the stutter ones below, so a second reader would take part of
  // the first one's period. They are returned too, for figures the caller derives from them.
  const AudioPacketReceiveStatistics::Counts c =
      receive_stats_.GetAndResetStats();
  s->expected = static_cast<uint32_t>(c.expected);
  s->raw_received = static_cast<uint32_t>(c.raw);
  s->fec_recovered = static_cast<uint32_t>(c.fec);
  s->arq_recovered = static_cast<uint32_t>(c.arq);
  const auto rate = bitrate_.Rate(clock_->NowMs());
  // No rate is available until enough has been measured; it is then reported as 0.
  s->bitrate_bps = rate ? *rate : 0;
  s->fec_ratio = static_cast<uint32_t>(fec_ratio_.load());
  s->output_energy = energy_.GetEnergy();
  const AudioStutterStatistics::Stats st = stutter_.GetAndResetStats();
  s->stutter_count = st.count;
  s->stutter_duration_ms = st.duration_ms;
  s->stutter_elapsed_ms = static_cast<int32_t>(st.elapsed_ms);
  return c;
}

void AudioJitterBufferBase::ResetStatistics() {
  stutter_.Reset();
  receive_stats_.Reset();
  bitrate_.Reset();
  energy_.Reset();
}

AudioJitterBuffer::SyncInfo AudioJitterBufferBase::GetSyncInfo() const {
  SyncInfo info;
  info.playing_timestamp = playing_timestamp_;
  info.received_timestamp = received_timestamp_;
  info.buffer_duration_ms = buffer_duration_;
  info.estimated_delay_ms = estimated_delay_;
  return info;
}

void AudioJitterBufferBase::SetStutterThreshold(uint32_t ms) {
  mav_base::AutoLock lock(stats_lock_);
  stutter_.SetStutterThreshold(ms);
}

void AudioJitterBufferBase::Close() {
  mav_base::AutoLock lock(lock_);
  // Only a mark: packets and decoder stay until destruction.
  closed_ = true;
}

void AudioJitterBufferBase::UpdateId(const internal::InnerChannelId& id) {
  mav_base::AutoLock lock(lock_);
  // lock_ comes before id_lock_, and ToString under lock_ follows the same order; the reverse
  // elsewhere could deadlock. The selector is asked about the new id from now on, so AddChannel
  // must have been called for it.
  mav_base::AutoLock id_lock(id_lock_);
  channel_id_ = id;
  id_text_ = id.ToString();
}

}  // namespace vexa
