// PcmAudioDecoderFactory: a decoder factory for tests and tools whose
// "decoder" takes the payload as 16-bit interleaved PCM, so that a jitter
// buffer's output can be compared sample by sample with what was sent. It
// answers every codec format. Header only; used on one thread at a time.
#ifndef TESTING_PCM_AUDIO_DECODER_H_
#define TESTING_PCM_AUDIO_DECODER_H_

#include <memory>

#include "common_audio/codec/audio_decoder.h"

namespace mav_testing {

class PcmAudioDecoder : public mavel::audio::AudioDecoderInterface {
 public:
  bool Decode(const mavel::audio::AudioPacket& in,
              mavel::audio::AudioPacket* out) override {
    if (in.payload.empty() || in.payload.size() % 2 != 0 ||
        in.metadata.channels < 1)
      return false;
    channels_ = in.metadata.channels;
    sample_rate_ = in.metadata.sample_rate;
    frame_samples_ = static_cast<int>(in.payload.size() / 2 /
                                      static_cast<size_t>(channels_));
    out->CopyDescription(in);
    out->metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
    out->payload.SetData(in.payload.cdata(), in.payload.size());
    return true;
  }
  mavel::audio::AudioCodecType GetCodecType() const override {
    return mavel::audio::kAudioCodecTypeSoftware;
  }
  void SetOutputSampleRate(int) override {}
  void SetOutputChannels(int) override {}
  int GetInputSampleRate() const override { return sample_rate_; }
  int GetInputChannels() const override { return channels_; }
  int GetOutputSampleRate() const override { return sample_rate_; }
  int GetOutputChannels() const override { return channels_; }
  int GetInFrameLenInSamples() const override { return frame_samples_; }
  int GetCacheSizeInMs() const override { return 0; }

 private:
  int channels_ = 1;
  int sample_rate_ = 48000;
  int frame_samples_ = 0;
};

class PcmAudioDecoderFactory : public mavel::audio::AudioDecoderFactory {
 public:
  std::unique_ptr<mavel::audio::AudioDecoderInterface> CreateAudioDecoder(
      mavel::audio::AudioCodecFormat) override {
    return std::make_unique<PcmAudioDecoder>();
  }
  std::unique_ptr<mavel::audio::AudioDecoderInterface> CreateAudioDecoder(
      mavel::audio::AudioCodecFormat,
      mavel::audio::AudioCodecType) override {
    return std::make_unique<PcmAudioDecoder>();
  }
};

}  // namespace mav_testing

#endif  // TESTING_PCM_AUDIO_DECODER_H_
