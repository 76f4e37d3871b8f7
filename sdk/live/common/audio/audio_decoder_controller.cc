#include "sdk/live/common/audio/audio_decoder_controller.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "base/logging.h"
#include "sdk/live/common/audio/live_audio_config.h"

namespace mavel {
namespace live {

namespace {
constexpr int32_t kMaxFailures = 5;
constexpr int32_t kSuccessesToForgetHeaders = 10;
constexpr int kBusyCheckIntervalMs = 2000;
constexpr size_t kPlayThreadCostSamples = 5;
// One sample this high is enough.
constexpr int32_t kPlayThreadCostAlarmMs = 1999;

std::string HexOf(const uint8_t* bytes, size_t size) {
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    char two[3];
    snprintf(two, sizeof(two), "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

bool SameBytes(const audio::AudioPacket& a, const audio::AudioPacket& b) {
  return a.payload.size() == b.payload.size() &&
         (a.payload.size() == 0 ||
          memcmp(a.payload.cdata(), b.payload.cdata(), a.payload.size()) == 0);
}

}  // namespace

std::string AudioCodecTypeText(audio::AudioCodecType type) {
  switch (type) {
    case audio::kAudioCodecTypeHardware:
      return "Hardware";
    case audio::kAudioCodecTypeSoftware:
      return "Software";
  }
  return "Unknown:" + std::to_string(static_cast<int>(type));
}

AudioDecoderController::AudioDecoderController(Client* client,
                                               audio::AudioCodecFormat format,
                                               audio::AudioCodecType type,
                                               const LiveAudioEnvironment& env)
    : client_(client),
      env_(env),
      play_thread_cost_threshold_(ReadPlayThreadCostThreshold(env.config)),
      busy_check_gate_(kBusyCheckIntervalMs, env.clock) {
  decoder_ = env_.decoder_factory->CreateAudioDecoder(format, type);
  if (!decoder_)
    decoder_ = env_.decoder_factory->CreateAudioDecoder(format);
  if (!decoder_) {
    if (client_)
      client_->OnAudioDecoderCreateFailed(format);
    return;
  }
  format_ = format;
  if (client_) {
    client_->OnAudioDecoderTypeChanged(static_cast<audio::AudioCodecType>(0),
                                       decoder_->GetCodecType());
  }
}

AudioDecoderController::~AudioDecoderController() = default;

bool AudioDecoderController::Decode(const audio::AudioPacket& in,
                                    audio::AudioPacket* out) {
  if (!decoder_ || in.payload.size() == 0)
    return false;
  const bool ok = decoder_->Decode(in, out);
  if (in.payload_kind == audio::kAudioPayloadKindAacConfig) {
    CacheHeader(in);
  } else {
    UpdateDecodeState(ok);
    CheckRestart();
  }
  return ok;
}

void AudioDecoderController::CacheHeader(const audio::AudioPacket& header) {
  for (const AacHeaderInfo& h : headers_) {
    if (SameBytes(h.header, header))
      return;
  }
  AacHeaderInfo info;
  info.header = header;
  // A private copy: the demuxer's buffer may be reused.
  info.header.payload =
      CopyOnWriteBuffer(header.payload.cdata(), header.payload.size());
  headers_.push_back(std::move(info));
  if (headers_.size() > kMaxHeaders)
    headers_.pop_front();
}

void AudioDecoderController::UpdateDecodeState(bool success) {
  if (success) {
    ++success_count_;
  } else {
    // No line here: decoding runs in the pull; the buffers note failures
    // and log them off the playout thread.
    success_count_ = 0;
    ++fail_count_;
  }
  if (success_count_ >= kSuccessesToForgetHeaders) {
    MarkHeadersUnused();
    fail_count_ = 0;
  }
}

void AudioDecoderController::CheckRestart() {
  if (fail_count_ >= kMaxFailures) {
    if (!ReinitializeWithNextHeader()) {
      SwitchToSoftware(kReasonDecodeFailures);
      MarkHeadersUnused();
    }
    fail_count_ = 0;
  }
  if (busy_check_gate_.ShouldGo() && IsPlayThreadBusy())
    SwitchToSoftware(kReasonPlayThreadBusy);
}

bool AudioDecoderController::ReinitializeWithNextHeader() {
  if (!decoder_ || headers_.size() < 2)
    return false;
  for (AacHeaderInfo& h : headers_) {
    if (h.used)
      continue;
    ++notes_.reinits;
    notes_.header_size =
        std::min(h.header.payload.size(), Notes::kHeaderBytes);
    if (notes_.header_size > 0)
      memcpy(notes_.header, h.header.payload.cdata(), notes_.header_size);
    audio::AudioPacket scratch;
    decoder_->Decode(h.header, &scratch);
    h.used = true;
    return true;
  }
  return false;
}

void AudioDecoderController::SwitchToSoftware(DecoderTypeChangedReason reason) {
  if (!decoder_ || headers_.empty())
    return;
  std::unique_ptr<audio::AudioDecoderInterface> soft =
      env_.decoder_factory->CreateAudioDecoder(format_,
                                               audio::kAudioCodecTypeSoftware);
  if (!soft) {
    notes_.software_failed = true;
    notes_.format = format_;
    return;
  }
  soft->SetOutputSampleRate(decoder_->GetOutputSampleRate());
  soft->SetOutputChannels(decoder_->GetOutputChannels());
  audio::AudioPacket scratch;
  soft->Decode(headers_.back().header, &scratch);
  if (client_)
    client_->OnAudioDecoderTypeChanged(decoder_->GetCodecType(),
                                       soft->GetCodecType());
  LiveEventReporter::Send(kLiveReportEventAudioSoftwareFallback, reason,
                          env_.config);
  decoder_ = std::move(soft);
  last_switch_reason_ = reason;
  MarkHeadersUnused();
}

bool AudioDecoderController::IsPlayThreadBusy() {
  if (play_thread_cost_threshold_ <= 0)
    return false;
  const std::optional<int> cost =
      env_.device ? env_.device->GetPlayThreadCostMs() : std::nullopt;
  // Without a device there is no sample to judge by.
  if (!cost.has_value())
    return false;
  play_thread_costs_.push_back(*cost);
  while (play_thread_costs_.size() > kPlayThreadCostSamples)
    play_thread_costs_.pop_front();
  if (*cost > kPlayThreadCostAlarmMs)
    return true;
  if (play_thread_costs_.size() < kPlayThreadCostSamples)
    return false;
  return std::all_of(
      play_thread_costs_.begin(), play_thread_costs_.end(),
      [this](int32_t c) { return c >= play_thread_cost_threshold_; });
}

AudioDecoderController::Notes AudioDecoderController::TakeNotes() {
  const Notes taken = notes_;
  notes_ = Notes();
  return taken;
}

// static
void AudioDecoderController::LogNotes(const Notes& notes,
                                      const std::string& prefix) {
  if (notes.reinits > 0) {
    LOG(WARNING) << prefix << "reinitialize decoder with header: "
                 << HexOf(notes.header, notes.header_size);
  }
  if (notes.software_failed) {
    LOG(WARNING) << prefix
                 << "create software audio decoder failed. format:"
                 << notes.format;
  }
}

void AudioDecoderController::MarkHeadersUnused() {
  for (AacHeaderInfo& h : headers_)
    h.used = false;
}

audio::AudioCodecType AudioDecoderController::GetCodecType() const {
  return decoder_ ? decoder_->GetCodecType()
                  : static_cast<audio::AudioCodecType>(0);
}
int AudioDecoderController::GetInputSampleRate() const {
  return decoder_ ? decoder_->GetInputSampleRate() : 0;
}
int AudioDecoderController::GetInputChannels() const {
  return decoder_ ? decoder_->GetInputChannels() : 0;
}
int AudioDecoderController::GetOutputSampleRate() const {
  return decoder_ ? decoder_->GetOutputSampleRate() : 0;
}
int AudioDecoderController::GetOutputChannels() const {
  return decoder_ ? decoder_->GetOutputChannels() : 0;
}
int AudioDecoderController::GetInFrameLenInSamples() const {
  return decoder_ ? decoder_->GetInFrameLenInSamples() : 0;
}
int AudioDecoderController::GetCacheSizeInMs() const {
  return decoder_ ? decoder_->GetCacheSizeInMs() : 0;
}
void AudioDecoderController::SetOutputSampleRate(int rate) {
  if (decoder_)
    decoder_->SetOutputSampleRate(rate);
}
void AudioDecoderController::SetOutputChannels(int channels) {
  if (decoder_)
    decoder_->SetOutputChannels(channels);
}

}  // namespace live
}  // namespace mavel
