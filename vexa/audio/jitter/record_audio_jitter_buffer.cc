/*
 * Queues one stream's packets and plays their PCM back unstretched, in pieces of bytes_20ms_
 * bytes. PutPacket checks a packet and passes it to the base class, whose hook DoInsertPacket
 * stores it and feeds the delay estimate. GetFrame pulls from the other end: GetAudio asks
 * GetAudioInternal for one piece at a time, and Decode refills holding_ once the previous packet's
 * PCM is used up. Both sides share the packet buffer and the stream's timestamps under lock_.
 * started_ is set by the first insert after a Reset, and new_stream_ then stays set until the
 * first piece is pulled, which fixes where playout begins.
 */
#include "vexa/audio/jitter/record_audio_jitter_buffer.h"

#include <string.h>

#include <algorithm>

#include "base/logging.h"
#include "vexa/audio/jitter/stream_description.h"

namespace vexa {

namespace {

using mavel::audio::AudioPacket;

bool IsRecordRate(int rate) {
  return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
}

// The lengths are multiples of 20 ms, so a decoded packet splits into whole pieces: 60 ms gives
// three.
bool IsRecordFrameLength(int ms) {
  return ms == 20 || ms == 40 || ms == 60;
}

}  // namespace

RecordAudioJitterBuffer::RecordAudioJitterBuffer(
    const Config& config,
    const internal::InnerChannelId& channel_id,
    std::unique_ptr<mavel::audio::AudioDecoderFactory> decoder_factory,
    const mav_base::TickClock* clock)
    : AudioJitterBufferBase(config,
                            channel_id,
                            std::move(decoder_factory),
                            clock,
                            {.log_prefix = "",
                             .max_packets = 3000,
                             .max_delay_packets = 150,
                             .max_delay_ms = 3000}) {
  // Dividing by 500 instead of 1000 includes the two bytes of a 16-bit sample: 48000 * 2 * 20 /
  // 500 = 3840 bytes.
  bytes_20ms_ = 48000 * 2 * 20 / 500;
  mav_base::AutoLock lock(lock_);
  Reset();
}

RecordAudioJitterBuffer::~RecordAudioJitterBuffer() = default;

// Stored packets are left alone here. Clearing started_ makes GetFrame return 0 and makes the next
// DoInsertPacket flush the buffer and take a new time base.
void RecordAudioJitterBuffer::Reset() {
  started_ = false;
  parser_ = std::make_unique<audio::SonqParser>(packet_buffer_.get());
}

void RecordAudioJitterBuffer::OnRttUpdated(int rtt_ms) {
  rtt_ = rtt_ms;
}

bool RecordAudioJitterBuffer::ValidateMetadata(
    const mavel::audio::AudioPacketMetadata& m) {
  bool changed = false;
  if (!TakeStreamDescription(ToString(), m, IsRecordRate(m.sample_rate),
                             &sample_rate_, &channels_, &frame_length_ms_,
                             &changed))
    return false;
  // The piece size must follow the stream description, or GetAudio would cut the PCM at the wrong
  // places: 16 kHz mono gives 16000 * 1 * 20 / 500 = 640 bytes.
  if (changed)
    bytes_20ms_ = sample_rate_ * channels_ * 20 / 500;
  return true;
}

void RecordAudioJitterBuffer::PutPacket(std::unique_ptr<AudioPacket> packet) {
  if (!packet)
    return;
  {
    mav_base::AutoLock lock(lock_);
    [&] {
      if (!AcceptPacket(packet.get()))
        return;
      const bool fec = packet->type == mavel::audio::kAudioPacketTypeFec;
      if (!first_packet_seen_) {
        // Until a normal packet has been accepted, FEC packets and resends are dropped; they
        // cannot open a stream.
        if (packet->type != mavel::audio::kAudioPacketTypeNormal)
          return;
      }
      if (!fec && !ValidateMetadata(packet->metadata))
        return;
      if (!first_packet_seen_) {
        first_packet_seen_ = true;
        // Stutters count from the first accepted packet, as in real-time
        // playout.
        mav_base::AutoLock stats_lock(stats_lock_);
        stutter_.NotifyFirstPacketReceived();
      }
      if (!IsChannelSelected(*packet))
        return;
      EnsureNackInitialised(max_cache_);
      InsertAndRecover(std::move(packet));
      buffer_duration_ = static_cast<int>(packet_buffer_->DurationMs());
      // The target level counts packets with eight fractional bits. 1408 >> 8 is 5 whole packets,
      // so 100 ms; the fraction is dropped.
      estimated_delay_ = (delay_manager_->NetTargetLevel() >> 8) * 20;
    }();
  }
}

// After a decode, playout_timestamp_ is the end of the decoded packet, so anything it is ahead of
// comes too late. While new_stream_ is set nothing counts as late, because the starting point is
// not chosen yet.
bool RecordAudioJitterBuffer::IsPlayedOut(uint32_t timestamp) const {
  return started_ && !new_stream_ &&
         mavel::AheadOf<uint32_t>(playout_timestamp_, timestamp);
}

void RecordAudioJitterBuffer::DoInsertPacket(
    std::unique_ptr<AudioPacket> audio) {
  // A rebuilt copy did not cross the network when it came here.
  const bool rebuilt = audio->type == mavel::audio::kAudioPacketTypeFec;
  mav_webrtc::Packet packet = ToCorePacket(std::move(audio));
  const uint32_t ts = packet.timestamp;
  const uint16_t seq = packet.sequence_number;
  const uint32_t raw_timestamp = packet.packet->timestamp;
  // The first packet after a Reset sets the time base. With an old reference of 1000 and playout
  // at 1960, a packet at 5000 moves playout on by 4000 to 5960. GetAudioInternal sets both values
  // again from the buffer's first packet when playout begins.
  if (!started_) {
    packet_buffer_->Flush();
    if (ts < reference_timestamp_)
      playout_timestamp_ = ts;
    else
      playout_timestamp_ += ts - reference_timestamp_;
    reference_timestamp_ = ts;
    delay_manager_->SetPacketAudioLength(20);
    started_ = true;
    new_stream_ = true;
  }
  const int frame_samples =
      decoder_format_ == mavel::audio::kAudioCodecFormatOpus
          ? sample_rate_ * 20 / 1000
          : 960;
  packet_buffer_->SetSampleRate(packet.sample_rate, sample_rate_,
                                frame_samples);
  // The raw timestamp and the rate were copied out beforehand, because the packet is moved away by
  // the insert below.
  received_timestamp_ = raw_timestamp;
  const int rate = packet.sample_rate;
  packet_buffer_->InsertPacket(std::move(packet));
  const int expired = delay_manager_->GetExpiredDuration(0);
  // A packet may lag the reference by up to the expired duration and still teach the delay
  // manager: 300 ms at 16 kHz allows 4800 samples. Older ones are stored but not measured.
  const uint32_t horizon =
      ts + static_cast<uint32_t>(static_cast<int64_t>(expired) * rate / 1000);
  if (mavel::AheadOf<uint32_t>(horizon, reference_timestamp_) && !new_stream_ &&
      !rebuilt)
    delay_manager_->Update(seq, ts, rate, 0);
}

void RecordAudioJitterBuffer::SetCacheParams(const CacheParams& p) {
  mav_base::AutoLock lock(lock_);
  if (!CheckCacheParams(p))
    return;
  // Both bounds are raised to at least 200 ms: a request for 100 and 150 gives 200 and 200.
  min_cache_ = std::max(p.min_cache, 200);
  max_cache_ = std::max(p.max_cache, 200);
  delay_manager_->SetMinimumDelay(min_cache_);
  delay_manager_->SetMaximumDelay(max_cache_);
  packet_buffer_->SetMaxDurationMsInBuffer(static_cast<size_t>(max_cache_));
  SetNackListLimit(max_cache_);
}

// Returns -1 when closed, 0 when there is nothing to play, else the number of bytes written. The
// duration wanted comes in through out->metadata.frame_length_ms. The NACK and recovery lists are
// members reused from call to call and are read after the lock is released, so two calls must not
// overlap.
int RecordAudioJitterBuffer::GetFrame(AudioPacket* out) {
  std::vector<uint32_t>& nacks = nacks_out_;
  std::vector<uint32_t>& recovered = recovered_out_;
  int produced = 0;
  {
    mav_base::AutoLock lock(lock_);
    if (closed_)
      return -1;
    const int duration = out->metadata.frame_length_ms;
    if (!started_ || duration < 1)
      return 0;
    if (SuppressOutput())
      return 0;
    const int bytes = PcmBytes(duration);
    out->payload.SetSize(static_cast<size_t>(bytes));
    uint32_t ts = 0;
    produced = GetAudio(out->payload.data(), bytes, &ts);
    if (produced < 1) {
      out->payload.SetSize(0);
      produced = 0;
    } else {
      out->payload.SetSize(static_cast<size_t>(produced));
      FillPcmOutput(out, ts);
      buffer_duration_ = static_cast<int>(packet_buffer_->DurationMs());
      mute_detector_.Detect(
          {reinterpret_cast<const int16_t*>(out->payload.cdata()),
           static_cast<size_t>(produced) / 2});
      mav_base::AutoLock stats_lock(stats_lock_);
      stutter_.Update(buffer_duration_ == 0, mute_detector_.IsMute(),
                      mute_detector_.IsLowVolume());
      SetOutputEnergy(out, produced);
    }
    // Swapping hands the queued lists over and leaves empty ones behind, so the sends below run
    // without lock_ held.
    nacks.swap(pending_nacks_);
    recovered.swap(pending_recovered_);
  }
  SendNacks(nacks);
  NotifyRecovered(recovered);
  nacks.clear();
  recovered.clear();
  return produced;
}

int RecordAudioJitterBuffer::GetAudio(uint8_t* buffer, int bytes, uint32_t* ts) {
  if (bytes_20ms_ <= 0)
    return 0;
  // Only whole pieces are served: 7680 bytes at 3840 each make two, and a request below one piece
  // yields nothing.
  const int n = bytes / bytes_20ms_;
  int written = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t piece_ts = 0;
    const int r = GetAudioInternal(buffer + written, &piece_ts);
    // A failed piece ends the pull early; the caller gets the pieces written so far, for example
    // 40 ms of a 60 ms request.
    if (r < 0)
      break;
    if (i == 0)
      *ts = piece_ts;
    written += r;
  }
  return written;
}

