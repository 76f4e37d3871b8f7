// SonqPacketizer: wraps the local audio channel's encoded frames, its
// end-of-stream markers and its audio FEC frames in Sonq version-3 packets.
// While muted it sends end-of-stream packets at a falling rate: on muted
// frames 1, 2, 3, 4, 6, 10, 16, 24, 34 and then every tenth.
//
// Owned by the local audio channel and used on its thread. A process-wide
// sample clock (atomic) lets a rebuilt channel continue the timestamps where
// the previous packetizer stopped.
#ifndef VEXA_AUDIO_SONQ_SONQ_PACKETIZER_H_
#define VEXA_AUDIO_SONQ_SONQ_PACKETIZER_H_

#include <stdint.h>

#include "base/functional/callback.h"
#include "mavel_base/core/audio_packet.h"
#include "vexa/audio/sonq/sonq_format.h"

namespace vexa {
namespace audio {

class SonqPacketizer {
 public:
  // Every packet goes into a buffer of this size.
  static constexpr size_t kPacketBufferSize = 2080;
  static constexpr int kEosSendFreqs[9] = {1, 1, 1, 1, 2, 4, 6, 8, 10};

  SonqPacketizer();
  SonqPacketizer(const SonqPacketizer&) = delete;
  SonqPacketizer& operator=(const SonqPacketizer&) = delete;
  ~SonqPacketizer();

  // Replaces the payload by the Sonq audio packet around it.
  void Packetize(mavel::audio::AudioPacket* packet);
  // Either empties the payload and returns 0, or makes the packet an
  // end-of-stream packet with the sequence number `next_sequence` gives and
  // returns that number.
  uint32_t PacketizeEos(mavel::audio::AudioPacket* packet,
                        mav_base::OnceCallback<unsigned int()> next_sequence);
  // Wraps a FEC frame of the FEC encoder; its sequence number is set.
  void PacketizeFec(mavel::audio::AudioPacket* packet);

  uint32_t timestamp_in_samples() const { return timestamp_; }

  // The process-wide clock a new packetizer starts from.
  static uint32_t GlobalTimestampForTesting();
  static void SetGlobalTimestampForTesting(uint32_t value);

  static uint8_t RateIndex(int sample_rate);
  static uint8_t FrameSizeCode(int frame_length_ms);

 private:
  zymavel::fmt_enc_info_s HeaderInfo(const mavel::audio::AudioPacket& packet,
                                     uint8_t type) const;

  uint32_t timestamp_;
  uint32_t samples_since_eos_ = 0;
  int eos_position_ = 0;
};

}  // namespace audio
}  // namespace vexa

#endif  // VEXA_AUDIO_SONQ_SONQ_PACKETIZER_H_
