// The formats of the apps' audio data callbacks and of the PCM streams the
// engine converts for them: the callback format an app asks for, the PCM
// format (always 16-bit interleaved) of a stream, the rules of what an app
// may ask for, and the functions that combine the two. Plain values.
#ifndef COMMON_AUDIO_DATA_CALLBACK_PCM_FORMAT_H_
#define COMMON_AUDIO_DATA_CALLBACK_PCM_FORMAT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

// What an app asks of one data callback. A zero field means: as the
// source has it.
struct DataCallbackFormat {
  int32_t sample_rate = 0;
  int32_t channels = 0;
  // Samples per channel in one callback.
  int32_t num_samples = 0;
  bool read_only = true;

  bool operator==(const DataCallbackFormat& other) const {
    return sample_rate == other.sample_rate && channels == other.channels &&
           num_samples == other.num_samples && read_only == other.read_only;
  }
  bool operator!=(const DataCallbackFormat& other) const {
    return !(*this == other);
  }
};

// "sample_rate: R|channels: C|num_samples: N|read_only: True|False".
std::string DataCallbackFormatToString(const DataCallbackFormat& format);

// A block format of 16-bit interleaved PCM.
struct PcmFormat {
  int32_t sample_rate = 0;
  int32_t channels = 0;
  // Samples per channel.
  int32_t number_of_samples = 0;

  size_t LengthInBytes() const;
  // 0 without a sample rate.
  float LengthInMs() const;
  // "[sample_rate:R channels:C num_samples:N]".
  std::string ToString() const;

  bool operator==(const PcmFormat& other) const {
    return sample_rate == other.sample_rate && channels == other.channels &&
           number_of_samples == other.number_of_samples;
  }
  bool operator!=(const PcmFormat& other) const { return !(*this == other); }
};

// 16000, 32000, 44100 or 48000.
bool IsSupportedSampleRateForApp(int sample_rate);
// 1 or 2.
bool IsSupportedSampleChannel(int channels);
// Between min(8 x step, 256) and max((80 / step) x step x 192, 8192)
// samples: 80 to 15360 for 10 ms steps. False for a step that is not
// positive.
bool IsValidLengthInSample(int samples, int step_ms);
// Each non-zero field passes its rule (the length with 10 ms steps).
bool IsSupportedCallbackFormat(const DataCallbackFormat& format);

// The frame's rate, channels and samples per channel.
PcmFormat GetPcmFormat(const AudioFrame& frame);
// The callback format's three numbers as they are.
PcmFormat ConverterToPcmFormat(const DataCallbackFormat& format);
// The callback format with each zero field taken from `source`.
PcmFormat GetPcmFormat(const DataCallbackFormat& format,
                       const PcmFormat& source);
// Equal as PCM formats and in read_only.
bool IsCallbackFormatEqual(const DataCallbackFormat& a,
                           const DataCallbackFormat& b);

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_DATA_CALLBACK_PCM_FORMAT_H_
