// The decoders the remote audio jitter buffers decode through, and the
// factory that makes one per stream from the packet's codec format. A
// created decoder is owned by its caller (a jitter buffer) and used by one
// owner at a time; it holds no locks.
#ifndef COMMON_AUDIO_CODEC_AUDIO_DECODER_H_
#define COMMON_AUDIO_CODEC_AUDIO_DECODER_H_

#include <memory>

#include "common_audio/codec/audio_encoder.h"
#include "mavel_base/core/audio_codec_format.h"
#include "mavel_base/core/audio_packet.h"

namespace mavel {
namespace audio {

class AudioDecoderInterface {
 public:
  virtual ~AudioDecoderInterface() = default;

  virtual AudioCodecType GetCodecType() const = 0;
  // The PCM format asked of the decoder; a decoder that always gives the
  // stream's own format ignores them.
  virtual void SetOutputSampleRate(int rate) = 0;
  virtual void SetOutputChannels(int channels) = 0;
  // Decodes `in`'s payload into 16-bit interleaved PCM in `out`'s payload.
  // False when nothing was decoded: a refused or undecodable payload, or a
  // packet that carries no audio (a configuration).
  virtual bool Decode(const AudioPacket& in, AudioPacket* out) = 0;
  virtual int GetInputSampleRate() const = 0;
  virtual int GetInputChannels() const = 0;
  virtual int GetOutputSampleRate() const = 0;
  virtual int GetOutputChannels() const = 0;
  // Samples per channel of one decoded frame.
  virtual int GetInFrameLenInSamples() const = 0;
  virtual int GetCacheSizeInMs() const = 0;
};

class AudioDecoderFactory {
 public:
  virtual ~AudioDecoderFactory() = default;
  // Null for a format this factory has no decoder for.
  virtual std::unique_ptr<AudioDecoderInterface> CreateAudioDecoder(
      AudioCodecFormat format) = 0;
  // Null unless `type` is 1 or 2 and the factory has a decoder of that type
  // for `format`.
  virtual std::unique_ptr<AudioDecoderInterface> CreateAudioDecoder(
      AudioCodecFormat format,
      AudioCodecType type) = 0;
};

// AAC for format 10 (the platform's converter), Opus for format 11.
class DefaultAudioDecoderFactory : public AudioDecoderFactory {
 public:
  std::unique_ptr<AudioDecoderInterface> CreateAudioDecoder(
      AudioCodecFormat format) override;
  std::unique_ptr<AudioDecoderInterface> CreateAudioDecoder(
      AudioCodecFormat format,
      AudioCodecType type) override;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_AUDIO_DECODER_H_
