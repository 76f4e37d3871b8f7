// AACEncoderApple: the AAC-LC encoder of the encoder factory, on the
// platform's audio converter. Each Encode takes exactly one AAC frame of
// PCM (GetFrameLengthInBytes() bytes: 1024 frames); the caller accumulates
// PCM to that size. The first Encode after Init gives nothing (the
// converter looks one frame ahead); each later one gives the packet of the
// frame before.
//
// No locks: one owner uses it at a time.
#ifndef COMMON_AUDIO_CODEC_AAC_AAC_ENCODER_APPLE_H_
#define COMMON_AUDIO_CODEC_AAC_AAC_ENCODER_APPLE_H_

#include <memory>

#include "common_audio/codec/aac/aac_encoder_apple_impl.h"
#include "common_audio/codec/audio_encoder.h"

namespace mavel {
namespace audio {

class AACEncoderApple : public AudioEncoderInterface {
 public:
  AACEncoderApple();
  AACEncoderApple(const AACEncoderApple&) = delete;
  AACEncoderApple& operator=(const AACEncoderApple&) = delete;
  ~AACEncoderApple() override;

  // AudioEncoderInterface:
  bool Init(const AudioEncodeParams& params) override;
  AudioEncodeParams GetEncodeParams() const override { return params_; }
  void SetBitrate(int bps) override;
  // AAC frames are always 1024 frames long.
  void SetFrameLength(int) override {}
  size_t GetFrameLengthInBytes() const override;
  AudioCodecType GetCodecType() const override {
    return kAudioCodecTypeHardware;
  }
  mav_base::Optional<AudioFrame> Encode(const AudioFrame& frame) override;
  mav_base::Optional<AudioPacket> Encode(const AudioPacket& packet) override;
  void Reset() override;

 private:
  AudioEncodeParams params_;
  std::unique_ptr<AACEncoderAppleImpl> impl_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_AAC_AAC_ENCODER_APPLE_H_
