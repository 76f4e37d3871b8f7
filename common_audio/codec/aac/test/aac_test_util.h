// Helpers of the AAC codec tests: PCM of a tone in AAC-sized blocks, and
// AAC access units of it made by the AAC encoder.
#ifndef COMMON_AUDIO_CODEC_AAC_TEST_AAC_TEST_UTIL_H_
#define COMMON_AUDIO_CODEC_AAC_TEST_AAC_TEST_UTIL_H_

#include <math.h>
#include <stdint.h>

#include <vector>

#include "common_audio/codec/aac/aac_encoder_apple.h"
#include "mavel_base/core/audio_packet.h"

namespace mavel {
namespace audio {
namespace test {

// Frames [first, first + count) of a tone of `amplitude`, interleaved over
// `channels`; `silent_until` frames of silence come first.
inline std::vector<int16_t> AacTone(int rate,
                                    int channels,
                                    size_t first,
                                    size_t count,
                                    double hz = 1000,
                                    double amplitude = 8000,
                                    size_t silent_until = 0) {
  std::vector<int16_t> pcm;
  pcm.reserve(count * static_cast<size_t>(channels));
  for (size_t i = first; i < first + count; ++i) {
    const double v =
        i < silent_until ? 0 : amplitude * sin(2 * M_PI * hz * i / rate);
    for (int c = 0; c < channels; ++c)
      pcm.push_back(static_cast<int16_t>(lrint(v)));
  }
  return pcm;
}

// A PCM packet of one AAC frame.
inline AudioPacket AacPcmPacket(const std::vector<int16_t>& pcm,
                                int rate,
                                int channels) {
  AudioPacket packet;
  packet.metadata.codec_format = kAudioCodecFormatPCM;
  packet.metadata.sample_rate = rate;
  packet.metadata.channels = channels;
  packet.payload.SetData(reinterpret_cast<const uint8_t*>(pcm.data()),
                         pcm.size() * sizeof(int16_t));
  return packet;
}

// The access units of `blocks` AAC frames of the tone, as the engine
// receives them (format 10, coded audio).
inline std::vector<AudioPacket> AacUnits(int rate,
                                         int channels,
                                         int blocks,
                                         double hz = 1000) {
  AACEncoderApple encoder;
  AudioEncodeParams params;
  params.sample_rate = rate;
  params.num_channels = channels;
  params.bitrate_bps = 64000 * channels;
  std::vector<AudioPacket> units;
  if (!encoder.Init(params))
    return units;
  for (int b = 0; b < blocks; ++b) {
    const std::vector<int16_t> pcm =
        AacTone(rate, channels, static_cast<size_t>(b) * 1024, 1024, hz);
    mav_base::Optional<AudioPacket> unit =
        encoder.Encode(AacPcmPacket(pcm, rate, channels));
    if (unit)
      units.push_back(*unit);
  }
  return units;
}

inline AudioPacket AacConfigPacket(const std::vector<uint8_t>& bytes) {
  AudioPacket packet;
  packet.metadata.codec_format = kAudioCodecFormatAACAlt;
  packet.payload_kind = kAudioPayloadKindAacConfig;
  packet.payload.SetData(bytes.data(), bytes.size());
  return packet;
}

// The frequency of the first channel from its rising zero crossings.
inline double ZeroCrossingHz(const int16_t* pcm,
                             size_t frames,
                             int channels,
                             int rate) {
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = 1; i < frames; ++i) {
    if (pcm[(i - 1) * channels] < 0 && pcm[i * channels] >= 0) {
      if (crossings == 0)
        first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2)
    return 0;
  return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

}  // namespace test
}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_AAC_TEST_AAC_TEST_UTIL_H_
