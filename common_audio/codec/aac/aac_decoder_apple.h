// AACDecoderApple: the AAC decoder of the remote audio jitter buffers, on
// the platform's audio converter. A configuration packet (an
// AudioSpecificConfig) starts it, or restarts it when profile, sample rate
// or channels change; access units before the first configuration give
// nothing. Output is 16-bit PCM at the output rate and channels set (48000
// Hz mono until set).
//
// No locks: its owner uses it on one sequence at a time.
#ifndef COMMON_AUDIO_CODEC_AAC_AAC_DECODER_APPLE_H_
#define COMMON_AUDIO_CODEC_AAC_AAC_DECODER_APPLE_H_

#include <memory>

#include "common_audio/codec/aac/zyc_hw_aac_core_decoder.h"
#include "common_audio/codec/audio_decoder.h"

namespace mavel {
namespace audio {

class AACDecoderApple : public AudioDecoderInterface {
 public:
  // The largest access unit taken.
  static constexpr size_t kMaxPayloadBytes = 40960;

  AACDecoderApple();
  AACDecoderApple(const AACDecoderApple&) = delete;
  AACDecoderApple& operator=(const AACDecoderApple&) = delete;
  ~AACDecoderApple() override;

  // AudioDecoderInterface:
  AudioCodecType GetCodecType() const override {
    return kAudioCodecTypeHardware;
  }
  // A change after the start rebuilds the converter and recomputes the
  // frame length in samples.
  void SetOutputSampleRate(int rate) override;
  void SetOutputChannels(int channels) override;
  // False for a configuration packet (it gives no audio) and for anything
  // that does not decode.
  bool Decode(const AudioPacket& in, AudioPacket* out) override;
  int GetInputSampleRate() const override { return in_sample_rate_; }
  int GetInputChannels() const override { return in_channels_; }
  int GetOutputSampleRate() const override { return out_sample_rate_; }
  int GetOutputChannels() const override { return out_channels_; }
  int GetInFrameLenInSamples() const override { return frame_len_samples_; }
  int GetCacheSizeInMs() const override { return 0; }

  bool initialized() const { return initialized_; }
  bool has_converter() const { return decoder_ && decoder_->HasConverter(); }

 private:
  void HandleConfig(const AudioPacket& in);
  void Start(int profile, int sample_rate, int channels);
  void RebuildConverter();
  void ComputeFrameLength();

  bool initialized_ = false;
  int in_sample_rate_ = 48000;
  int in_channels_ = 1;
  int out_sample_rate_ = 48000;
  int out_channels_ = 1;
  int frames_per_unit_ = 1024;
  int frame_len_samples_ = 1024;
  std::unique_ptr<ZyCHWAACCoreDecoder> decoder_;
  int profile_ = 0;
  int sample_rate_ = 0;
  int channels_ = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_AAC_AAC_DECODER_APPLE_H_
