/*
 * Plays encoded audio with low delay by feeding WebRTC NetEq parts, which decide every 10 ms
 * whether to play decoded sound as it is, shorten it, lengthen it, merge it or conceal a gap.
 * PutPacket turns a packet's position into a sample timestamp and queues it; GetFrame runs one
 * playout step per 10 ms block, and each step may take packets, decode them, process the result
 * and read a block from the sync buffer. Both work under one lock. What the client or the log must
 * hear is noted there and delivered after the lock is released, with log lines left for PutPacket
 * or GetStats.
 */
#include "sdk/live/common/audio/quor_audio_jitter_buffer.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/time/tick_clock.h"
#include "common_audio/resampler/audio_resample_interface.h"

namespace mavel {
namespace live {

namespace {

using mav_webrtc::Modes;
using mav_webrtc::Operations;

// Timestamp given to the first packet; others are offsets from it. With 1024 samples per packet, a
// packet up to 100 positions earlier still maps to zero or above without wrapping.
constexpr uint32_t kFirstTimestamp = 102400;
constexpr int kMaxDelayPackets = 75;
// Room per channel for one step's decoded output, 120 ms at 48 kHz. DecodeLocked stops copying
// before it would pass this.
constexpr size_t kDecodedPerChannel = 5760;
constexpr int kLogGateMs = 5000;
// A device plus decoder delay of this much or more is treated as unusable and is not subtracted
// from the playing time.
constexpr int kMaxPlayoutBufferMs = 5000;

// The rates in AAC's sampling frequency table. A format with any other rate does not rebuild the
// playout chain.
constexpr int kValidSampleRates[] = {96000, 88200, 64000, 48000, 44100,
                                     32000, 24000, 22050, 16000, 12000,
                                     11025, 8000,  7350};

bool IsValidSampleRate(int rate) {
  return std::find(std::begin(kValidSampleRates), std::end(kValidSampleRates),
                   rate) != std::end(kValidSampleRates);
}

// The core plays at its own rates only.
int PlayoutRateFor(int rate) {
  // The chain counts in multiples of 8 kHz, so a 44100 or 22050 stream plays at 48000 and the
  // decoder is asked for output at that rate.
  return (rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000)
             ? rate
             : 48000;
}

// x is newer than y (not equal), for timestamps that wrap.
template <typename T>
bool Newer(T x, T y) {
  constexpr T kHalf = static_cast<T>(T(1) << (sizeof(T) * 8 - 1));
  // At exactly half the range both directions are equally far, so the larger value wins. Without
  // this, neither of the two would count as newer.
  if (static_cast<T>(x - y) == kHalf)
    return x > y;
  // The unsigned difference carries the order across a wrap: for 16 bits, Newer(2, 65535) gives a
  // difference of 3, below 32768, so 2 is newer.
  return x != y && static_cast<T>(x - y) < kHalf;
}

// Eight limits make nine buckets, 0 to 8. A limit belongs to the bucket above it: 59 ms gives 0,
// 60 gives 1, 250 gives 2, and 20000 or more gives 8.
int StallBucket(int64_t ms) {
  constexpr int64_t kLimits[] = {60, 200, 500, 1000, 2000, 5000, 10000, 20000};
  int i = 0;
  while (i < 8 && ms >= kLimits[i])
    ++i;
  return i;
}

// A failed exchange reloads `old`, so the loop compares again with the value another thread stored
// and stops without writing once that is at least as large.
void AtomicMax(std::atomic<int32_t>* value, int32_t candidate) {
  int32_t old = value->load();
  while (old < candidate && !value->compare_exchange_weak(old, candidate)) {
  }
}

}  // namespace

// The fields are cleared one by one, so the set stays consistent only while the caller holds the
// buffer lock, under which the counters are also raised.
void QuorAudioJitterBuffer::Counters::Clear() {
  received = 0;
  pulls = 0;
  cache_sum = 0;
  discarded = 0;
  non_normal = 0;
  for (auto& b : buckets)
    b = 0;
  blocks = 0;
  block_total_ms = 0;
  max_block_ms = 0;
  decode_failures = 0;
}

// The order of construction matters. The tuning is read before the packet buffer is sized by it,
// the delay manager needs the peak detector, and InitPlayoutLocked makes decision logic that
// refers to the packet buffer, delay manager and level filter.
QuorAudioJitterBuffer::QuorAudioJitterBuffer(Mode mode,
                                             AudioJitterBuffer::Client* client,
                                             const LiveAudioEnvironment& env)
    : mode_(mode),
      client_(client),
      env_(env.Resolved()),
      log_gate_(kLogGateMs, env_.clock),
      bitrate_(1000, 8) {
  resampler_ = audio::AudioResampleInterface::Create(2);
  mav_base::AutoLock hold(lock_);
  ApplyRemoteConfigLocked();
  packet_buffer_ = std::make_unique<mav_webrtc::PacketBuffer>(
      static_cast<size_t>(tuning_.max_cache_ms), &tick_timer_, ToString());
  packet_buffer_->SetBufferDropStrategy(0);
  peak_detector_ =
      std::make_unique<mav_webrtc::DelayPeakDetector>(&tick_timer_);
  buffer_level_filter_ = std::make_unique<mav_webrtc::BufferLevelFilter>();
  delay_manager_ = std::make_unique<mav_webrtc::DelayManager>(
      kMaxDelayPackets, peak_detector_.get(), &tick_timer_);
  ApplyLimitsLocked();
  InitPlayoutLocked(48000, 2);
  vad_.Enable();
  RestartLocked();
}

QuorAudioJitterBuffer::~QuorAudioJitterBuffer() = default;

int64_t QuorAudioJitterBuffer::NowMs() const {
  return env_.clock->NowMs();
}

// Outside kModeChecked the remote configuration is ignored and the tuning stays as the defaults or
// SetCacheParams left it.
void QuorAudioJitterBuffer::ApplyRemoteConfigLocked() {
  if (mode_ == kModeChecked)
    ApplyLowLatencyBufferConfig(env_.config, &tuning_);
}

// Changing tuning_ has no effect on the delay manager or packet buffer until this runs, so call it
// after each change to the limits.
void QuorAudioJitterBuffer::ApplyLimitsLocked() {
  delay_manager_->SetMinimumDelay(tuning_.min_cache_ms);
  delay_manager_->SetMaximumDelay(tuning_.max_cache_ms);
  packet_buffer_->SetMaxDurationMsInBuffer(
      static_cast<size_t>(tuning_.max_cache_ms));
}

// Rebuilds the signal chain for a format and drops audio that was decoded but not yet played. The
// parts hold pointers to one another, for example expand_ to the sync buffer and merge_ to
// expand_, so they must be replaced together and in this order.
void QuorAudioJitterBuffer::InitPlayoutLocked(int input_rate, int channels) {
  input_sample_rate_ = input_rate;
  channels_ = channels;
  playout_rate_ = PlayoutRateFor(input_rate);
  // Bytes in 10 ms of interleaved 16-bit sound: 48000 * 2 channels * 2 / 100 = 1920.
  block_bytes_ = static_cast<size_t>(playout_rate_) * channels * 2 / 100;
  fs_mult_ = playout_rate_ / 8000;
  // The same 10 ms in samples per channel: at 48 kHz fs_mult_ is 6, which gives 480.
  output_block_ = static_cast<size_t>(fs_mult_) * 80;
  last_mode_ = mav_webrtc::kModeNormal;
  // 16384 is 1.0 in Q14, so every channel starts at full volume.
  mute_factors_.assign(static_cast<size_t>(channels), 16384);
  algorithm_buffer_ = std::make_unique<mav_webrtc::AudioMultiVector>(
      static_cast<size_t>(channels));
  // Room for 1080 ms per channel, which is 6 * 8640 = 51840 samples at 48 kHz.
  sync_buffer_ = std::make_unique<mav_webrtc::SyncBuffer>(
      static_cast<size_t>(channels), static_cast<size_t>(fs_mult_) * 8640);
  background_noise_ = std::make_unique<mav_webrtc::BackgroundNoise>(
      static_cast<size_t>(channels));
  background_noise_->set_mode(mav_webrtc::BackgroundNoise::kBgnOff);
  random_vector_.Reset();
  expand_.reset(expand_factory_.Create(
      background_noise_.get(), sync_buffer_.get(), &random_vector_,
      playout_rate_, static_cast<size_t>(channels)));
  merge_ = std::make_unique<mav_webrtc::Merge>(
      playout_rate_, static_cast<size_t>(channels), expand_.get(),
      sync_buffer_.get());
  // Moves the read position back by the overlap, so expand and merge have samples to cross-fade
  // with from the start. PlayoutStepLocked subtracts the same length, so a new chain counts as
  // having nothing left to play.
  sync_buffer_->set_next_index(sync_buffer_->next_index() -
                               expand_->overlap_length());
  normal_ = std::make_unique<mav_webrtc::Normal>(
      playout_rate_, *background_noise_, expand_.get());
  accelerate_.reset(accelerate_factory_.Create(
      playout_rate_, static_cast<size_t>(channels), *background_noise_));
  preemptive_expand_.reset(preemptive_expand_factory_.Create(
      playout_rate_, static_cast<size_t>(channels), *background_noise_,
      expand_->overlap_length()));
  decoded_buffer_.assign(static_cast<size_t>(channels) * kDecodedPerChannel, 0);
  // Made once and kept over later rebuilds, so its history survives a format change; after that it
  // is just told the new rate and block size.
  if (!decision_logic_) {
    decision_logic_.reset(mav_webrtc::DecisionLogic::Create(
        playout_rate_, output_block_, mav_webrtc::kPlayoutOn, *packet_buffer_,
        delay_manager_.get(), buffer_level_filter_.get(), &tick_timer_));
  }
  decision_logic_->SetSampleRate(playout_rate_, output_block_);
  packet_buffer_->SetSampleRate(playout_rate_, playout_rate_,
                                samples_per_packet_);
}

// Forgets the position in the stream but leaves the queue and the signal chain alone. GetFrame
// returns 0 until the next packet, whose insertion flushes the old queue and asks for a rebuild. A
// zero last_stats_ms_ makes the next GetStats leave out the stall share, as it has no period to
// measure against.
void QuorAudioJitterBuffer::RestartLocked() {
  first_packet_inserted_ = false;
  first_index_ = -1;
  has_last_ = false;
  last_timestamp_ = 0;
  last_stats_ms_ = 0;
  counters_.received = 0;
  waiting_first_data_ = true;
}

void QuorAudioJitterBuffer::SetCacheParams(const CacheParams& params) {
  mav_base::AutoLock hold(lock_);
  // A refused pair changes nothing; the limits in force stay.
  if (!(params.min_cache_ms > 0 && params.min_cache_ms <= params.max_cache_ms &&
        params.max_cache_ms > 0)) {
    LOG(WARNING) << ToString()
                 << "Ignore invalid JitterBuffer cache setting min: "
                 << params.min_cache_ms << " max: " << params.max_cache_ms;
    return;
  }
  // Raises small values to a floor of 50 ms for the minimum and 100 ms for the maximum: a request
  // of 20 and 60 becomes 50 and 100.
  tuning_.min_cache_ms = std::max(params.min_cache_ms, 50);
  tuning_.max_cache_ms =
      std::max({params.min_cache_ms, params.max_cache_ms, 100});
  LOG(INFO) << ToString() << "QuorAudioJitterBuffer SetCacheParams min: "
            << tuning_.min_cache_ms << " max: " << tuning_.max_cache_ms;
  // Applied again after the caller's values, so in kModeChecked the remote configuration has the
  // last word.
  ApplyRemoteConfigLocked();
  ApplyLimitsLocked();
}

void QuorAudioJitterBuffer::SetDecoderType(audio::AudioCodecType type) {
  mav_base::AutoLock hold(lock_);
  // Read when a decoder is created, so a decoder already running keeps its type until Reset drops
  // it and a new configuration packet arrives.
  decoder_type_ = type;
}

// Ignored, because the delay manager and decision logic steer the playout here, not an
// exchangeable controller.
void QuorAudioJitterBuffer::SetControllerFactory(
    AudioJitterBufferControllerFactoryInterface* /*factory*/) {}
// Ignored; CheckBlockLocked takes its threshold from tuning_.
void QuorAudioJitterBuffer::SetBlockThreshold(unsigned /*ms*/) {}
void QuorAudioJitterBuffer::SetJitterCycle(unsigned /*ms*/) {}

// Builds the decoder from a configuration packet. An invalid rate or channel count is logged and
// leaves the chain in its present format, but the decoder is still made.
void QuorAudioJitterBuffer::CreateDecoderLocked(
    const audio::AudioPacket& config) {
  const int rate = config.metadata.sample_rate;
  const int channels = config.metadata.channels;
  const bool channels_ok = channels == 1 || channels == 2;
  const bool rate_ok = IsValidSampleRate(rate);
  if (!channels_ok)
    LOG(ERROR) << ToString() << "invalid channels: " << channels;
  if (!rate_ok)
    LOG(ERROR) << ToString() << "sample rate is invalid: " << rate;
  if (channels_ok && rate_ok &&
      (rate != input_sample_rate_ || channels != channels_)) {
    if (rate != input_sample_rate_) {
      LOG(INFO) << ToString()
                << "sample rate was changed, old: " << input_sample_rate_
                << " new: " << rate;
    }
    if (channels != channels_) {
      LOG(INFO) << ToString() << "channels was changed, old: " << channels_
                << " new: " << channels;
    }
    // Must come before the decoder is set up, because the output rate and channels handed to it
    // below are the ones this sets.
    InitPlayoutLocked(rate, channels);
  }
  decoder_ = std::make_unique<AudioDecoderController>(
      this, config.metadata.codec_format, decoder_type_, env_);
  decoder_->SetStreamId(stream_id());
  decoder_->SetOutputSampleRate(playout_rate_);
  decoder_->SetOutputChannels(channels_);
  LOG(INFO) << ToString() << "create audio decoder, codec_format: "
            << config.metadata.codec_format
            << " playout_sample_rate: " << playout_rate_
            << " playout_channels: " << channels_;
}

// Tells a restarted source from mere reordering. A late packet moves both timestamp and frame id
// back, while a restart moves just one of them. From timestamp 5000, id 10 to timestamp 100, id
// 11, only the timestamp goes back, so this returns true. The packet becomes the new reference
// either way.
bool QuorAudioJitterBuffer::WrapCheckLocked(uint32_t timestamp,
                                            uint16_t frame_id) {
  bool fired = false;
  if (has_last_) {
    const bool ts_back = Newer<uint32_t>(last_timestamp_, timestamp);
    const bool id_back = Newer<uint16_t>(last_frame_id_, frame_id);
    if (ts_back != id_back) {
      LOG(WARNING) << ToString()
                   << "Audio timestamp/frame_id wrap around observed, "
                   << "timestamp: " << timestamp
                   << " last_timestamp: " << last_timestamp_
                   << " cur_frame_id: " << frame_id
                   << " last_frame_id: " << last_frame_id_;
      fired = true;
    }
  }
  has_last_ = true;
  last_timestamp_ = timestamp;
  last_frame_id_ = frame_id;
  return fired;
}

void QuorAudioJitterBuffer::PutPacket(
    std::unique_ptr<audio::AudioPacket> packet) {
  // Dropped before the lock is taken, so an empty packet is not counted as received.
  if (!packet || packet->payload.size() == 0)
    return;
  int begin_calls = 0, end_calls = 0, begin_lines = 0, end_lines = 0;
  DecoderNotes notes;
  {
    mav_base::AutoLock hold(lock_);
    PutPacketLocked(std::move(packet));
    // Taking and zeroing the counts under the lock makes sure an event is delivered once, by
    // whichever of PutPacket and GetFrame comes first.
    begin_calls = std::exchange(pending_begin_calls_, 0);
    end_calls = std::exchange(pending_end_calls_, 0);
    begin_lines = std::exchange(pending_begin_lines_, 0);
    end_lines = std::exchange(pending_end_lines_, 0);
    notes = TakeDecoderNotesLocked(true, true);
  }
  // Log lines and client calls are counted apart, because a pull may already have made the calls
  // and left the lines for here.
  DeliverBlockEvents(begin_lines, end_lines, false, true);
  DeliverBlockEvents(begin_calls, end_calls, true, false);
  DeliverDecoderNotes(notes);
}

// `calls` and `lines` say which half the caller is going to deliver. That half is cleared in
// notes_, and the other is blanked in the copy and stays for a later taker.
QuorAudioJitterBuffer::DecoderNotes
QuorAudioJitterBuffer::TakeDecoderNotesLocked(bool calls, bool lines) {
  DecoderNotes taken = notes_;
  if (calls)
    notes_.type_call = false;
  else
    taken.type_call = false;
  if (lines) {
    notes_.type_line = false;
    notes_.rate_to = 0;
    // These notes are only ever logged, so they are left in the decoder when the caller does not
    // write lines.
    if (decoder_)
      taken.decoder = decoder_->TakeNotes();
  } else {
    taken.type_line = false;
    taken.rate_to = 0;
  }
  return taken;
}

// Call without the lock, since it reaches the client. A rate_to of 0 means no rate change was
// noted.
void QuorAudioJitterBuffer::DeliverDecoderNotes(const DecoderNotes& notes) {
  if (notes.rate_to != 0) {
    LOG(INFO) << ToString() << "sample rate was changed, old: "
              << notes.rate_from << " new: " << notes.rate_to;
  }
  if (notes.type_line) {
    LOG(INFO) << ToString() << " Audio decoder type change from "
              << AudioCodecTypeText(notes.type_from) << " to "
              << AudioCodecTypeText(notes.type_to);
  }
  if (notes.decoder.reinits > 0 || notes.decoder.software_failed)
    AudioDecoderController::LogNotes(notes.decoder, ToString());
  if (notes.type_call && client_)
    client_->OnDecoderTypeChanged(notes.type_to);
}

void QuorAudioJitterBuffer::PutPacketLocked(
    std::unique_ptr<audio::AudioPacket> packet) {
  const int64_t index = packet->position;
  const uint16_t frame_id = static_cast<uint16_t>(index & 0xFFFF);
  if (packet->payload_kind == audio::kAudioPayloadKindAacConfig) {
    LOG(INFO) << ToString()
              << "Recv aac header, profile: " << packet->metadata.profile
              << " smaple_rate:" << packet->metadata.sample_rate
              << " channels:" << packet->metadata.channels;
    // Only the first configuration creates the decoder. Later ones are passed to the existing
    // decoder, which reports a changed format through its input rate and channels in DecodeLocked.
    if (!decoder_)
      CreateDecoderLocked(*packet);
    if (decoder_) {
      decoder_->Decode(*packet, &decoded_);
    }
    // A configuration carries no audio: it takes no place in the playout.
    return;
  }
  if (mode_ == kModeChecked && WrapCheckLocked(packet->timestamp, frame_id)) {
    RestartLocked();
    // The restart cleared the reference, so this second call cannot fire; it stores the current
    // packet as the one to compare the next with.
    WrapCheckLocked(packet->timestamp, frame_id);
  }
  ++counters_.received;
  if (!timestamp_scaler_initialised_) {
    timestamp_scaler_.Reset();
    // Numerator and denominator are equal, a ratio of 1, since the timestamps made in InsertLocked
    // need no scaling.
    timestamp_scaler_.SetNumeratorAndDenominator(input_sample_rate_,
                                                 input_sample_rate_);
    timestamp_scaler_initialised_ = true;
  }
  // Has to be read before the packet is moved away on the next step.
  received_timestamp_ms_ = packet->timestamp;
  InsertLocked(std::move(packet));
  cache_ms_ = static_cast<uint32_t>(packet_buffer_->DurationMs());
  // Checked on arrival as well as on each pull, so a stall ends when data comes in and not at the
  // next pull.
  CheckBlockLocked(NowMs());
}

// Queues one packet under a timestamp derived from its position, not from its own millisecond
// timestamp. With 1024 samples per packet, three positions after the first gives 102400 + 3072 =
// 105472. One position before it gives 101376, because the negative offset wraps back in 32-bit
// arithmetic.
void QuorAudioJitterBuffer::InsertLocked(
    std::unique_ptr<audio::AudioPacket> audio) {
  const int64_t index = audio->position;
  uint32_t rtp = kFirstTimestamp;
  if (first_index_ < 0)
    first_index_ = index;
  else
    rtp = kFirstTimestamp +
          static_cast<uint32_t>((index - first_index_) * samples_per_packet_);
  mav_webrtc::Packet packet;
  packet.sequence_number = static_cast<uint16_t>(index & 0xFFFF);
  packet.packet_sequence_number = packet.sequence_number;
  packet.codec_format = audio->metadata.codec_format;
  // Duration of 1024 samples in whole milliseconds: 21 at 48000, 23 at 44100. The lower bound of 1
  // avoids a division by zero.
  packet.frame_duration_ms =
      static_cast<int>(1024000 / std::max(input_sample_rate_, 1));
  packet.timestamp = rtp;
  packet.sample_rate = playout_rate_;
  packet.channels = channels_;
  packet.profile = audio->metadata.profile;
  packet.packet = std::move(audio);
  timestamp_scaler_.ToInternal(&packet);
  const uint32_t ts = packet.timestamp;
  // The first packet after a start or restart empties the queue of the old stream and sets the
  // timeline to its own timestamp. Both branches below leave the sync buffer's end at `ts`; the
  // second sets it directly because the unsigned difference would wrap.
  if (!first_packet_inserted_) {
    packet_buffer_->Flush();
    const uint32_t end = sync_buffer_->end_timestamp();
    if (Newer<uint32_t>(ts, end))
      sync_buffer_->IncreaseEndTimestamp(ts - end);
    else
      sync_buffer_->set_end_timestamp(ts);
    playout_timestamp_ = ts;
    decision_logic_->set_packet_length_samples(
        static_cast<size_t>(samples_per_packet_));
    delay_manager_->SetPacketAudioLength(
        input_sample_rate_ > 0 ? 1024000 / input_sample_rate_ : 21);
    first_packet_inserted_ = true;
    // Leaves the rebuild of the chain to the next playout step, which starts from the oldest
    // packet queued by then.
    restart_pending_ = true;
  }
  // Repeated for each packet because DecodeLocked may have learned another packet length since the
  // last one.
  packet_buffer_->SetSampleRate(playout_rate_, playout_rate_,
                                samples_per_packet_);
  // Copied now, as `packet` is moved into the buffer on the next line but is still needed for the
  // delay update.
  const uint16_t seq = packet.sequence_number;
  const int dropped = packet_buffer_->InsertPacket(std::move(packet));
  if (dropped > 0)
    counters_.discarded += dropped;
  const int expired = delay_manager_->GetExpiredDuration(
      static_cast<int>(packet_buffer_->DurationMs()));
  // A packet that is behind the playout position even after adding the expired duration must not
  // shape the delay estimate. The duration is converted to samples: 200 ms at 48 kHz is 9600.
  // Packets that arrive while a restart is pending are left out too.
  const uint32_t horizon =
      ts + static_cast<uint32_t>(static_cast<int64_t>(expired) * playout_rate_ /
                                 1000);
  if (Newer<uint32_t>(horizon, playout_timestamp_) && !restart_pending_)
    delay_manager_->Update(seq, ts, playout_rate_, 0);
}

// Runs without the lock because it may call the client. With one begin and one end pending, the
// end is reported first.
void QuorAudioJitterBuffer::DeliverBlockEvents(int begins,
                                               int ends,
                                               bool call,
                                               bool log) {
  // In the order they happen: an end closes an earlier begin.
  for (int i = 0; i < std::max(begins, ends); ++i) {
    if (i < ends) {
      if (log)
        LOG(INFO) << ToString() << "block end";
      if (call && client_)
        client_->OnBlockEnd();
    }
    if (i < begins) {
      if (log)
        LOG(INFO) << ToString() << "block begin";
      if (call && client_)
        client_->OnBlockBegin();
    }
  }
}

// Tracks stalls from two places, packet arrival and pull. A stall begins once the queue has been
// empty for the threshold, but its length is counted from the last time data was seen. With a
// threshold of 500 ms, data last seen at 1000 and a packet at 1800, the begin is noted at 1500 or
// later and 800 ms are recorded, in bucket 3.
void QuorAudioJitterBuffer::CheckBlockLocked(int64_t now) {
  if (packet_buffer_->Empty()) {
    // An empty queue before the first data is start-up, not a stall.
    if (waiting_first_data_)
      return;
    underrun_seen_ = true;
    // A nonzero block_begin_ms_ marks a stall already announced, so repeated pulls on an empty
    // queue add no further begins.
    if (block_begin_ms_ == 0 &&
        now - last_data_ms_ >= tuning_.block_threshold_ms) {
      ++pending_begin_calls_;
      ++pending_begin_lines_;
      block_begin_ms_ = now;
    }
    return;
  }
  waiting_first_data_ = false;
  const int64_t d = now - last_data_ms_;
  if (block_begin_ms_ != 0) {
    ++pending_end_calls_;
    ++pending_end_lines_;
    ++counters_.blocks;
    counters_.block_total_ms += static_cast<int32_t>(d);
    AtomicMax(&counters_.max_block_ms, static_cast<int32_t>(d));
  }
  // Gaps shorter than the threshold raise no event but still enter the histogram.
  if (underrun_seen_)
    ++counters_.buckets[StallBucket(d)];
  last_data_ms_ = now;
  block_begin_ms_ = 0;
  underrun_seen_ = false;
}

// The metadata of `out` is the request: rate, channels and frame length. Returns the bytes written
// to its payload, or 0 when the request is invalid, nothing has been inserted yet, or the format
// changed during the pull.
int32_t QuorAudioJitterBuffer::GetFrame(audio::AudioPacket* out) {
  const int frame_ms = out->metadata.frame_length_ms;
  if (frame_ms <= 0)
    return 0;
  const int rate = out->metadata.sample_rate;
  const int channels = out->metadata.channels;
  if (rate <= 0 || channels <= 0 || channels > 8)
    return 0;
  const mav_base::TimeTicks start = mav_base::TimeTicks::Now();
  int32_t result = 0;
  int begins = 0;
  int ends = 0;
  DecoderNotes notes;
  {
    mav_base::AutoLock hold(lock_);
    result = GetFrameLocked(out, rate, channels, frame_ms);
    begins = std::exchange(pending_begin_calls_, 0);
    ends = std::exchange(pending_end_calls_, 0);
    // Takes the client calls but not the log lines, which stay noted for PutPacket or GetStats.
    notes = TakeDecoderNotesLocked(true, false);
  }
  DeliverBlockEvents(begins, ends, true, false);
  DeliverDecoderNotes(notes);
  const int64_t took_us = (mav_base::TimeTicks::Now() - start).InMicroseconds();
  // The time includes waiting for the lock and the client calls made above. More than 10 ms is
  // logged, with the gate limiting how often.
  if (took_us > 10000 && log_gate_.ShouldGo())
    LOG(WARNING) << ToString() << "GetFrame() took(us): " << took_us;
  return result;
}

int32_t QuorAudioJitterBuffer::GetFrameLocked(audio::AudioPacket* out,
                                              int rate,
                                              int channels,
                                              int frame_ms) {
  if (!first_packet_inserted_)
    return 0;
  CheckBlockLocked(NowMs());
  // Size of the request in bytes: 20 ms at 44100 Hz stereo is 3528.
  const size_t wanted = static_cast<size_t>(static_cast<int64_t>(frame_ms) *
                                            rate * channels * 2 / 1000);
  // When the formats match, blocks go straight into the caller's payload; otherwise they pass
  // through resample_in_.
  const bool direct = rate == playout_rate_ && channels == channels_;
  const size_t playout_wanted = static_cast<size_t>(
      static_cast<int64_t>(frame_ms) * playout_rate_ * channels_ * 2 / 1000);
  // Rounds down to whole 10 ms blocks, so a request for 25 ms is filled with 20.
  const size_t blocks = playout_wanted / block_bytes_;
  uint8_t* dst = nullptr;
  if (direct) {
    out->payload.SetSize(blocks * block_bytes_);
    dst = out->payload.data();
  } else {
    resample_in_.SetSize(blocks * block_bytes_);
    resample_in_.SetSampleRate(playout_rate_);
    resample_in_.SetChannels(channels_);
    resample_in_.SetTimestampInMs(playing_timestamp_ms_);
    dst = resample_in_.GetMutableData();
  }
  format_changed_ = false;
  size_t read = 0;
  for (size_t i = 0; i < blocks; ++i) {
    if (!PlayoutStepLocked()) {
      // The step has rebuilt the chain and may have changed block_bytes_, so `dst` no longer fits
      // it and nothing more may be written there.
      if (format_changed_)
        break;
      // A step without sound becomes a silent block, which keeps the frame at its full length.
      memset(dst + read, 0, block_bytes_);
    } else {
      const size_t have =
          frame_.samples_per_channel_ * frame_.num_channels_ * 2;
      const size_t n = std::min(have, block_bytes_);
      memcpy(dst + read, frame_.data(), n);
      if (n < block_bytes_)
        memset(dst + read + n, 0, block_bytes_ - n);
    }
    read += block_bytes_;
  }
  // Blocks already read are in the old format, so the whole frame is replaced by silence of the
  // requested size and 0 is returned. The next pull works in the new format.
  if (format_changed_) {
    out->payload.SetSize(wanted);
    memset(out->payload.data(), 0, wanted);
    return 0;
  }
  size_t bytes = read;
  if (!direct) {
    resampler_->Config(playout_rate_, channels_, rate, channels);
    resampler_->Resample(&resample_in_, &resample_out_);
    bytes = resample_out_.GetSize();
    out->payload.SetSize(bytes);
    if (bytes > 0)
      memcpy(out->payload.data(), resample_out_.GetData(), bytes);
  }
  out->metadata.codec_format = audio::kAudioCodecFormatPCM;
  // Set when packets are extracted; a pull that extracts none repeats the values of the one
  // before.
  out->position = playing_index_;
  out->timestamp = playing_timestamp_ms_;
  out->receive_time = playing_receive_time_;
  cache_ms_ = static_cast<uint32_t>(packet_buffer_->DurationMs());
  ++counters_.pulls;
  counters_.cache_sum += static_cast<int32_t>(cache_ms_.load());
  return static_cast<int32_t>(bytes);
}

// Produces one 10 ms block in frame_: choose an operation, take packets if it needs them, decode,
// process, then read from the sync buffer. False means there is no full block, either for lack of
// data or because the format changed.
bool QuorAudioJitterBuffer::PlayoutStepLocked() {
  // The NetEq parts measure time in these ticks, so this must run once per 10 ms block.
  tick_timer_.Increment();
  uint32_t end = sync_buffer_->end_timestamp();
  // Removes packets whose time has passed, looking back at most 5 s, or 240000 samples at 48 kHz.
  // It is skipped while a restart is pending, because then the oldest queued packet, even one from
  // before the first inserted, becomes the starting point.
  if (!restart_pending_) {
    const size_t before = packet_buffer_->NumPackets();
    packet_buffer_->DiscardOldPackets(end,
                                      static_cast<uint32_t>(playout_rate_) * 5);
    counters_.discarded +=
        static_cast<int32_t>(before - packet_buffer_->NumPackets());
  }
  const mav_webrtc::Packet* packet = packet_buffer_->PeekNextPacket();
  // Samples still playable, without the overlap kept back for cross-fading.
  const int samples_left = static_cast<int>(sync_buffer_->FutureLength()) -
                           static_cast<int>(expand_->overlap_length());
  // Turns the amount stored before the last stretch into the amount the stretch removed. If 1440
  // samples were stored, 480 were played and 720 are left, then 1440 - (720 + 480) = 240 were cut.
  // Lengthening gives a negative number.
  if (last_mode_ == mav_webrtc::kModeAccelerateSuccess ||
      last_mode_ == mav_webrtc::kModeAccelerateLowEnergy ||
      last_mode_ == mav_webrtc::kModePreemptiveExpandSuccess ||
      last_mode_ == mav_webrtc::kModePreemptiveExpandLowEnergy) {
    decision_logic_->set_sample_memory(
        decision_logic_->sample_memory() -
        (samples_left + static_cast<int>(output_block_)));
  }
  bool reset = false;
  Operations operation = decision_logic_->GetDecision(
      *sync_buffer_, *expand_, packet, last_mode_, &reset);
  const bool time_scale = operation == mav_webrtc::kMerge ||
                          operation == mav_webrtc::kFastAccelerate ||
                          operation == mav_webrtc::kAccelerate ||
                          operation == mav_webrtc::kPreemptiveExpand;
  bool extract = true;
  // Enough is decoded for a block, so no packet is touched. A 1024-sample packet covers two blocks
  // of 480 and leaves 64, and the third step needs another packet.
  if (samples_left >= static_cast<int>(output_block_) && !time_scale) {
    operation = mav_webrtc::kNormal;
    extract = false;
  }
  if (extract) {
    decision_logic_->ExpandDecision(operation);
    if (restart_pending_ || operation == mav_webrtc::kUndefined) {
      if (!packet)
        return false;
      playout_timestamp_ = packet->timestamp;
      operation = mav_webrtc::kNormal;
      restart_pending_ = false;
      decision_logic_->SoftReset();
      buffer_level_filter_->Reset();
      delay_manager_->Reset();
      InitPlayoutLocked(input_sample_rate_, channels_);
      // The rebuild made a new sync buffer, so its timeline must be set to the starting packet.
      // `end` follows, which makes the gap added further down zero.
      sync_buffer_->set_end_timestamp(playout_timestamp_);
      end = playout_timestamp_;
      decision_logic_->set_packet_length_samples(
          static_cast<size_t>(samples_per_packet_));
      delay_manager_->SetPacketAudioLength(
          input_sample_rate_ > 0 ? 1024000 / input_sample_rate_ : 21);
      packet = packet_buffer_->PeekNextPacket();
    }
    size_t required = output_block_;
    if (GetRequiredSamplesLocked(&operation, &required, samples_left)) {
      extract = false;
    } else {
      // Moves the timeline over samples missing before the next packet; DecodeLocked later adds
      // the decoded length. With the end at 105472 and the next packet at 107520, it skips 2048,
      // two packets of 1024.
      if (packet)
        sync_buffer_->IncreaseEndTimestamp(packet->timestamp - end);
      const int extracted = packet ? ExtractPacketsLocked(required) : 0;
      if (operation == mav_webrtc::kFastAccelerate ||
          operation == mav_webrtc::kPreemptiveExpand ||
          operation == mav_webrtc::kAccelerate) {
        decision_logic_->set_sample_memory(samples_left + extracted);
        decision_logic_->set_prev_time_scale(true);
      }
      // Stretching needs 30 ms, 1440 samples at 48 kHz. With less than that, the audio is played
      // unchanged.
      if ((operation == mav_webrtc::kAccelerate ||
           operation == mav_webrtc::kFastAccelerate ||
           operation == mav_webrtc::kPreemptiveExpand) &&
          samples_left + extracted < 240 * fs_mult_) {
        operation = mav_webrtc::kNormal;
      }
      playout_timestamp_ = end;
    }
  }
  // Counts concealment and merging as well as stretching, and GetStats reports it as the speed
  // change count. An expand that DecodeLocked chooses later is not included.
  if (operation != mav_webrtc::kNormal)
    ++counters_.non_normal;

  int length = 0;
  // Decoding may change the operation to an expand when nothing usable comes out; it returns false
  // only for a format change.
  if (!extracted_.empty() && !DecodeLocked(&operation, &length))
    return false;
  vad_.Update(decoded_buffer_.data(), static_cast<size_t>(length),
              mav_webrtc::PostDecodeVad::kSpeech, false, playout_rate_);
  switch (operation) {
    case mav_webrtc::kExpand:
      DoExpand();
      break;
    case mav_webrtc::kMerge:
      DoMerge(length);
      break;
    case mav_webrtc::kPreemptiveExpand:
      DoPreemptiveExpand(length);
      break;
    case mav_webrtc::kFastAccelerate:
    case mav_webrtc::kAccelerate:
      DoAccelerate(length, operation == mav_webrtc::kFastAccelerate);
      break;
    default:
      DoNormal(length);
      break;
  }
  // Appends what the operation produced. DoNormal with nothing decoded adds nothing, and the block
  // comes from audio already in the buffer.
  sync_buffer_->PushBack(*algorithm_buffer_);
  algorithm_buffer_->Clear();
  size_t samples = output_block_;
  const size_t channels = sync_buffer_->Channels();
  if (samples * channels > 3840)
    samples = 3840 / channels;
  sync_buffer_->GetNextAudioInterleaved(samples, &frame_);
  frame_.sample_rate_hz_ = playout_rate_;
  const size_t overlap = expand_->overlap_length();
  // Reading may have used up part of the overlap. Stepping back restores it, so a following expand
  // or merge has samples to cross-fade with.
  if (sync_buffer_->FutureLength() < overlap) {
    sync_buffer_->set_next_index(sync_buffer_->next_index() -
                                 (overlap - sync_buffer_->FutureLength()));
  }
  // The noise estimate learns only from sound that was not stretched, merged or concealed.
  if (last_mode_ == mav_webrtc::kModeNormal ||
      last_mode_ == mav_webrtc::kModeAccelerateFail ||
      last_mode_ == mav_webrtc::kModePreemptiveExpandFail) {
    background_noise_->Update(*sync_buffer_, vad_);
  }
  // Concealed samples do not advance the sync buffer's end timestamp, so the output time is moved
  // on by one block by hand. Otherwise it is the end minus the unread samples, and the signed
  // difference keeps it from going backwards, even across a wrap.
  if (last_mode_ == mav_webrtc::kModeExpand) {
    output_timestamp_ += static_cast<uint32_t>(output_block_);
  } else {
    const uint32_t t = sync_buffer_->end_timestamp() -
                       static_cast<uint32_t>(sync_buffer_->FutureLength());
    if (static_cast<int32_t>(t - output_timestamp_) > 0)
      output_timestamp_ = t;
  }
  frame_.timestamp_ = timestamp_scaler_.ToExternal(output_timestamp_);
  return frame_.samples_per_channel_ == samples;
}

// Returns true when the operation can run on audio already decoded, false when packets should be
// taken. The limits are 8 kHz counts scaled by fs_mult_: 80, 160 and 240 stand for 10, 20 and 30
// ms.
bool QuorAudioJitterBuffer::GetRequiredSamplesLocked(Operations* operation,
                                                     size_t* required,
                                                     int samples_left) {
  const int m = fs_mult_;
  // Packet length in playout samples: 1024 at 44100 becomes 1114 at 48000.
  const int frame =
      samples_per_packet_ * playout_rate_ / std::max(input_sample_rate_, 1);
  switch (*operation) {
    case mav_webrtc::kExpand:
      playout_timestamp_ = sync_buffer_->end_timestamp();
      return true;
    case mav_webrtc::kMerge:
      *required = std::max(*required, merge_->RequiredFutureSamples());
      return false;
    case mav_webrtc::kFastAccelerate:
    case mav_webrtc::kAccelerate:
    case mav_webrtc::kPreemptiveExpand:
      // Either 30 ms are at hand, or 10 ms are and packets are so long that taking one more would
      // add much delay.
      if (samples_left >= 240 * m ||
          (samples_left >= 80 * m && frame >= 240 * m)) {
        decision_logic_->set_sample_memory(samples_left);
        decision_logic_->set_prev_time_scale(true);
        return true;
      }
      // Little audio and short packets: ask for two blocks. Shortening now would drain the buffer,
      // so it becomes normal play, while lengthening stays allowed.
      if (samples_left < 160 * m && frame < 240 * m) {
        *required = 2 * output_block_;
        if (*operation != mav_webrtc::kPreemptiveExpand)
          *operation = mav_webrtc::kNormal;
      }
      return false;
    default:
      return false;
  }
}

// Moves packets into extracted_ until `required` samples are covered, and returns the samples they
// span. With 1024 per packet, 960 takes one packet and 1200 takes two, returning 2048.
// DecodeLocked empties extracted_.
int QuorAudioJitterBuffer::ExtractPacketsLocked(size_t required) {
  const mav_webrtc::Packet* next = packet_buffer_->PeekNextPacket();
  if (!next)
    return 0;
  const uint32_t first = next->timestamp;
  const uint32_t step = static_cast<uint32_t>(samples_per_packet_);
  int extracted = 0;
  while (next) {
    mav_webrtc::Packet packet = packet_buffer_->GetNextPacket();
    if (!packet.packet)
      break;
    extracted = static_cast<int>(packet.timestamp - first + step);
    const uint32_t ts = packet.timestamp;
    extracted_.push_back(std::move(packet));
    next = packet_buffer_->PeekNextPacket();
    // Stops at a gap, so each batch is continuous and the next step handles the missing part.
    if (!next || next->timestamp != ts + step ||
        extracted >= static_cast<int>(required)) {
      break;
    }
  }
  if (!extracted_.empty()) {
    // The newest extracted packet is what becomes audible.
    const audio::AudioPacket& a = *extracted_.back().packet;
    uint32_t ts = a.timestamp;
    const std::optional<int> device = env_.device->GetPlayerBufferLengthMs();
    const int64_t delay = static_cast<int64_t>(device.value_or(0)) +
                          (decoder_ ? decoder_->GetCacheSizeInMs() : 0);
    // What is heard now lags behind by the sound waiting in the device and decoder: packet time
    // 10000 with 120 and 40 ms waiting gives 9840. The last test keeps the unsigned subtraction
    // from wrapping.
    if (delay >= 0 && delay < kMaxPlayoutBufferMs &&
        delay < static_cast<int64_t>(ts)) {
      ts -= static_cast<uint32_t>(delay);
    }
    playing_timestamp_ms_ = ts;
    playing_receive_time_ = a.receive_time;
    playing_index_ = a.position;
  }
  return extracted;
}

// Decodes the extracted packets into decoded_buffer_ and advances the timeline to match. `length`
// counts samples over all channels. Returns false only when the stream's format changed.
bool QuorAudioJitterBuffer::DecodeLocked(Operations* operation, int* length) {
  *length = 0;
  // This is the state after Reset until a configuration packet arrives. Two packets of 1024
  // samples advance the timeline by 2048 and are concealed.
  if (!decoder_) {
    // Nothing to decode with: the timeline moves past the packets.
    const size_t n = extracted_.size();
    extracted_.clear();
    sync_buffer_->IncreaseEndTimestamp(
        static_cast<uint32_t>(n * static_cast<size_t>(samples_per_packet_)));
    *operation = mav_webrtc::kExpand;
    return true;
  }
  bool failed = false;
  for (size_t i = 0; i < extracted_.size(); ++i) {
    const audio::AudioPacket& packet = *extracted_[i].packet;
    decoded_.payload.SetSize(0);
    const bool ok = decoder_->Decode(packet, &decoded_);
    const int in_rate = decoder_->GetInputSampleRate();
    const int in_channels = decoder_->GetInputChannels();
    // The chain no longer fits the stream. It is rebuilt, the decoder is told the new output
    // format, and the whole batch is dropped, including the packet that revealed the change.
    if (ok && IsValidSampleRate(in_rate) &&
        (in_channels == 1 || in_channels == 2) &&
        (in_rate != input_sample_rate_ || in_channels != channels_)) {
      notes_.rate_from = input_sample_rate_;
      notes_.rate_to = in_rate;
      InitPlayoutLocked(in_rate, in_channels);
      decoder_->SetOutputSampleRate(playout_rate_);
      decoder_->SetOutputChannels(channels_);
      extracted_.clear();
      format_changed_ = true;
      return false;
    }
    // A failed packet is skipped and the rest of the batch still decoded; concealment is chosen
    // below only if the batch yields nothing.
    if (!ok) {
      ++counters_.decode_failures;
      failed = true;
      continue;
    }
    {
      // Taken inside the buffer lock, the same order as in GetStats; the reverse order elsewhere
      // could deadlock.
      mav_base::AutoLock stats(stats_lock_);
      bitrate_.Update(packet.payload.size(), NowMs());
    }
    const size_t samples = decoded_.payload.size() / 2;
    // Stops before the buffer would overflow. The packets left in the batch are discarded by the
    // clear below.
    if (static_cast<size_t>(*length) + samples > decoded_buffer_.size())
      break;
    memcpy(decoded_buffer_.data() + *length, decoded_.payload.cdata(),
           samples * 2);
    *length += static_cast<int>(samples);
    // Learns the true packet length from the decoder; InsertLocked uses it to turn positions into
    // timestamps.
    if (decoder_->GetInFrameLenInSamples() > 0)
      samples_per_packet_ = decoder_->GetInFrameLenInSamples();
  }
  extracted_.clear();
  if (*length == 0 && failed) {
    sync_buffer_->IncreaseEndTimestamp(
        static_cast<uint32_t>(samples_per_packet_));
    *operation = mav_webrtc::kExpand;
    return true;
  }
  // The timeline counts samples per channel: 2048 decoded stereo samples advance it by 1024.
  sync_buffer_->IncreaseEndTimestamp(static_cast<uint32_t>(
      *length / static_cast<int>(sync_buffer_->Channels())));
  return true;
}

void QuorAudioJitterBuffer::DoNormal(int length) {
  if (length > 0) {
    // last_mode_ still names the previous step here, which lets Process blend in after
    // concealment; it must not be updated before this call.
    normal_->Process(decoded_buffer_.data(), static_cast<size_t>(length),
                     last_mode_, mute_factors_.data(), algorithm_buffer_.get());
  }
  last_mode_ = mav_webrtc::kModeNormal;
}

void QuorAudioJitterBuffer::DoMerge(int length) {
  if (length > 0) {
    merge_->Process(decoded_buffer_.data(), static_cast<size_t>(length),
                    mute_factors_.data(), algorithm_buffer_.get());
  }
  last_mode_ = mav_webrtc::kModeMerge;
  // The loss is over, so the next concealment starts afresh from newer sound.
  expand_->Reset();
}

// Generates sound until one block beyond the overlap is available. It appends its output itself,
// once per round. If enough is already there, the loop does not run and last_mode_ keeps its
// value.
void QuorAudioJitterBuffer::DoExpand() {
  const size_t overlap = expand_->overlap_length();
  while (sync_buffer_->FutureLength() < overlap + output_block_) {
    algorithm_buffer_->Clear();
    const int result = expand_->Process(algorithm_buffer_.get());
    last_mode_ = mav_webrtc::kModeExpand;
    if (result < 0)
      return;
    sync_buffer_->PushBack(*algorithm_buffer_);
    algorithm_buffer_->Clear();
  }
}

// Puts samples from the sync buffer's end in front of the decoded ones when there are too few to
// stretch, raising `length`. Returns the number borrowed per channel.
size_t QuorAudioJitterBuffer::BorrowForTimeStretch(int* length) {
  return mav_webrtc::BorrowForTimeStretch(sync_buffer_.get(),
                                          static_cast<size_t>(fs_mult_),
                                          decoded_buffer_.data(), length);
}

void QuorAudioJitterBuffer::DoAccelerate(int length, bool fast) {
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
    case mav_webrtc::TimeStretch::kError:
      last_mode_ = mav_webrtc::kModeAccelerateFail;
      break;
  }
  // Borrowed samples are still in the sync buffer, so the processed version must replace them
  // there rather than be appended a second time.
  if (borrowed > 0) {
    const size_t size = sync_buffer_->Size();
    const size_t have = algorithm_buffer_->Size();
    // The result is shorter than the borrowed part. With size 1000, 300 borrowed and 200 produced,
    // positions 700 to 899 are overwritten, and 100 zeros pushed in at the front drop the stale
    // last 100.
    if (have < borrowed) {
      sync_buffer_->OverwriteAt(*algorithm_buffer_, have, size - borrowed);
      sync_buffer_->PushFrontZeros(borrowed - have);
      algorithm_buffer_->Clear();
    } else {
      // The first part replaces the borrowed samples; the rest stays in the algorithm buffer for
      // PlayoutStepLocked to append.
      sync_buffer_->OverwriteAt(*algorithm_buffer_, borrowed, size - borrowed);
      algorithm_buffer_->PopFront(borrowed);
    }
  }
  expand_->Reset();
}

void QuorAudioJitterBuffer::DoPreemptiveExpand(int length) {
  const size_t future = sync_buffer_->FutureLength();
  const size_t borrowed = BorrowForTimeStretch(&length);
  // Borrowed samples beyond the unread ones have been played already and must not be stretched
  // again: 800 borrowed with 500 unread leaves 300 old ones.
  const size_t old_borrowed = borrowed > future ? borrowed - future : 0;
  size_t added = 0;
  switch (preemptive_expand_->Process(decoded_buffer_.data(),
                                      static_cast<size_t>(length), old_borrowed,
                                      algorithm_buffer_.get(), &added)) {
    case mav_webrtc::TimeStretch::kSuccess:
      last_mode_ = mav_webrtc::kModePreemptiveExpandSuccess;
      break;
    case mav_webrtc::TimeStretch::kSuccessLowEnergy:
      last_mode_ = mav_webrtc::kModePreemptiveExpandLowEnergy;
      break;
    case mav_webrtc::TimeStretch::kNoStretch:
    case mav_webrtc::TimeStretch::kError:
      last_mode_ = mav_webrtc::kModePreemptiveExpandFail;
      break;
  }
  if (borrowed > 0) {
    // Lengthening normally returns at least what was borrowed; the minimum covers a shorter
    // result.
    const size_t n = std::min(borrowed, algorithm_buffer_->Size());
    sync_buffer_->OverwriteAt(*algorithm_buffer_, n,
                              sync_buffer_->Size() - borrowed);
    algorithm_buffer_->PopFront(n);
  }
  expand_->Reset();
}

// Takes no lock, so a pull running at the same time may leave the fields belonging to different
// packets.
AudioJitterBuffer::SyncInfo QuorAudioJitterBuffer::GetSyncInfo() const {
  SyncInfo info;
  info.playing_timestamp_ms = playing_timestamp_ms_;
  info.received_timestamp_ms = received_timestamp_ms_;
  info.cache_ms = cache_ms_;
  info.packet_tag = playing_index_;
  return info;
}

// Reports the period since the previous call and then clears the counters. Pending log lines are
// taken under the lock and written without it, then the lock is taken again for the figures.
AudioJitterBuffer::Stats QuorAudioJitterBuffer::GetStats() {
  int begin_lines = 0, end_lines = 0;
  DecoderNotes notes;
  {
    mav_base::AutoLock hold(lock_);
    begin_lines = std::exchange(pending_begin_lines_, 0);
    end_lines = std::exchange(pending_end_lines_, 0);
    notes = TakeDecoderNotesLocked(false, true);
  }
  DeliverBlockEvents(begin_lines, end_lines, false, true);
  DeliverDecoderNotes(notes);
  Stats s;
  mav_base::AutoLock hold(lock_);
  const int64_t now = NowMs();
  s.target_cache_ms = tuning_.min_cache_ms;
  s.input_sample_rate = input_sample_rate_;
  s.input_channels = channels_;
  s.output_sample_rate = playout_rate_;
  s.output_channels = channels_;
  s.cache_ms = static_cast<int32_t>(cache_ms_.load());
  mav_base::AutoLock hold_stats(stats_lock_);
  s.received_packet_count = counters_.received;
  const int32_t pulls = counters_.pulls;
  // The cache is sampled once per completed pull: 100, 200 and 300 ms give an average of 200.
  s.avg_cache_ms = pulls > 0 ? counters_.cache_sum / pulls : 0;
  s.discard_count = counters_.discarded;
  s.speed_change_count = counters_.non_normal;
  for (int i = 0; i < 9; ++i)
    s.block_interval_counts[i] = counters_.buckets[i];
  s.block_count = counters_.blocks;
  // Stall time below the threshold, or without an earlier call to measure from, is not reported.
  // Stalls of 600 ms within 10000 ms give 6 percent.
  if (last_stats_ms_ != 0 &&
      counters_.block_total_ms >= tuning_.block_threshold_ms) {
    s.block_duration_ms = counters_.block_total_ms;
    const int64_t elapsed = now - last_stats_ms_;
    s.block_percent =
        elapsed > 0
            ? static_cast<int32_t>(static_cast<int64_t>(s.block_duration_ms) *
                                   100 / elapsed)
            : 0;
  }
  last_stats_ms_ = now;
  s.max_block_ms = counters_.max_block_ms;
  s.decode_fail_count = counters_.decode_failures;
  const mav_base::Optional<uint32_t> bitrate = bitrate_.Rate(now);
  s.audio_bitrate = bitrate.has_value() ? static_cast<int32_t>(*bitrate) : 0;
  counters_.Clear();
  return s;
}

// Drops the decoder, so a new configuration packet is needed before sound is decoded again. Queued
// packets remain until the next insertion flushes them, and events not yet delivered are
// discarded.
void QuorAudioJitterBuffer::Reset() {
  mav_base::AutoLock hold(lock_);
  LOG(INFO) << ToString() << "Reset";
  RestartLocked();
  decoder_.reset();
  pending_begin_calls_ = pending_end_calls_ = 0;
  pending_begin_lines_ = pending_end_lines_ = 0;
  notes_ = DecoderNotes();
  log_gate_.Reset();
}

void QuorAudioJitterBuffer::OnAudioDecoderCreateFailed(
    audio::AudioCodecFormat format) {
  LOG(ERROR) << ToString() << "Create audio decoder failed. format:" << format;
}

// The decoder calls this under the buffer's lock (a switch may come in a
// pull): noted, written and passed on once the lock is released.
void QuorAudioJitterBuffer::OnAudioDecoderTypeChanged(
    audio::AudioCodecType from,
    audio::AudioCodecType to) {
  // Keeps the oldest undelivered starting type, so two changes before delivery are reported as
  // one, from the first type to the last.
  if (!notes_.type_line && !notes_.type_call)
    notes_.type_from = from;
  notes_.type_to = to;
  notes_.type_line = true;
  notes_.type_call = true;
}

// The value in force after the floors and remote configuration, which may differ from what
// SetCacheParams was given.
int32_t QuorAudioJitterBuffer::min_cache_ms() const {
  mav_base::AutoLock hold(lock_);
  return tuning_.min_cache_ms;
}

int32_t QuorAudioJitterBuffer::max_cache_ms() const {
  mav_base::AutoLock hold(lock_);
  return tuning_.max_cache_ms;
}

int QuorAudioJitterBuffer::playout_sample_rate() const {
  mav_base::AutoLock hold(lock_);
  return playout_rate_;
}

// Counts encoded packets still queued; sound already decoded into the sync buffer is not included.
size_t QuorAudioJitterBuffer::packet_count() const {
  mav_base::AutoLock hold(lock_);
  return packet_buffer_->NumPackets();
}

}  // namespace live
}  // namespace mavel
