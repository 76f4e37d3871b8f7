/*
 * Picks the encoder class for a codec format, optionally tied to hardware or software. Both AAC
 * formats share one class, and formats without an encoder give null. The object comes back
 * unconfigured: an OpusEncoder encodes nothing until its Init succeeds.
 */
#include "common_audio/codec/aac/aac_encoder_apple.h"
#include "common_audio/codec/audio_encoder.h"
#include "common_audio/codec/opus/opus_encoder.h"

namespace mavel {
namespace audio {

std::unique_ptr<AudioEncoderInterface>
DefaultAudioEncoderFactory::CreateEncoder(AudioCodecFormat format) {
  if (format == kAudioCodecFormatAAC || format == kAudioCodecFormatAACAlt)
    return std::make_unique<AACEncoderApple>();
  if (format == kAudioCodecFormatOpus)
    return std::make_unique<OpusEncoder>();
  return nullptr;
}

std::unique_ptr<AudioEncoderInterface>
DefaultAudioEncoderFactory::CreateEncoder(AudioCodecFormat format,
                                          AudioCodecType type) {
  if (type != kAudioCodecTypeHardware && type != kAudioCodecTypeSoftware)
    return nullptr;
  // AAC is offered as hardware only and Opus as software only, so a mismatched pair ends in null.
  if ((format == kAudioCodecFormatAAC || format == kAudioCodecFormatAACAlt) &&
      type == kAudioCodecTypeHardware)
    return std::make_unique<AACEncoderApple>();
  if (format == kAudioCodecFormatOpus && type == kAudioCodecTypeSoftware)
    return std::make_unique<OpusEncoder>();
  return nullptr;
}

}  // namespace audio
}  // namespace mavel
