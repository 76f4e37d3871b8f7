#include "vexa/audio/jitter/record_audio_jitter_buffer.h"

#include <string.h>

#include <algorithm>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "vexa/audio/jitter/stream_description.h"

namespace vexa {

namespace {

using mavel::audio::AudioPacket;

bool IsRecordRate(int rate) {
  return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
}

bool IsRecordFrameLength(int ms) {
  return ms == 20 || ms == 40 || ms == 60;
}

}  // namespace

RecordAudioJitterBuffer::RecordAudioJitterBuffer(
    const Config& config,
    const internal::InnerChannelId& channel_id,
    std::unique_ptr<mavel::audio::AudioDecoderFactory> decoder_factory,
    const mav_base::TickClock* clock)
    : clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      client_(config.client),
      decoder_factory_(std::move(decoder_factory)),
      receive_stats_(clock_),
      stutter_(clock_),
      mute_detector_(clock_),
      channel_id_(channel_id),
      logger_(config.logger),
      selector_(config.selector) {
  id_text_ = channel_id.ToString();
  if (!decoder_factory_)
    decoder_factory_ = std::make_unique<mavel::audio::DefaultAudioDecoderFactory>();
  packet_buffer_ = std::make_unique<mav_webrtc::PacketBuffer>(
      3000, &tick_timer_,
      "[" + (logger_ ? logger_->ToString() : std::string()) + ":" + id_text_ +
          "]");
  nack_stopwatch_ = tick_timer_.GetNewStopwatch();
  peak_detector_ = std::make_unique<mav_webrtc::DelayPeakDetector>(&tick_timer_);
  delay_manager_ = std::make_unique<mav_webrtc::DelayManager>(
      150, peak_detector_.get(), &tick_timer_);
  delay_manager_->SetMaximumDelay(3000);
  delay_manager_->SetMinimumDelay(200);
  bytes_20ms_ = 48000 * 2 * 20 / 500;
  mav_base::AutoLock lock(lock_);
  Reset();
}

RecordAudioJitterBuffer::~RecordAudioJitterBuffer() = default;

std::string RecordAudioJitterBuffer::ToString() const {
  mav_base::AutoLock lock(id_lock_);
  return (logger_ ? logger_->ToString() : std::string()) + id_text_;
}

void RecordAudioJitterBuffer::Reset() {
  started_ = false;
  parser_ = std::make_unique<audio::SonqParser>(packet_buffer_.get());
}

void RecordAudioJitterBuffer::OnRttUpdated(int rtt_ms) {
  rtt_ = rtt_ms;
}

void RecordAudioJitterBuffer::CheckSeqWrap(const AudioPacket& packet) {
  const int64_t unwrapped = timestamp_unwrapper_.Unwrap(packet.timestamp);
  current_unwrapped_timestamp_ = unwrapped;
  if (packet.type == mavel::audio::kAudioPacketTypeFec)
    return;
  const uint16_t seq = packet.metadata.sequence_number;
  if (has_last_timestamp_) {
    const bool ts_forward = unwrapped >= last_unwrapped_timestamp_;
    const bool seq_forward =
        seq == last_sequence_ || mavel::AheadOf<uint16_t>(seq, last_sequence_);
    if (ts_forward != seq_forward) {
      LOG(WARNING) << ToString()
                   << " Audio timestamp/seq wrap around observed";
      Reset();
    }
  }
  last_unwrapped_timestamp_ = unwrapped;
  has_last_timestamp_ = true;
  last_sequence_ = seq;
}

bool RecordAudioJitterBuffer::CheckEOS(const AudioPacket& packet) {
  const int64_t ts = current_unwrapped_timestamp_;
  if (packet.type == mavel::audio::kAudioPacketTypeEndOfStream) {
    if (ts <= eos_timestamp_)
      return false;
    eos_timestamp_ = ts;
    if (!eos_mode_) {
      eos_mode_ = true;
      LOG(INFO) << ToString() << " Enter EOS mode";
    }
    return false;
  }
  if (eos_mode_) {
    if (ts <= eos_timestamp_)
      return false;
    Reset();
    eos_mode_ = false;
    LOG(INFO) << ToString() << " Quit EOS mode";
  }
  return true;
}

bool RecordAudioJitterBuffer::ValidateMetadata(
    const mavel::audio::AudioPacketMetadata& m) {
  bool changed = false;
  if (!TakeStreamDescription(ToString(), m, IsRecordRate(m.sample_rate),
                             &sample_rate_, &channels_, &frame_length_ms_,
                             &changed))
    return false;
  if (changed)
    bytes_20ms_ = sample_rate_ * channels_ * 20 / 500;
  return true;
}

bool RecordAudioJitterBuffer::IsChannelSelected(const AudioPacket& packet) {
  if (!packet.flag) {
    selection_applies_ = false;
    return true;
  }
  bool selected = true;
  if (selector_) {
    selected = packet.type == mavel::audio::kAudioPacketTypeNormal
                   ? selector_->SetEnergy(channel_id_,
                                          static_cast<uint16_t>(packet.energy))
                   : selector_->IsChannelSelected(channel_id_);
  }
  if (!selected && started_)
    Reset();
  return selected;
}

void RecordAudioJitterBuffer::PutPacket(std::unique_ptr<AudioPacket> packet) {
  if (!packet)
    return;
  std::vector<uint32_t> recovered;
  {
    mav_base::AutoLock lock(lock_);
    [&] {
      CheckSeqWrap(*packet);
      const uint16_t seq = packet->metadata.sequence_number;
      if (!parser_->ParsePacket(packet.get())) {
        LOG(ERROR) << ToString()
                   << " Failed to parse Sonq header for packet seq: " << seq;
        return;
      }
      if (!CheckEOS(*packet))
        return;
      const bool fec = packet->type == mavel::audio::kAudioPacketTypeFec;
      if (!first_packet_seen_) {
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
      if (!nack_initialised_) {
        nack_initialised_ = true;
        if (nack_enabled_) {
          nack_.reset(mav_webrtc::NackTracker::Create(2));
          nack_->UpdateSampleRate(sample_rate_);
          if (frame_length_ms_ > 0) {
            nack_->SetMaxNackListSize(
                static_cast<size_t>(max_cache_ / frame_length_ms_));
          }
          nack_active_ = true;
        }
      }
      AudioPacket* raw = packet.get();
      std::unique_ptr<AudioPacket> kept;
      if (!fec) {
        if (fec_recovery_)
          kept = std::make_unique<AudioPacket>(*packet);
        DoInsertPacket(std::move(packet));
        raw = kept.get();
      }
      if (fec_recovery_) {
        parser_->TryRecoverPackets(raw);
        if (parser_->HasRecoveredPackets()) {
          for (auto& r : parser_->TakeRecoveredPackets()) {
            recovered.push_back(r->metadata.sequence_number);
            DoInsertPacket(std::move(r));
          }
        }
        fec_ratio_ = parser_->GetFecRatio();
      }
      buffer_duration_ = static_cast<int>(packet_buffer_->DurationMs());
      estimated_delay_ = (delay_manager_->NetTargetLevel() >> 8) * 20;
    }();
  }
  if (client_) {
    for (uint32_t seq : recovered)
      client_->OnPacketRecoveredByFec(seq);
  }
}

void RecordAudioJitterBuffer::DoInsertPacket(
    std::unique_ptr<AudioPacket> audio) {
  if (nack_active_ && nack_) {
    nack_->UpdateLastReceivedPacket(audio->metadata.sequence_number,
                                    audio->metadata.timestamp_in_samples);
  }
  mav_webrtc::Packet packet;
  packet.priority.codec_level =
      audio->type == mavel::audio::kAudioPacketTypeNormal ? 0 : 1;
  packet.sequence_number = audio->metadata.sequence_number;
  packet.packet_sequence_number = audio->metadata.sequence_number;
  packet.codec_format = audio->metadata.codec_format;
  packet.frame_duration_ms = audio->metadata.frame_length_ms;
  packet.timestamp = audio->metadata.timestamp_in_samples;
  packet.sample_rate = audio->metadata.sample_rate;
  packet.channels = audio->metadata.channels;
  packet.profile = audio->metadata.profile;
  const uint32_t ts = packet.timestamp;
  const uint16_t seq = packet.sequence_number;
  const uint32_t raw_timestamp = audio->timestamp;
  packet.packet = std::move(audio);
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
  received_timestamp_ = raw_timestamp;
  const int rate = packet.sample_rate;
  packet_buffer_->InsertPacket(std::move(packet));
  const int expired = delay_manager_->GetExpiredDuration(0);
  const uint32_t horizon =
      ts + static_cast<uint32_t>(static_cast<int64_t>(expired) * rate / 1000);
  if (mavel::AheadOf<uint32_t>(horizon, reference_timestamp_) && !new_stream_)
    delay_manager_->Update(seq, ts, rate, 0);
}

void RecordAudioJitterBuffer::SetCacheParams(const CacheParams& p) {
  mav_base::AutoLock lock(lock_);
  if (!(p.min_cache > 0 && p.min_cache <= p.max_cache)) {
    LOG(WARNING) << ToString()
                 << " Ignore invalid JitterBuffer cache setting min: "
                 << p.min_cache << " max: " << p.max_cache;
    return;
  }
  min_cache_ = std::max(p.min_cache, 200);
  max_cache_ = std::max(p.max_cache, 200);
  delay_manager_->SetMinimumDelay(min_cache_);
  delay_manager_->SetMaximumDelay(max_cache_);
  packet_buffer_->SetMaxDurationMsInBuffer(static_cast<size_t>(max_cache_));
  if (nack_active_ && nack_)
    nack_->SetMaxNackListSize(static_cast<size_t>(max_cache_ / 20));
}

int RecordAudioJitterBuffer::GetFrame(AudioPacket* out) {
  std::vector<uint32_t> nacks;
  int produced = 0;
  {
    mav_base::AutoLock lock(lock_);
    if (closed_)
      return -1;
    const int duration = out->metadata.frame_length_ms;
    if (!started_ || duration < 1)
      return 0;
    if (eos_mode_ || (selection_applies_ && selector_ &&
                      !selector_->IsChannelSelected(channel_id_))) {
      mav_base::AutoLock stats_lock(stats_lock_);
      energy_.Reset();
      return 0;
    }
    const int bytes = static_cast<int>(static_cast<int64_t>(duration) *
                                       sample_rate_ * channels_ * 2 / 1000);
    out->payload.SetSize(static_cast<size_t>(bytes));
    uint32_t ts = 0;
    produced = GetAudio(out->payload.data(), bytes, &ts);
    if (produced < 1) {
      out->payload.SetSize(0);
      produced = 0;
    } else {
      out->payload.SetSize(static_cast<size_t>(produced));
      out->metadata.sample_rate = sample_rate_;
      out->metadata.channels = channels_;
      out->metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
      out->timestamp = ts;
      out->receive_time = decoded_receive_time_;
      if (!side_buffer_1_.empty()) {
        out->extra_data = std::move(side_buffer_1_);
        side_buffer_1_.Clear();
      }
      buffer_duration_ = static_cast<int>(packet_buffer_->DurationMs());
      mute_detector_.Detect(
          {reinterpret_cast<const int16_t*>(out->payload.cdata()),
           static_cast<size_t>(produced) / 2});
      mav_base::AutoLock stats_lock(stats_lock_);
      stutter_.Update(buffer_duration_ == 0, mute_detector_.IsMute(),
                      mute_detector_.IsLowVolume());
      out->energy = static_cast<int16_t>(std::min<int>(
          energy_.Calculate(out->payload.cdata(),
                            static_cast<size_t>(produced)),
          32767));
    }
    nacks.swap(pending_nacks_);
  }
  if (!nacks.empty() && client_)
    client_->SendNack(nacks);
  return produced;
}

int RecordAudioJitterBuffer::GetAudio(uint8_t* buffer, int bytes, uint32_t* ts) {
  if (bytes_20ms_ <= 0)
    return 0;
  const int n = bytes / bytes_20ms_;
  int written = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t piece_ts = 0;
    const int r = GetAudioInternal(buffer + written, &piece_ts);
    if (r < 0)
      break;
    if (i == 0)
      *ts = piece_ts;
    written += r;
  }
  return written;
}

void RecordAudioJitterBuffer::SendNackList() {
  if (nack_stopwatch_->ElapsedMs() < 20)
    return;
  if (nack_active_ && nack_) {
    // A pull that spans several intervals makes several lists before the
    // owner sends any: a number asked for again joins the request once, so
    // the request stays within the tracker's own list.
    for (uint32_t seq : nack_->GetNackList(rtt_)) {
      if (std::find(pending_nacks_.begin(), pending_nacks_.end(), seq) ==
          pending_nacks_.end())
        pending_nacks_.push_back(seq);
    }
  }
  nack_stopwatch_->Restart();
}

int RecordAudioJitterBuffer::GetAudioInternal(uint8_t* dst, uint32_t* ts) {
  tick_timer_.Increment();
  SendNackList();
  if (new_stream_) {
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
    playing_timestamp_ += 20;
  } else {
    holding_.Clear();
    holding_offset_ = 0;
  }
  return static_cast<int>(piece);
}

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
      holding_.Clear();
      continue;
    }
    const AudioPacket& p = *packet.packet;
    side_buffer_1_ = p.extra_data;
    const uint32_t d = static_cast<uint32_t>(
        static_cast<int64_t>(sample_rate_) * holding_.metadata.frame_length_ms /
        1000);
    playout_timestamp_ = packet.timestamp + d;
    reference_timestamp_ =
        packet.timestamp > d ? packet.timestamp - d : packet.timestamp;
    playing_timestamp_ = p.timestamp;
    decoded_receive_time_ = p.receive_time;
    mav_base::AutoLock stats_lock(stats_lock_);
    switch (p.type) {
      case mavel::audio::kAudioPacketTypeNormal:
        receive_stats_.AddRawReceivedPacket(m.sequence_number);
        break;
      case mavel::audio::kAudioPacketTypeFec:
        receive_stats_.AddFecRecoveredPacket(m.sequence_number);
        break;
      case mavel::audio::kAudioPacketTypeRetransmit:
        receive_stats_.AddArqRecoveredPacket(m.sequence_number);
        break;
      default:
        break;
    }
    bitrate_.Update(p.payload.size(), clock_->NowMs());
    return true;
  }
}