int RecordAudioJitterBuffer::GetAudioInternal(uint8_t* dst, uint32_t* ts) {
  tick_timer_.Increment();
  QueueNackList(rtt_);
  if (new_stream_) {
    // Playout begins at the packet that is first in the buffer now, not at the one that arrived
    // first, so packets reordered before the first pull still play in order.
    const mav_webrtc::Packet* next = packet_buffer_->PeekNextPacket();
    if (!next)
      return -1;
    reference_timestamp_ = next->timestamp;
    playout_timestamp_ = next->timestamp;
    new_stream_ = false;
  } else {
    packet_buffer_->DiscardOldPackets(playout_timestamp_,
                                      static_cast<uint32_t>(sample_rate_) * 5);
  }
  if (holding_offset_ >= holding_.payload.size()) {
    // The level is tested each time a new packet is needed, not just at the start. PCM left over
    // in holding_ is served without this test.
    if (static_cast<int>(packet_buffer_->DurationMs()) < estimated_delay_ ||
        !Decode()) {
      return -1;
    }
  }
  const size_t piece = static_cast<size_t>(bytes_20ms_);
  const size_t have = holding_.payload.size() - holding_offset_;
  const size_t copy = std::min(have, piece);
  memcpy(dst, holding_.payload.cdata() + holding_offset_, copy);
  // A remainder shorter than a piece is padded with silence.
  if (copy < piece)
    memset(dst + copy, 0, piece - copy);
  *ts = playing_timestamp_;
  holding_offset_ += copy;
  if (holding_offset_ < holding_.payload.size()) {
    // The playing timestamp counts milliseconds: the pieces of a 60 ms packet stamped T go out as
    // T, T + 20 and T + 40.
    playing_timestamp_ += 20;
  } else {
    holding_.Clear();
    holding_offset_ = 0;
  }
  return static_cast<int>(piece);
}

