// DefaultAudioEncoder: the audio source of a local audio channel that has
// no outside one. It wraps the Opus encoder of the given factory and keeps
// the parameters of the last Init so that it can answer for them.
//
// Any thread: every call takes the one lock, so the audio thread that
// encodes and the channel's thread that changes bitrate or frame length
// never use the encoder at once. Without an encoder (a factory that has no
// Opus), Init returns false and the encoder calls do nothing.
#ifndef VEXA_AUDIO_DEFAULT_AUDIO_ENCODER_H_
#define VEXA_AUDIO_DEFAULT_AUDIO_ENCODER_H_

#include <memory>

#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "common_audio/codec/audio_encoder.h"
#include "mavel_base/core/audio_encode_params.h"
#include "mavel_base/core/audio_packet.h"
#include "vexa/audio/audio_source_interface.h"

namespace vexa {

class DefaultAudioEncoder : public AudioSourceInterface {
 public:
  // Asks `factory` for an Opus encoder; the factory itself is not kept.
  explicit DefaultAudioEncoder(
      std::unique_ptr<mavel::audio::AudioEncoderFactory> factory);
  DefaultAudioEncoder(const DefaultAudioEncoder&) = delete;
  DefaultAudioEncoder& operator=(const DefaultAudioEncoder&) = delete;
  ~DefaultAudioEncoder() override;

  // AudioSourceInterface:
  // The parameters of the last Init (also a failed one); bitrate and
  // frame-length changes do not show here.
  mavel::audio::AudioEncodeParams GetEncodeParams() const override;
  void SetEncodeBitrate(int bps) override;
  void SetFrameLength(int ms) override;
  // No statistics are kept: always an empty record.
  AudioSourceStats GetStats() const override;

  bool Init(const mavel::audio::AudioEncodeParams& params);
  void Reset();
  // Nothing when the encoder refused the block or its frame is not complete.
  mav_base::Optional<mavel::audio::AudioPacket> Encode(
      std::unique_ptr<mavel::audio::AudioPacket> packet);

 private:
  mutable mav_base::Lock lock_;
  std::unique_ptr<mavel::audio::AudioEncoderInterface> encoder_;
  mavel::audio::AudioEncodeParams params_;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_DEFAULT_AUDIO_ENCODER_H_