AudioJitterBuffer::SyncInfo RecordAudioJitterBuffer::GetSyncInfo() const {
  SyncInfo info;
  info.playing_timestamp = playing_timestamp_;
  info.received_timestamp = received_timestamp_;
  info.buffer_duration_ms = buffer_duration_;
  info.estimated_delay_ms = estimated_delay_;
  return info;
}

void RecordAudioJitterBuffer::ResetState() {
  mav_base::AutoLock lock(lock_);
  parser_ = std::make_unique<audio::SonqParser>(packet_buffer_.get());
  mav_base::AutoLock stats_lock(stats_lock_);
  stutter_.Reset();
  receive_stats_.Reset();
  bitrate_.Reset();
  energy_.Reset();
}

void RecordAudioJitterBuffer::SetStutterThreshold(uint32_t ms) {
  mav_base::AutoLock lock(stats_lock_);
  stutter_.SetStutterThreshold(ms);
}

AudioJitterBufferStats RecordAudioJitterBuffer::GetStats() {
  AudioJitterBufferStats s;
  mav_base::AutoLock lock(lock_);
  s.unrecovered_loss =
      static_cast<uint32_t>(packet_buffer_->GetUnrecoveredPacketLossRatio());
  s.sample_rate = static_cast<uint32_t>(sample_rate_);
  s.estimated_delay_ms = estimated_delay_;
  mav_base::AutoLock stats_lock(stats_lock_);
  const auto c = receive_stats_.GetAndResetStats();
  s.expected = static_cast<uint32_t>(c.expected);
  s.raw_received = static_cast<uint32_t>(c.raw);
  s.fec_recovered = static_cast<uint32_t>(c.fec);
  s.arq_recovered = static_cast<uint32_t>(c.arq);
  const auto rate = bitrate_.Rate(clock_->NowMs());
  s.bitrate_bps = rate ? *rate : 0;
  s.fec_ratio = static_cast<uint32_t>(fec_ratio_.load());
  s.current_delay_ms = static_cast<uint32_t>(buffer_duration_.load());
  s.non_normal_percent = 0;
  s.mean_operation_x100 = 500;
  s.output_energy = energy_.GetEnergy();
  const auto st = stutter_.GetAndResetStats();
  s.stutter_count = st.count;
  s.stutter_duration_ms = st.duration_ms;
  s.stutter_elapsed_ms = static_cast<int32_t>(st.elapsed_ms);
  return s;
}

void RecordAudioJitterBuffer::Close() {
  mav_base::AutoLock lock(lock_);
  closed_ = true;
}

void RecordAudioJitterBuffer::UpdateId(const internal::InnerChannelId& id) {
  mav_base::AutoLock lock(lock_);
  mav_base::AutoLock id_lock(id_lock_);
  channel_id_ = id;
  id_text_ = id.ToString();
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
