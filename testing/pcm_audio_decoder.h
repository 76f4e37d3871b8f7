// PcmAudioDecoderFactory: a decoder factory for tests and tools whose
// "decoder" takes the payload as 16-bit interleaved PCM, so that a jitter
// buffer's output can be compared sample by sample with what was sent. It
// answers every codec format. Header only; used on one thread at a time.
#ifndef TESTING_PCM_AUDIO_DECODER_H_
#define TESTING_PCM_AUDIO_DECODER_H_

#include <memory>

#include "vexa/audio/decoder/audio_decoder.h"

namespace mav_testing {

class PcmAudioDecoder : public mavel::audio::AudioDecoderInterface {
 public:
  bool Decode(const mavel::audio::AudioPacket& in,
              mavel::audio::AudioPacket* out) override {
    if (in.payload.empty() || in.payload.size() % 2 != 0 ||
        in.metadata.channels < 1)
      return false;
    channels_ = in.metadata.channels;
    out->CopyDescription(in);
    out->metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
    out->payload.SetData(in.payload.cdata(), in.payload.size());
    return true;
  }
  int GetOutputChannels() const override { return channels_; }

 private:
  int channels_ = 1;
};

class PcmAudioDecoderFactory : public mavel::audio::AudioDecoderFactory {
 public:
  std::unique_ptr<mavel::audio::AudioDecoderInterface> CreateAudioDecoder(
      mavel::audio::AudioCodecFormat) override {
    return std::make_unique<PcmAudioDecoder>();
  }
};

}  // namespace mav_testing

#endif  // TESTING_PCM_AUDIO_DECODER_H_
