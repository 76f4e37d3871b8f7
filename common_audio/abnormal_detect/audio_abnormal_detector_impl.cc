#include "common_audio/abnormal_detect/audio_abnormal_detector_impl.h"

#include <string.h>

namespace mavel {
namespace audio {

namespace {

constexpr size_t kRingBytes = 16384;
// Chunks of 20 ms: a report every 2 s.
constexpr uint64_t kChunksPerReport = 100;
// More channels than any capture device gives are not taken as a format;
// the chunk buffer is sized from it.
constexpr int kMaxChannels = 8;

int16_t LoadSample(const uint8_t* p, size_t index) {
  int16_t v;
  memcpy(&v, p + index * 2, 2);
  return v;
}

}  // namespace

std::unique_ptr<AudioAbnormalDetectorInterface>
AudioAbnormalDetectorInterface::Create(bool long_silence,
                                       bool magnitude_overload,
                                       bool sample_lost) {
  return std::make_unique<AudioAbnormalDetectorImpl>(
      long_silence, magnitude_overload, sample_lost);
}

AudioAbnormalDetectorImpl::AudioAbnormalDetectorImpl(bool long_silence,
                                                     bool magnitude_overload,
                                                     bool sample_lost)
    : wave_(waveaudiodetect::WaveAudioAbnormalDetect::Create()),
      long_silence_(long_silence),
      magnitude_overload_(magnitude_overload),
      sample_lost_(sample_lost) {}

AudioAbnormalDetectorImpl::~AudioAbnormalDetectorImpl() = default;

void AudioAbnormalDetectorImpl::Process(uint8_t* data,
                                        int bytes,
                                        int sample_rate,
                                        int channels) {
  if (!enabled_.load(std::memory_order_relaxed) || !data || bytes <= 0)
    return;
  if (sample_rate != sample_rate_ || channels != channels_) {
    sample_rate_ = sample_rate;
    channels_ = channels;
    ready_ = false;
    // Bytes of the old format must not start a chunk of the new one.
    if (ring_)
      ring_->Clear();
    if (channels < 1 || channels > kMaxChannels)
      return;
    chunk_frames_ = static_cast<size_t>(sample_rate > 0 ? sample_rate : 0) / 50;
    wave_->UnInit();
    ready_ = wave_->Init(sample_rate, long_silence_, magnitude_overload_,
                         sample_lost_) == 0;
    if (!ready_)
      return;
    chunk_.assign(2 * static_cast<size_t>(channels) * chunk_frames_, 0);
    left_.assign(chunk_frames_, 0);
    right_.assign(channels == 2 ? chunk_frames_ : 0, 0);
  }
  if (!ready_)
    return;
  const size_t chunk_bytes = chunk_.size();
  if (static_cast<size_t>(bytes) == chunk_bytes &&
      (!ring_ || ring_->Size() == 0)) {
    AnalyseChunk(data);
    return;
  }
  if (!ring_)
    ring_ = std::make_unique<RingBuffer>(kRingBytes);
  ring_->Write(data, bytes);
  while (ring_->Size() >= chunk_bytes) {
    ring_->Read(chunk_.data(), static_cast<int32_t>(chunk_bytes));
    AnalyseChunk(chunk_.data());
  }
}

void AudioAbnormalDetectorImpl::AnalyseChunk(const uint8_t* chunk) {
  const int bytes = static_cast<int>(chunk_frames_ * 2);
  if (channels_ == 2) {
    for (size_t i = 0; i < chunk_frames_; ++i) {
      left_[i] = LoadSample(chunk, 2 * i);
      right_[i] = LoadSample(chunk, 2 * i + 1);
    }
    wave_->Process(left_.data(), right_.data(), bytes);
  } else if (channels_ == 1) {
    memcpy(left_.data(), chunk, chunk_frames_ * 2);
    wave_->Process(left_.data(), nullptr, bytes);
  }
  if (++chunks_ % kChunksPerReport != 0)
    return;
  detection_count_.fetch_add(1);
  uint32_t state = 0;
  if (wave_->GetLongSilentStatus()) {
    long_silent_count_.fetch_add(1);
    state |= kLongSilent;
  }
  if (wave_->GetMagnitudeOverloadStatus()) {
    overload_count_.fetch_add(1);
    state |= kMagnitudeOverload;
  }
  if (wave_->GetSamplelostStatus()) {
    sample_lost_count_.fetch_add(1);
    state |= kSampleLost;
  }
  state_.store(state);
}

int AudioAbnormalDetectorImpl::SetWorkMode(int mode) {
  if (mode != 0 && mode != 1)
    return -1;
  wave_->SetWorkMode(mode);
  return 0;
}

void AudioAbnormalDetectorImpl::EnableAudioAbnormalDetection(bool enable) {
  enabled_.store(enable);
}

uint32_t AudioAbnormalDetectorImpl::GetCaptureDetectionCnt() const {
  return detection_count_.load();
}

uint32_t AudioAbnormalDetectorImpl::GetCaptureLongSilentCnt() const {
  return long_silent_count_.load();
}

uint32_t AudioAbnormalDetectorImpl::GetCaptureMagnitudeOverloadCnt() const {
  return overload_count_.load();
}

uint32_t AudioAbnormalDetectorImpl::GetCaptureSampleLostCnt() const {
  return sample_lost_count_.load();
}

uint32_t AudioAbnormalDetectorImpl::GetCurrentCaptureDetectionState() const {
  return state_.load();
}

}  // namespace audio
}  // namespace mavel
