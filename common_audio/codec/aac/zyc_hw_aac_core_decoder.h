// ZyCHWAACCoreDecoder: one platform audio converter from AAC (LC, HE or
// HE v2 by profile) to 16-bit interleaved PCM, fed one access unit per
// call. Owned by the AAC decoder and used on its owner's sequence.
#ifndef COMMON_AUDIO_CODEC_AAC_ZYC_HW_AAC_CORE_DECODER_H_
#define COMMON_AUDIO_CODEC_AAC_ZYC_HW_AAC_CORE_DECODER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "ffmpeg_log/ffmpeg_log.h"
#include "shims/audiotoolbox/audio_converter.h"

namespace mavel {
namespace audio {

class ZyCHWAACCoreDecoder {
 public:
  ZyCHWAACCoreDecoder();
  ZyCHWAACCoreDecoder(const ZyCHWAACCoreDecoder&) = delete;
  ZyCHWAACCoreDecoder& operator=(const ZyCHWAACCoreDecoder&) = delete;
  ~ZyCHWAACCoreDecoder();

  // Makes the converter; on failure (logged) there is none and nothing
  // decodes. `profile`: 1 AAC-LC, 2 HE-AAC, 3 HE-AAC v2.
  void SetupAudioConverter(int in_channels,
                           int in_sample_rate,
                           int out_channels,
                           int out_sample_rate,
                           int bits,
                           int profile);
  bool HasConverter() const { return converter_ != nullptr; }

  // The PCM of one access unit (possibly empty), valid until the next
  // call; null without a converter or when the converter fails. `pts` is
  // not used.
  const std::vector<uint8_t>* DecodeAudioFrame(const uint8_t* data,
                                               size_t length,
                                               int64_t pts);

 private:
  // The stand-in's FFmpeg logs into the engine's log while this lives.
  mavel::ScopedFfmpegLog ffmpeg_log_;

  struct Input {
    const uint8_t* data = nullptr;
    size_t length = 0;
    bool offered = false;
    zy_shim::AudioStreamPacketDescription description;
  };
  static zy_shim::OSStatus FeedUnit(
      zy_shim::AudioConverterRef converter,
      zy_shim::UInt32* io_packets,
      zy_shim::AudioBufferList* io_data,
      zy_shim::AudioStreamPacketDescription** out_descriptions,
      void* user_data);

  zy_shim::AudioConverterRef converter_ = nullptr;
  zy_shim::AudioStreamBasicDescription output_format_;
  // Reused between calls: one request's frames, and the whole unit's PCM.
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> pcm_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_AAC_ZYC_HW_AAC_CORE_DECODER_H_
