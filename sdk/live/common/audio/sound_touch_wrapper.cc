/*
 * Changes the tempo of 16-bit interleaved PCM without changing its pitch. WritePcmData turns the
 * input into floats and queues them in the processor, ReadPcmData takes finished samples out and
 * turns them back. Both use the same scratch array, so a write and a read must not overlap. A new
 * rate acts through the processor's tempo setting, with pitch and playback rate left at neutral.
 */
#include "sdk/live/common/audio/sound_touch_wrapper.h"

#include <math.h>

#include <algorithm>

#include <SoundTouch.h>

static_assert(sizeof(soundtouch::SAMPLETYPE) == sizeof(float),
              "the wrapper converts 16-bit PCM to float samples");

namespace mavel {
namespace live {

SoundTouchWrapper::SoundTouchWrapper(int sample_rate, int channels)
    : sample_rate_(sample_rate),
      channels_(channels),
      processor_(std::make_unique<soundtouch::SoundTouch>()) {
  processor_->setSampleRate(static_cast<unsigned>(sample_rate));
  processor_->setChannels(static_cast<unsigned>(channels));
  processor_->setTempo(1.0);
  processor_->setPitchSemiTones(0);
  processor_->setRateChange(0);
  processor_->setSetting(SETTING_SEQUENCE_MS, 40);
  processor_->setSetting(SETTING_SEEKWINDOW_MS, 16);
  processor_->setSetting(SETTING_OVERLAP_MS, 8);
  processor_->setSetting(SETTING_USE_QUICKSEEK, 1);
}

SoundTouchWrapper::~SoundTouchWrapper() = default;

void SoundTouchWrapper::SetSpeedRate(float rate) {
  if (rate < 0.5f || rate > 2.0f || fabsf(rate - speed_rate_) <= 0.001f)
    return;
  // The processor takes a change in percent: 1.1 becomes about 10, 0.5 becomes -50.
  processor_->setTempoChange((rate - 1.0f) * 100.0f);
  speed_rate_ = rate;
}

size_t SoundTouchWrapper::WritePcmData(const uint8_t* data, size_t size) {
  const size_t frame_bytes = static_cast<size_t>(channels_) * 2;
  // Division drops a trailing partial frame: 10 bytes of stereo are two frames, and the last 2
  // bytes are not queued although the result is still 10.
  const size_t frames = size / frame_bytes;
  if (frames == 0)
    return size;
  const size_t count = frames * static_cast<size_t>(channels_);
  if (scratch_.size() < count)
    scratch_.resize(count);
  const int16_t* in = reinterpret_cast<const int16_t*>(data);
  for (size_t i = 0; i < count; ++i)
    scratch_[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
  processor_->putSamples(scratch_.data(), static_cast<unsigned>(frames));
  return size;
}

size_t SoundTouchWrapper::ReadPcmData(uint8_t* buffer, size_t size) {
  const size_t frame_bytes = static_cast<size_t>(channels_) * 2;
  const size_t wanted = size / frame_bytes;
  if (scratch_.size() < wanted * static_cast<size_t>(channels_))
    scratch_.resize(wanted * static_cast<size_t>(channels_));
  int16_t* out = reinterpret_cast<int16_t*>(buffer);
  size_t got = 0;
  while (got < wanted) {
    // One call may hand over fewer frames than asked, so the loop runs until the request is met or
    // nothing is ready. Each batch is converted before the next one overwrites the scratch array.
    const unsigned n = processor_->receiveSamples(
        scratch_.data(), static_cast<unsigned>(wanted - got));
    if (n == 0)
      break;
    const size_t count = static_cast<size_t>(n) * channels_;
    int16_t* dst = out + got * static_cast<size_t>(channels_);
    // Clamped and truncated: a plain loop the compiler vectorises (a
    // rounding call per sample cost a tenth of the pull).
    for (size_t i = 0; i < count; ++i) {
      // Full scale 1.0 scales to 32768, one more than int16_t holds, and converting an
      // out-of-range float is undefined.
      const float v = std::clamp(scratch_[i] * 32768.0f, -32768.0f, 32767.0f);
      dst[i] = static_cast<int16_t>(v);
    }
    got += n;
  }
  return got * frame_bytes;
}

size_t SoundTouchWrapper::ReadyFrames() const {
  return processor_->numSamples();
}

}  // namespace live
}  // namespace mavel
