/*
 * Holds the arithmetic and the acceptance rules that the callback classes share. A requested
 * format is first checked field by field, with zero let through as "not specified", and later
 * merged with the format read from a real frame to give the converter's target. The functions keep
 * no state, so they need no lock of their own.
 */
#include "common_audio/data_callback/pcm_format.h"

#include <algorithm>

namespace mavel {
namespace audio {

namespace {

// The longest callback: 80 ms at 192 kHz.
constexpr int kMaxCallbackMs = 80;
constexpr int kMaxSampleRate = 192000;
// The length every callback step must reach.
constexpr int kMinSamplesPerStepMs = 8;
constexpr int kMinSamplesCap = 256;
constexpr int kMaxSamplesFloor = 8192;
// The step the apps' lengths are checked with.
constexpr int kCallbackStepMs = 10;

}  // namespace

std::string DataCallbackFormatToString(const DataCallbackFormat& format) {
  return "sample_rate: " + std::to_string(format.sample_rate) +
         "|channels: " + std::to_string(format.channels) +
         "|num_samples: " + std::to_string(format.num_samples) +
         "|read_only: " + (format.read_only ? "True" : "False");
}

size_t PcmFormat::LengthInBytes() const {
  if (number_of_samples <= 0 || channels <= 0)
    return 0;
  // Two bytes per sample: 960 samples in 2 channels give 3840 bytes. The factors are widened
  // before multiplying so that the product is not computed in 32 bits.
  return static_cast<size_t>(number_of_samples) *
         static_cast<size_t>(channels) * 2;
}

float PcmFormat::LengthInMs() const {
  if (sample_rate <= 0)
    return 0.0f;
  return static_cast<float>(number_of_samples) * 1000.0f /
         static_cast<float>(sample_rate);
}

std::string PcmFormat::ToString() const {
  return "[sample_rate:" + std::to_string(sample_rate) +
         " channels:" + std::to_string(channels) +
         " num_samples:" + std::to_string(number_of_samples) + "]";
}

bool IsSupportedSampleRateForApp(int sample_rate) {
  return sample_rate == 16000 || sample_rate == 32000 || sample_rate == 44100 ||
         sample_rate == 48000;
}

bool IsSupportedSampleChannel(int channels) {
  return channels == 1 || channels == 2;
}

bool IsValidLengthInSample(int samples, int step_ms) {
  if (samples <= 0 || step_ms <= 0)
    return false;
  // Widened to 64 bits so that a large step cannot overflow the products below.
  const int64_t step = step_ms;
  const int64_t min_samples =
      std::min<int64_t>(kMinSamplesPerStepMs * step, kMinSamplesCap);
  // The division comes first on purpose, to count only whole steps within 80 ms: a 30 ms step fits
  // twice, giving 60 ms or 11520 samples. A 100 ms step fits no time, so the floor of 8192
  // applies, and the minimum is then capped at 256.
  const int64_t max_samples = std::max<int64_t>(
      (kMaxCallbackMs / step) * step * kMaxSampleRate / 1000, kMaxSamplesFloor);
  return samples >= min_samples && samples <= max_samples;
}

bool IsSupportedCallbackFormat(const DataCallbackFormat& format) {
  return (format.sample_rate == 0 ||
          IsSupportedSampleRateForApp(format.sample_rate)) &&
         (format.channels == 0 || IsSupportedSampleChannel(format.channels)) &&
         (format.num_samples == 0 ||
          IsValidLengthInSample(format.num_samples, kCallbackStepMs));
}

PcmFormat GetPcmFormat(const AudioFrame& frame) {
  PcmFormat format;
  format.sample_rate = frame.GetSampleRate();
  format.channels = frame.GetChannels();
  // The check keeps a zero channel count out of the division. The result is rounded down: 3842
  // bytes of stereo still give 960, so a caller that cares about a partial sample must compare
  // LengthInBytes with the frame's size.
  format.number_of_samples =
      format.channels > 0
          ? static_cast<int32_t>(frame.GetSize() / format.channels / 2)
          : 0;
  return format;
}

PcmFormat ConverterToPcmFormat(const DataCallbackFormat& format) {
  PcmFormat pcm;
  pcm.sample_rate = format.sample_rate;
  pcm.channels = format.channels;
  pcm.number_of_samples = format.num_samples;
  return pcm;
}

PcmFormat GetPcmFormat(const DataCallbackFormat& format,
                       const PcmFormat& source) {
  PcmFormat pcm;
  pcm.sample_rate =
      format.sample_rate ? format.sample_rate : source.sample_rate;
  pcm.channels = format.channels ? format.channels : source.channels;
  // The source's length is taken over as a count, not a duration: asking only for 16000 Hz from
  // 480 samples at 48000 Hz gives 480 samples at 16000 Hz, which is 30 ms instead of 10.
  pcm.number_of_samples =
      format.num_samples ? format.num_samples : source.number_of_samples;
  return pcm;
}

bool IsCallbackFormatEqual(const DataCallbackFormat& a,
                           const DataCallbackFormat& b) {
  // Zero fields are compared as zeros, so a format that leaves the rate open differs from one that
  // names the rate the source happens to have.
  return ConverterToPcmFormat(a) == ConverterToPcmFormat(b) &&
         a.read_only == b.read_only;
}

}  // namespace audio
}  // namespace mavel
