// The encoders the local audio side encodes through, and the factory that
// makes one for a codec format. A created encoder is owned by its caller and
// used by one owner at a time (the room's default audio encoder calls it
// under its own lock).
#ifndef COMMON_AUDIO_CODEC_AUDIO_ENCODER_H_
#define COMMON_AUDIO_CODEC_AUDIO_ENCODER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "base/optional.h"
#include "mavel_base/core/audio_codec_format.h"
#include "mavel_base/core/audio_encode_params.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/audio_packet.h"

namespace mavel {
namespace audio {

// Who carries out a codec: the platform (hardware) or the engine itself.
enum AudioCodecType : int32_t {
  kAudioCodecTypeHardware = 1,
  kAudioCodecTypeSoftware = 2,
};

class AudioEncoderInterface {
 public:
  virtual ~AudioEncoderInterface() = default;

  // False when the encoder cannot run with `params`; it then produces
  // nothing until a later Init succeeds.
  virtual bool Init(const AudioEncodeParams& params) = 0;
  virtual AudioEncodeParams GetEncodeParams() const = 0;
  virtual void SetBitrate(int bps) = 0;
  virtual void SetFrameLength(int ms) = 0;
  // PCM bytes of one input frame at the current frame length.
  virtual size_t GetFrameLengthInBytes() const = 0;
  virtual AudioCodecType GetCodecType() const = 0;
  // One 20 ms block of 16-bit PCM in; an encoded frame or packet out, or
  // nothing (refused input, or a frame that is not complete yet).
  virtual mav_base::Optional<AudioFrame> Encode(const AudioFrame& frame) = 0;
  virtual mav_base::Optional<AudioPacket> Encode(const AudioPacket& packet) = 0;
  virtual void Reset() = 0;
};

class AudioEncoderFactory {
 public:
  virtual ~AudioEncoderFactory() = default;
  // Null for a format this factory has no encoder for.
  virtual std::unique_ptr<AudioEncoderInterface> CreateEncoder(
      AudioCodecFormat format) = 0;
  // Null unless `type` is 1 or 2 and the factory has an encoder of that
  // type for `format`.
  virtual std::unique_ptr<AudioEncoderInterface> CreateEncoder(
      AudioCodecFormat format,
      AudioCodecType type) = 0;
};

// AAC-LC for formats 2 and 10 (the platform's converter), Opus for format
// 11 (software).
class DefaultAudioEncoderFactory : public AudioEncoderFactory {
 public:
  std::unique_ptr<AudioEncoderInterface> CreateEncoder(
      AudioCodecFormat format) override;
  std::unique_ptr<AudioEncoderInterface> CreateEncoder(
      AudioCodecFormat format,
      AudioCodecType type) override;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_AUDIO_ENCODER_H_
