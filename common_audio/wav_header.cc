#include "common_audio/wav_header.h"

#include <string.h>

#include <limits>

namespace mavel {
namespace audio {

namespace {

constexpr size_t kBytesPerSample = 2;  // kInt16 is the only format

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool CheckWavParameters(size_t num_channels,
                        int sample_rate,
                        WavFormat format,
                        size_t num_samples) {
  if (format != WavFormat::kInt16)
    return false;
  if (num_channels == 0 || num_channels > std::numeric_limits<uint16_t>::max())
    return false;
  if (sample_rate <= 0)
    return false;
  const uint64_t byte_rate =
      static_cast<uint64_t>(sample_rate) * num_channels * kBytesPerSample;
  if (byte_rate > std::numeric_limits<uint32_t>::max())
    return false;
  // The RIFF size (data bytes + 36) must fit in 32 bits.
  const uint64_t max_samples =
      (static_cast<uint64_t>(std::numeric_limits<uint32_t>::max()) + 1 - 37) /
      kBytesPerSample;
  if (num_samples > max_samples)
    return false;
  return num_samples % num_channels == 0;
}

bool WriteWavHeader(uint8_t* buf,
                    size_t num_channels,
                    int sample_rate,
                    WavFormat format,
                    size_t num_samples) {
  if (!CheckWavParameters(num_channels, sample_rate, format, num_samples))
    return false;
  const uint32_t data_bytes =
      static_cast<uint32_t>(num_samples * kBytesPerSample);
  const uint16_t channels = static_cast<uint16_t>(num_channels);
  const uint32_t rate = static_cast<uint32_t>(sample_rate);
  memcpy(buf, "RIFF", 4);
  PutLe32(buf + 4, data_bytes + 36);
  memcpy(buf + 8, "WAVE", 4);
  memcpy(buf + 12, "fmt ", 4);
  PutLe32(buf + 16, 16);
  PutLe16(buf + 20, 1);  // PCM
  PutLe16(buf + 22, channels);
  PutLe32(buf + 24, rate);
  PutLe32(buf + 28, static_cast<uint32_t>(rate * channels * kBytesPerSample));
  PutLe16(buf + 32, static_cast<uint16_t>(channels * kBytesPerSample));
  PutLe16(buf + 34, 16);
  memcpy(buf + 36, "data", 4);
  PutLe32(buf + 40, data_bytes);
  return true;
}

}  // namespace audio
}  // namespace mavel