// Takes packets until one decodes. Those that do not parse, have an unsupported length or rate, or
// fail to decode are skipped. Returns false when the buffer runs empty or a packet has no payload.
bool RecordAudioJitterBuffer::Decode() {
  while (true) {
    if (packet_buffer_->Empty())
      return false;
    mav_webrtc::Packet packet = packet_buffer_->GetNextPacket();
    if (!packet.packet || packet.packet->payload.empty())
      return false;
    if (!parser_->ParseSonqAudio(&packet))
      continue;
    const auto& m = packet.packet->metadata;
    if (!IsRecordFrameLength(m.frame_length_ms)) {
      LOG(WARNING) << ToString() << " Invalid frame length found: "
                   << m.frame_length_ms;
      continue;
    }
    if (!IsRecordRate(m.sample_rate)) {
      LOG(WARNING) << ToString() << " Invalid sample rate found: "
                   << m.sample_rate;
      continue;
    }
    if (nack_active_ && nack_)
      nack_->UpdateLastDecodedPacket(packet.sequence_number, packet.timestamp);
    if (!decoder_) {
      decoder_format_ = m.codec_format;
      decoder_ = decoder_factory_->CreateAudioDecoder(m.codec_format);
    }
    holding_.Clear();
    holding_offset_ = 0;
    if (!decoder_ || !decoder_->Decode(*packet.packet, &holding_)) {
      // Whatever a failed decode wrote must go, or GetAudioInternal would serve it as audio.
      holding_.Clear();
      continue;
    }
    const AudioPacket& p = *packet.packet;
    side_buffer_1_ = p.extra_data;
    // One packet's length in samples: 48000 * 20 / 1000 = 960. Playout moves to the packet's end
    // and the reference to one packet before its start; the comparison keeps the reference from
    // dropping below zero.
    const uint32_t d = static_cast<uint32_t>(
        static_cast<int64_t>(sample_rate_) * holding_.metadata.frame_length_ms /
        1000);
    playout_timestamp_ = packet.timestamp + d;
    reference_timestamp_ =
        packet.timestamp > d ? packet.timestamp - d : packet.timestamp;
    playing_timestamp_ = p.timestamp;
    decoded_receive_time_ = p.receive_time;
    mav_base::AutoLock stats_lock(stats_lock_);
    CountDecodedPacket(p);
    return true;
  }
}

