// Helpers of the audio encoder tests: 20 ms PCM blocks of a tone, a libopus
// decoder as the oracle of what was encoded, and a recorder of the base log
// lines printed while it lives.
#ifndef COMMON_AUDIO_CODEC_TEST_ENCODER_TEST_UTIL_H_
#define COMMON_AUDIO_CODEC_TEST_ENCODER_TEST_UTIL_H_

#include <opus.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "common_audio/neteq/test/test_signals.h"
#include "mavel_base/core/audio_packet.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace test {

// Block `index` of a continuous tone, interleaved over `channels`.
inline std::vector<int16_t> ToneBlock(int rate,
                                      int channels,
                                      int ms,
                                      int index,
                                      double hz = 440) {
  const size_t n = static_cast<size_t>(rate) * ms / 1000;
  const std::vector<int16_t> whole = mav_webrtc::test::Tone(
      hz, rate, n * static_cast<size_t>(index + 1), 8000);
  std::vector<int16_t> block;
  block.reserve(n * static_cast<size_t>(channels));
  for (size_t i = n * static_cast<size_t>(index); i < whole.size(); ++i)
    for (int c = 0; c < channels; ++c)
      block.push_back(whole[i]);
  return block;
}

// A PCM packet of `samples` described as `rate`, `channels`, `ms`.
inline std::unique_ptr<AudioPacket> PcmPacket(
    const std::vector<int16_t>& samples,
    int rate,
    int channels,
    int ms = 20) {
  auto packet = std::make_unique<AudioPacket>();
  packet->metadata.codec_format = kAudioCodecFormatPCM;
  packet->metadata.sample_rate = rate;
  packet->metadata.channels = channels;
  packet->metadata.frame_length_ms = ms;
  packet->payload.SetData(reinterpret_cast<const uint8_t*>(samples.data()),
                          samples.size() * sizeof(int16_t));
  return packet;
}

inline std::unique_ptr<AudioPacket> TonePacket(int rate,
                                               int channels,
                                               int index) {
  return PcmPacket(ToneBlock(rate, channels, 20, index), rate, channels);
}

// Decodes Opus packets in order with a fresh libopus decoder.
class OpusOracle {
 public:
  OpusOracle(int rate, int channels) : channels_(channels) {
    int error = OPUS_OK;
    decoder_ = opus_decoder_create(rate, channels, &error);
  }
  ~OpusOracle() {
    if (decoder_)
      opus_decoder_destroy(decoder_);
  }
  OpusOracle(const OpusOracle&) = delete;
  OpusOracle& operator=(const OpusOracle&) = delete;

  // Samples per channel of the packet, appended to `pcm`; -1 when it does
  // not decode.
  int Decode(const CopyOnWriteBuffer& payload) {
    std::vector<int16_t> out(5760 * static_cast<size_t>(channels_));
    const int n = opus_decode(decoder_, payload.cdata(),
                              static_cast<opus_int32>(payload.size()),
                              out.data(), 5760, 0);
    if (n > 0)
      pcm.insert(pcm.end(), out.begin(),
                 out.begin() + n * static_cast<ptrdiff_t>(channels_));
    return n > 0 ? n : -1;
  }

  // The first channel's frequency from its rising zero crossings, after
  // `skip` samples per channel of codec delay.
  double Hz(int rate, size_t skip) const {
    int crossings = 0;
    size_t first = 0, last = 0;
    const size_t frames = pcm.size() / static_cast<size_t>(channels_);
    for (size_t i = skip + 1; i < frames; ++i) {
      const int16_t a = pcm[(i - 1) * channels_];
      const int16_t b = pcm[i * channels_];
      if (a < 0 && b >= 0) {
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

  std::vector<int16_t> pcm;

 private:
  ::OpusDecoder* decoder_ = nullptr;
  const int channels_;
};

// Records the base log lines printed while it lives.
using ScopedLogLines = mav_testing::ScopedLogRecorder;

}  // namespace test
}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_TEST_ENCODER_TEST_UTIL_H_
