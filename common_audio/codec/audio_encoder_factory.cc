#include "common_audio/codec/audio_encoder.h"
#include "common_audio/codec/opus/opus_encoder.h"

namespace mavel {
namespace audio {

std::unique_ptr<AudioEncoderInterface>
DefaultAudioEncoderFactory::CreateEncoder(AudioCodecFormat format) {
  if (format == kAudioCodecFormatOpus)
    return std::make_unique<OpusEncoder>();
  return nullptr;
}

std::unique_ptr<AudioEncoderInterface>
DefaultAudioEncoderFactory::CreateEncoder(AudioCodecFormat format,
                                          AudioCodecType type) {
  if (type != kAudioCodecTypeHardware && type != kAudioCodecTypeSoftware)
    return nullptr;
  if (format == kAudioCodecFormatOpus && type == kAudioCodecTypeSoftware)
    return std::make_unique<OpusEncoder>();
  return nullptr;
}

}  // namespace audio
}  // namespace mavel