// Only the parser and the statistics start anew. Stored packets, the timestamps and started_ stay,
// so playout goes on.
void RecordAudioJitterBuffer::ResetState() {
  mav_base::AutoLock lock(lock_);
  parser_ = std::make_unique<audio::SonqParser>(packet_buffer_.get());
  mav_base::AutoLock stats_lock(stats_lock_);
  ResetStatistics();
}

AudioJitterBufferStats RecordAudioJitterBuffer::GetStats() {
  AudioJitterBufferStats s;
  mav_base::AutoLock lock(lock_);
  // The statistics lock is taken inside the buffer lock, as in GetFrame and Decode; the opposite
  // order could deadlock with them.
  mav_base::AutoLock stats_lock(stats_lock_);
  TakeStats(&s);
  s.current_delay_ms = static_cast<uint32_t>(buffer_duration_.load());
  return s;
}

RecordAudioJitterBuffer::Inspect RecordAudioJitterBuffer::InspectForTesting()
    const {
  mav_base::AutoLock lock(lock_);
  Inspect i;
  i.min_cache = min_cache_;
  i.max_cache = max_cache_;
  i.bytes_20ms = bytes_20ms_;
  i.started = started_;
  i.eos_mode = eos_mode_;
  i.buffered_packets = packet_buffer_->NumPackets();
  return i;
}

}  // namespace vexa
