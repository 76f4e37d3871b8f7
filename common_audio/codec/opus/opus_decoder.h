// OpusDecoder: the engine's software audio decoder, on libopus through the
// decoder glue. Made for the first packet's sample rate and channel count
// and made again whenever a packet brings another pair; the output always
// has the packet's own format. A decode is delivered only when it holds
// exactly the frame length the packet announces (and at most 60 ms).
//
// No locks: its jitter buffer uses it on one thread at a time.
#ifndef COMMON_AUDIO_CODEC_OPUS_OPUS_DECODER_H_
#define COMMON_AUDIO_CODEC_OPUS_OPUS_DECODER_H_

#include <stdint.h>

#include <memory>

#include "common_audio/codec/audio_decoder.h"
#include "common_audio/codec/opus/opus_decoder_glue.h"

namespace mavel {
namespace audio {

class OpusDecoder : public AudioDecoderInterface {
 public:
  OpusDecoder();
  OpusDecoder(const OpusDecoder&) = delete;
  OpusDecoder& operator=(const OpusDecoder&) = delete;
  ~OpusDecoder() override;

  // AudioDecoderInterface:
  AudioCodecType GetCodecType() const override {
    return kAudioCodecTypeSoftware;
  }
  void SetOutputSampleRate(int) override {}
  void SetOutputChannels(int) override {}
  bool Decode(const AudioPacket& in, AudioPacket* out) override;
  int GetInputSampleRate() const override { return format_.sample_rate; }
  int GetInputChannels() const override { return format_.channels; }
  int GetOutputSampleRate() const override { return format_.sample_rate; }
  int GetOutputChannels() const override { return format_.channels; }
  int GetInFrameLenInSamples() const override { return frame_samples_; }
  int GetCacheSizeInMs() const override { return 0; }

 private:
  struct Format {
    int sample_rate = 0;
    int channels = 0;
    AudioCodecFormat codec_format = kAudioCodecFormatPCM;
    bool operator==(const Format& other) const {
      return sample_rate == other.sample_rate && channels == other.channels &&
             codec_format == other.codec_format;
    }
  };

  void Free();

  WebRtcOpusDecInst* instance_ = nullptr;
  Format format_;
  int frame_samples_ = 0;
  std::unique_ptr<int16_t[]> buffer_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_OPUS_OPUS_DECODER_H_
