// FLVAudioParser: turns the body of one FLV audio tag (or RTMP audio
// message) into an AAC or MP3 AudioPacket, keeping the AudioSpecificConfig
// of the last AAC sequence header and decrypting AAC raw frames when the
// stream's mode says so.
//
// Owned by the demuxer (or the RTMP connection); used on its sequence.
#ifndef SDK_LIVE_COMMON_DEMUXER_FLV_AUDIO_PARSER_H_
#define SDK_LIVE_COMMON_DEMUXER_FLV_AUDIO_PARSER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "common_audio/codec/aac/aac_audio_specific_config_codec.h"
#include "mavel_base/core/audio_packet.h"
#include "sdk/live/common/demuxer/flv_aes_codec.h"
#include "sdk/live/common/live_defines.h"

namespace mavel {
namespace live {

class FLVAudioParser : public Loggable {
 public:
  // SoundFormat values of the audio tag header; also the packet format.
  static constexpr int32_t kSoundFormatMP3 = 2;
  static constexpr int32_t kSoundFormatAAC = 10;

  FLVAudioParser();
  ~FLVAudioParser() override;

  // Null when the body gives no packet.
  std::unique_ptr<audio::AudioPacket> DoParse(const uint8_t* data,
                                              size_t len,
                                              uint32_t timestamp);
  // Forgets the AudioSpecificConfig; the decryptor stays.
  void Reset();
  void SetAESCodecParams(const AESCodecParams& params);

  const audio::AACAudioSpecificConfigCodec& config() const { return config_; }

 private:
  audio::AACAudioSpecificConfigCodec config_;
  std::unique_ptr<FLVAESCodec> decryptor_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_DEMUXER_FLV_AUDIO_PARSER_H_
