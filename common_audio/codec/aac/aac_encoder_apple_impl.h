// AACEncoderAppleImpl: one platform audio converter from 16-bit PCM to
// AAC-LC, with the bitrate table of the AAC encoder. Takes exactly one AAC
// frame (1024 frames) of PCM per call. The converter holds one frame of
// look-ahead, so the first call gives no packet and each later one the
// packet of the frame before it. Owned by AACEncoderApple, on its owner's
// sequence.
#ifndef COMMON_AUDIO_CODEC_AAC_AAC_ENCODER_APPLE_IMPL_H_
#define COMMON_AUDIO_CODEC_AAC_AAC_ENCODER_APPLE_IMPL_H_

#include <stddef.h>
#include <stdint.h>

#include "base/optional.h"
#include "ffmpeg_log/ffmpeg_log.h"
#include "mavel_base/core/audio_encode_params.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/audio_packet.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "shims/audiotoolbox/audio_converter.h"

namespace mavel {
namespace audio {

class AACEncoderAppleImpl {
 public:
  static constexpr int kFramesPerPacket = 1024;

  AACEncoderAppleImpl();
  AACEncoderAppleImpl(const AACEncoderAppleImpl&) = delete;
  AACEncoderAppleImpl& operator=(const AACEncoderAppleImpl&) = delete;
  ~AACEncoderAppleImpl();

  // False (logged) when the converter cannot be made or take the bitrate.
  bool CreateAudioConverterWithParams(const AudioEncodeParams& params);
  // Sets the table's bitrate for the sample rate (times the channels); the
  // requested one only for a rate outside the table.
  bool SetBitrateInBPS(int bps);
  // The table's bitrate for `params` and a request of `bps`.
  static int BitrateFor(const AudioEncodeParams& params, int bps);

  // One AAC frame of PCM; the encoded byte count in the output buffer (0
  // while the converter looks ahead), or -1.
  int Encode(const uint8_t* pcm, size_t length);
  mav_base::Optional<AudioFrame> EncodeAudioFrame(const AudioFrame& frame);
  mav_base::Optional<AudioPacket> EncodeAudioPacket(const AudioPacket& packet);
  size_t FrameLengthInBytes() const;
  void DisposeConverter();
  bool HasConverter() const { return converter_ != nullptr; }

 private:
  // The stand-in's FFmpeg logs into the engine's log while this lives.
  mavel::ScopedFfmpegLog ffmpeg_log_;

  struct Input {
    const uint8_t* data = nullptr;
    size_t length = 0;
    uint32_t channels = 0;
    bool offered = false;
  };
  static zy_shim::OSStatus FeedPcm(
      zy_shim::AudioConverterRef converter,
      zy_shim::UInt32* io_packets,
      zy_shim::AudioBufferList* io_data,
      zy_shim::AudioStreamPacketDescription** out_descriptions,
      void* user_data);

  zy_shim::AudioConverterRef converter_ = nullptr;
  AudioEncodeParams params_;
  CopyOnWriteBuffer output_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_AAC_AAC_ENCODER_APPLE_IMPL_H_
