/*
 * Pulls decoded audio from the client for the mixer and returns it at the mixer's rate with the
 * volume applied. An audible pull goes through spectrum, spatial effect, rate conversion, volume,
 * peak and then the app callback; a muted one skips the effect and the volume but still reaches
 * the callback. Pulls raise an atomic peak, which a level read takes and zeroes.
 */
#include "audio/remote_audio_track.h"

#include <algorithm>

#include "common_audio/base/energy_calculator.h"

namespace mavel {
namespace audio {

namespace {
// The converter kind of remote tracks: SILK.
constexpr int kResamplerKind = 1;
}  // namespace

RemoteAudioTrack::RemoteAudioTrack(
    Client* client,
    const std::string& id,
    AudioSpatialEffectorInterface* spatial_effector)
    : client_(client),
      id_(id),
      spatial_effector_(spatial_effector),
      callback_holder_(id) {}

RemoteAudioTrack::~RemoteAudioTrack() = default;

AudioMixer::Source::AudioFrameInfo RemoteAudioTrack::GetAudioFrameWithInfo(
    int sample_rate,
    int frame_length_ms,
    AudioFrame* frame) {
  bool client_muted = false;
  const int result =
      client_->GetAudioFrame(frame_length_ms, frame, &client_muted);
  // An empty frame counts as a failure even when the result is not negative. The callback gets
  // nothing on this path, and the zeroed peak drops the level at once.
  if (result < 0 || frame->GetSize() == 0) {
    peak_ = 0;
    return AudioFrameInfo::kError;
  }

  // Runs before the mute check, so the spectrum keeps following a muted track.
  spectrum_.Calculate(frame);

  if (muted_ || client_muted) {
    peak_ = 0;
    if (frame->GetSampleRate() != sample_rate && !Resample(sample_rate, frame))
      return AudioFrameInfo::kError;
    callback_holder_.ForwardAudioFrameToProcess(frame);
    return AudioFrameInfo::kMuted;
  }

  if (spatial_effector_ && spatial_effector_->IsSpatializerEnabled())
    spatial_effector_->Process(id_, frame, frame->GetSampleRate());
  if (frame->GetSampleRate() != sample_rate && !Resample(sample_rate, frame)) {
    peak_ = 0;
    return AudioFrameInfo::kError;
  }
  volume_.Process(frame);
  const int volume = volume_.GetVolume();
  int16_t energy = 0;
  if (volume != 0) {
    // With energy 30000, volume 50 gives 15000, while volume 150 gives 45000, which is stored as
    // 32767.
    const float scaled = static_cast<float>(frame->GetEnergy()) *
                         static_cast<float>(volume) / 100.0f;
    // Above volume 100 a loud frame goes past 16 bits: it is full scale,
    // not a wrapped negative value.
    energy = static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
  }
  RaisePeak(energy);
  frame->SetEnergy(energy);
  callback_holder_.ForwardAudioFrameToProcess(frame);
  return AudioFrameInfo::kNormal;
}

std::string RemoteAudioTrack::Id() const {
  return id_;
}

void RemoteAudioTrack::Mute(bool mute) {
  muted_ = mute;
}

int RemoteAudioTrack::GetAudioTrackType() const {
  return kRemoteTrack;
}

void RemoteAudioTrack::SetVolume(unsigned volume) {
  // The cap is applied while the value is still unsigned: 4000000000 becomes kMaxVolume, where
  // casting first would give a negative int.
  volume_.SetVolume(static_cast<int>(
      std::min<unsigned>(volume, VolumeController::kMaxVolume)));
}

unsigned RemoteAudioTrack::GetVolume() const {
  return static_cast<unsigned>(volume_.GetVolume());
}

int RemoteAudioTrack::GetVolumeLevel() {
  return EnergyToLevel(peak_.exchange(0));
}

void RemoteAudioTrack::EnableAudioSpectrumCalculate(bool enable) {
  spectrum_.EnableCalculate(enable);
}

std::vector<float> RemoteAudioTrack::GetAudioSpectrumData() {
  const std::span<const float> data = spectrum_.GetAudioSpectrumData();
  return std::vector<float>(data.begin(), data.end());
}

void RemoteAudioTrack::SetRemoteStreamDataCallback(
    RemoteAudioStreamDataCallback* callback) {
  callback_holder_.SetDataCallback(callback);
}

void RemoteAudioTrack::SetRemoteStreamDataCallbackFormat(
    const DataCallbackFormat& format) {
  callback_holder_.SetDataCallbackFormat(format);
}

void RemoteAudioTrack::RaisePeak(int16_t energy) {
  // A level read between the load and the store must not be undone.
  int16_t peak = peak_.load();
  // A failed exchange reloads peak. Example: 500 is loaded for energy 800, a reader takes it and
  // leaves 0, the exchange fails, and the retry compares 800 with 0 and stores it.
  while (energy > peak && !peak_.compare_exchange_weak(peak, energy)) {
  }
}

bool RemoteAudioTrack::Resample(int sample_rate, AudioFrame* frame) {
  const int channels = frame->GetChannels();
  if (sample_rate <= 0 || frame->GetSampleRate() <= 0 || channels <= 0)
    return false;
  resample_frame_.EnsureCapacity(static_cast<size_t>(channels) *
                                 static_cast<size_t>(sample_rate / 50) * 2);
  if (!resampler_)
    resampler_ = AudioResampleInterface::Create(kResamplerKind);
  if (!resampler_)
    return false;
  // Set for each frame, as the decoded rate or channel count may differ from the last one. It has
  // to read the source rate before SetSampleRate below overwrites it.
  resampler_->Config(frame->GetSampleRate(), channels, sample_rate, channels);
  resampler_->Resample(frame, &resample_frame_);
  frame->SetSampleRate(sample_rate);
  frame->SetData(resample_frame_.GetData(), resample_frame_.GetSize());
  resample_frame_.Clear();
  return true;
}

}  // namespace audio
}  // namespace mavel
