// OpusAudioDecoder: decodes one Opus frame per packet with libopus. The
// decoder is made for the first packet's rate and channel count and made
// again when a packet brings another one. Used on one thread at a time.
#ifndef VEXA_AUDIO_DECODER_OPUS_AUDIO_DECODER_H_
#define VEXA_AUDIO_DECODER_OPUS_AUDIO_DECODER_H_

#include <stdint.h>

#include <vector>

#include "vexa/audio/decoder/audio_decoder.h"

struct OpusDecoder;

namespace mavel {
namespace audio {

class OpusAudioDecoder : public AudioDecoderInterface {
 public:
  OpusAudioDecoder();
  OpusAudioDecoder(const OpusAudioDecoder&) = delete;
  OpusAudioDecoder& operator=(const OpusAudioDecoder&) = delete;
  ~OpusAudioDecoder() override;

  // False when the payload fails to decode, or decodes to another length
  // than frame length x rate x channels.
  bool Decode(const AudioPacket& in, AudioPacket* out) override;
  int GetOutputChannels() const override { return channels_; }

 private:
  bool EnsureDecoder(int sample_rate, int channels);

  OpusDecoder* decoder_ = nullptr;
  int sample_rate_ = 0;
  int channels_ = 0;
  // 120 ms of stereo at 48 kHz, the longest Opus frame.
  std::vector<int16_t> pcm_;
};

}  // namespace audio
}  // namespace mavel

#endif  // VEXA_AUDIO_DECODER_OPUS_AUDIO_DECODER_H_
