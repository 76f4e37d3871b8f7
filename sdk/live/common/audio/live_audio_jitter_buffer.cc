#include "sdk/live/common/audio/live_audio_jitter_buffer.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/time/tick_clock.h"
#include "common_audio/base/audio_util.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "sdk/live/common/audio/audio_jitter_buffer_controller_impl.h"
#include "sdk/live/common/audio/sound_touch_wrapper.h"

namespace mavel {
namespace live {

namespace {

// Every packet counts as one AAC frame.
constexpr int64_t kSamplesPerPacket = 1024;
constexpr int32_t kForceLoadingBlockThresholdMs = 50;
constexpr float kRateWithoutController = 1.02f;
constexpr int kLogGateMs = 5000;
// Stereo examined before deciding on inversion.
constexpr int32_t kInversionCheckMs = 2000;
constexpr float kNegativeCorrelation = -0.80001f;
constexpr int32_t kMaxPlayoutBufferMs = 5000;

constexpr int kValidSampleRates[] = {96000, 88200, 64000, 48000, 44100,
                                     32000, 24000, 22050, 16000, 12000,
                                     11025, 8000,  7350};

bool IsValidSampleRate(int rate) {
  return std::find(std::begin(kValidSampleRates), std::end(kValidSampleRates),
                   rate) != std::end(kValidSampleRates);
}

// Below 60, 200, 500, 1000, 2000, 5000, 10000, 20000 ms, or more.
int StallBucket(int64_t ms) {
  constexpr int64_t kLimits[] = {60, 200, 500, 1000, 2000, 5000, 10000, 20000};
  int i = 0;
  while (i < 8 && ms >= kLimits[i])
    ++i;
  return i;
}

void AtomicMax(std::atomic<int32_t>* value, int32_t candidate) {
  int32_t old = value->load();
  while (old < candidate && !value->compare_exchange_weak(old, candidate)) {
  }
}

// Bytes of `ms` of 16-bit PCM; 0 for a format that makes no sense.
int64_t PcmBytes(int64_t rate, int64_t channels, int64_t ms) {
  if (rate <= 0 || channels <= 0 || ms <= 0)
    return 0;
  return rate * channels * ms * 2 / 1000;
}

std::string Float3(float value) {
  char text[32];
  snprintf(text, sizeof(text), "%.3g", value);
  return text;
}

}  // namespace

void LiveAudioJitterBuffer::Counters::Clear() {
  received = 0;
  cache_samples = 0;
  cache_sum = 0;
  discarded = 0;
  speed_changes = 0;
  for (auto& b : buckets)
    b = 0;
  blocks = 0;
  block_total_ms = 0;
  max_block_ms = 0;
  decode_failures = 0;
}

LiveAudioJitterBuffer::LiveAudioJitterBuffer(AudioJitterBuffer::Client* client,
                                             const LiveAudioEnvironment& env)
    : client_(client),
      env_(env.Resolved()),
      discard_log_gate_(kLogGateMs, env_.clock),
      spare_log_gate_(kLogGateMs, env_.clock),
      bitrate_(1000, 8) {
  resampler_ = audio::AudioResampleInterface::Create(2);
  mav_base::AutoLock hold(lock_);
  CreateControllerLocked();
  ApplyRemoteConfigLocked();
  HandParamsLocked();
}

LiveAudioJitterBuffer::~LiveAudioJitterBuffer() {
  mav_base::AutoLock hold(lock_);
  DestroyControllerLocked();
}

int64_t LiveAudioJitterBuffer::NowMs() const {
  return env_.clock->NowMs();
}

int32_t LiveAudioJitterBuffer::CacheMsLocked() const {
  return static_cast<int32_t>(static_cast<int64_t>(packets_.size()) *
                              kSamplesPerPacket * 1000 / input_sample_rate_);
}

void LiveAudioJitterBuffer::ApplyRemoteConfigLocked() {
  ApplyNormalBufferConfig(env_.config, &tuning_);
}

void LiveAudioJitterBuffer::CreateControllerLocked() {
  controller_factory_ = factory_;
  if (factory_) {
    controller_ = factory_->CreateController();
  } else {
    controller_ = new AudioJitterBufferControllerImpl(env_.clock);
  }
  if (!controller_) {
    LOG(ERROR) << ToString()
               << "create audio jitter buffer controller error: retrun null";
    return;
  }
  HandParamsLocked();
}

void LiveAudioJitterBuffer::DestroyControllerLocked() {
  if (!controller_)
    return;
  if (controller_factory_)
    controller_factory_->DestroyController(controller_);
  else
    delete controller_;
  controller_ = nullptr;
}

void LiveAudioJitterBuffer::HandParamsLocked() {
  if (!controller_)
    return;
  AudioJitterBufferControllerParams params;
  params.force_loading = force_loading_;
  params.target_cache_ms = target_cache_ms_;
  params.min_cache_ms = tuning_.min_cache_ms;
  params.max_cache_ms = tuning_.max_cache_ms;
  params.block_threshold_ms = tuning_.block_threshold_ms;
  controller_->SetParams(params);
  controller_->SetFastSpeedRate(tuning_.fast_speed_rate);
  controller_->SetNormalSpeedRate(tuning_.normal_speed_rate);
  controller_->SetJitterCycle(static_cast<unsigned>(jitter_cycle_ms_));
}

void LiveAudioJitterBuffer::SetCacheParams(const CacheParams& params) {
  mav_base::AutoLock hold(lock_);
  if (!(params.min_cache_ms > 0 && params.min_cache_ms <= params.max_cache_ms &&
        params.max_cache_ms > 0)) {
    LOG(WARNING) << ToString()
                 << "Ignore invalid JitterBuffer cache setting min: "
                 << params.min_cache_ms << " max: " << params.max_cache_ms;
    return;
  }
  force_loading_ = params.force_loading;
  tuning_.min_cache_ms = std::max(params.min_cache_ms, 100);
  tuning_.max_cache_ms = std::max(params.max_cache_ms, 100);
  ApplyRemoteConfigLocked();
  target_cache_ms_ =
      std::min(std::max(params.target_cache_ms, tuning_.min_cache_ms),
               tuning_.max_cache_ms);
  HandParamsLocked();
  LOG(INFO) << ToString() << "SetCacheParams min: " << tuning_.min_cache_ms
            << " max: " << tuning_.max_cache_ms
            << " target: " << target_cache_ms_
            << " force_loading: " << force_loading_;
}

void LiveAudioJitterBuffer::SetDecoderType(audio::AudioCodecType type) {
  mav_base::AutoLock hold(lock_);
  decoder_type_ = type;
}

void LiveAudioJitterBuffer::SetControllerFactory(
    AudioJitterBufferControllerFactoryInterface* factory) {
  mav_base::AutoLock hold(lock_);
  DestroyControllerLocked();
  factory_ = factory;
  CreateControllerLocked();
}

void LiveAudioJitterBuffer::PutPacket(
    std::unique_ptr<audio::AudioPacket> packet) {
  if (!packet || packet->payload.size() == 0)
    return;
  PullNotes notes;
  bool type_changed = false;
  audio::AudioCodecType type_to{};
  {
    mav_base::AutoLock hold(lock_);
    if (packet->payload_kind == audio::kAudioPayloadKindAacConfig) {
      LOG(INFO) << ToString()
                << "Recv aac header, profile: " << packet->metadata.profile
                << " smaple_rate:" << packet->metadata.sample_rate
                << " channels:" << packet->metadata.channels;
    }
    ++counters_.received;
    received_timestamp_ms_ = packet->timestamp;
    PrepareDecodingLocked(*packet);
    packets_.push_back(std::move(packet));
    if (controller_) {
      const int rate = input_sample_rate_ > 0 ? input_sample_rate_ : 48000;
      controller_->NotifyRecvData(
          static_cast<int>(kSamplesPerPacket * 1000 / rate));
    }
    DiscardRuleLocked(NowMs());
    SampleCacheLocked();
    notes = TakeNotesLocked();
    type_changed = std::exchange(events_.type_changed, false);
    type_to = events_.type_to;
  }
  LogNotes(notes);
  if (type_changed && client_)
    client_->OnDecoderTypeChanged(type_to);
}

void LiveAudioJitterBuffer::PrepareDecodingLocked(
    const audio::AudioPacket& packet) {
  if (!decoder_) {
    decoder_ = std::make_unique<AudioDecoderController>(
        this, packet.metadata.codec_format, decoder_type_, env_);
    decoder_->SetStreamId(stream_id());
    decoder_->SetOutputSampleRate(kPlayoutSampleRate);
    decoder_->SetOutputChannels(kPlayoutChannels);
    LOG(INFO) << ToString() << "create audio decoder, codec_format: "
              << packet.metadata.codec_format
              << " codec_type: " << decoder_type_
              << " playout_sample_rate: " << kPlayoutSampleRate
              << " playout_channels: " << kPlayoutChannels;
  }
  if (!tempo_ && !spare_tempo_) {
    const int out_rate = decoder_->GetOutputSampleRate();
    const int out_channels = decoder_->GetOutputChannels();
    if (out_rate > 0 && out_channels > 0)
      spare_tempo_ = std::make_unique<SoundTouchWrapper>(out_rate, out_channels);
  }
}

LiveAudioJitterBuffer::PullNotes LiveAudioJitterBuffer::TakeNotesLocked() {
  PullNotes notes = notes_;
  notes_ = PullNotes();
  if (decoder_)
    notes.decoder = decoder_->TakeNotes();
  return notes;
}

void LiveAudioJitterBuffer::LogNotes(const PullNotes& notes) const {
  if (notes.block_begins > 0)
    LOG(INFO) << ToString() << "block begin";
  if (notes.block_end_ms >= 0)
    LOG(INFO) << ToString() << "block end, block duaration:" << notes.block_end_ms;
  if (notes.speed_changes > 0) {
    LOG(INFO) << ToString() << (notes.rate > 1.0f ? "start speed" : "stop speed")
              << ", new rate: " << Float3(notes.rate)
              << ", current rate: " << Float3(notes.previous_rate)
              << " cache: " << notes.speed_cache_ms;
  }
  if (notes.invalid_channels >= 0)
    LOG(ERROR) << ToString() << "invalid channels: " << notes.invalid_channels;
  if (notes.invalid_rate >= 0)
    LOG(ERROR) << ToString() << "sample rate is invalid: " << notes.invalid_rate;
  if (notes.rate_to != 0) {
    LOG(INFO) << ToString() << "sample rate was changed, old: "
              << notes.rate_from << " new: " << notes.rate_to;
  }
  if (notes.channels_to != 0) {
    LOG(INFO) << ToString() << "channels was changed, old: "
              << notes.channels_from << " new: " << notes.channels_to;
  }
  if (notes.type_changed) {
    LOG(INFO) << ToString() << " Audio decoder type change from "
              << AudioCodecTypeText(notes.type_from) << " to "
              << AudioCodecTypeText(notes.type_to);
  }
  if (notes.decoder.reinits > 0 || notes.decoder.software_failed)
    AudioDecoderController::LogNotes(notes.decoder, ToString());
  if (notes.decode_failures > 0) {
    if (notes.failed_without_config) {
      LOG(WARNING) << ToString()
                   << "decode audio packet failed, because not receive aac "
                      "header.";
    } else {
      LOG(WARNING) << ToString() << "decode audio packet failed.";
    }
  }
}

void LiveAudioJitterBuffer::DiscardRuleLocked(int64_t now) {
  if (last_get_frame_ms_ != 0 &&
      now > last_get_frame_ms_ + tuning_.max_consume_interval_ms) {
    DiscardOneLocked();
    if (discard_log_gate_.ShouldGo()) {
      LOG(WARNING) << ToString()
                   << "need discard one audio packet, long time data not "
                      "consumed, "
                   << now - last_get_frame_ms_ << " ms not call GetFrame()";
    }
  }
  const int32_t cache = CacheMsLocked();
  if (cache > kMaxCacheLimitMs) {
    const int64_t packet_ms = kSamplesPerPacket * 1000 / input_sample_rate_;
    const int64_t count =
        packet_ms > 0 ? (cache - tuning_.max_cache_ms) / packet_ms : 0;
    for (int64_t i = 0; i < count; ++i) {
      if (!DiscardOneLocked())
        break;
    }
    LOG(WARNING) << ToString() << "audio cache " << cache << " ms exceed "
                 << kMaxCacheLimitMs << " ms, discard packets: " << count
                 << " cur_cache: " << CacheMsLocked() << " ms.";
  }
}

bool LiveAudioJitterBuffer::DiscardOneLocked() {
  auto it = std::find_if(packets_.begin(), packets_.end(), [](const auto& p) {
    return p->payload_kind != audio::kAudioPayloadKindAacConfig;
  });
  if (it == packets_.end()) {
    // Only configurations left: the newest one must stay to start the
    // decoder.
    if (packets_.size() < 2)
      return false;
    it = packets_.begin();
    LOG(WARNING) << ToString() << "Drop one aac header.";
  }
  playing_timestamp_ms_ = (*it)->timestamp;
  packets_.erase(it);
  ++counters_.discarded;
  return true;
}

void LiveAudioJitterBuffer::SampleCacheLocked() {
  const int32_t cache = CacheMsLocked();
  cache_ms_ = static_cast<uint32_t>(cache);
  ++counters_.cache_samples;
  counters_.cache_sum += cache;
}

int32_t LiveAudioJitterBuffer::GetFrame(audio::AudioPacket* out) {
  const int rate = out->metadata.sample_rate;
  const int channels = out->metadata.channels;
  const int frame_ms = out->metadata.frame_length_ms;
  if (frame_ms <= 0)
    return static_cast<int32_t>(PcmBytes(rate, channels, frame_ms));
  const int64_t want = PcmBytes(rate, channels, frame_ms);
  // A format the resampler cannot make gives nothing rather than noise.
  if (want <= 0 || channels > 8)
    return 0;

  PullEvents events;
  int32_t result = 0;
  {
    mav_base::AutoLock hold(lock_);
    result = GetFrameLocked(out);
    events = events_;
    events_ = PullEvents();
  }
  if (client_) {
    if (events.error)
      client_->OnAudioJitterBufferError(events.error_code);
    if (events.block_end)
      client_->OnBlockEnd();
    if (events.block_begin)
      client_->OnBlockBegin();
    if (events.type_changed)
      client_->OnDecoderTypeChanged(events.type_to);
  }
  return result;
}

int32_t LiveAudioJitterBuffer::GetFrameLocked(audio::AudioPacket* out) {
  const int rate = out->metadata.sample_rate;
  const int channels = out->metadata.channels;
  const int frame_ms = out->metadata.frame_length_ms;
  const int64_t want = PcmBytes(rate, channels, frame_ms);
  const int64_t now = NowMs();
  last_get_frame_ms_ = now;
  out->payload.SetSize(static_cast<size_t>(want));
  memset(out->payload.data(), 0, static_cast<size_t>(want));
  out->metadata.codec_format = audio::kAudioCodecFormatPCM;
  out->timestamp = playing_timestamp_ms_;
  out->receive_time = playing_receive_time_;

  if (waiting_first_data_ && packets_.empty()) {
    out->payload.SetSize(0);
    return 0;
  }
  if (NeedLoadingLocked(now)) {
    if (!waiting_first_data_ && short_read_begin_ms_ == 0)
      short_read_begin_ms_ = now;
    return static_cast<int32_t>(want);
  }

  size_t asked = 0;
  size_t got = 0;
  if (rate == kPlayoutSampleRate && channels == kPlayoutChannels) {
    asked = static_cast<size_t>(want);
    got = ReadPcmLocked(out->payload.data(), asked);
  } else {
    asked = static_cast<size_t>(
        PcmBytes(kPlayoutSampleRate, kPlayoutChannels, frame_ms));
    resample_in_.SetSize(asked);
    memset(resample_in_.GetMutableData(), 0, asked);
    resample_in_.SetTimestampInMs(playing_timestamp_ms_);
    resample_in_.SetSampleRate(kPlayoutSampleRate);
    resample_in_.SetChannels(kPlayoutChannels);
    got = ReadPcmLocked(resample_in_.GetMutableData(), asked);
    resampler_->Config(kPlayoutSampleRate, kPlayoutChannels, rate, channels);
    resampler_->Resample(&resample_in_, &resample_out_);
    const size_t n =
        std::min(static_cast<size_t>(want), resample_out_.GetSize());
    if (n > 0)
      memcpy(out->payload.data(), resample_out_.GetData(), n);
  }

  if (waiting_first_data_) {
    if (got > 0)
      waiting_first_data_ = false;
  } else if (got < asked) {
    if (short_read_begin_ms_ == 0)
      short_read_begin_ms_ = now;
  } else if (short_read_begin_ms_ != 0) {
    CloseShortReadLocked(now);
  }
  SampleCacheLocked();
  return static_cast<int32_t>(want);
}

bool LiveAudioJitterBuffer::NeedLoadingLocked(int64_t now) {
  const bool loading =
      controller_ &&
      controller_->NeedLoading(static_cast<unsigned>(CacheMsLocked()));
  if (loading) {
    if (block_state_ != 2) {
      ++notes_.block_begins;
      block_state_ = 2;
      events_.block_begin = true;
    }
    if (block_begin_ms_ == 0)
      block_begin_ms_ = now;
    return true;
  }
  if (block_state_ == 2) {
    notes_.block_end_ms = now - block_begin_ms_;
    events_.block_end = true;
  }
  block_state_ = 1;
  block_begin_ms_ = 0;
  return false;
}

void LiveAudioJitterBuffer::CloseShortReadLocked(int64_t now) {
  const int64_t d = now - short_read_begin_ms_;
  ++counters_.buckets[StallBucket(d)];
  const int64_t threshold = force_loading_ ? kForceLoadingBlockThresholdMs
                                           : tuning_.block_threshold_ms;
  if (d > threshold)
    ++counters_.blocks;
  const int32_t d32 = static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
  counters_.block_total_ms += d32;
  AtomicMax(&counters_.max_block_ms, d32);
  short_read_begin_ms_ = 0;
}

size_t LiveAudioJitterBuffer::ReadPcmLocked(uint8_t* buffer, size_t length) {
  size_t written = 0;
  while (true) {
    if (tempo_) {
      written += tempo_->ReadPcmData(buffer + written, length - written);
      if (written >= length)
        break;
    }
    if (packets_.empty())
      break;
    std::unique_ptr<audio::AudioPacket> packet = std::move(packets_.front());
    packets_.pop_front();
    playing_receive_time_ = packet->receive_time;
    uint32_t ts = packet->timestamp;
    const int64_t delay = (decoder_ ? decoder_->GetCacheSizeInMs() : 0) + 40;
    if (static_cast<int64_t>(ts) > delay)
      ts -= static_cast<uint32_t>(delay);
    playing_timestamp_ms_ = ts;

    bool is_config = false;
    if (!DecodeLocked(*packet, &is_config)) {
      // A configuration gives no audio; reading goes on after it.
      if (is_config)
        continue;
      break;
    }
    CheckFormatLocked();
    const int32_t cache = CacheMsLocked();
    const float rate = controller_
                           ? controller_->NotifyDecodedData(
                                 decoded_.payload.cdata<char>(),
                                 static_cast<unsigned>(decoded_.payload.size()),
                                 static_cast<unsigned>(cache))
                           : kRateWithoutController;
    if (tempo_ && fabsf(tempo_->GetSpeedRate() - rate) > 0.001f) {
      const float previous = tempo_->GetSpeedRate();
      tempo_->SetSpeedRate(rate);
      ++counters_.speed_changes;
      ++notes_.speed_changes;
      notes_.rate = rate;
      notes_.previous_rate = previous;
      notes_.speed_cache_ms = cache;
    }
    const size_t bytes = decoded_.payload.size();
    if (bytes == 0)
      continue;
    uint8_t* pcm = decoded_.payload.data();
    HandleInversionLocked(pcm, bytes);
    if (tempo_)
      tempo_->WritePcmData(pcm, bytes);
  }
  return written;
}

bool LiveAudioJitterBuffer::DecodeLocked(const audio::AudioPacket& packet,
                                         bool* is_config) {
  // Made by PutPacket before the packet was queued.
  if (!decoder_)
    return false;
  *is_config = packet.payload_kind == audio::kAudioPayloadKindAacConfig;
  if (*is_config)
    aac_header_received_ = true;
  decoded_.payload.SetSize(0);
  if (decoder_->Decode(packet, &decoded_)) {
    mav_base::AutoLock stats(stats_lock_);
    bitrate_.Update(packet.payload.size(), NowMs());
    return true;
  }
  if (*is_config)
    return false;
  ++counters_.decode_failures;
  const Error error =
      aac_header_received_ ? kErrorDecodeWithConfig : kErrorDecodeWithoutConfig;
  ++notes_.decode_failures;
  notes_.failed_without_config = !aac_header_received_;
  events_.error = true;
  events_.error_code = error;
  return false;
}

void LiveAudioJitterBuffer::CheckFormatLocked() {
  const int channels = decoder_->GetInputChannels();
  const int rate = decoder_->GetInputSampleRate();
  const bool channels_ok = channels == 1 || channels == 2;
  const bool rate_ok = IsValidSampleRate(rate);
  if (!channels_ok)
    notes_.invalid_channels = channels;
  if (!rate_ok)
    notes_.invalid_rate = rate;
  if (rate_ok && rate != input_sample_rate_) {
    if (notes_.rate_to == 0)
      notes_.rate_from = input_sample_rate_;
    notes_.rate_to = rate;
    input_sample_rate_ = rate;
  }
  if (channels_ok && channels != input_channels_) {
    if (notes_.channels_to == 0)
      notes_.channels_from = input_channels_;
    notes_.channels_to = channels;
    input_channels_ = channels;
  }
  if (channels_ok && rate_ok && !tempo_ && spare_tempo_ &&
      spare_tempo_->sample_rate() == decoder_->GetOutputSampleRate() &&
      spare_tempo_->channels() == decoder_->GetOutputChannels()) {
    tempo_ = std::move(spare_tempo_);
  }
  if (!channels_ok || !rate_ok) {
    // The player hears silence while packets keep being consumed.
    decoded_.payload.SetSize(0);
  }
}

void LiveAudioJitterBuffer::HandleInversionLocked(uint8_t* pcm, size_t bytes) {
  if (!tempo_ || tempo_->channels() != 2 || input_channels_ != 2)
    return;
  if (inverting_check_ms_ < kInversionCheckMs) {
    const float correlation =
        audio::util::ComputeChannelsCorrelation(pcm, bytes, 2);
    if (correlation < kNegativeCorrelation)
      ++negative_correlation_count_;
    ++total_correlation_count_;
    inverting_check_ms_ += static_cast<int32_t>(
        static_cast<int64_t>(bytes) / 2 / 2 * 1000 / tempo_->sample_rate());
  } else if (negative_correlation_count_ > 0) {
    if (static_cast<float>(negative_correlation_count_) /
                static_cast<float>(total_correlation_count_) -
            0.8f >
        0.00001f) {
      inverting_ = true;
      LOG(WARNING) << ToString() << "audio is inverting !!! "
                   << " total_correlation_count: " << total_correlation_count_
                   << " negative_correlation_count: "
                   << negative_correlation_count_;
    }
    negative_correlation_count_ = 0;
  }
  if (inverting_) {
    int16_t* samples = reinterpret_cast<int16_t*>(pcm);
    const size_t frames = bytes / 4;
    for (size_t i = 0; i < frames; ++i) {
      // -(-32768) does not fit; the nearest value does.
      samples[2 * i] = samples[2 * i] == INT16_MIN
                           ? INT16_MAX
                           : static_cast<int16_t>(-samples[2 * i]);
    }
  }
}

void LiveAudioJitterBuffer::SetBlockThreshold(unsigned /*ms*/) {}

void LiveAudioJitterBuffer::SetJitterCycle(unsigned ms) {
  mav_base::AutoLock hold(lock_);
  jitter_cycle_ms_ = static_cast<int32_t>(std::min<unsigned>(ms, INT32_MAX));
  if (controller_)
    controller_->SetJitterCycle(ms);
}

AudioJitterBuffer::SyncInfo LiveAudioJitterBuffer::GetSyncInfo() const {
  SyncInfo info;
  uint32_t playing = playing_timestamp_ms_;
  const std::optional<int> buffered = env_.device->GetPlayerBufferLengthMs();
  if (buffered.has_value() && *buffered >= 0 &&
      *buffered < kMaxPlayoutBufferMs &&
      playing > static_cast<uint32_t>(*buffered)) {
    playing -= static_cast<uint32_t>(*buffered);
  }
  info.playing_timestamp_ms = playing;
  info.received_timestamp_ms = received_timestamp_ms_;
  info.cache_ms = cache_ms_;
  info.packet_tag = 0;
  return info;
}

AudioJitterBuffer::Stats LiveAudioJitterBuffer::GetStats() {
  // Lines a stall left while no packet came.
  PullNotes notes;
  {
    mav_base::AutoLock hold(lock_);
    notes = TakeNotesLocked();
  }
  LogNotes(notes);
  Stats stats;
  mav_base::AutoLock hold(lock_);
  const int64_t now = NowMs();
  if (controller_) {
    int interval_length = 0;
    int end_length = 0;
    controller_->GetCustomIntervalStatistics(nullptr, &interval_length);
    controller_->GetCustomEndStatistics(nullptr, &end_length);
    const size_t longest =
        static_cast<size_t>(std::max(0, std::max(interval_length, end_length)));
    if (custom_text_.size() < longest)
      custom_text_.resize(longest, 0);
    if (!custom_text_.empty()) {
      const int64_t interval_ms =
          static_cast<int64_t>(Event4XReportChannel::GetReportInterval());
      if (now - last_custom_report_ms_ >= interval_ms) {
        int n = static_cast<int>(custom_text_.size());
        controller_->GetCustomIntervalStatistics(custom_text_.data(), &n);
        stats.custom_interval_statistics.assign(
            custom_text_.data(),
            static_cast<size_t>(std::clamp(n, 0, int(custom_text_.size()))));
        last_custom_report_ms_ = now;
      }
      int n = static_cast<int>(custom_text_.size());
      controller_->GetCustomEndStatistics(custom_text_.data(), &n);
      stats.custom_end_statistics.assign(
          custom_text_.data(),
          static_cast<size_t>(std::clamp(n, 0, int(custom_text_.size()))));
    }
    stats.target_cache_ms = controller_->GetParams().target_cache_ms;
  }
  stats.input_sample_rate = input_sample_rate_;
  stats.input_channels = input_channels_;
  stats.output_sample_rate = kPlayoutSampleRate;
  stats.output_channels = kPlayoutChannels;
  stats.cache_ms = CacheMsLocked();

  mav_base::AutoLock hold_stats(stats_lock_);
  stats.received_packet_count = counters_.received;
  const int32_t samples = counters_.cache_samples;
  stats.avg_cache_ms = samples > 0 ? counters_.cache_sum / samples : 0;
  stats.discard_count = counters_.discarded;
  stats.speed_change_count = counters_.speed_changes;
  for (int i = 0; i < 9; ++i)
    stats.block_interval_counts[i] = counters_.buckets[i];
  stats.block_count = counters_.blocks;
  if (last_stats_ms_ != 0) {
    stats.block_duration_ms = counters_.block_total_ms;
    const int64_t elapsed = now - last_stats_ms_;
    stats.block_percent =
        elapsed > 0 ? static_cast<int32_t>(
                          static_cast<int64_t>(counters_.block_total_ms) * 100 /
                          elapsed)
                    : 0;
  }
  last_stats_ms_ = now;
  stats.max_block_ms = counters_.max_block_ms;
  stats.decode_fail_count = counters_.decode_failures;
  const mav_base::Optional<uint32_t> bitrate = bitrate_.Rate(now);
  stats.audio_bitrate =
      bitrate.has_value() ? static_cast<int32_t>(*bitrate) : 0;
  counters_.Clear();
  return stats;
}

void LiveAudioJitterBuffer::Reset() {
  mav_base::AutoLock hold(lock_);
  LOG(INFO) << ToString() << "Reset";
  tempo_.reset();
  spare_tempo_.reset();
  notes_ = PullNotes();
  events_ = PullEvents();
  packets_.clear();
  playing_timestamp_ms_ = 0;
  received_timestamp_ms_ = 0;
  cache_ms_ = 0;
  playing_receive_time_ = mav_base::TimeTicks();
  block_state_ = 0;
  last_get_frame_ms_ = 0;
  short_read_begin_ms_ = 0;
  block_begin_ms_ = 0;
  waiting_first_data_ = true;
  DestroyControllerLocked();
  CreateControllerLocked();
  inverting_ = false;
  inverting_check_ms_ = 0;
  negative_correlation_count_ = 0;
  total_correlation_count_ = 0;
  discard_log_gate_.Reset();
  spare_log_gate_.Reset();
  {
    mav_base::AutoLock hold_stats(stats_lock_);
    counters_.Clear();
    bitrate_.Reset();
  }
  last_custom_report_ms_ = 0;
  last_stats_ms_ = 0;
}

void LiveAudioJitterBuffer::OnAudioDecoderCreateFailed(
    audio::AudioCodecFormat format) {
  LOG(ERROR) << ToString() << "Create audio decoder failed. format:" << format;
}

// The decoder calls this under the buffer's lock (a switch may come in a
// pull): the line waits for the next packet or statistics read, the
// client's call for the lock's release.
void LiveAudioJitterBuffer::OnAudioDecoderTypeChanged(
    audio::AudioCodecType from,
    audio::AudioCodecType to) {
  if (!notes_.type_changed)
    notes_.type_from = from;
  notes_.type_to = to;
  notes_.type_changed = true;
  events_.type_changed = true;
  events_.type_to = to;
}

AudioJitterBufferControllerParams LiveAudioJitterBuffer::GetControllerParams()
    const {
  mav_base::AutoLock hold(lock_);
  return controller_ ? controller_->GetParams()
                     : AudioJitterBufferControllerParams();
}

float LiveAudioJitterBuffer::GetCurrentSpeedRate() const {
  mav_base::AutoLock hold(lock_);
  return tempo_ ? tempo_->GetSpeedRate() : 1.0f;
}

bool LiveAudioJitterBuffer::IsInverting() const {
  mav_base::AutoLock hold(lock_);
  return inverting_;
}

size_t LiveAudioJitterBuffer::GetPacketCount() const {
  mav_base::AutoLock hold(lock_);
  return packets_.size();
}

int32_t LiveAudioJitterBuffer::GetCacheMs() const {
  mav_base::AutoLock hold(lock_);
  return CacheMsLocked();
}

}  // namespace live
}  // namespace mavel
