// The decoders the remote audio jitter buffers decode through, and the
// factory that makes one per stream from the packet's codec format. A
// decoder is owned by its jitter buffer and used under that buffer's lock.
#ifndef VEXA_AUDIO_DECODER_AUDIO_DECODER_H_
#define VEXA_AUDIO_DECODER_AUDIO_DECODER_H_

#include <memory>

#include "mavel_base/core/audio_codec_format.h"
#include "mavel_base/core/audio_packet.h"

namespace mavel {
namespace audio {

class AudioDecoderInterface {
 public:
  virtual ~AudioDecoderInterface() = default;

  // Decodes `in`'s payload into 16-bit interleaved PCM in `out`'s payload;
  // `out` takes `in`'s description with the PCM codec format. False when
  // the payload does not decode.
  virtual bool Decode(const AudioPacket& in, AudioPacket* out) = 0;
  virtual int GetOutputChannels() const = 0;
};

class AudioDecoderFactory {
 public:
  virtual ~AudioDecoderFactory() = default;
  // Null for a format this factory has no decoder for.
  virtual std::unique_ptr<AudioDecoderInterface> CreateAudioDecoder(
      AudioCodecFormat format) = 0;
};

// Opus for format 11. AAC (format 10) has no decoder on this platform yet.
class DefaultAudioDecoderFactory : public AudioDecoderFactory {
 public:
  std::unique_ptr<AudioDecoderInterface> CreateAudioDecoder(
      AudioCodecFormat format) override;
};

}  // namespace audio
}  // namespace mavel

#endif  // VEXA_AUDIO_DECODER_AUDIO_DECODER_H_
