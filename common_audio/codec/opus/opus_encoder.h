// OpusEncoder: the engine's software audio encoder, on libopus. Takes one
// 20 ms block of 16-bit PCM per call and gives one Opus packet per frame of
// the current frame length (20 or 40 ms; a 40 ms frame is built from two
// calls). A change of frame length waits for the encode path and never
// splits a 40 ms frame.
//
// No locks: one owner uses it at a time (the room's default audio encoder
// under its own lock). The tick clock, when given, is not owned and must
// outlive the encoder.
#ifndef COMMON_AUDIO_CODEC_OPUS_OPUS_ENCODER_H_
#define COMMON_AUDIO_CODEC_OPUS_OPUS_ENCODER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/containers/span.h"
#include "base/mavel_base/base/throtter.h"
#include "base/optional.h"
#include "base/time/tick_clock.h"
#include "common_audio/codec/audio_encoder.h"
#include "common_audio/codec/opus/opus_options_manager.h"

// The library's encoder state.
struct OpusEncoder;

namespace mavel {
namespace audio {

class OpusEncoder : public AudioEncoderInterface {
 public:
  // `clock` times the gate between re-creations; null reads the system's
  // monotonic clock.
  explicit OpusEncoder(const mav_base::TickClock* clock = nullptr);
  OpusEncoder(const OpusEncoder&) = delete;
  OpusEncoder& operator=(const OpusEncoder&) = delete;
  ~OpusEncoder() override;

  // AudioEncoderInterface:
  bool Init(const AudioEncodeParams& params) override;
  // The parameters in force, with the bitrate last set.
  AudioEncodeParams GetEncodeParams() const override;
  void SetBitrate(int bps) override;
  void SetFrameLength(int ms) override;
  size_t GetFrameLengthInBytes() const override { return frame_length_bytes_; }
  AudioCodecType GetCodecType() const override {
    return kAudioCodecTypeSoftware;
  }
  mav_base::Optional<AudioFrame> Encode(const AudioFrame& frame) override;
  mav_base::Optional<AudioPacket> Encode(const AudioPacket& packet) override;
  void Reset() override;

  // Releases the library encoder; encodes produce nothing until Init.
  void Close();
  // Switches the library to `ms` (20 or 40) frames. False when the library
  // refuses.
  bool ApplyFrameLength(int ms);
  // `bps` of 0 or less asks for the library's automatic bitrate.
  bool SetBitrateInternal(int bps);
  // One 20 ms block; the encoded byte count in the output buffer, 0 when no
  // packet is due or encoding failed.
  int Encode(mav_base::span<const uint8_t> pcm);
  int EncodeOneFrame(mav_base::span<const uint8_t> pcm);

 private:
  void CacheHalf(mav_base::span<const uint8_t> pcm);
  // VBR music at full band cannot run 40 ms frames.
  bool Forbids40ms() const;
  // PCM bytes of one 20 ms input block in the parameters in force.
  size_t InputBlockBytes() const;

  OpusOptionsManager::EncoderOptions options_;
  size_t frame_length_bytes_ = 0;
  int frame_length_ms_ = 20;
  mav_base::Optional<int> pending_frame_length_ms_;
  mavel::Throtter recreate_gate_;
  ::OpusEncoder* encoder_ = nullptr;
  // The first 20 ms of a 40 ms frame, when `has_cached_half_`; the
  // storage stays between frames.
  std::vector<uint8_t> cached_half_;
  bool has_cached_half_ = false;
  // 40 ms of PCM: no packet is larger than its input.
  std::vector<uint8_t> output_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_OPUS_OPUS_ENCODER_H_
