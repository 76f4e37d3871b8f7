/*
 * Picks the decoder class for a codec format: the platform's AAC decoder for
 * kAudioCodecFormatAACAlt, the software one for Opus. Every other format gives a null pointer, so
 * callers have to test the result.
 */
#include "common_audio/codec/aac/aac_decoder_apple.h"
#include "common_audio/codec/audio_decoder.h"
#include "common_audio/codec/opus/opus_decoder.h"

namespace mavel {
namespace audio {

std::unique_ptr<AudioDecoderInterface>
DefaultAudioDecoderFactory::CreateAudioDecoder(AudioCodecFormat format) {
  if (format == kAudioCodecFormatAACAlt)
    return std::make_unique<AACDecoderApple>();
  if (format == kAudioCodecFormatOpus)
    return std::make_unique<OpusDecoder>();
  return nullptr;
}

std::unique_ptr<AudioDecoderInterface>
DefaultAudioDecoderFactory::CreateAudioDecoder(AudioCodecFormat format,
                                               AudioCodecType type) {
  // Format and type must agree as a pair: Opus asked for as hardware gives null and does not fall
  // back to software.
  if (type != kAudioCodecTypeHardware && type != kAudioCodecTypeSoftware)
    return nullptr;
  if (format == kAudioCodecFormatAACAlt && type == kAudioCodecTypeHardware)
    return std::make_unique<AACDecoderApple>();
  if (format == kAudioCodecFormatOpus && type == kAudioCodecTypeSoftware)
    return std::make_unique<OpusDecoder>();
  return nullptr;
}

}  // namespace audio
}  // namespace mavel
